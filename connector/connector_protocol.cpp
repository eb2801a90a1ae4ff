#include "connector/connector_protocol.h"

#include "platform/rtl/text_encoding.h"
#include "platform/win/registry.h"

namespace connector {

namespace {

std::u16string ReportUnits(const win::COPYDATASTRUCT& cds) {
  if (cds.lpData == nullptr || cds.cbData == 0) return {};
  return rtl::Utf16LeBytesToString(cds.lpData, cds.cbData, true);
}

}  // namespace

std::string ConnectorStartToken() {
  try {
    win::TRegistry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey)) {
      std::string token = reg.ReadString(kStartTokenValue);
      if (!token.empty()) return token;
    }
  } catch (const win::ERegistryException&) {
    // A value of another type counts as missing.
  }
  return kDefaultStartToken;
}

std::vector<std::uint8_t> EncodeRequestText(std::string_view utf8) {
  return rtl::StringToUtf16LeBytesZ(rtl::Utf8ToUtf16(utf8));
}

bool DecodeRequestText(const win::COPYDATASTRUCT& cds, std::string* utf8) {
  utf8->clear();
  if (cds.lpData == nullptr || cds.cbData == 0) return true;
  std::string text = rtl::Utf16ToUtf8(rtl::Utf16LeBytesToString(cds.lpData, cds.cbData, true));
  if (text.size() > kMaxRequestBytes) return false;
  *utf8 = std::move(text);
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
    start = at + sep.size();
  }
  out.deviceName = text.substr(start);
  *identity = std::move(out);
  return true;
}

}  // namespace connector
