/*
 * Exercises the bridge with the hooks installed for each test. It checks that controller timers
 * fire through TVclTimer, that control views follow VCL geometry and parentage, and that
 * SelectFolderDialog works on both the new-dialog branch and the old-system browser branch, using
 * a recording dialog service. Teardown restores the real cursor and frees the controller instance.
 */
#include "foundation/gui/gui_bridge.h"

#include <QTest>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/registry.h"
#include "testing/support/scoped_env.h"

namespace lumora {
namespace {

struct Bridge : ::testing::Test {
  Bridge() { InstallGuiHooks(); }
  ~Bridge() override {
    SetCursorPosProvider(nullptr);
    TCommonController::FreeInstance();
  }
  // Gives each test its own registry folder, which the old-system test writes version numbers
  // into.
  const testsupport::RuntimeFolders registry{testsupport::RuntimeFolders::kRegistry, "lumora-gui-reg"};
};

TEST_F(Bridge, ControllerTimersFire) {
  ITimer* timer = TCommonController::GetInstance()->GetTimer("TIMER_test");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->Enabled());
  int fired = 0;
  timer->OnTimer = [&](rtl::TObject* sender) {
    EXPECT_EQ(sender, timer);
    ++fired;
  };
  timer->SetInterval(5);
  timer->SetEnabled(true);
  (void)QTest::qWaitFor([&] { return fired >= 2; }, 2000);
  timer->SetEnabled(false);
  EXPECT_GE(fired, 2);
}

TEST_F(Bridge, ControlViewsFollowTheVclControls) {
  vcl::TForm form(nullptr);
  form.SetBounds(100, 50, 400, 300);
  auto* panel = new vcl::TPanel(&form);
  panel->SetParent(&form);
  panel->SetBounds(10, 20, 200, 100);
  auto* label = new vcl::TLabel(&form);
  label->SetParent(panel);
  label->SetAutoSize(false);
  label->SetBounds(0, 0, 50, 10);
  IControl* view = AsIControl(label);
  EXPECT_EQ(AsIControl(label), view);
  EXPECT_EQ(VclControlOf(view), label);
  EXPECT_EQ(view->Parent(), AsIControl(panel));
  SetControlInParentControl(view, 1, 1, 0, 0);  // centred in the panel
  // Centred in the 200 by 100 panel: (200 - 50) / 2 = 75 and (100 - 10) / 2 = 45.
  EXPECT_EQ(label->Left(), 75);
  EXPECT_EQ(label->Top(), 45);
  // The mouse-over test adds the parents' positions up to the form's.
  SetCursorPosProvider([](int& x, int& y) {
    // Screen x 235 is the form's 100, plus the panel's 10, plus the label's 75, plus its width of
    // 50.
    x = 100 + 10 + 75 + 50;  // right edge included
    y = 50 + 20 + 45;
    return true;
  });
  EXPECT_TRUE(IsMouseOverControl(view));
  SetCursorPosProvider([](int& x, int& y) {
    // One column further on, at 236, the cursor is outside the label.
    x = 100 + 10 + 75 + 51;
    y = 50 + 20 + 45;
    return true;
  });
  EXPECT_FALSE(IsMouseOverControl(view));
}

struct FolderAnswer : vcl::IDialogService {
  int MessageBox(vcl::TWinControl*, const std::string&, const std::string&, unsigned) override { return 1; }
  std::string SelectFolder(vcl::TWinControl*, const std::string& initial, const std::string& title, bool) override {
    seenInitial = initial;
    seenTitle = title;
    return answer;
  }
  std::string answer, seenInitial, seenTitle;
};

TEST_F(Bridge, FolderDialogOnBothSystemBranches) {
  auto service = std::make_unique<FolderAnswer>();
  FolderAnswer* answers = service.get();
  auto old = vcl::SetDialogService(std::move(service));
  answers->answer = "/home/u//Pictures";
  // The doubled slash is collapsed and a trailing slash is added.
  EXPECT_EQ(SelectFolderDialog(nullptr, "/tmp", "Save to"), "/home/u/Pictures/");
  EXPECT_EQ(answers->seenInitial, "/tmp");
  EXPECT_EQ(answers->seenTitle, "Save to");
  answers->answer.clear();
  // An empty answer, as from a cancelled dialog, gives an empty result.
  EXPECT_EQ(SelectFolderDialog(nullptr, "/tmp", "Save to"), "");

  // An old system (5.1) takes the folder browser, which opens at the start folder only when it exists.
  {
    win::TRegistry reg;
    reg.SetRootKey(win::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true));
    reg.WriteInteger("CurrentMajorVersionNumber", 5);
    reg.WriteInteger("CurrentMinorVersionNumber", 1);
  }
  answers->answer = "/srv/photos";
  EXPECT_EQ(SelectFolderDialog(nullptr, "/no/such/folder", "Pick"), "/srv/photos/");
  // The start folder that does not exist reaches the dialog as an empty string.
  EXPECT_EQ(answers->seenInitial, "");
  vcl::SetDialogService(std::move(old));
}

}  // namespace
}  // namespace lumora
