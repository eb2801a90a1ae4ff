/*
 * Tests TMimeChecker. It checks picture recognition through both the file and stream forms, and
 * that the shared instance lives in the common controller. It also checks extension-to-type
 * lookups and back with their last-row-wins rules, descriptions and filters, and message-item
 * details. Byte heads are built in memory and written into a temporary folder made for each
 * fixture.
 */
#include "foundation/mime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/common_controller.h"
#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace lumora;

namespace {

// Returns a zero-filled string of size bytes with head at its start; head must not be longer than
// size.
std::string Bytes(std::initializer_list<int> head, size_t size) {
  std::string s(size, '\0');
  size_t i = 0;
  for (int b : head) s[i++] = static_cast<char>(b);
  return s;
}
// The byte after "RIFF" is an arbitrary size field. form overwrites bytes 8 to 11 and must be four
// characters so that the length stays size.
std::string Riff(const char* form, size_t size) {
  std::string s = Bytes({'R', 'I', 'F', 'F', 0x10, 0, 0, 0}, size);
  s.replace(8, 4, form);
  return s;
}

class MimeFileTest : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::string& bytes) {
    const std::string p = (dir_ / name).string();
    // Binary mode writes the bytes unchanged, zeros included.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // tmp_ is declared first so that dir_ can be initialised from its path.
  const testsupport::TempDir tmp_{"lumora-mime"};
  const fs::path dir_ = tmp_.Path();
};

TEST_F(MimeFileTest, PictureTypeFromLeadingBytes) {
  TMimeChecker& m = *TMimeChecker::GetMimeChecker();
  struct Case {
    std::string name, bytes, want;
  };
  // The cases cover several points: content beats the name (a.heic); a head with no row gives
  // empty (b.heic); one changed byte breaks a match (h.png); and RIFF heads are recognised only by
  // the form at bytes 8 to 11 (k, l, m).
  const Case cases[] = {
      {"a.heic", Bytes({0xFF, 0xD8, 0xFF, 0xE1}, 64), "image/jpeg"},  // a JPEG under a HEIC name
      {"b.heic", Bytes({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, 64), ""},
      {"c.jpg", Bytes({0xFF, 0xD8}, 15), ""},  // shorter than 16 bytes
      {"d.jpg", Bytes({0xFF, 0xD8}, 16), "image/jpeg"},
      {"e.bmp", Bytes({'B', 'M'}, 40), "image/bmp"},
      {"f.gif", Bytes({'G', 'I', 'F', '8', '9', 'a'}, 40), "image/gif"},
      {"g.png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 40), "image/png"},
      {"h.png", Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0B}, 40), ""},
      {"i.wmf", Bytes({0xD7, 0xCD, 0xC6, 0x9A}, 40), "image/x-wmf"},
      {"j.dds", Bytes({'D', 'D', 'S', ' '}, 40), "image/vnd.ms-dds"},
      {"k.webp", Riff("WEBP", 40), "image/webp"},
      {"l.wav", Riff("WAVE", 40), ""},  // RIFF alone is no picture
      {"m.avi", Riff("AVI ", 40), ""},
      {"n.txt", "hello, world, this is text", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.GetImageMIMEFromBits(Make(c.name, c.bytes)), c.want) << c.name;
    // The stream form reads up to 32 bytes from the start, whatever the position.
    rtl::TMemoryStream s;
    // Writing leaves the position at the end; the stream form seeks to 0 itself.
    s.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    // Only the 15-byte case differs: the file form rejects files under 16 bytes, while the stream
    // form matches the bytes it has.
    const std::string viaStream = c.bytes.size() < 16 && c.name == "c.jpg" ? "image/jpeg" : c.want;
    EXPECT_EQ(m.GetImageMIMEFromBits(&s), viaStream) << c.name;
  }
  EXPECT_EQ(m.GetImageMIMEFromBits(""), "");
  EXPECT_EQ(m.GetImageMIMEFromBits((dir_ / "missing").string()), "");
  // A folder exists but is not a regular file.
  EXPECT_EQ(m.GetImageMIMEFromBits(dir_.string()), "");
  const std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The regular-file check turns the FIFO away before any open, which would otherwise wait for a
  // writer.
  EXPECT_EQ(m.GetImageMIMEFromBits(fifo), "");  // must not block
  EXPECT_EQ(m.GetImageMIMEFromBits(static_cast<rtl::TStream*>(nullptr)), "");
  rtl::TMemoryStream empty;
  // An empty stream has size 0 and returns before any read.
  EXPECT_EQ(m.GetImageMIMEFromBits(&empty), "");
}

TEST(Mime, SharedInstanceLivesInTheController) {
  TMimeChecker* m = TMimeChecker::GetMimeChecker();
  EXPECT_EQ(TMimeChecker::GetMimeChecker(), m);
  EXPECT_EQ(TCommonController::GetInstance()->GetObject("OBJECT_MIMECHECKER"), m);
  // Freeing the controller frees the checker too, so the next call creates a new one that must
  // work as before.
  TCommonController::FreeInstance();  // frees the checker with it
  EXPECT_NE(TMimeChecker::GetMimeChecker(), nullptr);
  EXPECT_EQ(TMimeChecker::GetMimeChecker()->GetMIMEFromExt("jpg"), "image/jpeg");
}

TEST(Mime, TypeFromExtensionAndBack) {
  const TMimeChecker m;
  struct Case {
    std::string ext, want;
  };
  // ".mp3" and "aac" get their later rows; "" and "." both fall back to the default.
  const Case cases[] = {
      {"PNG", "image/png"},
      {".png", "image/png"},
      {".mp3", "video/mpeg"},
      {".mp4", "video/mp4"},
      {"aac", "audio/mp4"},
      {".vcf", "text/x-vlocation"},
      {".JPG", "image/jpeg"},
      {".heic", "image/heic"},
      {".asx", "video/x-ms-asf-plugin"},
      {".xbm", "image/x-xbitmap"},
      {".m3u", "audio/x-mpegurl"},
      {".mov", "video/quicktime"},
      {".svg", "image/svg-xml"},
      {".htm", "text/html"},
      {".xyz", "dflt"},
      {"", "dflt"},
      {".", "dflt"},
  };
  for (const Case& c : cases) EXPECT_EQ(m.GetMIMEFromExt(c.ext, "dflt"), c.want) << c.ext;

  EXPECT_EQ(m.GetExtFromMIME("image/jpeg"), ".jpg");
  // The x-png row lost the .png index to image/png, but the backward scan still finds it.
  EXPECT_EQ(m.GetExtFromMIME("IMAGE/X-PNG"), ".png");  // an overridden row still answers
  // The last of the three quicktime rows, .moov, .mov and .qt, answers.
  EXPECT_EQ(m.GetExtFromMIME("video/quicktime"), ".qt");
  // ".mp3" is the last of the video/mpeg rows.
  EXPECT_EQ(m.GetExtFromMIME("video/mpeg"), ".mp3");
  EXPECT_EQ(m.GetExtFromMIME("application/x-nothing"), "");
  EXPECT_EQ(m.GetExtFromMIME(""), "");
}

TEST(Mime, DescriptionsAndFilters) {
  const TMimeChecker m;
  const std::pair<std::string, std::string> descriptions[] = {
      {".JPG", "JPEG Image"}, {".jpeg", "JPEG Image"}, {".heic", "HEIC Image"},
      {".mov", "MOV File"},   {".m4v", "Video File"},  {".pluginPayloadAttachment", "Image"},
      {".xyz", "XYZ"},        {"a.b.c", "AB.C"},       {"", ""},
  };
  // "a.b.c" shows that only the first dot goes, and an empty name stays empty.
  for (const auto& [ext, want] : descriptions) EXPECT_EQ(m.GetDescriptionFromExt(ext), want) << ext;
  EXPECT_EQ(m.GetFileExtFilter(".jpeg"), "JPEG File|*.jpeg");
  EXPECT_EQ(m.GetFileExtFilter(".JPG"), "JPEG File|*.jpg");
  EXPECT_EQ(m.GetFileExtFilter(".heic"), "HEIC File|*.heic");
  EXPECT_EQ(m.GetFileExtFilter(".doc"), "*|*.*");
}

TEST(Mime, MessageItemDetails) {
  const TMimeChecker m;
  struct Case {
    std::string file, type;
    bool ok;
    TMimeType kind;
    std::string ext1, ext2;
  };
  // The cases show an unknown type keeping the extension's case, while the no-type path lowers it;
  // they also show both failing cases returning false.
  const Case cases[] = {
      {"x", "IMAGE/JPEG", true, mstImage, ".jpg", ".jpeg"},
      {"x", "video/3gpp", true, mstVideo, ".3gpp", ".3gp"},
      {"a.mov", "", true, mstVideo, ".mov", ""},     // type from the extension
      {"a.vcf", "", true, mstLocation, ".vcf", ""},  // .vcf's later row wins
      {"a.Abc", "application/x-thing", true, mstFile, ".Abc", ""},
      {"", "application/x-thing", false, mstUnknown, "", ""},
      {"a.PluginPayloadAttachment", "", true, mstImage, ".pluginpayloadattachment", ""},
      {"a.QQQ", "", true, mstFile, ".qqq", ""},
      {"", "", false, mstUnknown, "", ""},
  };
  for (const Case& c : cases) {
    TMimeType kind = mstOther;
    // The outputs start with non-default values to prove that every path overwrites them.
    std::string e1 = "old", e2 = "old";
    EXPECT_EQ(m.GetMimeTypeDetails(c.file, c.type, kind, e1, e2), c.ok) << c.file << c.type;
    EXPECT_EQ(kind, c.kind) << c.file << c.type;
    EXPECT_EQ(e1, c.ext1) << c.file << c.type;
    EXPECT_EQ(e2, c.ext2) << c.file << c.type;
  }
}

}  // namespace
