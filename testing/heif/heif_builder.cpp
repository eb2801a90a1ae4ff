/*
 * Turns an HEVC Annex B stream into HEIF test files. ParseAnnexB splits the stream at start codes,
 * keeps the first VPS, SPS and PPS, groups slice NAL units into pictures and reads the size,
 * chroma format and bit depths from the SPS. THeifBuilder then collects items (coded pictures,
 * grids, overlays, tone maps, Exif) and typed references between them. Build writes ftyp, meta and
 * mdat, laying meta out twice so its item locations can point into the mdat that follows. The
 * Make*File functions combine these calls into fixed file layouts.
 */
#include "testing/heif/heif_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/rtl/file_io.h"
#include "testing/heif/box_writer.h"

namespace heiffix {

namespace {

// Reads the bits of an RBSP (emulation prevention bytes already removed).
class BitReader {
 public:
  explicit BitReader(const std::vector<std::uint8_t>& data) : FData(data) {}
  // Reads n bits, most significant first; running past the end throws, and ParseAnnexB turns that
  // into its error text.
  std::uint32_t Bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (FPos >= FData.size() * 8) throw std::runtime_error("SPS too short");
      v = (v << 1) | ((FData[FPos / 8] >> (7 - FPos % 8)) & 1);
      ++FPos;
    }
    return v;
  }
  // Exp-Golomb: counts leading zero bits, then reads that many more; the value is 2^zeros - 1 plus
  // them. For 00101: two zeros, the 1, then 01, giving 3 + 1 = 4. More than 31 zeros would
  // overflow the shift, so they throw.
  std::uint32_t Ue() {
    int zeros = 0;
    while (Bits(1) == 0) {
      if (++zeros > 31) throw std::runtime_error("bad Exp-Golomb code");
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }

 private:
  const std::vector<std::uint8_t>& FData;
  std::size_t FPos = 0;
};

// Drops emulation prevention bytes: a 3 after two or more zeros is skipped and the zero count
// restarts, so 00 00 03 01 becomes 00 00 01.
std::vector<std::uint8_t> Unescape(const std::vector<std::uint8_t>& nal) {
  std::vector<std::uint8_t> out;
  int zeros = 0;
  for (std::uint8_t b : nal) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

// Reads only the SPS fields the builder needs, skipping the others bit by bit in the order they
// are coded.
void ParseSps(const std::vector<std::uint8_t>& nal, HevcStream& s) {
  const std::vector<std::uint8_t> rbsp = Unescape(nal);
  if (rbsp.size() < 15) throw std::runtime_error("SPS too short");
  // After the two-byte NAL header and the byte holding the VPS id, sub-layer count and nesting
  // flag come the 12 bytes of general profile, tier and level, which hvcC copies as they are.
  s.profileTierLevel.assign(rbsp.begin() + 3, rbsp.begin() + 15);
  BitReader br(rbsp);
  br.Bits(16);  // NAL header
  br.Bits(4);
  const std::uint32_t maxSubLayersMinus1 = br.Bits(3);
  br.Bits(1);
  br.Bits(96);  // general profile, tier, level
  // With sub-layers there is a profile-present and a level-present flag for each, the flag pairs
  // are padded to eight, then each present sub-layer profile (88 bits) and level (8 bits) follows.
  if (maxSubLayersMinus1 > 0) {
    std::uint32_t profilePresent = 0, levelPresent = 0;
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
      profilePresent |= br.Bits(1) << i;
      levelPresent |= br.Bits(1) << i;
    }
    for (std::uint32_t i = maxSubLayersMinus1; i < 8; ++i) br.Bits(2);
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
      if (profilePresent & (1u << i)) br.Bits(88);
      if (levelPresent & (1u << i)) br.Bits(8);
    }
  }
  br.Ue();  // sps id
  s.chromaFormat = static_cast<int>(br.Ue());
  // Chroma format 3 is followed by a separate-colour-plane flag.
  if (s.chromaFormat == 3) br.Bits(1);
  std::uint32_t width = br.Ue();
  std::uint32_t height = br.Ue();
  // Conformance window offsets are in chroma units: with chroma format 1 a bottom offset of 4
  // removes 2 * 4 = 8 rows, so 1088 coded rows become 1080.
  if (br.Bits(1)) {
    const std::uint32_t subW = (s.chromaFormat == 1 || s.chromaFormat == 2) ? 2 : 1;
    const std::uint32_t subH = s.chromaFormat == 1 ? 2 : 1;
    const std::uint32_t left = br.Ue(), right = br.Ue(), top = br.Ue(), bottom = br.Ue();
    width -= subW * (left + right);
    height -= subH * (top + bottom);
  }
  // Bit depths are coded minus 8.
  s.bitDepthLuma = static_cast<int>(br.Ue()) + 8;
  s.bitDepthChroma = static_cast<int>(br.Ue()) + 8;
  s.width = width;
  s.height = height;
}

using Writer = BoxWriter;

}  // namespace

// The stream is reset first, so nothing from an earlier call survives into this one.
bool ParseAnnexB(const std::vector<std::uint8_t>& bytes, HevcStream& stream, std::string* error) {
  stream = HevcStream();
  std::vector<std::vector<std::uint8_t>> nals;
  std::size_t i = 0;
  std::size_t start = std::string::npos;
  // A NAL unit runs from after one three-byte start code up to the next; otherwise the scan steps
  // one byte at a time.
  while (i + 3 <= bytes.size()) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (start != std::string::npos) {
        std::size_t end = i;
        while (end > start && bytes[end - 1] == 0) --end;  // the zero of a four-byte start code
        nals.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                          bytes.begin() + static_cast<std::ptrdiff_t>(end));
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  // The last NAL unit runs to the end of the input.
  if (start != std::string::npos && start < bytes.size()) {
    nals.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
  }
  std::vector<std::uint8_t> vps, sps, pps;
  for (auto& nal : nals) {
    // Too short for the two-byte header plus the first byte of a slice.
    if (nal.size() < 3) continue;
    // The NAL type is the six bits after the top bit of the first header byte.
    const int type = (nal[0] >> 1) & 0x3F;
    if (type == 32 && vps.empty()) vps = nal;
    if (type == 33 && sps.empty()) sps = nal;
    if (type == 34 && pps.empty()) pps = nal;
    // Types below 32 are slices; the top bit of the byte after the header marks the first slice of
    // a picture and starts a new entry, and a leading slice without that flag still opens one.
    if (type < 32) {
      const bool firstSlice = (nal[2] & 0x80) != 0;
      if (firstSlice || stream.pictures.empty()) stream.pictures.emplace_back();
      stream.pictures.back().push_back(nal);
    }
  }
  if (vps.empty() || sps.empty() || pps.empty() || stream.pictures.empty()) {
    if (error) *error = "stream lacks a parameter set or a picture";
    return false;
  }
  try {
    ParseSps(sps, stream);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  // Kept in VPS, SPS, PPS order; hvcC writes them as its three arrays in this order.
  stream.parameterSets = {vps, sps, pps};
  return true;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  rtl::ReadWholeFile(path, bytes);  // empty when it cannot be read
  return bytes;
}

// False when the file cannot be opened or written.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// An empty file is reported as unreadable as well.
bool LoadAnnexB(const std::string& path, HevcStream& stream, std::string* error) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  if (bytes.empty()) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  return ParseAnnexB(bytes, stream, error);
}

// A four-byte offset, that many header bytes ("Exif\0\0" when offset is 6, otherwise 0xEE filler),
// then a one-entry TIFF block zero-padded to tiffSize. With offset 6 and tiffSize 26 the item is 4
// + 6 + 26 = 36 bytes, since the block itself is 26 bytes.
std::vector<std::uint8_t> MakeExifItem(std::uint32_t offset, std::size_t tiffSize) {
  Writer w;
  w.U32(offset);
  static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  for (std::uint32_t i = 0; i < offset; ++i) w.U8(offset == 6 ? kExif[i] : 0xEE);
  // "MM", 42, IFD at 8 with one entry: Orientation (0x0112) SHORT 1 = 1.
  const std::size_t tiff = w.bytes.size();
  w.U8('M');
  w.U8('M');
  w.U16(42);
  w.U32(8);
  w.U16(1);
  w.U16(0x0112);
  w.U16(3);
  w.U32(1);
  w.U16(1);
  w.U16(0);
  w.U32(0);
  while (w.bytes.size() - tiff < tiffSize) w.U8(0);
  return w.bytes;
}

THeifBuilder::THeifBuilder(HevcStream stream) : FStream(std::move(stream)) {}

// Swaps the other stream into FStream so that AddImage sizes and encodes the item from it, then
// swaps back. item.stream, 1-based into FOtherStreams, makes BuildMeta give the item hvcC number 1
// + item.stream, which is that stream's.
std::uint32_t THeifBuilder::AddImageFrom(const HevcStream& stream, std::size_t picture, bool hidden) {
  FOtherStreams.push_back(stream);
  std::swap(FStream, FOtherStreams.back());
  const std::uint32_t id = AddImage(picture, hidden);
  std::swap(FStream, FOtherStreams.back());
  FItems.back().stream = FOtherStreams.size();
  return id;
}

// Ids are 1-based in order of addition. Each NAL unit of the picture is stored behind a four-byte
// big-endian length, the size hvcC declares. at() throws for a picture index out of range.
std::uint32_t THeifBuilder::AddImage(std::size_t picture, bool hidden) {
  Item item;
  item.id = static_cast<std::uint32_t>(FItems.size() + 1);
  item.type = "hvc1";
  item.hidden = hidden;
  item.coded = true;
  item.width = FStream.width;
  item.height = FStream.height;
  Writer w;
  for (const auto& nal : FStream.pictures.at(picture)) {
    w.U32(nal.size());
    w.Bytes(nal);
  }
  item.data = std::move(w.bytes);
  FItems.push_back(std::move(item));
  return FItems.back().id;
}

// Grid data: version 0, then a flags byte set to 1 when either output dimension exceeds 65535,
// selecting 32-bit sizes. After that come rows and columns minus one, then the output size. The
// tiles go into a dimg reference in the order given.
std::uint32_t THeifBuilder::AddGrid(std::uint32_t rows, std::uint32_t columns, std::uint32_t outputWidth,
                                    std::uint32_t outputHeight, const std::vector<std::uint32_t>& tiles) {
  Item item;
  item.id = static_cast<std::uint32_t>(FItems.size() + 1);
  item.type = "grid";
  item.width = outputWidth;
  item.height = outputHeight;
  item.inIdat = FGridInIdat;
  const bool wide = outputWidth > 0xFFFF || outputHeight > 0xFFFF;
  Writer w;
  w.U8(0);
  w.U8(wide ? 1 : 0);
  w.U8(rows - 1);
  w.U8(columns - 1);
  if (wide) {
    w.U32(outputWidth);
    w.U32(outputHeight);
  } else {
    w.U16(outputWidth);
    w.U16(outputHeight);
  }
  item.data = std::move(w.bytes);
  FItems.push_back(std::move(item));
  AddReference("dimg", FItems.back().id, tiles);
  return FItems.back().id;
}

// Exif items are hidden and have no size, so BuildMeta gives them no properties; the cdsc
// reference ties them to the described item.
std::uint32_t THeifBuilder::AddExif(const std::vector<std::uint8_t>& data, std::uint32_t describes) {
  Item item;
  item.id = static_cast<std::uint32_t>(FItems.size() + 1);
  item.type = "Exif";
  item.hidden = true;
  item.data = data;
  FItems.push_back(std::move(item));
  AddReference("cdsc", FItems.back().id, {describes});
  return FItems.back().id;
}

std::uint32_t THeifBuilder::AddToneMap(std::uint32_t base, std::uint32_t gainMap, std::uint32_t width,
                                       std::uint32_t height) {
  Item item;
  item.id = static_cast<std::uint32_t>(FItems.size() + 1);
  item.type = "tmap";
  item.width = width;
  item.height = height;
  // Version 0, minimum version 0, writer version 0, flags (one channel, no base colour space), then the
  // HDR headroom of base and alternate as fractions.
  Writer w;
  w.U8(0);
  w.U16(0);
  w.U16(0);
  w.U8(0);
  // Base headroom 0/1, alternate headroom 3/1.
  w.U32(0);
  w.U32(1);
  w.U32(3);
  w.U32(1);
  item.data = std::move(w.bytes);
  FItems.push_back(std::move(item));
  // The dimg reference lists the base first, then the gain map.
  AddReference("dimg", FItems.back().id, {base, gainMap});
  return FItems.back().id;
}

// Offsets are signed; once any size or offset leaves the 16-bit range, every size and offset is
// written with 32 bits, as the flags byte records. An x of -10 becomes 0xFFFFFFF6, and 0xFFF6 in
// the 16-bit form. Input ids go into dimg in the same order as their offsets.
std::uint32_t THeifBuilder::AddOverlay(const std::array<std::uint16_t, 4>& fill, std::uint32_t width,
                                       std::uint32_t height, const std::vector<OverlayInput>& inputs) {
  Item item;
  item.id = static_cast<std::uint32_t>(FItems.size() + 1);
  item.type = "iovl";
  item.width = width;
  item.height = height;
  bool wide = width > 0xFFFF || height > 0xFFFF;
  for (const auto& in : inputs) {
    wide = wide || in.x < -32768 || in.x > 32767 || in.y < -32768 || in.y > 32767;
  }
  Writer w;
  w.U8(0);
  w.U8(wide ? 1 : 0);
  for (std::uint16_t v : fill) w.U16(v);
  auto field = [&](std::uint32_t v) {
    if (wide) {
      w.U32(v);
    } else {
      w.U16(v & 0xFFFF);
    }
  };
  field(width);
  field(height);
  std::vector<std::uint32_t> ids;
  for (const auto& in : inputs) {
    field(static_cast<std::uint32_t>(in.x));
    field(static_cast<std::uint32_t>(in.y));
    ids.push_back(in.id);
  }
  item.data = std::move(w.bytes);
  FItems.push_back(std::move(item));
  AddReference("dimg", FItems.back().id, ids);
  return FItems.back().id;
}

// The auxl reference runs from the auxiliary image to its master; auxType also gives the image an
// auxC property in BuildMeta, but only if the image has a size.
void THeifBuilder::AddAuxiliary(std::uint32_t image, std::uint32_t master, const std::string& auxType) {
  AddReference("auxl", image, {master});
  for (auto& item : FItems) {
    if (item.id == image) item.auxType = auxType;
  }
}

// Unknown ids are ignored.
void THeifBuilder::SetHidden(std::uint32_t id, bool hidden) {
  for (auto& item : FItems) {
    if (item.id == id) item.hidden = hidden;
  }
}

// References are written in the order they are added, one box each.
void THeifBuilder::AddReference(const char* type, std::uint32_t from, const std::vector<std::uint32_t>& to) {
  FRefs.push_back({type, from, to});
}

// mdatPayloadStart is the absolute file offset of mdat's payload; only the iloc offsets depend on
// it, so the box size is the same for any value.
std::vector<std::uint8_t> THeifBuilder::BuildMeta(std::uint64_t mdatPayloadStart) const {
  Writer w;
  const std::size_t meta = w.BeginFull("meta", 0, 0);

  std::size_t box = w.BeginFull("hdlr", 0, 0);
  w.U32(0);
  w.Type("pict");
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.Str("");
  w.End(box);

  // pitm is left out while no primary item is set.
  if (FPrimary != 0) {
    box = w.BeginFull("pitm", 0, 0);
    w.U16(FPrimary);
    w.End(box);
  }

  box = w.BeginFull("iinf", 0, 0);
  w.U16(static_cast<std::uint32_t>(FItems.size()));
  for (const auto& item : FItems) {
    // infe version 2 with flag 1 for hidden items; protection index 0 and an empty name.
    const std::size_t infe = w.BeginFull("infe", 2, item.hidden ? 1 : 0);
    w.U16(item.id);
    w.U16(0);
    w.Type(item.type);
    w.Str("");
    w.End(infe);
  }
  w.End(box);

  if (!FRefs.empty()) {
    box = w.BeginFull("iref", 0, 0);
    for (const auto& ref : FRefs) {
      // Each reference is its own box with 16-bit ids and a 16-bit count.
      const std::size_t r = w.Begin(ref.type);
      w.U16(ref.from);
      w.U16(static_cast<std::uint32_t>(ref.to.size()));
      for (std::uint32_t to : ref.to) w.U16(to);
      w.End(r);
    }
    w.End(box);
  }

  // Properties: 1 hvcC (and one more for each other stream), colr nclx and colr with a profile (when set),
  // then one ispe per distinct size.
  box = w.Begin("iprp");
  const std::size_t ipco = w.Begin("ipco");
  // Property indexes are 1-based in ipco order: FStream's hvcC is 1, then one per other stream,
  // which AddImageFrom's item.stream relies on.
  for (std::size_t k = 0; k <= FOtherStreams.size(); ++k) {
    const HevcStream& stream = k == 0 ? FStream : FOtherStreams[k - 1];
    std::size_t hvcC = w.Begin("hvcC");
    // Configuration version 1, then the profile, tier and level bytes copied from the SPS; the
    // next fields set their reserved bits to one around the chroma format and bit depths.
    w.U8(1);
    w.Bytes(stream.profileTierLevel);
    w.U16(0xF000);
    w.U8(0xFC);
    w.U8(0xFC | static_cast<std::uint32_t>(stream.chromaFormat));
    w.U8(0xF8 | static_cast<std::uint32_t>(stream.bitDepthLuma - 8));
    w.U8(0xF8 | static_cast<std::uint32_t>(stream.bitDepthChroma - 8));
    w.U16(0);
    // 0x0F sets lengthSizeMinusOne to 3, matching the four-byte NAL lengths AddImage writes; three
    // arrays follow, each with its completeness bit set and one parameter set.
    w.U8(0x0F);
    w.U8(3);
    for (const auto& ps : stream.parameterSets) {
      w.U8(0x80 | ((ps[0] >> 1) & 0x3F));
      w.U16(1);
      w.U16(static_cast<std::uint32_t>(ps.size()));
      w.Bytes(ps);
    }
    w.End(hvcC);
  }
  // The next free index; colour, profile, ispe and auxC boxes take indexes in the order they are
  // written, so each index matches its box's position.
  std::uint32_t next = 2 + static_cast<std::uint32_t>(FOtherStreams.size());
  const std::uint32_t colr = FHasColour ? next++ : 0;
  if (FHasColour) {
    const std::size_t c = w.Begin("colr");
    w.Type("nclx");
    w.U16(FColour.primaries);
    w.U16(FColour.transfer);
    w.U16(FColour.matrix);
    w.U8(FColour.fullRange ? 0x80 : 0);
    w.End(c);
  }
  const std::uint32_t profile = FProfile.empty() ? 0 : next++;
  if (profile) {
    const std::size_t c = w.Begin("colr");
    w.Type(FProfileType);
    w.Bytes(FProfile);
    w.End(c);
  }
  // One ispe per distinct width and height, shared by every item of that size; items of width 0
  // get none.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> ispe;
  for (const auto& item : FItems) {
    if (item.width == 0 || ispe.count({item.width, item.height})) continue;
    ispe[{item.width, item.height}] = next++;
    const std::size_t p = w.BeginFull("ispe", 0, 0);
    w.U32(item.width);
    w.U32(item.height);
    w.End(p);
  }
  std::map<std::string, std::uint32_t> auxC;
  for (const auto& item : FItems) {
    if (item.auxType.empty() || auxC.count(item.auxType)) continue;
    auxC[item.auxType] = next++;
    const std::size_t p = w.BeginFull("auxC", 0, 0);
    w.Str(item.auxType);
    w.End(p);
  }
  // The one-byte ipma form leaves seven bits for an index, so the count is checked before ipco is
  // closed.
  if (next > 0x7F) throw std::runtime_error("too many distinct properties for the builder's ipma");
  w.End(ipco);
  const std::size_t ipma = w.BeginFull("ipma", 0, 0);
  std::uint32_t entries = 0;
  // Only items with a size get an ipma entry, and this count must match the entries written below.
  for (const auto& item : FItems) entries += item.width != 0 ? 1 : 0;
  w.U32(entries);
  for (const auto& item : FItems) {
    if (item.width == 0) continue;
    std::vector<std::uint32_t> props;
    // The 0x80 bit marks a property essential: hvcC and auxC are, while ispe and colour are not.
    if (item.coded) props.push_back(0x80 | static_cast<std::uint32_t>(1 + item.stream));
    props.push_back(ispe.at({item.width, item.height}));
    if (colr) props.push_back(colr);
    if (profile && (item.coded || !FProfileCodedOnly)) props.push_back(profile);
    if (!item.auxType.empty()) props.push_back(0x80 | auxC.at(item.auxType));
    w.U16(item.id);
    w.U8(static_cast<std::uint32_t>(props.size()));
    for (std::uint32_t p : props) w.U8(p);
  }
  w.End(ipma);
  w.End(box);

  // Item locations: offsets and lengths of four bytes, no base offset.
  std::vector<std::uint8_t> idat;
  // Version 0 has no construction method field; version 2 widens the item count and ids to 32
  // bits.
  box = w.BeginFull("iloc", FIlocVersion, 0);
  // Offset size 4 in the high nibble, length size 4 in the low.
  w.U8(0x44);
  w.U8(0);  // base offset size 0; index size 0 (or reserved)
  if (FIlocVersion < 2) {
    w.U16(static_cast<std::uint32_t>(FItems.size()));
  } else {
    w.U32(FItems.size());
  }
  std::uint64_t offset = mdatPayloadStart;
  for (const auto& item : FItems) {
    if (FIlocVersion < 2) {
      w.U16(item.id);
    } else {
      w.U32(item.id);
    }
    // Items go to idat only when the version has a method field; otherwise they go to mdat even
    // when marked.
    const bool inIdat = item.inIdat && FIlocVersion >= 1;
    int method = inIdat ? 1 : 0;
    // An FMethod override changes only the method written, not where the bytes are placed.
    if (auto m = FMethod.find(item.id); m != FMethod.end()) method = m->second;
    if (FIlocVersion >= 1) w.U16(static_cast<std::uint32_t>(method));
    w.U16(0);  // data reference: this file
    w.U16(1);
    std::uint64_t length = item.data.size();
    // A cut shortens the recorded length, never below 0, while the bytes stay stored in full and
    // the next offset still advances by the full size: a 100-byte item cut by 30 is recorded as
    // 70.
    if (auto cut = FCut.find(item.id); cut != FCut.end()) length -= std::min<std::uint64_t>(cut->second, length);
    if (inIdat) {
      // idat offsets are relative to the idat payload.
      w.U32(idat.size());
      idat.insert(idat.end(), item.data.begin(), item.data.end());
    } else {
      // mdat items follow each other in FItems order, the order in which Build writes them.
      w.U32(offset);
      offset += item.data.size();
    }
    w.U32(length);
  }
  w.End(box);
  if (!idat.empty()) {
    box = w.Begin("idat");
    w.Bytes(idat);
    w.End(box);
  }
  w.End(meta);
  return w.bytes;
}

// ftyp: major brand heic, minor version 0, compatible brands mif1 and heic.
std::vector<std::uint8_t> THeifBuilder::Build() const {
  Writer w;
  const std::size_t ftyp = w.Begin("ftyp");
  w.Type("heic");
  w.U32(0);
  w.Type("mif1");
  w.Type("heic");
  w.End(ftyp);
  // The locations point into mdat, which comes after meta: measure meta first (its size does not depend
  // on the offsets), then write it with the real ones.
  const std::uint64_t metaSize = BuildMeta(0).size();
  // ftyp size plus meta size plus mdat's 8-byte header: with a 24-byte ftyp and a 400-byte meta,
  // the payload starts at 432.
  const std::uint64_t mdatPayload = w.bytes.size() + metaSize + 8;
  w.Bytes(BuildMeta(mdatPayload));
  const std::size_t mdat = w.Begin("mdat");
  for (const auto& item : FItems) {
    // The same test as in BuildMeta decides which items go to mdat, so the written offsets line up
    // with the bytes.
    if (!(item.inIdat && FIlocVersion >= 1)) w.Bytes(item.data);
  }
  w.End(mdat);
  return w.bytes;
}

// Tiles are hidden coded images cycling through the stream's pictures: a 3x2 grid over 4 pictures
// uses pictures 0, 1, 2, 3, 0, 1. The grid is primary and receives the Exif item when one is
// given.
std::vector<std::uint8_t> MakeGridFile(const HevcStream& stream, std::uint32_t rows, std::uint32_t columns,
                                       std::uint32_t outputWidth, std::uint32_t outputHeight, const Nclx& colour,
                                       const std::vector<std::uint8_t>& exifItem) {
  THeifBuilder b(stream);
  b.SetColour(colour);
  std::vector<std::uint32_t> tiles;
  for (std::uint32_t i = 0; i < rows * columns; ++i) tiles.push_back(b.AddImage(i % stream.pictures.size(), true));
  const std::uint32_t grid = b.AddGrid(rows, columns, outputWidth, outputHeight, tiles);
  b.SetPrimary(grid);
  if (!exifItem.empty()) b.AddExif(exifItem, grid);
  return b.Build();
}

// Four hidden tiles form a 128x128 grid with an Exif item. A one-tile 64x64 grid is its auxiliary
// gain map, and a tmap derives from both; toneMapPrimary chooses between the tmap and the grid as
// primary.
std::vector<std::uint8_t> MakeToneMapFile(const HevcStream& stream, bool toneMapPrimary) {
  THeifBuilder b(stream);
  b.SetColour(Nclx());
  std::vector<std::uint32_t> tiles;
  for (std::size_t i = 0; i < 4; ++i) tiles.push_back(b.AddImage(i % stream.pictures.size(), true));
  const std::uint32_t grid = b.AddGrid(2, 2, 128, 128, tiles);
  b.AddExif(MakeExifItem(6), grid);
  const std::uint32_t gainTile = b.AddImage(8 % stream.pictures.size(), true);
  const std::uint32_t gainMap = b.AddGrid(1, 1, 64, 64, {gainTile});
  b.AddAuxiliary(gainMap, grid, "urn:com:apple:photo:2020:aux:hdrgainmap");
  const std::uint32_t toneMap = b.AddToneMap(grid, gainMap, 128, 128);
  b.SetPrimary(toneMapPrimary ? toneMap : grid);
  return b.Build();
}

// Thumbnail and alpha are each a one-tile 32x32 grid over the same picture; the visible picture is
// primary.
std::vector<std::uint8_t> MakeThumbnailFile(const HevcStream& stream) {
  THeifBuilder b(stream);
  b.SetColour(Nclx());
  const std::size_t small = 9 % stream.pictures.size();
  const std::uint32_t thumbnail = b.AddGrid(1, 1, 32, 32, {b.AddImage(small, true)});
  const std::uint32_t alpha = b.AddGrid(1, 1, 32, 32, {b.AddImage(small, true)});
  const std::uint32_t picture = b.AddImage(3 % stream.pictures.size());
  b.AddThumbnail(thumbnail, picture);
  b.AddAuxiliary(alpha, picture, "urn:mpeg:hevc:2015:auxid:1");
  b.SetPrimary(picture);
  return b.Build();
}

// Overlays a single image at (first, first), a hidden 2x2 grid at (40, 30) and another image at
// (170, 120) on a 200x150 canvas with the given fill alpha. A first outside the signed 16-bit
// range switches every overlay field to 32 bits.
std::vector<std::uint8_t> MakeOverlayFile(const HevcStream& stream, std::uint16_t fillAlpha, std::int32_t first) {
  THeifBuilder b(stream);
  b.SetColour(Nclx());
  const std::size_t n = stream.pictures.size();
  const std::uint32_t firstImage = b.AddImage(0, true);
  std::vector<std::uint32_t> tiles;
  for (std::size_t i = 1; i <= 4; ++i) tiles.push_back(b.AddImage(i % n, true));
  const std::uint32_t grid = b.AddGrid(2, 2, 128, 128, tiles);
  b.SetHidden(grid, true);
  const std::uint32_t last = b.AddImage(5 % n, true);
  b.SetPrimary(b.AddOverlay({0x2000, 0x6000, 0xA000, fillAlpha}, 200, 150,
                            {{firstImage, first, first}, {grid, 40, 30}, {last, 170, 120}}));
  return b.Build();
}

}  // namespace heiffix
