// catalogue_fuzz_seeds <folder>: writes the seed corpora of the catalogue's fuzzers into
// <folder>/photo_database_fuzz_corpus, photos_sqlite_fuzz_corpus, itunesdb_fuzz_corpus and ithmb_fuzz_corpus,
// from the fixture writers.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/catalogue/itunesdb_fixture.h"

namespace {

using namespace lumora;
using namespace lumora::testing;
namespace fs = std::filesystem;

// Creates the folder before writing, so each corpus folder exists before its first seed. On
// failure it prints the path and returns false. main ANDs every result into `ok`, so one failed
// seed makes the exit code 1 while the other seeds are still written.
bool Put(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  fs::create_directories(folder);
  if (WriteFile((folder / name).string(), bytes)) return true;
  std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
  return false;
}

// Builds two albums, "Holiday" with items 1 and 2 and "Empty" with none. Item 1 holds `thumb` and
// `full`, and item 2 holds `other` and `thumb`. `extraHeader` only passes through the options;
// main builds one seed with 0 and one with 20.
std::vector<uint8_t> PhotoDatabase(uint32_t extraHeader) {
  TPdbEntry thumb;
  thumb.format = 3008;
  thumb.size = 100;
  thumb.width = 10;
  thumb.height = 5;
  thumb.fileNames = {":Thumbs:F3008_1.ithmb"};
  // `full` and `other` are copies of `thumb`, so they keep its format, size and dimensions and
  // change only the fields set after the copy.
  TPdbEntry full = thumb;
  full.kind = 5;
  full.fileNames = {"C::Pictures:IMG_1.JPG"};
  TPdbEntry other = thumb;
  other.kind = 1;
  other.foreignChild = true;
  TPdbOptions options;
  options.extraHeader = extraHeader;
  return BuildPhotoDatabase({{"Holiday", {1, 2}}, {"Empty", {}}}, {{1, {thumb, full}}, {2, {other, thumb}}}, options);
}

// The fuzzer's 12 leading bytes: format index, width, height, paddings, offset, size, output kind.
std::vector<uint8_t> IthmbSeed(uint8_t formatIndex, uint16_t W, uint16_t H, uint8_t PW, uint8_t PH, uint8_t mode,
                               const std::vector<uint8_t>& record) {
  // Lays out 1+2+2+1+1+2+2+1 = 12 bytes, with 16-bit values little-endian, and the record follows
  // them. The offset is always 0, so the record starts right after the 12 bytes. The size field
  // keeps only the low 16 bits of the record length.
  std::vector<uint8_t> s;
  auto u16 = [&](size_t v) {
    s.push_back(static_cast<uint8_t>(v & 0xFF));
    s.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
  };
  s.push_back(formatIndex);
  u16(W);
  u16(H);
  s.push_back(PW);
  s.push_back(PH);
  u16(0);  // offset
  u16(record.size());
  s.push_back(mode);
  s.insert(s.end(), record.begin(), record.end());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit codes are 2 for a wrong argument count, 1 when any seed could not be built or written,
  // and 0 otherwise.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  bool ok = true;

  const fs::path pdb = root / "photo_database_fuzz_corpus";
  ok &= Put(pdb, "plain.pdb", PhotoDatabase(0));
  ok &= Put(pdb, "longer_headers.pdb", PhotoDatabase(20));
  ok &= Put(pdb, "shared_children.pdb", BuildPhotoDatabaseWithSharedChildren(3, 3, 3));

  // One library of each layout, without the newest layout's "-wal" (the fuzzer reads one file).
  const fs::path sqlite = root / "photos_sqlite_fuzz_corpus";
  // Each library is built as a file and read back. The folder name carries the process id, so two
  // runs at once do not share scratch files.
  const std::string scratch = (fs::temp_directory_path() / ("lumora-seeds-" + std::to_string(::getpid()))).string();
  fs::create_directories(scratch);
  for (const auto& [layout, name] :
       {std::pair{TPhotosLayout::psv1, "psv1.sqlite"}, std::pair{TPhotosLayout::psv2, "psv2.sqlite"},
        std::pair{TPhotosLayout::psv3, "psv3.sqlite"}}) {
    const std::string path = scratch + "/" + name;
    std::string error;
    // `bytes` is empty both when the build fails and when reading the file gives nothing. In the
    // second case `error` may still be empty.
    const std::vector<uint8_t> bytes =
        BuildPhotosSqlite(path, layout, &error) ? ReadFile(path) : std::vector<uint8_t>{};
    if (bytes.empty()) {
      std::fprintf(stderr, "cannot build %s: %s\n", name, error.c_str());
      ok = false;
      continue;
    }
    ok &= Put(sqlite, name, bytes);
  }
  // Runs after the loop whatever the results were, so the scratch folder is removed even when a
  // layout failed.
  fs::remove_all(scratch);

  // The fuzzer reads an even first byte as a plain file, an odd one as a compressed file.
  const fs::path itdb = root / "itunesdb_fuzz_corpus";
  // Takes the bytes by value, so putting the flag byte in front leaves the caller's vector as it
  // was.
  auto flagged = [](uint8_t flag, std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), flag);
    return bytes;
  };
  ok &= Put(itdb, "plain.itdb", flagged(0, BuildSampleITunesDB()));
  ok &= Put(itdb, "compressed.itdb", flagged(1, CompressITunesDB(BuildSampleITunesDB())));
  ok &= Put(itdb, "shared_children.itdb", flagged(0, BuildITunesDBWithSharedChildren(3, 3, 3)));

  // Format indexes of the fuzzer's table: 0 1081, 1 1067, 2 1019, 3 1023, 6 3008, 13 4031.
  const fs::path ithmb = root / "ithmb_fuzz_corpus";
  const TBitmapRGB small = MakeTestPicture(12, 8, 1);
  // Both f3008 seeds encode the same 12x8 picture. The stride seed declares width 11 in the seed
  // header and in the record, and its output-kind byte is 1 instead of 0.
  ok &= Put(ithmb, "f3008.ithmb", IthmbSeed(6, 12, 8, 0, 0, 0, EncodeRgb16Record(small, {true, 12, 0}, 12, 8, 0, 0)));
  ok &= Put(ithmb, "f3008_stride.ithmb",
            IthmbSeed(6, 11, 8, 0, 0, 1, EncodeRgb16Record(small, {true, 12, 0}, 11, 8, 0, 0)));
  ok &= Put(ithmb, "f1023.ithmb", IthmbSeed(3, 14, 9, 2, 1, 0, EncodeRgb16Record(small, {false, 16, 1}, 14, 9, 2, 1)));
  ok &= Put(ithmb, "f1019.ithmb", IthmbSeed(2, 12, 8, 0, 0, 0, EncodeIthmbRecord(1019, small, 12, 8, 0, 0)));
  ok &= Put(ithmb, "f1067.ithmb", IthmbSeed(1, 12, 4, 0, 0, 0, EncodeIthmbRecord(1067, small, 12, 4, 0, 0)));
  ok &= Put(ithmb, "f1081.ithmb", IthmbSeed(0, 12, 8, 0, 0, 1, EncodeIthmbRecord(1081, small, 12, 8, 0, 0)));
  const TBitmapRGB square = MakeTestPicture(64, 64, 2);
  // The seed header declares 40x30 and output kind 203, while the record is encoded from a 64x64
  // picture.
  ok &= Put(ithmb, "fixed_4132.ithmb", IthmbSeed(0, 40, 30, 0, 0, 203, EncodeFixedRecord(square, 64, 8220)));
  return ok ? 0 : 1;
}
