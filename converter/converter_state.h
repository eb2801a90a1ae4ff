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

// The composed picture: rows of CanvasWidth pixels of CanvasChannels bytes (3: RGB for JPEG; 4: RGBA for
// PNG), zero (black, transparent) where no tile was drawn. Null when decoding made no picture.
extern std::uint8_t* Canvas;
extern int CanvasChannels;
extern std::uint32_t CanvasWidth;
extern std::uint32_t CanvasHeight;
extern std::uint32_t GridColumns;
extern std::uint32_t GridRows;
extern std::uint32_t TilesDrawn;

// The primary item's Exif item, whole (with its leading offset field); empty when none was found.
extern std::vector<std::uint8_t> ExifData;

// Allocates Canvas (zeroed); false when the size is 0 or over the limits.
bool CreateCanvas(std::uint32_t width, std::uint32_t height, int channels);
void ResetRequestState();

// Decoding (heif_decode.cpp): both leave Canvas set when at least one picture was drawn.
void DecodeGridImage();    // codes 601 and 603
void DecodeSingleImage();  // code 602
// Output (output_file.cpp): writes Canvas to TargetPath through a temporary file; true when written.
bool WriteOutputFile(std::uintptr_t code);

}  // namespace zentrix
