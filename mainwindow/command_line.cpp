/*
 * Turns the program's command line into typed start arguments, and works out the window place and
 * packed position those arguments lead to.
 */
#include "mainwindow/command_line.h"

#include "platform/rtl/sys_utils.h"

namespace lumora {

TStartArgument ParseStartArgument(const std::string& argument) {
  TStartArgument result;
  // A string shorter than two characters gives a shorter head, so "" or "-" matches no branch and
  // keeps Kind None.
  const std::string head = argument.substr(0, 2);
  if (head == "-p") {
    const size_t plus = argument.find('+');
    if (plus == std::string::npos) return result;
    int32_t left = 0, top = 0;
    // Left is the text between "-p" and the first "+", top is everything after it, so "-p1+2+3"
    // fails on "2+3".
    if (!rtl::TryStrToInt(argument.substr(2, plus - 2), left) || !rtl::TryStrToInt(argument.substr(plus + 1), top))
      return result;
    result.Kind = TStartArgumentKind::Place;
    result.Left = left;
    result.Top = top;
  } else if (head == "-h") {
    int64_t handle = 0;
    const std::string text = argument.substr(2);
    if (text.empty() || !rtl::TryStrToInt64(text, handle)) return result;
    result.Kind = TStartArgumentKind::Parent;
    result.Handle = handle;
  } else if (head == "-a") {
    result.Kind = TStartArgumentKind::Admin;
  }
  return result;
}

std::vector<TStartArgument> ParseStartArguments(const std::vector<std::string>& argv) {
  std::vector<TStartArgument> result;
  for (size_t i = 1; i < argv.size() && i <= 2; ++i) result.push_back(ParseStartArgument(argv[i]));
  return result;
}

TWindowPlace PlaceFromArgument(int left, int top, int width, int height, int monitorWidth, int monitorHeight) {
  // 64-bit sums: a huge coordinate must not wrap round into a "fits" answer and leave the window off-screen.
  TWindowPlace place{left, top};
  // Example: left 1500, width 1024, monitor 1920 gives 2524 > 1920, so Left becomes (1920 - 1024)
  // / 2 = 448.
  if (int64_t{left} + width > monitorWidth) place.Left = (monitorWidth - width) / 2;
  if (int64_t{top} + height > int64_t{monitorHeight} - 30) place.Top = (monitorHeight - height) / 2;
  return place;
}

std::intptr_t PackWindowPosition(int left, int top) {
  // Example: (-1, 0) keeps only left's low 16 bits, giving 0xFFFF; the int32 cast keeps a negative
  // top negative.
  const uint32_t packed = (static_cast<uint32_t>(top) << 16) | (static_cast<uint32_t>(left) & 0xFFFFu);
  return static_cast<std::intptr_t>(static_cast<int32_t>(packed));
}

}  // namespace lumora
