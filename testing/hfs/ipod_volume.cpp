/*
 * Fills a test volume through the writer with optional iPod_Control files, one .ithmb file holding
 * every thumbnail back to back, an optional photo database that indexes those thumbnails, and an
 * optional full-resolution file. Each file goes both to the writer and into the returned map, so a
 * test can compare what it reads back with the bytes written.
 */
#include "testing/hfs/ipod_volume.h"

#include "testing/catalogue/catalogue_fixtures.h"

namespace lumora::testing {

std::vector<uint8_t> PseudoRandomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  // Each output byte is the low 8 bits of the state after three shift-and-xor steps, so equal
  // seeds and sizes always give equal bytes.
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

std::map<std::string, std::vector<uint8_t>> FillIpodVolume(THfsVolumeWriter& writer,
                                                           const TIpodVolumeContent& content) {
  std::map<std::string, std::vector<uint8_t>> files;
  // The writer gets the bytes before they are moved into the map; in the other order it would
  // receive an emptied vector.
  auto add = [&](const std::string& path, std::vector<uint8_t> bytes) {
    writer.AddFile(path, bytes);
    files[path] = std::move(bytes);
  };
  if (content.ipodControl) {
    writer.AddFolder("iPod_Control/iTunes");
    const std::string sysInfo = "ModelNumStr: MC297\nFirewireGuid: 0x000A2700138A0A5B\n";
    add("iPod_Control/Device/SysInfo", std::vector<uint8_t>(sysInfo.begin(), sysInfo.end()));
    add("iPod_Control/Music/F00/ABCD.mp3", PseudoRandomBytes(20000, 7));
  }

  // 1019 thumbnails: 176 x 132 with no padding, one after another in one file.
  constexpr int kW = 176, kH = 132;
  std::vector<uint8_t> ithmb;
  std::vector<TPdbImage> images;
  TPdbAlbum album{"Holiday", {}};
  for (int i = 0; i < content.pictures; ++i) {
    const std::vector<uint8_t> record = EncodeIthmbRecord(1019, MakeTestPicture(kW, kH, i + 1), kW, kH, 0, 0);
    TPdbEntry e;
    e.format = 1019;
    // Each record starts where the file ends so far, so with records of S bytes the entries sit at
    // 0, S and 2S, and the image IDs run 100, 101, 102.
    e.offset = static_cast<uint32_t>(ithmb.size());
    e.size = static_cast<uint32_t>(record.size());
    e.width = kW;
    e.height = kH;
    e.fileNames = {":Thumbs:F1019_1.ithmb"};
    const uint32_t id = 100 + static_cast<uint32_t>(i);
    images.push_back({id, {e}});
    album.members.push_back(id);
    ithmb.insert(ithmb.end(), record.begin(), record.end());
  }
  add("Photos/Thumbs/F1019_1.ithmb", std::move(ithmb));
  if (content.photoDatabase) add("Photos/Photo Database", BuildPhotoDatabase({album}, images));
  if (content.fullResolutionBytes > 0) {
    add("Photos/Full Resolution/2020/1/1/IMG_0001.JPG", PseudoRandomBytes(content.fullResolutionBytes, 11));
  }
  return files;
}

}  // namespace lumora::testing
