#pragma once
// The main window's tests run against folders of their own: the message layer's runtime folder, the
// settings, the data, config and home folders all lie in one scratch folder made at start-up, and the form
// takes the build's program folder as its install folder (its skins are there).
#include <gtest/gtest.h>
#include <sys/types.h>
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mainwindow/copy_plan.h"
#include "mainwindow/logic_test_support.h"
#include "mainwindow/main_form.h"
#include "platform/vcl/dialogs.h"

namespace lumora::testing {

// Where the scratch environment lives (set by the test main).
const std::string& TestRoot();
// Settings, data and Documents of the scratch home, emptied: a first run.
void ResetUserState();
// The form as the program body makes it: constructor, creation, first show.
std::unique_ptr<TFormMain> MakeMainForm();
// Lets queued events run (layouts, paints) for a moment.
void Settle(int milliseconds = 50);
QImage Grab(TFormMain& form);
// The tab of a kind of view (its data type) in the main tab strip; 0 when the strip has none.
int TabOfView(TFormMain& form, int dataType);
// Reads a value of the settings key ("" when missing).
std::string ReadSetting(const std::string& name);
void WriteSetting(const std::string& name, const std::string& value);

// Answers every message box without a user while it lives, and records each as "caption|text".
class TScriptedDialogs {
 public:
  explicit TScriptedDialogs(int Answer = vcl::IDOK);
  ~TScriptedDialogs();
  TScriptedDialogs(const TScriptedDialogs&) = delete;
  TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;
  std::vector<std::string> Boxes;
  int Answer;

 private:
  std::unique_ptr<vcl::IDialogService> FOld;
};

// Waits, pumping, until done() holds or the time runs out; true when it held.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000);

}  // namespace lumora::testing

namespace lumora {
// What the window's tests look at and set beyond its public face.
class TFormMainTestAccess {
 public:
  // The window's controls (private to the form).
  static TFormControls& Controls(TFormMain& f) { return f; }
  // What the window is busy with, the window other programs find, its data and save folders, its size state
  // and the cache folders' list.
  static const TActivityState& Activity(TFormMain& f) { return f.FActivity; }
  static win::HWND Handle(TFormMain& f) { return f.FHandle; }
  static const std::string& DataDir(TFormMain& f) { return f.FDataDir; }
  // Why the data folder is the install folder (as if the one under the application-data folder could not serve).
  static TFolderProblem& DataDirProblem(TFormMain& f) { return f.FDataDirProblem; }
  static const std::string& SaveDir(TFormMain& f) { return f.FSaveDir; }
  static TFormSizeState FormSizeState(TFormMain& f) { return f.FFormSizeState; }
  static rtl::THashedStringList& iTunesCachePaths(TFormMain& f) { return *f.FiTunesCachePaths; }
  // Where the forms made afterwards find their programs and skins, which helper programs they start, and what
  // runs on the thumbnail decoding workers before each record (main_form.h says more).
  static void OverrideInstalledDir(const std::string& folder) { TFormMain::OverrideInstalledDir(folder); }
  static void OverrideHelperPrograms(const TFormMain::THelperProgramPaths& paths) {
    TFormMain::OverrideHelperPrograms(paths);
  }
  static void OverrideThumbDecodeHook(std::function<void()> hook) {
    TFormMain::OverrideThumbDecodeHook(std::move(hook));
  }
  static TThumbPictureStore* ThumbPictures(TFormMain& f) { return f.ThumbPictures(); }
  // The Mac-iPod drive scan under way, the extraction's process and its last reported size and position.
  static TGetHFSDriverThread* MaciPodScanThread(TFormMain& f) { return f.MaciPodScanThread(); }
  static int MaciPodExtractProcess(TFormMain& f) { return f.MaciPodExtractProcess(); }
  static int64_t MaciPodExtractMax(TFormMain& f) { return f.MaciPodExtractMax(); }
  static int64_t MaciPodExtractPosition(TFormMain& f) { return f.MaciPodExtractPosition(); }
  // Makes the window busy with an activity for as long as the scope is held.
  static TActivityScope Begin(TFormMain& f, TActivity Activity) { return f.FActivity.Begin(Activity); }
  // The copy's own scope (a copy runs while it is held).
  static TActivityScope& CopyJob(TFormMain& f) { return f.FCopy.Job; }
  // What the last copy counted as copied and as failed.
  static const TCopyTally& CopyTally(TFormMain& f) { return f.FCopy.Tally; }
  static const rtl::TWriteBatch& CopyBatch(TFormMain& f) { return f.FCopy.Batch; }
  static TiDevice& Phone(TFormMain& f) { return *f.iDevicePhone; }
  static TiDeviceConnectType& MacConnectType(TFormMain& f) { return f.FiPodMacConnectType; }
  static bool Closed(TFormMain& f) { return f.FClosed; }
  // The content panel the window means to show, and the "-h" parent it tells.
  static TPanelDisplayType& DisplayType(TFormMain& f) { return f.FAppDisplayType; }
  static win::HWND ParentWindow(TFormMain& f) { return f.FCommandHParentFormHandle; }
  // What LabelLink opens when it names a secure address.
  static std::string& LinkHint(TFormMain& f) { return f.LabelLinkHint; }
  static void SetDevice(TFormMain& f, const std::string& Name, const std::string& Version, const std::string& Type,
                        const std::string& UDID) {
    f.FDeviceName = Name;
    f.FDeviceProductVersion = Version;
    f.FDeviceProductType = Type;
    f.FDeviceUniqueDeviceID = UDID;
  }
  // The device work: models, rows, identity, the tree's roots, the helper windows.
  static TiDevice& Backup(TFormMain& f) { return *f.iDeviceiTunesBackup; }
  static TiDeviceConnectType PhoneRow(TFormMain& f) { return f.FiPhoneConnectType; }
  static TiDeviceConnectType PodRow(TFormMain& f) { return f.FiPodWindowsConnectType; }
  static TiDeviceConnectType MacRow(TFormMain& f) { return f.FiPodMacConnectType; }
  static bool& RunAsAdmin(TFormMain& f) { return f.FRunAsAdmin; }
  static const std::string& Udid(TFormMain& f) { return f.FDeviceUniqueDeviceID; }
  static const std::string& DeviceName(TFormMain& f) { return f.FDeviceName; }
  static PTreeViewPanel DeviceRoot(TFormMain& f) { return f.FiDeviceTreeViewPanel; }
  static PTreeViewPanel BackupsRoot(TFormMain& f) { return f.FiTunesTreeViewPanel; }
  static PTreeViewPanel CacheRoot(TFormMain& f) { return f.FiTunesCacheTreeViewPanel; }
  static const std::string& PopupFolder(TFormMain& f) { return f.TreePopupFolder(); }
  static void SetUpdateCAFile(TFormMain& f, const std::string& file) { f.FUpdateCheckCAFile = file; }
  static win::HWND ConnectorHandle(TFormMain& f) { return f.FOstlinkHandle; }
  static win::HWND ZentrixHandle(TFormMain& f) { return f.FZentrixHandle; }
  static PTreeViewPanel DeviceNode(TFormMain& f) { return f.FindTreeChildNode(f.FiDeviceTreeViewPanel); }
  // A root's child as the tree finds it (main_form.h); a root's children removed.
  static PTreeViewPanel FindTreeChildNode(TFormMain& f, PTreeViewPanel root) { return f.FindTreeChildNode(root); }
  static void RemoveChildNodes(TFormMain& f, PTreeViewPanel root) { f.RemoveChildNodes(root); }
  static const std::string& InfoTitleHint(TFormMain& f) { return f.InfoTitleHint(); }
  // The menus' "Contact Support" and "Invert Select", as their items give them.
  static void ContactSupport1Click(TFormMain& f) { f.ContactSupport1Click(nullptr); }
  static void InvertSelectClick(TFormMain& f) { f.InvertSelectClick(nullptr); }
  static void SetInfoButtonsHint(TFormMain& f, const std::string& hint) { f.SetInfoButtonsHint(hint); }
  // Adds the tile at Index to the selection; the tile the selection's walk stands on (null for none).
  static void Select(TFormMain& f, int Index) {
    f.SyncSelectionWithTiles();
    f.FSelectManager_ObjectList->Select(Index);
  }
  static TiPhoneImageSelect* CurrentSelected(TFormMain& f) {
    int64_t key = -1;
    return f.FSelectManager_ObjectList->GetCurrent(key) ? f.TileAt(key) : nullptr;
  }
  // A connected iPhone's read replayed from the library copies already in the data folder, as the connector's
  // list of copied files would end it.
  static void ReplayDeviceRead(TFormMain& f);
  // Ends a copy into SaveDir whose last item was to be written at LastFile.
  static void EndCopy(TFormMain& f, const std::string& SaveDir, const std::string& LastFile) {
    f.FCopy.Job = f.FActivity.Begin(TActivity::acCopying);
    f.FCopy.Options.target.saveDir = SaveDir;
    f.FCopy.LastFileSavedPathiPhone = LastFile;
    f.FinishCopy(false, false);
  }
};

// The window's controls, as a test names them: Ctl(*form).PanelInfo.
inline TFormControls& Ctl(TFormMain& f) { return TFormMainTestAccess::Controls(f); }

namespace testing {
// Whether the program of that pid has a temporary file of its own in folder: it is writing a file there now.
inline bool WritesIn(const std::string& folder, pid_t pid) {
  const std::string mine = ".lumora-" + std::to_string(pid) + "-";
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().rfind(mine, 0) == 0) return true;
  return false;
}

// How a copy stopped while a picture's JPEG copy was being made ends, for any kind of copy: `whole` items
// copied and `absent` never come to, and the picture under conversion copied when its JPEG copy arrived
// (finished), else failed for that reason with the picture itself left in the folder (`files`, by name).
template <class Files>
void ExpectCutOffConversionCounted(TFormMain& f, const Files& files, int whole, int absent, bool finished) {
  const std::string caption = Ctl(f).Notifier->Caption();
  const std::string counts = "Copy Terminated: " + std::to_string(whole) + " copied, " +
                             (finished ? "0 failed" : "1 failed (see log)") + ", " + std::to_string(absent) +
                             " not copied";
  EXPECT_EQ(caption.rfind(counts, 0), 0u) << caption;
  const std::vector<TCopyFailure>& failures = TFormMainTestAccess::CopyTally(f).Failures();
  if (finished) {
    EXPECT_TRUE(failures.empty()) << failures.front().reason;
  } else {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].reason, std::string(kNoJpegCopy) + "the copy ended before the JPEG copy was made");
    EXPECT_TRUE(files.count(std::filesystem::path(failures[0].path).filename().string())) << "the picture stays";
  }
}
}  // namespace testing
}  // namespace lumora
