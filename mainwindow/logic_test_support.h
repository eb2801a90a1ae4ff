#pragma once
// Small helpers of the tests of the window's toolkit-free units: a scratch folder removed afterwards, files
// and links.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "testing/support/temp_dir.h"

namespace lumora::testing {

// The folder ends with "/", as the form's own folders do.
class TScratchFolder {
 public:
  TScratchFolder() : dir_("lumora-mw"), path_(dir_.Path() + "/") {}
  const std::string& Path() const { return path_; }

 private:
  testsupport::TempDir dir_;
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) { testsupport::WriteFile(path, bytes); }
inline std::string ReadBytes(const std::string& path) { return testsupport::ReadFile(path); }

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

}  // namespace lumora::testing
