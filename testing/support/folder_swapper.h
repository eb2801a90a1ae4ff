#pragma once
// Tests only: the adversary of a writer that checks a folder and then writes into it by its path. A thread
// swaps a folder for a link to another folder and back as fast as it can, each swap one atomic exchange of
// the two names (renameat2 RENAME_EXCHANGE), so that the folder's name is at every moment either the real
// folder or the link, and the real folder stays where it was put (under the link's name half of the time).
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class TFolderSwapper {
 public:
  // folder: its path (made when missing; left as it is when it is a folder already); target: where the link
  // leads. The link is made beside the folder as folder + ".swap", and the swapping starts at once.
  TFolderSwapper(std::string folder, const std::string& target);
  ~TFolderSwapper();
  TFolderSwapper(const TFolderSwapper&) = delete;
  TFolderSwapper& operator=(const TFolderSwapper&) = delete;

  // Ends the swapping and leaves the real folder under its name again, the link gone.
  void Stop();
  // How many swaps were made so far (a test checks that the adversary was at work).
  uint64_t Swaps() const { return swaps_.load(); }

 private:
  std::string folder_;
  std::string link_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> swaps_{0};
  std::thread thread_;
};

}  // namespace testsupport
