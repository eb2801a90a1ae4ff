/*
 * Implements the encodings declared in connector_protocol.h. Request texts go as escaped UTF-16LE
 * with their terminating zero and are decoded strictly. Reports are either widened byte by byte or
 * converted from UTF-8. The media, copy-folder and identity payloads are joined and split at their
 * separators. The start token is read from a registry setting, with a built-in fallback.
 */
#include "connector/connector_protocol.h"

#include "platform/rtl/text_encoding.h"
#include "platform/win/registry.h"

namespace ostlink {

namespace {

std::u16string ReportUnits(const win::COPYDATASTRUCT& cds) {
  // A report without payload, such as 1005, 1009 or 205, decodes as the empty text.
  if (cds.lpData == nullptr || cds.cbData == 0) return {};
  return rtl::Utf16LeBytesToString(cds.lpData, cds.cbData, true);
}

}  // namespace

std::string ConnectorStartToken() {
  try {
    win::TRegistry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey)) {
      std::string token = reg.ReadString(kStartTokenValue);
      // An empty value, like a key that cannot be opened, falls back to the built-in token.
      if (!token.empty()) return token;
    }
  } catch (const win::ERegistryException&) {
    // A value of another type counts as missing.
  }
  return kDefaultStartToken;
}

std::vector<std::uint8_t> EncodeRequestText(std::string_view bytes) {
  // Bytes that are not UTF-8 become lone escape units, so DecodeRequestText can restore them
  // exactly.
  return rtl::StringToUtf16LeBytesZ(rtl::BytesToUtf16Escaped(bytes));
}

bool DecodeRequestText(const win::COPYDATASTRUCT& cds, std::string* bytes) {
  bytes->clear();
  // A request without payload, such as 202 sent with cbData 0, decodes as the empty text and
  // counts as valid.
  if (cds.lpData == nullptr || cds.cbData == 0) return true;
  // A text cut at a zero, or cut where cbData ends, would be another path than the one Lumora made.
  std::u16string units = rtl::Utf16LeBytesToString(cds.lpData, cds.cbData, false);
  // For example, "ab" arrives as 3 units in 6 bytes, the last unit being zero; an odd cbData, or a
  // last unit that is not zero, would mean the text was cut.
  if (cds.cbData % 2 != 0 || units.empty() || units.back() != u'\0') return false;
  units.pop_back();
  // Once the final zero is removed, any zero left inside the text would end it early on the
  // receiving side.
  if (units.find(u'\0') != std::u16string::npos) return false;
  std::string text;
  // The limit applies to the unescaped bytes: 999 of them pass, and 1000 are refused.
  if (!rtl::Utf16EscapedToBytes(units, &text) || text.size() > kMaxRequestBytes) return false;
  *bytes = std::move(text);
  return true;
}

bool JoinMediaRequest(std::string_view device, std::string_view local, std::string* text) {
  text->clear();
  // The length 2 puts the zero byte into the set; the literal "|\0" on its own would end at that
  // zero.
  if (device.find_first_of(std::string_view("|\0", 2)) != std::string_view::npos ||
      local.find('\0') != std::string_view::npos)
    return false;
  *text = std::string(device) + "|" + std::string(local);
  return true;
}

bool SplitMediaRequest(std::string_view text, std::string* device, std::string* local) {
  // For example, "a|b|c" splits into device "a" and local "b|c".
  const std::size_t bar = text.find('|');
  if (bar == std::string_view::npos) return false;
  *device = std::string(text.substr(0, bar));
  *local = std::string(text.substr(bar + 1));
  return true;
}

bool JoinCopyFolder(std::string_view folder, const rtl::TFolderIdentity& identity, std::string* text) {
  text->clear();
  if (!identity.Valid() || folder.empty() || folder.find('\0') != std::string_view::npos) return false;
  *text = rtl::FolderIdentityText(identity) + "|" + std::string(folder);
  return true;
}

bool SplitCopyFolder(std::string_view text, std::string* folder, rtl::TFolderIdentity* identity) {
  const std::size_t bar = text.find('|');
  rtl::TFolderIdentity read;
  // When bar + 1 equals the size, the path is empty. Outputs are written only once every check has
  // passed.
  if (bar == std::string_view::npos || bar + 1 == text.size() || !rtl::ParseFolderIdentity(text.substr(0, bar), &read))
    return false;
  *folder = std::string(text.substr(bar + 1));
  *identity = read;
  return true;
}

std::vector<std::uint8_t> EncodeReportBytes(std::string_view bytes) {
  return rtl::StringToUtf16LeBytesZ(rtl::AnsiToUtf16(bytes));
}

std::vector<std::uint8_t> EncodeReportText(std::string_view utf8) {
  return rtl::StringToUtf16LeBytesZ(rtl::Utf8ToUtf16(utf8));
}

std::string DecodeReportBytes(const win::COPYDATASTRUCT& cds) { return rtl::Utf16ToAnsi(ReportUnits(cds)); }

std::string DecodeReportText(const win::COPYDATASTRUCT& cds) { return rtl::Utf16ToUtf8(ReportUnits(cds)); }

std::string JoinDeviceIdentity(const TDeviceIdentity& identity) {
  // The fields are joined in a fixed order, and an empty field still keeps its separators.
  return identity.udid + kFieldSeparator + identity.productType + kFieldSeparator + identity.productVersion +
         kFieldSeparator + identity.deviceName;
}

bool SplitDeviceIdentity(const std::string& text, TDeviceIdentity* identity) {
  const std::string sep = kFieldSeparator;
  std::size_t start = 0;
  TDeviceIdentity out;
  std::string* outFields[] = {&out.udid, &out.productType, &out.productVersion};
  for (int i = 0; i < 3; ++i) {
    const std::size_t at = text.find(sep, start);
    if (at == std::string::npos) return false;
    *outFields[i] = text.substr(start, at - start);
    // The start moves past the whole separator, 8 characters, so that the next search begins after
    // it.
    start = at + sep.size();
  }
  // The name takes everything that remains. For the text "a-#*##*#-b-#*##*#-c-#*##*#-d-#*##*#-e",
  // the name is "d-#*##*#-e".
  out.deviceName = text.substr(start);
  *identity = std::move(out);
  return true;
}

}  // namespace ostlink
