// Writes build/gallery/controls-<factor>.png: every control of the library in each of its states, at the
// scale factors 1, 1.5 and 2, for people to look at, and checks that each control on it shows, whole.
// build/gallery/grids-<factor>.png shows the Orb string grid as the album list and as the backups list.
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <set>
#include <typeinfo>
#include <vector>

#include "controls/button5.h"
#include "controls/controls_test_support.h"
#include "controls/grid/orb_string_grid.h"
#include "controls/iphone_image.h"
#include "controls/iphone_popup_panel.h"
#include "controls/iphone_style_check_box_panel.h"
#include "controls/orb_box.h"
#include "controls/orb_edits.h"
#include "controls/orb_label.h"
#include "controls/orb_notifier.h"
#include "controls/orb_panel.h"
#include "controls/orb_run_images_panel.h"
#include "controls/size_grip.h"
#include "controls/tree_view_panel.h"
#include "foundation/gui/resources.h"

namespace lumora {
namespace {

// The styles the main window gives its kinds of node.
constexpr TTreeNodeStyle kRootNode{tnrRoot, false, false};
// The styles are plain constant aggregates of a role and two flags. The device, backup and cache
// nodes differ only in those flags. kPaddingNode gives the thin spacer rows that CheckTreeNodes
// expects to be a single plain colour.
constexpr TTreeNodeStyle kDeviceNode{tnrChild, false, false};
constexpr TTreeNodeStyle kBackupNode{tnrChild, true, false};
constexpr TTreeNodeStyle kCacheNode{tnrChild, true, true};
constexpr TTreeNodeStyle kPaddingNode{tnrPadding, false, false};

// Draws a synthetic photo so the picture tiles look the same on every run. A diagonal gradient
// runs between two hues taken from the seed, with a translucent white disc over it.
QImage Photo(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  // Both hues come from the seed. For example, seed 2 gives hue (2 × 47) % 360 = 94, and the
  // second colour's hue is 60 further on, at 154, with more saturation and less value.
  const QColor a = QColor::fromHsv((seed * 47) % 360, 120, 230), b = QColor::fromHsv((seed * 47 + 60) % 360, 160, 140);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  p.fillRect(0, 0, w, h, g);
  p.setBrush(QColor(255, 255, 255, 90));
  p.setPen(Qt::NoPen);
  // Both radii are taken from the width, so the disc stays round on portrait and landscape images
  // alike.
  p.drawEllipse(QPointF(w * 0.7, h * 0.3), w * 0.15, w * 0.15);
  return img;
}

// Places a caption label at a 96-DPI position scaled by f. Headings use bold 11-point text; notes
// use grey 9-point text. The label is returned so a caller can change it further, as the ampersand
// label below does.
TOrbLabel* Caption(vcl::TWinControl* parent, const std::string& text, int x, int y, double f, bool bold = false) {
  auto* l = new TOrbLabel(parent);
  l->SetParent(parent);
  l->Font().Name = "Arial";
  l->FontDI().SetSize(bold ? 11 : 9);
  l->FontDI().SetColor(bold ? vcl::RGB(40, 44, 52) : vcl::RGB(110, 116, 126));
  l->FontDI().SetStyle(bold ? vcl::fsBold : 0);
  l->SyncFontDI();
  l->SetCaption(text);
  // ScaleByDPI rounds value × f. For example, x = 16 at f = 1.5 gives 24, and y = 52 gives 78.
  l->SetLeft(ScaleByDPI(x, f));
  l->SetTop(ScaleByDPI(y, f));
  return l;
}

// Builds the main controls sheet. Every position is written for a 760 × 600 sheet at 96 DPI and
// goes through S, so the layout grows with the factor.
void BuildSheet(vcl::TForm& form, double f) {
  // The DPI passed to each ChangeDPI below: 96, 144 and 192 for the factors 1, 1.5 and 2.
  const int dpi = vcl::RoundHalfEven(96 * f);
  auto S = [f](int v) { return ScaleByDPI(v, f); };
  form.SetColor(vcl::RGB(246, 247, 249));

  // Bars at the top and bottom, as the main window uses them.
  auto* top = new TOrbPanel(&form);
  top->SetParent(&form);
  // S(760) is the form width the test sets, so the bar spans the sheet and passes the containment
  // check in CheckSheet.
  top->SetBounds(0, 0, S(760), S(40));
  if (auto* bar = GetResourceBMP("BARTOP_IOS7")) top->SetGlyph(*bar);
  top->SetCaption("Controls");
  top->FontNormal.Init(11, vcl::RGB(40, 44, 52), vcl::fsBold, 0);
  // The hover font is a copy of the normal font, so the bar looks the same whatever the pointer
  // does.
  top->FontMouseEnter = top->FontNormal;
  // ChangeDPI comes after the fonts are filled in, so they are the ones brought to the sheet's
  // DPI.
  top->ChangeDPI(dpi, dpi);

  Caption(&form, "TButton5: normal, down, mouse inside, disabled", 16, 52, f, true);
  // The four buttons share one text, so only their state tells them apart in the picture.
  const char* texts[] = {"Save", "Save", "Save", "Save"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new TButton5(&form);
    b->SetParent(&form);
    // Writing the 96-DPI size stores it and resizes the button to Round(110 × DPIAdjust()), for
    // example 165 × 48 at 1.5. It also marks both dimensions as written, so later direct sizes no
    // longer replace them.
    b->SetWidthDPIIndependent(110);
    b->SetHeightDPIIndependent(32);
    // The 124-unit pitch is the 110-unit width plus a 14-unit gap. The fourth button ends at 388 +
    // 110 = 498, clear of the window buttons at 530.
    b->SetLeft(S(16 + i * 124));
    b->SetTop(S(76));
    if (auto* strip = GetResourceBMP("Button5_5")) b->SetGlyph(*strip);
    // The normal, pressed and hover fonts share one bold white look. Only the disabled font
    // differs, with a paler colour set after the loop.
    for (TFontDPIIndependent* font : {&b->FontNormal(), &b->FontMouseDown(), &b->FontMouseEnter()}) {
      font->SetSize(10);
      font->SetColor(vcl::clWhite);
      font->SetStyle(vcl::fsBold);
    }
    b->FontDisabled().SetSize(10);
    b->FontDisabled().SetColor(vcl::RGB(245, 247, 250));
    b->FontDisabled().SetStyle(vcl::fsBold);
    // Fonts are brought to the sheet's DPI before the text is set.
    b->ChangeDPI(dpi, dpi);
    b->SetButtonText(texts[i]);
    b->SetSVGIconRecord("download.svg", "", "", "", 6, 0, 18, 18);
    // Maps i = 0, 1, 2, 3 to normal, down, mouse inside and disabled. The same mapping is used in
    // every state row of this sheet.
    b->SetButtonStatus(i == 0 ? bsNormal : i == 1 ? bsDown : i == 2 ? bsMouseEnter : bsDisabled);
  }
  // A second row uses another skin, a height of 26 and dark 9-point text, without bold.
  for (int i = 0; i < 4; ++i) {
    auto* b = new TButton5(&form);
    b->SetParent(&form);
    b->SetWidthDPIIndependent(110);
    b->SetHeightDPIIndependent(26);
    b->SetLeft(S(16 + i * 124));
    b->SetTop(S(116));
    if (auto* strip = GetResourceBMP("Button5_Manage")) b->SetGlyph(*strip);
    for (TFontDPIIndependent* font : {&b->FontNormal(), &b->FontMouseDown(), &b->FontMouseEnter()}) {
      font->SetSize(9);
      font->SetColor(vcl::RGB(58, 63, 71));
    }
    b->FontDisabled().SetSize(9);
    b->FontDisabled().SetColor(vcl::RGB(160, 166, 174));
    b->ChangeDPI(dpi, dpi);
    b->SetButtonText("Open & Add...");
    b->SetButtonStatus(i == 0 ? bsNormal : i == 1 ? bsDown : i == 2 ? bsMouseEnter : bsDisabled);
  }
  // Window buttons, in the skin drawn for the factor, each as large as its skin's frame.
  const char* kinds[] = {"BUTTON5_MIN", "BUTTON5_MAX", "BUTTON5_RESTORE", "BUTTON5_CLOSE"};
  // Picks the skin drawn for the factor. For example, at 1.5 "BUTTON5_MIN" becomes
  // "BUTTON5_MIN_X15", and at 1 the plain name is used.
  const char* suffix = f >= 2 ? "_X2" : f >= 1.5 ? "_X15" : "";
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) {
      vcl::TBitmap* glyph = GetResourceBMP(std::string(kinds[k]) + suffix);
      // A fatal failure here only leaves BuildSheet; the test checks HasFatalFailure right after
      // the call and stops there.
      ASSERT_NE(glyph, nullptr) << kinds[k] << suffix;
      auto* b = new TButton5(&form);
      b->SetParent(&form);
      b->SetGlyph(*glyph);
      b->SetGlyphStyle(gsOriginal);
      // The glyph holds the four state frames stacked vertically, so one frame is a quarter of its
      // height. The button takes the frame's pixel size unscaled, because the skin is already
      // drawn for the factor.
      const int w = glyph->Width(), h = glyph->Height() / 4;
      // Only the 530/48 origin and the 8- and 2-unit gaps are scaled. Each step adds the frame's
      // own width or height, so the buttons touch neither each other nor the text rows.
      b->SetBounds(S(530) + i * (w + S(8)), S(48) + k * (h + S(2)), w, h);
      b->SetButtonStatus(i == 0 ? bsNormal : i == 1 ? bsDown : i == 2 ? bsMouseEnter : bsDisabled);
    }

  Caption(&form, "TOrbBox: check and radio, normal, mouse inside, disabled", 16, 158, f, true);
  // ResourceVariantName is asked for the 2, 1.5 or 1 variant, the same banding as the
  // window-button suffix above.
  const std::string checkSkin = ResourceVariantName("ORBCHECKBOX", f >= 2 ? 2 : f >= 1.5 ? 1.5 : 1);
  const std::string radioSkin = ResourceVariantName("ORBRADIOBOX", f >= 2 ? 2 : f >= 1.5 ? 1.5 : 1);
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 6; ++i) {
      auto* box = new TOrbBox(&form);
      box->SetParent(&form);
      box->SetBoxType(row == 0 ? TOrbCheckBox : TOrbRadioBox);
      // The column index picks the group, 100 to 105, so no two radio boxes on the sheet share
      // one.
      box->SetGroupID(100 + i);
      if (auto* g = GetResourceBMP(row == 0 ? checkSkin : radioSkin)) box->SetGlyph(*g);
      box->SetColor(vcl::RGB(246, 247, 249));
      // One base font is copied into hover and disabled variants that differ from it only in
      // colour.
      TFontDPIIndependent font;
      font.SetSize(9);
      font.SetColor(vcl::RGB(40, 44, 52));
      box->SetFontNormal(font);
      TFontDPIIndependent hover = font;
      hover.SetColor(vcl::RGB(28, 102, 214));
      box->SetFontMouseEnter(hover);
      TFontDPIIndependent disabled = font;
      disabled.SetColor(vcl::RGB(170, 175, 182));
      box->SetFontDisabled(disabled);
      box->SetWidthDPIIndependent(118);
      box->SetHeightDPIIndependent(22);
      box->ChangeDPI(dpi, dpi);
      box->SetLeft(S(16 + i * 122));
      box->SetTop(S(182 + row * 28));
      box->SetBoxText(row == 0 ? "Live Photo" : "By album");
      // With i % 3 choosing the state, columns 0 to 2 show normal, hover and disabled unselected,
      // and columns 3 to 5 show the same three states selected.
      box->SetSelect(i >= 3);
      box->SetButtonStatus(i % 3 == 0 ? bsNormal : i % 3 == 1 ? bsMouseEnter : bsDisabled);
    }

  Caption(&form, "TOrbSafeEdit, TOrbMemo, TOrbLabel", 16, 244, f, true);
  // Two password edits, the second disabled. The masked text gives CheckSheet dark glyphs to look
  // for inside each edit.
  for (int i = 0; i < 2; ++i) {
    auto* e = new TOrbSafeEdit(&form);
    e->SetWidthDPIIndependent(200);
    e->SetHeightDPIIndependent(28);
    e->SetLeft(S(16 + i * 214));
    e->SetTop(S(268));
    TFontDPIIndependent font;
    font.SetSize(10);
    font.SetColor(vcl::RGB(40, 44, 52));
    e->SetFontNormal(font);
    e->ChangeDPI(dpi, dpi);
    e->SetBorderColor(vcl::RGB(208, 212, 218));
    e->SetDisabledColor(vcl::RGB(238, 239, 242));
    e->SetParent(&form);
    e->SetPasswordChar(U'*');
    e->SetEditText("backup-password");
    if (i == 1) e->SetEnabled(false);
  }
  // The memo is sized in physical pixels with S, not through its 96-DPI size.
  auto* memo = new TOrbMemo(&form);
  memo->SetParent(&form);
  memo->SetBounds(S(444), S(268), S(300), S(64));
  memo->SetColorBorder(vcl::RGB(208, 212, 218));
  // The memo font is copied, given the sheet's DPI and size 9, and set back. This is the change
  // SetFontDPI makes, done here for one font.
  vcl::TFont mf = memo->Font();
  mf.PixelsPerInch = dpi;
  mf.Size = 9;
  memo->SetFont(mf);
  memo->SetEditText("Log text of the support panel.\nSecond line.");
  // The label starts empty, and ShowAccelChar is turned off before the caption is set. The
  // ampersand is then drawn as a character instead of marking an accelerator.
  auto* lbl = Caption(&form, "", 16, 306, f);
  lbl->ShowAccelChar = false;
  lbl->SetCaption("A label with its font kept at 96 DPI & an ampersand");

  Caption(&form, "TiPhoneImageSelect: normal, selected; TiPhoneImagePerson: normal, favourite, pressed", 16, 346, f,
          true);
  // A white scroll box holds 16 tiles in four rows of four. CheckSheet skips the containment test
  // for its children, since a scroll box can show the rest by scrolling.
  auto* box = new TOrbScrollBox(&form);
  box->SetParent(&form);
  box->SetBounds(S(16), S(370), S(300), S(170));
  box->SetColor(vcl::clWhite);
  box->ParentBackground = false;
  for (int i = 0; i < 16; ++i) {
    auto* tile = new TiPhoneImageSelect(box);
    tile->SetParent(box);
    // The source sizes cycle through landscape, portrait and square. For example, i = 0 gives 90 ×
    // 68, i = 1 gives 68 × 120, i = 2 gives 68 × 68, and i = 3 starts again at 90 × 68.
    const QImage photo = Photo(i % 3 == 0 ? 90 : 68, i % 3 == 1 ? 120 : 68, i);
    tile->SetSourceImage(photo);
    // Each tile keeps the size it gave itself and is only moved. Column i % 4 and row i / 4 are
    // spaced by the tile size plus S(4); for example, i = 5 lands in column 1, row 1.
    tile->SetBounds(S(4) + (i % 4) * (tile->Width() + S(4)), S(4) + (i / 4) * (tile->Height() + S(4)), tile->Width(),
                    tile->Height());
    // i % 5 == 1 selects tiles 1, 6 and 11.
    tile->SetSelected(i % 5 == 1);
  }
  // The scroll range is updated once, after every tile is placed, so it covers all four rows.
  box->UpdateScrollBars();
  // The movie tile is added only when its resource loads. Without it, the sheet still builds.
  if (auto* movie = GetResourcePNG("MP4PNG")) {
    auto* tile = new TiPhoneImageSelect(&form);
    tile->SetParent(&form);
    tile->SetSourceBitmap(*movie);
    tile->SetBounds(S(330), S(370), tile->Width(), tile->Height());
  }
  const char* names[] = {"Anna", "Grandpa Joe", "Someone with a rather long name"};
  for (int i = 0; i < 3; ++i) {
    auto* person = new TiPhoneImagePerson(&form);
    person->SetParent(&form);
    // The three person tiles are S(110) apart and keep their own size.
    person->SetBounds(S(420) + i * S(110), S(370), person->Width(), person->Height());
    const QImage photo = Photo(100, 100, 10 + i);
    // The photo is encoded to PNG bytes and written into a memory stream, because SetBitmap reads
    // its picture from a stream.
    vcl::TPngImage png;
    png.Assign(photo);
    std::string bytes;
    png.SaveToBytes(bytes);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    person->SetBitmap(stream);
    person->SetDisplayName(names[i]);
    person->SetIsFavorite(i == 1);
    // The third person gets a left-button-down at (10, 10), sent straight to its handler, so the
    // picture shows the pressed look without real input.
    if (i == 2) {
      vcl::TMouseMsg m{vcl::ssLeft, 10, 10};
      person->WMLButtonDown(m);
    }
  }
  // A notice sized to its caption, inside a holder of its own (it measures within half its parent).
  auto* holder = new TOrbPanel(&form);
  holder->SetParent(&form);
  holder->SetBounds(S(420), S(478), S(320), S(70));
  holder->SetColor(vcl::RGB(246, 247, 249));
  auto* notice = new TOrbPanel(holder);
  notice->SetParent(holder);
  if (auto* back = GetResourceBMP("PANELBACK4_IOS7")) notice->SetGlyph(*back);
  notice->SetGlyphStyle(gsSplit);
  notice->FontNormal.Init(9, vcl::RGB(58, 63, 71), 0, 0);
  notice->ChangeDPI(dpi, dpi);
  // AutoSizeOnText is set before the caption, and the centring below reads the notice's size only
  // after both calls. It therefore uses the size that followed the caption.
  notice->AutoSizeOnText = true;
  notice->SetCaption("A notice sized to its own text, on as many lines as it needs");
  // Centres the notice in its holder. For example, a 320 × 70 holder and a 200 × 40 notice give a
  // left of 60 and a top of 15.
  notice->SetBounds((holder->Width() - notice->Width()) / 2, (holder->Height() - notice->Height()) / 2, notice->Width(),
                    notice->Height());

  // The bottom bar with the size grip in its corner.
  auto* bottom = new TOrbPanel(&form);
  bottom->SetParent(&form);
  // The bar runs from S(556) to S(600), so it ends exactly at the form's bottom edge.
  bottom->SetBounds(0, S(556), S(760), S(44));
  if (auto* bar = GetResourceBMP("BARBOTTOM_IOS7")) bottom->SetGlyph(*bar);
  // The grip is owned by the form but given no parent. It draws into its target's corner, which is
  // why CheckSheet looks for grips among the form's components, not its controls.
  auto* grip = new TSizeGrip(&form);
  grip->SetTargetControl(bottom);
  grip->SetDPIAdjustExtended(f);
}

// ---- The progress notifier, the segmented tab strip and the picture step guide -----------------------------
TOrbNotifier* GalleryNotifier(vcl::TForm& form, int x, int y, int w, double f, const std::string& caption) {
  // Adds one notifier strip 24 units high at a 96-DPI position and width, with bold 9-point text
  // and the notifier's three progress images.
  auto* n = new TOrbNotifier(&form);
  n->SetParent(&form);
  n->SetBounds(ScaleByDPI(x, f), ScaleByDPI(y, f), ScaleByDPI(w, f), ScaleByDPI(24, f));
  n->FontNormal.Init(9, vcl::RGB(58, 63, 71), 0, 0);
  n->Font().Style = vcl::fsBold;
  n->ResourceName_PROGRESSBMP = "NOTIFIER_PROGRESSBMP";
  n->ResourceName_PROGRESSPNG = "NOTIFIER_PROGRESSPNG";
  n->ResourceName_PROGRESSBack = "NOTIFIER_PROGRESSBACK";
  n->SetCaption(caption);
  return n;
}

TiPhoneStyleCheckBoxPanel* GalleryStrip(vcl::TForm& form, const std::string& skin,
                                        const std::vector<std::string>& texts, const std::vector<std::string>& icons,
                                        int x, int y, double f) {
  const int dpi = vcl::RoundHalfEven(96 * f);
  auto* s = new TiPhoneStyleCheckBoxPanel(&form);
  s->SetParent(&form);
  // Only the height is written as a 96-DPI size here.
  s->SetHeightDPIIndependent(28);
  s->SetLeft(ScaleByDPI(x, f));
  s->SetTop(ScaleByDPI(y, f));
  const vcl::TColor blue = vcl::RGB(48, 147, 255);
  for (TFontDPIIndependent* font :
       {&s->FontNormal(), &s->FontMouseEnter(), &s->FontMouseDown(), &s->FontCheck(), &s->FontDisabled()}) {
    font->SetSize(9);
    // The checked and pressed fonts are white, and every other state is blue. The disabled font is
    // then given grey after the loop.
    font->SetColor(font == &s->FontCheck() || font == &s->FontMouseDown() ? vcl::clWhite : blue);
  }
  s->FontDisabled().SetColor(vcl::RGB(170, 175, 182));
  s->SetResourceName(skin);
  s->SetTexts(texts, "");
  // Tabs are counted from 1, so icon i goes to tab i + 1, and empty names are skipped. An empty
  // list adds no icons, as the guide and short strips rely on.
  for (size_t i = 0; i < icons.size(); ++i)
    if (!icons[i].empty()) s->AddSVGName(int(i) + 1, icons[i] + "normal.svg", icons[i] + "select.svg", 18, 0, 22, 22);
  // ChangeDPI comes last, after the fonts, skin, texts and icons are in place.
  s->ChangeDPI(dpi, dpi);
  return s;
}

// Builds a picture step guide of 660 × 560 at 96 DPI. AddControls comes before the images are
// added to it.
TOrbRunImagesPanel* GalleryGuide(vcl::TForm& form, int x, int y, double f) {
  auto* g = new TOrbRunImagesPanel(&form);
  g->SetParent(&form);
  g->SetColor(vcl::RGB(243, 243, 243));
  g->SetWidthDPIIndependent(660);
  g->SetHeightDPIIndependent(560);
  g->SetLeft(ScaleByDPI(x, f));
  g->SetTop(ScaleByDPI(y, f));
  g->AddControls();
  const char* captions[] = {"Step 1: Plug iDevice to computer using USB cable", "Step 2: Unlock Your iDevice",
                            "Step 3: 'Trust' your computer"};
  for (int n = 1; n <= 16; ++n) {
    // Splits the 16 pictures into three steps. n = 1 to 2 become step 1, images 1 to 2; n = 3 to 8
    // become step 2, images 1 to 6; and n = 9 to 16 become step 3, images 1 to 8. For example, n =
    // 9 gives step 3, image 1.
    const int step = n <= 2 ? 1 : n <= 8 ? 2 : 3, image = n <= 2 ? n : n <= 8 ? n - 2 : n - 8;
    // Each picture has a base path that gets ".png" and "_15x.png" appended, and it is captioned
    // with its step's text.
    const std::string file = ResourceFolder() + "iDeviceWaiting" + std::to_string(n);
    g->AddImage(step, image, 2000, file + ".png", file + "_15x.png", captions[step - 1], vcl::fsBold,
                vcl::RGB(139, 139, 139), nullptr);
  }
  return g;
}

void BuildNotifierTabGuideSheet(vcl::TForm& form, double f) {
  // Registers these resources for the factors 1, 1.5 and 2 before any control on this sheet looks
  // them up. The tree sheet registers its names with false in the same place.
  for (const char* name : {"NOTIFIER_PROGRESSBMP", "NOTIFIER_PROGRESSPNG", "NOTIFIER_PROGRESSBACK",
                           "NOTIFIER_PROGRESSBACKPOS", "NOTIFIER_TRACKTHUMB", "CHECKBOX_IOS7", "CHECKBOX1", "stepdot"})
    AddResourceConfig(name, {1, 1.5, 2}, true);
  form.SetColor(vcl::RGB(246, 247, 249));

  Caption(&form, "TOrbNotifier: caption alone, sections with a caption, the smallest bar, a full bar, track bars", 16,
          10, f, true);
  GalleryNotifier(form, 16, 36, 320, f, "Connected: iPhone 15 Pro");
  // The reading bar is set up twice through the same section variable: first with 30 and 100,
  // brought to 100, then with 70 and 100 and a new caption, brought to 50.
  TOrbNotifier* reading = GalleryNotifier(form, 352, 36, 520, f, "");
  int8_t section = 0;
  reading->SetupSection(section, 30, 100);
  reading->SetSectionCurrentValue(100);
  reading->SetupSection(section, 70, 100);
  reading->SetCaption("Reading photos...");
  reading->SetSectionCurrentValue(50);
  // A current value of 1 out of 1000 gives the thinnest bar, the case the caption calls the
  // smallest.
  TOrbNotifier* small = GalleryNotifier(form, 16, 68, 320, f, "");
  small->SetupSection(100, 1000);
  small->SetSectionCurrentValue(1);
  // The current value equals the 10 it was set up with, so this bar is the full one.
  TOrbNotifier* full = GalleryNotifier(form, 352, 68, 520, f, "Copied 1,204 files");
  section = 1;
  full->SetupSection(section, 100, 10);
  full->SetSectionCurrentValue(10);
  // Two track bars sit at x = 16 and 352. The first has a back-position image and stands at 3 of
  // 8; the second has none and stands at 8 of 8.
  for (int i = 0; i < 2; ++i) {
    TOrbNotifier* track = GalleryNotifier(form, 16 + i * 336, 100, 320, f, "");
    track->SetNotifierType(ontTrackBar);
    track->ResourceName_PROGRESSBMP = "NOTIFIER_TRACKTHUMB";
    track->ResourceName_PROGRESSBackPos = i == 0 ? "NOTIFIER_PROGRESSBACKPOS" : "";
    track->SetupSection(100, 8);
    track->SetSectionCurrentValue(i == 0 ? 3 : 8);
  }

  Caption(&form,
          "TiPhoneStyleCheckBoxPanel: long (checked, mouse over, pressed, unavailable); folded, unfolded "
          "in a row and as a column",
          16, 136, f, true);
  // The texts are padded with spaces to widen the segments around their icons.
  TiPhoneStyleCheckBoxPanel* main = GalleryStrip(
      form, "CHECKBOX_IOS7",
      {"        Library        ", "        Albums        ", "        Person        ", "         Shared         "},
      {"library", "album", "person", "shared"}, 16, 160, f);
  // Tab 4 is read out, marked unavailable and added back, so the strip shows a segment that cannot
  // be picked.
  TiPhoneStyleCheckBoxTab shared;
  main->GetTab(4, shared);
  shared.Available = false;
  main->AddTab(shared, false, true);
  // The synthetic messages land 4 pixels inside segments 2 and 3: a move with no button for the
  // hover look, then a left-button-down for the pressed look.
  vcl::TMouseMsg over{0, main->SegmentRect(2).Left + 4, 4};
  main->WMMouseMove(over);
  vcl::TMouseMsg press{vcl::ssLeft, main->SegmentRect(3).Left + 4, 4};
  main->WMLButtonDown(press);
  TiPhoneStyleCheckBoxPanel* guide = GalleryStrip(
      form, "CHECKBOX1", {"      iPhone    ", "      Mac Formatted iPod  ", "      iPod    "}, {}, 16, 200, f);
  // This strip is given no icons through GalleryStrip. Each of its three tabs gets the same file
  // for both states, added here before AddTabFinish.
  guide->AddSVGName(1, "iphone.svg", "iphone.svg", 6, 0, 22, 22);
  guide->AddSVGName(2, "ipodmac.svg", "ipodmac.svg", 6, 0, 22, 22);
  guide->AddSVGName(3, "ipod.svg", "ipod.svg", 6, 0, 22, 22);
  guide->AddTabFinish();
  guide->SetCheckIndexWithoutNotification(2);
  // The short strips try each fold type with both short display modes, at x = 16, 150, 560 and 690
  // on one row.
  const struct {
    TiPhoneStyleCheckBoxFoldType fold;
    TiPhoneStyleCheckBoxDisplayMode mode;
    int x;
  } shorts[] = {{icftHorizon, icbDisplayShortShort, 16},
                {icftHorizon, icbDisplayShortLong, 150},
                {icftVertical, icbDisplayShortShort, 560},
                {icftVertical, icbDisplayShortLong, 690}};
  for (const auto& sh : shorts) {
    TiPhoneStyleCheckBoxPanel* s =
        GalleryStrip(form, "CHECKBOX_IOS7", {"  Day  ", "  Month  ", "  Year  "}, {}, sh.x, 240, f);
    s->SetCheckIndexWithoutNotification(2);
    s->SetAlignAnchor(akLeft);
    s->SetFoldType(sh.fold);
    s->SetDisplayMode(icbDisplayShort);  // folded first, as the strip starts out
    // The strip is measured and placed once in the folded mode, then placed again after switching
    // to the shown mode. The picture therefore shows the result of that switch.
    s->CalcSize();
    s->SetLeftAndWidth();
    s->SetDisplayMode(sh.mode);
    s->SetLeftAndWidth();
  }

  Caption(&form, "TOrbRunImagesPanel: playing step 1; paused on step 3, with an icon beside the caption", 16, 340, f,
          true);
  // The two guides sit side by side. 684 is 16 + 660 + 8, so the second ends at 1344, inside the
  // 1360-wide form.
  TOrbRunImagesPanel* playing = GalleryGuide(form, 16, 364, f);
  playing->StartRun();
  TOrbRunImagesPanel* paused = GalleryGuide(form, 684, 364, f);
  paused->AddImageDisplaySVG(3, 1, "info-circle.svg", nullptr);
  paused->StartRun();
  // Clicking step 3's dot on the running guide gives the state the caption calls paused on step 3.
  paused->DotClick(paused->Step(3)->RadioBox);
}

// Lets every pending event run (layouts, scroll ranges, repaints), as a window shown on screen would
// before anyone looks at it.
void Settle() {
  QCursor::setPos(-10000, -10000);  // the pointer is nowhere near: every control in its normal state
  // Several rounds are run, because handling one event can post more, such as a layout that queues
  // a repaint.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // No blinking text cursor in the picture.
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Every control placed on the sheet, depth first.
void Collect(vcl::TWinControl* parent, std::vector<vcl::TControl*>& out) {
  // An invisible control is skipped together with all its children.
  for (int i = 0; i < parent->ControlCount(); ++i) {
    vcl::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    out.push_back(c);
    if (auto* w = dynamic_cast<vcl::TWinControl*>(c)) Collect(w, out);
  }
}

// The control's rectangle in the sheet's coordinates.
QRect OnSheet(vcl::TForm& form, vcl::TControl* c) {
  // Both corners are taken in screen coordinates and subtracted, which gives the offset from the
  // form's client origin at any nesting depth.
  const vcl::TPoint origin = c->ClientToScreen({0, 0});
  const vcl::TPoint sheet = form.ClientToScreen({0, 0});
  return QRect(origin.X - sheet.X, origin.Y - sheet.Y, c->Width(), c->Height());
}

// What people look at must be all there: each control shows something, lies wholly inside its parent and
// under no sibling; text in an edit stays clear of its edges; the size grip's ridges show.
void CheckSheet(vcl::TForm& form, const QImage& sheet, double f) {
  std::vector<vcl::TControl*> controls;
  Collect(&form, controls);
  for (vcl::TControl* c : controls) {
    const std::string what = std::string(typeid(*c).name()) + " at factor " + std::to_string(f);
    vcl::TWinControl* parent = c->Parent();
    const QRect inParent(c->Left(), c->Top(), c->Width(), c->Height());
    // Every other control must fit in its parent's client area, measured from the parent's own
    // origin.
    if (!dynamic_cast<vcl::TScrollBox*>(parent)) {  // a scroll box shows the rest by scrolling
      EXPECT_TRUE(QRect(0, 0, parent->ClientWidth(), parent->ClientHeight()).contains(inParent)) << what;
    }
    // Overlap is checked only among visible siblings of one parent, using parent-relative
    // rectangles.
    for (int i = 0; i < parent->ControlCount(); ++i) {
      vcl::TControl* other = parent->Controls(i);
      if (other == c || !other->Visible()) continue;
      EXPECT_FALSE(inParent.intersects(QRect(other->Left(), other->Top(), other->Width(), other->Height())))
          << what << " overlaps " << typeid(*other).name();
    }
    // Clipping to the image keeps pixel reads in range for a control that reaches past the grab.
    const QRect area = OnSheet(form, c) & sheet.rect();
    std::set<QRgb> colours;
    // Scanning stops as soon as two different colours turn up. A control drawn in a single colour
    // counts as showing nothing.
    for (int y = area.top(); y <= area.bottom() && colours.size() < 2; ++y)
      for (int x = area.left(); x <= area.right() && colours.size() < 2; ++x) colours.insert(sheet.pixel(x, y));
    EXPECT_GE(colours.size(), 2u) << what << " shows nothing";
    // Dark pixels (grey level below 100) inside the 1-pixel border are gathered into one bounding
    // box. That box must exist and lie one more pixel in. For example, a 200-wide edit at x = 0
    // must keep its text within x = 2 to 197.
    if (dynamic_cast<vcl::TCustomEdit*>(c)) {
      QRect ink;
      const QRect inner = OnSheet(form, c).adjusted(1, 1, -1, -1);
      for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
          if (qGray(sheet.pixel(x, y)) < 100) ink |= QRect(x, y, 1, 1);
      EXPECT_FALSE(ink.isEmpty()) << what;
      EXPECT_TRUE(inner.adjusted(1, 1, -1, -1).contains(ink)) << what << " text touches its edges";
      // In a plain text document, the document height counts lines, not pixels. Multiplying it by
      // the line spacing gives the text height to compare with the viewport.
      if (auto* memo = dynamic_cast<QPlainTextEdit*>(static_cast<vcl::TCustomEdit*>(c)->Editor())) {
        // Settled: a text that fits shows no scroll bar.
        const bool fits =
            memo->document()->size().height() * QFontMetrics(memo->font()).lineSpacing() < memo->viewport()->height();
        if (fits) {
          EXPECT_FALSE(memo->verticalScrollBar()->isVisible()) << what << " shows a scroll bar";
        }
      }
    }
  }
  // Grips are found among the form's components, since the grip is owned by the form without being
  // its child.
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* grip = dynamic_cast<TSizeGrip*>(form.Components(i));
    if (!grip || !grip->TargetControl()) continue;
    // GripRect is relative to the target control, so it is moved by the target's position on the
    // sheet.
    const vcl::TRect r = grip->GripRect();
    const QRect area =
        QRect(r.Left, r.Top, r.Width(), r.Height()).translated(OnSheet(form, grip->TargetControl()).topLeft());
    const QColor shadow = vcl::ToQColor(vcl::clBtnShadow);
    int ridge = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) ridge += sheet.pixelColor(x, y) == shadow;
    EXPECT_GT(ridge, 6) << "size grip hidden at factor " << f;
  }
}

// For each factor, the test builds a frameless form of 760 × 600 at 96 DPI scaled, grabs it, saves
// the picture and checks it. The inner block destroys the form before the shared controller is
// freed.
TEST(Gallery, ShowsEveryControlCleanlyAtEachFactor) {
  InstallGuiHooks();
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  // Without LUMORA_BIN_DIR, the gallery folder is made relative to the working directory, as
  // "./../gallery".
  const QString out = QString::fromStdString(std::string(bin ? bin : ".") + "/../gallery");
  QDir().mkpath(out);
  for (double f : {1.0, 1.5, 2.0}) {
    testing::SetFactor(f);
    {
      vcl::TForm form(nullptr);
      form.SetBorderStyle(vcl::bsNone);
      form.SetBounds(0, 0, ScaleByDPI(760, f), ScaleByDPI(600, f));
      BuildSheet(form, f);
      if (::testing::Test::HasFatalFailure()) return;
      form.Show();
      Settle();
      const QImage sheet = form.Widget()->grab().toImage();
      // The factor is written as "1.5" or as a whole number, giving controls-1x.png,
      // controls-1.5x.png and controls-2x.png.
      const QString file = out + QString("/controls-%1x.png").arg(f == 1.5 ? "1.5" : QString::number(int(f)));
      ASSERT_TRUE(sheet.save(file)) << file.toStdString();
      // The grab must be exactly as wide as the scaled form, 1140 pixels at 1.5.
      EXPECT_EQ(sheet.width(), ScaleByDPI(760, f));
      CheckSheet(form, sheet, f);
    }
    TCommonController::FreeInstance();
  }
}

// The album list as the main window sets it up (a check column, the name, the photo count), the backups
// list with its six columns, and an album list while selection is ignored.
TOrbStringGrid* AlbumList(vcl::TForm& form, double f, int left, int top, bool ignored) {
  auto S = [f](int v) { return ScaleByDPI(v, f); };
  auto* g = new TOrbStringGrid(&form);
  g->SetParent(&form);
  g->SetBorderStyle(bsNoBorder);
  g->SetWidthDPIIndependent(180);
  g->SetHeightDPIIndependent(230);
  g->SetLeft(S(left));
  g->SetTop(S(top));
  g->SetFixedCols(0);
  g->SetColCount(3);
  g->SetRowCount(2);
  g->SetFixedRows(1);
  g->SetDefaultRowHeight(S(24));
  g->SetColWidths(0, S(24));
  // The name column takes what is left after subtracting 2 × S(24) and S(30). For example, at 1.0
  // that is 180 − 48 − 30 = 102, and at 1.5 it is 270 − 72 − 45 = 153.
  g->SetColWidths(1, g->Width() - 2 * S(24) - S(30));
  g->SetColWidths(2, S(30));
  // Removes the vertical lines from both the normal and the fixed cells.
  g->SetOptions(g->Options() & ~TGridOptions(goVertLine | goFixedVertLine));
  g->SetSelectStyle(ssSelectMulti);
  g->FResourceName_SelectRowsAllCheck.Add("0=GRIDSELECTROWSALLCHECK");
  g->FResourceName_SelectRowCheck.Add("0=GRIDSELECTROWCHECK2");
  g->SetResourceName_RowBackOdd("GRIDBACK1");
  g->SetResourceName_RowBackEven("GRIDBACK2");
  g->FontNormal.Init(8, vcl::clGrayText, 0, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  g->FontFixed.Init(9, 7171437, vcl::fsBold, vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_CENTER);
  g->FontSelected.Init(8, vcl::clGrayText, vcl::fsBold, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  g->SetCells(1, 0, "Album");
  const char* albums[][2] = {{"Holidays 2023", "214"}, {"Family", "87"},         {"Garden & Flowers", "42"},
                             {"Screenshots", "310"},   {"Birthday party", "56"}, {"Hiking", "129"},
                             {"Favourites", "18"},     {"Selfies", "95"}};
  // The row count is raised from 2 to 9 after the header text: one fixed row plus eight albums.
  g->SetRowCount(9);
  for (int r = 1; r <= 8; ++r) {
    g->SetCells(1, r, albums[r - 1][0]);
    g->SetCells(2, r, albums[r - 1][1]);
  }
  for (int r : {2, 3, 6}) g->SelectRow(r, true, false);
  // The ignore flag is set last, after rows 2, 3 and 6 are selected, so the second list shows that
  // selection while ignoring it.
  g->SetSelectIgnore(ignored);
  return g;
}

// Returns the album list whose row 4 the pointer is over.
TOrbStringGrid* BuildGridSheet(vcl::TForm& form, double f) {
  auto S = [f](int v) { return ScaleByDPI(v, f); };
  form.SetColor(vcl::RGB(246, 247, 249));
  Caption(&form, "TOrbStringGrid: album list (rows 2, 3, 6 selected, the pointer over row 4)", 16, 12, f, true);
  auto* albums = AlbumList(form, f, 16, 40, false);
  Caption(&form, "Selection ignored", 212, 40, f);
  // The second list sits at y = 60, under its own caption at 40, and 16 + 180 + 16 to the right of
  // the first.
  AlbumList(form, f, 212, 60, true);

  Caption(&form, "TOrbStringGrid: backups list", 16, 290, f, true);
  auto* b = new TOrbStringGrid(&form);
  b->SetParent(&form);
  b->SetWidthDPIIndependent(728);
  b->SetHeightDPIIndependent(150);
  b->SetLeft(S(16));
  b->SetTop(S(318));
  b->SetBorderStyle(bsNoBorder);
  b->SetFixedCols(0);
  b->SetColCount(6);
  b->SetRowCount(5);
  b->SetDefaultRowHeight(S(28));
  const int widths[] = {190, 150, 70, 110, 90, 100};
  // The six widths add up to 710 units, inside the 728-unit grid.
  for (int c = 0; c < 6; ++c) b->SetColWidths(c, S(widths[c]));
  b->SetOptions(b->Options() & ~TGridOptions(goVertLine));
  b->SetSelectStyle(ssSelectSingle);
  b->FResourceName_RowBack.Add("1=ROWBACKCOMMON");
  for (int r = 1; r < 5; ++r) b->FResourceName_RowBack.Add(std::to_string(r) + "=ROWBACKCOMMON");
  b->FontNormal.Init(9, vcl::RGB(58, 63, 71), 0, 0);
  b->FontFixed.Init(9, 7171437, vcl::fsBold, vcl::DT_SINGLELINE | vcl::DT_VCENTER);
  b->FontSelected.Init(9, vcl::RGB(20, 24, 31), vcl::fsBold, 0);
  const char* head[] = {"Device", "Backup time", "Version", "Messages", "", ""};
  const char* rows[][6] = {{"Anna's iPhone", "Mar 4, 2024 9:41 pm", "17.3.1", "", "Hide", "Open..."},
                           {"iPad Pro", "Jan 12, 2024 7:05 am", "16.6", "No Message", "", "Open..."},
                           {"Old iPhone 6", "Aug 30, 2019 11:20 am", "12.4", "", "Delete", "Open..."},
                           {"iPod touch", "Feb 2, 2017 6:48 pm", "10.3.3", "", "Show", "Open..."}};
  for (int c = 0; c < 6; ++c) b->SetCells(c, 0, head[c]);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) b->SetCells(c, r + 1, rows[r][c]);
  TFontSimple link;
  link.Init(9, vcl::RGB(28, 102, 214), vcl::fsUnderline, 0);
  // Columns 4 and 5 hold the action texts and get the blue underlined font.
  b->AddFontAtCol(4, link);
  b->AddFontAtCol(5, link);
  b->SetAttributes(0, 1, "/home/anna/backups/00008030");
  // The first backup row is the selected one.
  b->SelectRow(1, true, false);
  return albums;
}

TEST(Gallery, ShowsTheOrbStringGridAtEachFactor) {
  InstallGuiHooks();
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  const QString out = QString::fromStdString(std::string(bin ? bin : ".") + "/../gallery");
  QDir().mkpath(out);
  for (double f : {1.0, 1.5, 2.0}) {
    testing::SetFactor(f);
    {
      vcl::TForm form(nullptr);
      form.SetBorderStyle(vcl::bsNone);
      form.SetBounds(0, 0, ScaleByDPI(760, f), ScaleByDPI(490, f));
      TOrbStringGrid* albums = BuildGridSheet(form, f);
      form.Show();
      Settle();
      // The pointer over row 4 of the album list.
      vcl::TMouseMsg over{0, ScaleByDPI(60, f), (albums->DefaultRowHeight() + 1) * 4 + ScaleByDPI(12, f)};
      // The move is sent after Settle, since Settle puts the pointer far away and leaves every
      // control in its normal state.
      albums->WMMouseMove(over);
      const QImage sheet = form.Widget()->grab().toImage();
      const QString file = out + QString("/grids-%1x.png").arg(f == 1.5 ? "1.5" : QString::number(int(f)));
      ASSERT_TRUE(sheet.save(file)) << file.toStdString();
      CheckSheet(form, sheet, f);
    }
    TCommonController::FreeInstance();
  }
}

TEST(Gallery, ShowsTheNotifierTabStripAndStepGuideAtEachFactor) {
  InstallGuiHooks();
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  const QString out = QString::fromStdString(std::string(bin ? bin : ".") + "/../gallery");
  QDir().mkpath(out);
  for (double f : {1.0, 1.5, 2.0}) {
    testing::SetFactor(f);
    {
      vcl::TForm form(nullptr);
      form.SetBorderStyle(vcl::bsNone);
      form.SetBounds(0, 0, ScaleByDPI(1360, f), ScaleByDPI(940, f));
      BuildNotifierTabGuideSheet(form, f);
      form.Show();
      Settle();
      const QImage sheet = form.Widget()->grab().toImage();
      const QString file =
          out + QString("/notifier-tabs-guide-%1x.png").arg(f == 1.5 ? "1.5" : QString::number(int(f)));
      ASSERT_TRUE(sheet.save(file)) << file.toStdString();
      CheckSheet(form, sheet, f);
    }
    TCommonController::FreeInstance();
  }
}

// ---- source tree and bubble popups: build/gallery/tree-popup-<factor>x.png ---------------------------------
// The bubble popups are windows of their own: each is grabbed and laid onto the sheet through its shape.
struct TreeSheet {
  // Node indices follow the order of rows in BuildTreeSheet. PressAndHover and the state setup use
  // indices 2, 5, 6, 7, 8 and 11.
  std::vector<TTreeViewPanel*> nodes;
  std::vector<std::pair<TiPhonePopupPanel*, QPoint>> popups;  // a popup and its place on the sheet
  // Its position is set only in PressAndHover, once the tree has settled and the node has a screen
  // position.
  TiPhonePopupPanel* anchored = nullptr;                      // shown where it points at its node
  TTreeViewPanel* hovered = nullptr;
  TTreeViewPanel* pressed = nullptr;
  TiPhonePopupPanel* threeItems = nullptr;
};

void BuildTreeSheet(vcl::TForm& form, double f, TreeSheet& sheet) {
  auto S = [f](int v) { return ScaleByDPI(v, f); };
  form.SetColor(vcl::RGB(255, 255, 255));
  for (const char* name : {"TREEVIEWPANELITUNES", "TREEVIEWPANELITUNESN", "TREEVIEWPANELFAST", "TREEVIEWPANELFASTN",
                           "TREEVIEWPANELITUNESCACHE", "TREEVIEWPANELITUNESCACHEN", "TREEVIEWPANELIPHONE",
                           "TREEVIEWPANELIPHONEN", "TREEVIEWPANELARROW", "TREEVIEWPANELLOCK", "POPUP_IOS7"})
    AddResourceConfig(name, {1, 1.5, 2}, false);
  Caption(&form, "TTreeViewPanel: roots, padding, current, normal, mouse inside, pressed, disabled", 16, 10, f, true);
  auto* box = new TOrbScrollBox(&form);
  box->SetParent(&form);
  box->SetBounds(S(16), S(34), S(260), S(340));
  box->SetColor(vcl::RGB(246, 247, 249));
  box->ParentBackground = false;
  struct Row {
    TTreeNodeStyle type;
    const char* text;
    const char* sub;
    const char* icon;  // left icon base name; "N" is appended for the normal state
    bool lock, eject;
  };
  const Row rows[] = {
      {kRootNode, "iDevice", "", "", false, false},
      {kPaddingNode, "", "", "", false, false},
      {kDeviceNode, "Anna's iPhone", "", "TREEVIEWPANELIPHONE", false, false},
      {kRootNode, "iTunes Backups", "", "", false, false},
      {kPaddingNode, "", "", "", false, false},
      {kBackupNode, "Anna's iPhone", "Mar 1, 2025 9:30 am", "TREEVIEWPANELITUNES", true, true},
      {kBackupNode, "Work iPad", "Feb 14, 2025 6:05 pm", "TREEVIEWPANELFAST", false, true},
      {kBackupNode, "Grandpa Joe's iPod", "Jan 2, 2025 11:47 am", "TREEVIEWPANELITUNES", true, true},
      {kBackupNode, "No iTunes backup file", "", "TREEVIEWPANELITUNES", false, true},
      {kRootNode, "iTunes Cache", "", "", false, false},
      {kPaddingNode, "", "", "", false, false},
      {kCacheNode, "/home/anna/Music/iPod Photo Cache", "", "TREEVIEWPANELITUNESCACHE", false, true},
  };
  int y = 0;
  for (const Row& row : rows) {
    // Every node is given the box width less S(28), both when it is built and in SetBounds.
    auto* node = new TTreeViewPanel(box, box->Width() - S(28));
    node->SetParent(box);
    node->SetStyle(row.type);
    node->SetText(row.text);
    node->SetSubText(row.sub);
    node->ResourceNameBack = row.type.Role == tnrRoot ? "TREEVIEWBACKPARENT_iOS7" : "TREEVIEWBACK_iOS7";
    if (*row.icon) node->ResourceLeft = {std::string(row.icon) + "N", row.icon, row.lock};
    if (row.eject) node->ResourceRight.ResourceName1 = "TREEVIEWPANELARROW";
    // Padding rows are 14 units high, rows with a subtext 42 and the others 26. At 96 DPI the
    // twelve rows stack to 324, inside the 340-unit box.
    const int h = row.type.Role == tnrPadding ? S(14) : *row.sub ? S(42) : S(26);
    node->SetBounds(0, y, box->Width() - S(28), h);
    y += h;
    sheet.nodes.push_back(node);
  }
  // Picks the current device node, a cache node that is not current and a disabled backup, by
  // their place in the row list.
  sheet.nodes[2]->SetIsCurrentShow(true);
  sheet.nodes[11]->SetIsCurrentShow(false);
  sheet.nodes[8]->SetEnabled(false);
  sheet.hovered = sheet.nodes[6];
  sheet.pressed = sheet.nodes[7];

  Caption(&form, "TiPhonePopupPanel: one, two and three items (middle pressed)", 296, 34, f, true);
  Caption(&form, "one more points at a backup's eject glyph (windows of their own, laid on)", 296, 54, f);
  const std::vector<std::vector<std::string>> items = {
      {"Open Directory"}, {"Remove", "Open Directory"}, {"Copy", "Open Directory", "Rename"}};
  for (size_t i = 0; i < items.size(); ++i) {
    auto* popup = new TiPhonePopupPanel(&form);
    popup->SetParent(&form);
    popup->ResourceName = "POPUP_IOS7";
    for (const std::string& text : items[i]) popup->AddActionRecord({text, ipatOpenDir, "", ""});
    // Placed in the middle of the screen, where the arrow stays in its middle; drawn at its place on the sheet.
    popup->SetScreenPos({QGuiApplication::primaryScreen()->geometry().center().x(), S(200)});
    // The bubbles go down the sheet at S(84), S(140) and S(196) from its top, S(300) from its
    // left.
    sheet.popups.push_back({popup, QPoint(S(300), S(84) + static_cast<int>(i) * S(56))});
    if (i == 2) sheet.threeItems = popup;
  }
  auto* anchored = new TiPhonePopupPanel(&form);
  anchored->SetParent(&form);
  anchored->ResourceName = "POPUP_IOS7";
  anchored->AddActionRecord({"Open Directory", ipatOpenDir, "", ""});
  sheet.anchored = anchored;
}

// Puts the states in that the pointer would give, after the sheet settled with the pointer away.
void PressAndHover(TreeSheet& sheet, double f) {
  // The hover state is set by calling the mouse-enter handler directly, not by moving the pointer.
  sheet.hovered->CMMouseEnter();
  const int W = sheet.pressed->Width();
  // The press falls S(10) from the node's right edge, halfway down. W is reused below for the
  // first backup, since all nodes share one width.
  vcl::TMouseMsg down{vcl::ssLeft, W - ScaleByDPI(10, f), sheet.pressed->Height() / 2};
  sheet.pressed->WMLButtonDown(down);
  // Presses 4 pixels inside the second of the three items, 6 pixels down.
  vcl::TMouseMsg item{vcl::ssLeft, sheet.threeItems->ItemRect(1).Left + 4, 6};
  sheet.threeItems->WMLButtonDown(item);
  // The anchored popup points at the top centre of the first backup's eject glyph.
  TTreeViewPanel* backup = sheet.nodes[5];
  const int glyph = GetResourcePNG("TREEVIEWPANELARROW", isptApp)->Width();
  // Aims at the horizontal middle of the eject glyph: node width less the right space, less half
  // the glyph's width, and S(10) down. The point is turned into screen coordinates first.
  sheet.anchored->SetScreenPos(backup->ClientToScreen({W - backup->GetRightSpace() - glyph / 2, ScaleByDPI(10, f)}));
}

// Each popup is shown, grabbed, and painted onto the sheet through its window mask moved to its
// place. Pixels outside the bubble's shape leave the sheet as it was.
void LayPopups(vcl::TForm& form, QImage& image, TreeSheet& sheet) {
  QPainter p(&image);
  const vcl::TPoint origin = form.ClientToScreen({0, 0});
  auto lay = [&](TiPhonePopupPanel* popup, QPoint at) {
    popup->ShowWindow();
    const QImage bubble = popup->Widget()->grab().toImage();
    p.save();
    p.setClipRegion(popup->Widget()->mask().translated(at));
    p.drawImage(at, bubble);
    p.restore();
  };
  for (auto& [popup, at] : sheet.popups) lay(popup, at);
  // The anchored popup is drawn where its window actually is, shifted from screen coordinates to
  // the form's client origin.
  lay(sheet.anchored, QPoint(sheet.anchored->Left() - origin.X, sheet.anchored->Top() - origin.Y));
}

// Every node whole inside the tree, under no other; padding nodes one plain colour, the others more (on the
// sheet before the popups are laid on it).
void CheckTreeNodes(vcl::TForm& form, const QImage& image, const TreeSheet& sheet, double f) {
  const std::string at = " at factor " + std::to_string(f);
  for (TTreeViewPanel* node : sheet.nodes) {
    vcl::TWinControl* box = node->Parent();
    EXPECT_TRUE(QRect(0, 0, box->ClientWidth(), box->ClientHeight())
                    .contains(QRect(node->Left(), node->Top(), node->Width(), node->Height())))
        << node->Text() << at;
    for (TTreeViewPanel* other : sheet.nodes) {
      if (other == node) continue;
      // Every pair of nodes is compared both ways, so any overlap is reported for each of the two
      // nodes.
      EXPECT_FALSE(node->BoundsRect().Intersects(other->BoundsRect())) << node->Text() << at;
    }
    const QRect area = OnSheet(form, node) & image.rect();
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) colours.insert(image.pixel(x, y));
    // A padding node has to be a single colour; any other node needs at least two.
    if (node->IsPadding()) {
      EXPECT_EQ(colours.size(), 1u) << "padding" << at;
    } else {
      EXPECT_GE(colours.size(), 2u) << node->Text() << " shows nothing" << at;
    }
  }
}

// Each popup's bubble on the sheet.
void CheckTreePopups(const QImage& image, const TreeSheet& sheet, double f) {
  const std::string at = " at factor " + std::to_string(f);
  const QImage& skin = GetResourcePNG("POPUP_IOS7", isptApp)->Image();
  // The expected bubble colour is read from the popup skin image near its middle, so it follows
  // the skin drawn for the factor.
  const QColor bubble = skin.pixelColor(skin.width() / 2, skin.height() / 2 - 13);
  for (const auto& [popup, place] : sheet.popups) {
    const vcl::TRect cell = popup->ItemRect(popup->ItemCount() - 1);
    // Samples a point in each popup's last item, S(12) in from its right edge and S(4) down,
    // shifted by the place where the bubble was laid.
    EXPECT_EQ(image.pixelColor(place + QPoint(cell.Right - ScaleByDPI(12, f), ScaleByDPI(4, f))), bubble)
        << popup->ItemCount() << " items" << at;
  }
}

TEST(Gallery, ShowsTreeNodesAndPopupsAtEachFactor) {
  InstallGuiHooks();
  const char* bin = std::getenv("LUMORA_BIN_DIR");
  const QString out = QString::fromStdString(std::string(bin ? bin : ".") + "/../gallery");
  QDir().mkpath(out);
  for (double f : {1.0, 1.5, 2.0}) {
    testing::SetFactor(f);
    {
      vcl::TForm form(nullptr);
      form.SetBorderStyle(vcl::bsNone);
      form.SetBounds(0, 0, ScaleByDPI(760, f), ScaleByDPI(390, f));
      TreeSheet sheet;
      BuildTreeSheet(form, f, sheet);
      form.Show();
      Settle();
      // Pointer states are set only after Settle, because Settle moves the pointer away and every
      // control falls back to its normal state.
      PressAndHover(sheet, f);
      QImage image = form.Widget()->grab().toImage();
      // Nodes are checked before LayPopups paints onto the same image.
      CheckTreeNodes(form, image, sheet, f);
      LayPopups(form, image, sheet);
      const QString file = out + QString("/tree-popup-%1x.png").arg(f == 1.5 ? "1.5" : QString::number(int(f)));
      ASSERT_TRUE(image.save(file)) << file.toStdString();
      // The popups are checked after the picture is saved, on the image that has the bubbles laid
      // in.
      CheckTreePopups(image, sheet, f);
    }
    TCommonController::FreeInstance();
  }
}

}  // namespace
}  // namespace lumora
