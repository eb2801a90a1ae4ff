// The Lumora program body. The main form arrives with its own work; until then the program shows a form with
// the control library's pieces and already answers other programs under its system-wide name.
#include <QApplication>

#include "controls/button5.h"
#include "controls/orb_box.h"
#include "controls/orb_label.h"
#include "controls/orb_panel.h"
#include "controls/size_grip.h"
#include "foundation/common_controller.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/gui_errors.h"
#include "foundation/gui/gui_pump.h"
#include "foundation/gui/resources.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/screen.h"
#include "platform/win/messages.h"
#include "platform/win/qt/message_pump.h"

namespace {
constexpr const char* kMainWindowClass = "TFormMain";
constexpr const char* kMainWindowCaption = "vorlanlumora";
constexpr const char* kProductDisplayName = "Vorlan Lumora Deck&Go";
constexpr win::UINT kBringToFront = 0x504;

using namespace lumora;

void BuildForm(vcl::TForm& form) {
  TCommonController* c = TCommonController::GetInstance();
  const int dpi = vcl::Screen().PixelsPerInch();
  const double f = dpi / 96.0;
  c->SetExtended("CONST_DPIADJUST_MONITOR", f);
  c->SetInteger("CONST_MONITOR_DPIX", dpi);
  c->SetInteger("CONST_MONITOR_DPIY", dpi);
  auto S = [f](int v) { return ScaleByDPI(v, f); };

  form.SetCaption(kProductDisplayName);
  form.SetColor(vcl::RGB(246, 247, 249));
  form.SetBounds(0, 0, S(1024), S(700));
  form.Position = vcl::poScreenCenter;

  auto* top = new TOrbPanel(&form);
  top->SetName("PanelTop");
  top->SetParent(&form);
  top->SetHeightDPIIndependent(44);
  top->SetAlign(vcl::alTop);
  if (auto* bar = GetResourceBMP("BARTOP_IOS7")) top->SetGlyph(*bar);
  top->SetCaption(kProductDisplayName);
  top->ShowCaption = true;
  top->FontNormal.Init(11, vcl::RGB(40, 44, 52), vcl::fsBold, 0);
  top->FontMouseEnter = top->FontNormal;
  top->ChangeDPI(dpi, dpi);

  auto* bottom = new TOrbPanel(&form);
  bottom->SetName("PanelBottom");
  bottom->SetParent(&form);
  bottom->SetHeightDPIIndependent(56);
  bottom->SetAlign(vcl::alBottom);
  if (auto* bar = GetResourceBMP("BARBOTTOM_IOS7")) bottom->SetGlyph(*bar);

  auto* content = new TOrbScrollBox(&form);
  content->SetName("ImagesBox");
  content->SetParent(&form);
  content->SetAlign(vcl::alClient);
  content->ParentBackground = false;
  content->SetColor(vcl::clWhite);

  auto* title = new TOrbLabel(content);
  title->SetParent(content);
  title->FontDI().SetSize(14);
  title->FontDI().SetStyle(vcl::fsBold);
  title->FontDI().SetColor(vcl::RGB(40, 44, 52));
  title->SyncFontDI();
  title->SetCaption("No source selected");
  title->SetBounds(S(32), S(32), title->Width(), title->Height());
  auto* hint = new TOrbLabel(content);
  hint->SetParent(content);
  hint->FontDI().SetSize(10);
  hint->FontDI().SetColor(vcl::RGB(110, 116, 126));
  hint->SyncFontDI();
  hint->SetCaption("Connect an iPhone, iPad or iPod, or choose an iTunes backup to see its photos here.");
  hint->SetBounds(S(32), S(64), hint->Width(), hint->Height());

  const char* options[] = {"Copy Full Resolution if Exist", "Convert .heic && .heif to .jpg",
                           "Copy Live Photo if Exist"};
  const std::string skin = ResourceVariantName("ORBCHECKBOX", f >= 2 ? 2 : f >= 1.5 ? 1.5 : 1);
  for (int i = 0; i < 3; ++i) {
    auto* box = new TOrbBox(bottom);
    box->SetParent(bottom);
    if (auto* g = GetResourceBMP(skin)) box->SetGlyph(*g);
    box->SetColor(vcl::RGB(250, 250, 251));
    TFontDPIIndependent font;
    font.SetSize(9);
    font.SetColor(vcl::RGB(40, 44, 52));
    box->SetFontNormal(font);
    TFontDPIIndependent hover = font;
    hover.SetColor(vcl::RGB(28, 102, 214));
    box->SetFontMouseEnter(hover);
    box->SetWidthDPIIndependent(220);
    box->SetHeightDPIIndependent(24);
    box->ChangeDPI(dpi, dpi);
    box->SetBoxText(options[i]);
    box->SetLeft(S(16) + i * S(228));
    box->SetTop(S(16));
  }

  auto* save = new TButton5(bottom);
  save->SetName("ButtonCopy");
  save->SetParent(bottom);
  if (auto* strip = GetResourceBMP("Button5_5")) save->SetGlyph(*strip);
  for (TFontDPIIndependent* font : {&save->FontNormal(), &save->FontMouseDown(), &save->FontMouseEnter()}) {
    font->SetSize(10);
    font->SetColor(vcl::clWhite);
    font->SetStyle(vcl::fsBold);
  }
  save->SetWidthDPIIndependent(120);
  save->SetHeightDPIIndependent(34);
  save->ChangeDPI(dpi, dpi);
  save->SetButtonText("Save");
  save->SetSVGIconRecord("download.svg", "", "", "", 6, 0, 34 - 9 - 14, 34 - 9 - 14);
  auto placeSave = [bottom, save, S](vcl::TObject*) {
    save->SetBounds(bottom->Width() - save->Width() - S(40), (bottom->Height() - save->Height()) / 2,
                    save->Width(), save->Height());
  };
  bottom->OnResize = placeSave;
  placeSave(nullptr);

  auto* grip = new TSizeGrip(&form);
  grip->SetTargetControl(bottom);
  grip->SetDPIAdjustExtended(f);
}
}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  QApplication::setApplicationName(kProductDisplayName);
  vcl::Application().Title = kProductDisplayName;
  lumora::InstallGuiHooks();
  // An exception that reaches event dispatch is logged and shown, and the loop goes on; long work on the
  // GUI thread pumps Qt's events and the window messages alike.
  lumora::InstallGuiExceptionHandler();
  lumora::InstallGuiProcessMessagesHook();

  int code = 0;
  {
    vcl::TForm form(nullptr);
    BuildForm(form);

    win::QtMessagePump pump;
    win::RegisterClass({kMainWindowClass, [&form](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) {
                          if (msg == kBringToFront) {
                            form.BringToFront();
                            return win::LRESULT{0};
                          }
                          return win::DefWindowProc(h, msg, w, l);
                        }});
    const win::HWND handle = win::CreateWindow(kMainWindowClass, kMainWindowCaption);
    form.Show();
    code = QApplication::exec();
    if (handle != 0) win::DestroyWindow(handle);
  }
  lumora::TCommonController::FreeInstance();
  return code;
}
