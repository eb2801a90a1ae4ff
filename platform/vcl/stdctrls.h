#pragma once
// Standard controls of the VCL stand-in: panel, label, image, edit and memo.
#include <memory>
#include <string>

#include "platform/vcl/controls.h"

class QLineEdit;
class QPlainTextEdit;
class QTimer;

namespace vcl {

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* owner);
  TAlignment Alignment = taCenter;
  TVerticalAlignment VerticalAlignment = taVerticalCenter;
  bool ShowCaption = true;
  TBevelCut BevelOuter = bvNone;

 protected:
  void Paint() override;
};
using TPanel = TCustomPanel;

enum TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };

class TCustomLabel : public TGraphicControl {
 public:
  explicit TCustomLabel(TComponent* owner);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool Transparent = true;
  bool ShowAccelChar = true;
  TEllipsisPosition EllipsisPosition = epNone;
  int GlowSize = 0;
  // Sizes the label to its text now (when AutoSize is on).
  void AdjustBounds();
  unsigned DrawTextFlags() const;

 protected:
  void Paint() override;
  void CMTextChanged() override;
  void CMFontChanged() override;

 private:
  bool autoSize_ = true;
  bool wordWrap_ = false;
};
using TLabel = TCustomLabel;

class TImage : public TGraphicControl {
 public:
  explicit TImage(TComponent* owner);
  ~TImage() override;
  TPicture& Picture() { return picture_; }
  // Call after changing the picture.
  void PictureChanged();
  bool Stretch = false;
  bool Center = false;
  bool Proportional = false;
  bool Transparent = false;
  bool AutoSize = false;
  // GIF pictures: run through the frames; AnimationSpeed in percent of the file's own delays.
  void SetAnimate(bool animate);
  bool Animate() const { return animate_; }
  int AnimationSpeed = 100;

 protected:
  void Paint() override;

 private:
  void NextFrame();
  TPicture picture_;
  bool animate_ = false;
  std::unique_ptr<QTimer> timer_;
};

// A single-line edit: a native editor inside a frame the control paints, so descendants can draw a border.
class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* owner, bool multiLine = false);
  ~TCustomEdit() override;

  std::string GetText() const;
  void SetEditText(const std::string& text);
  char32_t PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char32_t c);
  void SetMaxLength(int length);
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const;
  void SelectAll();
  bool AutoSelect = true;
  // Where the text is laid out in the client area (the formatting rectangle): its first line starts at
  // the rectangle's top.
  void SetEditRect(const TRect& rect);
  TRect EditRect() const { return editRect_; }
  bool HasEditRect() const { return hasEditRect_; }
  int BorderWidth = 1;
  QWidget* Editor() const { return editor_; }

  TNotifyEvent OnChange;

 protected:
  void BoundsChanged(const TRect& old) override;
  void CMEnabledChanged() override;
  void CMFontChanged() override;
  void CMColorChanged() override;
  void Paint() override;
  void LayoutEditor();
  void ApplyEditorStyle();

 private:
  void TextChangedByUser();
  QWidget* editor_ = nullptr;  // QLineEdit or QPlainTextEdit
  bool multiLine_ = false;
  char32_t passwordChar_ = 0;
  TRect editRect_;
  bool hasEditRect_ = false;
  bool settingText_ = false;
};
using TEdit = TCustomEdit;

class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TComponent* owner) : TCustomEdit(owner, true) {}
};

}  // namespace vcl
