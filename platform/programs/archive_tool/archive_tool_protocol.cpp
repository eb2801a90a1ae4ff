/*
 * Converts report payloads from UTF-8 to UTF-16LE bytes with a terminating zero and back again,
 * and reads decimal counts out of them. FindOnPath repeats a PATH search for a program.
 */
#include "platform/programs/archive_tool/archive_tool_protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/rtl/decimal.h"
#include "platform/rtl/text_encoding.h"

namespace archive_tool {

std::vector<std::uint8_t> EncodeReportText(std::string_view utf8) {
  return rtl::StringToUtf16LeBytesZ(rtl::Utf8ToUtf16(utf8));
}

std::string DecodeReportText(const win::COPYDATASTRUCT& cds) {
  // Fewer than 2 bytes cannot hold even the UTF-16 terminating zero.
  if (cds.lpData == nullptr || cds.cbData < 2) return {};
  return rtl::Utf16ToUtf8(rtl::Utf16LeBytesToString(cds.lpData, cds.cbData, true));
}

bool DecodeReportNumber(const win::COPYDATASTRUCT& cds, std::uint64_t* value) {
  const std::string text = DecodeReportText(cds);
  // The length limit bounds the text before ParseDecimal sees it.
  return text.size() <= rtl::kMaxDecimalDigits && rtl::ParseDecimal(text, value);
}

bool IsExtractError(std::string_view endText) { return endText.find("error") != std::string_view::npos; }

bool FindOnPath(std::string_view program, std::string_view pathList) {
  // A name holding '/' is a path and is not searched.
  if (program.empty() || program.find('/') != std::string_view::npos) return false;
  size_t start = 0;
  // The <= also checks an empty last entry, such as one after a trailing ':', as "."; an empty
  // pathList is one check of "./program".
  while (start <= pathList.size()) {
    size_t end = pathList.find(':', start);
    if (end == std::string_view::npos) end = pathList.size();
    std::string folder(pathList.substr(start, end - start));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace archive_tool
