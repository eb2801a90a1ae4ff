#pragma once
// Fitting a picture's Exif block into the one JPEG segment that carries it (at most 65,527 bytes of TIFF
// data after "Exif\0\0"). What a person needs of it, when and where the picture was taken and which way up
// it is, lies in IFD0, the Exif IFD and the GPS IFD; what makes a block large is its thumbnail (IFD1 and
// the JPEG it points at) and the maker note. So a block too large loses, in this order, its thumbnail and
// then its maker note, and keeps the rest byte for byte, its offsets rewritten to where the data moved.
//
// The block comes from the picture file and is hostile: every IFD, entry and value is checked against the
// block, IFDs are followed only through the Exif, GPS and interoperability pointers, a few of them at most,
// never twice and never overlapping; a block that is malformed where it is kept is left out whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zentrix {

struct TExifShrink {
  std::vector<std::uint8_t> tiff;  // the block as it fits; empty when it cannot be made to
  bool droppedThumbnail = false;
  bool droppedMakerNote = false;
  std::string failure;  // why the block was left out
};

// The TIFF block (byte order mark, 42, IFDs) as it fits into maxBytes: unchanged when it fits already;
// else without IFD1 and its thumbnail, and without the bytes after the last one still in use; else also
// without the maker note. The maker note is kept only where it was, since its own offsets may count from
// the block's start: a thumbnail before it is then blanked rather than cut out. Anything else keeps its
// bytes; only offsets change, each by the bytes cut out before what it points at (an even number, so
// values stay on word boundaries).
TExifShrink ShrinkExif(const std::uint8_t* tiff, std::size_t size, std::size_t maxBytes);

}  // namespace zentrix
