#pragma once
// TiPhonePopupPanel: a small dark speech bubble, a row of text items side by side in one rounded bar with a
// triangular arrow below that points at the control that opened it. The owner reads the pressed item from
// PressIndex in its OnClick and acts on that item's action record.
//
// The bubble is a frameless window of its own that never takes the focus from the main window: the main
// window stays active and keeps its keyboard focus while the bubble shows. A press anywhere outside the
// bubble, Escape, the parent's window moving, hiding or losing the focus, or the program losing the focus
// hides it. It is placed in screen coordinates and kept on
// the monitor that holds the point it points at.
//
//   auto* popup = new TiPhonePopupPanel(form);
//   popup->SetParent(form);                    // whose client coordinates SetPos(x, y) takes
//   popup->ResourceName = "POPUP_IOS7";
//   popup->AddActionRecord({"Open Directory", ipatOpenDir, folder, ""});
//   popup->OnClick = [popup](vcl::TObject*) { if (popup->PressIndex() == 1) ...; popup->HideWindow(); };
//   popup->SetPos(node);                        // the arrow at the top centre of the node
//   popup->ShowWindow();
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/orb_control.h"

class QObject;
class QRegion;

namespace lumora {

enum TiPhonePopupActionType {
  ipatCopyText,
  ipatOpenDir,
  ipatSaveFile,
  ipatSaveFileBase64,
  ipatOpenURL,
  ipatBitmapInCahce,
  ipatShowInfo,
  ipatSettings,
  ipatUnknown
};

struct TiPhonePopupActionRecord {
  std::string ActionName;  // the item's text
  TiPhonePopupActionType ActionType = ipatUnknown;
  std::string ActionValue1, ActionValue2;
  void Init() { *this = TiPhonePopupActionRecord(); }
};

// Where a bubble goes: its top-left corner in screen coordinates and its arrow (left base corner, right
// base corner, tip) in its own coordinates.
struct TBubblePlacement {
  vcl::TPoint TopLeft;
  std::array<vcl::TPoint, 3> Arrow;
};

// Places a bubble of the given width at factor f so that its arrow's tip is at `tip`, all in screen
// coordinates, kept on `monitor` (the monitor's work area): the arrow keeps Round(8f) + Round(17f) div 2 + 5
// pixels from the monitor's left and right edges, the body one pixel; the body moves down (up) to stay
// below the monitor's top (above its bottom), its arrow with it.
TBubblePlacement PlaceBubble(vcl::TPoint tip, int width, double f, const vcl::TRect& monitor);

class TPopupCloser;

class TiPhonePopupPanel : public TOrbControl {
 public:
  explicit TiPhonePopupPanel(vcl::TComponent* AOwner);
  ~TiPhonePopupPanel() override;
  // No container re-scales it: it is laid out again by SetTexts and AddActionRecord.
  const std::type_info& DPIClass() const override { return typeid(void); }

  // One item per text; every action record is reset and nothing is pressed (texts in Arial 10 bold).
  void SetTexts(const std::vector<std::string>& Texts);
  // Appends the record and one item with its ActionName, after the existing ones (Arial 9 bold).
  void AddActionRecord(const TiPhonePopupActionRecord& ActionRecord);
  // Empties the action list; the next SetTexts or AddActionRecord sizes the items to match.
  void Clear();

  // The popup never becomes a child window: the parent is the control whose client coordinates SetPos
  // (BottomX, BottomY) takes, and whose window the bubble stays in front of.
  void SetParent(vcl::TWinControl* parent) override;
  vcl::TWinControl* PopupParent() const { return FPopupParent; }
  // The arrow's tip at a point of the parent's client area (screen coordinates without a parent).
  void SetPos(int BottomX, int BottomY);
  // The arrow's tip at the top centre of Sender, wherever it sits.
  void SetPos(vcl::TControl* Sender);
  // The arrow's tip at a point of the screen.
  void SetScreenPos(vcl::TPoint tip);

  // Gives the window its bubble shape and shows it in front, without taking the focus.
  void ShowWindow();
  void HideWindow();

  // 1-based index of the pressed item, 0 for none.
  int PressIndex() const { return FPressIndex; }
  int ItemCount() const { return static_cast<int>(FTextArray.size()); }
  // Item i's cell in the bar and where its text is drawn (client coordinates).
  vcl::TRect ItemRect(int index) const { return FBUBBLERectDestArray.at(index); }
  vcl::TRect ItemTextRect(int index) const { return FTextRectDestArray.at(index); }
  const std::array<vcl::TPoint, 3>& ArrowPoints() const { return FArrowPoint; }

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void WMMouseMove(vcl::TMouseMsg& m) override;
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

  bool NeedRePaint = true;
  bool CanvasPainted = false;
  int BackupMouseXPos = 0, BackupMouseYPos = 0;  // screen position of the last press
  std::string ResourceName;                      // PNG skin; nothing is painted while it is empty
  void* FData = nullptr;                         // free for the owner
  std::vector<TiPhonePopupActionRecord> Actions;

 protected:
  void Paint() override;
  void CMVisibleChanged() override;

 private:
  friend class TPopupCloser;
  void LayoutItem(int index, const std::string& text, int fontSize);
  void ResizeItems(size_t count);
  void UpdateWidth();
  // Presses the items under a client point; true when anything changed.
  bool PressAt(int x, int y);
  bool ReleaseAll();
  // The press is cancelled once the pointer has moved more than 3 px vertically or 4 px horizontally.
  bool BeyondTolerance(vcl::TPoint screen) const;
  void PressFromMessage(const vcl::TMouseMsg& m);
  bool OwnsObject(const QObject* object) const;
  bool IsParentWindow(const QObject* object) const;
  // The window's shape: the rounded bar and the arrow.
  QRegion Shape() const;

  std::vector<std::string> FTextArray;
  std::vector<vcl::TRect> FTextRectOriArray;
  std::vector<vcl::TRect> FTextRectDestArray;
  std::vector<vcl::TRect> FBUBBLERectDestArray;
  std::vector<bool> FPress;
  vcl::TRect FARROWRectOri;
  std::array<vcl::TPoint, 3> FArrowPoint{};
  vcl::TRect FBUBBLERectOri1, FBUBBLERectOri2, FBUBBLERectOri3;
  int FPressIndex = 0;
  vcl::TWinControl* FPopupParent = nullptr;
  std::unique_ptr<TPopupCloser> FCloser;
};

}  // namespace lumora
