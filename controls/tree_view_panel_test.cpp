// The source-tree node: what each kind paints and where (at factors 1, 1.25, 1.5 and 2), the eject area
// and its press, the click that a drag off the node cancels, the data it frees and the data it only refers
// to, its links to father and children, the DPI change it follows by itself, and the drag message.
#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QTest>

#include "controls/controls_test_support.h"
#include "controls/tree_view_panel.h"
#include "foundation/driver_info.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/itunes_cache_info.h"
#include "foundation/shared_settings.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"

namespace lumora {
namespace {

// The styles the main window gives its kinds of node.
constexpr TTreeNodeStyle kRootNode{tnrRoot, false, false};
constexpr TTreeNodeStyle kDeviceNode{tnrChild, false, false};
constexpr TTreeNodeStyle kBackupNode{tnrChild, true, false};
constexpr TTreeNodeStyle kFolderNode{tnrChild, true, true};
constexpr TTreeNodeStyle kCacheNode{tnrChild, true, true};
constexpr TTreeNodeStyle kPaddingNode{tnrPadding, false, false};

using testing::ControlFixture;
using testing::SetFactor;

int R(double v) { return vcl::RoundHalfEven(v); }

// The bounding box of the pixels in area that differ from ground.
QRect InkBox(const QImage& img, const QRect& area, const QColor& ground) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (img.pixelColor(x, y) != ground) box |= QRect(x, y, 1, 1);
  return box;
}

// The darkest pixel of an area, where bold text reaches its full colour.
QColor Darkest(const QImage& img, const QRect& area) {
  QColor best(255, 255, 255);
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(img.pixel(x, y)) < qGray(best.rgb())) best = img.pixelColor(x, y);
  return best;
}

struct TreeFixture : ControlFixture {
  TreeFixture() {
    // The main window registers the scale variants of the node pictures.
    for (const char* name : {"TREEVIEWPANELITUNES", "TREEVIEWPANELITUNESN", "TREEVIEWPANELARROW", "TREEVIEWPANELLOCK",
                             "TREEVIEWPANELIPHONE", "TREEVIEWPANELIPHONEN"})
      AddResourceConfig(name, {1, 1.5, 2}, false);
  }
  TTreeViewPanel* Node(TTreeNodeStyle type, int top, int height) {
    auto* node = new TTreeViewPanel(form, 240);
    node->SetParent(form);
    node->SetStyle(type);
    node->SetBounds(0, top, 240, height);
    node->ResourceNameBack = type.Role == tnrRoot ? "TREEVIEWBACKPARENT_iOS7" : "TREEVIEWBACK_iOS7";
    return node;
  }
  void Backup(TTreeViewPanel* node) {
    node->SetText("Anna's phone");
    node->SetSubText("Mar 1, 2025 9:30 am");
    node->ResourceLeft = {"TREEVIEWPANELITUNESN", "TREEVIEWPANELITUNES", true};
    node->ResourceRight.ResourceName1 = "TREEVIEWPANELARROW";
  }
  // The colour a state's half of a background bitmap fills the node with.
  static QColor Ground(const char* back, bool second) {
    const QImage& img = GetResourceBMP(back)->Image();
    return img.pixelColor(second ? img.width() * 3 / 4 : img.width() / 4, img.height() / 2);
  }
  QImage GrabNode(TTreeViewPanel* node) {
    QApplication::processEvents();
    return node->Widget()->grab().toImage();
  }
};

TEST_F(TreeFixture, ChildNodePlacesIconLockTextAndEjectGlyphAtEachFactor) {
  for (double f : {1.0, 1.25, 1.5, 2.0}) {
    SetFactor(f);
    const int H = R(42 * f);
    TTreeViewPanel* node = Node(kBackupNode, 0, H);
    Backup(node);
    const QImage img = GrabNode(node);
    const QColor ground = Ground("TREEVIEWBACK_iOS7", false);
    ASSERT_EQ(img.pixelColor(1, 1), ground) << f;
    const QImage icon = GetResourcePNG("TREEVIEWPANELITUNESN", isptApp)->Image();
    const QImage lock = GetResourcePNG("TREEVIEWPANELLOCK", isptApp)->Image();
    const QImage eject = GetResourcePNG("TREEVIEWPANELARROW", isptApp)->Image();
    EXPECT_EQ(icon.width(), f >= 2 ? 44 : f >= 1.5 ? 33 : 22) << f;  // the variant for the factor
    EXPECT_EQ(node->GetRightSpace(), R(4 * f));
    // What the row must look like: the pictures, each at its own size, where the node's rules put them.
    const int x = R(4 * f), y = R((H - icon.height()) / 2.0);
    const int ejectLeft = 240 - R(4 * f) - eject.width(), ejectTop = R((H - eject.height()) / 2.0);
    QImage expected(img.size(), img.format());
    expected.fill(ground);
    {
      QPainter p(&expected);
      p.drawImage(x, y, icon);
      p.drawImage(x + R(16 * f), y + R(16 * f), lock);
      p.drawImage(ejectLeft, ejectTop, eject);
    }
    const int textLeft = x + icon.width() + R(6 * f);
    auto same = [&](const QRect& area) {
      for (int yy = area.top(); yy <= area.bottom(); ++yy)
        for (int xx = area.left(); xx <= area.right(); ++xx)
          if (img.pixel(xx, yy) != expected.pixel(xx, yy)) return QPoint(xx, yy);
      return QPoint(-1, -1);
    };
    EXPECT_EQ(same(QRect(0, 0, textLeft - 1, H)), QPoint(-1, -1)) << f << ": icon and lock";
    // Right of the text's end: the eject glyph alone.
    EXPECT_EQ(same(QRect(240 - R(16 * f) - R(4 * f), 0, R(16 * f) + R(4 * f), H)), QPoint(-1, -1))
        << f << ": eject glyph";
    // The text starts right of the icon, the second line below the first.
    const QRect first = InkBox(img, QRect(textLeft, 0, 120, R(26 * f)), ground);
    const QRect second = InkBox(img, QRect(textLeft, R(26 * f), 120, H - R(26 * f)), ground);
    EXPECT_LE(first.left(), textLeft + R(2 * f)) << f;
    EXPECT_LE(second.left(), textLeft + R(2 * f)) << f;
    EXPECT_GT(second.top(), first.bottom()) << f;
    // Nothing of the text left of where it starts: the icon and lock region matched the pictures alone.
    delete node;
  }
}

TEST_F(TreeFixture, EachKindPaintsItsOwnRow) {
  TTreeViewPanel* root = Node(kRootNode, 0, 26);
  root->SetText("iTunes Backups");
  TTreeViewPanel* normal = Node(kBackupNode, 30, 26);
  Backup(normal);
  normal->SetSubText("");
  TTreeViewPanel* current = Node(kBackupNode, 60, 26);
  Backup(current);
  current->SetSubText("");
  current->SetIsCurrentShow(true);
  TTreeViewPanel* padding = Node(kPaddingNode, 90, 14);
  Backup(padding);
  const QColor rootGround = Ground("TREEVIEWBACKPARENT_iOS7", false);
  const QColor rowGround = Ground("TREEVIEWBACK_iOS7", false), currentGround = Ground("TREEVIEWBACK_iOS7", true);
  ASSERT_NE(rowGround, currentGround);

  QImage img = GrabNode(root);
  EXPECT_EQ(img.pixelColor(2, 2), rootGround);
  const QRect rootText = InkBox(img, QRect(0, 2, 200, 20), rootGround);
  EXPECT_GE(rootText.left(), 6);
  EXPECT_LE(rootText.left(), 8);
  const QColor shadow = vcl::ToQColor(vcl::cl3DDkShadow);
  EXPECT_LE(std::abs(qGray(Darkest(img, rootText).rgb()) - qGray(shadow.rgb())), 3);

  img = GrabNode(current);
  EXPECT_EQ(img.pixelColor(2, 2), currentGround);
  // The current icon is the accent one: its strongest colour is not grey.
  const QColor iconColour = Darkest(img, QRect(4, 2, 14, 14));  // clear of the lock
  EXPECT_GT(iconColour.blue() - iconColour.red(), 100);
  img = GrabNode(normal);
  EXPECT_EQ(img.pixelColor(2, 2), rowGround);

  img = GrabNode(padding);  // the background only, whatever else it holds
  EXPECT_EQ(InkBox(img, img.rect(), Ground("TREEVIEWBACK_iOS7", false)), QRect());
}

TEST_F(TreeFixture, TextColourFollowsTheState) {
  QCursor::setPos(-1000, -1000);  // the pointer is elsewhere
  QApplication::processEvents();
  TTreeViewPanel* node = Node(kDeviceNode, 0, 26);
  QApplication::processEvents();
  ASSERT_FALSE(node->IsMouseEnter());
  node->SetText("No iDevice Detected");
  const QRect text(40, 2, 150, 22);
  auto colour = [&] { return Darkest(GrabNode(node), text); };
  auto grey = [](const QColor& c) { return qGray(c.rgb()); };
  EXPECT_LE(std::abs(grey(colour()) - 130), 3);
  node->CMMouseEnter();
  EXPECT_LE(std::abs(grey(colour()) - qGray(vcl::ToQColor(vcl::cl3DDkShadow).rgb())), 3);
  node->SetIsCurrentShow(true);
  EXPECT_LE(std::abs(grey(colour()) - 75), 3);
  node->SetEnabled(false);
  EXPECT_LE(std::abs(grey(colour()) - 139), 3);
}

TEST_F(TreeFixture, EjectAreaIsTheRightEndOfFolderBackupAndCacheNodes) {
  for (double f : {1.0, 1.25, 1.5, 2.0}) {
    SetFactor(f);
    const int W = 240, H = R(42 * f);
    const int edge = W - R(18 * f) - R(4 * f);  // presses right of it count
    const struct {
      TTreeNodeStyle type;
      int x, y;
      bool eject;
    } cases[] = {
        {kBackupNode, edge + 1, H / 2, true},  {kBackupNode, edge, H / 2, false},
        {kBackupNode, W - 2, H / 2, true},     {kBackupNode, W - 1, H / 2, false},
        {kBackupNode, edge + 1, 3, true},      {kBackupNode, edge + 1, 2, false},
        {kBackupNode, edge + 1, H - 3, true},  {kBackupNode, edge + 1, H - 2, false},
        {kCacheNode, edge + 1, H / 2, true},   {kFolderNode, edge + 1, H / 2, true},
        {kDeviceNode, edge + 1, H / 2, false}, {kRootNode, edge + 1, H / 2, false},
    };
    TTreeViewPanel* node = Node(kBackupNode, 0, H);
    for (const auto& c : cases) {
      node->SetStyle(c.type);
      EXPECT_EQ(node->IsInEjectArea(c.x, c.y), c.eject)
          << f << " eject area " << c.type.EjectArea << " role " << c.type.Role << " at " << c.x << "," << c.y;
    }
    // A real press, in the node's mapped coordinates, tells the click handler where it began.
    node->SetStyle(kBackupNode);
    bool ejectSeen = false;
    int clicks = 0;
    node->OnNormalClick = [&](vcl::TObject*) {
      ++clicks;
      ejectSeen = node->EjectPress();
    };
    QTest::mouseClick(node->Widget(), Qt::LeftButton, {}, QPoint(edge + 2, H / 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(ejectSeen);
    EXPECT_FALSE(node->EjectPress());
    QTest::mouseClick(node->Widget(), Qt::LeftButton, {}, QPoint(40, H / 2));
    EXPECT_EQ(clicks, 2);
    EXPECT_FALSE(ejectSeen);
    delete node;
  }
}

TEST_F(TreeFixture, RightGapMakesRoomForTheScrollBar) {
  auto* box = new vcl::TScrollBox(form);
  box->SetParent(form);
  box->SetBounds(0, 0, 260, 100);
  auto* node = new TTreeViewPanel(box, 200);
  node->SetParent(box);
  node->SetBounds(0, 0, 200, 26);
  EXPECT_EQ(node->GetRightSpace(), 4);
  node->SetTop(300);  // the tree is now taller than its box
  EXPECT_EQ(node->GetRightSpace(), 28);
  settings::SetVScrollBarWidth(17);
  EXPECT_EQ(node->GetRightSpace(), 17);
}

TEST_F(TreeFixture, DraggingOffTheNodeCancelsTheClickAndItsPressedLook) {
  TTreeViewPanel* node = Node(kBackupNode, 0, 26);
  Backup(node);
  int clicks = 0;
  node->OnNormalClick = [&](vcl::TObject*) { ++clicks; };
  QWidget* w = node->Widget();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(60, 10));
  EXPECT_TRUE(node->IsPressed());
  EXPECT_EQ(GrabNode(node).pixelColor(2, 2), Ground("TREEVIEWBACK_iOS7", true));  // pressed: the second state
  QTest::mouseMove(w, QPoint(60, 70));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(60, 70));
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(node->IsPressed());
  EXPECT_EQ(GrabNode(node).pixelColor(2, 2), Ground("TREEVIEWBACK_iOS7", false));
  // Released on the node's very edge: still over it.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(60, 10));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(240, 26));
  EXPECT_EQ(clicks, 1);
}

TEST_F(TreeFixture, NodeFreedByItsOwnClickIsLeftAlone) {
  TTreeViewPanel* node = Node(kBackupNode, 0, 26);
  bool freed = false;
  node->OnNormalClick = [&](vcl::TObject*) {
    delete node;
    freed = true;
  };
  QTest::mouseClick(node->Widget(), Qt::LeftButton, {}, QPoint(60, 10));
  QApplication::processEvents();
  EXPECT_TRUE(freed);
}

// Counts how often a TiTunesCacheInfo is freed.
struct CountedCacheInfo : TiTunesCacheInfo {
  explicit CountedCacheInfo(int& freed) : freed_(freed) {}
  ~CountedCacheInfo() override { ++freed_; }
  int& freed_;
};

// An object someone else keeps, as the backups manager keeps a backup.
struct KeptObject : rtl::TObject {
  std::string Path = "/backups/00008030-001A/";
};

TEST_F(TreeFixture, NodeFreesCacheAndDriveDataButNotTheBackupOrDevice) {
  int cacheFreed = 0;
  KeptObject backup;
  rtl::TObject device;
  {
    TTreeViewPanel* node = Node(kBackupNode, 0, 26);
    node->SetData(TTreeNodeData::Referring(&backup));
    EXPECT_EQ(node->DataObject<KeptObject>(), &backup);
    EXPECT_EQ(node->DataObject<TiTunesCacheInfo>(), nullptr);
    EXPECT_EQ(node->DataObject<TDriverInfo>(), nullptr);
    delete node;
  }
  EXPECT_EQ(backup.Path, "/backups/00008030-001A/");  // still alive and whole

  TTreeViewPanel* cache = Node(kCacheNode, 0, 26);
  auto info = std::make_unique<CountedCacheInfo>(cacheFreed);
  info->Path = "/music/iPod Photo Cache";
  cache->SetData(TTreeNodeData::Owning(std::move(info)));
  ASSERT_NE(cache->DataObject<TiTunesCacheInfo>(), nullptr);
  EXPECT_EQ(cache->DataObject<TiTunesCacheInfo>()->Path, "/music/iPod Photo Cache");
  EXPECT_EQ(cache->DataObject<KeptObject>(), nullptr);
  cache->SetData(TTreeNodeData::Owning(std::make_unique<CountedCacheInfo>(cacheFreed)));
  EXPECT_EQ(cacheFreed, 1);  // replaced data goes at once
  delete cache;
  EXPECT_EQ(cacheFreed, 2);

  TTreeViewPanel* drive = Node(kFolderNode, 0, 26);
  drive->SetData(TTreeNodeData::Owning(std::make_unique<TDriverInfo>()));
  EXPECT_NE(drive->DataObject<TDriverInfo>(), nullptr);  // freed with the node (sanitizers watch)
  TTreeViewPanel* phone = Node(kDeviceNode, 30, 26);
  phone->SetData(TTreeNodeData::Referring(&device));
  EXPECT_EQ(phone->DataObject<rtl::TObject>(), &device);
  delete form;  // the form frees its nodes; the device model stays with its owner (sanitizers watch)
  form = new vcl::TForm(nullptr);
}

TEST_F(TreeFixture, FatherAndChildrenForgetANodeThatIsFreed) {
  TTreeViewPanel* root = Node(kRootNode, 0, 26);
  TTreeViewPanel* a = Node(kBackupNode, 26, 26);
  TTreeViewPanel* b = Node(kBackupNode, 52, 26);
  root->AddChildNode(a);
  b->SetFatherNode(root);  // as the main window links them: father set, child appended
  root->ChildNodes().push_back(b);
  EXPECT_EQ(a->FatherNode(), root);
  delete a;
  EXPECT_EQ(root->ChildNodes(), std::vector<TTreeViewPanel*>{b});
  delete root;
  EXPECT_EQ(b->FatherNode(), nullptr);
}

TEST_F(TreeFixture, NextPaintAfterADpiChangeMeasuresTheNodeToItsParent) {
  auto* holder = new vcl::TCustomControl(form);
  holder->SetParent(form);
  holder->SetBounds(0, 0, 300, 200);
  auto* node = new TTreeViewPanel(holder);  // the plain constructor: measured at its first paint
  node->SetParent(holder);
  node->SetBounds(0, 0, 120, 26);
  GrabNode(node);
  EXPECT_EQ(node->Width(), 300);
  holder->SetWidth(350);
  GrabNode(node);
  EXPECT_EQ(node->Width(), 300);  // same DPI: nothing to do
  SetFactor(2);
  holder->SetWidth(500);
  node->Repaint();
  GrabNode(node);
  EXPECT_EQ(node->Width(), 500);
  EXPECT_EQ(node->Canvas().Font.PixelsPerInch, 192);
}

TEST_F(TreeFixture, DragSendsTheVerticalDistanceToTheMainWindow) {
  std::vector<intptr_t> moves;
  win::WNDCLASS wc;
  wc.lpszClassName = "TreeDragTestMain";
  wc.lpfnWndProc = [&](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (msg == WM_TREEVIEWPANEL_DRAG) moves.push_back(static_cast<intptr_t>(w));
    return win::DefWindowProc(h, msg, w, l);
  };
  ASSERT_TRUE(win::RegisterClass(wc));
  const win::HWND main = win::CreateWindow(wc.lpszClassName, "main");
  TTreeViewPanel* node = Node(kBackupNode, 0, 26);
  QWidget* w = node->Widget();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(60, 10));
  QTest::mouseMove(w, QPoint(64, 10));  // sideways only: nothing to tell
  QTest::mouseMove(w, QPoint(64, 13));  // no main window known yet: nothing sent
  settings::SetMainFormHandle(static_cast<int32_t>(main));
  QTest::mouseMove(w, QPoint(64, 15));  // 5 below the press, the last position remembered
  QTest::mouseMove(w, QPoint(70, 15));
  QTest::mouseMove(w, QPoint(70, 20));
  QTest::mouseMove(w, QPoint(70, 12));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(70, 12));
  QTest::mouseMove(w, QPoint(70, 30));  // the button is up: nothing
  EXPECT_EQ(moves, (std::vector<intptr_t>{5, 5, -8}));
  settings::SetMainFormHandle(0);
  win::DestroyWindow(main);
  win::UnregisterClass(wc.lpszClassName);
}

TEST_F(TreeFixture, OverlayOfTheTreeCoversItsNodes) {
  TTreeViewPanel* node = Node(kBackupNode, 0, 26);
  const QColor before = GrabNode(node).pixelColor(2, 2);
  TCommonController* c = TCommonController::GetInstance();
  c->AddControlNeedMask("ScrollBoxLeft", AsIControl(form));
  c->SetControlsIsAvailable(true);
  node->Invalidate();
  const QColor after = GrabNode(node).pixelColor(2, 2);
  EXPECT_LT(qGray(after.rgb()), qGray(before.rgb()) - 20);
  c->SetControlsIsAvailable(false);
  c->DelControlNeedMask("ScrollBoxLeft");
}

}  // namespace
}  // namespace lumora
