/*
 * Checks the connector's wire formats against well-formed and damaged input. Request texts are
 * decoded from UTF-16 payloads within cbData and under a UTF-8 byte limit. Reports are either
 * widened byte by byte or sent as Unicode. Device identities are joined with a separator and split
 * back, and copy folders travel with their folder identity. The start token is read from the
 * settings key and falls back to its default. Each refusal is checked to leave its output cleared
 * or untouched, as the function's contract says.
 */
#include "connector/connector_protocol.h"

#include <gtest/gtest.h>

#include "platform/win/registry.h"
#include "testing/support/scoped_env.h"

using namespace ostlink;

namespace {

// Builds a request over the caller's bytes without copying them, so the vector must outlive the
// structure. A cbData smaller than the vector's size imitates a payload that was cut short.
win::COPYDATASTRUCT Cds(std::vector<std::uint8_t>& bytes, win::DWORD cbData) {
  win::COPYDATASTRUCT cds;
  cds.dwData = OSTLINK_COPY_MEDIA_FILE;
  cds.cbData = cbData;
  cds.lpData = bytes.data();
  return cds;
}

TEST(ConnectorProtocol, RequestTextIsReadWithinCbDataAndBounded) {
  std::string text;
  win::COPYDATASTRUCT none;
  // A structure with no payload decodes to an empty text, and that counts as success rather than
  // as a refusal.
  EXPECT_TRUE(DecodeRequestText(none, &text));
  EXPECT_EQ(text, "");

  std::vector<std::uint8_t> bytes = EncodeRequestText("DCIM/Å.HEIC|C:\\out\\Å.HEIC");
  // There are 25 UTF-16 units (each Å is one unit) plus the terminating zero, at two bytes each:
  // 52 bytes.
  EXPECT_EQ(bytes.size(), 2u * (25 + 1));
  ASSERT_TRUE(DecodeRequestText(Cds(bytes, static_cast<win::DWORD>(bytes.size())), &text));
  EXPECT_EQ(text, "DCIM/Å.HEIC|C:\\out\\Å.HEIC");
  // Without its terminating zero inside cbData the text would end where cbData ends: another path than the
  // one sent, so the request is refused whole, and nothing beyond cbData is read.
  EXPECT_FALSE(DecodeRequestText(Cds(bytes, 10), &text));
  // An odd cbData of 11 holds five units and half of a sixth, and it is refused too. A refusal
  // also empties the text that still held the earlier decode.
  EXPECT_FALSE(DecodeRequestText(Cds(bytes, 11), &text));
  EXPECT_EQ(text, "");

  // Exactly kMaxRequestBytes of UTF-8 is still accepted, with the text coming back at full length.
  std::vector<std::uint8_t> longest = EncodeRequestText(std::string(kMaxRequestBytes, 'a'));
  EXPECT_TRUE(DecodeRequestText(Cds(longest, static_cast<win::DWORD>(longest.size())), &text));
  EXPECT_EQ(text.size(), kMaxRequestBytes);
  // 998 ASCII bytes and one two-byte character: 1000 bytes of UTF-8.
  std::vector<std::uint8_t> tooLong = EncodeRequestText(std::string(kMaxRequestBytes - 1, 'a') + "é");
  // Both payloads carry the same number of UTF-16 units, so this refusal can only come from the
  // decoded UTF-8 length passing the limit.
  EXPECT_FALSE(DecodeRequestText(Cds(tooLong, static_cast<win::DWORD>(tooLong.size())), &text));
  EXPECT_EQ(text, "");
}

TEST(ConnectorProtocol, ReportBytesRoundTripAnyUtf8Path) {
  const std::string path = "/home/ana/Bilder/Überblick ✓ 😀.HEIC";
  std::vector<std::uint8_t> bytes = EncodeReportBytes(path);
  // One UTF-16 unit per byte, and the terminating zero.
  EXPECT_EQ(bytes.size(), 2 * (path.size() + 1));
  win::COPYDATASTRUCT cds;
  cds.cbData = static_cast<win::DWORD>(bytes.size());
  cds.lpData = bytes.data();
  EXPECT_EQ(DecodeReportBytes(cds), path);

  // EncodeReportText counts UTF-16 units instead of bytes. The curly apostrophe is three UTF-8
  // bytes but one unit, so 13 units plus the zero make 28 bytes.
  std::vector<std::uint8_t> text = EncodeReportText("Name’s iPhone");
  cds.cbData = static_cast<win::DWORD>(text.size());
  cds.lpData = text.data();
  EXPECT_EQ(DecodeReportText(cds), "Name’s iPhone");
  EXPECT_EQ(text.size(), 2u * (13 + 1));
}

TEST(ConnectorProtocol, DeviceIdentityJoinsAndSplits) {
  // The empty last field still gets its separator, so an empty device name survives the round
  // trip. A text with fewer fields is refused.
  TDeviceIdentity id{"udid", "iPhone14,2", "17.1", ""};
  const std::string joined = JoinDeviceIdentity(id);
  EXPECT_EQ(joined, "udid-#*##*#-iPhone14,2-#*##*#-17.1-#*##*#-");
  TDeviceIdentity back;
  ASSERT_TRUE(SplitDeviceIdentity(joined, &back));
  EXPECT_EQ(back.udid, "udid");
  EXPECT_EQ(back.productVersion, "17.1");
  EXPECT_EQ(back.deviceName, "");
  EXPECT_FALSE(SplitDeviceIdentity("udid-#*##*#-iPhone", &back));
}

// 1012 names the copy's folder with its identity: the split is at the first "|", so the folder's path may hold
// "|" and any byte but zero; a text without a whole identity before it, or without a path, names no folder.
TEST(ConnectorProtocol, CopyFolderTravelsWithItsIdentity) {
  const rtl::TFolderIdentity id{66306, 1234567};
  const struct {
    std::string folder;
    std::string text;  // "": not joined
  } joined[] = {
      {"/home/ana/Bilder/", "66306:1234567|/home/ana/Bilder/"},
      {"/a|b/\xFF/", "66306:1234567|/a|b/\xFF/"},
      {"", ""},
      {std::string("/a\0b/", 5), ""},
  };
  for (const auto& c : joined) {
    std::string text = "before";
    // The text starts as "before", so the check also shows that a refused join clears it. An empty
    // path and a path holding a zero byte are the refused cases.
    EXPECT_EQ(JoinCopyFolder(c.folder, id, &text), !c.text.empty()) << c.folder;
    EXPECT_EQ(text, c.text);
    if (c.text.empty()) continue;
    std::string folder;
    rtl::TFolderIdentity back;
    ASSERT_TRUE(SplitCopyFolder(text, &folder, &back));
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(back, id);
  }
  std::string text;
  // A default identity counts as no identity, so no text can name the folder.
  EXPECT_FALSE(JoinCopyFolder("/home/ana/", rtl::TFolderIdentity(), &text)) << "a folder without its identity";

  for (const std::string refused : {"/home/ana/", "|/home/ana/", "66306|/home/ana/", "66306:0|/home/ana/",
                                    "x:1|/home/ana/", "66306:1234567|", "66306:1234567", "/a:1|b/"}) {
    std::string folder = "kept";
    rtl::TFolderIdentity back{1, 1};
    // Each text lacks a usable identity before its first "|" (none, no ":", a zero or non-numeric
    // part) or a path after it. "/a:1|b/" fails because "/a:1" is not an identity. Both outputs
    // are preset so the test sees they stay untouched.
    EXPECT_FALSE(SplitCopyFolder(refused, &folder, &back)) << refused;
    EXPECT_EQ(folder, "kept");
    EXPECT_EQ(back, (rtl::TFolderIdentity{1, 1}));
  }
}

TEST(ConnectorProtocol, StartTokenComesFromTheSettingWithItsDefault) {
  // The scoped registry folder keeps this test's writes apart and starts with no token stored, so
  // the default comes back.
  const testsupport::RuntimeFolders registry(testsupport::RuntimeFolders::kRegistry, "lumora-tokentest");
  EXPECT_EQ(ConnectorStartToken(), kDefaultStartToken);
  {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // An empty string counts as no setting.
    reg.WriteString(kStartTokenValue, "");
  }
  EXPECT_EQ(ConnectorStartToken(), kDefaultStartToken);
  {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    reg.WriteString(kStartTokenValue, "another-token");
  }
  EXPECT_EQ(ConnectorStartToken(), "another-token");
  {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kSettingsKey, true));
    // A value of another type than a string is not taken as the token.
    reg.WriteInteger(kStartTokenValue, 5);
  }
  EXPECT_EQ(ConnectorStartToken(), kDefaultStartToken);
}

}  // namespace
