#pragma once
// Small helpers of the copy and view rule tests: a scratch folder removed afterwards, files and links.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace lumora::rules_test {

class TScratch {
 public:
  TScratch() {
    char name[] = "/tmp/lumora-rules-XXXXXX";
    if (mkdtemp(name) != nullptr) path_ = std::string(name) + "/";
  }
  ~TScratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  // The folder, ending with "/".
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

inline void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }

inline void MakeLink(const std::string& target, const std::string& link) {
  std::filesystem::create_directories(std::filesystem::path(link).parent_path());
  if (symlink(target.c_str(), link.c_str()) != 0) throw std::runtime_error("symlink " + link);
}

// The first bytes of a JPEG file and of a HEIC file ("ftyp" box with the brand "heic"), enough for the
// picture-type test.
inline std::string JpegBytes() {
  static const char kHead[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01";
  return std::string(kHead, sizeof kHead - 1) + "rest";
}
inline std::string HeicBytes() {
  static const char kHead[] =
      "\x00\x00\x00\x18"
      "ftypheic"
      "\x00\x00\x00\x00"
      "mif1heic";
  return std::string(kHead, sizeof kHead - 1);
}

}  // namespace lumora::rules_test
