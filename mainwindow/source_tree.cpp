// The source tree's nodes: created in the left scroll box, roots stacked in a fixed order, each root's
// children under it with the newest first, and the current node marked. Filling the branches, their buttons
// and popups and what a click loads belong to the tree's own work (pending_work.cpp until then).
#include "controls/control_common.h"
#include "mainwindow/main_form.h"

namespace lumora {

namespace {
int Round(double v) { return vcl::RoundHalfEven(v); }
bool IsRoot(TTreeViewPanelType t) {
  return t == tptiDeviceParent || t == tptFolderParent || t == tptiTunesParent || t == tptiTunesCacheParent;
}
}  // namespace

PTreeViewPanel TFormMain::AddTreeNode(PTreeViewPanel Father, TTreeViewPanelType PanelType, const std::string& Text,
                                      const std::string& SubText, const std::string& Hint, bool Enabled,
                                      void* Data) {
  (void)Hint;  // hints come with the node control
  const double f = DPIAdjust();
  auto* node = new TTreeViewPanel(ScrollBoxLeft);
  node->ResourceNameBack = IsRoot(PanelType) ? "TREEVIEWBACKPARENT_iOS7" : "TREEVIEWBACK_iOS7";
  node->CalcSize(ScrollBoxLeft->Width() - Round(f * 28) - node->Left());
  node->DoubleBuffered = true;
  node->Text = Text;
  node->SubText = SubText;
  node->SetEnabled(Enabled);
  node->PanelType = PanelType;
  node->FatherNode = Father;
  node->OnNormalClick = [this](vcl::TObject* sender) { TreeNodeClick(sender); };
  node->SetParent(ScrollBoxLeft);
  node->Data = Data;
  if (PanelType == tptPadding) {
    node->SetHeight(Round(f * 14));
    node->SendToBack();
  } else {
    node->SetHeight(Round(f * (SubText.empty() ? 26 : 42)));
  }
  if (!Father) {
    // Counted among the scroll box's nodes only: it also owns helper objects that are no nodes.
    int nodes = 0;
    for (int i = 0; i < ScrollBoxLeft->ComponentCount(); ++i)
      if (dynamic_cast<TTreeViewPanel*>(ScrollBoxLeft->Components(i))) ++nodes;
    node->SetTop((nodes - 1) * node->Height());
    return node;
  }
  int lowest = Father->Top() + Father->Height();
  for (PTreeViewPanel child : Father->FChildNodes) {
    child->SetTop(child->Top() + node->Height());
    lowest = std::max(lowest, child->Top() + child->Height());
  }
  Father->FChildNodes.push_back(node);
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
    switch (ChangedRoot->PanelType) {
      case tptiDeviceParent: first = 1; break;
      case tptiTunesParent: first = 2; break;
      case tptiTunesCacheParent: first = 3; break;
      default: return;
    }
  }
  const int width = ScrollBoxLeft->Width() - Round(DPIAdjust() * 28);
  auto place = [&](PTreeViewPanel node) {
    if (Recalc) node->CalcSize(width);
    node->SetTop(y);
    y = node->Top() + node->Height();
  };
  for (int i = first; i < 4; ++i) {
    if (!roots[i]) continue;
    place(roots[i]);
    for (auto it = roots[i]->FChildNodes.rbegin(); it != roots[i]->FChildNodes.rend(); ++it) place(*it);
  }
}

PTreeViewPanel TFormMain::FindTreeChildNode(PTreeViewPanel Root) {
  if (!Root || Root->FChildNodes.empty()) return nullptr;
  for (auto it = Root->FChildNodes.rbegin(); it != Root->FChildNodes.rend(); ++it)
    if ((*it)->PanelType != tptPadding) return *it;
  for (PTreeViewPanel child : Root->FChildNodes)
    if (child->PanelType == tptPadding) return child;
  return nullptr;
}

PTreeViewPanel TFormMain::UpdateTreeChildNode(PTreeViewPanel Root, const std::string& Text, const std::string&,
                                              bool Enabled, void* Data) {
  PTreeViewPanel node = FindTreeChildNode(Root);
  if (!node) return nullptr;
  node->Text = Text;
  node->SubText.clear();
  node->SetEnabled(Enabled);
  if (Data) node->Data = Data;
  node->Repaint();
  return node;
}

void TFormMain::SetCurrentTreeViewPanel(PTreeViewPanel Node) {
  if (FCurrentTreeViewPanel) FCurrentTreeViewPanel->SetIsCurrentShow(false);
  if (!Node) return;
  FCurrentTreeViewPanel = Node;
  Node->SetIsCurrentShow(true);
}

}  // namespace lumora
