// Thumbnail decoding: .ithmb records referenced by the Photo Database, and the fixed-record thumbnail files
// of a device's photo library. Every read is checked against the file: a record that does not lie inside
// its file is a failure, never a black picture.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "catalogue/idevice.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace {

// Interlaced YCbCr records store 720 samples per line.
constexpr int64_t kFieldLineBytes = 1440;
constexpr int64_t kChromaLineBytes = 360;
constexpr int kFieldLineSamples = 720;

struct EThumbRecord {};

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 16-bit pixels into blue, green, red.
inline void Put565(uint8_t* d, uint16_t p) {
  d[0] = static_cast<uint8_t>((p & 0x1F) << 3);
  d[1] = static_cast<uint8_t>((p & 0x07E0) >> 3);
  d[2] = static_cast<uint8_t>((p & 0xF800) >> 8);
}
// Red takes bits 10 to 14, so white stays white (248, 248, 248).
inline void Put555(uint8_t* d, uint16_t p) {
  d[0] = static_cast<uint8_t>((p & 0x1F) << 3);
  d[1] = static_cast<uint8_t>(((p >> 5) & 0x1F) << 3);
  d[2] = static_cast<uint8_t>(((p >> 10) & 0x1F) << 3);
}

inline uint8_t Clamp(double v) {
  // nearbyint rounds halves to even in the default rounding mode.
  const double r = std::nearbyint(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Studio-range BT.601 YCbCr into blue, green, red.
inline void PutYCbCr(uint8_t* d, int y, int cb, int cr) {
  const double l = 1.164 * (y - 16);
  d[0] = Clamp(l + 2.017 * (cb - 128));
  d[1] = Clamp(l - 0.392 * (cb - 128) - 0.813 * (cr - 128));
  d[2] = Clamp(l + 1.596 * (cr - 128));
}

enum TPixelFamily { pf565, pf555 };

// Pixels per stored row beyond W + PW, the family, and a byte skipped at each row's start.
struct TRowLayout {
  TPixelFamily family;
  int extraPixels;
  int leadByte;
};

TRowLayout RowLayoutOf(int32_t format) {
  switch (format) {
    case 1023: return {pf565, 0, 1};
    case 1032: return {pf565, 1, 0};
    case 3004:
    case 3034: return {pf555, 1, 0};
    case 3113:
    case 4010:
    case 4040: return {pf555, 2, 0};
    case 3008:
    case 3009:
    case 3039:
    case 4001:
    case 4002:
    case 4031:
    case 4032:
    case 4131:
    case 4132: return {pf555, 0, 0};
    case 3011:
    case 3041: return {pf555, 5, 0};
    case 3111: return {pf555, 10, 0};
    default: return {pf565, 0, 0};
  }
}

class TRecordFile {
 public:
  // Views read neighbouring records one after another: one cache fill serves several small records.
  explicit TRecordFile(const std::string& path) : FStream(path, kCacheSize) { FSize = FStream.Size(); }
  static constexpr int32_t kCacheSize = 65536;
  int64_t Size() const { return FSize; }
  bool Inside(int64_t pos, int64_t count) const {
    return pos >= 0 && count >= 0 && pos <= FSize && count <= FSize - pos;
  }
  void Read(int64_t pos, void* buffer, int64_t count) {
    if (!Inside(pos, count)) throw EThumbRecord{};
    FStream.SetPosition(pos);
    FStream.ReadBuffer(buffer, count);
  }
  // A whole span in one read; spans larger than the cache bypass it.
  void ReadSpan(int64_t pos, int64_t count, std::vector<uint8_t>& out) {
    if (!Inside(pos, count)) throw EThumbRecord{};
    out.resize(static_cast<size_t>(count));
    const bool direct = count > kCacheSize;
    if (direct) FStream.DisableReadCache();
    FStream.SetPosition(pos);
    FStream.ReadBuffer(out.data(), count);
    if (direct) FStream.EnableReadCache();
  }

 private:
  TReadOnlyCachedFileStream FStream;
  int64_t FSize = 0;
};

}  // namespace

// The .ithmb file last decoded from stays open: a view decodes many records of one file in a row. It is
// opened again when the file on disk changed (another file under the name, another size or time).
struct TThumbFileCache {
  std::string path;
  struct stat st {};
  std::unique_ptr<TRecordFile> file;
  // Scratch memory reused from record to record.
  std::vector<uint8_t> rows;
  TBitmapRGB bitmap;
};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

TRecordFile& OpenThumbFile(std::shared_ptr<TThumbFileCache>& cache, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    cache.reset();
    throw rtl::EFOpenError("Cannot open " + path + ".");
  }
  if (!cache || !cache->file || cache->path != path || !SameFile(cache->st, st)) {
    cache = std::make_shared<TThumbFileCache>();
    cache->file = std::make_unique<TRecordFile>(path);
    cache->path = path;
    cache->st = st;
  }
  return *cache->file;
}

// Pixels per stored row. Some 3008 and 3009 records give a width + padding one short of the rows they
// store (639 of 640): there the record's size, which holds exactly H rows, tells the stride.
int64_t RowPixels(int32_t format, const TRowLayout& layout, int64_t S, int W, int H, int PW) {
  const int64_t described = int64_t{W} + PW + layout.extraPixels;
  if (format != 3008 && format != 3009) return described;
  const int64_t stored = S / (2 * int64_t{H});
  return stored != described && stored >= W ? stored : described;
}

bool Decode16Bit(TRecordFile& f, int64_t O, int64_t S, int32_t format, int W, int H, int PW, int PH, TBitmapRGB& bmp,
                 std::vector<uint8_t>& rows) {
  const TRowLayout layout = RowLayoutOf(format);
  const int64_t rowBytes = RowPixels(format, layout, S, W, H, PW) * 2;
  const int64_t usedBytes = int64_t{W} * 2;  // pixels 0 .. W - 1 of a row
  // The last row read must lie inside the file before anything is allocated.
  if (!f.Inside(O + (H - 1) * rowBytes + layout.leadByte, usedBytes)) return false;
  // Every row the picture needs, read at once.
  const int64_t first = O + PH * rowBytes + layout.leadByte;
  f.ReadSpan(first, (H - 1 - PH) * rowBytes + usedBytes, rows);
  bmp.SetSizeUninitialized(W - PW, H - PH);  // every pixel is written below
  const int n = W - PW;
  for (int r = PH; r < H; ++r) {
    uint8_t* __restrict d = bmp.ScanLine(r - PH);
    const uint8_t* __restrict s = rows.data() + (r - PH) * rowBytes + PW * 2;
    if (layout.family == pf555) {
      for (int i = 0; i < n; ++i) Put555(d + i * 3, Word(s + i * 2));
    } else {
      for (int i = 0; i < n; ++i) Put565(d + i * 3, Word(s + i * 2));
    }
  }
  return true;
}

// Two interlaced fields of 4:2:0: a luma plane of 1440-byte lines (even line, then odd line), and a Cb and a
// Cr plane of 360-byte lines.
bool Decode1067(TRecordFile& f, int64_t O, int64_t S, int W, int H, int PW, int PH, TBitmapRGB& bmp) {
  if (W > kFieldLineSamples) return false;
  const int bh = H - PH;
  const int64_t cbBase = O + S / 2;
  const int64_t crBase = O + S / 2 + S / 8;
  const int64_t lumaBytes = int64_t{W} + kFieldLineSamples;
  const int64_t chromaBytes = (int64_t{W} + 1) / 2;
  int lastRow = -1;
  for (int r = PH / 2; r <= H / 2 - 1 && (r - PH / 2) * 2 + 1 < bh; ++r) lastRow = r;
  if (lastRow < 0) return false;
  if (!f.Inside(O + lastRow * kFieldLineBytes, lumaBytes) ||
      !f.Inside(cbBase + lastRow * kChromaLineBytes, chromaBytes) ||
      !f.Inside(crBase + lastRow * kChromaLineBytes, chromaBytes)) {
    return false;
  }
  bmp.SetSize(W - PW, bh);
  std::vector<uint8_t> luma(static_cast<size_t>(lumaBytes)), cb(static_cast<size_t>(chromaBytes)),
      cr(static_cast<size_t>(chromaBytes));
  for (int r = PH / 2; r <= lastRow; ++r) {
    f.Read(O + r * kFieldLineBytes, luma.data(), lumaBytes);
    f.Read(cbBase + r * kChromaLineBytes, cb.data(), chromaBytes);
    f.Read(crBase + r * kChromaLineBytes, cr.data(), chromaBytes);
    const int row = (r - PH / 2) * 2;
    uint8_t* even = bmp.ScanLine(row);
    uint8_t* odd = bmp.ScanLine(row + 1);
    for (int i = PW; i < W; ++i) {
      // Each chroma pair serves two neighbouring pixels.
      const int u = cb[i / 2], v = cr[i / 2];
      PutYCbCr(even + (i - PW) * 3, luma[i], u, v);
      PutYCbCr(odd + (i - PW) * 3, luma[i + kFieldLineSamples], u, v);
    }
  }
  return true;
}

// Two fields of 4:2:2 (Cb, Y0, Cr, Y1 per pixel pair) in 1440-byte lines. An odd horizontal padding
// would put the first pixel left of the picture: such pixels are clipped.
bool Decode1019(TRecordFile& f, int64_t O, int W, int H, int PW, int PH, TBitmapRGB& bmp) {
  if (W > kFieldLineSamples) return false;
  const int bw = W - PW, bh = H - PH;
  const int64_t lineBytes = int64_t{W} * 2;
  // (file row, bitmap row) of both fields, keeping only rows inside the picture.
  std::vector<std::pair<int, int>> rows;
  for (int r = PH / 2; r <= H / 2 - 1; ++r) rows.emplace_back(r, (r - PH / 2) * 2);
  for (int r = H / 2 + PH; r <= PH / 2 + H - 2; ++r) rows.emplace_back(r, (r - H / 2 - PH) * 2 + 1);
  int lastFileRow = -1;
  for (auto [fileRow, row] : rows) {
    if (row >= 0 && row < bh) lastFileRow = std::max(lastFileRow, fileRow);
  }
  if (lastFileRow < 0 || !f.Inside(O + int64_t{lastFileRow} * kFieldLineBytes, lineBytes)) return false;
  bmp.SetSize(bw, bh);
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  for (auto [fileRow, row] : rows) {
    if (row < 0 || row >= bh) continue;
    f.Read(O + int64_t{fileRow} * kFieldLineBytes, line.data(), lineBytes);
    uint8_t* d = bmp.ScanLine(row);
    for (int i = PW / 2; i <= W / 2 - 1; ++i) {
      const uint8_t* p = line.data() + i * 4;
      const int c0 = 2 * i - PW, c1 = 2 * i + 1 - PW;
      if (c0 >= 0 && c0 < bw) PutYCbCr(d + c0 * 3, p[1], p[0], p[2]);
      if (c1 >= 0 && c1 < bw) PutYCbCr(d + c1 * 3, p[3], p[0], p[2]);
    }
  }
  return true;
}

// Draws rows or columns of an N × N record of 5-5-5 pixels, cropped to the full picture's aspect ratio;
// the rest of the bitmap keeps what it held.
void DrawCropped(const std::vector<uint8_t>& record, int N, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& bmp) {
  if (bmp.Width() != N || bmp.Height() != N) bmp.SetSize(N, N);
  int firstRow = 0, lastRow = N - 1, firstCol = 0, lastCol = N - 1;
  if (OriWidth > 0 && OriHeight > 0) {
    if (OriWidth < OriHeight) {
      const int m = static_cast<int>(((int64_t{OriHeight} - OriWidth) * N / OriHeight) / 2 + 1);
      firstCol = m;
      lastCol = N - 1 - m;
    } else if (OriHeight < OriWidth) {
      const int b = static_cast<int>(((int64_t{OriWidth} - OriHeight) * N / OriWidth) / 2 + 1);
      firstRow = b;
      lastRow = N - 1 - b;
    }
  }
  for (int y = firstRow; y <= lastRow; ++y) {
    const uint8_t* s = record.data() + static_cast<size_t>(y) * N * 2;
    uint8_t* d = bmp.ScanLine(y);
    for (int x = firstCol; x <= lastCol; ++x) Put555(d + x * 3, Word(s + x * 2));
  }
}

// Draws rows × columns of 5-5-5 pixels from the record's start, stride pixels per stored row.
void DrawPlain(const std::vector<uint8_t>& record, int stride, int width, int height, TBitmapRGB& bmp) {
  if (bmp.Width() != width || bmp.Height() != height) bmp.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = record.data() + static_cast<size_t>(y) * stride * 2;
    uint8_t* d = bmp.ScanLine(y);
    for (int x = 0; x < width; ++x) Put555(d + x * 3, Word(s + x * 2));
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------

bool TiDevice::GenerateAnImageInITHMB(const std::string& iThmbFilePathFull, int64_t iThmbOffset, int32_t ImageID,
                                      int32_t correlationID, int32_t iThmbImageWidth, int32_t iThmbImageHeigth,
                                      int32_t iThmbImageWidthPadding, int32_t iThmbImageHeigthPadding,
                                      int32_t iThmbImageSize, TImageStreamType imageStreamType,
                                      rtl::TMemoryStream& imageStream) {
  (void)ImageID;
  const int64_t O = iThmbOffset, S = iThmbImageSize;
  const int W = iThmbImageWidth, H = iThmbImageHeigth, PW = iThmbImageWidthPadding, PH = iThmbImageHeigthPadding;
  try {
    TRecordFile& f = OpenThumbFile(FThumbFileCache, iThmbFilePathFull);
    TThumbFileCache& scratch = *FThumbFileCache;
    if (O < 0 || S < 0 || !f.Inside(O, S)) {
      DebugLog("GenerateAnImageInITHMB error", dlError);
      return false;
    }
    if (correlationID == 1081) {
      std::vector<uint8_t> jpeg(static_cast<size_t>(S));
      f.Read(O, jpeg.data(), S);
      TBitmapRGB picture;
      if (!DecodeJpeg(jpeg.data(), jpeg.size(), picture)) return false;
      if (imageStreamType == stJpeg) {
        imageStream.WriteBuffer(jpeg.data(), S);
      } else {
        SaveBitmapToBmp(picture, imageStream);
      }
      return true;
    }
    if (W <= 0 || H <= 0 || PW < 0 || PH < 0 || W <= PW || H <= PH) return false;
    TBitmapRGB& bmp = scratch.bitmap;
    bool ok;
    if (correlationID == 1067)
      ok = Decode1067(f, O, S, W, H, PW, PH, bmp);
    else if (correlationID == 1019)
      ok = Decode1019(f, O, W, H, PW, PH, bmp);
    else
      ok = Decode16Bit(f, O, S, correlationID, W, H, PW, PH, bmp, scratch.rows);
    if (!ok) {
      DebugLog("GenerateAnImageInITHMB error", dlError);
      return false;
    }
    if (imageStreamType == stJpeg) {
      if (!EncodeJpegToStream(bmp, imageStream)) return false;
    } else {
      SaveBitmapToBmp(bmp, imageStream);
    }
    return true;
  } catch (const EThumbRecord&) {
    DebugLog("GenerateAnImageInITHMB error", dlError);
  } catch (const std::exception& e) {
    DebugLog(std::string("GenerateAnImageInITHMB Exception: ") + e.what(), dlError);
  }
  return false;
}

bool TiDevice::ReadImageFromITHMB(uint64_t ImageID, const TReadITHMBMode& readMode, TImageStreamType imageStreamType,
                                  rtl::TMemoryStream& imageStream, std::string& FullResolutionPath) {
  FullResolutionPath.clear();
  const std::string id = rtl::IntToStr(static_cast<int64_t>(ImageID));
  const int index = FPhotoDatabaseImagesList.IndexOf(id);
  if (index < 0) {
    DebugLog("Err Index" + id);
    return false;
  }
  const TPhotoDatabaseImage* image = FPhotoDatabaseImagesList.Objects(index);
  if (!image || image->ThumbImages.empty()) return false;
  const int chosen = GetThumbImageIndexFromPhotoDatabase(image, readMode, FullResolutionPath);
  if (chosen < 0 || chosen >= static_cast<int>(image->ThumbImages.size())) return false;
  const RPhotoDatabaseThumbImage& entry = image->ThumbImages[static_cast<size_t>(chosen)];
  if (entry.filePath.empty()) return false;
  if (readMode.option == riFullResolutionOrMaxSizeThumb && !FullResolutionPath.empty()) return true;
  if (entry.isFullResolution) {
    FullResolutionPath = entry.filePath;
    return false;
  }
  std::string path;
  if (!ResolvePhotoDatabaseFile(entry.filePath, path)) return false;
  if (entry.offset > static_cast<uint64_t>(INT64_MAX) || entry.imageFilesize > static_cast<uint64_t>(INT32_MAX)) {
    return false;
  }
  try {
    return GenerateAnImageInITHMB(path, static_cast<int64_t>(entry.offset), static_cast<int32_t>(ImageID),
                                  static_cast<int32_t>(entry.correlationID), entry.imageWidth, entry.imageHeigth,
                                  entry.imageWidthPadding, entry.imageHeightPadding,
                                  static_cast<int32_t>(entry.imageFilesize), imageStreamType, imageStream);
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadImageFromITHMB Exception: ") + e.what(), dlError);
    return false;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Fixed-record files

void TiDevice::ReadFixedRecord(const std::string& fileName, int64_t recordSize, int32_t ID,
                               std::vector<uint8_t>& record) {
  TReadOnlyCachedFileStream f(CatalogueDataDir() + fileName);
  const int64_t offset = int64_t{ID} * recordSize;
  if (offset + recordSize > f.Size()) throw rtl::EReadError("Thumbnail record past the end of " + fileName);
  record.resize(static_cast<size_t>(recordSize));
  f.SetPosition(offset);
  f.ReadBuffer(record.data(), recordSize);
}

void TiDevice::ReadImageFrom_79x79(int32_t ID, TBitmapRGB& BitmapRGB) {
  if (ID < 0) return;
  std::vector<uint8_t> record;
  ReadFixedRecord(kFile_pdst, 12668, ID, record);
  DrawPlain(record, 80, 75, 74, BitmapRGB);
}

void TiDevice::ReadImageFrom_158x158(int32_t ID, TBitmapRGB& BitmapRGB) {
  if (ID < 0) return;
  std::vector<uint8_t> record;
  ReadFixedRecord(kFile_pdst, 50588, ID, record);
  DrawPlain(record, 160, 158, 158, BitmapRGB);
}

void TiDevice::ReadImageFrom_240x240(int32_t ID, TBitmapRGB& BitmapRGB) {
  if (ID < 0) return;
  std::vector<uint8_t> record;
  ReadFixedRecord(kFile_pdst, 115228, ID, record);
  DrawPlain(record, 240, 235, 235, BitmapRGB);
}

void TiDevice::ReadImageFrom_120x120(int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB) {
  if (ID < 0) return;
  std::vector<uint8_t> record;
  ReadFixedRecord(kFile_pdst, 28828, ID, record);
  DrawCropped(record, 120, OriHeight, OriWidth, BitmapRGB);
}

void TiDevice::ReadImageFrom_iOS7_4031(int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB) {
  if (ID < 0) return;
  constexpr int64_t kRecord = 28828;
  TReadOnlyCachedFileStream f(CatalogueDataDir() + kFile_pdcq);
  if (int64_t{ID} * kRecord + kRecord > f.Size()) {
    DebugLog(
        "ReadImageFrom_iOS7_4031 Error ID: " + rtl::IntToStr(ID) + "; offset: " + rtl::IntToStr(int64_t{ID} * kRecord),
        dlError);
    return;
  }
  std::vector<uint8_t> record(kRecord);
  f.SetPosition(int64_t{ID} * kRecord);
  f.ReadBuffer(record.data(), kRecord);
  DrawCropped(record, 120, OriHeight, OriWidth, BitmapRGB);
}

void TiDevice::ReadImageFrom_iOS7_4132(int32_t ID, int32_t OriHeight, int32_t OriWidth, TBitmapRGB& BitmapRGB) {
  if (ID < 0) return;
  std::vector<uint8_t> record;
  ReadFixedRecord(kFile_adcq, 8220, ID, record);
  DrawCropped(record, 64, OriHeight, OriWidth, BitmapRGB);
}

}  // namespace lumora
