/*
 * Exercises the cached file streams against real files in a fresh temporary folder. The fixed
 * tests cover reads across cache fills and past the end, view windows, open and create errors,
 * reading back through a write stream, sparse writes, resizing, and write failures that must
 * surface in Close but never in a destructor. Two randomized tests replay hundreds of mixed
 * operations on a stream and on an in-memory model, using caches of one byte, odd sizes and the
 * default. They check size and position after every step and the whole file at the end, so many
 * boundary cases are reached without being listed.
 */
#include "foundation/buffered_file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

using testsupport::ReadBytes;
using testsupport::WriteFile;

// Each test gets its own temporary folder; Path joins a file name onto it.
class CachedStreamTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Deterministic pseudo-random bytes: the same n and seed always give the same vector, so a file
  // written from it can be compared byte for byte later; another seed gives other contents.
  static std::vector<uint8_t> Pattern(size_t n, unsigned seed = 7) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
  }
  // tmp_ is declared before dir_ and so is constructed first; dir_ takes its path from it.
  const testsupport::TempDir tmp_{"lumora-bcfs"};
  const fs::path dir_ = tmp_.Path();
};

TEST_F(CachedStreamTest, ReadAcrossACacheBoundaryAndPastTheEnd) {
  const auto data = Pattern(20000);
  WriteFile(Path("f"), data);
  TReadOnlyCachedFileStream s(Path("f"));
  EXPECT_EQ(s.Size(), 20000);
  uint8_t b[16];
  // The cache now holds the default 16384 bytes from 0, so the 10-byte read at 16380 takes 4 bytes
  // from it and 6 from the next fill.
  ASSERT_EQ(s.Read(b, 1), 1);  // fills [0, 16384)
  s.Seek(16380, rtl::soBeginning);
  ASSERT_EQ(s.Read(b, 10), 10);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 10), std::vector<uint8_t>(data.begin() + 16380, data.begin() + 16390));
  EXPECT_EQ(s.LastError(), 0);
  EXPECT_EQ(s.Position(), 16390);

  s.Seek(19995, rtl::soBeginning);
  // 20000 − 19995 leaves 5 bytes; the next read finds nothing and records kErrorHandleEof.
  EXPECT_EQ(s.Read(b, 16), 5);  // short at the end
  EXPECT_EQ(s.Read(b, 16), 0);
  EXPECT_EQ(s.LastError(), kErrorHandleEof);
  // Seeking past the end succeeds, and a read there returns 0 with the same error.
  s.Seek(50000, rtl::soBeginning);
  EXPECT_EQ(s.Read(b, 1), 0);
  EXPECT_EQ(s.LastError(), kErrorHandleEof);
}

TEST_F(CachedStreamTest, ViewWindowClipsCachedAndDirectReads) {
  const auto data = Pattern(1000);
  WriteFile(Path("f"), data);
  // Runs once through a 64-byte cache and once with direct reads; both paths must stop at the
  // window end.
  for (bool direct : {false, true}) {
    TReadOnlyCachedFileStream s(Path("f"), 64);
    if (direct) s.DisableReadCache();
    // Window [100, 150): position 0 maps to file offset 100 and Size reports 50.
    s.SetViewWindow(100, 50);
    EXPECT_EQ(s.Size(), 50);
    std::vector<uint8_t> b(200, 0xEE);
    ASSERT_EQ(s.Read(b.data(), 200), 50) << direct;
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 50),
              std::vector<uint8_t>(data.begin() + 100, data.begin() + 150));
    EXPECT_EQ(b[50], 0xEE);  // nothing beyond the window was copied
    EXPECT_EQ(s.Read(b.data(), 1), 0);
  }
  TReadOnlyCachedFileStream s(Path("f"));
  // A negative start is refused, and so is 900 + 101 = 1001, which passes the 1000-byte end; a
  // window ending exactly at the end and an empty window at offset 1000 are accepted.
  EXPECT_THROW(s.SetViewWindow(-1, 10), EAssertionFailed);
  EXPECT_THROW(s.SetViewWindow(900, 101), EAssertionFailed);
  EXPECT_NO_THROW(s.SetViewWindow(900, 100));
  EXPECT_NO_THROW(s.SetViewWindow(1000, 0));
}

TEST_F(CachedStreamTest, Errors) {
  try {
    TReadOnlyCachedFileStream s(Path("missing"));
    FAIL();
  } catch (const rtl::EFOpenError& e) {
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix; the system's text
    // follows the name and its period.
    EXPECT_EQ(e.Message().rfind("BCFileStream:Cannot open " + Path("missing") + ".No such file", 0), 0u) << e.Message();
  }
  // Creation fails when a parent folder does not exist.
  EXPECT_THROW(TWriteCachedFileStream(Path("no/such/folder/x")), rtl::EFCreateError);
  // A folder is refused as a missing file is, not opened to fail on every read.
  fs::create_directories(Path("folder"));
  try {
    TReadOnlyCachedFileStream s(Path("folder"));
    FAIL() << "a folder opened as a file";
  } catch (const rtl::EFOpenError& e) {
    EXPECT_EQ(e.Message().rfind("BCFileStream:Cannot open " + Path("folder") + ".Is a directory", 0), 0u)
        << e.Message();
  }
  WriteFile(Path("f"), Pattern(10));
  TReadOnlyCachedFileStream r(Path("f"));
  uint8_t b[4] = {};
  // Write on the read-only stream is refused with an assertion, while SetSize reaches the system,
  // which refuses a handle opened for reading.
  EXPECT_THROW(r.Write(b, 4), EAssertionFailed);
  EXPECT_THROW(r.SetSize(2), rtl::EStreamError);  // opened for reading only
}

TEST_F(CachedStreamTest, WriteEdgeCases) {
  const auto data = Pattern(100);
  {
    TWriteCachedFileStream w(Path("a"));
    // Overwriting 10 bytes at 50 stays inside the 100 bytes already written, so the size does not
    // grow.
    w.Write(data.data(), 100);
    w.Seek(50, rtl::soBeginning);
    w.Write(data.data(), 10);
    EXPECT_EQ(w.Size(), 100);
    // Reading right after writing sees the written bytes.
    w.Seek(45, rtl::soBeginning);
    uint8_t b[10];
    // Bytes 45 to 54 span the unchanged 45..49 and the overwritten 50..54, which now hold
    // data[0..4].
    ASSERT_EQ(w.Read(b, 10), 10);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 10), (std::vector<uint8_t>{data[45], data[46], data[47], data[48], data[49],
                                                                     data[0], data[1], data[2], data[3], data[4]}));
    EXPECT_EQ(w.Position(), 55);
    // Bytes written over what the inner reader holds are read back new.
    w.Seek(45, rtl::soBeginning);
    const uint8_t fresh[5] = {1, 2, 3, 4, 5};
    w.Write(fresh, 5);
    w.Seek(45, rtl::soBeginning);
    ASSERT_EQ(w.Read(b, 5), 5);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 5), std::vector<uint8_t>(fresh, fresh + 5));
    w.Seek(45, rtl::soBeginning);
    // Restores 45..49, so the expected file differs from data only at 50..59.
    w.Write(data.data() + 45, 5);
  }  // destroyed without an explicit flush
  // Expected contents: data with its first 10 bytes copied to 50..59.
  auto want = data;
  std::copy(data.begin(), data.begin() + 10, want.begin() + 50);
  EXPECT_EQ(ReadBytes(Path("a")), want);

  {
    TWriteCachedFileStream w(Path("b"));
    // Writing at 1000 in an empty file makes bytes 0..999 read back as zeros and the size 1001.
    w.Seek(1000, rtl::soBeginning);
    const uint8_t one = 0x5A;
    w.Write(&one, 1);
    EXPECT_EQ(w.Size(), 1001);
  }
  auto b = ReadBytes(Path("b"));
  ASSERT_EQ(b.size(), 1001u);
  EXPECT_EQ(std::count(b.begin(), b.begin() + 1000, 0), 1000);
  EXPECT_EQ(b[1000], 0x5A);

  // SetSize writes the cache out first and takes the new size.
  TWriteCachedFileStream w(Path("c"), 32);
  // The 20 bytes fit in the 32-byte cache, so only SetSize puts them on disk; the file check right
  // after it shows that the flush came before the truncation to 10.
  w.Write(data.data(), 20);
  w.SetSize(10);
  EXPECT_EQ(w.Size(), 10);
  EXPECT_EQ(w.Position(), 10);
  EXPECT_EQ(ReadBytes(Path("c")), std::vector<uint8_t>(data.begin(), data.begin() + 10));
  // Growing to 40 fills 10..39 with zeros, which is checked once Close has run.
  w.SetSize(40);
  EXPECT_EQ(w.Size(), 40);
  w.Close();
  auto c = ReadBytes(Path("c"));
  ASSERT_EQ(c.size(), 40u);
  EXPECT_EQ(std::count(c.begin() + 10, c.end(), 0), 30);
}

TEST_F(CachedStreamTest, FailuresReachCloseButNeverTheDestructor) {
  // /dev/full opens, but every write to it fails for lack of space; the test is skipped where the
  // device is absent.
  if (!fs::exists("/dev/full")) GTEST_SKIP();
  uint8_t b[100] = {};
  {
    TWriteCachedFileStream w("/dev/full");
    w.Write(b, sizeof b);
    // Close writes out the 100 cached bytes, and that failed write raises.
    EXPECT_THROW(w.Close(), rtl::EStreamError);
  }
  {
    TWriteCachedFileStream w("/dev/full");
    w.Write(b, sizeof b);
  }  // must not throw
  // 40 bytes cannot stay in a 16-byte cache, so writing out the full cache hits the failing device
  // inside Write itself.
  TWriteCachedFileStream w("/dev/full", 16);
  EXPECT_THROW(w.Write(b, 40), rtl::EStreamError);  // the second cache fill flushes the first
}

// Random operations on a write stream (and its inner reader) and the same on a byte vector must agree,
// with small caches so that every boundary is crossed often.
TEST_F(CachedStreamTest, WriteStreamMatchesAMemoryModel) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 40; ++round) {
    // round % 5 cycles through caches of 1, 7, 16 and 64 bytes and the default (0). The inner
    // reader gets a cache of 0 to 49 bytes (0 meaning the default) and a random alignment setting.
    const int32_t cache = std::vector<int32_t>{1, 7, 16, 64, 0}[round % 5];
    const std::string path = Path("w" + std::to_string(round));
    TWriteCachedFileStream w(path, cache, static_cast<int32_t>(rng() % 50), (rng() & 1) != 0);
    std::vector<uint8_t> model;
    int64_t pos = 0;
    // Mirrors the stream's disable count, so EnableReadCache is called only while a disable is
    // outstanding and calls stay balanced.
    int disabled = 0;
    // A body to write over, so that most writes land inside what the inner reader already holds.
    model.resize(600);
    for (auto& b : model) b = static_cast<uint8_t>(rng());
    w.Write(model.data(), 600);
    pos = 600;
    for (int op = 0; op < 400; ++op) {
      // Kinds 0–3 write, 4–6 read, 7–8 seek, and 9 resizes one time in three and otherwise toggles
      // the read cache.
      const unsigned kind = rng() % 10;
      if (kind < 4) {  // write
        std::vector<uint8_t> chunk(rng() % 90);
        for (auto& b : chunk) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(w.Write(chunk.data(), static_cast<int64_t>(chunk.size())), static_cast<int64_t>(chunk.size()));
        if (!chunk.empty()) {
          // A write past the end zero-fills the gap in the model, as the file does; an empty chunk
          // changes neither the model nor the position.
          if (model.size() < pos + chunk.size()) model.resize(pos + chunk.size(), 0);
          std::copy(chunk.begin(), chunk.end(), model.begin() + pos);
          pos += static_cast<int64_t>(chunk.size());
        }
      } else if (kind < 7) {  // read
        const int64_t n = rng() % 90;
        std::vector<uint8_t> got(static_cast<size_t>(n));
        const int64_t r = w.Read(got.data(), n);
        // At or past the end nothing is available: with a model of 600 bytes and pos 620 the read
        // must return 0.
        const int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(model.size()) - pos);
        ASSERT_EQ(r, std::min(n, avail)) << "round " << round << " op " << op;
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + r, model.begin() + pos));
        pos += r;
      } else if (kind < 9) {  // seek, sometimes past the end
        // Targets reach up to 39 bytes past the end; each origin's offset is chosen so that all
        // three land on the same target.
        const int64_t to = rng() % (model.size() + 40);
        switch (rng() % 3) {
          case 0: ASSERT_EQ(w.Seek(to, rtl::soBeginning), to); break;
          case 1: ASSERT_EQ(w.Seek(to - pos, rtl::soCurrent), to); break;
          default: ASSERT_EQ(w.Seek(to - static_cast<int64_t>(model.size()), rtl::soEnd), to);
        }
        pos = to;
      } else if (rng() % 3 == 0) {  // size
        // The new size goes up to 29 bytes past the current one, so the file both shrinks and
        // grows; the position follows to the new size, as SetSize sets it.
        const int64_t size = rng() % (model.size() + 30);
        w.SetSize(size);
        model.resize(static_cast<size_t>(size), 0);
        pos = size;
      } else if (disabled > 0 && (rng() & 1)) {
        w.EnableReadCache();
        --disabled;
      } else {
        w.DisableReadCache();
        ++disabled;
      }
      ASSERT_EQ(w.Size(), static_cast<int64_t>(model.size()));
      ASSERT_EQ(w.Position(), pos);
    }
    // Close writes out the cache, so the file on disk can be compared with the model.
    w.Close();
    ASSERT_EQ(ReadBytes(path), model) << "round " << round;
  }
}

TEST_F(CachedStreamTest, ReadStreamMatchesAMemoryModel) {
  std::mt19937 rng(77);
  const auto data = Pattern(5000, 3);
  WriteFile(Path("r"), data);
  for (int round = 0; round < 40; ++round) {
    // Caches of 1, 13, 64 and 4096 bytes and the default; the aligned cache is switched on in
    // every other round.
    TReadOnlyCachedFileStream s(Path("r"), std::vector<int32_t>{1, 13, 64, 4096, 0}[round % 5]);
    s.SetUseAlignedCache(round % 2 == 0);
    int64_t start = 0, length = 5000, pos = 0;
    int disabled = 0;
    for (int op = 0; op < 300; ++op) {
      const unsigned kind = rng() % 10;
      if (kind < 6) {
        const int64_t n = rng() % 300;
        std::vector<uint8_t> got(static_cast<size_t>(n));
        const int64_t r = s.Read(got.data(), n);
        const int64_t avail = std::max<int64_t>(0, length - pos);
        ASSERT_EQ(r, std::min(n, avail));
        // Positions are relative to the window, so byte pos is data[start + pos].
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + r, data.begin() + start + pos));
        pos += r;
      } else if (kind < 8) {
        // Seeks go up to 19 bytes past the window end; reads there must return 0.
        pos = rng() % (length + 20);
        s.Seek(pos, rtl::soBeginning);
      } else if (kind == 8) {
        // start in 0..4999 and length in 0..5000 − start keep the window inside the 5000-byte
        // file, as SetViewWindow requires; the position returns to 0.
        start = rng() % 5000;
        length = rng() % (5000 - start + 1);
        s.SetViewWindow(start, length);
        pos = 0;
      } else if (disabled > 0 && (rng() & 1)) {
        s.EnableReadCache();
        --disabled;
      } else {
        s.DisableReadCache();
        ++disabled;
      }
      ASSERT_EQ(s.Size(), length);
    }
  }
}

}  // namespace
