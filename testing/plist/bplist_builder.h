#pragma once
// Test fixtures: binary property lists written without the program's own reader or writer. Values are
// built as a small tree (PValue) and flattened the way Apple's writer does it (one object per value, equal
// values other than containers shared); RawBPlist assembles hand-made objects for malformed documents.
//
// As Apple's writer lays a document out (sources: the format description in Apple's open-source
// CFBinaryPList.c, and Python's plistlib, whose binary writer follows it): "bplist00", the objects, the
// offset table, and a 32-byte trailer (six zero bytes, here for five unused ones and the sort version,
// the offset and reference widths, the object count, the top object's index and the table's offset, the
// last three 8 bytes big-endian). Widths are the smallest of 1, 2, 4 or 8 bytes that hold every offset or
// index. Objects are numbered depth first from the root: a container, then for a dictionary all its keys
// and then its values, for an array its elements. Integers are big-endian in 1, 2, 4 or 8 bytes (negative
// ones in 8), reals and dates (seconds since 2001-01-01) 8-byte doubles, strings ASCII or UTF-16BE, a UID's
// marker gives its byte count less one; counts of 15 and more follow the marker as an integer object.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumora::testing {

using Bytes = std::vector<uint8_t>;

struct PValue {
  enum Kind { Null, Bool, Int, Real, Date, Data, String, UID, Array, Dict };
  Kind kind = Null;
  bool boolean = false;
  int64_t integer = 0;                                  // Int (negative values are written in 8 bytes); UID value
  double real = 0;                                      // Real, Date (seconds since 2001-01-01)
  bool single = false;                                  // Real written as 4 bytes
  int width = 0;                                        // Int / UID: force 1, 2, 4 or 8 bytes (0: shortest)
  Bytes data;                                           // Data
  std::string text;                                     // String (UTF-8)
  bool utf16 = false;                                   // String written as UTF-16 even when it is ASCII
  std::vector<PValue> items;                            // Array
  std::vector<std::pair<std::string, PValue>> entries;  // Dict, in order

  // Declared here and defaulted below the struct: clang checks the pair's default constructor when it meets an
  // implicit one, which is while PValue is still incomplete.
  PValue();
};
inline PValue::PValue() = default;

PValue PNull();
PValue PBool(bool value);
PValue PInt(int64_t value, int width = 0);
PValue PReal(double value);
PValue PReal32(float value);
PValue PDate(double secondsSince2001);
PValue PData(Bytes value);
PValue PStr(std::string value);
PValue PStr16(std::string value);
PValue PUID(uint64_t value, int width = 0);
PValue PArray(std::vector<PValue> items);
PValue PDict(std::vector<std::pair<std::string, PValue>> entries);

struct BPlistOptions {
  std::string magic = "bplist00";
  int offsetSize = 0;  // 0: the smallest of 1, 2, 4, 8 that holds every offset
  int refSize = 0;     // 0: the smallest that holds every object index
  // Equal values that are no containers (strings, keys among them, numbers, dates, data, booleans) become one
  // object, as Apple's writer does.
  bool shareValues = true;
};

Bytes WriteBPlist(const PValue& root, const BPlistOptions& options = {});

// Hand-made documents: objects are added as their encoded bytes and referred to by index.
class RawBPlist {
 public:
  // Returns the object's index.
  int Add(Bytes objectBytes);
  // Gives an object's offset-table entry a chosen value instead of where it lands.
  void SetOffset(int index, uint64_t offset);
  struct Trailer {
    int offsetSize = 0;  // 0: the smallest that holds every offset
    int refSize = 1;
    int64_t objectCount = -1;  // -1: the number of objects added
    uint64_t topObject = 0;
    int64_t offsetTableOffset = -1;  // -1: where the table lands
  };
  Bytes Build(const Trailer& trailer, const std::string& magic = "bplist00") const;

 private:
  std::vector<Bytes> objects_;
  std::vector<std::pair<int, uint64_t>> offsetOverrides_;
};

// Encoding helpers for RawBPlist objects.
Bytes BigEndian(uint64_t value, int width);
// A marker with a count: the nibble below 15, else 0xF and an integer object holding the count.
Bytes CountedMarker(uint8_t highNibble, uint64_t count);
Bytes AsciiObject(const std::string& text);
Bytes IntObject(uint64_t value, int width);
Bytes ArrayObject(const std::vector<uint64_t>& refs, int refSize);
Bytes DictObject(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values, int refSize);

}  // namespace lumora::testing
