// Reader of the binary Photo Database that iTunes writes for synchronised pictures (iPods, devices, iTunes
// photo caches), and the choice of a stored picture per image.
#include <sys/stat.h>

#include <cstring>

#include "catalogue/idevice.h"
#include "catalogue/source_path.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {

// A malformed file: the read ends and keeps what was added.
struct EPhotoDatabaseFormat {};

// The bytes [start, end) of one record.
struct TSpan {
  int64_t start = 0;
  int64_t end = 0;
};

// Little-endian reads at absolute positions, each checked against the file's size.
class TDbReader {
 public:
  explicit TDbReader(const std::string& path) : FStream(path) { FSize = FStream.Size(); }
  int64_t Size() const { return FSize; }

  void Read(int64_t pos, void* buffer, int64_t count) {
    if (pos < 0 || count < 0 || pos > FSize || count > FSize - pos) throw EPhotoDatabaseFormat{};
    FStream.SetPosition(pos);
    FStream.ReadBuffer(buffer, count);
  }
  uint32_t U32(int64_t pos) {
    uint8_t b[4];
    Read(pos, b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24;
  }
  int32_t I32(int64_t pos) { return static_cast<int32_t>(U32(pos)); }
  uint16_t U16(int64_t pos) {
    uint8_t b[2];
    Read(pos, b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  std::string Tag(int64_t pos) {
    char b[4];
    Read(pos, b, 4);
    return std::string(b, 4);
  }
  // A length or offset field that must point inside the file.
  int64_t Bounded(int64_t value) {
    if (value < 0 || value > FSize) throw EPhotoDatabaseFormat{};
    return value;
  }
  // The position after a record: its total length must move forward and stay inside the file.
  int64_t Next(int64_t start, int64_t totalLength) {
    if (totalLength < 12 || totalLength > FSize - start) throw EPhotoDatabaseFormat{};
    return start + totalLength;
  }
  // A record count cannot exceed what the file could hold at 12 bytes a record.
  uint32_t Count(uint32_t count) {
    if (count > FSize / 12) throw EPhotoDatabaseFormat{};
    return count;
  }
  // The bytes of a record that has a total length, inside the file.
  TSpan Span(int64_t start) {
    const int64_t total = U32(start + 8);
    if (start < 0 || total < 12 || total > FSize - start) throw EPhotoDatabaseFormat{};
    return {start, start + total};
  }
  // A child record lies inside its parent, after the parent's tag and lengths. Children that reach out of
  // their parent would overlap its siblings (records sharing one chain of children make the work grow with
  // the square of the file), so they end the read.
  TSpan Child(const TSpan& parent, int64_t start) {
    if (start < parent.start + 12 || start > parent.end - 12) throw EPhotoDatabaseFormat{};
    const TSpan child = Span(start);
    if (child.end > parent.end) throw EPhotoDatabaseFormat{};
    return child;
  }
  // Fields of a record without a total length read up to `bytes` into it: they must lie inside the parent.
  void Within(const TSpan& parent, int64_t start, int64_t bytes) {
    if (start < parent.start + 12 || start > parent.end || bytes > parent.end - start) throw EPhotoDatabaseFormat{};
  }
  // A string record: byte length at header length, text from header length + 12, inside the record.
  std::vector<uint8_t> StringBytes(const TSpan& record) {
    const int64_t headerLength = Bounded(U32(record.start + 4));
    const int64_t at = record.start + headerLength;
    Within(record, at, 12);
    const int64_t length = Bounded(U32(at));
    Within(record, at + 12, length);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    Read(at + 12, bytes.data(), length);
    return bytes;
  }

 private:
  TReadOnlyCachedFileStream FStream;
  int64_t FSize = 0;
};

std::string DeviceFileName(const std::string& text) { return rtl::StringReplace(text, ":", "\\", rtl::rfReplaceAll); }

std::string CacheFileName(const std::string& text) {
  std::string s = rtl::StringReplace(text, "::", "\\\\\\\\", rtl::rfReplaceAll);
  s = rtl::StringReplace(s, ":", "\\", rtl::rfReplaceAll);
  return rtl::StringReplace(s, "\\\\\\\\", ":\\", rtl::rfReplaceAll);
}

bool IsPictureFileName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = rtl::LowerCase(name.substr(dot));
  return ext == ".jpg" || ext == ".gif" || ext == ".png";
}

}  // namespace

bool TiDevice::ReadPhotodatabase(const std::string& PhotoDatabasePath, TThumbFileType ThumbFileType) {
  if (FReadingPhotoDatabase) {
    DebugLog("ReadPhotodatabase busy", dlError);
    return false;
  }
  struct stat st {};
  if (::stat(PhotoDatabasePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  DoClearPhotoDatabase();
  PhotomhsdList = {};
  PhotoImagesPointer = PhotoImagesHeaderlength = PhotoImagesTotallength = 0;
  FReadingPhotoDatabase = true;
  FPendingClearPhotoDatabase = false;
  bool result = false;
  auto going = [this] { return PumpMessages() && !FPendingClearPhotoDatabase; };
  try {
    TDbReader r(PhotoDatabasePath);
    if (r.Size() > 0) {
      // File header and the three list holders.
      int64_t pos = r.Bounded(r.U32(4));
      for (int k = 0; k < 3; ++k) {
        const int64_t start = pos;
        const int32_t headerLength = r.I32(start + 4);
        const int32_t totalLength = r.I32(start + 8);
        const int32_t type = r.I32(start + 12);
        if (type >= 1 && type <= 3) PhotomhsdList[type - 1] = {totalLength, headerLength, static_cast<int32_t>(start)};
        if (type == 1) {
          PhotoImagesPointer = static_cast<int32_t>(start);
          PhotoImagesHeaderlength = headerLength;
          PhotoImagesTotallength = totalLength;
        }
        if (k < 2) pos = r.Next(start, static_cast<uint32_t>(totalLength));
      }
      bool stopped = false;

      // Albums.
      const TMhsdEntry& albums = PhotomhsdList[1];
      if (albums.start > 0 && !stopped) {
        const int64_t listStart = albums.start + r.Bounded(static_cast<uint32_t>(albums.headerLength));
        const uint32_t count = r.Count(r.U32(listStart + 8));
        int64_t albumPos = listStart + r.Bounded(r.U32(listStart + 4));
        for (uint32_t n = 0; n < count && !stopped; ++n) {
          const TSpan record = r.Span(albumPos);
          const int64_t albumHeader = r.Bounded(r.U32(record.start + 4));
          const uint32_t items = r.Count(r.U32(record.start + 16));
          const TSpan name = r.Child(record, record.start + albumHeader);
          const std::vector<uint8_t> nameBytes = r.StringBytes(name);
          TPhotosAlbumObject* album =
              FPhotoDatabaseAlbumList.Add(rtl::IntToStr(n), std::make_unique<TPhotosAlbumObject>());
          album->AlbumName.assign(nameBytes.begin(), nameBytes.end());
          album->AlbumType = abtLibrary;
          album->AlbumSourceType = astPhotoDatabase;
          int64_t itemPos = name.end;
          for (uint32_t i = 0; i < items; ++i) {
            if (!going()) {
              stopped = true;
              break;
            }
            // Only album items belong here; anything else, or the album's end, ends its members.
            if (itemPos > record.end - 12 || r.Tag(itemPos) != "mhia") break;
            const TSpan item = r.Child(record, itemPos);
            album->AddImageID(r.U32(item.start + 16));
            Photo_Albums_Exist = true;
            itemPos = item.end;
          }
          albumPos = record.end;
        }
      }

      // Images.
      const TMhsdEntry& images = PhotomhsdList[0];
      if (images.start > 0 && !stopped) {
        const int64_t listStart = images.start + r.Bounded(static_cast<uint32_t>(images.headerLength));
        const uint32_t count = r.Count(r.U32(listStart + 8));
        int64_t imagePos = listStart + r.Bounded(r.U32(listStart + 4));
        for (uint32_t n = 0; n < count; ++n) {
          if (!going()) {
            stopped = true;
            break;
          }
          const TSpan record = r.Span(imagePos);
          const int64_t imageHeader = r.Bounded(r.U32(record.start + 4));
          const uint32_t children = r.Count(r.U32(record.start + 12));
          const uint32_t id = r.U32(record.start + 16);
          TPhotoDatabaseImage* image =
              FPhotoDatabaseImagesList.Add(rtl::IntToStr(int64_t{id}), std::make_unique<TPhotoDatabaseImage>());
          image->ImageID = id;
          image->PosInPhotoDatabase = static_cast<uint64_t>(record.start);
          int64_t childPos = record.start + imageHeader;
          for (uint32_t c = 0; c < children; ++c) {
            const TSpan child = r.Child(record, childPos);
            const int64_t childHeader = r.Bounded(r.U32(child.start + 4));
            const int32_t kind = r.I32(child.start + 12);
            if (kind == 2 || kind == 5) {
              RPhotoDatabaseThumbImage thumb;
              thumb.isFullResolution = kind == 5;
              thumb.imageMode = kind;
              const int64_t ni = child.start + childHeader;
              r.Within(child, ni, 36);
              const int64_t niHeader = r.Bounded(r.U32(ni + 4));
              const uint32_t niChildren = r.Count(r.U32(ni + 12));
              thumb.correlationID = static_cast<uint64_t>(static_cast<int64_t>(r.I32(ni + 16)));
              // Offsets and sizes are unsigned: .ithmb files may pass 2 GiB.
              thumb.offset = r.U32(ni + 20);
              thumb.imageFilesize = r.U32(ni + 24);
              thumb.imageHeightPadding = r.U16(ni + 28);
              thumb.imageWidthPadding = r.U16(ni + 30);
              thumb.imageHeigth = r.U16(ni + 32);
              thumb.imageWidth = r.U16(ni + 34);
              // The image name's own total length is not read: its children are bounded by the container
              // around it.
              int64_t namePos = ni + niHeader;
              for (uint32_t k = 0; k < niChildren; ++k) {
                const TSpan name = r.Child(child, namePos);
                if (r.Tag(name.start) == "mhod") {
                  const std::vector<uint8_t> bytes = r.StringBytes(name);
                  const std::string text =
                      rtl::Utf16ToUtf8(rtl::Utf16LeBytesToString(bytes.data(), bytes.size(), false));
                  thumb.filePath = ThumbFileType == ttiDevice ? DeviceFileName(text) : CacheFileName(text);
                  if (IsPictureFileName(thumb.filePath)) thumb.isFullResolution = true;
                }
                namePos = name.end;
              }
              image->ThumbImages.push_back(thumb);
            }
            childPos = child.end;
          }
          imagePos = record.end;
        }
      }
      result = !stopped;
    }
  } catch (const EPhotoDatabaseFormat&) {
    DebugLog("ReadPhotodatabase: damaged file", dlError);
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadPhotodatabase: ") + e.what(), dlError);
  }
  FReadingPhotoDatabase = false;
  if (FPendingClearPhotoDatabase) {
    FPendingClearPhotoDatabase = false;
    DoClearPhotoDatabase();
    result = false;
  }
  return result;
}

int TiDevice::GetThumbImageIndexFromPhotoDatabase(const TPhotoDatabaseImage* PhotoDatabaseImage,
                                                  const TReadITHMBMode& readMode, std::string& FullResolutionPath) {
  if (!PhotoDatabaseImage) return 0;
  const auto& entries = PhotoDatabaseImage->ThumbImages;
  uint64_t best = 0;
  int64_t bestDistance = 1048576;
  int result = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const RPhotoDatabaseThumbImage& e = entries[i];
    const int64_t w = int64_t{e.imageWidth} + e.imageWidthPadding;
    const int64_t h = int64_t{e.imageHeigth} + e.imageHeightPadding;
    switch (readMode.option) {
      case riFullResolutionOrMaxSizeThumb:
        if (e.imageFilesize > best && w + h > 0) {
          result = static_cast<int>(i);
          best = e.imageFilesize;
        }
        if (e.isFullResolution) {
          FullResolutionPath = e.filePath;
          return static_cast<int>(i);
        }
        break;
      case riMaxSizeThumb:
        if (e.isFullResolution || (e.imageWidth == 0 && e.imageHeigth == 0)) break;
        if (e.imageFilesize > best && w + h > 0) {
          result = static_cast<int>(i);
          best = e.imageFilesize;
        }
        break;
      case riDisplay: {
        if (e.imageWidth == 0 && e.imageHeigth == 0) break;
        if (e.isFullResolution && entries.size() > 1) break;
        int64_t distance = w * h - 4624;  // 68 × 68, the tile of the thumbnail view
        if (distance < 0) distance = -distance;
        if (distance < bestDistance) {
          bestDistance = distance;
          result = static_cast<int>(i);
        }
        break;
      }
      case riThumbImageIndex: return 0;
    }
  }
  return result;
}

bool TiDevice::ResolvePhotoDatabaseFile(const std::string& EntryPath, std::string& FullPath) const {
  FullPath.clear();
  std::vector<std::string> names;
  const std::string fileName = StoredFileName(EntryPath);
  switch (FiDeviceType) {
    case itiPodWindows:
      if (!SplitStoredPath(EntryPath, names)) return false;
      names.insert(names.begin(), "Photos");
      FullPath = ResolveUnderRoot(iPodDriveWindows, names);
      break;
    case itiPodMAC:
      if (fileName.empty()) return false;
      FullPath = ResolveUnderRoot(iPodPathMac, {"Photos", "Thumbs", fileName});
      break;
    case itiPodTouch:
    case itiPhone:
    case itiPad:
      if (fileName.empty()) return false;
      FullPath = ResolveUnderRoot(CatalogueDataDir(), {"iPhone", "Thumbs", fileName});
      break;
    case itiTunesCache:
      // A path that would leave the cache folder (a drive path of the computer) is looked for by its
      // file name in the cache folder, as is a relative path that does not exist.
      if (SplitStoredPath(EntryPath, names)) FullPath = ResolveUnderRoot(iPodPathiTunesCache, names);
      if (FullPath.empty() && !fileName.empty()) FullPath = ResolveUnderRoot(iPodPathiTunesCache, {fileName});
      break;
    case itiTunes:  // a backup's pictures are extracted through its manifest, never looked up here
    case itNone: return false;
  }
  if (FullPath.empty()) return false;
  struct stat st {};
  return ::stat(FullPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace lumora
