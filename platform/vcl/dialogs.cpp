#include "platform/vcl/dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyle>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <vector>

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
    RoomForTitle(box, owner);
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
  // A box is as wide as its text and buttons ask, which leaves a short text's title bar too narrow for the
  // product's name (the window manager cuts it in the middle). The title bar's font follows the monitor's
  // DPI, so the title is measured in the application's font at that DPI, bold as title bars draw it, and the
  // box gets a row as wide as the title and the bar's icon and buttons need.
  static void RoomForTitle(QMessageBox& box, const TWinControl* owner) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || box.windowTitle().isEmpty()) return;
    const int dpi = Screen().MonitorPixelsPerInch(owner);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    if (font.pointSizeF() > 0) font.setPixelSize(FontPixelsAtDpi(font.pointSizeF(), dpi));
    font.setBold(true);
    const int title = QFontMetrics(font).horizontalAdvance(box.windowTitle());
    const int width = MessageBoxWidthForTitle(title, dpi, Screen().MonitorWorkArea(owner).Width());
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }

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
    // The side list and the columns are fitted once the dialog is laid out at that size, as it is shown.
    auto* fit = new TFitOnShow(dialog, [&dialog, dpi] { FitSideListAndColumns(dialog, dpi); });
    dialog.installEventFilter(fit);
  }

  // The toolkit sizes the side list for its first entry and the folder list's columns for the font the dialog
  // was made with (or as a dialog of an earlier run left them): in the font of this factor the places read
  // "Comp…" and the name column alone filled the list. The side list is made as wide as its widest entry, the
  // size, kind and date columns as wide as their titles and the toolkit's own samples of their contents in
  // this font (the date as this locale writes a late one), and the name column takes the rest.
  static void FitSideListAndColumns(QWidget& dialog, int dpi) {
    auto* splitter = dialog.findChild<QSplitter*>();
    auto* side = splitter ? qobject_cast<QListView*>(splitter->widget(0)) : nullptr;
    if (splitter && side && splitter->count() == 2 && side->model()) {
      const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
      const int width = FolderSideListWidth(side->sizeHintForColumn(0), dpi, dialog.width());
      if (total > width) splitter->setSizes({width, total - width});
    }
    if (auto* list = dialog.findChild<QTreeView*>()) {
      QHeaderView* header = list->header();
      // A title takes its text, the header's margins on both sides and the sort mark; a cell its text and
      // its margins.
      const QStyle* style = header->style();
      const int titleRoom = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) +
                            style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
      const int cellRoom = RoundHalfEven(16 * dpi / 96.0);
      const QString samples[] = {
          "", "128.88 GB", "mp3Folder",
          QLocale().toString(QDateTime(QDate(2024, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat)};
      std::vector<int> asked;
      for (int i = 0; i < header->count(); ++i) {
        const QString title = header->model() ? header->model()->headerData(i, Qt::Horizontal).toString() : "";
        const QString sample = i < 4 ? samples[i] : QString();
        asked.push_back(std::max(header->fontMetrics().horizontalAdvance(title) + titleRoom,
                                 list->fontMetrics().horizontalAdvance(sample) + cellRoom));
      }
      const std::vector<int> widths =
          FolderListColumns(list->viewport()->width(), asked, RoundHalfEven(kFolderNameColumnMin96 * dpi / 96.0));
      for (int i = 0; i < static_cast<int>(widths.size()); ++i) header->resizeSection(i, widths[i]);
    }
  }

  // Runs its action once, when the widget it watches is first shown (laid out at its size by then).
  class TFitOnShow : public QObject {
   public:
    TFitOnShow(QObject& parent, std::function<void()> action) : QObject(&parent), action_(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Show && action_) {
        auto action = std::move(action_);
        action_ = nullptr;
        action();
      }
      return QObject::eventFilter(watched, event);
    }

   private:
    std::function<void()> action_;
  };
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
