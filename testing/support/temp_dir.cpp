/*
 * Makes and removes temporary folders and does tests' file chores through the rtl helpers: writes
 * make parent folders and throw on failure, while reads and listings give empty results instead.
 * It also yields a reaped child's id, a per-thread write batch, and a folder made unwritable by
 * both mode and the immutable flag.
 */
#include "testing/support/temp_dir.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/rtl/file_io.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place and makes the folder with mode 0700, so pattern becomes
  // the folder's path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  FPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::string TempDir::operator/(std::string_view name) const { return FPath + "/" + std::string(name); }

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string path = *this / name;
  WriteFile(path, bytes);
  return path;
}

std::string TempDir::Read(std::string_view name) const { return ReadFile(*this / name); }

std::vector<std::string> TempDir::Names(std::string_view name) const {
  return ListNames(name.empty() ? FPath : *this / name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  const fs::path parent = fs::path(path).parent_path();
  // A failure here is not reported itself; a missing parent then makes the open fail and the throw
  // below reports it.
  if (!parent.empty()) fs::create_directories(parent, ec);
  rtl::TFileHandle file = rtl::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC);
  // Close is checked too, so a failure reported only on close still throws.
  if (!file || !rtl::WriteFull(file.Get(), bytes.data(), bytes.size()) || !file.Close())
    throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  rtl::ReadWholeFile(path, bytes);
  return bytes;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  rtl::ReadWholeFile(path, bytes);
  return bytes;
}

int PidOfAnEndedProcess() {
  const pid_t child = fork();
  // The child exits at once and is reaped below, so the returned id belongs to a process that has
  // ended.
  if (child == 0) _exit(0);
  if (child < 0) throw std::runtime_error("fork failed");
  ::waitpid(child, nullptr, 0);
  return static_cast<int>(child);
}

rtl::TWriteBatch* CopyBatchFor(const std::string& target) {
  // One batch per thread, begun again on each call, so a pointer from an earlier call points at
  // the newly begun batch.
  static thread_local rtl::TWriteBatch batch;
  // The folder is target up to its last "/"; e.g. "/t/a/b.jpg" gives "/t/a".
  batch.Begin(target.substr(0, target.rfind('/')));
  return &batch;
}

std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
  return files;
}

std::vector<std::string> ListNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened, or a failing step, ends the loop with the names gathered so
  // far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool MakeUnwritable(const std::string& folder, bool on) {
  ::chmod(folder.c_str(), on ? 0555 : 0755);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  if (!on) return true;
  // folder ends with "/", so the probe lands inside it; a probe that can be created means neither
  // step worked, and it is removed again.
  const std::string probe = folder + "probe";
  const int p = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (p < 0) return true;
  ::close(p);
  ::unlink(probe.c_str());
  return false;
}

}  // namespace testsupport
