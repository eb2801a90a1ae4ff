#pragma once
// ICC colour profiles for HEIF fixtures, written field by field: a picture from a phone carries its colour
// space as such a profile (a "colr" property of type "prof"), and a copy has to carry it on unchanged.
//
// The layout follows the colour consortium's standard ICC.1:2022 (profile version 4.4): a 128-byte header, the
// tag table, then the tags' data, each tag on a 4-byte boundary, all numbers big-endian. A display profile of
// the matrix/TRC kind needs the tags desc, cprt, wtpt, chad, rXYZ, gXYZ, bXYZ, rTRC, gTRC and bTRC.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace heiffix {

// A display profile of the "Display P3" kind: the DCI-P3 primaries (red 0.680/0.320, green 0.265/0.690, blue
// 0.150/0.060) with the D65 white point (0.3127/0.3290), the sRGB tone curve (a parametric curve of
// function type 3), and the colorants adapted to the D50 connection space with the Bradford transform. Its
// description names it as this project's. `extraBytes` more bytes in a private tag of the data type make
// the profile as large as a test needs (a profile larger than one JPEG segment is split over several).
// The profile ID (an MD5 digest) is left zero, which ICC.1 allows for "not calculated".
std::vector<std::uint8_t> MakeDisplayP3Profile(std::size_t extraBytes = 0);

}  // namespace heiffix
