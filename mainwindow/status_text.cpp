#include "mainwindow/status_text.h"

#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {
constexpr size_t kMax = 63;

bool FitsStatusLine(const std::string& text) { return text.size() <= kMax || rtl::Utf8ToUtf16(text).size() <= kMax; }
}  // namespace

std::string CutStatusText(const std::string& text) {
  // Most status texts are short ASCII: no conversion needed when even the byte count is within the limit.
  if (text.size() <= kMax) return text;
  const std::u16string wide = rtl::Utf8ToUtf16(text);
  if (wide.size() <= kMax) return text;
  size_t keep = kMax;
  const char16_t last = wide[keep - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --keep;
  return rtl::Utf16ToUtf8(std::u16string_view(wide).substr(0, keep)) + "...";
}

std::string CopyStatusText(bool terminated, int64_t copied, int64_t previews, int64_t failed,
                           const std::string& firstReason, int64_t notCopied) {
  std::string text = terminated                                   ? "Copy Terminated"
                     : failed > 0 && copied == 0 && previews == 0 ? "Copy Failed"
                                                                  : "Copy Finished";
  if (!terminated && failed == 0 && previews == 0 && notCopied == 0) return text;
  text += ": " + std::to_string(copied) + " copied";
  if (previews > 0) text += ", " + std::to_string(previews) + " as previews";
  if (failed > 0 || terminated || notCopied > 0) text += ", " + std::to_string(failed) + " failed";
  if (notCopied > 0) text += ", " + std::to_string(notCopied) + " not copied";
  if (failed == 0) return text;
  // The line is short: the first reason when it fits whole, else where every reason is to be read.
  if (!firstReason.empty() && FitsStatusLine(text + "; " + firstReason)) return text + "; " + firstReason;
  if (FitsStatusLine(text + kWhereReasonsAre)) return text + kWhereReasonsAre;
  return text;
}

}  // namespace lumora
