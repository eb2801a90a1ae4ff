/*
 * Helpers shared by the main window's tests. ResetUserState wipes and remakes the scratch folders
 * under TestRoot. Settle, MakeMainForm, Grab and WaitFor all pump two queues in turn: Qt's events
 * and the message layer's pending messages. TScriptedDialogs puts in a dialog service that records
 * each box and gives a fixed answer. ReplayDeviceRead puts the form into its device-reading state,
 * then hands it a file list through WM_COPYDATA.
 */
#include "mainwindow/form_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <filesystem>
#include <thread>

#include "connector/connector_protocol.h"
#include "foundation/common_controller.h"
#include "foundation/shared_settings.h"
#include "mainwindow/product.h"
#include "platform/win/messages.h"
#include "platform/win/registry.h"

namespace lumora::testing {

void ResetUserState() {
  std::error_code ec;
  // The error_code overloads keep a missing folder or a failed removal from throwing; any such
  // failure passes without notice.
  for (const char* sub : {"registry", "share", "config", "home", "state"}) {
    std::filesystem::remove_all(TestRoot() + sub, ec);
    std::filesystem::create_directories(TestRoot() + sub, ec);
  }
}

std::unique_ptr<TFormMain> MakeMainForm() {
  auto form = TFormMain::Create();
  Settle();
  return form;
}

void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  do {
    // Each pass drains Qt's queue for at most 10 ms, then the message layer's queue; the do-while
    // makes at least one pass even for 0 ms.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    win::ProcessPendingMessages();
  } while (timer.elapsed() < milliseconds);
}

QImage Grab(TFormMain& form) {
  Settle();
  return form.Widget()->grab().toImage();
}

int TabOfView(TFormMain& form, int dataType) {
  // Tabs are numbered from 1, so the 0 returned below can only mean none matched.
  for (int i = 1; i <= Ctl(form).MainTab->TabCount(); ++i) {
    TiPhoneStyleCheckBoxTab tab;
    if (Ctl(form).MainTab->GetTab(i, tab) && tab.DataType == dataType) return i;
  }
  return 0;
}

std::string ReadSetting(const std::string& name) {
  win::TRegistry reg;
  if (!reg.OpenKeyReadOnly(kSettingsKey)) return "";
  return reg.ReadString(name);
}

void WriteSetting(const std::string& name, const std::string& value) {
  win::TRegistry reg;
  reg.OpenKey(kSettingsKey, true);
  reg.WriteString(name, value);
}

namespace {
class TAnswers : public vcl::IDialogService {
 public:
  explicit TAnswers(TScriptedDialogs* owner) : FOwner(owner) {}
  int MessageBox(vcl::TWinControl*, const std::string& text, const std::string& caption, unsigned) override {
    FOwner->Boxes.push_back(caption + "|" + text);
    return FOwner->Answer;
  }
  std::string SelectFolder(vcl::TWinControl*, const std::string&, const std::string&, bool) override { return ""; }

 private:
  TScriptedDialogs* FOwner;
};
}  // namespace

// The previous service is kept in FOld and the destructor puts it back, so scripted dialogs nest
// as scopes; TAnswers writes into this object for every box shown while it lives.
TScriptedDialogs::TScriptedDialogs(int Answer) : Answer(Answer) {
  FOld = vcl::SetDialogService(std::make_unique<TAnswers>(this));
}

TScriptedDialogs::~TScriptedDialogs() { vcl::SetDialogService(std::move(FOld)); }

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    win::ProcessPendingMessages();
    // Sleeping 2 ms between checks keeps the loop from spinning while both queues are empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lumora::testing

namespace lumora {

void TFormMainTestAccess::ReplayDeviceRead(TFormMain& f) {
  f.ChangeiDeviceType(f.iDevicePhone.get(), itiPhone);
  f.UpdateTreeChildNode(f.FiDeviceTreeViewPanel, "Reading Data", "", true, {});
  f.FDeviceReadJob = f.FActivity.Begin(TActivity::acReadingDevice);
  f.FDeviceReadReported = false;
  int8_t section = 0, percent = 30;
  settings::SetSectionPercent0(percent);
  f.BeginLoading("Reading From iPhone...", section, percent);
  f.FDeviceName = "iPhone";
  const std::vector<uint8_t> list = ostlink::EncodeReportText("filelist1#12#");
  win::COPYDATASTRUCT cds;
  cds.dwData = ostlink::OSTLINK_FILE_LIST;
  cds.cbData = static_cast<win::DWORD>(list.size());
  cds.lpData = const_cast<uint8_t*>(list.data());
  // SendMessage is synchronous, so list, which cds points into, is still alive while the form
  // handles the message.
  win::SendMessage(f.FHandle, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
}

}  // namespace lumora
