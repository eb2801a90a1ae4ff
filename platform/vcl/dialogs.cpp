#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>

#include "platform/vcl/controls.h"
#include "platform/vcl/dialog_geometry.h"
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
    QFileDialog dialog(owner ? owner->Widget()->window() : nullptr, QString::fromStdString(title),
                       QString::fromStdString(initialFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    ScaleToMonitor(dialog, owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
  }

 private:
  // The dialog is laid out for 96 DPI like the rest of the program: its size and its font follow the factor
  // of the monitor its owner is on, so that a larger font does not leave paths and column titles cut short.
  static void ScaleToMonitor(QWidget& dialog, const TWinControl* owner) {
    const int dpi = Screen().MonitorPixelsPerInch(owner);
    QFont font = QApplication::font(&dialog);
    if (font.pointSizeF() > 0) {
      font.setPixelSize(FontPixelsAtDpi(font.pointSizeF(), dpi));
      dialog.setFont(font);
    }
    const TRect work = Screen().MonitorWorkArea(owner);
    const TDialogSize size =
        ScaledDialogSize(kFolderDialogWidth96, kFolderDialogHeight96, dpi, work.Width(), work.Height());
    dialog.resize(size.Width, size.Height);
    // The columns of the folder list too: their widths are the toolkit's, for 96 DPI.
    if (auto* list = dialog.findChild<QTreeView*>()) {
      QHeaderView* header = list->header();
      for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, RoundHalfEven(header->sectionSize(i) * dpi / 96.0));
    }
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
