#include "testing/heif/icc_profile.h"

#include <array>
#include <cmath>
#include <string>

#include "testing/heif/box_writer.h"

namespace heiffix {

namespace {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // rows

Mat Multiply(const Mat& a, const Mat& b) {
  Mat m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[r][c] += a[r][k] * b[k][c];
    }
  }
  return m;
}

Vec Apply(const Mat& a, const Vec& v) {
  Vec out{};
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 3; ++k) out[r] += a[r][k] * v[k];
  }
  return out;
}

Mat Inverse(const Mat& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat inv{};
  inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return inv;
}

// A chromaticity as XYZ of luminance 1.
Vec FromChromaticity(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// The connection space's illuminant, D50, as ICC.1 gives it (header bytes 68-79).
const Vec kD50 = {0.9642, 1.0, 0.8249};

// RGB to XYZ under the primaries' own white, then adapted to D50 (the Bradford cone response, as in ICC.1
// Annex E): the colorant columns and the adaptation matrix of the chad tag.
void P3Colorants(Mat& colorants, Mat& adaptation) {
  const Vec red = FromChromaticity(0.680, 0.320);
  const Vec green = FromChromaticity(0.265, 0.690);
  const Vec blue = FromChromaticity(0.150, 0.060);
  const Vec white = FromChromaticity(0.3127, 0.3290);
  const Mat primaries = {{{red[0], green[0], blue[0]}, {red[1], green[1], blue[1]}, {red[2], green[2], blue[2]}}};
  const Vec scale = Apply(Inverse(primaries), white);
  Mat rgbToXyz = primaries;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) rgbToXyz[r][c] *= scale[c];
  }
  const Mat bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const Vec from = Apply(bradford, white);
  const Vec to = Apply(bradford, kD50);
  Mat gain{};
  for (int k = 0; k < 3; ++k) gain[k][k] = to[k] / from[k];
  adaptation = Multiply(Inverse(bradford), Multiply(gain, bradford));
  colorants = Multiply(adaptation, rgbToXyz);
}

// Numbers of a profile are big-endian; s15Fixed16Number is a signed 32-bit value with 16 fraction bits.
class Writer : public BoxWriter {
 public:
  void S15(double v) { U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)))); }
  void Pad4() {
    while (bytes.size() % 4 != 0) U8(0);
  }
};

// multiLocalizedUnicodeType with one record, en-US, in UTF-16BE.
std::vector<std::uint8_t> Mluc(const std::string& text) {
  Writer w;
  w.Type("mluc");
  w.U32(0);
  w.U32(1);   // records
  w.U32(12);  // record size
  w.U8('e');
  w.U8('n');
  w.U8('U');
  w.U8('S');
  w.U32(static_cast<std::uint32_t>(text.size() * 2));
  w.U32(28);  // from the tag's start
  for (char c : text) w.U16(static_cast<std::uint8_t>(c));
  return w.bytes;
}

std::vector<std::uint8_t> Xyz(const Vec& v) {
  Writer w;
  w.Type("XYZ ");
  w.U32(0);
  for (double c : v) w.S15(c);
  return w.bytes;
}

}  // namespace

std::vector<std::uint8_t> MakeDisplayP3Profile(std::size_t extraBytes) {
  Mat colorants{}, adaptation{};
  P3Colorants(colorants, adaptation);

  struct Tag {
    const char* signature;
    std::vector<std::uint8_t> data;
    int sameAs = -1;  // a tag that shares an earlier tag's data
  };
  std::vector<Tag> tags;
  tags.push_back({"desc", Mluc("Lumora test Display P3")});
  tags.push_back({"cprt", Mluc("No copyright, use freely")});
  // A display profile's media white point is the connection space's illuminant (ICC.1 9.2.36).
  tags.push_back({"wtpt", Xyz(kD50)});
  {
    Writer w;
    w.Type("sf32");
    w.U32(0);
    for (const Vec& row : adaptation) {
      for (double v : row) w.S15(v);
    }
    tags.push_back({"chad", w.bytes});
  }
  tags.push_back({"rXYZ", Xyz({colorants[0][0], colorants[1][0], colorants[2][0]})});
  tags.push_back({"gXYZ", Xyz({colorants[0][1], colorants[1][1], colorants[2][1]})});
  tags.push_back({"bXYZ", Xyz({colorants[0][2], colorants[1][2], colorants[2][2]})});
  {
    // The sRGB curve: Y = (aX + b)^g for X >= d, else cX.
    Writer w;
    w.Type("para");
    w.U32(0);
    w.U16(3);
    w.U16(0);
    for (double v : {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045}) w.S15(v);
    const int curve = static_cast<int>(tags.size());
    tags.push_back({"rTRC", w.bytes});
    tags.push_back({"gTRC", {}, curve});
    tags.push_back({"bTRC", {}, curve});
  }
  if (extraBytes > 0) {
    // dataType, binary: a private tag that readers skip.
    Writer w;
    w.Type("data");
    w.U32(0);
    w.U32(1);
    for (std::size_t i = 0; i < extraBytes; ++i) w.U8(static_cast<std::uint32_t>((i * 131 + 7) & 0xFF));
    const char* privateSignature = "lmrX";
    tags.push_back({privateSignature, w.bytes});
  }

  // Header, tag table, then the data of each tag (4-byte aligned).
  const std::size_t tableEnd = 128 + 4 + 12 * tags.size();
  std::vector<std::uint32_t> offsets(tags.size()), sizes(tags.size());
  Writer data;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i].sameAs >= 0) {
      offsets[i] = offsets[tags[i].sameAs];
      sizes[i] = sizes[tags[i].sameAs];
      continue;
    }
    data.Pad4();
    offsets[i] = static_cast<std::uint32_t>(tableEnd + data.bytes.size());
    sizes[i] = static_cast<std::uint32_t>(tags[i].data.size());
    data.bytes.insert(data.bytes.end(), tags[i].data.begin(), tags[i].data.end());
  }
  data.Pad4();
  const auto total = static_cast<std::uint32_t>(tableEnd + data.bytes.size());

  Writer w;
  w.U32(total);
  w.U32(0);           // preferred CMM: none
  w.U32(0x04400000);  // version 4.4
  w.Type("mntr");
  w.Type("RGB ");
  w.Type("XYZ ");
  for (std::uint32_t v : {2024u, 3u, 1u, 12u, 0u, 0u}) w.U16(v);  // creation date and time
  w.Type("acsp");
  w.U32(0);  // primary platform: none
  w.U32(0);  // flags: not embedded-only, may be used independently
  w.U32(0);  // device manufacturer
  w.U32(0);  // device model
  w.U32(0);  // device attributes (8 bytes)
  w.U32(0);
  w.U32(0);  // rendering intent: perceptual
  for (double v : kD50) w.S15(v);
  w.U32(0);                                   // creator
  for (int i = 0; i < 16 + 28; ++i) w.U8(0);  // profile ID (not calculated), reserved
  w.U32(static_cast<std::uint32_t>(tags.size()));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const char* s = tags[i].signature;
    for (int k = 0; k < 4; ++k) w.U8(static_cast<std::uint8_t>(s[k]));
    w.U32(offsets[i]);
    w.U32(sizes[i]);
  }
  w.bytes.insert(w.bytes.end(), data.bytes.begin(), data.bytes.end());
  return w.bytes;
}

}  // namespace heiffix
