// The File menu (from the "File" button and a right click on the photo tiles) and the shorter menu of the
// thumbnail area, both drawn by the window itself; the links to the maker's pages from the logo and the menu;
// and the refusals while the window is busy (the File button, the close button and a close asked for by the
// desktop).
#include "controls/control_common.h"
#include "controls/orb_popup_menu.h"
#include "foundation/update_check.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/registry.h"

namespace lumora {

struct TFormMain::TMenusState {
  // The menus' font at the monitor's DPI.
  static void UpdateMenuFonts(TFormMain& F);
  static void PopupMenuMeasureItem(vcl::TObject* Sender, vcl::TCanvas& ACanvas, int& Width, int& Height);
  static void PopupMenuAdvancedDrawItem(vcl::TObject* Sender, vcl::TCanvas& ACanvas, const vcl::TRect& ARect,
                                        unsigned State);
};

namespace {

const vcl::TColor kMenuText = 5329233;        // RGB (81, 81, 81)
const vcl::TColor kMenuHighlight = 16772313;  // RGB (217, 236, 255)
}  // namespace

void TFormMain::TConcernParts::BuildMenus(TFormMain& F) {
  struct TItem {
    const char* Name;
    const char* Caption;
    void (TFormMain::*Click)(vcl::TObject*);
  };
  auto make = [&F](TOrbPopupMenu* menu, const TItem& item) {
    auto* m = new TOrbMenuItem(menu);
    m->SetName(item.Name);
    m->SetCaption(item.Caption);
    if (item.Click)
      m->OnClick = [&F, click = item.Click](vcl::TObject* s) { (F.*click)(s); };
    else
      m->SetEnabled(false);  // the spacer: nothing to choose
    m->OnMeasureItem = [](vcl::TObject* s, vcl::TCanvas& c, int& w, int& h) {
      TMenusState::PopupMenuMeasureItem(s, c, w, h);
    };
    m->OnAdvancedDrawItem = [](vcl::TObject* s, vcl::TCanvas& c, const vcl::TRect& r, vcl::TOwnerDrawState st) {
      TMenusState::PopupMenuAdvancedDrawItem(s, c, r, st);
    };
    menu->Add(m);
  };
  F.PopupMenu = new TOrbPopupMenu(&F);
  F.PopupMenu->SetName("PopupMenu");
  const TItem file[] = {
      {"CopyOutPhoto", "Copy                             ", &TFormMain::CopyOutPhotoClick},
      {"StopCopyPhoto", "Stop", &TFormMain::StopCopyPhotoClick},
      {"SelectAll", "Select All", &TFormMain::SelectAllClick},
      {"InvertSelect", "Invert Select", &TFormMain::InvertSelectClick},
      {"ClearSelect", "Clear Select", &TFormMain::ClearSelectClick},
      {"MenuItemNull", "", nullptr},
      {"Help1", "Website", &TFormMain::Help1Click},
      {"CheckUpdate1", "Check Update", &TFormMain::CheckUpdate1Click},
      {"ContactSupport1", "Contact Support", &TFormMain::ContactSupport1Click},
  };
  for (const TItem& item : file) make(F.PopupMenu, item);
  F.InnerPopupMenu = new TOrbPopupMenu(&F);
  F.InnerPopupMenu->SetName("InnerPopupMenu");
  const TItem inner[] = {
      {"MenuItem1", "Copy", &TFormMain::CopyOutPhotoClick},
      {"MenuItem2", "Stop", &TFormMain::StopCopyPhotoClick},
      {"MenuItem3", "Select All                  ", &TFormMain::SelectAllClick},
      {"MenuItem4", "Invert Select", &TFormMain::InvertSelectClick},
      {"MenuItem5", "Clear Select", &TFormMain::ClearSelectClick},
  };
  for (const TItem& item : inner) make(F.InnerPopupMenu, item);
  // Wherever a menu opens from, it opens at the monitor's current factor.
  for (TOrbPopupMenu* menu : {F.PopupMenu, F.InnerPopupMenu})
    menu->OnPopup = [&F](vcl::TObject*) { TMenusState::UpdateMenuFonts(F); };
  TMenusState::UpdateMenuFonts(F);
}

void TFormMain::TMenusState::UpdateMenuFonts(TFormMain& F) {
  for (TOrbPopupMenu* menu : {F.PopupMenu, F.InnerPopupMenu}) {
    if (!menu) continue;
    menu->Font.Name = "Arial";
    menu->Font.Size = 9;
    menu->Font.PixelsPerInch = MonitorDpiY();
  }
}

void TFormMain::ButtonFileClick(vcl::TObject*) {
  // A copy under way can be stopped from the menu: its Stop is the one item offered meanwhile.
  const bool copying = FCopy.Job.Held();
  if (FActivity.Busy() && !copying) {
    vcl::MessageBox(this, "Operations are in progress, please wait.", kProductDisplayName, vcl::MB_OK);
    return;
  }
  for (int i = 0; i < PopupMenu->Count(); ++i) {
    vcl::TMenuItem* item = PopupMenu->Items(i);
    if (item->Name() != "MenuItemNull") item->SetEnabled(!copying || item->Name() == "StopCopyPhoto");
  }
  // Just below the button.
  const vcl::TPoint p = ButtonFile->ClientToScreen({0, ButtonFile->Height()});
  PopupMenu->Popup(p.X, p.Y);
}

void TFormMain::TMenusState::PopupMenuMeasureItem(vcl::TObject*, vcl::TCanvas&, int&, int& Height) {
  Height = vcl::RoundHalfEven(24 * DPIAdjust());
}

void TFormMain::TMenusState::PopupMenuAdvancedDrawItem(vcl::TObject* Sender, vcl::TCanvas& ACanvas,
                                                       const vcl::TRect& ARect, vcl::TOwnerDrawState State) {
  const auto* item = static_cast<const vcl::TMenuItem*>(Sender);
  const double f = DPIAdjust();
  ACanvas.Brush.Color = vcl::clWhite;
  ACanvas.FillRect(ARect);
  ACanvas.Font.Color = kMenuText;
  if (State & vcl::odDisabled) {
    ACanvas.Font.Color = vcl::clGradientInactiveCaption;
  } else if (State & vcl::odSelected) {
    ACanvas.Brush.Color = kMenuHighlight;
    ACanvas.FillRect(ARect);
    ACanvas.Font.Color = vcl::clBlack;
  }
  if (item->Caption().empty()) return;  // the spacer between the selection's items and the program's: blank
  ACanvas.Brush.Style = vcl::bsClear;
  vcl::TRect text = ARect;
  text.Left += vcl::RoundHalfEven(5 * f);
  ACanvas.DrawText(item->Caption(), text, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOCLIP | vcl::DT_NOPREFIX);
}

void TFormMain::CheckUpdate1Click(vcl::TObject*) {
  // Without the address of an update service there is no one to ask: the click says so rather than nothing.
  if (UpdateCheckRequestUrl(ReadUpdateCheckAddress(), true).empty()) {
    vcl::MessageBox(this,
                    "Updates cannot be checked: no update address is set.\r\nTo check, set the https address of "
                    "the update service as the text value \"" +
                        std::string(kUpdateUrlValueName) + "\" of the key \"" + (kProgramSettingsKey + 1) + "\" in " +
                        win::TRegistry::HiveFileName(win::HKEY_CURRENT_USER) + ".",
                    kProductDisplayName, vcl::MB_OK);
    return;
  }
  StartUpdateCheck(true);
}

void TFormMain::Help1Click(vcl::TObject*) { OpenURL(woSupport); }

void TFormMain::ImageLogoClick(vcl::TObject*) { OpenURL(woHome); }

void TFormMain::ImageLogoMouseEnter(vcl::TObject*) { ShowStatusText(kProductDisplayName); }

// Asks before a running copy is ended by the close, whoever asks for it; other work ends with the window.
void TFormMain::FormCloseQuery(vcl::TObject*, bool& CanClose) {
  // Every close comes here (the window's button, the desktop's, another program's WM_CLOSE). Nothing the
  // window waits for may keep it open: a copy ends when the user says so, any other work ends with the
  // window (closing stops the helpers it waits for, and its loops look for the close).
  if (!FCopy.Job.Held()) return;
  if (FCopy.Asking || vcl::MessageBox(this, "Stop copy file and close the window?", kProductDisplayName,
                                      vcl::MB_YESNO | vcl::MB_ICONQUESTION) != vcl::IDYES) {
    CanClose = false;
    return;
  }
  if (!FCopy.Job.Held()) return;  // it ended while the question was open
  FCopy.Stop = true;
  FCopy.EndRequested = true;
  if (FCopy.IsDeviceCopy) EndiPhoneCopy(true, true);
}

}  // namespace lumora
