/*
 * Swaps a folder with a link beside it on a thread until Stop, counting each exchange that
 * succeeds. Stop joins the thread, then exchanges once more if the link sits under the folder's
 * name, so the real folder ends under its own name again.
 */
#include "testing/support/folder_swapper.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

TFolderSwapper::TFolderSwapper(std::string folder, const std::string& target)
    : folder_(std::move(folder)), link_(folder_ + ".swap") {
  ::mkdir(folder_.c_str(), 0777);
  struct stat st {};
  if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::symlink(target.c_str(), link_.c_str()) != 0)
    throw std::runtime_error("cannot set up the swap of " + folder_);
  thread_ = std::thread([this] {
    while (!stop_.load(std::memory_order_relaxed)) {
      if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
    }
  });
}

TFolderSwapper::~TFolderSwapper() { Stop(); }

void TFolderSwapper::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  struct stat st {};
  // After the join no swap can run, so this lstat sees the final state of the name.
  if (::lstat(folder_.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
  ::unlink(link_.c_str());
}

}  // namespace testsupport
