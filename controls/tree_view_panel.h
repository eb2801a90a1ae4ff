#pragma once
// TTreeViewPanel: one node of the source tree, an owner-drawn row inside the tree's scroll box. Root nodes
// are headings with an optional glyph at the right end; child nodes show an icon (with an optional lock
// badge), a text, an optional second line and an optional glyph at the right end whose area, pressed,
// marks the click as an eject press; a padding node is an empty spacer. The main window creates, stacks
// and links the nodes and handles OnNormalClick; it gives each node its style and a value of its own that
// says what the node stands for, which the control only stores.
//
// A node owns its data object (TTreeNodeData below) and frees it with itself. What that object refers to
// is owned as its kind says: a backup stays with the backups manager and a device model with the main
// window; a cache folder's and a drive's information belong to the node.
#include <memory>
#include <string>
#include <vector>

#include "controls/orb_control.h"

namespace lumora {

// How a node is drawn and handled.
enum TTreeNodeRole {
  tnrChild,   // an entry: icon, text, second line, right glyph; pressed and current states
  tnrRoot,    // a heading: its text and the right glyph
  tnrPadding  // an empty spacer
};
struct TTreeNodeStyle {
  TTreeNodeRole Role = tnrChild;
  bool EjectArea = false;  // a press on the right end is an eject press
  bool PathText = false;   // the text is a path: a text too wide loses its middle, not its end
};

struct TTreeViewPanelResourceLeft {
  std::string ResourceNameNormal;   // icon while neither current nor pressed
  std::string ResourceNameCurrent;  // icon while current or pressed
  bool WithLock = false;            // the lock badge "TREEVIEWPANELLOCK" over the icon
  void Clear() { *this = TTreeViewPanelResourceLeft(); }
};

struct TTreeViewPanelResourceRight {
  std::string ResourceName1, ResourceName2;  // the glyph at the right end (only the first is drawn)
  vcl::TNotifyEvent OnClick;                 // kept for the owner
  void Clear() { *this = TTreeViewPanelResourceRight(); }
};

// What a node stands for, opaque to the control: Object() is the backup, cache-folder, drive or device
// object. The node owns this data; the object itself is either kept by someone else (a backup of the backups
// manager, a device model of the main window) or freed with the node (a cache folder's or a drive's
// information).
class TTreeNodeData final {
 public:
  // An object someone else keeps and frees.
  static std::unique_ptr<TTreeNodeData> Referring(rtl::TObject* object);
  // An object freed with the node.
  static std::unique_ptr<TTreeNodeData> Owning(std::unique_ptr<rtl::TObject> object);
  rtl::TObject* Object() const { return FObject; }

 private:
  TTreeNodeData(rtl::TObject* object, std::unique_ptr<rtl::TObject> owned)
      : FObject(object), FOwned(std::move(owned)) {}
  rtl::TObject* FObject;
  std::unique_ptr<rtl::TObject> FOwned;
};

class TTreeViewPanel : public TOrbControl {
 public:
  // The node as the main window creates it: CalcSize runs at its first paint.
  explicit TTreeViewPanel(vcl::TComponent* AOwner);
  // The node measured for PanelWidth at once.
  TTreeViewPanel(vcl::TComponent* AOwner, int PanelWidth);
  ~TTreeViewPanel() override;
  // No container re-scales a node: it measures itself again at its next paint after a DPI change.
  const std::type_info& DPIClass() const override { return typeid(void); }

  // Records the DPI, sets the canvas font (Arial 9 bold, transparent) and the width.
  void CalcSize(int DefaultWidth);
  // The gap kept free at the right end: Round(4f) while the parent scroll box shows no vertical scroll bar,
  // else the controller's "CONST_VSCROLLBARWIDTH" (default 28).
  int GetRightSpace() const;
  // Whether a press at a client point lies on the eject area of a node whose style has one.
  bool IsInEjectArea(int X, int Y) const;

  // Text is the control's own text (Text / SetText); like SubText, writing it only stores.
  const std::string& SubText() const { return FSubText; }
  void SetSubText(const std::string& value) { FSubText = value; }
  const TTreeNodeStyle& Style() const { return FStyle; }
  void SetStyle(const TTreeNodeStyle& value) { FStyle = value; }
  bool IsRoot() const { return FStyle.Role == tnrRoot; }
  bool IsChild() const { return FStyle.Role == tnrChild; }
  bool IsPadding() const { return FStyle.Role == tnrPadding; }
  // The owner's value for the node (what kind of node it is to the owner); the control only stores it.
  int OwnerKind() const { return FOwnerKind; }
  void SetOwnerKind(int value) { FOwnerKind = value; }
  bool IsCurrentShow() const { return FIsCurrentShow; }
  // Repaints when the value changes.
  void SetIsCurrentShow(bool value);
  bool EjectPress() const { return FEjectPress; }
  bool IsPressed() const { return FPress; }
  bool IsMouseEnter() const { return FIsMouseEnter; }

  // The parent node; cleared when that node is freed. Writing only stores.
  TTreeViewPanel* FatherNode() const { return FFatherNode; }
  void SetFatherNode(TTreeViewPanel* node);
  // The children of a root in the order the owner added them; a freed child leaves the list by itself.
  std::vector<TTreeViewPanel*>& ChildNodes() { return FChildNodes; }
  const std::vector<TTreeViewPanel*>& ChildNodes() const { return FChildNodes; }
  // Adds a child to this node's list and makes this node its father.
  void AddChildNode(TTreeViewPanel* child);

  // The node's data object; replacing it frees the former one.
  TTreeNodeData* Data() const { return FData.get(); }
  void SetData(std::unique_ptr<TTreeNodeData> data);
  // The object the node stands for when it is of class T (GetCurrentBackupInfo and the like), else null.
  template <class T>
  T* DataObject() const {
    return FData ? dynamic_cast<T*>(FData->Object()) : nullptr;
  }

  std::string ResourceNameBack;  // background: two states side by side
  TTreeViewPanelResourceLeft ResourceLeft;
  TTreeViewPanelResourceRight ResourceRight;
  vcl::TNotifyEvent OnNormalClick;  // the release over the node; EjectPress tells where the press began
  int BackupMouseXPos = 0, BackupMouseYPos = 0;

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void WMMouseMove(vcl::TMouseMsg& m) override;
  void CMMouseEnter() override;
  void CMMouseLeave() override;
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

 protected:
  void Paint() override;
  void CMTextChanged() override {}

 private:
  void Press(const vcl::TMouseMsg& m);
  void PaintRightGlyph(vcl::TCanvas& c, int W, int H);
  std::string FSubText;
  bool FPress = false;
  bool FEjectPress = false;
  TTreeViewPanel* FFatherNode = nullptr;
  bool FIsCurrentShow = false;
  bool FIsMouseEnter = false;
  TTreeNodeStyle FStyle;
  int FOwnerKind = 0;
  int FPixelsPerInch = 0;
  std::unique_ptr<TTreeNodeData> FData;
  std::vector<TTreeViewPanel*> FChildNodes;
};

// The message a node sends to the main window ("TFormMain_Handle") while the button is held and the
// pointer moves up or down: wParam the vertical distance, lParam 0.
constexpr unsigned WM_TREEVIEWPANEL_DRAG = 0x602;

}  // namespace lumora
