#pragma once
// The stored form of grid properties that are not plain values (column widths, row heights, a sparse string
// list): a writer and a reader of the platform's binary property format (typed values, lists ended by a null
// marker, each property under its name, the property block ended by an empty name), and the filer through
// which a class names the properties it stores.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/rtl/classes.h"
#include "platform/rtl/object.h"

namespace lumora {

class TGridWriter {
 public:
  explicit TGridWriter(rtl::TStream& stream) : stream_(stream) {}
  void WriteListBegin();
  void WriteListEnd();
  // The smallest of the 8-, 16- and 32-bit integer forms that holds the value.
  void WriteInteger(int32_t value);
  void WriteString(const std::string& value);
  // A property name (short string); an empty name ends a property block.
  void WritePropName(const std::string& name);

 private:
  void WriteByte(uint8_t b);
  rtl::TStream& stream_;
};

// Every malformed or truncated value raises rtl::EReadError.
class TGridReader {
 public:
  explicit TGridReader(rtl::TStream& stream) : stream_(stream) {}
  void ReadListBegin();
  void ReadListEnd();
  // True when the next value is the end marker of a list.
  bool EndOfList();
  int32_t ReadInteger();
  std::string ReadString();
  std::string ReadPropName();

 private:
  uint8_t ReadByte();
  uint8_t PeekByte();
  void ReadBytes(void* buffer, int64_t count);
  rtl::TStream& stream_;
};

// What DefineProperties is given: Writing says which way the filer runs; Ancestor is the object whose stored
// values are inherited (null when there is none).
class TGridFiler {
 public:
  virtual ~TGridFiler() = default;
  virtual void DefineProperty(const std::string& name, const std::function<void(TGridReader&)>& read,
                              const std::function<void(TGridWriter&)>& write, bool hasData) = 0;
  const rtl::TObject* Ancestor = nullptr;
};

// Writes each defined property that has data as its name followed by its value; Finish ends the block.
class TGridPropertyWriter : public TGridFiler {
 public:
  explicit TGridPropertyWriter(rtl::TStream& stream) : writer_(stream) {}
  void DefineProperty(const std::string& name, const std::function<void(TGridReader&)>& read,
                      const std::function<void(TGridWriter&)>& write, bool hasData) override;
  void Finish() { writer_.WritePropName(""); }

 private:
  TGridWriter writer_;
};

// Collects the readers of the defined properties, then Read runs through a stored block and hands each
// property to its reader; an unknown name is a read error.
class TGridPropertyReader : public TGridFiler {
 public:
  explicit TGridPropertyReader(rtl::TStream& stream) : reader_(stream) {}
  void DefineProperty(const std::string& name, const std::function<void(TGridReader&)>& read,
                      const std::function<void(TGridWriter&)>& write, bool hasData) override;
  void Read();

 private:
  TGridReader reader_;
  std::map<std::string, std::function<void(TGridReader&)>> readers_;
};

}  // namespace lumora
