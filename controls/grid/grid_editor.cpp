// The in-place editor and the grid's side of it: when it shows, where it goes, what it loads and commits.
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "controls/grid/custom_grid.h"
#include "controls/grid/grid_keys.h"
#include "controls/grid/inplace_edit.h"
#include "platform/vcl/vcl_widget.h"

namespace lumora {

namespace {
// This clock is compared with FClickTime to pair a press on the editor with the grid's earlier
// click.
int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }
}  // namespace

// Sits in front of the native editor: keys, clicks, wheel and key-up are decided here first.
class TInplaceEditFilter : public QObject {
 public:
  explicit TInplaceEditFilter(TInplaceEdit* edit) : edit_(edit) {}
  // Returning true keeps the event from the native editor. FBusy stays raised while grid code runs
  // for this editor. An event is also swallowed when the editor lost its grid during handling.
  bool eventFilter(QObject*, QEvent* e) override {
    TCustomGrid* grid = edit_->Grid();
    if (!grid) return true;  // its grid is gone: the editor only waits to be freed
    bool consumed = false;
    ++edit_->FBusy;
    grid->RunGuarded("grid editor", [&] { consumed = Handle(grid, e); });
    --edit_->FBusy;
    return consumed || !edit_->Grid();
  }

 private:
  bool Handle(TCustomGrid* grid, QEvent* e) {
    // The watch lets each case notice that its handlers freed the grid. In that case the event is
    // swallowed.
    vcl::TComponentWatch watch(grid);
    switch (e->type()) {
      case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        // Without goTabs, Tab moves the focus on as it does everywhere else.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(grid->Options() & goTabs)) return false;
        uint16_t key = GridVirtualKey(k->key());
        vcl::TShiftState shift = vcl::ShiftFromQt(k->modifiers(), Qt::NoButton);
        // Adding ssShift makes Backtab reach the grid as a shifted Tab, whatever modifiers Qt
        // reports.
        if (k->key() == Qt::Key_Backtab) shift |= vcl::ssShift;
        // A key the editor consumed goes no further. Otherwise its text, if any, is passed to
        // HandleChar as the first UCS-4 code point.
        if (edit_->HandleKeyDown(key, shift) || !watch.Alive()) return true;
        const QString text = k->text();
        if (text.isEmpty()) return false;
        char32_t ch = text.toUcs4().value(0);
        return edit_->HandleChar(ch) || !watch.Alive();
      }
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        uint16_t key = GridVirtualKey(k->key());
        // Keys without a grid code (0) are not reported as released.
        if (key) grid->KeyUp(key, vcl::ShiftFromQt(k->modifiers(), Qt::NoButton));
        return !watch.Alive();
      }
      case QEvent::MouseButtonPress: {
        // A second click soon after the grid's own click is the second half of a double click.
        const bool second = edit_->FClickTime && NowMs() - edit_->FClickTime < QApplication::doubleClickInterval();
        // The time is cleared after every press, so only the first press after the grid's click
        // can pair with it.
        edit_->FClickTime = 0;
        if (second) grid->DblClick();
        return !watch.Alive();
      }
      case QEvent::MouseButtonDblClick: grid->DblClick(); return !watch.Alive();
      case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(e);
        const int delta = w->angleDelta().y();
        // Wheel motion without a vertical part is left to the native editor.
        if (delta == 0) return false;
        const QPoint p = w->position().toPoint();
        grid->DoMouseWheel(vcl::ShiftFromQt(w->modifiers(), w->buttons()), delta,
                           {p.x() + edit_->Left(), p.y() + edit_->Top()});
        return true;
      }
      default: return false;
    }
  }

 private:
  TInplaceEdit* edit_;
};

// ---- TInplaceEdit --------------------------------------------------------------------------------------
// Not owned as a component: the grid frees it itself (later, when it is busy with an event of its own).
TInplaceEdit::TInplaceEdit(TCustomGrid* grid) : vcl::TCustomEdit(nullptr, false), FGrid(grid) {
  BorderWidth = 0;
  TabStop = false;
  auto* line = static_cast<QLineEdit*>(Editor());
  line->setTextMargins(0, 0, 0, 0);
  // The filter is parented to the line edit and also kept in FFilter, so the destructor can detach
  // and free it first.
  auto* filter = new TInplaceEditFilter(this);
  filter->setParent(line);
  line->installEventFilter(filter);
  FFilter = filter;
  // Every text change is stored through Changed, except while FLoading is set.
  OnChange = [this](rtl::TObject*) { Changed(); };
  SetVisible(false);
}

// The native editor still sees events while the control's widgets go; none of them may reach this object.
TInplaceEdit::~TInplaceEdit() {
  Editor()->removeEventFilter(FFilter);
  delete FFilter;
}

bool TInplaceEdit::IsShown() const { return Visible(); }

// After this call Changed stops forwarding, and the filter swallows every event.
void TInplaceEdit::Orphan() {
  FGrid = nullptr;
  SetVisible(false);
  SetParent(nullptr);
}

void TInplaceEdit::Changed() {
  if (FLoading || !FGrid) return;
  FGrid->UpdateText();
}

void TInplaceEdit::UpdateContents() {
  // FLoading keeps the text set here from being stored back through Changed. The catch clears the
  // flag before rethrowing.
  FLoading = true;
  try {
    SetEditText("");
    FEditMask = FGrid->EditorMaskFor(FGrid->Col(), FGrid->Row());
    SetEditText(FGrid->EditorTextFor(FGrid->Col(), FGrid->Row()));
    FMaxLength = FGrid->EditorTextLimit();
    // A limit of 0 or less becomes 0 for SetMaxLength.
    SetMaxLength(FMaxLength > 0 ? FMaxLength : 0);
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
}

void TInplaceEdit::InternalMove(const vcl::TRect& loc, bool redraw) {
  // An empty rectangle hides the editor instead of placing it.
  if (loc.IsEmpty()) {
    Hide();
    return;
  }
  (void)redraw;
  SetBounds(loc.Left, loc.Top, loc.Width(), loc.Height());
  // The text area is inset 2 pixels on each side: a 64-wide cell edits from 2 to 62.
  SetEditRect({2, 0, loc.Width() - 2, loc.Height()});
  SetVisible(true);
  Invalidate();
  // The editor takes focus only while the grid has it.
  if (FGrid->Focused()) Editor()->setFocus(Qt::OtherFocusReason);
}

void TInplaceEdit::Move(const vcl::TRect& loc) { InternalMove(loc, true); }
void TInplaceEdit::UpdateLoc(const vcl::TRect& loc) { InternalMove(loc, false); }

void TInplaceEdit::Hide() {
  if (!Visible()) return;
  // Focus is read before hiding, since a hidden widget loses it. Focus goes back to the grid only
  // if the editor had it.
  const bool hadFocus = Editor()->hasFocus();
  SetVisible(false);
  if (hadFocus && FGrid) FGrid->SetFocus();
}

void TInplaceEdit::Deselect() {
  auto* line = static_cast<QLineEdit*>(Editor());
  line->deselect();
  // Drops the selection and puts the caret after the last character.
  line->end(false);
}

bool TInplaceEdit::HandleKeyDown(uint16_t& key, vcl::TShiftState shift) {
  if (key == 0) return false;  // a key without a code of its own only types its character
  auto* line = static_cast<QLineEdit*>(Editor());
  const bool ctrl = shift & vcl::ssCtrl;
  const bool forward = FGrid->Options() & goAlwaysShowEditor;
  const int len = static_cast<int>(line->text().size());
  const int caret = line->cursorPosition();
  const int selStart = line->hasSelectedText() ? line->selectionStart() : caret;
  const int selEnd = line->hasSelectedText() ? line->selectionEnd() : caret;
  // The caret is at the left edge when it sits at 0 with nothing or everything selected. rightSide
  // is the same test at the end of the text.
  const bool leftSide = caret == 0 && selStart == 0 && (selEnd == 0 || selEnd == len);
  const bool rightSide = caret == len && (selStart == 0 || selEnd == selStart) && selEnd == len;
  // The grid's KeyDown gets the key, and zeroing it afterwards keeps the editor from acting on it
  // too.
  auto sendToGrid = [&] {
    FGrid->KeyDown(key, shift);
    key = 0;
  };
  // Only the OnKeyDown handler is called, not KeyDown, so the handler may change or zero the key.
  auto gridEvent = [&] {
    if (FGrid->OnKeyDown) FGrid->OnKeyDown(FGrid, key, shift);
  };
  const vcl::TShiftState mods = shift & (vcl::ssShift | vcl::ssAlt | vcl::ssCtrl);
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    // Vertical, page and Escape keys always go to the grid.
    case VK_ESCAPE: sendToGrid(); break;
    case VK_INSERT:
      // Plain Insert goes to the grid. Shift+Insert is dropped when the cell may not be modified.
      if (mods == 0)
        sendToGrid();
      else if (mods == vcl::ssShift && !FGrid->EditorMayModify())
        key = 0;
      break;
    case VK_LEFT:
    case VK_HOME:
      // Horizontal keys leave the editor only under goAlwaysShowEditor, with Ctrl or at that edge.
      // With text "abc" and the caret at 3, Right goes to the grid.
      if (forward && (ctrl || leftSide)) sendToGrid();
      break;
    case VK_RIGHT:
    case VK_END:
      if (forward && (ctrl || rightSide)) sendToGrid();
      break;
    case VK_F2:
      gridEvent();
      // If the handler leaves F2 unchanged, F2 only drops the selection and is consumed.
      if (key == VK_F2) {
        Deselect();
        return true;
      }
      break;
    case VK_TAB:
      if (!(shift & vcl::ssAlt)) sendToGrid();
      break;
    case VK_DELETE:
      // Ctrl+Delete goes to the grid. Plain Delete is dropped when the cell may not be modified.
      if (ctrl)
        sendToGrid();
      else if (!FGrid->EditorMayModify())
        key = 0;
      break;
    default: break;
  }
  // A zeroed key is consumed. Any other key still reaches OnKeyDown and counts as consumed only if
  // the handler zeroes it.
  if (key == 0) return true;
  gridEvent();
  return key == 0;
}

bool TInplaceEdit::HandleChar(char32_t& ch) {
  // KeyPress runs first and may change the character. A printable character the grid rejects is
  // then dropped with a beep.
  FGrid->KeyPress(ch);
  if (ch >= 32 && !FGrid->EditorAcceptsKey(ch)) {
    ch = 0;
    QApplication::beep();
  }
  auto* line = static_cast<QLineEdit*>(Editor());
  switch (ch) {
    // Tab and Escape characters never reach the text. Enter switches between all selected and
    // nothing selected.
    case 9:
    case 27: ch = 0; break;
    case 13:
      if (line->hasSelectedText() && line->selectionStart() == 0 &&
          line->selectionEnd() == static_cast<int>(line->text().size()))
        Deselect();
      else
        line->selectAll();
      ch = 0;
      break;
    case 8:
    // Code 8, which OpenInplaceEditorWithChar maps to backspace, and codes 22 and 24 are dropped
    // when the cell may not be modified.
    case 22:
    case 24:
      if (!FGrid->EditorMayModify()) ch = 0;
      break;
    default:
      if (ch >= 32 && !FGrid->EditorMayModify()) ch = 0;
      break;
  }
  // A zero character is consumed, so the native editor does not type it.
  return ch == 0;
}

// ---- The grid's editor ---------------------------------------------------------------------------------
TInplaceEdit* TCustomGrid::MakeInplaceEditor() { return new TInplaceEdit(this); }

bool TCustomGrid::EditorMayShow() const {
  // Both goEditing and no goRowSelect are required. The editor also needs editor mode, a widget,
  // and either goAlwaysShowEditor or active focus.
  return (FOptions & (goRowSelect | goEditing)) == goEditing && FEditorMode && Widget() &&
         ((FOptions & goAlwaysShowEditor) || IsActiveControl());
}

void TCustomGrid::UpdateEdit() {
  // Loading and storing run grid events that may free the grid. The watch is checked before
  // members are touched again.
  vcl::TComponentWatch watch(this);
  auto updateEditor = [&] {
    FInplaceCol = Col();
    FInplaceRow = Row();
    FInplaceEdit->UpdateContents();
    if (!watch.Alive()) return;
    CanEditModify = FInplaceEdit->TextLimit() != -1;
    FInplaceEdit->SetReadOnly(!EditorMayModify());
    FInplaceEdit->SelectAll();
  };
  if (!EditorMayShow()) return;
  // The editor is made and parented on first use. After that it reloads only when the current cell
  // differs from the loaded one.
  if (!FInplaceEdit) {
    FInplaceEdit = MakeInplaceEditor();
    FInplaceEdit->SetParent(this);
    FInplaceEdit->SetFont(Font());
    updateEditor();
  } else if (Col() != FInplaceCol || Row() != FInplaceRow) {
    // HideEdit stores the old cell's text before the new cell loads.
    HideEdit();
    if (!watch.Alive()) return;
    updateEditor();
  }
  // EditorMayShow is asked again because the events run while loading could change what it tests.
  if (watch.Alive() && EditorMayShow()) FInplaceEdit->Move(CellRect(Col(), Row()));
}

void TCustomGrid::HideEdit() {
  if (!FInplaceEdit) return;
  vcl::TComponentWatch watch(this);
  auto hide = [&] {
    // This is checked inside the lambda because UpdateText raises a grid event that may free the
    // grid.
    if (!watch.Alive()) return;
    // A cell of −1 makes UpdateText store nothing until a cell is loaded again.
    FInplaceCol = FInplaceRow = -1;
    FInplaceEdit->Hide();
  };
  // The editor is hidden even when storing throws, and the exception then continues.
  try {
    UpdateText();
  } catch (...) {
    hide();
    throw;
  }
  hide();
}

void TCustomGrid::UpdateText() {
  // −1 marks that no cell is loaded, so nothing is stored.
  if (FInplaceCol != -1 && FInplaceRow != -1 && FInplaceEdit)
    StoreEditorText(FInplaceCol, FInplaceRow, FInplaceEdit->GetText());
}

void TCustomGrid::ShowEditor() {
  FEditorMode = true;
  UpdateEdit();
}

void TCustomGrid::HideEditor() {
  FEditorMode = false;
  HideEdit();
}

void TCustomGrid::SetEditorMode(bool value) {
  if (!value) {
    HideEditor();
  } else {
    ShowEditor();
    // Setting the mode drops the selection UpdateEdit made, leaving the caret at the end.
    if (FInplaceEdit) FInplaceEdit->Deselect();
  }
}

void TCustomGrid::OpenInplaceEditor() { ShowEditor(); }
void TCustomGrid::CloseInplaceEditor() { HideEditor(); }

void TCustomGrid::OpenInplaceEditorWithChar(char32_t ch) {
  ShowEditor();
  // The character is passed on only when the editor actually showed.
  if (!FInplaceEdit || !FInplaceEdit->IsShown()) return;
  const QString text = QString::fromUcs4(&ch, 1);
  // Only backspace gets a key code. Other characters carry just their text.
  const int qtKey = ch == 8 ? Qt::Key_Backspace : 0;
  // Delivered like a typed character, after the editor has shown and selected its text.
  QCoreApplication::postEvent(FInplaceEdit->Editor(), new QKeyEvent(QEvent::KeyPress, qtKey, Qt::NoModifier, text));
}

void TCustomGrid::RefreshInplaceEditor() {
  // With no loaded cell, UpdateEdit reloads the current cell. HideEdit stores no text first,
  // because the cell is −1.
  FInplaceCol = FInplaceRow = -1;
  UpdateEdit();
}

}  // namespace lumora
