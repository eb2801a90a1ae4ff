#pragma once
// What differs between the kinds of source the window reads (a connected iPhone, iPad or iPod touch, a
// Windows- or Mac-formatted iPod, an iTunes backup, an iTunes photo cache): one descriptor per TiDeviceType
// saying its display name, its row of the connection status panel, the tabs it offers, how its device node
// is first shown, which copy options it has and which copier copies it. The window asks the descriptor
// instead of branching on the kind, so a new kind is one more row here. Also the names of the main tabs and
// of the info panel's kinds. Toolkit-free.
#include <string>
#include <vector>

#include "catalogue/idevice.h"

namespace lumora {

// The views of the main tab strip; the numbers are the tabs' DataType.
enum class TMainTab {
  mtNone = 0,
  mtLibrary = 1,
  mtShared = 2,
  mtCameraRoll = 3,
  mtAlbums = 4,
  mtiTunesCache = 5,
  mtPerson = 6
};
// A tab's DataType as a view; mtNone for any number that names none.
TMainTab MainTabOf(int dataType);
// The album list stands beside the library, shared and albums views.
bool TabShowsAlbumList(TMainTab tab);

// The tabs of the connection guide (their DataType): how to connect each kind of device, and what to do
// without iTunes.
enum class TGuideTab { gtiPhone = 1, gtMaciPod = 2, gtiPod = 3, gtNoiTunes = 4 };

// The kinds of the info panel; the numbers are the panel's Tag.
enum class TInfoPanelKind {
  ipNone = 0,              // none shown yet; like ipNote
  ipUpdate = 1,            // a newer version: Download / Remind Me Later
  ipPairingNeeded = 2,     // the device asks to be trusted
  ipNotPaired = 3,         // the device is not paired
  ipNote = 4,              // a note with an OK button (also any number that names no kind)
  ipMonitorDpi = 5,        // moved onto a monitor of another DPI: Reload Data / Ignore
  ipDiskFull = 6,          // the close button opens the page about a full disk
  ipFastBackupFolder = 7,  // the fast backup folder cannot be reached
  ipPrivacy = 9,           // the privacy policy in brief (the tall panel)
  ipFullBackupFolder = 12,
  ipBackupIncomplete = 13,  // a backup whose snapshot did not finish
  ipBackupDamaged = 14,     // a backup that cannot be read: Open Backup / Rename Backup
};
// The panel's Tag as a kind; ipNote for any number that names none.
TInfoPanelKind InfoPanelKindOf(int tag);

// The kinds of the source tree's nodes: the value a node carries for the window (the tree control only
// stores it).
enum class TSourceNode {
  snDeviceRoot,
  snFolderRoot,
  snBackupsRoot,
  snCachesRoot,
  snDevice,
  snFolder,
  snBackup,
  snCache,
  snPadding
};
// How the tree control draws and handles a node of a kind.
struct TSourceNodeLook {
  bool root = false;       // a heading
  bool child = false;      // a source the user can click (else a padding spacer, when no root either)
  bool ejectArea = false;  // its right end is an eject button
  bool pathText = false;   // its text is a path, shortened in the middle
};
TSourceNodeLook SourceNodeLook(TSourceNode node);
// The kind of a tree node, as the window gave it to the node.
template <class TNode>
TSourceNode SourceNodeOf(const TNode& node) {
  return static_cast<TSourceNode>(node.OwnerKind());
}

// The groups of kinds whose reading and copying share one way.
enum class TSourceFamily {
  sfNone,       // nothing is read
  sfConnected,  // a device the connector serves (its library read and its files copied by Ostlink)
  sfiPod,       // a classic iPod read from its drive
  sfBackup,     // an iTunes backup
  sfCache       // an iTunes photo cache
};

// The row of the connection status panel that shows a kind.
enum class TStatusRow { srNone, srPhone, srPod, srMac };

// Who copies the selected items.
enum class TCopier { cpNone, cpConnector, cpiPodCameraRoll, cpiPodPhotoDatabase, cpBackup, cpCache };

// What the camera-roll tab shows.
enum class TCameraRollView { cvNone, cvLibrary, cvWindowsiPod, cvMaciPod };

// What the device node shows first when it is clicked.
enum class TFirstView {
  fvNone,
  fvCameraRollAlbum,     // the library's camera-roll album, without the album list
  fvAlbums,              // every album of the Photo Database, with the album list
  fvCameraRollOrAlbums,  // the iPod's camera roll when it has one, else its albums with the album list
};

// Where the full-resolution file of a Photo Database picture lies below the source's picture root.
enum class TPictureFiles {
  pfNone,        // nowhere: only the stored thumbnails
  pfiPodPhotos,  // its stored path below the iPod's "Photos" folder
  pfCacheFolder  // its stored path below the cache folder, else its file name there
};

// Where the camera-roll tab's text takes the iOS version from ("Camera Roll" before iOS 13, "Recents" after).
enum class TVersionFrom { vfNone, vfDevice, vfBackup };

// One tab a kind offers, in the strip's order.
struct TTabEntry {
  TMainTab tab = TMainTab::mtNone;
  const char* text = "";              // padded with the blanks the strip's segments are measured with
  const char* recentsText = nullptr;  // the text from iOS 13 on (and when the version is unknown); null: text
  const char* svgNormal = "";
  const char* svgSelect = "";
  bool TiDevice::*offered = nullptr;  // the model's flag saying the source has the view; null: always offered
};

struct TSourceKind {
  TiDeviceType kind = itNone;
  TSourceFamily family = TSourceFamily::sfNone;
  // "iPhone", "Mac Formatted iPod" ...; "" for itNone; null for a kind with no device name (a caller keeps
  // what it had).
  const char* displayName = nullptr;
  TStatusRow statusRow = TStatusRow::srNone;
  std::vector<TTabEntry> tabs;
  TVersionFrom tabVersion = TVersionFrom::vfNone;
  TCameraRollView cameraRollView = TCameraRollView::cvNone;
  // The device node: its loading caption (null: "Reading From " + the device's name + "..."), the share of
  // the bar the loading takes, and its first view.
  const char* loadingCaption = nullptr;
  int loadingPercent = 40;
  TFirstView firstView = TFirstView::fvNone;
  bool photoLibrary = false;   // has a Photos.sqlite library (shared and person views, its albums)
  bool photoDatabase = false;  // its Photo Database's albums fill the library view
  TPictureFiles pictureFiles = TPictureFiles::pfNone;
  std::string TiDevice::*pictureRoot = nullptr;  // the folder the picture files are looked up below
  // A right click on a tile opens the File menu (else the thumbnail area's own menu).
  bool tileFileMenu = true;
  // The copy options panel opens before a copy from any tab but the photo cache's.
  bool copyOptionsPanel = false;
  // Which option boxes the panel shows: a sub-folder box only on the tab it belongs to.
  bool takenDateOnCameraRoll = false, albumOnAlbums = false, personOnPerson = false;
  bool fullResolution = false, convertHeic = false, livePhoto = false;
  TCopier copier = TCopier::cpNone;            // from the library, albums, shared and person views
  TCopier cameraRollCopier = TCopier::cpNone;  // from the camera-roll view
  TCopier cacheCopier = TCopier::cpNone;       // from the photo-cache view
};

// The descriptor of a kind.
const TSourceKind& SourceKindOf(TiDeviceType kind);

// iPhone, iPad and iPod touch: the kinds the connector serves.
bool IsPhoneKind(TiDeviceType kind);
// Windows- and Mac-formatted iPods, read from their drives.
bool IsiPodKind(TiDeviceType kind);
// The five kinds of a device read into the connected-device model (the phone kinds and both iPods).
bool IsDeviceKind(TiDeviceType kind);

// The display name of a kind, as the descriptor has it.
const char* iDeviceKindDisplayName(TiDeviceType kind);

// The tab's text for an iOS major version (0: unknown).
std::string MainTabText(const TTabEntry& entry, int iosMajor);
// The text of a kind's camera-roll tab for an iOS major version; "" for a kind without one.
std::string CameraRollTabText(TiDeviceType kind, int iosMajor);

// Whether a tab's view of a source can be selected and copied from: the photo-cache view only of a cache,
// every other view of any source.
enum class TTabCheck { tcOk, tcNoDevice, tcNoCache, tcNoView };
TTabCheck CheckTab(TiDeviceType kind, TMainTab tab);

// The copier for the items selected on a tab.
TCopier CopierFor(TiDeviceType kind, TMainTab tab);

}  // namespace lumora
