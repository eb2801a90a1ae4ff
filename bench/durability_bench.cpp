// How a copy of many files is best made durable once at its end, on the file system of a given folder
// (argument 1, else a folder under /var/tmp, which lies on the disk): 1,000 files of 200 MB in mixed sizes,
// spread over 10 folders, each written under a temporary name and renamed into place without replacing, then
//   syncfs: one flush of the file system through a descriptor of the target opened before the writes;
//   fsync:  an fsync of every written file and of every folder written into;
//   per-file: what a copy did before, an fsync of each file before its rename and of its folder after it.
// Each line gives the median of the turns (taken in turns, so that a busy moment hits every way alike) and
// the number of fsync-family calls. A figure for choosing, not a goal: run it on the disk in question (a USB
// disk, or scripts/slow-disk for a stand-in). The durability calls are made here directly: they are the ways
// being compared, of which the file layer's batch takes the first.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;
constexpr int kFolders = 10;
constexpr uint64_t kTotal = 200ull << 20;

std::vector<size_t> Sizes() {
  // Mixed sizes as a camera roll has them: many pictures of a few hundred KiB, some movies of a few MiB.
  std::mt19937_64 rng(7);
  std::vector<double> weights(kFiles);
  double sum = 0;
  for (double& w : weights) {
    w = (rng() % 10 == 0) ? 8.0 + static_cast<double>(rng() % 8) : 0.5 + static_cast<double>(rng() % 100) / 100.0;
    sum += w;
  }
  std::vector<size_t> sizes;
  for (double w : weights) sizes.push_back(static_cast<size_t>(w / sum * static_cast<double>(kTotal)));
  return sizes;
}

enum Way { kSyncfs, kFsyncEach, kPerFile };
const char* const kWayName[] = {"syncfs", "fsync", "per-file"};

struct Result {
  double seconds = 0;
  int syncs = 0;
};

Result Run(const std::string& root, Way way, const std::vector<size_t>& sizes, const std::vector<char>& bytes) {
  fs::remove_all(root);
  fs::create_directories(root);
  std::vector<std::string> folders;
  for (int i = 0; i < kFolders; ++i) {
    folders.push_back(root + "/" + std::to_string(2000 + i) + "-01");
    fs::create_directories(folders.back());
  }
  // Nothing of the previous turn is left to write out.
  const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::syncfs(rootFd);
  Result r;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> written;
  for (int i = 0; i < kFiles; ++i) {
    const std::string& folder = folders[static_cast<size_t>(i % kFolders)];
    const std::string temp = folder + "/.lumora-1-" + std::to_string(i);
    const std::string target = folder + "/IMG_" + std::to_string(1000 + i) + ".HEIC";
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || !rtl::WriteFull(fd, bytes.data(), sizes[static_cast<size_t>(i)])) std::abort();
    if (way == kPerFile) {
      ::fsync(fd);
      ++r.syncs;
    }
    ::close(fd);
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) std::abort();
    if (way == kPerFile) {
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(dir);
      ::close(dir);
      ++r.syncs;
    }
    written.push_back(target);
  }
  if (way == kSyncfs) {
    if (::syncfs(rootFd) != 0) std::abort();
    ++r.syncs;
  } else if (way == kFsyncEach) {
    for (const std::string& path : written) {
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) std::abort();
      ::close(fd);
      ++r.syncs;
    }
    for (const std::string& folder : folders) {
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::fsync(fd);
      ::close(fd);
      ++r.syncs;
    }
    ::fsync(rootFd);  // the folders' own entries
    ++r.syncs;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(rootFd);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = argc > 1 ? argv[1] : "/var/tmp";
  const std::string root = base + "/lumora-durability-" + std::to_string(::getpid());
  const int turns = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::vector<size_t> sizes = Sizes();
  std::vector<char> bytes(*std::max_element(sizes.begin(), sizes.end()));
  std::mt19937 rng(3);
  for (char& c : bytes) c = static_cast<char>(rng());
  std::vector<double> times[3];
  int syncs[3] = {};
  for (int turn = 0; turn < turns; ++turn) {
    for (Way way : {kSyncfs, kFsyncEach, kPerFile}) {
      const Result r = Run(root, way, sizes, bytes);
      times[way].push_back(r.seconds);
      syncs[way] = r.syncs;
    }
  }
  fs::remove_all(root);
  for (Way way : {kSyncfs, kFsyncEach, kPerFile}) {
    std::vector<double>& t = times[way];
    std::sort(t.begin(), t.end());
    std::printf("DURABILITY %s: %d files, %d folders in %s: median %.3f s (min %.3f, max %.3f), %d sync calls\n",
                kWayName[way], kFiles, kFolders, base.c_str(), t[t.size() / 2], t.front(), t.back(), syncs[way]);
  }
  return 0;
}
