/*
 * Builds the status line's texts and keeps them within kStatusLineUnits UTF-16 units. Lengths are
 * measured by converting UTF-8 to UTF-16, and cuts are made on the UTF-16 form before converting
 * back. TCountsLine holds a copy's counts and title and offers shorter and shorter wordings of
 * them. CopyStatusText returns the first wording that fits, while WholeCopyStatusText always gives
 * the full one. UnflushedCopyStatusText cuts only the reason and keeps the title and the pointer
 * to the log.
 */
#include "mainwindow/status_text.h"

#include <initializer_list>

#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {

// For short text the byte count is returned, not the unit count. It is exact only for ASCII, which
// is enough both for the comparison with the limit and for the ASCII title and pointer measured in
// UnflushedCopyStatusText.
size_t Units(const std::string& text) {
  // Most status texts are short ASCII: no conversion needed when even the byte count is within the limit.
  return text.size() <= kStatusLineUnits ? text.size() : rtl::Utf8ToUtf16(text).size();
}

bool FitsStatusLine(const std::string& text) { return Units(text) <= kStatusLineUnits; }

// The first units of text, a surrogate pair never split.
std::string FirstUnits(const std::string& text, size_t keep) {
  const std::u16string wide = rtl::Utf8ToUtf16(text);
  if (wide.size() <= keep) return text;
  // A unit just before the cut in 0xD800–0xDBFF is the first half of a pair, so the cut moves back
  // one. Example: 62 'a' followed by a pair, keep 63: wide[62] is a high surrogate, so 62 units
  // remain.
  if (keep > 0 && wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  return rtl::Utf16ToUtf8(std::u16string_view(wide).substr(0, keep));
}

// The copy's counts, each worded as given; an empty part is left out.
class TCountsLine {
 public:
  TCountsLine(bool terminated, int64_t copied, int64_t previews, int64_t failed, int64_t notCopied)
      : FCopied(copied), FPreviews(previews), FFailed(failed), FNotCopied(notCopied) {
    // A stopped copy is always "Copy Terminated". Otherwise the title is "Copy Failed" only when
    // something failed and neither a copy nor a preview arrived: 0/0/7 gives "Copy Failed", but 0
    // copied, 1 preview and 3 failed gives "Copy Finished".
    FTitle = terminated                                   ? "Copy Terminated"
             : failed > 0 && copied == 0 && previews == 0 ? "Copy Failed"
                                                          : "Copy Finished";
    // A plain finish, such as 7 copied with nothing else, shows only the title.
    FCountsSaid = terminated || failed > 0 || previews > 0 || notCopied > 0;
    // A stopped copy, or one with items not copied, shows its failed count even at zero ("0
    // failed"). The pointer to the reasons follows only a nonzero count.
    if (terminated || failed > 0 || notCopied > 0)
      FFailedPart = std::to_string(failed) + " failed" + (failed > 0 ? kWhereReasonsAre : "");
  }
  bool CountsSaid() const { return FCountsSaid; }
  const std::string& Title() const { return FTitle; }
  bool AnyFailed() const { return FFailed > 0; }

  std::string Whole() const {
    return Join({Count(FCopied, " copied"), Previews(" as previews"), FFailedPart, NotCopied(" not copied")});
  }
  std::string ShortWords() const {
    return Join({Count(FCopied, " copied"), Previews(" previews"), FFailedPart, NotCopied(" left")});
  }
  std::string PreviewsAsCopied() const {
    // The previews are folded into the copied count: 170 copied and 20 previews read "190 copied".
    return Join({Count(FCopied + FPreviews, " copied"), FFailedPart, NotCopied(" left")});
  }
  std::string WithoutNotCopied() const { return Join({Count(FCopied + FPreviews, " copied"), FFailedPart}); }
  std::string FailedAlone() const { return Join({FFailedPart}); }

 private:
  static std::string Count(int64_t n, const char* words) { return std::to_string(n) + words; }
  std::string Previews(const char* words) const { return FPreviews > 0 ? Count(FPreviews, words) : ""; }
  std::string NotCopied(const char* words) const { return FNotCopied > 0 ? Count(FNotCopied, words) : ""; }
  // The title and a colon come first. The first non-empty part follows a space and each later one
  // a comma and space; empty parts are dropped.
  std::string Join(std::initializer_list<std::string> parts) const {
    std::string text = FTitle + ":";
    const char* separator = " ";
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      text += separator + part;
      separator = ", ";
    }
    return text;
  }

  int64_t FCopied, FPreviews, FFailed, FNotCopied;
  std::string FTitle;
  std::string FFailedPart;
  bool FCountsSaid = false;
};

}  // namespace

// An over-long text keeps 63 units, or 62 when a pair would be split, and then gets "...", so the
// result can run 3 units past the limit.
std::string CutStatusText(const std::string& text) {
  if (FitsStatusLine(text)) return text;
  return FirstUnits(text, kStatusLineUnits) + "...";
}

std::string CopyStatusText(bool terminated, int64_t copied, int64_t previews, int64_t failed,
                           const std::string& firstReason, int64_t notCopied) {
  const TCountsLine line(terminated, copied, previews, failed, notCopied);
  if (!line.CountsSaid()) return line.Title();
  const std::string whole = line.Whole();
  // The reason is added only when an item failed, the reason is non-empty and the whole line with
  // it fits; the reason itself is never cut.
  if (line.AnyFailed() && !firstReason.empty() && FitsStatusLine(whole + "; " + firstReason))
    return whole + "; " + firstReason;
  // Large counts: shorter words before fewer counts, and the pointer to the reasons stays to the last.
  for (const std::string& text : {whole, line.ShortWords(), line.PreviewsAsCopied(), line.WithoutNotCopied()})
    if (FitsStatusLine(text)) return text;
  // When no wording fits, this last form is returned whatever its length.
  return line.AnyFailed() ? line.FailedAlone() : line.WithoutNotCopied();
}

std::string WholeCopyStatusText(bool terminated, int64_t copied, int64_t previews, int64_t failed, int64_t notCopied) {
  const TCountsLine line(terminated, copied, previews, failed, notCopied);
  return line.CountsSaid() ? line.Whole() : line.Title();
}

std::string UnflushedCopyStatusText(const std::string& reason) {
  const std::string title = "Copy Failed: ";
  const std::string whole = title + reason + kWhereReasonsAre;
  if (FitsStatusLine(whole)) return whole;
  // The room left for the reason is 63 − 13 − 10 − 3 = 37 units, with 3 held back for "...".
  const size_t room = kStatusLineUnits - Units(title) - Units(kWhereReasonsAre) - 3;
  // Trailing spaces are then dropped so that "..." follows a word. In the test's reason, the first
  // 37 units end with the space after "were".
  std::string kept = FirstUnits(reason, room);
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return title + kept + "..." + kWhereReasonsAre;
}

}  // namespace lumora
