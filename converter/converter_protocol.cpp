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
                                              const std::string& outputFolder, const rtl::TFolderIdentity& identity) {
  // A zero unit after each text: the one unit no path can hold, so any path travels as it is.
  std::u16string text = rtl::BytesToUtf16Escaped(inputPath);
  text += u'\0';
  text += rtl::BytesToUtf16Escaped(outputPath);
  text += u'\0';
  text += rtl::BytesToUtf16Escaped(outputFolder);
  text += u'\0';
  text += rtl::Utf8ToUtf16(rtl::FolderIdentityText(identity));
  return rtl::StringToUtf16LeBytesZ(text);
}

bool ParseConvertPayload(const void* data, std::size_t size, TConvertRequest& request) {
  request = TConvertRequest();
  if (!data || size < 2 || size > kMaxPayloadBytes) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The zero units within size, at most four.
  std::size_t zeros[4] = {0, 0, 0, 0};
  int found = 0;
  for (std::size_t unit = 0; unit * 2 + 1 < size && found < 4; ++unit)
    if (bytes[unit * 2] == 0 && bytes[unit * 2 + 1] == 0) zeros[found++] = unit;
  if (found == 0) return false;
  const auto text = [&](int n) {
    const std::size_t start = n == 0 ? 0 : zeros[n - 1] + 1;
    return rtl::Utf16LeBytesToString(bytes + start * 2, (zeros[n] - start) * 2, false);
  };
  const std::u16string first = text(0);
  TConvertRequest read;
  if (found >= 2) {
    if (!rtl::Utf16EscapedToBytes(first, &read.input) || !rtl::Utf16EscapedToBytes(text(1), &read.output)) return false;
    // A folder that was named but cannot be read back is no folder to write into: the request is refused.
    if (found >= 3) {
      read.namesFolder = true;
      if (!rtl::Utf16EscapedToBytes(text(2), &read.folder)) return false;
      std::string identity;
      if (found == 4 && rtl::Utf16EscapedToBytes(text(3), &identity))
        rtl::ParseFolderIdentity(identity, &read.identity);
    }
  } else {
    // The older form, one text "input|output" that ends the payload: a path holding "|" cannot travel in it.
    if ((zeros[0] + 1) * 2 != size) return false;
    const std::size_t bar = first.find(u'|');
    if (bar == std::u16string::npos) return false;
    read.input = rtl::Utf16ToUtf8(std::u16string_view(first).substr(0, bar));
    read.output = rtl::Utf16ToUtf8(std::u16string_view(first).substr(bar + 1));
  }
  if (read.input.empty() || read.output.empty()) return false;
  request = std::move(read);
  return true;
}

}  // namespace zentrix
