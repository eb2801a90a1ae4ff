/*
 * Keeps one program-wide TFormatSettings that SetFormatSettings overwrites, and one constant
 * default copy, both created on first use.
 */
#include "platform/rtl/format_settings.h"

namespace rtl {

namespace {
TFormatSettings& ProgramSettings() {
  static TFormatSettings settings;
  return settings;
}
}  // namespace

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

const TFormatSettings& FormatSettings() { return ProgramSettings(); }

void SetFormatSettings(const TFormatSettings& settings) { ProgramSettings() = settings; }

}  // namespace rtl
