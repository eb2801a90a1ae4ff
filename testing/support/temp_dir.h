#pragma once
// Tests only: a temporary folder that goes with its owner, and the small file chores tests share (write a
// file, read one back, list a folder).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {
class TWriteBatch;
}

namespace testsupport {

// A fresh, empty folder "<temp>/<prefix>-XXXXXX" (mode 0700; <temp> is $TMPDIR or /tmp), removed with
// everything in it when the object goes. Throws std::runtime_error when the folder cannot be made, so a test
// never runs against "" or a shared folder.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "lumora-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a trailing "/".
  const std::string& Path() const { return FPath; }
  // Path() + "/" + name.
  std::string operator/(std::string_view name) const;
  // Writes `bytes` to the named file inside (parent folders made); its full path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // The named file inside, whole; "" when it cannot be read.
  std::string Read(std::string_view name) const;
  // The sorted names of what the folder (or the named folder inside) holds.
  std::vector<std::string> Names(std::string_view name = {}) const;

 private:
  std::string FPath;
};

// A copy's write batch begun on the folder of target (the thread's one batch, begun again at each call), for
// tests that write a copy's file outside a whole copy.
rtl::TWriteBatch* CopyBatchFor(const std::string& target);

// The id of a child process that has ended and been reaped: a name made with it is one a gone process left.
int PidOfAnEndedProcess();

// Writes `bytes` to `path`, making its parent folders; throws std::runtime_error when it cannot.
void WriteFile(const std::string& path, std::string_view bytes);
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The whole file; "" (or no bytes) when it cannot be read.
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> ReadBytes(const std::string& path);
// The sorted names of the entries of a folder; none when it cannot be read.
std::vector<std::string> ListNames(const std::string& folder);
// Every regular file below a folder, at any depth, by its path from there, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& folder);

// Makes a folder unwritable even for root (the immutable flag); false when this machine allows neither.
// folder ends with "/".
bool MakeUnwritable(const std::string& folder, bool on);

}  // namespace testsupport
