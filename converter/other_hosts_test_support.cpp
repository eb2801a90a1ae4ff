/*
 * Builds the two-path request another host sends to the converter and sends it as a copy-data
 * message to the converter's window, waiting up to the timeout for the answer.
 */
#include "converter/other_hosts_test_support.h"

#include "converter/converter_protocol.h"
#include "platform/programs/helper_client.h"
#include "platform/rtl/text_encoding.h"

namespace zentrix::testing {

std::vector<std::uint8_t> OtherHostsPayload(const std::string& inputPath, const std::string& outputPath) {
  std::u16string text = rtl::BytesToUtf16Escaped(inputPath);
  // The zero unit between the paths is what splits input from output; the terminating one comes
  // from StringToUtf16LeBytesZ.
  text += u'\0';
  text += rtl::BytesToUtf16Escaped(outputPath);
  return rtl::StringToUtf16LeBytesZ(text);
}

bool ConvertAsOtherHost(win::HWND converter, std::uintptr_t code, const std::string& inputPath,
                        const std::string& outputPath, unsigned timeoutMs) {
  const std::vector<std::uint8_t> payload = OtherHostsPayload(inputPath, outputPath);
  // The payload is built before this check because its encoded size, not the path lengths, is what
  // must stay within kMaxPayloadBytes.
  if (converter == 0 || payload.size() > kMaxPayloadBytes) return false;
  win::LRESULT answer = kConvertDone;
  return helper::THelperClient::SendCopyDataTimeout(converter, code, payload.data(), payload.size(), timeoutMs,
                                                    &answer);
}

}  // namespace zentrix::testing
