#pragma once
// Test benches of the main window's device work: a recorder of the messages its window receives, a connector
// window of the test's own, a desk of drives (a mount table and sysfs of the test's own), a dialog service
// that answers, and a Windows iPod's files. What the form keeps to itself is TFormMainTestAccess's
// (form_test_support.h).
#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/copy_plan.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/main_form.h"
#include "platform/vcl/dialogs.h"
#include "testing/scenario/scenario.h"
#include "testing/support/scoped_env.h"

namespace lumora {

namespace testing {

// The status line once a connected device was dropped: the view's message "iDevice Disconnected" (the
// view shows it where the views are built), else the kind's own caption "iPhone Disconnected".
inline auto DroppedDeviceStatus() {
  return ::testing::AnyOf(::testing::Eq("iDevice Disconnected"), ::testing::Eq("iPhone Disconnected"));
}

// Delivers Qt's events and the window messages until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int seconds = 30);

// The device child's text (the node under the device root that is not padding).
std::string DeviceNodeText(TFormMain& form);
// The texts of a root's children from the top down ("" for padding).
std::vector<std::string> ChildTexts(PTreeViewPanel root);

// Every message the main window receives, recorded before the window handles it.
struct TRecordedMessage {
  win::UINT msg = 0;
  win::WPARAM wParam = 0;
  win::DWORD code = 0;  // WM_COPYDATA's dwData
  std::string text;     // WM_COPYDATA's payload as text
};
class TMessageRecorder {
 public:
  explicit TMessageRecorder(TFormMain& form);
  ~TMessageRecorder();
  std::vector<TRecordedMessage> Messages;
  // Runs before the window handles each message (on its thread).
  std::function<void(const TRecordedMessage&)> OnMessage;
  bool Has(win::UINT msg, win::DWORD code = 0) const;
  // Index of the first such message, -1 when none.
  int IndexOf(win::UINT msg, win::DWORD code = 0) const;

 private:
  win::HWND FWindow;
  win::WNDPROC FPrevious;
};

// A window of class and caption "lumoraconnecter" on a thread of its own, standing in for Ostlink: it
// records each request and runs the test's answer to it on its own thread (where reports sent to the main
// window wait for it, as Ostlink's do).
struct TConnectorRequest {
  win::DWORD code = 0;
  bool hasData = false;
  std::string text;
};
class TFakeConnector {
 public:
  TFakeConnector();
  ~TFakeConnector();
  win::HWND Window() const { return FWindow; }
  std::vector<TConnectorRequest> Requests();
  // Called on the connector's thread for each request, after it was recorded.
  void SetAnswer(std::function<void(const TConnectorRequest&)> answer);
  // Sends a report to the main window from the connector's thread and waits until it was handled.
  static void Report(win::HWND mainWindow, win::DWORD code, const std::string& text);
  // While held, a library request (202) is not answered: the library is still being copied. The destructor
  // lets go.
  void HoldLibraryRequests(bool hold) { FHold = hold; }

 private:
  std::thread FThread;
  win::HWND FWindow = 0;
  std::mutex FLock;
  std::vector<TConnectorRequest> FRequests;
  std::function<void(const TConnectorRequest&)> FAnswer;
  std::atomic<bool> FHold{false};
};

// Sends a report to the main window from this thread, as a WM_COPYDATA with UTF-16 text.
void SendReport(win::HWND window, win::DWORD code, const std::string& text);

// Answers message boxes with a fixed button and records their texts; the folder picker answers with Folder.
class TAnsweringDialogs : public vcl::IDialogService {
 public:
  explicit TAnsweringDialogs(int answer, std::string folder = "") : Answer(answer), Folder(std::move(folder)) {}
  int MessageBox(vcl::TWinControl*, const std::string& text, const std::string&, unsigned) override;
  std::string SelectFolder(vcl::TWinControl*, const std::string&, const std::string&, bool) override { return Folder; }
  int Answer;
  std::string Folder;
  std::vector<std::string> Texts;
};
// Installs answering dialogs for its lifetime.
class TDialogScope {
 public:
  explicit TDialogScope(int answer);
  ~TDialogScope();
  TAnsweringDialogs* Dialogs;
};

// Removable drives of the test's own: a mount table file and a sysfs tree (LUMORA_MOUNTINFO, LUMORA_SYSFS)
// with one USB disk per drive, each mounted on a folder under the test's root.
class TTestDrives {
 public:
  TTestDrives();
  ~TTestDrives();
  // A mounted drive folder (made); its files are the test's to write.
  std::string AddDrive(const std::string& name);
  void RemoveDrive(const std::string& name);
  // Writes the table as it stands now (replaced whole, as a changing mount table is).
  void Publish();

 private:
  std::string FRoot;
  std::vector<std::pair<std::string, int>> FMounted;  // name, disk number
  int FNextDisk = 0;
  std::optional<testsupport::ScopedEnv> FMountInfo, FSysfs;
};

// A form test of its own user state, with no device support and helper programs that are not there: the first
// show looks for no connected device, and the form's requests go to windows the test makes.
class TWithoutHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A scenario's library as the connector copies it into the data folder: Photos.sqlite (newest layout, as
// "pdsq.qlx"), its 4031 thumbnails (no decoder program needed) and the synced pictures' Photo Database with
// its thumbnails (under "iPhone/"). Returns the file-list report that names them.
std::string WriteLibraryCopies(const std::string& dataDir, const scenario::TScenario& library);
// A phone of that name arrives and the fake connector answers its library request with the report; true once
// the window shows what it read (and is idle).
bool ConnectDeviceWithCopies(TFormMain& form, TFakeConnector& fake, const std::string& fileList,
                             const std::string& name);

// One item a copy was asked for: its file's bytes, and whether a JPEG copy of it was asked for too.
struct TRacedItem {
  std::string bytes;
  bool jpegCopy = false;
};
// What a copy must leave when a folder it writes into was swapped for a link while it ran: below save, at
// any depth, only whole files (an item's bytes, one of `companions`, or a JPEG copy that decodes) and no
// temporary; the tally counts no more items copied than arrived whole; every item, and every JPEG copy of
// an item that arrived, either arrived or counts as failed with its reason. Empty when all holds, else what
// does not.
std::string CheckRacedCopy(const std::string& save, const std::vector<TRacedItem>& items,
                           const std::vector<std::string>& companions, const TCopyTally& tally);

// An iPod's files on a drive folder: Photos/Photo Database with count images (letters as given).
void WriteWindowsiPod(const std::string& drive, int images, const std::string& photosName = "Photos",
                      const std::string& databaseName = "Photo Database");

}  // namespace testing
}  // namespace lumora
