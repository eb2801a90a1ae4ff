/*
 * Builds one descriptor per TiDeviceType from shared tab entries and a builder per family
 * (Connected, IPod, Backup, Cache, Nothing), then answers tab, copier, info-panel and tree-node
 * questions from those descriptors. The descriptors are built into a static table on the first
 * SourceKindOf call and only read after that. Backup starts from Connected's descriptor and
 * overrides a few fields, so it depends on the order of Connected's tabs. Any kind outside the
 * enumeration is served the itNone descriptor.
 */
#include "mainwindow/source_kinds.h"

namespace lumora {

namespace {

// The tabs' texts carry the blanks the strip's segments are measured with; a device's and a backup's differ.
const TTabEntry kCameraRoll{TMainTab::mtCameraRoll, "        Camera Roll        ",    nullptr, "cameranormal.svg",
                            "cameraselect.svg",     &TiDevice::Photo_CameraRoll_Exist};
const TTabEntry kLibrary{TMainTab::mtLibrary, "        Library        ", nullptr,
                         "librarynormal.svg", "libraryselect.svg",       &TiDevice::Photo_Library_Exist};
const TTabEntry kAlbums{TMainTab::mtAlbums, "        Albums        ", nullptr,
                        "albumnormal.svg",  "albumselect.svg",        &TiDevice::Photo_Albums_Exist};
const TTabEntry kPerson{TMainTab::mtPerson, "        Person        ", nullptr,
                        "personnormal.svg", "personselect.svg",       &TiDevice::Photo_Person_Exist};

TSourceKind Connected(TiDeviceType kind, const char* name) {
  TSourceKind d;
  d.kind = kind;
  d.family = TSourceFamily::sfConnected;
  d.displayName = name;
  d.statusRow = TStatusRow::srPhone;
  // The shared kCameraRoll has no recents text, so the connected kinds take a copy and set it
  // there. The iPods use kCameraRoll as it stands, so they show "Camera Roll" at any iOS version.
  TTabEntry cameraRoll = kCameraRoll;
  cameraRoll.recentsText = "        Recents         ";
  // The strip order is Camera Roll, Library, Shared, Albums, Person. Backup changes tabs[0] and
  // tabs[2] by index, so reordering these entries changes which tabs it rewrites.
  d.tabs = {cameraRoll,
            kLibrary,
            {TMainTab::mtShared, "         Shared         ", nullptr, "sharednormal.svg", "sharedselect.svg",
             &TiDevice::Photo_Shared_Exist},
            kAlbums,
            kPerson};
  d.tabVersion = TVersionFrom::vfDevice;
  d.cameraRollView = TCameraRollView::cvLibrary;
  d.firstView = TFirstView::fvCameraRollAlbum;
  d.photoLibrary = d.photoDatabase = d.copyOptionsPanel = true;
  d.takenDateOnCameraRoll = d.albumOnAlbums = d.personOnPerson = true;
  d.convertHeic = d.livePhoto = true;
  // The same copier serves every device view. cacheCopier stays cpNone, so the cache tab copies
  // nothing for a phone.
  d.copier = d.cameraRollCopier = TCopier::cpConnector;
  return d;
}

TSourceKind IPod(TiDeviceType kind, const char* name, TStatusRow row, const char* caption, int percent,
                 TCameraRollView cameraRoll, TFirstView first) {
  TSourceKind d;
  d.kind = kind;
  d.family = TSourceFamily::sfiPod;
  d.displayName = name;
  d.statusRow = row;
  // iPods have no Shared or Person tab and no photo library. tabVersion stays vfNone.
  d.tabs = {kCameraRoll, kLibrary, kAlbums};
  d.cameraRollView = cameraRoll;
  d.loadingCaption = caption;
  d.loadingPercent = percent;
  d.firstView = first;
  d.photoDatabase = d.copyOptionsPanel = true;
  d.pictureFiles = TPictureFiles::pfiPodPhotos;
  // Only the Windows iPod reads pictures below its drive. Any other kind passed here, which in
  // practice is the Mac iPod, uses iPodPathMac.
  d.pictureRoot = kind == itiPodWindows ? &TiDevice::iPodDriveWindows : &TiDevice::iPodPathMac;
  d.albumOnAlbums = d.fullResolution = true;
  d.copier = TCopier::cpiPodPhotoDatabase;
  d.cameraRollCopier = TCopier::cpiPodCameraRoll;
  return d;
}

TSourceKind Backup() {
  // A null name leaves displayName null, which tells callers to keep the name they already had.
  TSourceKind d = Connected(itiTunes, nullptr);
  d.family = TSourceFamily::sfBackup;
  d.statusRow = TStatusRow::srPhone;
  d.tabs[0].recentsText = "       Recents        ";
  d.tabs[2].text = "        Shared        ";
  d.tabVersion = TVersionFrom::vfBackup;
  d.firstView = TFirstView::fvNone;  // a backup has a node of its own
  d.copier = d.cameraRollCopier = TCopier::cpBackup;
  return d;
}

TSourceKind Cache() {
  TSourceKind d;
  d.kind = itiTunesCache;
  d.family = TSourceFamily::sfCache;
  d.statusRow = TStatusRow::srPhone;
  // This is the only tab, with no recents text. Its null offered flag means the tab is always
  // offered.
  d.tabs = {{TMainTab::mtiTunesCache, "        iTunes Cache        ", nullptr, "", "", nullptr}};
  d.tileFileMenu = false;
  d.pictureFiles = TPictureFiles::pfCacheFolder;
  d.pictureRoot = &TiDevice::iPodPathiTunesCache;
  // Only cacheCopier is set, so every other tab of a cache maps to cpNone.
  d.cacheCopier = TCopier::cpCache;
  return d;
}

TSourceKind Nothing() {
  TSourceKind d;
  // itNone has an empty name, unlike the null name of a backup or cache. Every other field keeps
  // its default.
  d.displayName = "";
  return d;
}

// Every kind's descriptor, made once. The switch names every kind and has no default: the compiler
// (-Werror=switch) refuses a kind without one.
TSourceKind MakeSourceKind(TiDeviceType kind) {
  switch (kind) {
    case itiPodTouch: return Connected(kind, "iPod Touch");
    case itiPhone: return Connected(kind, "iPhone");
    case itiPad: return Connected(kind, "iPad");
    case itiPodMAC:
      return IPod(kind, "Mac Formatted iPod", TStatusRow::srMac, "Reading From Mac Formatted iPod...", 40,
                  TCameraRollView::cvMaciPod, TFirstView::fvAlbums);
    case itiPodWindows:
      return IPod(kind, "iPod", TStatusRow::srPod, "Reading From iPod ...", 30, TCameraRollView::cvWindowsiPod,
                  TFirstView::fvCameraRollOrAlbums);
    case itiTunesCache: return Cache();
    case itiTunes: return Backup();
    case itNone: return Nothing();
  }
  return Nothing();  // a value outside the enumeration
}

// The table has one slot for each value from 0 to itNone. SourceKindOf indexes it by the kind's
// number.
constexpr int kKinds = itNone + 1;

const TSourceKind* MakeTable() {
  // This table is static, so the reference SourceKindOf returns stays valid for the life of the
  // program.
  static TSourceKind table[kKinds];
  for (int k = 0; k < kKinds; ++k) table[k] = MakeSourceKind(TiDeviceType(k));
  return table;
}

}  // namespace

// A number is cast straight to the view: 3 gives mtCameraRoll, while 0 or 7 gives mtNone.
TMainTab MainTabOf(int dataType) { return dataType >= 1 && dataType <= 6 ? TMainTab(dataType) : TMainTab::mtNone; }

bool TabShowsAlbumList(TMainTab tab) {
  return tab == TMainTab::mtLibrary || tab == TMainTab::mtShared || tab == TMainTab::mtAlbums;
}

TInfoPanelKind InfoPanelKindOf(int tag) {
  // Any int is cast first and kept only when it matches a listed kind. Tags 8, 10, 11, negatives
  // and numbers above 14 fall through to ipNote.
  const auto kind = static_cast<TInfoPanelKind>(tag);
  switch (kind) {
    case TInfoPanelKind::ipNone:
    case TInfoPanelKind::ipUpdate:
    case TInfoPanelKind::ipPairingNeeded:
    case TInfoPanelKind::ipNotPaired:
    case TInfoPanelKind::ipNote:
    case TInfoPanelKind::ipMonitorDpi:
    case TInfoPanelKind::ipDiskFull:
    case TInfoPanelKind::ipFastBackupFolder:
    case TInfoPanelKind::ipPrivacy:
    case TInfoPanelKind::ipFullBackupFolder:
    case TInfoPanelKind::ipBackupIncomplete:
    case TInfoPanelKind::ipBackupDamaged: return kind;
  }
  return TInfoPanelKind::ipNote;
}

TSourceNodeLook SourceNodeLook(TSourceNode node) {
  // Root nodes are headings. A device node can be clicked but has no eject area. Folders and
  // caches have both an eject area and path text, and a backup has only the eject area. Padding
  // and unknown values get all flags false.
  switch (node) {
    case TSourceNode::snDeviceRoot:
    case TSourceNode::snFolderRoot:
    case TSourceNode::snBackupsRoot:
    case TSourceNode::snCachesRoot: return {true, false, false, false};
    case TSourceNode::snDevice: return {false, true, false, false};
    case TSourceNode::snFolder:
    case TSourceNode::snCache: return {false, true, true, true};
    case TSourceNode::snBackup: return {false, true, true, false};
    case TSourceNode::snPadding: break;
  }
  return {};
}

const TSourceKind& SourceKindOf(TiDeviceType kind) {
  // This static local runs MakeTable exactly once, on the first call.
  static const TSourceKind* const table = MakeTable();
  // Out-of-range values such as 42 read the itNone row.
  return table[kind >= 0 && kind < kKinds ? kind : itNone];
}

bool IsPhoneKind(TiDeviceType kind) { return SourceKindOf(kind).family == TSourceFamily::sfConnected; }

bool IsiPodKind(TiDeviceType kind) { return SourceKindOf(kind).family == TSourceFamily::sfiPod; }

bool IsDeviceKind(TiDeviceType kind) { return IsPhoneKind(kind) || IsiPodKind(kind); }

// Returns null for a backup or cache and "" for itNone.
const char* iDeviceKindDisplayName(TiDeviceType kind) { return SourceKindOf(kind).displayName; }

std::string MainTabText(const TTabEntry& entry, int iosMajor) {
  // An iPhone shows "Camera Roll" at iOS 12 and "Recents" at 13, 16 or 0. A kind with no
  // recentsText always shows its text.
  const bool recents = entry.recentsText && (iosMajor == 0 || iosMajor >= 13);
  return recents ? entry.recentsText : entry.text;
}

std::string CameraRollTabText(TiDeviceType kind, int iosMajor) {
  // Returns the first camera-roll entry. The cache and itNone have none, so they get "".
  for (const TTabEntry& entry : SourceKindOf(kind).tabs)
    if (entry.tab == TMainTab::mtCameraRoll) return MainTabText(entry, iosMajor);
  return {};
}

TTabCheck CheckTab(TiDeviceType kind, TMainTab tab) {
  switch (tab) {
    case TMainTab::mtLibrary:
    case TMainTab::mtShared:
    case TMainTab::mtCameraRoll:
    case TMainTab::mtAlbums:
    // Device views need only a kind other than itNone. Whether the model actually has the view is
    // not checked here.
    case TMainTab::mtPerson: return kind == itNone ? TTabCheck::tcNoDevice : TTabCheck::tcOk;
    case TMainTab::mtiTunesCache:
      // The cache view is accepted only for the cache family. Every other kind gets tcNoCache.
      return SourceKindOf(kind).family == TSourceFamily::sfCache ? TTabCheck::tcOk : TTabCheck::tcNoCache;
    case TMainTab::mtNone: break;
  }
  return TTabCheck::tcNoView;
}

TCopier CopierFor(TiDeviceType kind, TMainTab tab) {
  const TSourceKind& d = SourceKindOf(kind);
  switch (tab) {
    // The camera-roll and cache tabs have copiers of their own. For an iPod, the camera roll uses
    // cpiPodCameraRoll while the other device views use cpiPodPhotoDatabase.
    case TMainTab::mtCameraRoll: return d.cameraRollCopier;
    case TMainTab::mtiTunesCache: return d.cacheCopier;
    case TMainTab::mtLibrary:
    case TMainTab::mtShared:
    case TMainTab::mtAlbums:
    case TMainTab::mtPerson: return d.copier;
    case TMainTab::mtNone: break;
  }
  return TCopier::cpNone;
}

}  // namespace lumora
