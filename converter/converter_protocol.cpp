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

std::vector<std::uint8_t> BuildConvertPayload(const std::string& inputPath, const std::string& outputPath,
                                              const std::string& outputFolder) {
  // A zero unit between the paths: the one unit no path can hold, so any path travels as it is.
  std::u16string text = rtl::BytesToUtf16Escaped(inputPath);
  text += u'\0';
  text += rtl::BytesToUtf16Escaped(outputPath);
  if (!outputFolder.empty()) {
    text += u'\0';
    text += rtl::BytesToUtf16Escaped(outputFolder);
  }
  return rtl::StringToUtf16LeBytesZ(text);
}

bool ParseConvertPayload(const void* data, std::size_t size, std::string& inputPath, std::string& outputPath,
                         std::string* outputFolder) {
  inputPath.clear();
  outputPath.clear();
  if (outputFolder) outputFolder->clear();
  if (!data || size < 2 || size > kMaxPayloadBytes) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The zero units within size, at most three.
  std::size_t zeros[3] = {0, 0, 0};
  int found = 0;
  for (std::size_t unit = 0; unit * 2 + 1 < size && found < 3; ++unit)
    if (bytes[unit * 2] == 0 && bytes[unit * 2 + 1] == 0) zeros[found++] = unit;
  if (found == 0) return false;
  const auto text = [&](int n) {
    const std::size_t start = n == 0 ? 0 : zeros[n - 1] + 1;
    return rtl::Utf16LeBytesToString(bytes + start * 2, (zeros[n] - start) * 2, false);
  };
  const std::u16string first = text(0);
  if (found >= 2) {
    if (!rtl::Utf16EscapedToBytes(first, &inputPath) || !rtl::Utf16EscapedToBytes(text(1), &outputPath)) return false;
    // A folder that was named but cannot be read back is no folder to write into: the request is refused.
    std::string folder;
    if (found == 3 && !rtl::Utf16EscapedToBytes(text(2), &folder)) return false;
    if (outputFolder) *outputFolder = folder;
    return !inputPath.empty() && !outputPath.empty();
  }
  // The older form, one text "input|output" that ends the payload: a path holding "|" cannot travel in it.
  if ((zeros[0] + 1) * 2 != size) return false;
  const std::size_t bar = first.find(u'|');
  if (bar == std::u16string::npos) return false;
  inputPath = rtl::Utf16ToUtf8(std::u16string_view(first).substr(0, bar));
  outputPath = rtl::Utf16ToUtf8(std::u16string_view(first).substr(bar + 1));
  return !inputPath.empty() && !outputPath.empty();
}

}  // namespace zentrix
