/*
 * Builds an HFS+ volume image in memory from folders and files that callers add by path. Each add
 * goes through MakePath, which resolves or creates one node per path component in a flat list
 * whose entry 0 is the root folder. Build turns those nodes into catalog records, sorts them by
 * key, and packs them into B-tree nodes with TNodeBuilder and BuildCatalogNodes. It builds the
 * catalog twice: once with placeholder file records to learn its size and so where data begins,
 * then with the real block numbers. It then writes the bitmap, both B-tree headers, the data forks
 * and the two volume headers, and Write saves the result to a file.
 */
#include "testing/hfs/hfs_volume_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/rtl/file_io.h"
#include "platform/rtl/text_encoding.h"

namespace lumora::testing {

namespace {

// Build relies on this equality to give each catalog node exactly one block.
constexpr uint32_t kNodeSize = 4096;  // both B-trees; equal to the block size
constexpr uint32_t kRootParentId = 1;
constexpr uint32_t kRootFolderId = 2;
// These are the record type codes stored in the first 16 bits of each record's data.
constexpr uint16_t kFolderRecord = 1, kFileRecord = 2, kFolderThread = 3, kFileThread = 4;
constexpr int8_t kLeafNode = -1, kIndexNode = 0, kHeaderNode = 1;
// The descriptor holds the forward link at 0, the backward link at 4, the kind at 8, the height at
// 9 and the record count at 10; records start right after it.
constexpr size_t kNodeDescriptorSize = 14;
constexpr size_t kMaxNameLength = 255;

// These are big-endian writers: Put overwrites bytes of an already sized vector, while Append
// grows it; Put16 keeps only the low 16 bits of its value.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v >> 32));
  Put32(b, at + 4, static_cast<uint32_t>(v));
}
void Append16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  Append16(b, v >> 16);
  Append16(b, v & 0xFFFF);
}

// Only ASCII letters are folded, so "ZETA.TXT" and "Zeta.txt" compare equal, both in the sort
// order and in Find's duplicate check.
std::u16string Fold(const std::u16string& s) {
  std::u16string f = s;
  for (char16_t& c : f) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return f;
}

// A catalog key: parent identifier and name, as the B-tree orders and stores it.
struct TKey {
  uint32_t parent = 0;
  std::u16string name;
  // An empty name sorts first within a parent, so a thread keyed {id, ""} comes before every child
  // of id; for example {16, ""} < {16, "a"} < {17, ""}.
  bool operator<(const TKey& o) const {
    if (parent != o.parent) return parent < o.parent;
    return Fold(name) < Fold(o.name);
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> b;
    // The key length excludes its own two bytes: a 4-byte parent, a 2-byte name length and 2 bytes
    // per code unit, so "ab" gives 10 and 12 bytes in all.
    Append16(b, static_cast<uint32_t>(6 + 2 * name.size()));
    Append32(b, parent);
    Append16(b, static_cast<uint32_t>(name.size()));
    for (char16_t c : name) Append16(b, c);
    return b;
  }
};

struct TRecord {
  TKey key;
  std::vector<uint8_t> bytes;  // key and data
};

// One extent run of a fork: logical size, clump size, block count and the first of eight extents.
void PutFork(std::vector<uint8_t>& b, size_t at, uint64_t logicalSize, uint32_t startBlock, uint32_t blocks) {
  // The fork is laid out as logical size, clump size (0), total blocks, then the first extent's
  // start and count; the other seven extents stay zero from the zeroed buffer, and an empty fork
  // gets start 0.
  Put64(b, at, logicalSize);
  Put32(b, at + 8, 0);
  Put32(b, at + 12, blocks);
  Put32(b, at + 16, blocks ? startBlock : 0);
  Put32(b, at + 20, blocks);
}

void PutDates(std::vector<uint8_t>& b, size_t at, uint32_t t) {
  for (int i = 0; i < 4; ++i) Put32(b, at + 4 * i, t);  // create, content, attributes, access; no backup
}

void PutPermissions(std::vector<uint8_t>& b, size_t at, uint16_t mode) {
  Put32(b, at, 99);  // the "unknown" owner and group that removable volumes use
  Put32(b, at + 4, 99);
  // The mode goes at offset 10, and the two bytes before it stay zero.
  Put16(b, at + 10, mode);
}

std::vector<uint8_t> FolderRecord(uint32_t id, uint32_t valence, uint32_t t) {
  // The record is 88 bytes, with the valence at 4, the folder id at 8, dates from 12 and
  // permissions from 32.
  std::vector<uint8_t> r(88, 0);
  Put16(r, 0, kFolderRecord);
  Put32(r, 4, valence);
  Put32(r, 8, id);
  PutDates(r, 12, t);
  PutPermissions(r, 32, 040755);
  return r;
}

std::vector<uint8_t> FileRecord(uint32_t id, uint64_t size, uint32_t startBlock, uint32_t blocks, uint32_t t) {
  // The record is 248 bytes; the data fork starts at 88, and the resource fork after it stays
  // zero.
  std::vector<uint8_t> r(248, 0);
  Put16(r, 0, kFileRecord);
  Put16(r, 2, 0x0002);  // a thread record exists
  Put32(r, 8, id);
  PutDates(r, 12, t);
  PutPermissions(r, 32, 0100644);
  PutFork(r, 88, size, startBlock, blocks);
  return r;
}

// The thread's data repeats the key of the item it points back to: its parent and name. Unlike a
// key, it has no length prefix.
std::vector<uint8_t> ThreadRecord(uint16_t type, uint32_t parent, const std::u16string& name) {
  std::vector<uint8_t> r;
  Append16(r, type);
  Append16(r, 0);
  Append32(r, parent);
  Append16(r, static_cast<uint32_t>(name.size()));
  for (char16_t c : name) Append16(r, c);
  return r;
}

TRecord MakeRecord(TKey key, const std::vector<uint8_t>& data) {
  TRecord r;
  r.bytes = key.Bytes();
  r.bytes.insert(r.bytes.end(), data.begin(), data.end());
  // The key is moved only after Bytes has read it.
  r.key = std::move(key);
  return r;
}

// A node with records packed from its start and the offset table growing back from its end.
class TNodeBuilder {
 public:
  TNodeBuilder(int8_t kind, uint8_t height) : FBytes(kNodeSize, 0) {
    FBytes[8] = static_cast<uint8_t>(kind);
    FBytes[9] = height;
  }
  // Room is needed for the record, the existing offsets, the new record's offset and the
  // free-space offset. For example, an empty node takes a record of up to 4096 - 14 - 4 = 4078
  // bytes.
  bool Fits(size_t size) const { return FUsed + size + 2 * (FCount + 2) <= kNodeSize; }
  void Add(const std::vector<uint8_t>& record) {
    // Record i's offset lives at kNodeSize - 2*(i+1). The slot after it holds the free-space
    // offset, which the next Add overwrites with the same value as that record's start; for
    // example, the first Add writes 14 at 4094 and 14 + size at 4092.
    Put16(FBytes, kNodeSize - 2 * (FCount + 1), static_cast<uint32_t>(FUsed));
    std::memcpy(FBytes.data() + FUsed, record.data(), record.size());
    FUsed += record.size();
    ++FCount;
    Put16(FBytes, kNodeSize - 2 * (FCount + 1), static_cast<uint32_t>(FUsed));  // free space
    Put16(FBytes, 10, FCount);
  }
  size_t Count() const { return FCount; }
  // These are node numbers of the neighbours on the same level, and 0 means none.
  void Link(uint32_t forward, uint32_t backward) {
    Put32(FBytes, 0, forward);
    Put32(FBytes, 4, backward);
  }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  size_t FUsed = kNodeDescriptorSize;
  size_t FCount = 0;
};

struct TTreeShape {
  uint16_t depth = 0;
  // These fields mirror the header record. usedNodes starts at 1 so that an empty tree marks only
  // its header node.
  uint32_t root = 0, leafRecords = 0, firstLeaf = 0, lastLeaf = 0, usedNodes = 1;
};

// The header node of a B-tree of totalNodes nodes of which the first usedNodes are in use.
std::vector<uint8_t> HeaderNode(const TTreeShape& s, uint32_t totalNodes, uint16_t maxKeyLength, uint8_t compareType,
                                uint32_t attributes) {
  std::vector<uint8_t> n(kNodeSize, 0);
  n[8] = static_cast<uint8_t>(kHeaderNode);
  // The header node holds three records: the header record at 14, 128 bytes of user data at 120
  // and the map record at 248.
  Put16(n, 10, 3);
  size_t h = kNodeDescriptorSize;
  Put16(n, h + 0, s.depth);
  Put32(n, h + 2, s.root);
  Put32(n, h + 6, s.leafRecords);
  Put32(n, h + 10, s.firstLeaf);
  Put32(n, h + 14, s.lastLeaf);
  Put16(n, h + 18, kNodeSize);
  Put16(n, h + 20, maxKeyLength);
  Put32(n, h + 22, totalNodes);
  Put32(n, h + 26, totalNodes - s.usedNodes);
  Put32(n, h + 32, totalNodes * kNodeSize);  // clump size
  n[h + 36] = 0;                             // an HFS control file
  n[h + 37] = compareType;
  Put32(n, h + 38, attributes);
  const size_t userData = h + 106, map = userData + 128, freeSpace = kNodeSize - 8;
  // The map has one bit per node, most significant bit first. For example, usedNodes = 10 sets
  // bytes 0xFF, 0xC0.
  for (uint32_t i = 0; i < s.usedNodes; ++i) n[map + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  Put16(n, kNodeSize - 2, static_cast<uint32_t>(h));
  Put16(n, kNodeSize - 4, static_cast<uint32_t>(userData));
  Put16(n, kNodeSize - 6, static_cast<uint32_t>(map));
  Put16(n, kNodeSize - 8, static_cast<uint32_t>(freeSpace));
  return n;
}

// Packs the sorted leaf records into leaves and builds index levels above them; node 0 is left for the
// header. Returns the nodes from node 1 on.
std::vector<std::vector<uint8_t>> BuildCatalogNodes(const std::vector<TRecord>& records, TTreeShape& shape) {
  struct TLevelNode {
    TNodeBuilder node;
    // Each node keeps its first key so that the level above can point at it.
    TKey firstKey;
  };
  std::vector<std::vector<uint8_t>> out;
  std::vector<TLevelNode> level;
  for (const TRecord& r : records) {
    // Greedy packing of records that are already sorted: a new leaf begins when the next record
    // does not fit.
    if (level.empty() || !level.back().node.Fits(r.bytes.size())) level.push_back({TNodeBuilder(kLeafNode, 1), r.key});
    level.back().node.Add(r.bytes);
  }
  uint8_t height = 1;
  // Node 0 is the header, the leaves are numbered from 1, and each index level follows the level
  // below it, so the root is the last node built and out[i] is node i+1.
  uint32_t next = 1;
  shape.leafRecords = static_cast<uint32_t>(records.size());
  for (;;) {
    const uint32_t first = next;
    for (size_t i = 0; i < level.size(); ++i) {
      level[i].node.Link(i + 1 < level.size() ? first + static_cast<uint32_t>(i) + 1 : 0,
                         i > 0 ? first + static_cast<uint32_t>(i) - 1 : 0);
    }
    if (height == 1) {
      shape.firstLeaf = first;
      shape.lastLeaf = first + static_cast<uint32_t>(level.size()) - 1;
    }
    for (const TLevelNode& n : level) out.push_back(n.node.Bytes());
    next += static_cast<uint32_t>(level.size());
    // A level of one node is the root. For example, 3 leaves get one index node 4 at height 2,
    // giving root 4, depth 2 and usedNodes 5.
    if (level.size() == 1) {
      shape.root = first;
      shape.depth = height;
      break;
    }
    std::vector<TLevelNode> above;
    ++height;
    for (size_t i = 0; i < level.size(); ++i) {
      // An index record is the child's full first key followed by the child's node number.
      std::vector<uint8_t> index = level[i].firstKey.Bytes();
      Append32(index, first + static_cast<uint32_t>(i));
      if (above.empty() || !above.back().node.Fits(index.size())) {
        above.push_back({TNodeBuilder(kIndexNode, height), level[i].firstKey});
      }
      above.back().node.Add(index);
    }
    level = std::move(above);
  }
  shape.usedNodes = next;
  return out;
}

// Rounds up: 0 bytes gives 0 blocks, 4096 gives 1 and 4097 gives 2.
uint32_t BlocksFor(uint64_t bytes) {
  return static_cast<uint32_t>((bytes + THfsVolumeWriter::kBlockSize - 1) / THfsVolumeWriter::kBlockSize);
}

}  // namespace

// The root folder is keyed by parent 1 and the volume name.
THfsVolumeWriter::THfsVolumeWriter(std::string volumeName) : FVolumeName(rtl::Utf8ToUtf16(volumeName)) {
  TNode root;
  root.id = kRootFolderId;
  root.parent = kRootParentId;
  root.name = FVolumeName;
  root.folder = true;
  root.timestamp = FTimestamp;
  FNodes.push_back(std::move(root));
}

// Returns the index of the child of `parent` whose name matches with ASCII case folded, or -1.
// Index 0, the root, is skipped.
int THfsVolumeWriter::Find(uint32_t parent, const std::u16string& name) const {
  const std::u16string folded = Fold(name);
  for (size_t i = 1; i < FNodes.size(); ++i) {
    if (FNodes[i].parent == parent && Fold(FNodes[i].name) == folded) return static_cast<int>(i);
  }
  return -1;
}

// Every component is checked before anything is created. A later failure can only meet a node
// found earlier, because a folder created in this call has no children, so a failing call adds no
// nodes.
int THfsVolumeWriter::MakePath(const std::string& path, bool lastIsFolder) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    // With slash at npos, substr takes the rest. The empty check rejects an empty path and
    // leading, trailing or doubled slashes; the length is counted in UTF-16 units.
    const std::u16string part = rtl::Utf8ToUtf16(path.substr(start, slash - start));
    if (part.empty() || part.size() > kMaxNameLength) return -1;
    parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  int current = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const int found = Find(FNodes[current].id, parts[i]);
    if (found >= 0) {
      if (!FNodes[found].folder && !last) return -1;
      // An existing node of the right kind is reused, so adding an existing folder succeeds and
      // AddFile rewrites an existing file.
      if (last && FNodes[found].folder != lastIsFolder) return -1;
      current = found;
      continue;
    }
    TNode n;
    // Ids rise from FNextId, and Build writes the final value as the header's next catalog id.
    n.id = FNextId++;
    n.parent = FNodes[current].id;
    n.name = parts[i];
    // Intermediate components always become folders.
    n.folder = !last || lastIsFolder;
    n.timestamp = FTimestamp;
    FNodes.push_back(std::move(n));
    current = static_cast<int>(FNodes.size()) - 1;
  }
  return current;
}

bool THfsVolumeWriter::AddFolder(const std::string& path) { return MakePath(path, true) >= 0; }

bool THfsVolumeWriter::AddFile(const std::string& path, std::vector<uint8_t> data) {
  const int i = MakePath(path, false);
  if (i < 0) return false;
  FNodes[i].data = std::move(data);
  FNodes[i].timestamp = FTimestamp;
  return true;
}

bool THfsVolumeWriter::AddFileSharingData(const std::string& path, const std::string& existing) {
  int owner = 0;
  size_t start = 0;
  for (;;) {
    const size_t slash = existing.find('/', start);
    // This walk only looks names up and creates nothing.
    owner = Find(FNodes[owner].id, rtl::Utf8ToUtf16(existing.substr(start, slash - start)));
    if (owner < 0 || slash == std::string::npos) break;
    start = slash + 1;
  }
  // owner <= 0 rejects a name that is missing or that resolves to the root. Refusing an owner that
  // itself shares keeps every chain one step long, which Build relies on.
  if (owner <= 0 || FNodes[owner].folder || FNodes[owner].sharesWith >= 0) return false;
  const int i = MakePath(path, false);
  if (i < 0 || i == owner) return false;
  // The bytes are kept only on the owner; Build reads the owner's data for this file's size and
  // blocks.
  FNodes[i].data.clear();
  FNodes[i].sharesWith = owner;
  FNodes[i].timestamp = FTimestamp;
  return true;
}

std::vector<uint8_t> THfsVolumeWriter::Build() const {
  // Blocks: 0 holds the boot area and the volume header; then the allocation file, the extents file, the
  // catalog, the data forks, some free space and the last block with the spare header.
  uint64_t dataBlocks = 0;
  uint32_t files = 0, folders = 0;
  for (const TNode& n : FNodes) {
    // Shared files are counted as files but add no data blocks.
    if (n.folder)
      ++folders;
    else
      ++files, dataBlocks += n.sharesWith >= 0 ? 0 : BlocksFor(n.data.size());
  }
  // The header's folder count excludes the root.
  --folders;  // the root is not counted

  std::vector<TRecord> records;
  std::vector<uint32_t> startBlock(FNodes.size(), 0);
  for (size_t i = 0; i < FNodes.size(); ++i) {
    const TNode& n = FNodes[i];
    if (n.folder) {
      uint32_t valence = 0;
      for (const TNode& c : FNodes) valence += (c.parent == n.id && &c != &n) ? 1 : 0;
      // The folder record is keyed by parent and name; its thread is keyed by its own id with an
      // empty name.
      records.push_back(MakeRecord({n.parent, n.name}, FolderRecord(n.id, valence, n.timestamp)));
      records.push_back(MakeRecord({n.id, u""}, ThreadRecord(kFolderThread, n.parent, n.name)));
    } else {
      records.push_back(MakeRecord({n.id, u""}, ThreadRecord(kFileThread, n.parent, n.name)));
    }
  }

  // The catalog's size decides where the data begins, and file records carry their data's place: place the
  // data after a catalog measured with provisional places (record sizes do not depend on them).
  std::vector<TRecord> provisional = records;
  for (size_t i = 0; i < FNodes.size(); ++i) {
    if (!FNodes[i].folder)
      provisional.push_back(MakeRecord({FNodes[i].parent, FNodes[i].name}, FileRecord(0, 0, 0, 0, 0)));
  }
  std::sort(provisional.begin(), provisional.end(), [](const TRecord& a, const TRecord& b) { return a.key < b.key; });
  TTreeShape shape;
  // This adds the header node plus 2 spare nodes to those built. For example, 5 built nodes give 8
  // nodes and 8 blocks, and the spares stay free in the header's map.
  const uint32_t catalogNodes = static_cast<uint32_t>(BuildCatalogNodes(provisional, shape).size()) + 1 + 2;

  const uint32_t spare = 16;
  const uint32_t extentsBlocks = 1;
  const uint32_t catalogBlocks = catalogNodes;  // one node a block
  // These are block 0, the extents file, the catalog, the data, 16 free blocks and the last block
  // for the spare header.
  uint64_t fixedBlocks = 1 + extentsBlocks + catalogBlocks + dataBlocks + spare + 1;
  uint32_t allocationBlocks = 1;
  while (static_cast<uint64_t>(allocationBlocks) * kBlockSize * 8 < fixedBlocks + allocationBlocks) ++allocationBlocks;
  const uint32_t totalBlocks = static_cast<uint32_t>(fixedBlocks + allocationBlocks);
  const uint32_t allocationStart = 1;
  const uint32_t extentsStart = allocationStart + allocationBlocks;
  const uint32_t catalogStart = extentsStart + extentsBlocks;
  uint32_t nextData = catalogStart + catalogBlocks;
  for (size_t i = 0; i < FNodes.size(); ++i) {
    if (FNodes[i].folder || FNodes[i].sharesWith >= 0) continue;
    // Data forks are placed contiguously in node order.
    startBlock[i] = nextData;
    nextData += BlocksFor(FNodes[i].data.size());
  }
  for (size_t i = 0; i < FNodes.size(); ++i) {
    // An owner never shares, so its start block is already set here.
    if (FNodes[i].sharesWith >= 0) startBlock[i] = startBlock[static_cast<size_t>(FNodes[i].sharesWith)];
  }
  const uint32_t firstFree = nextData;

  for (size_t i = 0; i < FNodes.size(); ++i) {
    const TNode& n = FNodes[i];
    if (n.folder) continue;
    // A sharing file reports the owner's size and blocks, so its listing counts those bytes again.
    const std::vector<uint8_t>& data = n.sharesWith >= 0 ? FNodes[static_cast<size_t>(n.sharesWith)].data : n.data;
    records.push_back(MakeRecord({n.parent, n.name},
                                 FileRecord(n.id, data.size(), startBlock[i], BlocksFor(data.size()), n.timestamp)));
  }
  std::sort(records.begin(), records.end(), [](const TRecord& a, const TRecord& b) { return a.key < b.key; });
  // The shape is reset so the header describes the final tree, which has the same node count as
  // the measured one.
  shape = {};
  const std::vector<std::vector<uint8_t>> catalog = BuildCatalogNodes(records, shape);

  std::vector<uint8_t> image(static_cast<size_t>(totalBlocks) * kBlockSize, 0);
  auto block = [&](uint32_t b) { return static_cast<size_t>(b) * kBlockSize; };

  // Allocation bitmap: everything before the free run, and the last block.
  for (uint32_t b = 0; b < totalBlocks; ++b) {
    // Allocated blocks are everything before the free run plus the last block; the 16 spare blocks
    // between them stay clear.
    if (b < firstFree || b == totalBlocks - 1)
      image[block(allocationStart) + b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
  }
  // Extents overflow: an empty tree, its header node only.
  TTreeShape empty;
  // The extents tree is one node, the header, with 10-byte keys.
  std::vector<uint8_t> extentsHeader = HeaderNode(empty, extentsBlocks, 10, 0, 0x2);
  std::memcpy(image.data() + block(extentsStart), extentsHeader.data(), kNodeSize);
  // Catalog: case-folding keys, big and variable-length index keys.
  std::vector<uint8_t> catalogHeader = HeaderNode(shape, catalogBlocks, 516, 0xCF, 0x6);
  std::memcpy(image.data() + block(catalogStart), catalogHeader.data(), kNodeSize);
  for (size_t i = 0; i < catalog.size(); ++i) {
    std::memcpy(image.data() + block(catalogStart + 1 + static_cast<uint32_t>(i)), catalog[i].data(), kNodeSize);
  }
  for (size_t i = 0; i < FNodes.size(); ++i) {
    // Sharing files hold no bytes, so their blocks are written once, by the owner.
    if (!FNodes[i].folder && !FNodes[i].data.empty()) {
      std::memcpy(image.data() + block(startBlock[i]), FNodes[i].data.data(), FNodes[i].data.size());
    }
  }

  // The 512-byte volume header goes at offset 1024 and again 1024 bytes before the image's end.
  std::vector<uint8_t> h(512, 0);
  h[0] = 'H';
  h[1] = '+';
  // Version 4, after the "H+" signature.
  Put16(h, 2, 4);
  Put32(h, 4, 1u << 8);      // cleanly unmounted
  Put32(h, 8, 0x31302E30u);  // "10.0"
  // These are the create, modify and checked dates; the backup date at 24 stays zero.
  Put32(h, 16, FTimestamp);
  Put32(h, 20, FTimestamp);
  Put32(h, 28, FTimestamp);
  Put32(h, 32, files);
  Put32(h, 36, folders);
  Put32(h, 40, kBlockSize);
  Put32(h, 44, totalBlocks);
  // Free blocks lie between the data and the last block, so 200 blocks with firstFree 183 give 16.
  Put32(h, 48, totalBlocks - firstFree - 1);
  // firstFree is stored as the next allocation hint.
  Put32(h, 52, firstFree);
  // Resource and data clump sizes, 64 KiB each.
  Put32(h, 56, 65536);
  Put32(h, 60, 65536);
  Put32(h, 64, FNextId);
  // Write count.
  Put32(h, 68, 1);
  Put64(h, 72, 1);  // names in the Mac Roman encoding's family
  // The allocation, extents and catalog forks sit at 112, 192 and 272, 80 bytes each; the later
  // forks stay zero.
  PutFork(h, 112, static_cast<uint64_t>(allocationBlocks) * kBlockSize, allocationStart, allocationBlocks);
  PutFork(h, 192, static_cast<uint64_t>(extentsBlocks) * kBlockSize, extentsStart, extentsBlocks);
  PutFork(h, 272, static_cast<uint64_t>(catalogBlocks) * kBlockSize, catalogStart, catalogBlocks);
  std::memcpy(image.data() + 1024, h.data(), h.size());
  std::memcpy(image.data() + image.size() - 1024, h.data(), h.size());
  return image;
}

bool THfsVolumeWriter::Write(const std::string& imagePath, std::string* error) const {
  const std::vector<uint8_t> image = Build();
  // O_TRUNC keeps an older, larger file's tail from surviving. The message reports errno from
  // whichever step failed.
  rtl::TFileHandle out = rtl::OpenFile(imagePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!out || !rtl::WriteFull(out.Get(), image.data(), image.size()) || !out.Close()) {
    if (error) *error = imagePath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace lumora::testing
