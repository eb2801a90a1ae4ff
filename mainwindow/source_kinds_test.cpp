// What each kind of source offers, written out by hand from how the window behaves with each kind: its
// name, its status row, its tabs in the strip's order with their texts, what a copy from each tab does and
// which option boxes it shows; and the tree's node kinds.
#include "mainwindow/source_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mainwindow/copy_plan.h"
#include "mainwindow/target_paths.h"

namespace lumora {
namespace {

const TiDeviceType kAllKinds[] = {itiPodTouch,   itiPhone,      itiPad,   itiPodMAC,
                                  itiPodWindows, itiTunesCache, itiTunes, itNone};

// The tabs of a kind as the strip shows them when every view exists: "DataType:text|..." at an iOS version.
std::string Tabs(TiDeviceType kind, int ios) {
  std::string out;
  for (const TTabEntry& entry : SourceKindOf(kind).tabs)
    out += std::to_string(static_cast<int>(entry.tab)) + ":" + MainTabText(entry, ios) + "|";
  return out;
}

TEST(SourceKindsTest, NamesRowsAndFamilies) {
  struct {
    TiDeviceType kind;
    const char* name;  // null: none of its own
    TStatusRow row;
    bool phone, ipod;
  } cases[] = {
      {itiPodTouch, "iPod Touch", TStatusRow::srPhone, true, false},
      {itiPhone, "iPhone", TStatusRow::srPhone, true, false},
      {itiPad, "iPad", TStatusRow::srPhone, true, false},
      {itiPodMAC, "Mac Formatted iPod", TStatusRow::srMac, false, true},
      {itiPodWindows, "iPod", TStatusRow::srPod, false, true},
      {itiTunesCache, nullptr, TStatusRow::srPhone, false, false},
      {itiTunes, nullptr, TStatusRow::srPhone, false, false},
      {itNone, "", TStatusRow::srNone, false, false},
  };
  for (const auto& c : cases) {
    const char* name = iDeviceKindDisplayName(c.kind);
    if (!c.name)
      EXPECT_EQ(name, nullptr) << c.kind;
    else
      EXPECT_STREQ(name, c.name) << c.kind;
    EXPECT_EQ(SourceKindOf(c.kind).statusRow, c.row) << c.kind;
    EXPECT_EQ(IsPhoneKind(c.kind), c.phone) << c.kind;
    EXPECT_EQ(IsiPodKind(c.kind), c.ipod) << c.kind;
    EXPECT_EQ(IsDeviceKind(c.kind), c.phone || c.ipod) << c.kind;
    EXPECT_EQ(SourceKindOf(c.kind).kind, c.kind);
  }
  // A value outside the enumeration reads as nothing.
  EXPECT_EQ(SourceKindOf(TiDeviceType(42)).kind, itNone);
}

TEST(SourceKindsTest, TabsInTheStripsOrderWithTheirTexts) {
  const std::string device12 =
      "3:        Camera Roll        |1:        Library        |2:         Shared         |4:        Albums        |"
      "6:        Person        |";
  const std::string device16 =
      "3:        Recents         |1:        Library        |2:         Shared         |4:        Albums        |"
      "6:        Person        |";
  struct {
    TiDeviceType kind;
    int ios;
    std::string tabs;
  } cases[] = {
      {itiPhone, 12, device12},
      {itiPhone, 16, device16},
      {itiPhone, 13, device16},
      {itiPhone, 0, device16},  // an unknown version is taken as a new one
      {itiPad, 16, device16},
      {itiPodTouch, 9, device12},
      {itiTunes, 12,
       "3:        Camera Roll        |1:        Library        |2:        Shared        |4:        Albums        |"
       "6:        Person        |"},
      {itiTunes, 15,
       "3:       Recents        |1:        Library        |2:        Shared        |4:        Albums        |"
       "6:        Person        |"},
      {itiPodWindows, 16, "3:        Camera Roll        |1:        Library        |4:        Albums        |"},
      {itiPodMAC, 0, "3:        Camera Roll        |1:        Library        |4:        Albums        |"},
      {itiTunesCache, 0, "5:        iTunes Cache        |"},
      {itNone, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tabs(c.kind, c.ios), c.tabs) << c.kind << " iOS " << c.ios;
  // Each tab but the cache's is offered only when the model has that view.
  for (TiDeviceType kind : kAllKinds)
    for (const TTabEntry& entry : SourceKindOf(kind).tabs)
      EXPECT_EQ(entry.offered == nullptr, entry.tab == TMainTab::mtiTunesCache) << kind;
  EXPECT_EQ(SourceKindOf(itiPhone).tabs[0].offered, &TiDevice::Photo_CameraRoll_Exist);
  EXPECT_EQ(SourceKindOf(itiTunes).tabs[4].offered, &TiDevice::Photo_Person_Exist);
}

TEST(SourceKindsTest, WhatACopyFromEachTabDoes) {
  // Per kind, the copier of tabs 1 to 6 (Library, Shared, Camera Roll, Albums, iTunes Cache, Person):
  // d device (the connector), r iPod camera roll, p iPod Photo Database, b backup, c cache, - nothing.
  struct {
    TiDeviceType kind;
    const char* copiers;
    const char* checks;  // per tab: o ok, d "No iDevice connected", c "No iTunes Photo Cache"
    bool panel;          // the options panel opens first (on any tab but the cache's)
  } cases[] = {
      {itiPhone, "dddd-d", "ooooco", true},       {itiPad, "dddd-d", "ooooco", true},
      {itiPodTouch, "dddd-d", "ooooco", true},    {itiPodWindows, "pprp-p", "ooooco", true},
      {itiPodMAC, "pprp-p", "ooooco", true},      {itiTunes, "bbbb-b", "ooooco", true},
      {itiTunesCache, "----c-", "oooooo", false}, {itNone, "------", "ddddcd", false},
  };
  auto letter = [](TCopier c) {
    switch (c) {
      case TCopier::cpNone: return '-';
      case TCopier::cpConnector: return 'd';
      case TCopier::cpiPodCameraRoll: return 'r';
      case TCopier::cpiPodPhotoDatabase: return 'p';
      case TCopier::cpBackup: return 'b';
      case TCopier::cpCache: return 'c';
    }
    return '?';
  };
  auto check = [](TTabCheck c) {
    switch (c) {
      case TTabCheck::tcOk: return 'o';
      case TTabCheck::tcNoDevice: return 'd';
      case TTabCheck::tcNoCache: return 'c';
      case TTabCheck::tcNoView: return 'n';
    }
    return '?';
  };
  for (const auto& c : cases) {
    std::string copiers, checks;
    for (int tab = 1; tab <= 6; ++tab) {
      copiers += letter(CopierFor(c.kind, MainTabOf(tab)));
      checks += check(CheckTab(c.kind, MainTabOf(tab)));
    }
    EXPECT_EQ(copiers, c.copiers) << c.kind;
    EXPECT_EQ(checks, c.checks) << c.kind;
    EXPECT_EQ(SourceKindOf(c.kind).copyOptionsPanel, c.panel) << c.kind;
    EXPECT_EQ(CopierFor(c.kind, TMainTab::mtNone), TCopier::cpNone);
    EXPECT_EQ(CheckTab(c.kind, MainTabOf(0)), TTabCheck::tcNoView);
    EXPECT_EQ(CheckTab(c.kind, MainTabOf(7)), TTabCheck::tcNoView);
  }
}

TEST(SourceKindsTest, OptionBoxesOnEachTab) {
  // Per kind and tab 1..6, the boxes shown: t taken date, a album, p person, f full resolution, h convert
  // HEIC, l Live Photo.
  struct {
    TiDeviceType kind;
    const char* boxes[6];
  } cases[] = {
      {itiPhone, {"hl", "hl", "thl", "ahl", "hl", "phl"}}, {itiTunes, {"hl", "hl", "thl", "ahl", "hl", "phl"}},
      {itiPodWindows, {"f", "f", "f", "af", "f", "f"}},    {itiPodMAC, {"f", "f", "f", "af", "f", "f"}},
      {itiTunesCache, {"", "", "", "", "", ""}},           {itNone, {"", "", "", "", "", ""}},
  };
  for (const auto& c : cases) {
    for (int tab = 1; tab <= 6; ++tab) {
      const TCopyOptionVisibility v = CopyOptionVisibility(c.kind, MainTabOf(tab));
      std::string got;
      if (v.takenDate) got += 't';
      if (v.album) got += 'a';
      if (v.person) got += 'p';
      if (v.fullResolution) got += 'f';
      if (v.convertHeic) got += 'h';
      if (v.livePhoto) got += 'l';
      EXPECT_EQ(got, c.boxes[tab - 1]) << c.kind << " tab " << tab;
    }
  }
}

TEST(SourceKindsTest, ViewsOfEachKind) {
  struct {
    TiDeviceType kind;
    TCameraRollView cameraRoll;
    TFirstView first;
    const char* caption;  // null: named after the device
    int percent;
    bool library, photoDatabase;
    TPictureFiles pictures;
    std::string TiDevice::*pictureRoot;
  } cases[] = {
      {itiPhone, TCameraRollView::cvLibrary, TFirstView::fvCameraRollAlbum, nullptr, 40, true, true,
       TPictureFiles::pfNone, nullptr},
      {itiPodTouch, TCameraRollView::cvLibrary, TFirstView::fvCameraRollAlbum, nullptr, 40, true, true,
       TPictureFiles::pfNone, nullptr},
      {itiTunes, TCameraRollView::cvLibrary, TFirstView::fvNone, nullptr, 40, true, true, TPictureFiles::pfNone,
       nullptr},
      {itiPodWindows, TCameraRollView::cvWindowsiPod, TFirstView::fvCameraRollOrAlbums, "Reading From iPod ...", 30,
       false, true, TPictureFiles::pfiPodPhotos, &TiDevice::iPodDriveWindows},
      {itiPodMAC, TCameraRollView::cvMaciPod, TFirstView::fvAlbums, "Reading From Mac Formatted iPod...", 40, false,
       true, TPictureFiles::pfiPodPhotos, &TiDevice::iPodPathMac},
      {itiTunesCache, TCameraRollView::cvNone, TFirstView::fvNone, nullptr, 40, false, false,
       TPictureFiles::pfCacheFolder, &TiDevice::iPodPathiTunesCache},
      {itNone, TCameraRollView::cvNone, TFirstView::fvNone, nullptr, 40, false, false, TPictureFiles::pfNone, nullptr},
  };
  for (const auto& c : cases) {
    const TSourceKind& d = SourceKindOf(c.kind);
    EXPECT_EQ(d.cameraRollView, c.cameraRoll) << c.kind;
    EXPECT_EQ(d.firstView, c.first) << c.kind;
    EXPECT_STREQ(d.loadingCaption ? d.loadingCaption : "(device)", c.caption ? c.caption : "(device)") << c.kind;
    EXPECT_EQ(d.loadingPercent, c.percent) << c.kind;
    EXPECT_EQ(d.photoLibrary, c.library) << c.kind;
    EXPECT_EQ(d.photoDatabase, c.photoDatabase) << c.kind;
    EXPECT_EQ(d.pictureFiles, c.pictures) << c.kind;
    EXPECT_EQ(d.pictureRoot, c.pictureRoot) << c.kind;
  }
  for (TiDeviceType kind : kAllKinds) EXPECT_EQ(SourceKindOf(kind).tileFileMenu, kind != itiTunesCache) << kind;
  // The camera roll's name the copy's folders take, as the backup's strip shows it.
  EXPECT_EQ(CameraRollTabText(itiTunes, 12), "        Camera Roll        ");
  EXPECT_EQ(CameraRollTabText(itiTunes, 14), "       Recents        ");
  EXPECT_EQ(CameraRollTabText(itiTunesCache, 14), "");
  for (int t = 0; t <= 7; ++t) EXPECT_EQ(TabShowsAlbumList(MainTabOf(t)), t == 1 || t == 2 || t == 4) << t;
}

// The info panel's Tag names its kind; a number that names none is a note with an OK button.
TEST(SourceKindsTest, InfoPanelKindOfATag) {
  const std::set<int> kinds = {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 13, 14};
  for (int tag = -2; tag <= 16; ++tag)
    EXPECT_EQ(static_cast<int>(InfoPanelKindOf(tag)), kinds.count(tag) ? tag : 4) << tag;
}

TEST(SourceKindsTest, TreeNodeLooks) {
  struct {
    TSourceNode node;
    const char* look;  // r root, c child, e eject area, p path text; "" a padding node
  } cases[] = {
      {TSourceNode::snDeviceRoot, "r"}, {TSourceNode::snFolderRoot, "r"}, {TSourceNode::snBackupsRoot, "r"},
      {TSourceNode::snCachesRoot, "r"}, {TSourceNode::snDevice, "c"},     {TSourceNode::snFolder, "cep"},
      {TSourceNode::snBackup, "ce"},    {TSourceNode::snCache, "cep"},    {TSourceNode::snPadding, ""},
  };
  for (const auto& c : cases) {
    const TSourceNodeLook l = SourceNodeLook(c.node);
    std::string got;
    if (l.root) got += 'r';
    if (l.child) got += 'c';
    if (l.ejectArea) got += 'e';
    if (l.pathText) got += 'p';
    EXPECT_EQ(got, c.look) << static_cast<int>(c.node);
  }
}

}  // namespace
}  // namespace lumora
