/*
 * Implements the panel, label, image and edit controls. Panel and label paint on their own canvas
 * through DrawText, with flags built from their alignment, wrap and ellipsis properties. The label
 * also measures itself with DT_CALCRECT to size itself when AutoSize is on, and measures again
 * after text, font and wrap changes. The image draws its picture scaled by Stretch, Proportional
 * and Center, and steps through GIF frames with a single-shot timer that is started again for each
 * frame. The edit hosts a QLineEdit or QPlainTextEdit inside its own widget. The editor's palette
 * is transparent, so the background the control paints shows through. An event filter reports
 * focus changes and drops input while the control disallows it.
 */
#include "platform/vcl/stdctrls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>

#include "platform/rtl/exception_boundary.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/vcl_widget.h"

namespace vcl {

// ---- TCustomPanel --------------------------------------------------------------------------------------
TCustomPanel::TCustomPanel(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 41); }

void TCustomPanel::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Color = Color();
  c.Brush.Style = bsSolid;
  c.FillRect(ClientRect());
  if (BevelOuter != bvNone) {
    // FrameRect draws with the brush, so the frame colour goes into Brush.Color: shadow when
    // raised, 3D light when lowered.
    c.Brush.Color = BevelOuter == bvRaised ? clBtnShadow : cl3DLight;
    c.FrameRect(ClientRect());
  }
  if (ShowCaption && !Caption().empty()) {
    unsigned flags = DT_SINGLELINE;
    // Any alignment other than centre or right justify draws left.
    flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
    flags |= VerticalAlignment == taVerticalCenter ? DT_VCENTER
             : VerticalAlignment == taAlignBottom  ? DT_BOTTOM
                                                   : DT_TOP;
    // A clear brush draws the caption over the filled background without a box of its own.
    c.Brush.Style = bsClear;
    c.Font = Font();
    TRect r = ClientRect();
    c.DrawText(Caption(), r, flags);
  }
}

// ---- TCustomLabel --------------------------------------------------------------------------------------
TCustomLabel::TCustomLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
  clickEvents_ = true;
}

// Re-measures even when the value is unchanged; switching off keeps the current size.
void TCustomLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  AdjustBounds();
}

void TCustomLabel::SetWordWrap(bool value) {
  if (wordWrap_ == value) return;
  wordWrap_ = value;
  AdjustBounds();
  Invalidate();
}

unsigned TCustomLabel::DrawTextFlags() const {
  unsigned flags = DT_EXPANDTABS;
  flags |= Alignment == taCenter ? DT_CENTER : Alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
  if (wordWrap_) flags |= DT_WORDBREAK;
  if (!ShowAccelChar) flags |= DT_NOPREFIX;
  // EllipsisPosition holds one value, so at most one ellipsis flag is set.
  if (EllipsisPosition == epEndEllipsis) flags |= DT_END_ELLIPSIS;
  if (EllipsisPosition == epPathEllipsis) flags |= DT_PATH_ELLIPSIS;
  if (EllipsisPosition == epWordEllipsis) flags |= DT_WORD_ELLIPSIS;
  return flags;
}

void TCustomLabel::AdjustBounds() {
  if (!autoSize_) return;
  TCanvas measure;
  measure.Font = Font();
  // With a width of 0 and no wrap, the measured width is the text's single-line width. With wrap,
  // the current width bounds the lines, so only the height is found.
  TRect r{0, 0, wordWrap_ ? Width() : 0, 0};
  // An empty caption is measured as one space, so the label keeps one line's height instead of
  // shrinking to nothing.
  std::string text = Caption().empty() ? std::string(" ") : Caption();
  // The ellipsis flags are removed so that the full text is measured, not a shortened form of it.
  measure.DrawText(text, r, (DrawTextFlags() & ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) | DT_CALCRECT);
  int left = Left();
  const int width = wordWrap_ ? Width() : r.Width();
  // A right-justified label keeps its right edge. With Left 10, Width 100 and a new width of 60,
  // left becomes 50.
  if (Alignment == taRightJustify && !wordWrap_) left = Left() + Width() - width;
  SetBounds(left, Top(), width, r.Height());
}

void TCustomLabel::CMTextChanged() {
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::CMFontChanged() {
  AdjustBounds();
  Invalidate();
}

void TCustomLabel::Paint() {
  TCanvas& c = Canvas();
  if (!Transparent) {
    c.Brush.Color = Color();
    c.Brush.Style = bsSolid;
    c.FillRect(ClientRect());
  }
  c.Brush.Style = bsClear;
  c.Font = Font();
  TRect r = ClientRect();
  unsigned flags = DrawTextFlags();
  if (Layout != tlTop) {
    TRect calc = r;
    c.DrawText(Caption(), calc, flags | DT_CALCRECT);
    // With a client height of 40 and text 16 high, tlBottom moves the text down 24 and tlCenter
    // moves it down 12.
    const int offset = Layout == tlBottom ? r.Height() - calc.Height() : (r.Height() - calc.Height()) / 2;
    r.Top += offset;
  }
  // Set after the font is copied, so the grey applies only to this drawing and leaves the
  // control's font unchanged.
  if (!Enabled()) c.Font.Color = clGrayText;
  c.DrawText(Caption(), r, flags);
}

// ---- TImage --------------------------------------------------------------------------------------------
TImage::TImage(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 105, 105); }

TImage::~TImage() = default;

void TImage::PictureChanged() {
  if (AutoSize && picture_.Graphic()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
  // Restarts the animation for the new picture, or stops the timer when the new picture is not a
  // GIF with several frames.
  if (animate_) SetAnimate(true);
  Invalidate();
}

void TImage::SetAnimate(bool animate) {
  animate_ = animate;
  // Stopping needs no picture: one read when used is not read for it.
  auto* gif = animate ? dynamic_cast<TGIFImage*>(picture_.Graphic()) : nullptr;
  if (!gif || gif->FrameCount() < 2) {
    if (timer_) timer_->stop();
    return;
  }
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    // Single-shot because each frame has its own delay; NextFrame starts it again with the next
    // delay.
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { rtl::CallGuarded("timer", [this] { NextFrame(); }); });
  }
  // Interval in milliseconds is delay × 100 / AnimationSpeed. A delay of 50 at speed 200 gives 25.
  // Speeds below 1 count as 1, and the interval is never under 10.
  timer_->start(std::max(10, gif->FrameDelay(gif->Frame()) * 100 / std::max(1, AnimationSpeed)));
}

void TImage::NextFrame() {
  auto* gif = dynamic_cast<TGIFImage*>(picture_.Graphic());
  // Animation may have been switched off, or the picture replaced, before the timeout fired.
  if (!gif || !animate_) return;
  gif->SetFrame(gif->Frame() + 1);
  Invalidate();
  timer_->start(std::max(10, gif->FrameDelay(gif->Frame()) * 100 / std::max(1, AnimationSpeed)));
}

void TImage::Paint() {
  TGraphic* g = picture_.Graphic();
  if (!g || g->Empty()) return;
  TCanvas& c = Canvas();
  const int w = Width(), h = Height();
  int dw = g->Width(), dh = g->Height();
  // Scaling happens with Stretch, or with Proportional when the picture is larger than the
  // control; Proportional alone never enlarges.
  if (Stretch || (Proportional && (dw > w || dh > h))) {
    if (Proportional) {
      // The smaller ratio keeps the aspect: 200×100 in 100×100 gives a scale of 0.5 and draws
      // 100×50.
      const double scale = std::min(double(w) / dw, double(h) / dh);
      dw = RoundHalfEven(dw * scale);
      dh = RoundHalfEven(dh * scale);
    } else {
      dw = w;
      dh = h;
    }
  }
  int x = 0, y = 0;
  if (Center) {
    // Offsets go negative when the drawn picture is larger than the control, and then both sides
    // are clipped equally.
    x = (w - dw) / 2;
    y = (h - dh) / 2;
  }
  c.StretchMode = smHalftone;
  c.StretchDraw(Bounds(x, y, dw, dh), *g);
}

// ---- TCustomEdit ---------------------------------------------------------------------------------------
namespace {
// Keeps input away from the editor while a parent of its control is disabled.
class InputGate : public QObject {
 public:
  explicit InputGate(TWinControl* control) : control_(control) {}
  // Returning true swallows the event. Focus events always go on to the editor after the control
  // has been told.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::FocusIn: rtl::CallGuarded("focus", [this] { control_->DoEnter(); }); return false;
      case QEvent::FocusOut: rtl::CallGuarded("focus", [this] { control_->DoExit(); }); return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      // Input events are dropped while the control reports input as not allowed.
      case QEvent::Wheel: return !control_->InputAllowed();
      default: return false;
    }
  }

 private:
  TWinControl* control_;
};
}  // namespace

TCustomEdit::TCustomEdit(TComponent* owner, bool multiLine) : TCustomControl(owner), multiLine_(multiLine) {
  QWidget* host = ClientWidget();
  if (multiLine) {
    auto* e = new QPlainTextEdit(host);
    e->setFrameShape(QFrame::NoFrame);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->verticalScrollBar()->setStyleSheet(ScrollBarStyleSheet());
    // The host is the connection's context, so the connection ends when the host widget is
    // destroyed.
    QObject::connect(e, &QPlainTextEdit::textChanged, host, [this] { TextChangedByUser(); });
    editor_ = e;
  } else {
    auto* e = new QLineEdit(host);
    e->setFrame(false);
    e->setTextMargins(2, 0, 2, 0);
    QObject::connect(e, &QLineEdit::textChanged, host, [this] { TextChangedByUser(); });
    editor_ = e;
  }
  auto* gate = new InputGate(this);
  // Parented to the editor, so Qt deletes the filter together with the editor.
  gate->setParent(editor_);  // goes with the editor
  editor_->installEventFilter(gate);
  editor_->setFocusPolicy(Qt::StrongFocus);
  // The control's own widget takes no focus: focusing the control (SetFocus, a window's focus chain) must
  // reach the editor, where the keys are typed.
  Widget()->setFocusProxy(editor_);
  TabStop = true;
  ParentBackground = false;
  SetColor(clWindow);
  // Styling comes before layout, because LayoutEditor reads the editor font's line height.
  ApplyEditorStyle();
  SetBounds(0, 0, 121, 23);
  LayoutEditor();
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::TextChangedByUser() {
  // Edits made by SetEditText are silenced here; that method raises OnChange itself, once.
  if (!settingText_) rtl::CallGuarded("change", [this] { CallEvent(OnChange, this); });
}

std::string TCustomEdit::GetText() const {
  if (multiLine_) return static_cast<QPlainTextEdit*>(editor_)->toPlainText().toStdString();
  return static_cast<QLineEdit*>(editor_)->text().toStdString();
}

void TCustomEdit::SetEditText(const std::string& text) {
  settingText_ = true;
  if (multiLine_)
    static_cast<QPlainTextEdit*>(editor_)->setPlainText(QString::fromStdString(text));
  else
    static_cast<QLineEdit*>(editor_)->setText(QString::fromStdString(text));
  // OnChange is raised even when the new text equals the old one.
  settingText_ = false;
  SetText(text);
  CallEvent(OnChange, this);
}

void TCustomEdit::SetPasswordChar(char32_t c) {
  passwordChar_ = c;
  // Only the single-line editor can mask its text; a multi-line edit records the character but
  // shows plain text.
  if (!multiLine_) static_cast<QLineEdit*>(editor_)->setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal);
}

void TCustomEdit::SetMaxLength(int length) {
  // Zero or negative means no limit of its own, which becomes 32767.
  if (!multiLine_) static_cast<QLineEdit*>(editor_)->setMaxLength(length > 0 ? length : 32767);
}

void TCustomEdit::SetReadOnly(bool readOnly) {
  if (multiLine_)
    static_cast<QPlainTextEdit*>(editor_)->setReadOnly(readOnly);
  else
    static_cast<QLineEdit*>(editor_)->setReadOnly(readOnly);
}

bool TCustomEdit::ReadOnly() const {
  if (multiLine_) return static_cast<QPlainTextEdit*>(editor_)->isReadOnly();
  return static_cast<QLineEdit*>(editor_)->isReadOnly();
}

void TCustomEdit::SelectAll() {
  if (multiLine_)
    static_cast<QPlainTextEdit*>(editor_)->selectAll();
  else
    static_cast<QLineEdit*>(editor_)->selectAll();
}

void TCustomEdit::SetEditRect(const TRect& rect) {
  editRect_ = rect;
  hasEditRect_ = true;
  LayoutEditor();
}

void TCustomEdit::LayoutEditor() {
  const int b = BorderWidth;
  // The default box is the client area inset by BorderWidth. At 121×23 with a border of 1, that is
  // 1,1 to 120,22.
  TRect r = hasEditRect_ ? editRect_ : TRect{b, b, Width() - b, Height() - b};
  r.Left = std::max(r.Left, b);
  r.Right = std::min(r.Right, Width() - b);
  r.Bottom = std::min(r.Bottom, Height() - b);
  // Left, right and bottom are already kept inside the border; the top rule depends on the case
  // below.
  if (hasEditRect_ && !multiLine_) {
    // The formatting rectangle's first line starts at its top: the single-line editor gets exactly that
    // line's box, so that it does not centre the line in the rest of the rectangle.
    r.Top = std::max(r.Top, 0);
    r.Bottom = std::min(r.Bottom, r.Top + QFontMetrics(editor_->font()).height());
  } else {
    r.Top = std::max(r.Top, b);
  }
  // Rectangles that collapse have negative sizes, which are clamped to 0.
  editor_->setGeometry(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
}

void TCustomEdit::ApplyEditorStyle() {
  editor_->setFont(Font().ToQFont());
  QPalette pal = editor_->palette();
  // Transparent base and window colours let the colour Paint fills show through the editor.
  pal.setColor(QPalette::Base, QColor(0, 0, 0, 0));
  pal.setColor(QPalette::Window, QColor(0, 0, 0, 0));
  pal.setColor(QPalette::Text, ToQColor(Font().Color));
  editor_->setPalette(pal);
  editor_->setAutoFillBackground(false);
  if (multiLine_) {
    auto* e = static_cast<QPlainTextEdit*>(editor_);
    // QPlainTextEdit draws its text in a viewport that fills its own background, so that fill is
    // turned off too.
    e->viewport()->setAutoFillBackground(false);
  }
}

void TCustomEdit::BoundsChanged(const TRect& old) {
  TCustomControl::BoundsChanged(old);
  // Skips layout while no editor is set.
  if (editor_) LayoutEditor();
}

void TCustomEdit::CMEnabledChanged() {
  editor_->setEnabled(Enabled());
  Invalidate();
}

void TCustomEdit::CMFontChanged() {
  ApplyEditorStyle();
  // A new font changes the line height, and the single-line edit rectangle is sized by that
  // height.
  LayoutEditor();
  Invalidate();
}

// Colour only changes what Paint fills; the editor itself is transparent.
void TCustomEdit::CMColorChanged() { Invalidate(); }

void TCustomEdit::Paint() {
  TCanvas& c = Canvas();
  c.Brush.Color = Color();
  c.Brush.Style = bsSolid;
  c.FillRect(ClientRect());
}

}  // namespace vcl
