#include "platform/rtl/local_name.h"

#include "platform/rtl/text_encoding.h"

namespace rtl {

namespace {

constexpr std::size_t kMaxKeptExtension = 16;

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Code points that change how the rest of a name is shown or show nothing at all: a name holding one can
// look like another ("IMG_<U+202E>vom.exe" shows as "IMG_exe.mov"). The joiners U+200C and U+200D stay: emoji
// sequences and several scripts need them, and they reorder nothing.
bool IsBidiOrInvisible(char32_t cp) {
  return cp == 0x00AD ||                    // soft hyphen
         cp == 0x061C ||                    // Arabic letter mark
         cp == 0x180E ||                    // Mongolian vowel separator
         cp == 0x200B ||                    // zero width space
         cp == 0x200E || cp == 0x200F ||    // left-to-right and right-to-left marks
         (cp >= 0x2028 && cp <= 0x202E) ||  // line and paragraph separators, embeddings and overrides
         (cp >= 0x2060 && cp <= 0x2064) ||  // word joiner and invisible operators
         (cp >= 0x2066 && cp <= 0x206F) ||  // isolates and deprecated format characters
         cp == 0xFEFF ||                    // zero width no-break space
         (cp >= 0xFFF9 && cp <= 0xFFFB);    // interlinear annotation
}

// The longest prefix of valid UTF-8 text that has at most max bytes.
std::size_t CharBoundaryAtMost(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::string LocalFileName(std::string_view sourceName) {
  std::string name;
  name.reserve(sourceName.size());
  for (std::size_t i = 0; i < sourceName.size();) {
    char32_t cp = 0;
    const std::size_t len = Utf8SequenceAt(sourceName, i, cp);
    if (len == 0) {
      AppendUtf8CodePoint(name, 0xFFFD);
      ++i;
      continue;
    }
    if (cp == '/' || cp == '\\' || IsControl(cp) || IsBidiOrInvisible(cp))
      name += '_';
    else
      name.append(sourceName.substr(i, len));
    i += len;
  }
  if (name.empty()) return kUntitledName;
  if (name.front() == '.') name.front() = '_';
  if (name.size() <= kLocalNameMax) return name;

  std::string ext;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.size() - dot <= kMaxKeptExtension) ext = name.substr(dot);
  const std::string_view stem = std::string_view(name).substr(0, name.size() - ext.size());
  std::string cut(stem.substr(0, CharBoundaryAtMost(stem, kLocalNameMax - ext.size())));
  return cut + ext;
}

bool IsPlainLocalName(std::string_view name) { return LocalFileName(name) == name; }

}  // namespace rtl
