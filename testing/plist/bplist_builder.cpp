/*
 * Writes binary property lists for tests. The P* functions build a PValue tree, and WriteBPlist
 * hands it to Flattener, which numbers the root and then every value depth first, optionally
 * giving equal non-container values one shared index. Each node is then encoded with the chosen
 * reference width, and RawBPlist::Build lays the document out as magic, objects, offset table and
 * trailer. The encoding helpers and RawBPlist are public too, so a test can assemble a document
 * object by object with chosen offsets and trailer values.
 */
#include "testing/plist/bplist_builder.h"

#include <bit>
#include <cstring>
#include <map>
#include <stdexcept>

namespace lumora::testing {

PValue PNull() { return PValue{}; }
PValue PBool(bool value) {
  PValue v;
  v.kind = PValue::Bool;
  v.boolean = value;
  return v;
}
PValue PInt(int64_t value, int width) {
  PValue v;
  v.kind = PValue::Int;
  v.integer = value;
  v.width = width;
  return v;
}
PValue PReal(double value) {
  PValue v;
  v.kind = PValue::Real;
  v.real = value;
  return v;
}
PValue PReal32(float value) {
  // The value is kept as a double, and the encoder casts it back to float, so the float's own
  // value is what gets written.
  PValue v = PReal(value);
  v.single = true;
  return v;
}
PValue PDate(double secondsSince2001) {
  PValue v;
  v.kind = PValue::Date;
  v.real = secondsSince2001;
  return v;
}
PValue PData(Bytes value) {
  PValue v;
  v.kind = PValue::Data;
  v.data = std::move(value);
  return v;
}
PValue PStr(std::string value) {
  PValue v;
  v.kind = PValue::String;
  v.text = std::move(value);
  return v;
}
PValue PStr16(std::string value) {
  PValue v = PStr(std::move(value));
  v.utf16 = true;
  return v;
}
PValue PUID(uint64_t value, int width) {
  PValue v;
  v.kind = PValue::UID;
  // The value is stored in the signed field by a cast and cast back when encoded, so all 64 bits
  // survive.
  v.integer = static_cast<int64_t>(value);
  v.width = width;
  return v;
}
PValue PArray(std::vector<PValue> items) {
  PValue v;
  v.kind = PValue::Array;
  v.items = std::move(items);
  return v;
}
PValue PDict(std::vector<std::pair<std::string, PValue>> entries) {
  PValue v;
  v.kind = PValue::Dict;
  v.entries = std::move(entries);
  return v;
}

// Fills from the last byte backwards, so bytes beyond width are dropped: 0x1234 gives 12 34 with
// width 2 and only 34 with width 1.
Bytes BigEndian(uint64_t value, int width) {
  Bytes out(static_cast<size_t>(width));
  for (int i = width - 1; i >= 0; --i) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return out;
}

namespace {

// 255 takes 1 byte, 256 takes 2, 70000 takes 4, 0xFFFFFFFF still takes 4 and 1<<40 takes 8.
int ShortestWidth(uint64_t value) {
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value < 0x100000000ULL) return 4;
  return 8;
}

int Log2(int width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// UTF-8 to UTF-16 code units (the fixtures hold well-formed text).
std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    uint32_t cp;
    int n;
    // The lead byte gives the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx three
    // and anything else four. Each continuation byte adds its low 6 bits.
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(n);
    // Code points above the 16-bit range become a surrogate pair; for example, 0x10000 becomes
    // D800 DC00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

Bytes CountedMarker(uint8_t highNibble, uint64_t count) {
  // Counts 0 to 14 fit in the marker's low nibble. From 15 on, the nibble is F and an integer
  // object follows, so an ASCII string of 300 characters starts 5F 11 01 2C.
  if (count < 15) return {static_cast<uint8_t>((highNibble << 4) | count)};
  Bytes out{static_cast<uint8_t>((highNibble << 4) | 0x0F)};
  Append(out, IntObject(count, ShortestWidth(count)));
  return out;
}

Bytes IntObject(uint64_t value, int width) {
  // For example, 70000 in 4 bytes is 12 00 01 11 70.
  Bytes out{static_cast<uint8_t>(0x10 | Log2(width))};
  Append(out, BigEndian(value, width));
  return out;
}

Bytes AsciiObject(const std::string& text) {
  Bytes out = CountedMarker(0x5, text.size());
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

Bytes ArrayObject(const std::vector<uint64_t>& refs, int refSize) {
  Bytes out = CountedMarker(0xA, refs.size());
  for (uint64_t r : refs) Append(out, BigEndian(r, refSize));
  return out;
}

// The count comes from keys, and all key references come before all value references, so both
// vectors need the same length.
Bytes DictObject(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values, int refSize) {
  Bytes out = CountedMarker(0xD, keys.size());
  for (uint64_t r : keys) Append(out, BigEndian(r, refSize));
  for (uint64_t r : values) Append(out, BigEndian(r, refSize));
  return out;
}

namespace {

Bytes StringObject(const std::string& text, bool forceUtf16) {
  // Non-ASCII text, or any text when UTF-16 is forced, gets marker 6 with a count of UTF-16 code
  // units, so a surrogate pair counts as 2.
  if (!forceUtf16 && IsAscii(text)) return AsciiObject(text);
  const std::u16string units = Widen(text);
  Bytes out = CountedMarker(0x6, units.size());
  for (char16_t u : units) Append(out, BigEndian(u, 2));
  return out;
}

// The object of a value that is no container.
Bytes EncodeScalar(const PValue& v) {
  switch (v.kind) {
    case PValue::Null: return {0x00};
    case PValue::Bool: return {static_cast<uint8_t>(v.boolean ? 0x09 : 0x08)};
    case PValue::Int: {
      const uint64_t bits = static_cast<uint64_t>(v.integer);
      // A forced width wins, even one too small for the value. Otherwise a negative value takes 8
      // bytes because its two's-complement bits fill all 64, so -1 becomes 13 followed by eight FF
      // bytes.
      const int width = v.width ? v.width : (v.integer < 0 ? 8 : ShortestWidth(bits));
      return IntObject(bits, width);
    }
    case PValue::Real:
      if (v.single) {
        Bytes out{0x22};
        // Marker 22 carries the float's IEEE bits in 4 bytes; marker 23 below carries the double's
        // bits in 8.
        Append(out, BigEndian(std::bit_cast<uint32_t>(static_cast<float>(v.real)), 4));
        return out;
      } else {
        Bytes out{0x23};
        Append(out, BigEndian(std::bit_cast<uint64_t>(v.real), 8));
        return out;
      }
    case PValue::Date: {
      Bytes out{0x33};
      Append(out, BigEndian(std::bit_cast<uint64_t>(v.real), 8));
      return out;
    }
    case PValue::Data: {
      Bytes out = CountedMarker(0x4, v.data.size());
      Append(out, v.data);
      return out;
    }
    case PValue::String: return StringObject(v.text, v.utf16);
    case PValue::UID: {
      // Apple's rule for UIDs: the low nibble is the byte count less one.
      const uint64_t bits = static_cast<uint64_t>(v.integer);
      const int width = v.width ? v.width : ShortestWidth(bits);
      // For example, PUID(300) takes 2 bytes, so its marker is 81, followed by 01 2C.
      Bytes out{static_cast<uint8_t>(0x80 | (width - 1))};
      Append(out, BigEndian(bits, width));
      return out;
    }
    case PValue::Array:
    case PValue::Dict: break;
  }
  // Containers are encoded by EncodeNode from their references, so this line is reached only when
  // a container or an unknown kind is passed in.
  throw std::logic_error("unknown value kind");
}

// Flattening: every value gets an object index in depth-first order, the root first. Apple's writer
// makes one object of equal values that are no containers (strings, keys among them, numbers, dates, data,
// booleans), so the same is done here when asked.
struct Flattener {
  bool shareValues;
  struct Node {
    const PValue* value = nullptr;
    std::string key;  // for the key strings of dictionaries
    bool isKey = false;
    // refs holds array elements or dictionary keys, and valueRefs holds dictionary values.
    std::vector<uint64_t> refs, valueRefs;
  };
  std::vector<Node> nodes;
  // Keyed by the encoded bytes, so PInt(1) and PInt(1, 2) stay separate, while a key and a string
  // value with the same ASCII text share one object.
  std::map<Bytes, uint64_t> shared;  // by the object's bytes

  uint64_t AddKey(const std::string& key) {
    // Keys are always encoded as plain strings and never as forced UTF-16.
    const Bytes object = StringObject(key, false);
    if (shareValues) {
      auto found = shared.find(object);
      if (found != shared.end()) return found->second;
    }
    Node node;
    node.key = key;
    node.isKey = true;
    nodes.push_back(node);
    const uint64_t index = nodes.size() - 1;
    if (shareValues) shared[object] = index;
    return index;
  }

  uint64_t Add(const PValue& value) {
    const bool container = value.kind == PValue::Array || value.kind == PValue::Dict;
    Bytes object;
    if (!container && shareValues) {
      object = EncodeScalar(value);
      auto found = shared.find(object);
      if (found != shared.end()) return found->second;
    }
    // The container takes its index before its children are added, so it comes before them.
    // Because nodes may reallocate during the recursion, the child indices are gathered in locals
    // and stored through nodes[index] afterwards, not through a held reference.
    nodes.push_back(Node{});
    const uint64_t index = nodes.size() - 1;
    nodes[index].value = &value;
    if (!container && shareValues) shared[object] = index;
    if (value.kind == PValue::Array) {
      std::vector<uint64_t> refs;
      // With sharing, an array of twenty PInt(7) gives just two nodes: the array and one integer
      // it refers to twenty times.
      for (const PValue& item : value.items) refs.push_back(Add(item));
      nodes[index].refs = refs;
    } else if (value.kind == PValue::Dict) {
      std::vector<uint64_t> keys, values;
      // All keys are numbered before any value, in the order the header describes.
      for (const auto& entry : value.entries) keys.push_back(AddKey(entry.first));
      for (const auto& entry : value.entries) values.push_back(Add(entry.second));
      nodes[index].refs = keys;
      nodes[index].valueRefs = values;
    }
    return index;
  }
};

Bytes EncodeNode(const Flattener::Node& node, int refSize) {
  // Checked first because key nodes carry no PValue pointer.
  if (node.isKey) return StringObject(node.key, false);
  const PValue& v = *node.value;
  if (v.kind == PValue::Array) return ArrayObject(node.refs, refSize);
  if (v.kind == PValue::Dict) return DictObject(node.refs, node.valueRefs, refSize);
  return EncodeScalar(v);
}

}  // namespace

Bytes WriteBPlist(const PValue& root, const BPlistOptions& options) {
  Flattener flat{options.shareValues, {}, {}};
  flat.Add(root);
  // The reference width comes from the node count: 255 objects take 1-byte references and 256 take
  // 2.
  const int refSize = options.refSize ? options.refSize : ShortestWidth(flat.nodes.size());
  RawBPlist raw;
  for (const auto& node : flat.nodes) raw.Add(EncodeNode(node, refSize));
  // The trailer defaults leave the top object at index 0, which is the root because Flattener adds
  // it first. Build computes the object count and the table offset.
  RawBPlist::Trailer trailer;
  trailer.refSize = refSize;
  trailer.offsetSize = options.offsetSize;
  return raw.Build(trailer, options.magic);
}

int RawBPlist::Add(Bytes objectBytes) {
  objects_.push_back(std::move(objectBytes));
  return static_cast<int>(objects_.size() - 1);
}

// Overrides are applied only in Build, after layout and in the order given, so a later override of
// the same index wins.
void RawBPlist::SetOffset(int index, uint64_t offset) { offsetOverrides_.emplace_back(index, offset); }

Bytes RawBPlist::Build(const Trailer& trailer, const std::string& magic) const {
  Bytes out(magic.begin(), magic.end());
  std::vector<uint64_t> offsets;
  for (const Bytes& object : objects_) {
    // Offsets count from the start of the document, magic included, so with the 8-byte magic the
    // first object lands at 8.
    offsets.push_back(out.size());
    Append(out, object);
  }
  for (const auto& [index, offset] : offsetOverrides_) offsets[static_cast<size_t>(index)] = offset;
  const uint64_t tableOffset = out.size();
  // Every laid-out object begins before the table, so a width that holds the table's offset also
  // holds each of their offsets.
  const int offsetSize = trailer.offsetSize ? trailer.offsetSize : ShortestWidth(tableOffset);
  for (uint64_t offset : offsets) Append(out, BigEndian(offset, offsetSize));
  // The six zero bytes, the two width bytes and the three 8-byte fields make up the 32-byte
  // trailer.
  Append(out, Bytes(6, 0));
  out.push_back(static_cast<uint8_t>(offsetSize));
  out.push_back(static_cast<uint8_t>(trailer.refSize));
  Append(out, BigEndian(trailer.objectCount < 0 ? objects_.size() : static_cast<uint64_t>(trailer.objectCount), 8));
  Append(out, BigEndian(trailer.topObject, 8));
  Append(out,
         BigEndian(trailer.offsetTableOffset < 0 ? tableOffset : static_cast<uint64_t>(trailer.offsetTableOffset), 8));
  return out;
}

}  // namespace lumora::testing
