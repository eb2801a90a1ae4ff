// The menus (items, heights and colours at each factor), the busy refusals of the File button and of both
// ways to close the window, the contact-support overlay with its memo and log archive, and the links.
#include <sys/stat.h>
#include <zip.h>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include "controls/orb_popup_menu.h"
#include "foundation/gui/browser.h"
#include "foundation/log_class.h"
#include "mainwindow/form_test_support.h"
#include "mainwindow/product.h"
#include "platform/vcl/screen.h"
#include "platform/win/shell.h"

namespace lumora {
namespace {

using testing::Exists;
using testing::MakeMainForm;
using testing::TestRoot;
using testing::TScriptedDialogs;
using testing::WriteBytes;
using testing::WriteSetting;

std::string DataDir() { return TestRoot() + "share/Vorlan Lumora/"; }

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetUserState();
    WriteSetting(kSettingRunningVersion, kProductVersion);
    OldLauncher = BrowserLauncher();
    OldUser = EffectiveUserId();
    EffectiveUserId() = [] { return 1000; };  // an ordinary user, also when the tests run as root
    BrowserLauncher() = [this](const std::vector<std::string>& argv, int) {
      Opened.push_back(argv.back());
      return true;
    };
    win::SetShellHook([this](win::TShellVerb verb, const std::string& target) {
      Shell.push_back((verb == win::TShellVerb::svSelectFile ? "select " : "open ") + target);
      return true;
    });
  }
  void TearDown() override {
    BrowserLauncher() = OldLauncher;
    EffectiveUserId() = OldUser;
    win::SetShellHook(nullptr);
    vcl::Screen().SetPixelsPerInchOverride(0);
  }
  TBrowserLauncher OldLauncher;
  std::function<int()> OldUser;
  std::vector<std::string> Opened, Shell;
};

std::vector<std::string> Captions(const TOrbPopupMenu* menu) {
  std::vector<std::string> captions;
  for (int i = 0; i < menu->Count(); ++i) captions.push_back(menu->Items(i)->Name() + "=" + menu->Items(i)->Caption());
  return captions;
}

TEST_F(Menus, ItemsOfBothMenus) {
  auto form = MakeMainForm();
  EXPECT_EQ(Captions(Ctl(*form).PopupMenu),
            (std::vector<std::string>{"CopyOutPhoto=Copy                             ", "StopCopyPhoto=Stop",
                                      "SelectAll=Select All", "InvertSelect=Invert Select", "ClearSelect=Clear Select",
                                      "MenuItemNull=", "Help1=Website", "CheckUpdate1=Check Update",
                                      "ContactSupport1=Contact Support"}));
  EXPECT_EQ(Captions(Ctl(*form).InnerPopupMenu),
            (std::vector<std::string>{"MenuItem1=Copy", "MenuItem2=Stop", "MenuItem3=Select All                  ",
                                      "MenuItem4=Invert Select", "MenuItem5=Clear Select"}));
  // "Website" opens the support page, "Contact Support" the overlay.
  Ctl(*form).PopupMenu->Items(6)->Click();
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], "https://www.vorlan.com/how-to-transfer-photo-from-idevice-to-computer.html");
  Ctl(*form).PopupMenu->Items(8)->Click();
  EXPECT_TRUE(Ctl(*form).PanelContactSupport->Visible());
}

TEST_F(Menus, OwnerDrawnItemsAtEachFactor) {
  for (int dpi : {96, 144, 192}) {
    SCOPED_TRACE(dpi);
    vcl::Screen().SetPixelsPerInchOverride(dpi);
    auto form = MakeMainForm();
    TOrbPopupMenu* menu = Ctl(*form).PopupMenu;
    const int height = vcl::RoundHalfEven(24 * dpi / 96.0);
    for (int i = 0; i < menu->Count(); ++i) EXPECT_EQ(menu->ItemRect(i).Height(), height) << i;
    EXPECT_EQ(menu->ItemRect(1).Top, menu->ItemRect(0).Bottom);
    // Wide enough for the padded "Copy" caption at this factor.
    vcl::TCanvas measure;
    measure.Font = menu->Font;
    EXPECT_GT(menu->ItemRect(0).Width(), measure.TextWidth(menu->Items(0)->Caption()));
    EXPECT_EQ(menu->Font.PixelsPerInch, dpi);

    form->ButtonFileClick(nullptr);
    ASSERT_TRUE(menu->IsShown());
    // Just below the button.
    const vcl::TPoint below = Ctl(*form).ButtonFile->ClientToScreen({0, Ctl(*form).ButtonFile->Height()});
    EXPECT_EQ(menu->MenuWidget()->pos(), QPoint(below.X, below.Y));
    menu->MenuWidget()->setActiveAction(menu->Items(2)->Action());
    const QImage img = menu->MenuWidget()->grab().toImage();
    const vcl::TRect normal = menu->ItemRect(0), hot = menu->ItemRect(2), spacer = menu->ItemRect(5);
    // The right part of an item holds no text: its fill shows.
    EXPECT_EQ(img.pixelColor(normal.Right - 3, normal.Top + 2), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(hot.Right - 3, hot.Top + 2), QColor(217, 236, 255));
    EXPECT_EQ(img.pixelColor(spacer.Right - 3, spacer.Top + 2), QColor(Qt::white));
    // The spacer is an empty item: white from edge to edge, no rule across it.
    for (int y = spacer.Top; y < spacer.Bottom; ++y)
      ASSERT_EQ(img.pixelColor((spacer.Left + spacer.Right) / 2, y), QColor(Qt::white)) << y;
    // Caption pixels in the item's text colour: RGB (81, 81, 81) normally, black on the highlight.
    auto darkest = [&](const vcl::TRect& r) {
      int best = 255 * 3;
      QColor found;
      for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Left + r.Width() / 2; ++x) {
          const QColor c = img.pixelColor(x, y);
          if (c.red() + c.green() + c.blue() < best) best = c.red() + c.green() + c.blue(), found = c;
        }
      return found;
    };
    // (Smoothed glyph edges never get darker than the text colour; their cores reach it within a few steps.)
    const QColor text = darkest(normal), hotText = darkest(hot);
    EXPECT_NEAR(text.red(), 81, 6);
    EXPECT_EQ(text.red(), text.green());
    EXPECT_EQ(text.green(), text.blue());
    EXPECT_LE(hotText.red() + hotText.green() + hotText.blue(), 6);
    // The caption starts 5 pixels (at this factor) from the left edge.
    int firstInk = -1;
    for (int x = normal.Left; x < normal.Right && firstInk < 0; ++x)
      for (int y = normal.Top; y < normal.Bottom; ++y)
        if (img.pixelColor(x, y) != QColor(Qt::white)) {
          firstInk = x;
          break;
        }
    EXPECT_GE(firstInk - normal.Left, vcl::RoundHalfEven(5 * dpi / 96.0));
    EXPECT_LE(firstInk - normal.Left, vcl::RoundHalfEven(5 * dpi / 96.0) + 3);
    menu->CloseMenu();
  }
}

// While the window is busy the File menu is refused. A close is never refused for good: on a copy it asks
// first (No keeps the window and the copy), any other work ends with the window.
TEST_F(Menus, BusyWindowRefusesTheFileMenuAndAsksBeforeAClosingEndsACopy) {
  using A = TFormMainTestAccess;
  auto form = MakeMainForm();
  const std::string title = std::string(kProductDisplayName) + "|";
  for (TActivity activity :
       {TActivity::acReadingSource, TActivity::acCopying, TActivity::acUnlocking, TActivity::acExtractingMaciPod}) {
    SCOPED_TRACE(ActivityName(activity));
    TActivityScope busy = A::Begin(*form, activity);
    TScriptedDialogs dialogs;
    form->ButtonFileClick(nullptr);
    EXPECT_FALSE(Ctl(*form).PopupMenu->IsShown());
    EXPECT_EQ(dialogs.Boxes, std::vector<std::string>{title + "Operations are in progress, please wait."});
  }
  {
    A::CopyJob(*form) = A::Begin(*form, TActivity::acCopying);
    TScriptedDialogs no(vcl::IDNO);
    form->ButtonCloseClick(nullptr);
    // The desktop's close: the title bar's button, Alt+F4, a session asking windows to close.
    form->Widget()->close();
    testing::Settle(10);
    const std::string ask = title + "Stop copy file and close the window?";
    EXPECT_EQ(no.Boxes, (std::vector<std::string>{ask, ask}));
    EXPECT_FALSE(A::Closed(*form));
    EXPECT_TRUE(form->Visible());
    // A copy under way can be stopped from the File menu: Stop is the one item it offers meanwhile.
    TScriptedDialogs none;
    form->ButtonFileClick(nullptr);
    EXPECT_TRUE(Ctl(*form).PopupMenu->IsShown());
    Ctl(*form).PopupMenu->CloseMenu();
    EXPECT_TRUE(none.Boxes.empty());
    for (int i = 0; i < Ctl(*form).PopupMenu->Count(); ++i) {
      const vcl::TMenuItem* item = Ctl(*form).PopupMenu->Items(i);
      if (!item->Caption().empty()) EXPECT_EQ(item->Enabled(), item->Caption() == "Stop") << item->Caption();
    }
    A::CopyJob(*form).End();
  }
  {
    TScriptedDialogs dialogs;
    form->ButtonFileClick(nullptr);
    EXPECT_TRUE(Ctl(*form).PopupMenu->IsShown());
    Ctl(*form).PopupMenu->CloseMenu();
    EXPECT_TRUE(dialogs.Boxes.empty());
    for (int i = 0; i < Ctl(*form).PopupMenu->Count(); ++i) {
      const vcl::TMenuItem* item = Ctl(*form).PopupMenu->Items(i);
      if (!item->Caption().empty()) EXPECT_TRUE(item->Enabled()) << item->Caption();
    }
  }
  TActivityScope reading = A::Begin(*form, TActivity::acReadingSource);
  TScriptedDialogs dialogs;
  form->Widget()->close();
  testing::Settle(10);
  EXPECT_TRUE(dialogs.Boxes.empty());
  EXPECT_TRUE(A::Closed(*form));
}

// The names in a zip archive.
std::vector<std::string> ZipEntries(const std::string& path) {
  std::vector<std::string> names;
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!za) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) names.push_back(zip_get_name(za, i, 0));
  zip_close(za);
  return names;
}

// The text of one entry of a zip archive ("" when missing).
std::string ZipText(const std::string& path, const std::string& entry) {
  std::string text;
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!za) return text;
  if (zip_file_t* f = zip_fopen(za, entry.c_str(), 0)) {
    char buffer[4096];
    zip_int64_t n = 0;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    zip_fclose(f);
  }
  zip_close(za);
  return text;
}

TEST_F(Menus, ContactSupportMemoAndLogArchive) {
  auto form = MakeMainForm();
  const std::string archive = DataDir() + "log/logs.zip";
  const std::string mail = "support@vorlan.com";
  std::remove((DataDir() + "apcesp.cnt").c_str());

  // Nothing was logged: the panel asks for the system information only, and has no archive to show.
  TFormMainTestAccess::ContactSupport1Click(*form);
  const std::string memo = Ctl(*form).MemoContactSupportLogs->GetText();
  // The product name, not the title the window shows.
  EXPECT_EQ(memo.rfind("App: Vorlan Lumora Deck\nVersion: 4.2.0.0\nOS: ", 0), 0u) << memo;
  EXPECT_EQ(memo.substr(memo.rfind('\n') + 1), "iDevice: None");
  EXPECT_FALSE(Exists(archive));
  EXPECT_TRUE(Ctl(*form).PanelContactSupport->Visible());
  EXPECT_EQ(Ctl(*form).LabelContactSupportStep3Text->Caption(), "Please send the system info above to " + mail + ".");
  EXPECT_FALSE(Ctl(*form).ButtonContactSupportStep2->Enabled());
  Ctl(*form).ButtonContactSupportStep1->Click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), memo);
  Ctl(*form).ButtonContactSupportOK->Click();
  EXPECT_FALSE(Ctl(*form).PanelContactSupport->Visible());

  // With an error logged, every kind of source archives it (a backup's or a cache's errors count too), and the
  // panel asks for the archive it made.
  const struct {
    TiDeviceType Kind;
    const char* Name;
  } kinds[] = {{itNone, "None"},
               {itiTunes, ""},
               {itiTunesCache, ""},
               {itiPhone, "iPhone"},
               {itiPad, "iPad"},
               {itiPodTouch, "iPod Touch"},
               {itiPodMAC, "Mac Formatted iPod"},
               {itiPodWindows, "iPod"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.Kind);
    std::remove(archive.c_str());
    WriteBytes(DataDir() + "apcesp.cnt", std::string("error while reading ") + k.Name + "\n");
    TFormMainTestAccess::Phone(*form).SetiDeviceType(k.Kind);
    TFormMainTestAccess::ContactSupport1Click(*form);
    const std::string text = Ctl(*form).MemoContactSupportLogs->GetText();
    if (*k.Name) EXPECT_EQ(text.substr(text.rfind('\n') + 1), std::string("iDevice: ") + k.Name);
    ASSERT_TRUE(Exists(archive));
    EXPECT_EQ(ZipEntries(archive), std::vector<std::string>{"apcesp.cnt"});
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the archive is its owner's only";
    EXPECT_EQ(Ctl(*form).LabelContactSupportStep3Text->Caption(),
              "Please send the system info above and the file logs.zip to " + mail + ".");
    EXPECT_TRUE(Ctl(*form).ButtonContactSupportStep2->Enabled());
    // Everything inside the panel.
    for (vcl::TControl* c : {static_cast<vcl::TControl*>(Ctl(*form).ButtonContactSupportOK),
                             static_cast<vcl::TControl*>(Ctl(*form).MemoContactSupportLogs),
                             static_cast<vcl::TControl*>(Ctl(*form).LabelContactSupportStep3Text)})
      EXPECT_LE(c->Top() + c->Height(), Ctl(*form).PanelContactSupport->Height()) << c->Name();
    Ctl(*form).ButtonContactSupportOK->Click();
  }
  // The log folder with the archive selected, or the folder itself without one.
  Ctl(*form).ButtonContactSupportStep2->Click();
  std::remove(archive.c_str());
  Ctl(*form).ButtonContactSupportStep2->Click();
  std::string logFolder = DataDir() + "log";
  ASSERT_EQ(Shell.size(), 2u);
  EXPECT_EQ(Shell[0], "select " + archive);
  EXPECT_EQ(Shell[1], "open " + logFolder);

  // A log behind a symbolic link is not followed.
  std::remove((DataDir() + "apcesp.cnt").c_str());
  WriteBytes(TestRoot() + "secret.txt", "not for the archive");
  ASSERT_EQ(symlink((TestRoot() + "secret.txt").c_str(), (DataDir() + "apcesp.cnt").c_str()), 0);
  TFormMainTestAccess::ContactSupport1Click(*form);
  EXPECT_FALSE(Exists(archive));
  EXPECT_FALSE(Ctl(*form).ButtonContactSupportStep2->Enabled());
  std::remove((DataDir() + "apcesp.cnt").c_str());
}

// An error that happens while the window works reaches the log the panel archives.
TEST_F(Menus, ErrorsReachTheLogThatContactSupportArchives) {
  auto form = MakeMainForm();
  const std::string log = DataDir() + "apcesp.cnt";
  std::remove(log.c_str());
  TLogClass::CreateErrorLog("Copy failed: /home/anna/Pictures/IMG_0001.HEIC: cannot write to the folder");
  TFormMainTestAccess::ContactSupport1Click(*form);
  const std::string archive = DataDir() + "log/logs.zip";
  ASSERT_TRUE(Exists(archive));
  EXPECT_NE(ZipText(archive, "apcesp.cnt").find("IMG_0001.HEIC: cannot write to the folder"), std::string::npos);
  std::remove(log.c_str());
}

TEST_F(Menus, LinksOpenOnlySecurePagesOfTheMakerHost) {
  auto form = MakeMainForm();
  form->ImageLogoClick(nullptr);
  form->LabelLinkClick(nullptr);
  TFormMainTestAccess::LinkHint(*form) =
      "See https://www.vorlan.com/offer.html";  // not an address as it stands: refused
  form->LabelLinkClick(nullptr);
  TFormMainTestAccess::LinkHint(*form) = "https://www.vorlan.com/offer.html";
  form->LabelLinkClick(nullptr);
  WriteSetting(kSettingWebHost, "http://plain.example/");  // only https pages are opened
  Ctl(*form).PopupMenu->Items(6)->Click();                 // "Website"
  EXPECT_EQ(Opened, (std::vector<std::string>{"https://www.vorlan.com/", "https://www.vorlan.com/vorlan-lumora.html",
                                              "https://www.vorlan.com/offer.html"}));
  form->ImageLogoMouseEnter(nullptr);
  EXPECT_EQ(Ctl(*form).Notifier->Caption(), kProductDisplayName);
}

}  // namespace
}  // namespace lumora
