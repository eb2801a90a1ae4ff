#pragma once
// What the GUI program does with an exception that reached event dispatch (a click, a timer, a paint, a
// window message): the error goes to the error log and its message is shown in a message box, as the
// application object shows an exception, through the replaceable dialog service; the event loop goes on.
#include <string>

namespace lumora {

// Installs the handler at the one exception boundary (platform/rtl/exception_boundary.h). The message box
// is shown from the event loop once the failed event is over, never inside it (a paint or a window
// message would otherwise run a modal loop in the middle of its own dispatch); while one box for a text
// is waiting or open, the same text is logged again but not shown twice.
void InstallGuiExceptionHandler();

// The box's text for an exception's message: the message, with a full stop added when its last character
// comes after "." in the character table (a letter, a digit, a colon ...).
std::string ExceptionDisplayText(const std::string& message);

}  // namespace lumora
