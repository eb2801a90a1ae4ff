/*
 * Supports tests of the main window's device handling by standing in for everything outside the
 * form. A test pumps Qt events and window messages with PumpUntil while it waits, and a recorder
 * hooked into the main window's procedure logs every message before the window handles it. A fake
 * connector window runs on its own thread, records each request and runs the test's answer there.
 * Drive folders are faked through a mount table and sysfs tree that environment variables point
 * at. ConnectDeviceWithCopies chains these: it installs an answer, reports an arrival and pumps
 * until the form is idle on the device's thumbnails.
 */
#include "mainwindow/device_test_support.h"

#include <poll.h>

#include <stdlib.h>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "backups/itunes_backups_manager.h"
#include "connector/connector_protocol.h"
#include "mainwindow/product.h"
#include "platform/rtl/file_io.h"
#include "platform/win/drives.h"
#include "testing/catalogue/catalogue_fixtures.h"
#include "testing/scenario/library_files.h"
#include "testing/support/temp_dir.h"

namespace lumora::testing {

namespace fs = std::filesystem;

std::string CheckRacedCopy(const std::string& save, const std::vector<TRacedItem>& items,
                           const std::vector<std::string>& companions, const TCopyTally& tally) {
  // Collects one line per broken rule, so an empty result means the copy left everything as
  // required.
  std::string faults;
  std::vector<bool> arrived(items.size(), false);
  size_t jpegCopies = 0;
  // Walks every file below save at any depth. Each file must be an item, a companion or a
  // decodable JPEG copy.
  for (const auto& [name, bytes] : testsupport::FilesBelow(save)) {
    bool whole = false;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].bytes == bytes) whole = arrived[i] = true;
    whole = whole || std::find(companions.begin(), companions.end(), bytes) != companions.end();
    // Decoding is tried only for a .jpg that matched no item or companion, so only converted
    // copies are counted in jpegCopies.
    if (!whole && fs::path(name).extension() == ".jpg") {
      QImage picture;
      whole =
          picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "JPG") &&
          !picture.isNull();
      jpegCopies += whole;
    }
    // The temporary-name test comes first, so a leftover temporary is reported even when its bytes
    // happen to be whole.
    if (fs::path(name).filename().string().rfind(".lumora-", 0) == 0)
      faults += "a temporary file is left: " + name + "\n";
    else if (!whole)
      faults += "a file that is no whole item: " + name + "\n";
  }
  const size_t whole = static_cast<size_t>(std::count(arrived.begin(), arrived.end(), true));
  size_t wanted = items.size();
  // Only items that arrived add their JPEG copy to the count. For example, three items where one
  // arrived and asked for a JPEG give wanted = 4.
  for (size_t i = 0; i < items.size(); ++i) wanted += arrived[i] && items[i].jpegCopy;
  // A tally that claims more copies than the distinct items found whole means a copy was counted
  // but never landed.
  if (static_cast<size_t>(tally.CopiedCount()) > whole)
    faults += std::to_string(tally.CopiedCount()) + " counted copied, " + std::to_string(whole) + " arrived whole\n";
  // Every wanted file must be accounted for. With wanted = 4, two items whole, one JPEG decoded
  // and no failures, 3 < 4 reports "1 files neither arrived nor failed".
  if (whole + jpegCopies + static_cast<size_t>(tally.FailedCount()) < wanted)
    faults += std::to_string(wanted - whole - jpegCopies) + " files neither arrived nor failed, " +
              std::to_string(tally.FailedCount()) + " failures counted\n";
  for (const TCopyFailure& failure : tally.Failures())
    if (failure.reason.empty()) faults += "a failure without its reason: " + failure.path + "\n";
  return faults;
}

bool PumpUntil(const std::function<bool()>& done, int seconds) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    // Each round gives Qt up to 5 ms, then drains the window messages, so handlers queued on
    // either side run before done() is checked.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    win::ProcessPendingMessages();
    if (done()) return true;
    // The deadline is checked only after done(), so a condition that already holds returns true
    // even with seconds at zero.
    if (timer.elapsed() > seconds * 1000) return false;
    // Sleeps up to 5 ms or until the message queue's descriptor becomes readable, so the loop
    // neither spins nor misses a message for long.
    pollfd pfd{win::MessageQueueFd(), POLLIN, 0};
    poll(&pfd, 1, 5);
  }
}

std::vector<std::string> ChildTexts(PTreeViewPanel root) {
  std::vector<TTreeViewPanel*> children = root->ChildNodes();
  // Children are ordered by their on-screen Top, not by creation order, so the texts read as the
  // tree shows them.
  std::sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->Top() < b->Top(); });
  std::vector<std::string> texts;
  for (TTreeViewPanel* child : children) texts.push_back(child->Text());
  return texts;
}

std::string DeviceNodeText(TFormMain& form) {
  PTreeViewPanel node = TFormMainTestAccess::DeviceNode(form);
  // An empty string stands for "no device node".
  return node ? node->Text() : "";
}

// ---- Recorder ---------------------------------------------------------------------------------------------
TMessageRecorder::TMessageRecorder(TFormMain& form) : FWindow(TFormMainTestAccess::Handle(form)) {
  // Replaces the main window's procedure and keeps the previous one. Every message is recorded and
  // passed to OnMessage, then forwarded, so the form still handles it after the test sees it.
  FPrevious = win::SetWindowProc(FWindow, [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    TRecordedMessage r;
    r.msg = m;
    r.wParam = w;
    // Only WM_COPYDATA carries a code and text. A zero lParam is recorded without them instead of
    // being dereferenced.
    if (m == win::WM_COPYDATA && l != 0) {
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
      r.code = static_cast<win::DWORD>(cds->dwData);
      r.text = ostlink::DecodeReportText(*cds);
    }
    Messages.push_back(r);
    if (OnMessage) OnMessage(r);
    return FPrevious(h, m, w, l);
  });
}

// Puts the saved procedure back, so the hook that captures this recorder is gone before the
// recorder is.
TMessageRecorder::~TMessageRecorder() { win::SetWindowProc(FWindow, FPrevious); }

int TMessageRecorder::IndexOf(win::UINT msg, win::DWORD code) const {
  for (size_t i = 0; i < Messages.size(); ++i)
    if (Messages[i].msg == msg && (msg != win::WM_COPYDATA || Messages[i].code == code)) return static_cast<int>(i);
  return -1;
}

bool TMessageRecorder::Has(win::UINT msg, win::DWORD code) const { return IndexOf(msg, code) >= 0; }

// ---- Connector window of the test's own -------------------------------------------------------------------
void SendReport(win::HWND window, win::DWORD code, const std::string& text) {
  // The encoded bytes must outlive the send; they are local, so this relies on SendMessage
  // returning only after the window has handled the data.
  const std::vector<uint8_t> bytes = ostlink::EncodeReportText(text);
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(bytes.size());
  cds.lpData = const_cast<uint8_t*>(bytes.data());
  win::SendMessage(window, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
}

void TFakeConnector::Report(win::HWND mainWindow, win::DWORD code, const std::string& text) {
  SendReport(mainWindow, code, text);
}

TFakeConnector::TFakeConnector() {
  // Each window gets its own procedure below; the class only has to exist.
  static const bool registered = win::RegisterClass({ostlink::kConnectorWindowClass, win::DefWindowProc});
  (void)registered;
  // The constructor blocks until the thread has created its window, so Window() is valid as soon
  // as construction returns.
  std::mutex started;
  std::condition_variable ready;
  bool up = false;
  FThread = std::thread([&] {
    const win::HWND window = win::CreateWindow(ostlink::kConnectorWindowClass, ostlink::kConnectorWindowTitle);
    // Messages for this window are handled on the connector's own thread, since it created the
    // window and runs its message loop.
    win::SetWindowProc(window, [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (m == win::WM_CLOSE) {
        win::DestroyWindow(h);
        // Closing the window also posts a quit, which ends RunMessageLoop, so the destructor's
        // join can return.
        win::PostQuitMessage(0);
        return 0;
      }
      if (m != win::WM_COPYDATA) return win::DefWindowProc(h, m, w, l);
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
      TConnectorRequest r;
      r.code = static_cast<win::DWORD>(cds->dwData);
      r.hasData = cds->lpData != nullptr;
      ostlink::DecodeRequestText(*cds, &r.text);
      std::function<void(const TConnectorRequest&)> answer;
      {
        // The request is recorded and the current answer copied under the lock. The answer then
        // runs unlocked, so it may call Requests or SetAnswer without deadlocking on this
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.push_back(r);
        answer = FAnswer;
      }
      if (answer) answer(r);
      // A held library request does not return until FHold is cleared. The loop polls every 2 ms
      // on the connector thread.
      while (r.code == ostlink::OSTLINK_READ_PHOTO_LIBRARY && FHold)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return 0;
    });
    {
      std::lock_guard<std::mutex> lock(started);
      FWindow = window;
      up = true;
    }
    ready.notify_all();
    win::RunMessageLoop();
  });
  std::unique_lock<std::mutex> lock(started);
  ready.wait(lock, [&] { return up; });
}

TFakeConnector::~TFakeConnector() {
  // Releases any held request first; otherwise the connector thread would never reach WM_CLOSE and
  // the join would never finish.
  FHold = false;
  win::PostMessage(FWindow, win::WM_CLOSE, 0, 0);
  FThread.join();
}

std::vector<TConnectorRequest> TFakeConnector::Requests() {
  std::lock_guard<std::mutex> lock(FLock);
  // Returns a copy taken under the lock, so the caller can read it while the connector thread
  // keeps appending.
  return FRequests;
}

void TFakeConnector::SetAnswer(std::function<void(const TConnectorRequest&)> answer) {
  std::lock_guard<std::mutex> lock(FLock);
  FAnswer = std::move(answer);
}

// ---- Dialogs ----------------------------------------------------------------------------------------------
int TAnsweringDialogs::MessageBox(vcl::TWinControl*, const std::string& text, const std::string&, unsigned) {
  Texts.push_back(text);
  return Answer;
}

TDialogScope::TDialogScope(int answer) {
  auto dialogs = std::make_unique<TAnsweringDialogs>(answer);
  // The service takes ownership; Dialogs is a borrowed pointer that is only meaningful while this
  // scope's service is installed.
  Dialogs = dialogs.get();
  vcl::SetDialogService(std::move(dialogs));
}

// Uninstalls by installing nothing, which ends the lifetime of the answering dialogs that Dialogs
// points at.
TDialogScope::~TDialogScope() { vcl::SetDialogService(nullptr); }

// ---- Drives -----------------------------------------------------------------------------------------------
TTestDrives::TTestDrives() {
  FRoot = TestRoot() + "drives/";
  // Starts each instance from an empty tree, so drives from an earlier test cannot show up.
  fs::remove_all(FRoot);
  fs::create_directories(FRoot + "sys/block");
  fs::create_directories(FRoot + "sys/dev/block");
  fs::create_directories(FRoot + "mnt");
  // The table is written before the environment variables are set, so the file already exists when
  // they first name it.
  Publish();
  FMountInfo.emplace(win::kMountInfoVariable, FRoot + "mountinfo");
  FSysfs.emplace(win::kSysfsVariable, FRoot + "sys");
}

TTestDrives::~TTestDrives() = default;

std::string TTestDrives::AddDrive(const std::string& name) {
  // A USB disk with one partition, as sysfs shows it: the partition is what is mounted.
  const int disk = FNextDisk++;
  // Letters start at 'b' because sda is the root row of the table. Disk 0 is sdb and disk 1 is
  // sdc.
  const std::string diskName = "sd" + std::string(1, static_cast<char>('b' + disk));
  const std::string device = FRoot + "sys/devices/pci0000:00/usb2/2-" + std::to_string(disk + 1) + "/block/" + diskName;
  fs::create_directories(device + "/" + diskName + "1");
  std::ofstream(device + "/removable") << "0\n";
  std::ofstream(device + "/" + diskName + "1/partition") << "1\n";
  // Each disk takes a block of 16 minors and its partition is the next one. Disk 0 gives minor 16
  // and partition 8:17; disk 1 gives 8:33.
  const int minor = 16 * (disk + 1);
  fs::create_symlink(device, FRoot + "sys/block/" + diskName);
  fs::create_symlink(device + "/" + diskName + "1", FRoot + "sys/dev/block/8:" + std::to_string(minor + 1));
  const std::string mountPoint = FRoot + "mnt/" + name;
  fs::create_directories(mountPoint);
  // The drive is not in the mount table until Publish is called; AddDrive only builds its sysfs
  // entries and folder.
  FMounted.emplace_back(name, disk);
  return mountPoint;
}

void TTestDrives::RemoveDrive(const std::string& name) {
  // Forgets every drive of that name, while its sysfs entries and folder stay. The table changes
  // only at the next Publish.
  FMounted.erase(std::remove_if(FMounted.begin(), FMounted.end(), [&](const auto& m) { return m.first == name; }),
                 FMounted.end());
}

void TTestDrives::Publish() {
  // Rows follow the mountinfo field layout, starting with the fixed root row. Drive rows use 22 as
  // their parent, which is this row's mount id.
  std::string table = "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n";
  int id = 40;
  for (const auto& [name, disk] : FMounted) {
    const std::string diskName = "sd" + std::string(1, static_cast<char>('b' + disk));
    // Mount ids count up from 40 in the order drives were added. The device number repeats
    // AddDrive's 16 * (disk + 1) + 1, so the table and the sysfs links agree.
    table += std::to_string(id++) + " 22 8:" + std::to_string(16 * (disk + 1) + 1) + " / " + FRoot + "mnt/" + name +
             " rw,nosuid shared:30 - vfat /dev/" + diskName + "1 rw\n";
  }
  // The file is replaced whole, so a reader sees either the old table or the new one. Failing to
  // write it aborts the test.
  if (!rtl::ReplaceFileAtomically(FRoot + "mountinfo", table)) throw std::runtime_error("mountinfo not written");
}

// ---- Fixtures ---------------------------------------------------------------------------------------------
void TWithoutHelpersTest::SetUp() {
  ResetUserState();
  WriteSetting(kSettingRunningVersion, kProductVersion);
  // The probe reports no device support, and the helper paths do not exist, so the form starts no
  // helper program of its own.
  TiTunesBackupsManager::DeviceSupportProbe = [] { return false; };
  TFormMainTestAccess::OverrideHelperPrograms({"/nonexistent/Ostlink-none", "/nonexistent/Zentrix-none"});
}

void TWithoutHelpersTest::TearDown() {
  // Both overrides are undone so that later tests see the defaults again.
  TFormMainTestAccess::OverrideHelperPrograms({});
  TiTunesBackupsManager::DeviceSupportProbe = nullptr;
}

void WriteWindowsiPod(const std::string& drive, int images, const std::string& photosName,
                      const std::string& databaseName) {
  std::vector<TPdbImage> list;
  TPdbAlbum library{"Photo Library", {}};
  for (int i = 0; i < images; ++i) {
    TPdbImage image;
    // Image ids run from 100 upward. Each image has one 100-byte entry at offset i * 100 in the
    // same thumbnail file, so image 2 occupies bytes 200 to 299.
    image.id = 100 + static_cast<uint32_t>(i);
    TPdbEntry entry;
    entry.format = 1019;
    entry.offset = static_cast<uint32_t>(i) * 100;
    entry.size = 100;
    entry.width = entry.height = 10;
    entry.fileNames = {":Thumbs:F1019_1.ithmb"};
    image.entries.push_back(entry);
    list.push_back(image);
    library.members.push_back(image.id);
  }
  // Only the folder is created for the thumbnails. The database is the single file written, under
  // the given folder and file names.
  fs::create_directories(drive + "/" + photosName + "/Thumbs");
  WriteFile(drive + "/" + photosName + "/" + databaseName, BuildPhotoDatabase({library}, list));
}

std::string WriteLibraryCopies(const std::string& dataDir, const scenario::TScenario& library) {
  scenario::WritePhotosSqlite(dataDir + "pdsq.qlx", library, TPhotosLayout::psv3);
  scenario::WriteThumbnailFile(dataDir + kFile_pdcq, library, scenario::TThumbFile::t4031);
  for (const auto& [path, bytes] : scenario::PhotoDatabaseFiles(library.synced, scenario::TPhotoDatabaseKind::device))
    if (!WriteFile(dataDir + "iPhone/" + path, bytes)) throw std::runtime_error("not written: " + path);
  // The report is fixed and does not depend on the scenario written.
  return std::string(ostlink::kFileListPrefix) + "1#3#9#";
}

bool ConnectDeviceWithCopies(TFormMain& form, TFakeConnector& fake, const std::string& fileList,
                             const std::string& name) {
  const win::HWND main = TFormMainTestAccess::Handle(form);
  // The answer is installed before the arrival report, so the library request that the arrival
  // triggers is answered at once. The reply goes out from the connector's thread.
  fake.SetAnswer([main, fileList](const TConnectorRequest& r) {
    if (r.code == ostlink::OSTLINK_READ_PHOTO_LIBRARY)
      TFakeConnector::Report(main, ostlink::OSTLINK_FILE_LIST, fileList);
  });
  const std::string sep = ostlink::kFieldSeparator;
  // The arrival text is four fields joined by the connector's separator, with the device name
  // last.
  SendReport(main, ostlink::OSTLINK_DEVICE_ARRIVED, "SYNCED" + sep + "iPhone14,2" + sep + "17.1" + sep + name);
  // Waits until the tree shows the name, the activity is idle and the view has switched to
  // thumbnails. Seeing only the name could return before the library was read.
  return PumpUntil([&] {
    return DeviceNodeText(form) == name && !TFormMainTestAccess::Activity(form).Busy() &&
           TFormMainTestAccess::DisplayType(form) == pdtThumbs;
  });
}

}  // namespace lumora::testing
