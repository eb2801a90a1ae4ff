/*
 * Backs the popup menus with a Qt menu. Each TMenuItem added to a TPopupMenu gets a QAction, and
 * Sync pushes the item's caption, enabled and visible state into it. For an owner-drawn menu, a
 * proxy style sizes each item by calling its OnMeasureItem, and the menu widget paints the panel
 * and then calls each visible item's OnAdvancedDrawItem clipped to its rectangle. An item and its
 * menu hold pointers to each other, and whichever is destroyed first clears the other's link.
 */
#include "platform/vcl/menus.h"

#include <QAction>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

#include "platform/rtl/exception_boundary.h"

namespace vcl {

namespace {

// Qt would read a single "&" as a shortcut marker, so each one is doubled.
QString ActionText(const std::string& caption) {
  // Captions show literally: an "&" is no keyboard marker here.
  return QString::fromStdString(caption).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Sizes of an owner-drawn menu come from its items' measure events; the frame is one pixel.
class TOwnerDrawStyle : public QProxyStyle {
 public:
  explicit TOwnerDrawStyle(TPopupMenu* menu) : menu_(menu) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    // Only menu items of an owner-drawn menu are measured here; every other size and every plain
    // menu goes to the base style.
    if (type != CT_MenuItem || !menu_->OwnerDraw) return QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    // The style option carries only text, so the item is found by matching that text against each
    // item's QAction text.
    TMenuItem* owner = item ? Find(item->text) : nullptr;
    TCanvas canvas;
    canvas.Font = menu_->Font;
    // The default width is the caption's width plus twice the font's pixel size (a 12-pixel font
    // adds 24), and the default height is one line plus 8. The item's OnMeasureItem may then
    // change either value.
    int width = canvas.TextWidth(owner ? owner->Caption() : std::string()) + 2 * menu_->Font.PixelSize();
    int height = canvas.TextHeight("Ag") + 8;
    if (owner)
      rtl::CallGuarded("menu item measure", [&] { CallEvent(owner->OnMeasureItem, owner, canvas, width, height); });
    // Whatever the handler sets, the width is kept at least 0 and the height at least 1.
    return QSize(std::max(width, 0), std::max(height, 1));
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (menu_->OwnerDraw) {
      switch (metric) {
        case PM_MenuPanelWidth: return 1;
        case PM_MenuHMargin: return 0;
        // The vertical margin is a third of the font's pixel size, so a 12-pixel font gives 4.
        case PM_MenuVMargin: return menu_->Font.PixelSize() / 3;
        case PM_MenuDesktopFrameWidth: return 0;
        default: break;
      }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  TMenuItem* Find(const QString& text) const {
    // Only the part before the first tab is compared, because Qt may append text after a tab.
    const QString caption = text.section(QLatin1Char('\t'), 0, 0);
    for (int i = 0; i < menu_->Count(); ++i) {
      TMenuItem* m = menu_->Items(i);
      if (m->Action() && m->Action()->text() == caption) return m;
    }
    return nullptr;
  }
  TPopupMenu* menu_;
};

// The menu window: an owner-drawn menu paints its panel and hands each item's rectangle to the item.
class TMenuWidget : public QMenu {
 public:
  explicit TMenuWidget(TPopupMenu* menu) : menu_(menu) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!menu_->OwnerDraw) {
      QMenu::paintEvent(e);
      return;
    }
    QPainter p(this);
    // Paints a white panel with a one-pixel grey border, which matches PM_MenuPanelWidth returning
    // 1.
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(214, 218, 224));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    TCanvas canvas;
    TCanvasBinding binding(canvas, &p);
    for (int i = 0; i < menu_->Count(); ++i) {
      TMenuItem* item = menu_->Items(i);
      QAction* a = item->Action();
      if (!a || !a->isVisible()) continue;
      const QRect r = actionGeometry(a);
      // Items with no area, or outside the region being repainted, are not painted.
      if (r.isEmpty() || !e->rect().intersects(r)) continue;
      TOwnerDrawState state = 0;
      if (!a->isEnabled()) state |= odDisabled | odGrayed;
      // An item counts as selected only while it is the active action and enabled.
      if (a == activeAction() && a->isEnabled()) state |= odSelected | odFocused;
      // The font, brush and pen are reset for each item so that one handler's changes do not carry
      // over to the next item.
      canvas.Font = menu_->Font;
      canvas.Brush = TBrush();
      canvas.Pen = TPen();
      // The painter state is saved, clipped to the item and restored around the handler, so no
      // item can paint outside its own rectangle.
      p.save();
      p.setClipRect(r);
      // QRect::right() and bottom() are inclusive, while TRect's Right and Bottom are exclusive. A
      // rectangle with left 0 and width 100 has right() 99 and Right 100.
      const TRect rect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
      rtl::CallGuarded("menu item paint", [&] { CallEvent(item->OnAdvancedDrawItem, item, canvas, rect, state); });
      p.restore();
    }
  }

 private:
  TPopupMenu* menu_;
};

}  // namespace

// ---- TMenuItem ------------------------------------------------------------------------------------------
TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

TMenuItem::~TMenuItem() {
  // The item unlinks itself from a menu that still exists. The menu's destructor nulls menu_
  // first, so an item outliving its menu skips this.
  if (menu_) menu_->Remove(this);
}

void TMenuItem::SetCaption(const std::string& caption) {
  caption_ = caption;
  Sync();
}

void TMenuItem::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Sync();
}

void TMenuItem::SetVisible(bool visible) {
  visible_ = visible;
  Sync();
}

void TMenuItem::Click() { CallEvent(OnClick, this); }

void TMenuItem::Sync() {
  // An item not yet added has no action; Add calls Sync once the action exists.
  if (!action_) return;
  action_->setText(ActionText(caption_));
  action_->setEnabled(enabled_);
  action_->setVisible(visible_);
}

// ---- TPopupMenu -----------------------------------------------------------------------------------------
TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner) {
  // The style is parented to the menu widget, so deleting menu_ deletes the style too.
  auto* menu = new TMenuWidget(this);
  auto* style = new TOwnerDrawStyle(this);
  style->setParent(menu);
  menu->setStyle(style);
  menu_ = menu;
}

TPopupMenu::~TPopupMenu() {
  // Each item loses its menu and action pointers before the QMenu, and the actions it owns, are
  // deleted. Later calls to Sync or to the item's destructor then find null and do nothing.
  for (TMenuItem* item : items_) {
    item->menu_ = nullptr;
    item->action_ = nullptr;
  }
  items_.clear();
  delete menu_;
}

void TPopupMenu::Add(TMenuItem* item) {
  // A null item, or one already in a menu, is ignored.
  if (!item || item->menu_) return;
  item->menu_ = this;
  item->action_ = menu_->addAction(ActionText(item->caption_));
  QObject::connect(item->action_, &QAction::triggered, [item] {
    // The click runs only while the item is enabled.
    if (item->Enabled()) rtl::CallGuarded("menu item click", [&] { item->Click(); });
  });
  items_.push_back(item);
  item->Sync();
}

void TPopupMenu::Remove(TMenuItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  // Deleting the action also removes it from the QMenu.
  delete item->action_;
  item->action_ = nullptr;
  item->menu_ = nullptr;
}

void TPopupMenu::Popup(int x, int y) {
  // OnPopup runs before the font is applied, so a font change made there takes effect for this
  // showing.
  rtl::CallGuarded("menu popup", [&] { CallEvent(OnPopup, this); });
  menu_->setFont(Font.ToQFont());
  menu_->popup(QPoint(x, y));
}

void TPopupMenu::CloseMenu() { menu_->hide(); }

bool TPopupMenu::IsShown() const { return menu_->isVisible(); }

TRect TPopupMenu::ItemRect(int index) const {
  if (index < 0 || index >= Count()) return {};
  QAction* a = items_[static_cast<size_t>(index)]->Action();
  if (!a || !a->isVisible()) return {};
  // The menu is laid out with the current font before the geometry is read, so the rectangle is
  // valid even before the menu has been shown.
  menu_->setFont(Font.ToQFont());
  menu_->ensurePolished();
  menu_->adjustSize();
  const QRect r = menu_->actionGeometry(a);
  return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

}  // namespace vcl
