/*
 * Runs a step guide: a slideshow whose pictures are grouped into numbered steps, each picture with
 * an optional row of caption texts and SVG icons below it, and one radio dot per step. AddImage
 * and the two display methods fill FStepsDictionary. StartRun builds the controls, shows step 1's
 * first picture and lets FTimer advance, each picture's TimerInterval setting how long it stays.
 * FTimeLoopMode 1 moves on to the next step after a step's last picture; mode 2, set by the arrows
 * and dots, keeps the timer within the chosen step. LayoutControls positions everything through
 * PlaceStepGuide and runs again on resize and on DPI change.
 */
#include "controls/orb_run_images_panel.h"

#include <QPainter>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "controls/orb_label.h"
#include "controls/step_guide_layout.h"
#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/gui/resources.h"

namespace lumora {

namespace {
// All step dots share this group ID, which makes them one radio group.
constexpr int kDotGroup = 100;

// The error_code overload keeps a missing or unreadable path from throwing, and an empty path is
// refused before the filesystem is asked.
bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The step dot's picture in the variant for the current DPI (the variants registered by the main window).
vcl::TPngImage* StepDotPicture() { return FindResourcePNG("stepdot", isptApp); }
}  // namespace

// ---- Records ---------------------------------------------------------------------------------------------
void TRunImagesImageRecordElement::Init() {
  // The default element is text with a size-10 bold font, no click action and no value;
  // AddDisplayText then replaces the font.
  Font.Init(10, 9145227, vcl::fsBold, 0);
  OnClick = nullptr;
  Value.clear();
  ElementType = rirtText;
}

// Elements keep the order they were added in, and this is the left-to-right order of the row that
// ShowImage and LayoutControls build.
void TRunImagesImageRecord::AddDisplayText(const std::string& text, vcl::TColor color, vcl::TNotifyEvent click,
                                           vcl::TFontStyles styles) {
  TRunImagesImageRecordElement e;
  e.Init();
  e.Font.Init(10, color, styles, 0);
  e.OnClick = std::move(click);
  e.Value = text;
  Elements.push_back(std::move(e));
}

// An SVG element keeps the default text font, which ShowImage does not use for icons; Value holds
// the SVG name.
void TRunImagesImageRecord::AddDisplaySVG(const std::string& name, vcl::TNotifyEvent click) {
  TRunImagesImageRecordElement e;
  e.Init();
  e.ElementType = rirtSVG;
  e.OnClick = std::move(click);
  e.Value = name;
  Elements.push_back(std::move(e));
}

// Creates a new dot on each call; AddImage calls it only for a step number that is not yet in the
// dictionary. The dot starts hidden.
void TRunImagesStepRecord::Init(int StepIndex, vcl::TWinControl* Parent, vcl::TNotifyEvent ClickEvent) {
  Images.clear();
  RadioBox = new TOrbBox(nullptr);  // a child of the panel, freed with the step or with the panel
  RadioBox->SetVisible(false);
  RadioBox->SetParent(Parent);
  // DotClick reads this tag back as the number of the step to show.
  RadioBox->Tag = StepIndex;
  RadioBox->SetBoxType(TOrbRadioBox);
  RadioBox->SetGroupID(kDotGroup);
  RadioBox->SetGlyphStyle(gsOriginal);
  RadioBox->SetColor(Parent->Color());
  RadioBox->OnClick = std::move(ClickEvent);
}

void TRunImagesStepRecord::UpdateRadioBox() {
  // When the step dot picture is not found in either lookup, the box keeps its previous size and
  // glyph.
  if (!RadioBox) return;
  vcl::TPngImage* dot = StepDotPicture();
  vcl::TPngImage* base = FindResourcePNG("stepdot");
  if (!dot || !base) return;
  // Three dot widths at 96 DPI, from the unscaled picture: the size is scaled once, by the factor; the
  // picture of the factor's variant is only the glyph.
  RadioBox->SetWidthDPIIndependent(3 * base->Width());
  // The height is also taken from the picture's width, so the box is square; a 5 px dot gives a 15
  // px box.
  RadioBox->SetHeightDPIIndependent(3 * base->Width());
  // The dot is drawn onto white, so transparent parts of the PNG show as white in the glyph
  // whatever the panel colour.
  vcl::TBitmap glyph;
  glyph.SetSize(dot->Width(), dot->Height());
  glyph.MutableImage().fill(Qt::white);
  {
    QPainter p(&glyph.MutableImage());
    p.drawImage(0, 0, dot->Image());
  }
  RadioBox->SetGlyph(glyph);
  // Refreshes the box colour from its parent; otherwise the colour is taken only once, in Init.
  if (RadioBox->Parent()) RadioBox->SetColor(RadioBox->Parent()->Color());
  RadioBox->Repaint();
}

void TRunImagesStepRecord::UnInit() {
  // Deleting a null pointer does nothing, and clearing the pointer lets UnInit run again without a
  // second delete.
  delete RadioBox;
  RadioBox = nullptr;
}

// ---- Panel -----------------------------------------------------------------------------------------------
TOrbRunImagesPanel::TOrbRunImagesPanel(vcl::TComponent* AOwner)
    : TDPIScaled<vcl::TCustomPanel>(AOwner),
      FTimer("TIMER_TOrbRunImagesPanel" + std::to_string(GetHashCode()) + "_ImageTimer") {
  // Bevel-free and captionless: Paint fills the client area with the panel colour, which starts as
  // white.
  BevelOuter = vcl::bvNone;
  ShowCaption = false;
  ParentColor = false;
  SetColor(vcl::clWhite);
  Font().Name = "Arial";
  Font().Size = 10;
  Font().PixelsPerInch = MonitorDpiY();
  Canvas().Font = Font();
  SetCreationSize(185, 41);
}

TOrbRunImagesPanel::~TOrbRunImagesPanel() {
  // The timer is stopped before the steps and their dots are freed, because a tick reads the
  // steps.
  FTimer.Stop();
  RemoveAllSteps();
}

// Derived from the panel's address and cut to 32 bits; it is used only to give the timer its name.
int32_t TOrbRunImagesPanel::GetHashCode() const { return static_cast<int32_t>(std::hash<const void*>{}(this)); }

void TOrbRunImagesPanel::AddControls() {
  // Runs once: an existing FImage marks the controls as built, so a later StartRun reuses them.
  if (FImage) return;
  FImage = new TOrbImage(this);
  FImage->SetParent(this);
  FImage->AutoSize = false;
  FImage->Stretch = false;

  FButtonPlay = new TButton5(this);
  FButtonPlay->SetParent(this);
  FButtonPlay->SetGlyphStyle(gsOriginal);
  // 28 x 28 at 96 DPI; UpdatePlayGlyph draws the icon at whatever width this scales to.
  FButtonPlay->SetWidthDPIIndependent(28);
  FButtonPlay->SetHeightDPIIndependent(28);
  FButtonPlay->OnClick = [this](vcl::TObject*) { PlayPauseClick(); };

  const vcl::TColor normal = 13750223, hover = 11447211;
  // Both arrows get the same 36 x 60 size and a bold size-18 font; only the MouseEnter font gets
  // the hover colour, and the "<" or ">" text tells the two apart.
  for (TButton5** button : {&FButtonBackward, &FButtonForward}) {
    auto* b = new TButton5(this);
    b->SetParent(this);
    b->SetWidthDPIIndependent(36);
    b->SetHeightDPIIndependent(60);
    b->Font().Name = "@Dotum";
    for (TFontDPIIndependent* font : {&b->FontNormal(), &b->FontMouseDown(), &b->FontMouseEnter()}) {
      font->SetSize(18);
      font->SetStyle(vcl::fsBold);
      font->SetColor(font == &b->FontMouseEnter() ? hover : normal);
    }
    // Applies the monitor DPI to the fonts just set, before the button is first shown.
    b->ChangeDPI(MonitorDpiY(), MonitorDpiY());
    b->SetButtonText(button == &FButtonBackward ? "<" : ">");
    // The arrows stay hidden until ShowImage finds more than one step.
    b->SetVisible(false);
    *button = b;
  }
  FButtonBackward->OnClick = [this](vcl::TObject*) { BackwardClick(); };
  FButtonForward->OnClick = [this](vcl::TObject*) { ForwardClick(); };
}

// ---- Steps -----------------------------------------------------------------------------------------------
TRunImagesStepRecord* TOrbRunImagesPanel::FindStep(int StepIndex) {
  // Uses find rather than operator[], because looking up a missing step must not insert an empty
  // one.
  auto it = FStepsDictionary.find(StepIndex);
  return it == FStepsDictionary.end() ? nullptr : &it->second;
}

const TRunImagesStepRecord* TOrbRunImagesPanel::Step(int StepIndex) const {
  auto it = FStepsDictionary.find(StepIndex);
  return it == FStepsDictionary.end() ? nullptr : &it->second;
}

void TOrbRunImagesPanel::RemoveAllSteps() {
  // Each step's dot is deleted through UnInit before the records are dropped.
  for (auto& [index, step] : FStepsDictionary) step.UnInit();
  FStepsDictionary.clear();
}

void TOrbRunImagesPanel::AddImage(int StepIndex, int ImageIndex, int TimerInterval, const std::string& ImagePath,
                                  const std::string& ImagePath15x, const std::string& DisplayText,
                                  vcl::TFontStyles FontStyle, vcl::TColor TextColor, vcl::TNotifyEvent TextOnClick) {
  if (ImageIndex < 1) return;                               // pictures are counted from 1
  if (StepIndex == 1 && ImageIndex == 1) RemoveAllSteps();  // a new guide: the old steps and dots go
  TRunImagesStepRecord* step = FindStep(StepIndex);
  if (!step) {
    step = &FStepsDictionary[StepIndex];
    step->Init(StepIndex, this, [this](vcl::TObject* sender) { DotClick(sender); });
  }
  // resize sets the picture count to ImageIndex, so pictures must be added in rising order: adding
  // 1, 2 and 3 keeps three, but adding 3 and then 1 leaves only one. A gap leaves default records.
  step->Images.resize(ImageIndex);
  TRunImagesImageRecord& image = step->Images[ImageIndex - 1];
  image.Init();
  image.ImagePath = ImagePath;
  image.ImagePath15x = ImagePath15x;
  image.TimerInterval = TimerInterval;
  // An empty text adds no element; more captions and icons can be added with AddImageDisplayText
  // and AddImageDisplaySVG.
  if (!DisplayText.empty()) image.AddDisplayText(DisplayText, TextColor, std::move(TextOnClick), FontStyle);
}

void TOrbRunImagesPanel::AddImageDisplayText(int StepIndex, int ImageIndex, const std::string& DisplayText,
                                             vcl::TFontStyles FontStyle, vcl::TColor TextColor,
                                             vcl::TNotifyEvent TextOnClick) {
  TRunImagesStepRecord* step = FindStep(StepIndex);
  // The picture must already exist; an unknown step or an index outside 1..size is ignored.
  if (!step || ImageIndex < 1 || ImageIndex > static_cast<int>(step->Images.size())) return;
  step->Images[ImageIndex - 1].AddDisplayText(DisplayText, TextColor, std::move(TextOnClick), FontStyle);
}

void TOrbRunImagesPanel::AddImageDisplaySVG(int StepIndex, int ImageIndex, const std::string& SVG,
                                            vcl::TNotifyEvent TextOnClick) {
  TRunImagesStepRecord* step = FindStep(StepIndex);
  if (!step || ImageIndex < 1 || ImageIndex > static_cast<int>(step->Images.size())) return;
  step->Images[ImageIndex - 1].AddDisplaySVG(SVG, std::move(TextOnClick));
}

// ---- Choosing pictures -----------------------------------------------------------------------------------
bool TOrbRunImagesPanel::Take(TRunImagesImageRecord& ImageRecord) {
  // Copies the current picture out, moves the index one past it and starts the timer with that
  // picture's interval. On failure the timer stays stopped, since every caller stops it first.
  TRunImagesStepRecord* step = FindStep(FCurrentStepIndex);
  if (!step || FCurrentImageIndex < 1 || FCurrentImageIndex > static_cast<int>(step->Images.size())) return false;
  ImageRecord = step->Images[FCurrentImageIndex - 1];
  ++FCurrentImageIndex;
  FTimer.Start(ImageRecord.TimerInterval);
  return true;
}

bool TOrbRunImagesPanel::GetNextImage(TRunImagesImageRecord& ImageRecord) {
  FTimer.Stop();
  // An index below 1 is treated as the step's first picture.
  if (FCurrentImageIndex < 1) FCurrentImageIndex = 1;
  // Each pass either takes a picture or starts a step at its first picture, which every step has.
  for (int pass = 0; pass <= StepCount() + 1; ++pass) {
    // For example, with 3 steps in mode 1 and step 3 past its last picture, one pass resets the
    // picture index and moves to step 4, and the next pass wraps to step 1 and takes its first
    // picture.
    if (FCurrentStepIndex > StepCount()) FCurrentStepIndex = 1;
    TRunImagesStepRecord* step = FindStep(FCurrentStepIndex);
    // A step number with no record ends the search without a picture.
    if (!step) return false;
    if (FCurrentImageIndex > static_cast<int>(step->Images.size())) {
      FCurrentImageIndex = 1;
      // In mode 2 the step stays the same, so the next pass restarts it at picture 1.
      if (FTimeLoopMode == 1) ++FCurrentStepIndex;
      continue;
    }
    return Take(ImageRecord);
  }
  return false;
}

bool TOrbRunImagesPanel::GetNextStep(TRunImagesImageRecord& ImageRecord) {
  FTimer.Stop();
  // Wraps from the last step to step 1, just as GetPreStep wraps from step 1 to the last.
  if (++FCurrentStepIndex > StepCount()) FCurrentStepIndex = 1;
  FCurrentImageIndex = 1;
  return Take(ImageRecord);
}

bool TOrbRunImagesPanel::GetPreStep(TRunImagesImageRecord& ImageRecord) {
  FTimer.Stop();
  if (--FCurrentStepIndex < 1) FCurrentStepIndex = StepCount();
  FCurrentImageIndex = 1;
  return Take(ImageRecord);
}

bool TOrbRunImagesPanel::GetStep(int StepIndex, TRunImagesImageRecord& ImageRecord) {
  FTimer.Stop();
  // Out-of-range numbers wrap as the arrows do: 0 or less gives the last step, and a number beyond
  // the count gives step 1.
  FCurrentStepIndex = StepIndex <= 0 ? StepCount() : StepIndex > StepCount() ? 1 : StepIndex;
  FCurrentImageIndex = 1;
  return Take(ImageRecord);
}

// ---- Showing ---------------------------------------------------------------------------------------------
void TOrbRunImagesPanel::FreeOverlay() {
  // FControls is emptied first, so it never holds a control that has already been deleted.
  std::vector<vcl::TControl*> old;
  old.swap(FControls);
  for (vcl::TControl* c : old) delete c;
}

void TOrbRunImagesPanel::ShowImage(const TRunImagesImageRecord& ImageRecord) {
  if (!FImage) return;
  const double f = DPIAdjust();
  vcl::TPicture& picture = FImage->Picture();
  // At a factor of 1.5 or more the 1.5x file is tried first; if it is missing or fails to load,
  // the normal picture is used instead.
  bool loaded = f >= 1.5 && IsFile(ImageRecord.ImagePath15x) && picture.LoadFromFile(ImageRecord.ImagePath15x);
  if (!loaded) loaded = IsFile(ImageRecord.ImagePath) && picture.LoadFromFile(ImageRecord.ImagePath);
  if (!loaded) return;  // the previous picture and overlay stay
  // The image control first takes the picture's own size; LayoutControls then fits it to the
  // panel.
  FImage->SetBounds(FImage->Left(), FImage->Top(), picture.Width(), picture.Height());
  FImage->PictureChanged();

  // The old captions and icons are removed only after the new picture has loaded, so a failed load
  // keeps the old picture and its overlay together.
  FreeOverlay();
  for (const TRunImagesImageRecordElement& e : ImageRecord.Elements) {
    if (e.ElementType == rirtText) {
      auto* label = new TOrbLabel(this);
      label->SetParent(this);
      label->SetWordWrap(false);
      // Auto-sized labels give LayoutControls the widths it needs to centre the row.
      label->SetAutoSize(true);
      label->FontDI().SetSize(e.Font.Size);
      label->FontDI().SetColor(e.Font.Color);
      label->FontDI().SetStyle(e.Font.Style);
      label->SyncFontDI();
      label->SetCaption(e.Value);
      label->OnClick = e.OnClick;
      // A caption that does something when clicked looks like a link.
      if (e.OnClick) label->SetCursor(vcl::crHandPoint);
      FControls.push_back(label);
    } else {
      auto* image = new vcl::TImage(this);
      image->SetParent(this);
      // Icons are 16 px at 96 DPI and are rendered from the SVG at the scaled size, for example 24
      // px at factor 1.5.
      const int size = ScaleByDPI(16, f);
      image->SetBounds(0, 0, size, size);
      std::string key;
      // When the SVG yields no picture, the icon stays empty but still takes its place and click
      // action in the row.
      if (vcl::TPngImage* icon = GetPngImageFromSVG(e.Value, size, size, key)) image->Picture().Assign(icon);
      image->PictureChanged();
      image->OnClick = e.OnClick;
      FControls.push_back(image);
    }
  }
  if (TRunImagesStepRecord* step = FindStep(FCurrentStepIndex); step && step->RadioBox)
    step->RadioBox->SetSelect(true);  // unselects the other dots of the group
  // With a single step, neither the arrows nor the dots are shown.
  FButtonBackward->SetVisible(StepCount() > 1);
  FButtonForward->SetVisible(StepCount() > 1);
  LayoutControls();
}

void TOrbRunImagesPanel::ShowChosen(bool chosen, const TRunImagesImageRecord& ImageRecord) {
  if (chosen) ShowImage(ImageRecord);
}

// Collects the sizes of the picture, arrows, play button and dots into TStepGuideParts, and lets
// PlaceStepGuide choose the positions of the picture, arrows and play button, the bottom of the
// caption row and the dots' top. This method applies those places and spreads the caption row and
// the dots itself.
void TOrbRunImagesPanel::LayoutControls() {
  if (!FImage) return;
  const double f = DPIAdjust();
  auto S = [f](int v) { return ScaleByDPI(v, f); };
  auto place = [](vcl::TControl* c, const TGuideBox& b) { c->SetBounds(b.Left, b.Top, b.Width, b.Height); };
  const int W = Width();
  std::vector<TOrbBox*> dots;
  for (auto& [index, step] : FStepsDictionary)
    if (step.RadioBox) dots.push_back(step.RadioBox);
  TStepGuideParts parts;
  parts.Width = W;
  parts.Height = Height();
  parts.PictureWidth = FImage->Picture().Width();
  parts.PictureHeight = FImage->Picture().Height();
  parts.Captions = !FControls.empty();
  parts.ArrowWidth = FButtonBackward->Width();
  parts.ArrowHeight = FButtonBackward->Height();
  parts.PlayWidth = FButtonPlay->Width();
  parts.PlayHeight = FButtonPlay->Height();
  // A single dot is not shown, so it takes no height in the layout.
  parts.DotHeight = dots.size() > 1 ? dots.front()->Height() : 0;
  parts.Factor = f;
  const TStepGuidePlaces at = PlaceStepGuide(parts);
  // A panel too small for the picture shows it smaller, whole.
  FImage->Stretch = at.Picture.Width != parts.PictureWidth || at.Picture.Height != parts.PictureHeight;
  // Keeps the picture's aspect ratio when it is stretched.
  FImage->Proportional = true;
  place(FImage, at.Picture);
  int rowWidth = 0;
  for (vcl::TControl* c : FControls) rowWidth += c->Width();
  // The row is centred as a block, and a row wider than the panel is clamped to start at 0. Every
  // control's bottom sits on CaptionBottom, so text and icons of different heights share one
  // bottom edge.
  int x = (W - rowWidth) / 2;
  for (vcl::TControl* c : FControls) {
    c->SetBounds(std::max(0, x), std::max(0, at.CaptionBottom - c->Height()), c->Width(), c->Height());
    x += c->Width();
  }
  place(FButtonBackward, at.Backward);
  place(FButtonForward, at.Forward);
  place(FButtonPlay, at.Play);

  // Dots j and n - j + 1 sit d x (n - 2j + 1) left and right of the centre.
  const int n = static_cast<int>(dots.size());
  const int dotTop = at.DotTop;
  // Dots are placed in pairs from the middle outwards; with an odd count, the middle dot pairs
  // with itself (shift 0). For example, 15 px dots at factor 1 give d = 4 + 8 = 12 (7.5 rounds to
  // the even 8); with n = 3, dot 2 sits at the centre and dots 1 and 3 sit 24 px to either side.
  for (int j = (n + 1) / 2; j >= 1; --j) {
    const int shift = n - 2 * j + 1;
    for (TOrbBox* dot : {dots[j - 1], dots[n - j]}) {
      const int d = S(4) + vcl::RoundHalfEven(dot->Width() / 2.0);
      const int centre = (W - dot->Width()) / 2;
      const int left = dot == dots[j - 1] ? centre - d * shift : centre + d * shift;
      // The left edge is clamped at 0, so in a narrow panel the dots pile up at the edge instead
      // of going off it.
      dot->SetBounds(std::max(0, left), dotTop, dot->Width(), dot->Height());
      dot->SetVisible(n > 1);
    }
  }
}

void TOrbRunImagesPanel::UpdatePlayGlyph() {
  if (!FButtonPlay) return;
  const int w = FButtonPlay->Width();
  if (w <= 0) return;
  vcl::TBitmap glyph;
  // The glyph is a vertical strip of four square frames: the first three get the icon, and the
  // fourth stays the panel colour.
  glyph.SetSize(w, 4 * w);
  glyph.MutableImage().fill(vcl::ToQColor(Color()));
  std::string key;
  // FIsPlayOrPause is true while the show plays, so the button then offers pause.
  const char* svg = FIsPlayOrPause ? "pause-circle-fill-gray.svg" : "play-circle-fill-gray.svg";
  if (vcl::TPngImage* icon = GetPngImageFromSVG(svg, w, w, key)) {
    QPainter p(&glyph.MutableImage());
    for (int frame = 0; frame < 3; ++frame) p.drawImage(QRect(0, frame * w, w, w), icon->Image());
  }
  FButtonPlay->SetGlyph(glyph);
  FButtonPlay->Repaint();
}

void TOrbRunImagesPanel::PlaceDots() {
  // The dots are resized first, so the layout uses their new size.
  for (auto& [index, step] : FStepsDictionary) step.UpdateRadioBox();
  LayoutControls();
}

// ---- Run control -----------------------------------------------------------------------------------------
void TOrbRunImagesPanel::StartRun() {
  // The steps must already be added. The play button shows only when there is more than one
  // picture to run through: several steps, or one step with several pictures.
  AddControls();
  FTimer.SetHandler([this] { TimerTick(); });
  const TRunImagesStepRecord* first = Step(1);
  FButtonPlay->SetVisible(StepCount() > 1 || (StepCount() == 1 && first && first->Images.size() > 1));
  FTimeLoopMode = 1;
  FCurrentStepIndex = 1;
  FCurrentImageIndex = 1;
  TRunImagesImageRecord image;
  // With both indices at 1, GetNextImage takes step 1's first picture and starts the timer with
  // its interval.
  ShowChosen(GetNextImage(image), image);
  FIsPlayOrPause = true;
  UpdatePlayGlyph();
  PlaceDots();
}

void TOrbRunImagesPanel::StopRun() {
  FTimer.Stop();
  // The controls stay built and the shown picture and captions stay on screen; only the steps and
  // their dots are removed.
  RemoveAllSteps();
}

void TOrbRunImagesPanel::TimerTick() {
  TRunImagesImageRecord image;
  // Each tick shows the next picture, and Take restarts the timer with that picture's interval.
  // When no picture can be chosen, the timer stays stopped and the run ends.
  ShowChosen(GetNextImage(image), image);
}

void TOrbRunImagesPanel::PlayPauseClick() {
  if (FIsPlayOrPause) {
    FTimer.Stop();
  } else {
    // Resuming always returns to mode 1, so the run moves on through the steps again after an
    // arrow or a dot held it on one step.
    FTimeLoopMode = 1;
    FTimer.Start(1);  // the next picture follows at once
  }
  FIsPlayOrPause = !FIsPlayOrPause;
  UpdatePlayGlyph();
}

void TOrbRunImagesPanel::BackwardClick() {
  // In mode 2 a following tick stays within the chosen step; setting FIsPlayOrPause to false makes
  // the next click on the play button resume in mode 1.
  FTimeLoopMode = 2;
  TRunImagesImageRecord image;
  ShowChosen(GetPreStep(image), image);
  FIsPlayOrPause = false;
  UpdatePlayGlyph();
}

void TOrbRunImagesPanel::ForwardClick() {
  FTimeLoopMode = 2;
  TRunImagesImageRecord image;
  ShowChosen(GetNextStep(image), image);
  FIsPlayOrPause = false;
  UpdatePlayGlyph();
}

void TOrbRunImagesPanel::DotClick(vcl::TObject* Sender) {
  // Only components carry the Tag that holds the step number set in Init.
  auto* dot = dynamic_cast<vcl::TComponent*>(Sender);
  if (!dot) return;
  FTimeLoopMode = 2;
  TRunImagesImageRecord image;
  ShowChosen(GetStep(static_cast<int>(dot->Tag), image), image);
  FIsPlayOrPause = false;
  UpdatePlayGlyph();
}

// ---- DPI and painting ------------------------------------------------------------------------------------
void TOrbRunImagesPanel::ChangeDPI(int, int DPIY) {
  Font().PixelsPerInch = DPIY;
  Canvas().Font.PixelsPerInch = DPIY;
  Invalidate();
}

// Only children of exactly these three types get the DPI change, because typeid matches exact
// types and not subclasses; a plain TImage is only logged, and the current picture is loaded again
// below instead.
void TOrbRunImagesPanel::ChangeChildOnDPI(int DPIX, int DPIY, double adjust) {
  for (int i = 0; i < ControlCount(); ++i) {
    vcl::TControl* child = Controls(i);
    const std::type_info& type = typeid(*child);
    if (type == typeid(TOrbLabel) || type == typeid(TButton5) || type == typeid(TOrbBox))
      dynamic_cast<TDPIControl*>(child)->ChangeOnParentDPI(DPIX, DPIY, adjust);
    else if (type == typeid(vcl::TImage))
      DebugLog("TOrbRunImagesPanel.ChangeChildOnDPI TImage");
  }
  if (TRunImagesStepRecord* step = FindStep(FCurrentStepIndex)) {
    // Take leaves the index one past the picture on show, and the picture at that index is shown
    // here; an index at or past the picture count starts again at picture 1. For example, with
    // three pictures, index 2 shows picture 2, and index 3 shows picture 1.
    if (FCurrentImageIndex >= static_cast<int>(step->Images.size())) FCurrentImageIndex = 1;
    if (FCurrentImageIndex >= 1) ShowImage(step->Images[FCurrentImageIndex - 1]);
  }
  UpdatePlayGlyph();
  PlaceDots();
}

void TOrbRunImagesPanel::ChangeOnParentDPI(int DPIX, int DPIY, double adjust) {
  if (AutosizeOnDPIChange()) ScaleToDPI(adjust);
  ChangeDPI(DPIX, DPIY);
  ChangeChildOnDPI(DPIX, DPIY, adjust);
}

void TOrbRunImagesPanel::Resize() {
  TDPIScaled<vcl::TCustomPanel>::Resize();
  LayoutControls();  // the picture shrinks or grows back with the panel
}

void TOrbRunImagesPanel::Paint() {
  // The panel colour is filled first, so the area around the picture is solid; then the base panel
  // paints, and the mask overlay goes on top.
  vcl::TCanvas& c = Canvas();
  c.Brush.Color = Color();
  c.Brush.Style = vcl::bsSolid;
  c.FillRect(ClientRect());
  vcl::TCustomPanel::Paint();
  PaintMaskOverlay(c, *this);
}

}  // namespace lumora
