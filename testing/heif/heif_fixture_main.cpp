// Writes one HEIF fixture built from a tile stream:
//   heif_fixture <stream.hevc> <kind> <out.heic> [rows columns width height]
// kinds: grid, single, two-masters, exif6, tone-map, tone-map-primary, thumbnails, overlay, second-primary,
// p3 (a grid with a Display P3 profile and no nclx), large-exif (a grid with a camera's Exif block of 150 KB:
// thumbnail and maker note), exif-tiff (that block alone, small enough for a fuzzer's seed; the stream is
// not used).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/heif/exif_block.h"
#include "testing/heif/heif_builder.h"
#include "testing/heif/icc_profile.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 8) {
    std::fprintf(stderr,
                 "usage: %s <stream.hevc> grid|single|two-masters|exif6|tone-map|tone-map-primary|thumbnails|overlay|"
                 "second-primary|p3|large-exif|exif-tiff <out> [rows cols w h]\n",
                 argv[0]);
    return 2;
  }
  heiffix::HevcStream stream;
  std::string error;
  if (!heiffix::LoadAnnexB(argv[1], stream, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string kind = argv[2];
  std::uint32_t rows = 2, columns = 2, width = stream.width * 2, height = stream.height * 2;
  if (argc == 8) {
    rows = std::atoi(argv[4]);
    columns = std::atoi(argv[5]);
    width = std::atoi(argv[6]);
    height = std::atoi(argv[7]);
  }
  std::vector<std::uint8_t> file;
  if (kind == "grid" || kind == "exif6") {
    file = heiffix::MakeGridFile(stream, rows, columns, width, height, heiffix::Nclx(),
                                 kind == "exif6" ? heiffix::MakeExifItem(6) : std::vector<std::uint8_t>());
  } else if (kind == "single" || kind == "two-masters") {
    heiffix::THeifBuilder b(stream);
    b.SetColour(heiffix::Nclx());
    b.SetPrimary(b.AddImage(0));
    if (kind == "two-masters") b.AddImage(1 % stream.pictures.size());
    file = b.Build();
  } else if (kind == "tone-map" || kind == "tone-map-primary") {
    file = heiffix::MakeToneMapFile(stream, kind == "tone-map-primary");
  } else if (kind == "thumbnails") {
    file = heiffix::MakeThumbnailFile(stream);
  } else if (kind == "overlay") {
    file = heiffix::MakeOverlayFile(stream, 0x8000);
  } else if (kind == "second-primary") {
    heiffix::THeifBuilder b(stream);
    b.AddImage(0);
    b.SetPrimary(b.AddImage(1 % stream.pictures.size()));
    file = b.Build();
  } else if (kind == "p3" || kind == "large-exif") {
    heiffix::THeifBuilder b(stream);
    std::vector<std::uint32_t> tiles;
    for (std::uint32_t i = 0; i < rows * columns; ++i) tiles.push_back(b.AddImage(i % stream.pictures.size(), true));
    const std::uint32_t grid = b.AddGrid(rows, columns, width, height, tiles);
    b.SetPrimary(grid);
    if (kind == "p3") {
      b.SetColourProfile(heiffix::MakeDisplayP3Profile());
    } else {
      b.SetColour(heiffix::Nclx());
      heiffix::TCameraExif exif;
      exif.makerNoteBytes = 60000;
      exif.thumbnailBytes = 90000;
      b.AddExif(heiffix::ExifItemOf(heiffix::MakeCameraExif(exif)), grid);
    }
    file = b.Build();
  } else if (kind == "exif-tiff") {
    heiffix::TCameraExif exif;
    exif.makerNoteBytes = 300;
    exif.thumbnailBytes = 500;
    file = heiffix::MakeCameraExif(exif);
  } else {
    std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
    return 2;
  }
  return heiffix::WriteFileBytes(argv[3], file) ? 0 : 1;
}
