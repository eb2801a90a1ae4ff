// Tests only: the main window copying a connected device's camera roll until it is killed, for the test that
// cuts a copy off (device_copy_test.cpp). It runs as the test's user, in the environment the test gives it
// (its folders, its simulated devices), offscreen. Arguments: the folder to copy into, then the program files
// of the connector, the converter and the thumbnail decoder. Serves the copy until it is killed.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "backups/itunes_backups_manager.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/gui_pump.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/main_form.h"
#include "mainwindow/view_test_support.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/messages.h"
#include "platform/win/qt/message_pump.h"
#include "platform/win/shell.h"

namespace {

// The installed pump delivers the window messages with Qt's events.
void Pump(int milliseconds) { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, milliseconds); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  QApplication app(argc, argv);
  lumora::InstallGuiHooks();
  lumora::InstallGuiProcessMessagesHook();
  win::QtMessagePump pump;
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  lumora::TFormMainTestAccess::OverrideInstalledDir(std::string(bin ? bin : ".") + "/");
  lumora::TFormMainTestAccess::OverrideHelperPrograms({argv[2], argv[3]});
  lumora::TiTunesBackupsManager::DeviceSupportProbe = [] { return true; };
  win::SetShellHook([](win::TShellVerb, const std::string&) { return true; });
  const lumora::testing::TFolderAnswer answer(argv[1]);

  std::unique_ptr<lumora::TFormMain> form = lumora::TFormMain::Create();
  QElapsedTimer timer;
  timer.start();
  while (lumora::TFormMainTestAccess::Activity(*form).Busy() || lumora::Ctl(*form).ImagesBox->ControlCount() == 0) {
    if (timer.elapsed() > 60000) return 3;
    Pump(20);
  }
  form->SelectAllClick(nullptr);
  form->ButtonCopyClick(nullptr);
  lumora::Ctl(*form).CheckBoxSaveCopyLivephoto->SetSelect(true);
  lumora::Ctl(*form).CheckBoxSaveConvertHEIC->SetSelect(false);
  lumora::Ctl(*form).ButtonCopyOK->Click();
  for (;;) Pump(50);
}
