#pragma once
// The converter's process-wide request state, shared by the decoding and the output writing. Everything
// here is reset at the end of each request (ResetRequestState).
#include <cstdint>
#include <string>
#include <vector>

namespace zentrix {

// Pictures larger than this are refused before anything is allocated for them.
inline constexpr std::uint64_t kMaxCanvasPixels = 1ull << 27;
inline constexpr std::uint32_t kMaxCanvasSide = 65500;  // the JPEG limit
// No coded picture or Exif block of a real file comes near these.
inline constexpr std::uint64_t kMaxItemBytes = 128ull << 20;
inline constexpr std::uint64_t kMaxExifBytes = 1ull << 20;

extern std::string SourcePath;
extern std::string TargetPath;

extern std::uintptr_t RequestCode;

// The picture is composed one band of tile rows at a time and streamed into the output file, so that a
// large grid never needs a whole picture in memory. Canvas is the band: CanvasWidth x BandHeight pixels of
// CanvasChannels bytes (3: RGB for JPEG; 4: RGBA for PNG), zero (black, transparent) where no tile was
// drawn; it holds the grid row BandRow. Null until the first picture was decoded.
extern std::uint8_t* Canvas;
extern int CanvasChannels;
extern std::uint32_t CanvasWidth;
extern std::uint32_t CanvasHeight;
extern std::uint32_t GridColumns;
extern std::uint32_t GridRows;
extern std::uint32_t TileWidth;
extern std::uint32_t BandHeight;
extern std::uint32_t BandRow;
extern std::uint32_t TilesDrawn;

// The primary item's Exif item, whole (with its leading offset field); empty when none was found.
extern std::vector<std::uint8_t> ExifData;

bool CanvasSizeAllowed(std::uint64_t width, std::uint64_t height);
void ResetRequestState();

// Decoding (heif_decode.cpp). The first decoded picture opens the output; FinishCanvas writes what is
// left of the picture (rows no tile reached stay black or transparent). False when writing failed.
void DecodeGridImage();    // codes 601 and 603
void DecodeSingleImage();  // code 602
bool FinishCanvas();

// Output (output_file.cpp): a temporary file beside TargetPath, renamed onto it by FinishOutput.
bool BeginOutput();  // for CanvasWidth x CanvasHeight and RequestCode, with ExifData for a JPEG
bool WriteOutputRows(const std::uint8_t* rows, std::uint32_t count);
bool OutputOpen();
bool FinishOutput();
void AbortOutput();

}  // namespace zentrix
