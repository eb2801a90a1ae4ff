#include "converter/converter_protocol.h"

#include <exception>

#include "platform/rtl/text_encoding.h"
#include "platform/win/registry.h"

namespace zentrix {

const char* HostWindowTitle(TConverterHost host) {
  switch (host) {
    case TConverterHost::chLumora: return "vorlanlumora";
    case TConverterHost::chPellwick: return "vorlanpellwick";
    case TConverterHost::chMirabel: return "vorlanmirabel";
  }
  return "";
}

const char* TokenSettingName(TConverterHost host) {
  switch (host) {
    case TConverterHost::chLumora: return "LumoraToken";
    case TConverterHost::chPellwick: return "PellwickToken";
    case TConverterHost::chMirabel: return "MirabelToken";
  }
  return "";
}

const char* DefaultStartToken(TConverterHost host) {
  // Not secrets: they only keep the converter from being started by accident, without its host.
  switch (host) {
    case TConverterHost::chLumora: return "zx-lumora-5c2e91d7";
    case TConverterHost::chPellwick: return "zx-pellwick-a83f06b4";
    case TConverterHost::chMirabel: return "zx-mirabel-71d4c9e2";
  }
  return "";
}

std::string StartToken(TConverterHost host) {
  std::string token;
  try {
    win::TRegistry reg;
    if (reg.OpenKeyReadOnly(kTokenSettingsKey)) token = reg.ReadString(TokenSettingName(host));
  } catch (const std::exception&) {
    token.clear();  // a value of another type counts as missing
  }
  return token.empty() ? DefaultStartToken(host) : token;
}

std::vector<std::uint8_t> BuildConvertPayload(const std::string& inputPath, const std::string& outputPath) {
  return rtl::StringToUtf16LeBytesZ(rtl::Utf8ToUtf16(inputPath + "|" + outputPath));
}

bool ParseConvertPayload(const void* data, std::size_t size, std::string& inputPath, std::string& outputPath) {
  if (!data || size < 2 || size > kMaxPayloadBytes) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t units = 0;
  bool terminated = false;
  for (; units * 2 + 1 < size; ++units) {
    if (bytes[units * 2] == 0 && bytes[units * 2 + 1] == 0) {
      terminated = true;
      break;
    }
  }
  if (!terminated) return false;
  const std::u16string text = rtl::Utf16LeBytesToString(bytes, units * 2, false);
  const std::size_t bar = text.find(u'|');
  if (bar == std::u16string::npos) return false;
  inputPath = rtl::Utf16ToUtf8(std::u16string_view(text).substr(0, bar));
  outputPath = rtl::Utf16ToUtf8(std::u16string_view(text).substr(bar + 1));
  return !inputPath.empty() && !outputPath.empty();
}

}  // namespace zentrix
