/*
 * Encodes and decodes the binary property format over an rtl::TStream. Each value is a one-byte
 * marker followed by a little-endian payload, a list is bracketed by vaList and vaNull, and a
 * property is a length-prefixed name followed by its value. TGridPropertyWriter emits name and
 * value only for properties that report data. TGridPropertyReader first collects read callbacks
 * through DefineProperty, then Read consumes names until an empty one and hands each value to its
 * callback. Any unexpected marker, short read or impossible length raises EReadError.
 */
#include "controls/grid/grid_filer.h"

#include <algorithm>

namespace lumora {

namespace {
// Value markers of the binary property format.
constexpr uint8_t vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaLString = 12,
                  vaUTF8String = 20;

// Marked [[noreturn]] so that a switch whose default case calls it, as in ReadInteger, needs no
// return after it.
[[noreturn]] void Malformed() { throw rtl::EReadError("Invalid stream format"); }
}  // namespace

// ---- TGridWriter ---------------------------------------------------------------------------------------
void TGridWriter::WriteByte(uint8_t b) { stream_.WriteBuffer(&b, 1); }

void TGridWriter::WriteListBegin() { WriteByte(vaList); }
void TGridWriter::WriteListEnd() { WriteByte(vaNull); }

// Picks the smallest form, so a value takes 2, 3 or 5 bytes; e.g. 300 becomes vaInt16, 0x2C, 0x01,
// low byte first.
void TGridWriter::WriteInteger(int32_t value) {
  if (value >= -128 && value <= 127) {
    WriteByte(vaInt8);
    // The double cast keeps the two's-complement bits, so -1 is stored as 0xFF and ReadInteger's
    // int8_t cast turns it back into -1.
    WriteByte(static_cast<uint8_t>(static_cast<int8_t>(value)));
  } else if (value >= -32768 && value <= 32767) {
    WriteByte(vaInt16);
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(value));
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    stream_.WriteBuffer(b, 2);
  } else {
    WriteByte(vaInt32);
    const auto v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    stream_.WriteBuffer(b, 4);
  }
}

// Always uses the UTF-8 marker with a four-byte length, even for short strings; the bytes are
// copied unchanged.
void TGridWriter::WriteString(const std::string& value) {
  WriteByte(vaUTF8String);
  const auto n = static_cast<uint32_t>(value.size());
  const uint8_t b[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                        static_cast<uint8_t>(n >> 24)};
  stream_.WriteBuffer(b, 4);
  if (n) stream_.WriteBuffer(value.data(), n);
}

void TGridWriter::WritePropName(const std::string& name) {
  // The length has to fit one byte, so a longer name is cut to its first 255 bytes.
  const size_t n = std::min<size_t>(name.size(), 255);
  WriteByte(static_cast<uint8_t>(n));
  if (n) stream_.WriteBuffer(name.data(), static_cast<int64_t>(n));
}

// ---- TGridReader ---------------------------------------------------------------------------------------
void TGridReader::ReadBytes(void* buffer, int64_t count) {
  // A short read at the end of the stream raises; a count of zero or less skips the stream call,
  // which lets empty strings pass.
  if (count > 0 && stream_.Read(buffer, count) != count) Malformed();
}

uint8_t TGridReader::ReadByte() {
  uint8_t b = 0;
  ReadBytes(&b, 1);
  return b;
}

// Needs a seekable stream; at the end of the stream the read raises instead of returning a
// sentinel, so EndOfList there raises too.
uint8_t TGridReader::PeekByte() {
  const uint8_t b = ReadByte();
  stream_.Seek(-1, rtl::soCurrent);
  return b;
}

// Any byte other than the expected list marker is a format error, as it is in ReadListEnd.
void TGridReader::ReadListBegin() {
  if (ReadByte() != vaList) Malformed();
}

void TGridReader::ReadListEnd() {
  if (ReadByte() != vaNull) Malformed();
}

bool TGridReader::EndOfList() { return PeekByte() == vaNull; }

// Accepts only the three integer markers WriteInteger writes; the sign comes back through the
// narrow signed cast, e.g. vaInt16 with 0xFE 0xFF gives -2.
int32_t TGridReader::ReadInteger() {
  switch (ReadByte()) {
    case vaInt8: return static_cast<int8_t>(ReadByte());
    case vaInt16: {
      uint8_t b[2];
      ReadBytes(b, 2);
      return static_cast<int16_t>(b[0] | (b[1] << 8));
    }
    case vaInt32: {
      uint8_t b[4];
      ReadBytes(b, 4);
      return static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) |
                                  (uint32_t(b[3]) << 24));
    }
    default: Malformed();
  }
}

// Accepts the short form with a one-byte length and both long forms with a four-byte length; the
// bytes come back unconverted.
std::string TGridReader::ReadString() {
  uint32_t n = 0;
  switch (ReadByte()) {
    case vaString: n = ReadByte(); break;
    case vaLString:
    case vaUTF8String: {
      uint8_t b[4];
      ReadBytes(b, 4);
      n = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
      break;
    }
    default: Malformed();
  }
  // The length is checked against what the stream still holds before anything is allocated.
  if (static_cast<int64_t>(n) > stream_.Size() - stream_.Position()) Malformed();
  std::string s(n, '\0');
  ReadBytes(s.data(), n);
  return s;
}

// An empty result is not an error here: TGridPropertyReader::Read takes it as the end of the
// block.
std::string TGridReader::ReadPropName() {
  const uint8_t n = ReadByte();
  std::string s(n, '\0');
  ReadBytes(s.data(), n);
  return s;
}

// ---- Property filers -----------------------------------------------------------------------------------
void TGridPropertyWriter::DefineProperty(const std::string& name, const std::function<void(TGridReader&)>&,
                                         const std::function<void(TGridWriter&)>& write, bool hasData) {
  // Without data or a write callback nothing, not even the name, reaches the stream; the read
  // callback is ignored.
  if (!hasData || !write) return;
  writer_.WritePropName(name);
  write(writer_);
}

void TGridPropertyReader::DefineProperty(const std::string& name, const std::function<void(TGridReader&)>& read,
                                         const std::function<void(TGridWriter&)>&, bool) {
  // A later definition under the same name replaces the earlier one; an empty read callback is not
  // registered, so that name counts as unknown when it is read.
  if (read) readers_[name] = read;
}

void TGridPropertyReader::Read() {
  // Each callback has to consume exactly its own value, because the next name is read straight
  // after it.
  for (std::string name = reader_.ReadPropName(); !name.empty(); name = reader_.ReadPropName()) {
    auto it = readers_.find(name);
    if (it == readers_.end()) throw rtl::EReadError("Error reading " + name + ": Property does not exist");
    it->second(reader_);
  }
}

}  // namespace lumora
