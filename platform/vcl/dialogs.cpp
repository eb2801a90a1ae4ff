#include "platform/vcl/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "platform/vcl/controls.h"
#include "platform/vcl/screen.h"

namespace vcl {

namespace {
class QtDialogs : public IDialogService {
 public:
  int MessageBox(TWinControl* owner, const std::string& text, const std::string& caption, unsigned flags) override {
    QMessageBox box(owner ? owner->Widget()->window() : nullptr);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (flags & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    switch (flags & 0x0F) {
      case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
      case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
      case QMessageBox::Ok: return IDOK;
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      default: return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
    }
  }

  std::string SelectFolder(TWinControl* owner, const std::string& initialFolder, const std::string& title,
                           bool) override {
    return QFileDialog::getExistingDirectory(owner ? owner->Widget()->window() : nullptr, QString::fromStdString(title),
                                             QString::fromStdString(initialFolder), QFileDialog::ShowDirsOnly)
        .toStdString();
  }
};

std::unique_ptr<IDialogService>& Current() {
  static std::unique_ptr<IDialogService> service = std::make_unique<QtDialogs>();
  return service;
}
}  // namespace

IDialogService& Dialogs() { return *Current(); }

std::unique_ptr<IDialogService> SetDialogService(std::unique_ptr<IDialogService> service) {
  auto old = std::move(Current());
  Current() = service ? std::move(service) : std::make_unique<QtDialogs>();
  return old;
}

int MessageBox(TWinControl* owner, const std::string& text, const std::string& caption, unsigned flags) {
  return Dialogs().MessageBox(owner, text, caption, flags);
}

void ShowMessage(const std::string& text) { Dialogs().MessageBox(nullptr, text, Application().Title, MB_OK); }

}  // namespace vcl
