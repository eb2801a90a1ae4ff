#pragma once
// Tests only: what a person finds cut short in the folder picker as it is shown: a column narrower than its
// title, a column beyond the list's edge, a place beside the list narrower than its icon and name.
#include <QFileDialog>
#include <QHeaderView>
#include <QListView>
#include <QSplitter>
#include <QTreeView>
#include <string>
#include <vector>

namespace vcl::testing {

inline std::vector<std::string> FolderDialogFaults(const QFileDialog& dialog) {
  std::vector<std::string> faults;
  if (const auto* list = dialog.findChild<QTreeView*>(); list && list->model()) {
    const QHeaderView* header = list->header();
    for (int i = 0; i < header->count(); ++i) {
      const std::string title = list->model()->headerData(i, Qt::Horizontal).toString().toStdString();
      if (header->sectionSize(i) < header->fontMetrics().horizontalAdvance(QString::fromStdString(title)))
        faults.push_back("the column " + title + " is narrower than its title");
      if (header->sectionViewportPosition(i) + header->sectionSize(i) > list->viewport()->width())
        faults.push_back("the column " + title + " lies beyond the list's edge");
    }
  } else {
    faults.push_back("no folder list");
  }
  const auto* splitter = dialog.findChild<QSplitter*>();
  const auto* side = splitter ? qobject_cast<QListView*>(splitter->widget(0)) : nullptr;
  if (!side || !side->model()) {
    faults.push_back("no places beside the list");
    return faults;
  }
  for (int row = 0; row < side->model()->rowCount(); ++row) {
    const QModelIndex entry = side->model()->index(row, 0);
    if (side->sizeHintForIndex(entry).width() > side->viewport()->width())
      faults.push_back("the place " + entry.data().toString().toStdString() + " is cut");
  }
  return faults;
}

}  // namespace vcl::testing
