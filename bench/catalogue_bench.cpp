// Media catalogue: reading a large photo library against the same queries through the SQLite C API, and
// decoding thumbnail records against copying their bytes and encoding the same pictures as JPEG.
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/goal.h"
#include "catalogue/idevice.h"
#include "testing/catalogue/catalogue_fixtures.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

constexpr int kAssets = 100000;
constexpr int kAlbums = 500;
constexpr int kAlbumRows = 200000;
constexpr int kDistinctRecords = 1000;
constexpr int kDecodes = 10000;
constexpr int kThumbSide = 120;  // the common 120 x 120 thumbnail

std::string gLibrary;
std::string gIthmb;
int64_t gRecordSize = 0;
std::vector<TBitmapRGB> gPictures;

void LibraryOurs(benchmark::State& state) {
  for (auto _ : state) {
    auto* dev = new TiDevice();
    dev->ReadPhotosSqlite(gLibrary);
    // A fresh catalogue reads the library on each iteration; fewer than 90,000 images (nine tenths
    // of 100,000) counts as a failed read, so a reader that drops rows cannot look fast.
    if (dev->PhotosSqliteImagesList().size() < kAssets * 9 / 10) state.SkipWithError("assets missing");
    benchmark::DoNotOptimize(dev->PhotosSqliteAlbumList().Count());
    // Reading is measured; freeing the catalogue belongs to the next source switch.
    state.PauseTiming();
    delete dev;
    state.ResumeTiming();
  }
}

// The reader's queries in a plain loop: counts, entity numbers, join table, albums, assets, persons.
void LibraryReference(benchmark::State& state) {
  // Each walk steps through every row of one query and adds up text lengths or integer values of
  // its first `columns` columns, so SQLite has to hand over the values the reader would use and
  // the sum cannot be optimized away.
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(gLibrary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    int64_t sum = 0;
    auto walk = [&](const char* sql, int columns) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
          if (sqlite3_column_type(st, c) == SQLITE_TEXT)
            sum += sqlite3_column_bytes(st, c);
          else
            sum += sqlite3_column_int64(st, c);
        }
      }
      sqlite3_finalize(st);
    };
    walk("SELECT count(*) as count FROM ZASSET", 1);
    walk("SELECT count(*) as count FROM Z_26ASSETS", 1);
    walk("Select * from Z_PRIMARYKEY", 3);
    walk("Select * from Z_26ASSETS", 2);
    walk("Select * from ZGENERICALBUM", 5);
    walk("SELECT * FROM ZASSET", 20);
    walk("select * from ZDETECTEDFACE limit 10", 1);
    sqlite3_close(db);
    benchmark::DoNotOptimize(sum);
  }
}

// One catalogue serves every decode, so only decoding is timed, not building a TiDevice.
void DecodeOurs(benchmark::State& state) {
  TiDevice dev;
  for (auto _ : state) {
    // Each iteration makes 10,000 decodes over the 1,000 stored records, so each record is decoded
    // ten times.
    for (int i = 0; i < kDecodes; ++i) {
      rtl::TMemoryStream out;
      // Records lie end to end, all of one size: for i = 1234, record 234 is read at 234 ×
      // gRecordSize.
      const int64_t offset = (i % kDistinctRecords) * gRecordSize;
      if (!dev.GenerateAnImageInITHMB(gIthmb, offset, i, 4031, kThumbSide, kThumbSide, 0, 0,
                                      static_cast<int32_t>(gRecordSize), stJpeg, out)) {
        state.SkipWithError("decode failed");
        // Returning ends this benchmark at its first failed decode rather than going on to time
        // the remaining decodes.
        return;
      }
      benchmark::DoNotOptimize(out.Memory());
    }
  }
}

void DecodeReference(benchmark::State& state) {
  // The whole file is read once, before the loop, so the reference's time is only the copy of each
  // record's bytes and a JPEG encoding of the picture that record was made from.
  std::vector<uint8_t> file = testing::ReadFile(gIthmb);
  std::vector<uint8_t> copy(static_cast<size_t>(gRecordSize));
  for (auto _ : state) {
    for (int i = 0; i < kDecodes; ++i) {
      const size_t at = static_cast<size_t>(i % kDistinctRecords) * gRecordSize;
      std::memcpy(copy.data(), file.data() + at, copy.size());
      benchmark::DoNotOptimize(copy.data());
      std::vector<uint8_t> jpeg = EncodeJpeg(gPictures[static_cast<size_t>(i % kDistinctRecords)]);
      benchmark::DoNotOptimize(jpeg.data());
    }
  }
}

// Bytes handed out by malloc and still in use, plus those in blocks it mapped separately, so large
// allocations are counted as well.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/lumora-catbench.XXXXXX";
  // mkdtemp fills in the XXXXXX of tmpl itself; exit status 2 means the benchmark could not be set
  // up.
  if (!mkdtemp(tmpl)) return 2;
  const std::string dir = tmpl;
  gLibrary = dir + "/pdsq.qlx";
  std::string error;
  if (!testing::BuildLargePhotosSqlite(gLibrary, kAssets, kAlbums, kAlbumRows, &error)) {
    std::fprintf(stderr, "cannot build the library: %s\n", error.c_str());
    return 2;
  }
  gIthmb = dir + "/F4031_1.ithmb";
  std::vector<uint8_t> file;
  // Every record is encoded from a 120 × 120 picture in the same format, so every encoding has the
  // same size and gRecordSize from the last one gives every record's offset.
  for (int i = 0; i < kDistinctRecords; ++i) {
    gPictures.push_back(testing::MakeTestPicture(kThumbSide, kThumbSide, i));
    const std::vector<uint8_t> rec =
        testing::EncodeRgb16Record(gPictures.back(), {true, kThumbSide, 0}, kThumbSide, kThumbSide, 0, 0);
    gRecordSize = static_cast<int64_t>(rec.size());
    // Decoding reads back what was stored: the reference encodes exactly those pixels.
    file.insert(file.end(), rec.begin(), rec.end());
  }
  testing::WriteFile(gIthmb, file);

  {
    // Heap in use before and after one read, divided by the asset count, gives bytes per asset:
    // for example, 40,000,000 bytes over 100,000 assets prints 400.
    const size_t before = HeapInUse();
    auto* dev = new TiDevice();
    dev->ReadPhotosSqlite(gLibrary);
    const size_t after = HeapInUse();
    std::printf("library-100k: %zu assets, %d albums, %.0f bytes of memory per asset\n",
                dev->PhotosSqliteImagesList().size(), dev->PhotosSqliteAlbumList().Count(),
                static_cast<double>(after - before) / static_cast<double>(dev->PhotosSqliteImagesList().size()));
    delete dev;
  }

  benchmark::RegisterBenchmark("library_100k_ours", LibraryOurs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5);
  benchmark::RegisterBenchmark("library_100k_sqlite", LibraryReference)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5);
  benchmark::RegisterBenchmark("ithmb_decode_ours", DecodeOurs)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5);
  benchmark::RegisterBenchmark("ithmb_decode_reference", DecodeReference)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5);
  // Each goal pairs one of ours with its reference under a bound: 1.25 for reading the library,
  // 1.3 for decoding.
  const int status =
      lumora::bench::RunGoals(argc, argv,
                              {{"library-100k", "library_100k_ours", "library_100k_sqlite", "<=", 1.25},
                               {"ithmb-decode", "ithmb_decode_ours", "ithmb_decode_reference", "<=", 1.3}});
  // The library and the thumbnail file are removed only after the goals have run, and the goals'
  // status is what the program returns.
  fs::remove_all(dir);
  return status;
}
