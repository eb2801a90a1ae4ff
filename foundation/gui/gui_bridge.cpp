/*
 * Places the VCL behind the foundation's interfaces. TVclTimer wraps a VCL timer as an ITimer,
 * TControlFacet wraps a control as an IControl, and InstallGuiHooks stores the timer factory, the
 * cursor position and the folder picker in GuiHooks(). AsIControl reuses a facet it finds among
 * the control's components, and VclControlOf maps back. The cursor hook asks the test provider
 * before Qt's cursor.
 */
#include "foundation/gui/gui_bridge.h"

#include <QCursor>

#include "foundation/gui/folder_browse.h"
#include "foundation/pc_info.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/timers.h"

namespace lumora {

namespace {

class TVclTimer : public ITimer {
 public:
  TVclTimer() : timer_(nullptr, false) {
    // The sender passed on is the wrapper itself, so handlers receive the ITimer they registered
    // on, not the inner VCL timer.
    timer_.OnTimer = [this](rtl::TObject*) { vcl::CallEvent(OnTimer, this); };
  }
  bool Enabled() const override { return timer_.Enabled(); }
  void SetEnabled(bool value) override { timer_.SetEnabled(value); }
  uint32_t Interval() const override { return timer_.Interval(); }
  void SetInterval(uint32_t ms) override { timer_.SetInterval(ms); }

 private:
  vcl::TTimer timer_;
};

// The view of one control, owned by the control so that it goes with it.
class TControlFacet final : public vcl::TComponent, public IControl {
 public:
  explicit TControlFacet(vcl::TControl* control) : vcl::TComponent(control), control_(control) {}
  int Left() const override { return control_->Left(); }
  int Top() const override { return control_->Top(); }
  int Width() const override { return control_->Width(); }
  int Height() const override { return control_->Height(); }
  void SetLeft(int value) override { control_->SetLeft(value); }
  void SetTop(int value) override { control_->SetTop(value); }
  // The parent's view is made on demand, so asking for Parent creates a facet on a parent that had
  // none.
  IControl* Parent() const override { return AsIControl(control_->Parent()); }
  bool Visible() const override { return control_->Visible(); }
  void Repaint() override { control_->Repaint(); }
  vcl::TControl* Control() const { return control_; }

 private:
  vcl::TControl* control_;
};

std::function<bool(int&, int&)>& CursorProvider() {
  static std::function<bool(int&, int&)> provider;
  return provider;
}

}  // namespace

IControl* AsIControl(vcl::TControl* control) {
  if (!control) return nullptr;
  for (int i = 0; i < control->ComponentCount(); ++i)
    if (auto* f = dynamic_cast<TControlFacet*>(control->Components(i))) return f;
  // If no view exists yet, the new facet joins the control's components through its owner, and
  // that is how the loop finds it on the next call.
  return new TControlFacet(control);
}

vcl::TControl* VclControlOf(IControl* control) {
  auto* f = dynamic_cast<TControlFacet*>(control);
  return f ? f->Control() : nullptr;
}

void SetCursorPosProvider(std::function<bool(int& x, int& y)> provider) { CursorProvider() = std::move(provider); }

void InstallGuiHooks() {
  TGuiHooks& hooks = GuiHooks();
  hooks.CreateTimer = [] { return std::unique_ptr<ITimer>(new TVclTimer()); };
  hooks.GetCursorPos = [](int& x, int& y) {
    if (CursorProvider()) return CursorProvider()(x, y);
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
    return true;
  };
  hooks.SelectFolder = [](IControl* owner, const std::string& initial, const std::string& title) {
    auto* win = dynamic_cast<vcl::TWinControl*>(VclControlOf(owner));
    int major = 0, minor = 0;
    TWindowsArchitecture arch = warIntelX64;
    TPCInfo::GetWindowsOSVersion(major, minor, arch);
    // Major versions above 5 use the dialog service directly and ask for file-system folders only.
    if (major > 5) return vcl::Dialogs().SelectFolder(win, initial, title, true);
    // Systems without the folder-picking file dialog get the folder browser.
    TBrowseForFolder browse(nullptr);
    browse.SetFolderName(initial);
    browse.SetCaption(title);
    browse.SetFlags(bf_ReturnOnlyFSDIRS);
    // The browser belongs to a form: win itself when it is one, otherwise win's parent form,
    // otherwise no window.
    browse.Owner = dynamic_cast<vcl::TForm*>(win) ? win : (win ? win->ParentForm() : nullptr);
    return browse.Execute() ? browse.FolderName() : std::string();
  };
}

}  // namespace lumora
