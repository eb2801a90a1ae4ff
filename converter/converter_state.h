#pragma once
// The converter's process-wide request state, shared by the decoding and the output writing. Everything
// here is reset at the end of each request (ResetRequestState).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"

namespace zentrix {

// The JPEG limit of a side. Memory does not grow with the picture: it is composed and encoded one band of
// tile rows at a time, and only the band is bounded (a band of the widest picture with tiles of 1024 rows
// fits; no legal HEVC picture is larger).
inline constexpr std::uint32_t kMaxCanvasSide = 65500;
inline constexpr std::uint64_t kMaxBandPixels = 1ull << 26;
// The largest picture converted. Phones take pictures of up to about 200 megapixels (16,320 x 12,240); a third
// more leaves room for any real picture, while a few bytes declaring a canvas of thousands of megapixels
// would otherwise have the converter write black for minutes.
inline constexpr std::uint64_t kMaxPicturePixels = 1ull << 28;
// An overlay's inputs are decoded whole before they are composed: together they may not exceed this.
inline constexpr std::uint64_t kMaxOverlayInputPixels = 1ull << 26;
// No coded picture or Exif block of a real file comes near these.
inline constexpr std::uint64_t kMaxItemBytes = 128ull << 20;
inline constexpr std::uint64_t kMaxExifBytes = 1ull << 20;

// The picture of the request, open for reading (the decoding takes it), and the output's path.
extern rtl::TFileHandle SourceFile;
extern std::string TargetPath;
// The copy's folder the output must lie in, as this request took it (the folder the host holds), and the path
// the host named it by; none for the other hosts' requests, whose output goes into its own folder.
extern const rtl::TFileHandle* CopyFolder;
extern std::string CopyFolderPath;

extern std::uintptr_t RequestCode;

// How a picture's samples are held: interleaved (RGB or RGBA, `channels` bytes a pixel), or as the planes
// Y, Cb and Cr of 8 bits in JPEG's own colours (the BT.601 matrix at full range), Cb and Cr at every
// (1 << chromaShiftX)th column and (1 << chromaShiftY)th row. A picture decoded in those colours goes into
// its JPEG as its planes are: no round trip through RGB, no second subsampling of its chroma.
struct TSampleLayout {
  bool planar = false;
  int channels = 3;  // interleaved only
  int chromaShiftX = 0;
  int chromaShiftY = 0;

  int Planes() const { return planar ? 3 : 1; }
  int ShiftX(int plane) const { return planar && plane > 0 ? chromaShiftX : 0; }
  int ShiftY(int plane) const { return planar && plane > 0 ? chromaShiftY : 0; }
  // Where pixel column x begins in a row of the plane, in bytes (x a multiple of the plane's sampling).
  std::size_t Column(int plane, std::uint64_t x) const {
    return planar ? std::size_t(x >> ShiftX(plane)) : std::size_t(x) * std::size_t(channels);
  }
  // The bytes of the plane that hold `width` pixels of a row, and its rows that hold `rows` rows.
  std::size_t RowBytes(int plane, std::uint64_t width) const {
    return planar ? std::size_t((width + (1u << ShiftX(plane)) - 1) >> ShiftX(plane))
                  : std::size_t(width) * std::size_t(channels);
  }
  std::uint32_t Rows(int plane, std::uint32_t rows) const {
    return static_cast<std::uint32_t>((std::uint64_t(rows) + (1u << ShiftY(plane)) - 1) >> ShiftY(plane));
  }
  // The value of the plane's bytes in a black (and transparent) picture.
  std::uint8_t Black(int plane) const { return planar && plane > 0 ? 128 : 0; }
  bool operator==(const TSampleLayout&) const = default;
};

// Rows of the picture on their way to the output: `count` rows of the picture, held in each plane as the
// canvas's TSampleLayout has it.
struct TRowBand {
  const std::uint8_t* plane[3] = {};
  std::size_t stride[3] = {};
  std::uint32_t count = 0;
};

// The picture: CanvasWidth x CanvasHeight pixels, laid out as GridColumns x GridRows tiles (1 x 1 for a
// coded image, the overlay's canvas for an overlay), held as CanvasLayout says. CanvasChannels is what the
// output takes in RGB (3: RGB for JPEG; 4: RGBA for PNG); a JPEG may take its planes instead. TilesDrawn
// counts the decoded pictures that were drawn.
extern int CanvasChannels;
extern TSampleLayout CanvasLayout;
extern std::uint32_t CanvasWidth;
extern std::uint32_t CanvasHeight;
extern std::uint32_t GridColumns;
extern std::uint32_t GridRows;
extern std::uint32_t TilesDrawn;

// The primary item's Exif item, whole (with its leading offset field); empty when none was found.
extern std::vector<std::uint8_t> ExifData;
// The picture's ICC profile (a colr property of type "prof" or "rICC"), byte for byte as the file holds it,
// for the output to carry; empty when the picture has none.
extern std::vector<std::uint8_t> IccProfile;

// A picture of this size may be converted: no side 0 or beyond kMaxCanvasSide, no more than kMaxPicturePixels.
bool CanvasSizeAllowed(std::uint64_t width, std::uint64_t height);
void ResetRequestState();

// Decoding (heif_decode.cpp): draws the request's picture into the output, which the first decoded picture
// opens. True when at least one tile was drawn and the whole picture was written (what no tile covered
// stays black or transparent); the output then waits for FinishOutput.
bool DecodeGridImage();    // codes 601 and 603: the primary picture, with its Exif item
bool DecodeSingleImage();  // code 602: the only master image, or a grid or overlay primary; no Exif

// Output (output_file.cpp): a temporary file beside TargetPath that takes its name in FinishOutput, made,
// named and removed relative to TargetPath's folder. A file of a copy (CopyFolder) takes it only where nothing
// is, its folder entered from CopyFolder by descriptor (rtl::OpenTargetFolder); another host's output replaces
// a file of its name, its folder opened by its path.
// For CanvasWidth x CanvasHeight in CanvasLayout and RequestCode, with ExifData for a JPEG. Rows come top to
// bottom; every band but the last holds a whole number of chroma rows.
bool BeginOutput();
bool WriteOutputRows(const TRowBand& rows);
bool OutputOpen();
bool FinishOutput();
void AbortOutput();

}  // namespace zentrix
