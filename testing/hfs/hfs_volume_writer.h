#pragma once
// A test-only writer of HFS+ volume images: the volume header and its spare copy, the allocation file, an
// empty extents-overflow B-tree and a catalog B-tree of any depth, with folders and files whose data forks
// lie in one contiguous run each. Debian has no tool that makes such volumes, and the archive tool's tests
// need real ones that 7-Zip reads.
//
// Not written: journals, resource forks, extended attributes, hard and symbolic links, compressed files.
// Names are ordered by UTF-16 code unit after folding ASCII letters, which is the volume format's own order
// for the ASCII names tests use; other letters keep their case in that order.
#include <cstdint>
#include <string>
#include <vector>

namespace lumora::testing {

class THfsVolumeWriter {
 public:
  explicit THfsVolumeWriter(std::string volumeName = "iPod");

  // Paths use "/" and are relative to the volume's root; missing parent folders are made on the way.
  // False when the path is empty, has an empty or overlong component, or names an existing file's folder.
  bool AddFolder(const std::string& path);
  // A file with these bytes as its data fork (an existing file of the same path is replaced).
  bool AddFile(const std::string& path, std::vector<uint8_t> data);
  // A file whose data fork lies on the blocks of an existing file, as a crafted volume's overlapping extents
  // do: the volume holds its bytes once, while its listing counts them once per file. False when `existing`
  // names no file added before.
  bool AddFileSharingData(const std::string& path, const std::string& existing);
  // Seconds since 1904-01-01 UTC stamped on everything added afterwards.
  void SetTimestamp(uint32_t hfsSeconds) { FTimestamp = hfsSeconds; }

  // The whole volume image.
  std::vector<uint8_t> Build() const;
  bool Write(const std::string& imagePath, std::string* error = nullptr) const;

  // 2020-01-01 00:00:00 UTC in the volume format's clock.
  static constexpr uint32_t kDefaultTimestamp = 3660681600u;
  static constexpr uint32_t kBlockSize = 4096;

 private:
  struct TNode {
    uint32_t id = 0;
    uint32_t parent = 0;
    std::u16string name;
    bool folder = false;
    std::vector<uint8_t> data;
    uint32_t timestamp = 0;
    int sharesWith = -1;  // the node whose data fork this file's points at
  };
  int Find(uint32_t parent, const std::u16string& name) const;
  int MakePath(const std::string& path, bool lastIsFolder);

  std::u16string FVolumeName;
  std::vector<TNode> FNodes;  // [0] is the root folder
  uint32_t FNextId = 16;      // the first identifier the format leaves to files and folders
  uint32_t FTimestamp = kDefaultTimestamp;
};

}  // namespace lumora::testing
