// The window's frame: its size per monitor, the skin, the rescaling on a change of monitor DPI, the master
// layout after every resize, folding the source tree, maximise and restore, and moving the borderless
// window by dragging its frame.
#include <QCursor>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/common_functions.h"
#include "foundation/gui/gui_bridge.h"
#include "foundation/gui/resources.h"
#include "foundation/shared_settings.h"
#include "mainwindow/concern_parts.h"
#include "mainwindow/form_building.h"
#include "mainwindow/window_geometry.h"
#include "platform/vcl/screen.h"

namespace lumora {

using namespace build;

// Kept by the form through FFrame. The drag offsets are the pointer's distance from the dragged
// control's top-left corner in screen terms; they are set on a drag's first move and reused on
// every later one.
struct TFormMain::TFrameState {
  int DragOffsetX = 0, DragOffsetY = 0;
  vcl::TWinControl* DragTarget = nullptr;  // what the drag under way moves
  TScreenArea BeforeMaximised;             // the place restoring gives back

  static std::string WindowButtonGlyph(const std::string& Kind);
  static void LayoutLeftTree(TFormMain& F);
  static void ApplyWindowSize(TFormMain& F, bool FitToMonitor, bool Centre);
  static void ButtonMaxClick(TFormMain& F, vcl::TObject* Sender);  // maximises or restores
  static void ButtonMinClick(TFormMain& F, vcl::TObject* Sender);
  static void StartWindowDrag(TFormMain& F, vcl::TWinControl* Target);
  static void FrameMouseMove(TFormMain& F, vcl::TShiftState Shift);
};

namespace {

// horz and vert pass straight through as SetControlInParentControl's placement codes: PlaceMainTab
// uses 1 and 5, the title label 1 and 1.
void CentreIn(vcl::TControl* c, int horz, int vert, int dx = 0, int dy = 0) {
  SetControlInParentControl(AsIControl(c), horz, vert, dx, dy);
}

// The main tab strip centred at the bottom of its bar, giving up the blanks of its captions where the bar is
// narrower than the strip.
void PlaceMainTab(TiPhoneStyleCheckBoxPanel* strip, vcl::TWinControl* bar) {
  // The strip may be as wide as the bar's client width less a scaled 8-pixel margin on each side;
  // e.g. a 1000-pixel bar at factor 1 allows 984.
  strip->SetMaxWidth(bar->ClientWidth() - 2 * S(8));
  CentreIn(strip, 1, 5);
}

void SetButtonSkin(TButton5* button, const std::string& skin) {
  // A missing bitmap leaves the button's current glyph in place.
  if (vcl::TBitmap* bmp = GetResourceBMP(skin)) button->SetGlyph(*bmp);
}

// Pictures of the frame that exist in three scale variants.
const char* const kFramePictures[] = {"frametop",         "framebottom",     "frameedge",
                                      "statusrecessleft", "statusrecessmid", "statusrecessright",
                                      "displayleft",      "displaymid",      "displayright"};
}  // namespace

// ---- Size rule ------------------------------------------------------------------------------------------
void TFormMain::TFrameState::ApplyWindowSize(TFormMain& F, bool FitToMonitor, bool Centre) {
  // The rule works on the rect of the monitor the form is on and on the current DPI factor; the
  // form's current Left and Top go in for when Centre is false.
  const vcl::TRect m = vcl::Screen().MonitorRect(&F);
  const TWindowSize s =
      ApplySizeRule(DPIAdjust(), {m.Left, m.Top, m.Width(), m.Height()}, FitToMonitor, Centre, F.Left(), F.Top());
  F.SetConstraints(s.MinWidth, s.MinHeight);
  F.SetBounds(s.Bounds.Left, s.Bounds.Top, s.Bounds.Width, s.Bounds.Height);
}

// ---- Skin -----------------------------------------------------------------------------------------------
void TFormMain::InitSkin() {
  // Each call registers the scale variants a picture exists in; the logo has no 1.5 variant.
  AddResourceConfig("logopng", {1, 2}, false);
  for (const char* name :
       {"TREEVIEWPANELITUNES", "TREEVIEWPANELITUNESN", "TREEVIEWPANELITUNESCACHE", "TREEVIEWPANELITUNESCACHEN",
        "TREEVIEWPANELIPHONE", "TREEVIEWPANELIPHONEN", "TREEVIEWPANELARROW", "TREEVIEWPANELLOCK", "stepdot"})
    AddResourceConfig(name, {1, 1.5, 2}, false);
  // The selected tile's tint and tick badge, drawn at each factor's size.
  for (const char* name : {"MASKBACKIMAGEPNG", "MASKPNG"}) AddResourceConfig(name, {1, 1.5, 2}, false);
  // The skin of the source tree's root buttons.
  AddResourceConfig("Button5_Manage", {1, 1.5, 2}, true);
  // The nine frame pieces, which UpdateDPISkin later loads by name.
  for (const char* name : kFramePictures) AddResourceConfig(name, {1, 1.5, 2}, true);
  // The status line's bar is drawn in the variant of the current factor too.
  for (const char* name : {"NOTIFIER_PROGRESSBMP", "NOTIFIER_PROGRESSBACK", "NOTIFIER_PROGRESSBACKPOS"})
    AddResourceConfig(name, {1, 1.5, 2}, true);
  AddResourceConfig("NOTIFIER_PROGRESSPNG", {1, 1.5, 2}, false);

  ButtonDebug->Hide();
  // The three content panels start at the tree column's top; LayoutLeftTree below sets their left
  // edge and width.
  for (TOrbPanel* p : {PanelLoading, PanelMedia, PanelFolder}) p->SetTop(TreeViewPanelTopPanel->Top());
  ScrollBoxLeft->SetLeft(TreeViewPanelTopPanel->Left());
  TFrameState::LayoutLeftTree(*this);
  // The show-tree button is centred on PanelTop's height, measured from PanelLoading's top; e.g. a
  // 40-pixel PanelTop and a 20-pixel button give an offset of 10.
  ButtonShowTreeViewPanel->SetBounds(
      1, PanelLoading->Top() + vcl::RoundHalfEven((PanelTop->Height() - ButtonShowTreeViewPanel->Height()) / 2.0),
      ButtonShowTreeViewPanel->Width(), ButtonShowTreeViewPanel->Height());

  // Each concern's skin, and the controls it dims under an overlay panel's mask.
  TConcernParts::SkinAlbumGrid(*this);
  TConcernParts::SkinCachePanels(*this);
  TConcernParts::SkinContentPanels(*this);
  TConcernParts::SkinContactSupportPanel(*this);
  TConcernParts::SkinTreeColumn(*this);
  TConcernParts::SkinMediaPanel(*this);
  TConcernParts::SkinDeviceInfoPanel(*this);

  // The download icon is square and 9 pixels smaller than the button's 96-DPI height; e.g. the
  // 34-pixel button made in BuildFrame gives a 25 x 25 icon.
  const int copyIcon = ButtonCopy->HeightDPIIndependent() - 9;
  ButtonCopy->SetSVGIconRecord("download.svg", "", "", "", 6, 0, copyIcon, copyIcon);

  // The first sizing fits the window to its monitor and centres it; WMDpiChanged later calls the
  // same rule without centring.
  TFrameState::ApplyWindowSize(*this, true, true);
  // The first layout, as the window's first resize would run it when its size happens to be the stored one.
  LayoutMainWindow();
}

std::string TFormMain::TFrameState::WindowButtonGlyph(const std::string& Kind) {
  const double f = DPIAdjust();
  const std::string base = "BUTTON5_" + Kind;
  // e.g. factor 1.25 takes the _X15 strip if that bitmap exists and _X2 otherwise; 2.5 always
  // takes _X2.
  if (f <= 1) return base;
  // Between 1 and 2 the 1.5 drawing fits the strip; the doubled one would be a third too large.
  if (f < 2 && GetResourceBMP(base + "_X15")) return base + "_X15";
  return base + "_X2";
}

void TFormMain::UpdateDPISkin() {
  build::SetImageSkin(ImageLogo, GetResourceNameBaseOnDPI("logopng", isptApp));
  struct Picture {
    vcl::TImage* image;
    const char* name;
  } pictures[] = {{OrbImage3, "frametop"},          {ImageB2, "framebottom"},        {OrbImage9, "frameedge"},
                  {OrbImage10, "frameedge"},        {OrbImage4, "statusrecessleft"}, {OrbImage6, "statusrecessmid"},
                  {OrbImage5, "statusrecessright"}, {OrbImage7, "displayleft"},      {OrbImage8, "displayright"}};
  for (const Picture& p : pictures) {
    build::SetImageSkin(p.image, p.name);
    // Only the height follows the loaded picture, and only when one loaded; the position and width
    // stay as LayoutMainWindow sets them. OrbImage9 and OrbImage10 share the same edge picture.
    if (p.image->Picture().Height() > 0)
      p.image->SetBounds(p.image->Left(), p.image->Top(), p.image->Width(), p.image->Picture().Height());
  }
  // The middle of the display is the Notifier's glyph rather than an image of its own.
  if (auto* display = GetResourceBMP("displaymid", isptApp)) Notifier->SetGlyph(*display);

  // While maximised the Max button shows the restore strip, so the glyph is chosen from
  // FFormSizeState here and again after each toggle in ButtonMaxClick.
  SetButtonSkin(ButtonMax, TFrameState::WindowButtonGlyph(FFormSizeState == fssMax ? "RESTORE" : "MAX"));
  SetButtonSkin(ButtonMin, TFrameState::WindowButtonGlyph("MIN"));
  SetButtonSkin(ButtonClose, TFrameState::WindowButtonGlyph("CLOSE"));
  // Each button takes the strip's width; e.g. a 46 x 128 strip gives a 46 x 32 button.
  for (TButton5* b : {ButtonMin, ButtonMax, ButtonClose}) {
    // The strip holds four states stacked: one state is a quarter of its height.
    b->SetBounds(b->Left(), b->Top(), b->Glyph().Width(), vcl::RoundHalfEven(b->Glyph().Height() / 4.0));
  }
  TConcernParts::SkinMediaPanelAtDPI(*this);
  TConcernParts::SkinCachePanelsAtDPI(*this);
  TConcernParts::SkinTreeColumnAtDPI(*this);
  for (TSizeGrip* grip : {SizeGripCorner, SizeGripLeft, SizeGripRight, SizeGripTop, SizeGripBottom})
    grip->SetDPIAdjustExtended(DPIAdjust());
}

// ---- DPI change -----------------------------------------------------------------------------------------
// WM_DPICHANGED: dpiX in the low word of wParam, dpiY in the high word.
void TFormMain::WMDpiChanged(win::WPARAM wParam) {
  // The lock drops any WM_DPICHANGED that arrives while this one is still rescaling. It is
  // released only at the last line, so any return added in between must clear it too.
  if (FDPIChangedLock) return;
  FDPIChangedLock = true;
  // e.g. wParam 0x00780078 gives dpiX and dpiY of 120.
  const int dpiX = static_cast<int>(wParam & 0xFFFF);
  const int dpiY = static_cast<int>((wParam >> 16) & 0xFFFF);
  StoreDPIConstants(dpiX, dpiY);
  // DPIAdjust is read only after the new DPI is stored, and f then drives every size below.
  const double f = DPIAdjust();
  // Every control of the library follows its 96-DPI size, as the platform rescales a form.
  ChangeChildrenOnDPI(this, dpiX, dpiY, f);

  TConcernParts::ScaleTreeColumn(*this, dpiX, dpiY);
  // The notifier's 96-DPI size is 520 x 24; e.g. at f 1.5 it becomes 780 x 36.
  Notifier->SetBounds(Notifier->Left(), Notifier->Top(), vcl::RoundHalfEven(f * 520), vcl::RoundHalfEven(f * 24));
  Notifier->ChangeDPI(dpiX, dpiY);
  Notifier->SetCaption(Notifier->Caption());
  // The display ends are 13 pixels wide at 96 DPI and as tall as the notifier; e.g. at f 1.5 they
  // are 20 x 36, since 19.5 rounds half to even to 20.
  for (vcl::TImage* end : {OrbImage7, OrbImage8})
    end->SetBounds(end->Left(), end->Top(), vcl::RoundHalfEven(f * 13), Notifier->Height());

  ButtonCopy->ChangeDPI(dpiX, dpiY);
  // The width and height come from the 96-DPI size and not the current one, so repeated DPI
  // changes do not compound rounding.
  ButtonCopy->SetBounds(ButtonCopy->Left(), ButtonCopy->Top(),
                        vcl::RoundHalfEven(f * ButtonCopy->WidthDPIIndependent()),
                        vcl::RoundHalfEven(f * ButtonCopy->HeightDPIIndependent()));
  LabelLink->ChangeDPI(dpiX, dpiY);
  LabelLink->SetCaption(LabelLink->Caption());
  LabelLoader->ChangeDPI(dpiX, dpiY);
  TConcernParts::ScaleMediaPanel(*this, dpiX, dpiY);

  // The skins are reloaded only after every size has changed, because UpdateDPISkin sets image
  // heights and button bounds from the new pictures.
  UpdateDPISkin();
  if (PaneliDeviceInfo->Visible()) TConcernParts::InitDeviceInfoGuide(*this);
  // The window is fitted to its monitor under the new factor but keeps its current position.
  TFrameState::ApplyWindowSize(*this, true, false);
  // A place kept from before a maximise belongs to the old factor: restoring gives the new factor's size.
  if (FFrame->BeforeMaximised.Width > 0) FFrame->BeforeMaximised = {Left(), Top(), Width(), Height()};
  TFrameState::LayoutLeftTree(*this);
  // The tree column is laid out first, then the master layout, the same order InitSkin uses.
  LayoutMainWindow();
  FDPIChangedLock = false;
}

// ---- Master layout --------------------------------------------------------------------------------------
void TFormMain::FormResize(vcl::TObject*) { LayoutMainWindow(); }

void TFormMain::LayoutMainWindow() {
  // g is the scaled 4-pixel gap kept between the status area and both the logo and the window
  // buttons.
  const int g = S(4);
  const int W = Width(), H = Height();
  // The content area ends above the Save button and the bottom strip.
  const int contentBottom =
      TConcernParts::LayoutContentPanels(*this, H - ImageB2->Height() - ButtonCopy->Height() - 20);

  // The tab strip is placed only while both it and its bar are shown.
  if (MainTab->Visible() && PanelTop->Visible()) PlaceMainTab(MainTab, PanelTop);
  if (LabelTopTitle->Visible()) CentreIn(LabelTopTitle, 1, 1);

  TConcernParts::LayoutTreeColumn(*this, H, contentBottom);

  // The album grid leaves a margin below equal to its top offset in its parent.
  GridAlbum->SetHeight(GridAlbum->Parent()->ClientHeight() - 2 * GridAlbum->Top());

  ImageB2->SetBounds(0, H - ImageB2->Height(), W, ImageB2->Height());
  // Without a loaded picture the top strip falls back to a scaled height of 32.
  OrbImage3->SetBounds(0, 1, W, OrbImage3->Picture().Height() > 0 ? OrbImage3->Picture().Height() : S(32));
  OrbImage9->SetBounds(0, 0, 1, H);
  OrbImage10->SetBounds(W - 1, 0, 1, H);
  ImageLogo->SetBounds(S(8), 1 + (OrbImage3->Height() - ImageLogo->Height()) / 2, ImageLogo->Width(),
                       ImageLogo->Height());
  // The three buttons sit 5 pixels apart, and the group ends 25 pixels from the right edge; e.g. W
  // 1024 and three 46-pixel buttons give lefts 851, 902 and 953, with the close button ending at
  // 999.
  ButtonMin->SetLeft(W - (ButtonMin->Width() + ButtonMax->Width() + ButtonClose->Width()) - 35);
  ButtonMax->SetLeft(ButtonMin->Left() + ButtonMin->Width() + 5);
  ButtonClose->SetLeft(ButtonMax->Left() + ButtonMax->Width() + 5);
  for (TButton5* b : {ButtonMin, ButtonMax, ButtonClose}) b->SetTop(1);
  // The status area centred, as long as it stays clear of the logo and the window buttons.
  const TStatusArea area =
      PlaceStatusArea(W, S(520), OrbImage7->Width(), std::max(OrbImage4->Width(), OrbImage5->Width()),
                      ImageLogo->Left() + ImageLogo->Width() + g, ButtonMin->Left() - g);
  // The recess parts take the middle picture's height, or a scaled 26 when there is none.
  const int areaHeight = OrbImage6->Picture().Height() > 0 ? OrbImage6->Picture().Height() : S(26);
  OrbImage6->SetBounds(area.RecessLeft, 1, area.RecessWidth, areaHeight);
  // The caps sit just outside the middle's span from RecessLeft over RecessWidth, so the three
  // pieces meet without a gap.
  OrbImage4->SetBounds(area.RecessLeft - OrbImage4->Width(), 1, OrbImage4->Width(), areaHeight);
  OrbImage5->SetBounds(area.RecessLeft + area.RecessWidth, 1, OrbImage5->Width(), areaHeight);
  Notifier->SetBounds(area.LineLeft, S(2), area.LineWidth, Notifier->Height());
  // The display ends are centred vertically on the notifier; e.g. a 24-high notifier and 20-high
  // ends give an offset of 2.
  const int endTop = Notifier->Top() + (Notifier->Height() - OrbImage7->Height()) / 2;
  OrbImage7->SetBounds(Notifier->Left() - OrbImage7->Width(), endTop, OrbImage7->Width(), OrbImage7->Height());
  OrbImage8->SetBounds(Notifier->Left() + Notifier->Width(), endTop, OrbImage8->Width(), OrbImage8->Height());

  LabelLink->SetTop(ImageB2->Top() - LabelLink->Height() - 12);
  // The Save button is pinned 40 pixels from the right and 24 from the bottom, so it moves with
  // every resize.
  ButtonCopy->SetBounds(W - ButtonCopy->Width() - 40, H - ButtonCopy->Height() - 24, ButtonCopy->Width(),
                        ButtonCopy->Height());

  // The overlay and shown panels are placed last, over the content area and frame already laid
  // out.
  TConcernParts::LayoutOverlayAndShownPanels(*this);
}

void TFormMain::TFrameState::LayoutLeftTree(TFormMain& F) {
  // The folded state is read from settings, so a fold outlasts this window; both click handlers
  // below only write the setting and call this.
  const bool folded = settings::ScrollBoxLeftHidden();
  F.ButtonShowTreeViewPanel->SetVisible(folded);
  for (vcl::TControl* part : std::initializer_list<vcl::TControl*>{F.TreeViewPanelTopPanel, F.ScrollBoxLeft,
                                                                   F.TreeViewPanelBottomPanel, F.PanelDontDrag})
    part->SetVisible(!folded);
  // Content starts after the tree column, or at the 4-pixel margin when folded; e.g. a tree panel
  // at left 8 and 200 wide gives left 212 at factor 1, and a 1000-pixel client leaves a width of
  // 784.
  const int left = folded ? S(4) : F.TreeViewPanelTopPanel->Left() + F.TreeViewPanelTopPanel->Width() + S(4);
  const int width = F.PanelLoading->Parent()->ClientWidth() - left - S(4);
  F.PanelLoading->SetBounds(left, F.PanelLoading->Top(), width, F.PanelLoading->Height());
  // The media, folder and device info panels take the loading panel's rectangle exactly, so all
  // four share one content place.
  for (TOrbPanel* p : {F.PanelMedia, F.PanelFolder, F.PaneliDeviceInfo})
    p->SetBounds(left, F.PanelLoading->Top(), width, F.PanelLoading->Height());
  TConcernParts::LayoutMediaPanel(F);
  F.LabelLink->SetLeft(left);
  PlaceMainTab(F.MainTab, F.PanelTop);
  if (F.PaneliDeviceInfo->Visible()) TConcernParts::LayoutDeviceInfoPanel(F);
}

// ---- Window commands ------------------------------------------------------------------------------------
void TFormMain::TFrameState::ButtonMaxClick(TFormMain& F, vcl::TObject*) {
  // Maximising fills the screen's work area, not the monitor rect the size rule uses.
  const vcl::TRect work = vcl::Screen().WorkAreaRect();
  if (F.FFormSizeState == fssMax) {
    // The restored place is worked out from the stored one together with the minimum size and the
    // current work area.
    const TScreenArea r = RestoredPlace(F.FFrame->BeforeMaximised, F.MinWidth(), F.MinHeight(),
                                        {work.Left, work.Top, work.Width(), work.Height()});
    F.SetBounds(r.Left, r.Top, r.Width, r.Height);
    F.FFormSizeState = fssCustom;
  } else {
    // The current place is stored before the window grows, so the next click can give it back.
    F.FFrame->BeforeMaximised = {F.Left(), F.Top(), F.Width(), F.Height()};
    F.SetBounds(work.Left, work.Top, work.Width(), work.Height());
    F.FFormSizeState = fssMax;
  }
  SetButtonSkin(F.ButtonMax, WindowButtonGlyph(F.FFormSizeState == fssMax ? "RESTORE" : "MAX"));
  F.ButtonMax->Invalidate();
}

void TFormMain::TFrameState::ButtonMinClick(TFormMain& F, vcl::TObject*) {
  vcl::Application().Minimize();
  // fssMin counts as a non-max state, so the Max glyph stays "MAX" after a minimise.
  F.FFormSizeState = fssMin;
}

void TFormMain::ButtonHideTreeViewPanelClick(vcl::TObject*) {
  settings::SetScrollBoxLeftHidden(true);
  TFrameState::LayoutLeftTree(*this);
}

void TFormMain::ButtonShowTreeViewPanelClick(vcl::TObject*) {
  settings::SetScrollBoxLeftHidden(false);
  TFrameState::LayoutLeftTree(*this);
}

// ---- Window drag ----------------------------------------------------------------------------------------
void TFormMain::TFrameState::FrameMouseMove(TFormMain& F, vcl::TShiftState Shift) {
  // Releasing the left button clears DragTarget, so the next press starts a new drag with fresh
  // offsets.
  if (!(Shift & vcl::ssLeft)) {
    F.FFrame->DragTarget = nullptr;
    return;
  }
  StartWindowDrag(F, &F);
}

// The window system moves the window itself where it can (the user's own move, with its snapping); where it
// cannot, the window follows the pointer. A panel inside the window always follows the pointer.
void TFormMain::TFrameState::StartWindowDrag(TFormMain& F, vcl::TWinControl* Target) {
  // A system move is tried for the form until one fails. After a failure DragTarget becomes the
  // form, and later moves follow the pointer without trying again.
  if (Target == &F && F.FFrame->DragTarget != &F) {
    QWindow* window = F.Widget()->windowHandle();
    if (window && window->startSystemMove()) return;
  }
  const QPoint cursor = QCursor::pos();
  // Positions are relative to the target's parent; the form has none, so its origin is the
  // screen's (0, 0).
  const vcl::TPoint origin = Target->Parent() ? Target->Parent()->ClientToScreen({0, 0}) : vcl::TPoint{0, 0};
  // The first move with a new target only records the offsets; the target does not move until the
  // next one.
  if (F.FFrame->DragTarget != Target) {
    F.FFrame->DragTarget = Target;
    F.FFrame->DragOffsetX = cursor.x() - (origin.X + Target->Left());
    F.FFrame->DragOffsetY = cursor.y() - (origin.Y + Target->Top());
    return;
  }
  // e.g. the pointer at (500, 300), parent origin (100, 50) and offsets (20, 10) put the target at
  // (380, 240).
  Target->SetBounds(cursor.x() - origin.X - F.FFrame->DragOffsetX, cursor.y() - origin.Y - F.FFrame->DragOffsetY,
                    Target->Width(), Target->Height());
}

void TFormMain::TConcernParts::BuildFrame(TFormMain& F) {
  TBuilder b(&F);
  // These positions and sizes are 96-DPI starting values fitting a 1024 x 800 frame;
  // LayoutMainWindow recomputes them on every resize.
  F.OrbImage3 = b.Image(&F, "OrbImage3", 0, 1, 1024, 32);
  F.ImageB2 = b.Image(&F, "ImageB2", 0, 790, 1024, 10);
  F.OrbImage9 = b.Image(&F, "OrbImage9", 0, 0, 1, 800);
  F.OrbImage10 = b.Image(&F, "OrbImage10", 1023, 0, 1, 800);
  for (vcl::TImage* strip : {F.OrbImage3, F.ImageB2, F.OrbImage9, F.OrbImage10}) strip->Stretch = true;
  F.OrbImage4 = b.Image(&F, "OrbImage4", 0, 1, 7, 26);
  F.OrbImage6 = b.Image(&F, "OrbImage6", 0, 1, 572, 26);
  F.OrbImage5 = b.Image(&F, "OrbImage5", 0, 1, 7, 26);
  F.OrbImage7 = b.Image(&F, "OrbImage7", 0, 2, 13, 24);
  F.OrbImage8 = b.Image(&F, "OrbImage8", 0, 2, 13, 24);
  for (vcl::TImage* part : {F.OrbImage4, F.OrbImage6, F.OrbImage5, F.OrbImage7, F.OrbImage8}) part->Stretch = true;

  F.ImageLogo = b.Image(&F, "ImageLogo", 8, 1, 32, 32);
  F.ImageLogo->Center = true;
  F.Notifier = b.Make<TOrbNotifier>(&F, "Notifier", 0, 2, 520, 24);
  F.TimerNotifier = new vcl::TTimer(&F, false);
  F.TimerNotifier->SetName("TimerNotifier");

  F.ButtonMin = b.Make<TButton5>(&F, "ButtonMin", 0, 1, 46, 32);
  F.ButtonMax = b.Make<TButton5>(&F, "ButtonMax", 0, 1, 46, 32);
  F.ButtonClose = b.Make<TButton5>(&F, "ButtonClose", 0, 1, 46, 32);
  for (TButton5* button : {F.ButtonMin, F.ButtonMax, F.ButtonClose}) button->SetGlyphStyle(gsStretch);

  F.LabelLink = b.Label(&F, "LabelLink", "", 9, build::kLink);
  F.ButtonCopy = b.Button(&F, "ButtonCopy", "Save", 120, 34, true, 10);
  F.ButtonDebug = b.Button(&F, "ButtonDebug", "Debug", 60, 24, false);
  F.ButtonDebug->Hide();

  struct Grip {
    TSizeGrip*& field;
    const char* name;
    TSizeGripStyle style;
  } grips[] = {{F.SizeGripCorner, "SizeGripCorner", sgsCorner},
               {F.SizeGripLeft, "SizeGripLeft", sgsLeft},
               {F.SizeGripRight, "SizeGripRight", sgsRight},
               {F.SizeGripTop, "SizeGripTop", sgsTop},
               {F.SizeGripBottom, "SizeGripBottom", sgsBottom}};
  // Each entry holds a reference to the form's field, so the new grip is stored straight into it.
  for (const Grip& g : grips) {
    g.field = new TSizeGrip(&F);
    g.field->SetName(g.name);
    g.field->SetStyle(g.style);
    g.field->SetDPIAdjustExtended(b.F);
    g.field->SetTargetControl(&F);
  }

  // The frame's own parts: the window moves by its frame and maximises by a double click on it.
  for (vcl::TControl* part :
       std::initializer_list<vcl::TControl*>{&F, F.OrbImage3, F.OrbImage4, F.OrbImage5, F.OrbImage6, F.OrbImage7,
                                             F.OrbImage8, F.ImageB2, F.ImageLogo, F.Notifier})
    TConcernParts::WireWindowDrag(F, part);
  // A double click on the form, the top strip, the recess middle or the notifier toggles maximise
  // through the same handler as ButtonMax.
  for (vcl::TControl* part : std::initializer_list<vcl::TControl*>{&F, F.OrbImage3, F.OrbImage6, F.Notifier})
    part->OnDblClick = [&F](vcl::TObject* s) { TFrameState::ButtonMaxClick(F, s); };
  F.ButtonMax->OnClick = [&F](vcl::TObject* s) { TFrameState::ButtonMaxClick(F, s); };
  F.ButtonMin->OnClick = [&F](vcl::TObject* s) { TFrameState::ButtonMinClick(F, s); };
  F.ButtonClose->OnClick = [&F](vcl::TObject* s) { F.ButtonCloseClick(s); };
  F.ButtonCopy->OnClick = [&F](vcl::TObject* s) { F.ButtonCopyClick(s); };
  F.LabelLink->OnClick = [&F](vcl::TObject* s) { F.LabelLinkClick(s); };
  F.ImageLogo->OnClick = [&F](vcl::TObject* s) { F.ImageLogoClick(s); };
  F.ImageLogo->OnMouseEnter = [&F](vcl::TObject* s) { F.ImageLogoMouseEnter(s); };
  F.TimerNotifier->OnTimer = [&F](vcl::TObject* s) { F.TimerNotifierTimer(s); };
}

void TFormMain::TConcernParts::WireWindowDrag(TFormMain& F, vcl::TControl* Part) {
  // The handler replaces any OnMouseMove the part had; every part wired here drags the whole form.
  Part->OnMouseMove = [&F](vcl::TObject*, vcl::TShiftState Shift, int, int) { TFrameState::FrameMouseMove(F, Shift); };
}

void TFormMain::TConcernParts::WireOverlayDrag(TFormMain& F, TOrbPanel* Overlay, vcl::TControl* Part) {
  // Overlay parts move the overlay panel inside the form and never the window, since
  // StartWindowDrag tries a system move only when the target is the form.
  Part->OnMouseMove = [&F, Overlay](vcl::TObject*, vcl::TShiftState Shift, int, int) {
    if (Shift & vcl::ssLeft)
      TFrameState::StartWindowDrag(F, Overlay);
    else
      F.FFrame->DragTarget = nullptr;
  };
}

}  // namespace lumora
