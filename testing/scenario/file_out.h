#pragma once
// Writing the generated files: whole files and large files in blocks, parent folders made on the way.
// Raise std::runtime_error with the path when the disk refuses.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"

namespace lumora::scenario {

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteWholeFile(const std::string& path, const std::string& bytes);

// A new file written through a 1 MiB buffer.
class TBufferedFile {
 public:
  explicit TBufferedFile(std::string path);
  ~TBufferedFile();  // closes without reporting: call Close() to learn of errors
  TBufferedFile(const TBufferedFile&) = delete;
  TBufferedFile& operator=(const TBufferedFile&) = delete;

  void Write(const uint8_t* data, size_t size);
  void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
  void Close();

 private:
  void Flush();
  std::string FPath;
  rtl::TFileHandle FFile;
  std::vector<uint8_t> FBuffer;
};

}  // namespace lumora::scenario
