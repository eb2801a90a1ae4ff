/*
 * Checks the stream classes through their public behaviour. The memory stream tests cover seeking
 * past the end with zero filling, clamping on shrink, Clear freeing the block, exact reads,
 * CopyFrom with zero and with a set count, and growth across many writes. The file stream tests,
 * each in a fresh temporary folder, cover a round trip with a gap, loading into and saving from
 * memory, file names up to 255 bytes, a failed save, positions beyond 32 bits, and error messages
 * that carry the path.
 */
#include "platform/rtl/classes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "testing/support/temp_dir.h"

namespace rtl {
namespace {

std::string Contents(TCustomMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

class TempDir : public testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  const testsupport::TempDir tmp_{"rtl_test"};
  const std::string dir_ = tmp_.Path();
};

TEST(MemoryStream, SeekSizeAndWritePastEndFillsZeros) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(s.Seek(0, soCurrent), 3);
  EXPECT_EQ(s.Seek(-1, soEnd), 2);
  EXPECT_EQ(s.Seek(10, soBeginning), 10);
  EXPECT_EQ(s.Size(), 3);  // seeking alone does not grow
  char buf[4];
  // The position lies past the size, so nothing is read.
  EXPECT_EQ(s.Read(buf, 4), 0);
  s.WriteBuffer("x", 1);
  EXPECT_EQ(s.Size(), 11);
  EXPECT_EQ(Contents(s), std::string("abc\0\0\0\0\0\0\0x", 11));

  // Shrinking clamps the position; growing again shows zeros, not the old bytes.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  s.SetSize(5);
  // Without the zeroing in SetSize, the "c" written earlier would reappear at index 2.
  EXPECT_EQ(Contents(s), std::string("ab\0\0\0", 5));
  EXPECT_GE(s.Capacity(), 5);

  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(MemoryStream, ReadBufferShortRaisesAndCopyFromZeroTakesWholeSource) {
  TMemoryStream src;
  src.WriteBuffer("hello", 5);
  src.SetPosition(3);
  char buf[8];
  EXPECT_THROW(src.ReadBuffer(buf, 3), EReadError);

  TMemoryStream dst;
  src.SetPosition(4);
  // A count of 0 ignores the position 4 and copies all five bytes from the start.
  EXPECT_EQ(dst.CopyFrom(src, 0), 5);
  EXPECT_EQ(Contents(dst), "hello");

  src.SetPosition(1);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(src, 3), 3);
  EXPECT_EQ(Contents(part), "ell");
  // The copy of three bytes from position 1 left the source at 4, one byte short of the five asked
  // for.
  EXPECT_THROW(part.CopyFrom(src, 5), EReadError);  // only one byte left
}

TEST(MemoryStream, LargeWritesGrowCapacity) {
  TMemoryStream s;
  std::string block(10000, 'q');
  // 50 writes of 10000 bytes each pass many 8 KiB growth steps, so every regrowth has to keep what
  // came before.
  for (int i = 0; i < 50; ++i) s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  EXPECT_EQ(s.Size(), 500000);
  EXPECT_EQ(Contents(s), std::string(500000, 'q'));
}

TEST_F(TempDir, FileStreamRoundTripAndPastEndWrite) {
  const std::string path = Path("data.bin");
  {
    TFileStream f(path, fmCreate | fmShareExclusive);
    f.WriteBuffer("head", 4);
    // Seeking past the end of a file is allowed; the write then leaves a 996-byte gap that reads
    // back as zeros.
    EXPECT_EQ(f.Seek(1000, soBeginning), 1000);
    f.WriteBuffer("!", 1);
    EXPECT_EQ(f.Size(), 1001);
  }
  TFileStream r(path, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(r.Size(), 1001);
  std::string back(1001, 'x');
  r.ReadBuffer(back.data(), 1001);
  EXPECT_EQ(back, "head" + std::string(996, '\0') + "!");
  EXPECT_EQ(r.Read(back.data(), 10), 0);
  // The stream was opened read-only, so the write moves no bytes and WriteBuffer raises.
  EXPECT_THROW(r.WriteBuffer("z", 1), EWriteError);  // opened for reading only

  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(m.Size(), 1001);
  m.SaveToFile(Path("copy.bin"));
  EXPECT_EQ(std::filesystem::file_size(Path("copy.bin")), 1001u);
}

TEST_F(TempDir, MemoryStreamSaveTakesTheLongestNames) {
  TMemoryStream m;
  m.WriteBuffer("bytes", 5);
  // 255 bytes is the longest name a single path component usually allows, and the save must still
  // work at that length.
  for (size_t len : {size_t{242}, size_t{255}}) {
    const std::string out = dir_ + "/" + std::string(len, 'm');
    m.SaveToFile(out);
    EXPECT_EQ(std::filesystem::file_size(out), 5u) << len;
  }
  EXPECT_THROW(m.SaveToFile(Path("no/such/dir.bin")), EFCreateError);
  // Only the two saved files remain, so neither the failed save nor the successful ones leave any
  // other file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(TempDir, FileStreamPositionsAre64Bit) {
  TFileStream f(Path("sparse.bin"), fmCreate);
  // 5 GiB + 7 lies beyond what a 32-bit offset can hold.
  const int64_t far = (int64_t{5} << 30) + 7;
  EXPECT_EQ(f.Seek(far, soBeginning), far);
  f.WriteBuffer("z", 1);
  EXPECT_EQ(f.Size(), far + 1);
  EXPECT_EQ(f.Position(), far + 1);
  f.SetSize(10);
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Position(), 10);
}

TEST_F(TempDir, FileStreamErrorsNameThePath) {
  const std::string missing = Path("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    // The message has to name the path that failed.
    EXPECT_NE(e.Message().find(missing), std::string::npos);
  }
  EXPECT_THROW(TFileStream(dir_, fmOpenRead), EFOpenError);  // a folder is not a file
  const std::string badDir = Path("no/such/dir.bin");
  try {
    TFileStream f(badDir, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(e.Message().find(badDir), std::string::npos);
  }
}

}  // namespace
}  // namespace rtl
