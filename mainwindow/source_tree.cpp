// The source tree's nodes: created in the left scroll box with the skin and icons of their kind, roots
// stacked in a fixed order, each root's children under it with the newest first, and the current node
// marked. The branches, the roots' buttons, clicks and popups are in source_tree_branches.cpp.
#include "backups/backup_info.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/gui/resources.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_kinds.h"

namespace lumora {

using namespace build;

namespace {

// The icons of a child node: left normal, left current, right; a backup that is not a full backup shows the
// fast-backup icon, an encrypted one the lock.
void SetNodeIcons(TTreeViewPanel* node) {
  TTreeViewPanelResourceLeft& left = node->ResourceLeft;
  switch (SourceNodeOf(*node)) {
    case TSourceNode::snDevice:
    case TSourceNode::snFolder:
      left.ResourceNameNormal = "TREEVIEWPANELIPHONEN";
      left.ResourceNameCurrent = "TREEVIEWPANELIPHONE";
      break;
    case TSourceNode::snBackup: {
      left.ResourceNameNormal = "TREEVIEWPANELITUNESN";
      left.ResourceNameCurrent = "TREEVIEWPANELITUNES";
      if (TBackupInfo* backup = node->DataObject<TBackupInfo>()) {
        // Only a node that stands for a backup has a popup to open.
        node->ResourceRight.ResourceName1 = "TREEVIEWPANELARROW";
        if (!TBackupInfo::GetIsFullBackupOrFastBackup(backup->BackupPath())) {
          left.ResourceNameNormal = "TREEVIEWPANELFASTN";
          left.ResourceNameCurrent = "TREEVIEWPANELFAST";
        }
        left.WithLock = backup->FEncryptStatus == besEncrypted || backup->FEncryptStatus == besDecrypted;
      }
      break;
    }
    case TSourceNode::snCache:
      left.ResourceNameNormal = "TREEVIEWPANELITUNESCACHEN";
      left.ResourceNameCurrent = "TREEVIEWPANELITUNESCACHE";
      if (node->Data()) node->ResourceRight.ResourceName1 = "TREEVIEWPANELARROW";
      break;
    case TSourceNode::snDeviceRoot:
    case TSourceNode::snFolderRoot:
    case TSourceNode::snBackupsRoot:
    case TSourceNode::snCachesRoot:
    case TSourceNode::snPadding: break;
  }
}
}  // namespace

PTreeViewPanel TFormMain::AddTreeNode(PTreeViewPanel Father, TSourceNode Kind, const std::string& Text,
                                      const std::string& SubText, const std::string& Hint, bool Enabled,
                                      std::unique_ptr<TTreeNodeData> Data) {
  const double f = DPIAdjust();
  auto* node = new TTreeViewPanel(ScrollBoxLeft);
  const TSourceNodeLook look = SourceNodeLook(Kind);
  node->ResourceNameBack = look.root ? "TREEVIEWBACKPARENT_iOS7" : "TREEVIEWBACK_iOS7";
  node->CalcSize(ScrollBoxLeft->Width() - vcl::RoundHalfEven(f * 28) - node->Left());
  node->SetHint(Hint);
  node->DoubleBuffered = true;
  node->SetText(Text);
  node->SetSubText(SubText);
  node->SetEnabled(Enabled);
  node->SetStyle({look.root ? tnrRoot : look.child ? tnrChild : tnrPadding, look.ejectArea, look.pathText});
  node->SetOwnerKind(static_cast<int>(Kind));
  node->SetFatherNode(Father);
  node->OnNormalClick = [this](vcl::TObject* sender) { TreeNodeClick(sender); };
  node->SetParent(ScrollBoxLeft);
  node->SetData(std::move(Data));
  if (Kind == TSourceNode::snPadding) {
    node->SetHeight(vcl::RoundHalfEven(f * 14));
    node->SendToBack();
  } else {
    node->SetHeight(vcl::RoundHalfEven(f * (SubText.empty() ? 26 : 42)));
  }
  SetNodeIcons(node);
  if (!Father) {
    // Counted among the scroll box's nodes only: it also owns helper objects that are no nodes.
    int nodes = 0;
    for (int i = 0; i < ScrollBoxLeft->ComponentCount(); ++i)
      if (dynamic_cast<TTreeViewPanel*>(ScrollBoxLeft->Components(i))) ++nodes;
    node->SetTop((nodes - 1) * node->Height());
    return node;
  }
  int lowest = Father->Top() + Father->Height();
  for (PTreeViewPanel child : Father->ChildNodes()) {
    child->SetTop(child->Top() + node->Height());
    lowest = std::max(lowest, child->Top() + child->Height());
  }
  Father->AddChildNode(node);
  node->SetTop(Father->Top() + Father->Height());
  lowest = std::max(lowest, node->Top() + node->Height());
  LayoutTree(Father, lowest + ScrollBoxLeft->VertScrollBar.Position(), false);
  return node;
}

void TFormMain::LayoutTree(PTreeViewPanel ChangedRoot, int Bottom, bool Recalc) {
  int y = Bottom - ScrollBoxLeft->VertScrollBar.Position();
  const PTreeViewPanel roots[] = {FiDeviceTreeViewPanel, FiTunesTreeViewPanel, FiTunesCacheTreeViewPanel,
                                  FFolderTreeViewPanel};
  int first = 0;  // the first root to re-stack
  if (ChangedRoot) {
    switch (SourceNodeOf(*ChangedRoot)) {
      case TSourceNode::snDeviceRoot: first = 1; break;
      case TSourceNode::snBackupsRoot: first = 2; break;
      case TSourceNode::snCachesRoot: first = 3; break;
      case TSourceNode::snFolderRoot:
      case TSourceNode::snDevice:
      case TSourceNode::snFolder:
      case TSourceNode::snBackup:
      case TSourceNode::snCache:
      case TSourceNode::snPadding: return;
    }
  }
  const int width = ScrollBoxLeft->Width() - vcl::RoundHalfEven(DPIAdjust() * 28);
  auto place = [&](PTreeViewPanel node) {
    if (Recalc) node->CalcSize(width);
    node->SetTop(y);
    y = node->Top() + node->Height();
  };
  for (int i = first; i < 4; ++i) {
    if (!roots[i]) continue;
    place(roots[i]);
    const std::vector<TTreeViewPanel*>& children = roots[i]->ChildNodes();
    for (auto it = children.rbegin(); it != children.rend(); ++it) place(*it);
  }
}

PTreeViewPanel TFormMain::FindTreeChildNode(PTreeViewPanel Root) {
  if (!Root || Root->ChildNodes().empty()) return nullptr;
  const std::vector<TTreeViewPanel*>& children = Root->ChildNodes();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (SourceNodeOf(**it) != TSourceNode::snPadding) return *it;
  for (PTreeViewPanel child : children)
    if (SourceNodeOf(*child) == TSourceNode::snPadding) return child;
  return nullptr;
}

PTreeViewPanel TFormMain::UpdateTreeChildNode(PTreeViewPanel Root, const std::string& Text, const std::string&,
                                              bool Enabled, std::unique_ptr<TTreeNodeData> Data) {
  PTreeViewPanel node = FindTreeChildNode(Root);
  if (!node) return nullptr;
  node->SetHint("Click to read messages");
  node->SetText(Text);
  node->SetSubText("");
  node->SetEnabled(Enabled);
  if (Data) node->SetData(std::move(Data));
  node->Repaint();
  return node;
}

void TFormMain::SetCurrentTreeViewPanel(PTreeViewPanel Node) {
  if (FCurrentTreeViewPanel) FCurrentTreeViewPanel->SetIsCurrentShow(false);
  if (!Node) return;
  if (Node != FCurrentTreeViewPanel) SourceChanged();
  FCurrentTreeViewPanel = Node;
  Node->SetIsCurrentShow(true);
}

// The column's skin, once with the form; the column is dimmed under an overlay's mask, with the strip between
// it and the content, which would stay white beside them otherwise.
void TFormMain::TConcernParts::SkinTreeColumn(TFormMain& F) {
  if (auto* bmp = GetResourceBMP("BARTOP_IOS7")) F.TreeViewPanelTopPanel->SetGlyph(*bmp);
  if (auto* bmp = GetResourceBMP("BARBOTTOM_IOS7")) F.TreeViewPanelBottomPanel->SetGlyph(*bmp);
  F.ScrollBoxLeft->SetWidth(F.TreeViewPanelTopPanel->Width());
  F.TreeViewPanelBottomPanel->SetWidth(F.TreeViewPanelTopPanel->Width());
  for (vcl::TControl* control :
       std::initializer_list<vcl::TControl*>{F.ButtonFile, F.ScrollBoxLeft, F.TreeViewPanelTopPanel,
                                             F.TreeViewPanelBottomPanel, F.ButtonHideTreeViewPanel, F.PanelDontDrag})
    TCommonController::GetInstance()->AddControlNeedMask(control->Name(), AsIControl(control));
  for (TiPhonePopupPanel* popup : {F.TreeviewFolderPopup, F.TreeviewiTunesPopup, F.TreeviewiTunesCachePopup})
    popup->ResourceName = "POPUP_IOS7";
  const int fileIcon = F.ButtonFile->HeightDPIIndependent() - 7;
  F.ButtonFile->SetSVGIconRecord("files.svg", "", "", "", 6, 0, fileIcon, fileIcon);
}

// The column in the window of height Height: the File and fold buttons in its top bar, the tree down to the
// window's bottom, and the strip beside it down to the content's bottom (ContentBottom).
void TFormMain::TConcernParts::LayoutTreeColumn(TFormMain& F, int Height, int ContentBottom) {
  const int g = S(4);
  F.ButtonFile->SetLeft(g);
  SetControlInParentControl(AsIControl(F.ButtonFile), 0, 1, 0, 0);
  SetControlInParentControl(AsIControl(F.ButtonHideTreeViewPanel), 3, 1, -g, 0);
  const int treeTop = F.TreeViewPanelTopPanel->Top() + F.TreeViewPanelTopPanel->Height();
  F.ScrollBoxLeft->SetBounds(F.ScrollBoxLeft->Left(), treeTop, F.ScrollBoxLeft->Width(),
                             Height - F.TreeViewPanelBottomPanel->Height() - treeTop - 19);
  F.TreeViewPanelBottomPanel->SetBounds(F.ScrollBoxLeft->Left(), F.ScrollBoxLeft->Top() + F.ScrollBoxLeft->Height(),
                                        F.TreeViewPanelBottomPanel->Width(), F.TreeViewPanelBottomPanel->Height());
  // From the tree's top bar down to the content's bottom: it also fills the gap between the tree and the
  // content, which the mask then dims with them (the link below the content stays clear of it).
  const int columnTop = F.TreeViewPanelTopPanel->Top();
  F.PanelDontDrag->SetBounds(F.ScrollBoxLeft->Left() + F.ScrollBoxLeft->Width() - 10, columnTop, 20,
                             ContentBottom - columnTop);
}

// A change of monitor DPI: the column keeps the top bar's width, its buttons their 96-DPI size, and the root
// buttons take the skin drawn for the new factor.
void TFormMain::TConcernParts::ScaleTreeColumn(TFormMain& F, int DpiX, int DpiY) {
  const double f = DPIAdjust();
  F.ScrollBoxLeft->SetWidth(F.TreeViewPanelTopPanel->Width());
  F.TreeViewPanelBottomPanel->SetWidth(F.TreeViewPanelTopPanel->Width());
  F.LayoutTree(nullptr, 0, true);
  for (PTreeViewPanel root : {F.FiDeviceTreeViewPanel, F.FiTunesCacheTreeViewPanel, F.FFolderTreeViewPanel}) {
    for (int i = 0; root && i < root->ControlCount(); ++i)
      if (auto* button = dynamic_cast<TButton5*>(root->Controls(i)))
        if (vcl::TBitmap* strip = GetResourceBMP("Button5_Manage", isptApp)) button->SetGlyph(*strip);
  }
  for (TButton5* b : {F.ButtonFile, F.ButtonHideTreeViewPanel}) {
    b->ChangeDPI(DpiX, DpiY);
    b->SetBounds(b->Left(), b->Top(), vcl::RoundHalfEven(f * b->WidthDPIIndependent()),
                 vcl::RoundHalfEven(f * b->HeightDPIIndependent()));
  }
}

// The popups' texts, measured at the current factor.
void TFormMain::TConcernParts::SkinTreeColumnAtDPI(TFormMain& F) {
  F.TreeviewFolderPopup->SetTexts({"Remove", "Open Directory"});
  F.TreeviewiTunesPopup->SetTexts({"Open Directory"});
  F.TreeviewiTunesCachePopup->SetTexts({"Open Directory"});
}

void TFormMain::TConcernParts::BuildTreeColumn(TFormMain& F) {
  TBuilder b(&F);
  F.TreeViewPanelTopPanel = b.Make<TOrbPanel>(&F, "TreeViewPanelTopPanel", 5, 37, 232, 40);
  F.TreeViewPanelTopPanel->ShowCaption = false;
  F.ButtonFile = b.Button(F.TreeViewPanelTopPanel, "ButtonFile", "File", 72, 28, false);
  F.ButtonHideTreeViewPanel = b.Button(F.TreeViewPanelTopPanel, "ButtonHideTreeViewPanel", "<<", 32, 28, false);
  F.ScrollBoxLeft = b.Make<TOrbScrollBox>(&F, "ScrollBoxLeft", 5, 77, 232, 640);
  F.ScrollBoxLeft->ParentBackground = false;
  F.ScrollBoxLeft->SetColor(vcl::clWhite);
  F.ScrollBoxLeft->HorzScrollBar.SetVisible(false);
  F.TreeViewPanelBottomPanel = b.Make<TOrbPanel>(&F, "TreeViewPanelBottomPanel", 5, 717, 232, 36);
  F.TreeViewPanelBottomPanel->ShowCaption = false;
  F.ButtonShowTreeViewPanel = b.Button(&F, "ButtonShowTreeViewPanel", ">>", 32, 28, false);
  F.ButtonShowTreeViewPanel->Hide();
  F.PanelDontDrag = b.Panel(&F, "PanelDontDrag", 227, 77, 20, 640);
  F.PanelDontDrag->ParentBackground = true;
  F.PanelDontDrag->SendToBack();

  F.TreeviewFolderPopup = b.Make<TiPhonePopupPanel>(&F, "TreeviewFolderPopup", 0, 0, 160, 40);
  F.TreeviewiTunesPopup = b.Make<TiPhonePopupPanel>(&F, "TreeviewiTunesPopup", 0, 0, 160, 40);
  F.TreeviewiTunesCachePopup = b.Make<TiPhonePopupPanel>(&F, "TreeviewiTunesCachePopup", 0, 0, 160, 40);
  for (TiPhonePopupPanel* popup : {F.TreeviewFolderPopup, F.TreeviewiTunesPopup, F.TreeviewiTunesCachePopup})
    popup->Hide();

  F.ButtonFile->OnClick = [&F](vcl::TObject* s) { F.ButtonFileClick(s); };
  F.ButtonHideTreeViewPanel->OnClick = [&F](vcl::TObject* s) { F.ButtonHideTreeViewPanelClick(s); };
  F.ButtonShowTreeViewPanel->OnClick = [&F](vcl::TObject* s) { F.ButtonShowTreeViewPanelClick(s); };
  // The column's bars are part of the window's frame: the window moves by them.
  for (TOrbPanel* bar : {F.TreeViewPanelTopPanel, F.TreeViewPanelBottomPanel}) TConcernParts::WireWindowDrag(F, bar);
}

}  // namespace lumora
