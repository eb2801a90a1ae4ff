#pragma once
// The converter's process-wide request state, shared by the decoding and the output writing. Everything
// here is reset at the end of each request (ResetRequestState).
#include <cstdint>
#include <string>
#include <vector>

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

extern std::string SourcePath;
extern std::string TargetPath;

extern std::uintptr_t RequestCode;

// The picture: CanvasWidth x CanvasHeight pixels of CanvasChannels bytes (3: RGB for JPEG; 4: RGBA for
// PNG), laid out as GridColumns x GridRows tiles (1 x 1 for a coded image, the overlay's canvas for an
// overlay). TilesDrawn counts the decoded pictures that were drawn.
extern int CanvasChannels;
extern std::uint32_t CanvasWidth;
extern std::uint32_t CanvasHeight;
extern std::uint32_t GridColumns;
extern std::uint32_t GridRows;
extern std::uint32_t TilesDrawn;

// The primary item's Exif item, whole (with its leading offset field); empty when none was found.
extern std::vector<std::uint8_t> ExifData;

// A picture of this size may be converted: no side 0 or beyond kMaxCanvasSide, no more than kMaxPicturePixels.
bool CanvasSizeAllowed(std::uint64_t width, std::uint64_t height);
void ResetRequestState();

// Decoding (heif_decode.cpp): draws the request's picture into the output, which the first decoded picture
// opens. True when at least one tile was drawn and the whole picture was written (what no tile covered
// stays black or transparent); the output then waits for FinishOutput.
bool DecodeGridImage();    // codes 601 and 603: the primary picture, with its Exif item
bool DecodeSingleImage();  // code 602: the only master image, or a grid or overlay primary; no Exif

// Output (output_file.cpp): a temporary file beside TargetPath that takes its name in FinishOutput, only
// where nothing is.
bool BeginOutput();  // for CanvasWidth x CanvasHeight and RequestCode, with ExifData for a JPEG
bool WriteOutputRows(const std::uint8_t* rows, std::uint32_t count);
bool OutputOpen();
bool FinishOutput();
void AbortOutput();

}  // namespace zentrix
