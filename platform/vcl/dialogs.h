#pragma once
// Message boxes and folder pickers go through one replaceable service, so tests answer them without a user.
#include <memory>
#include <string>

namespace vcl {

class TWinControl;

constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
                   MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

class IDialogService {
 public:
  virtual ~IDialogService() = default;
  // Returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(TWinControl* owner, const std::string& text, const std::string& caption, unsigned flags) = 0;
  // The chosen folder, empty when cancelled. mustExist limits the choice to existing folders.
  virtual std::string SelectFolder(TWinControl* owner, const std::string& initialFolder, const std::string& title,
                                   bool mustExist) = 0;
};

// The service in use (Qt's dialogs unless replaced).
IDialogService& Dialogs();
// Replaces the service; null puts Qt's back. Returns the one replaced.
std::unique_ptr<IDialogService> SetDialogService(std::unique_ptr<IDialogService> service);

int MessageBox(TWinControl* owner, const std::string& text, const std::string& caption, unsigned flags);
void ShowMessage(const std::string& text);

}  // namespace vcl
