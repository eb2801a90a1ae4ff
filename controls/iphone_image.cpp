/*
 * Windowless photo tiles: a square thumbnail that can be selected and a rounded face tile with a
 * name. A thumbnail paints either its own Bitmap or, when PictureSource is set, the picture looked
 * up by PictureKey. Its selection comes from FSelected or from an external TTileSelectionSource.
 * The face tile decodes its picture once into FImage and lays out its name rectangle when the name
 * is set. Paint only reads the stored state, and the mouse handlers flip FMouseDown to draw the
 * picture pressed.
 */
#include "controls/iphone_image.h"

#include <QPainter>
#include <QPainterPath>

#include "foundation/gui/resources.h"

namespace lumora {

// ---- TiPhoneImageSelect --------------------------------------------------------------------------------
TiPhoneImageSelect::TiPhoneImageSelect(vcl::TComponent* owner)
    : TiPhoneImageSelect(owner, ScaleByDPI(68, DPIAdjust())) {}

TiPhoneImageSelect::TiPhoneImageSelect(vcl::TComponent* owner, int side) : vcl::TGraphicControl(owner) {
  left_ = 0;
  top_ = 0;
  width_ = side;
  height_ = side;
}

TiPhoneImageSelect::~TiPhoneImageSelect() = default;

void TiPhoneImageSelect::SetSelected(bool value) {
  // With an external selection source, the flag lives elsewhere, so this only repaints.
  if (FSelectionSource) {
    Repaint();
    return;
  }
  if (value == FSelected) return;
  FSelected = value;
  Repaint();
}

void TiPhoneImageSelect::SetSourceImage(const QImage& image) {
  if (image.isNull()) return;
  // A picture of exactly the tile's size is kept as is; any other size is redrawn with halftone
  // into a new bitmap of the tile's size, without keeping its aspect ratio.
  if (image.width() == Width() && image.height() == Height()) {
    Bitmap.Assign(image);
    return;
  }
  Bitmap.Assign(QImage());
  Bitmap.SetSize(Width(), Height());
  vcl::TCanvas& c = Bitmap.Canvas();
  c.StretchMode = vcl::smHalftone;
  c.StretchBlt({0, 0, Width(), Height()}, image, {0, 0, image.width(), image.height()});
}

void TiPhoneImageSelect::SetSourceBitmap(const vcl::TBitmap& NewBitmap) { SetSourceImage(NewBitmap.Image()); }

void TiPhoneImageSelect::SetSourceBitmap(const vcl::TGraphic& NewGraphic) { SetSourceImage(NewGraphic.ToImage()); }

void TiPhoneImageSelect::SetSourceBitmap(rtl::TStream& NewStream) {
  // Reads the whole stream from its start; a negative size gives an empty buffer, and the buffer
  // is trimmed to the bytes actually read. If LoadGraphic fails, the tile keeps its old picture.
  NewStream.SetPosition(0);
  std::string bytes(static_cast<size_t>(std::max<int64_t>(0, NewStream.Size())), '\0');
  const int64_t got = NewStream.Read(bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
  auto graphic = vcl::LoadGraphic(bytes.data(), bytes.size());
  if (graphic) SetSourceImage(graphic->ToImage());
}

void TiPhoneImageSelect::Paint() {
  vcl::TCanvas& c = Canvas();
  const int W = Width(), H = Height();
  const QImage* source = &Bitmap.Image();
  // A pending picture returns null and failed false; the tile then draws nothing and waits for the
  // next paint.
  if (PictureSource) {
    bool failed = false;
    source = PictureSource->TilePicture(PictureKey, failed);
    // A failed decode leaves the reader's 64 x 64 picture as it was made: black.
    if (failed) {
      c.Brush.Style = vcl::bsSolid;
      c.Brush.Color = vcl::clBlack;
      c.FillRect({0, 0, W, H});
    }
  }
  static const QImage kNone;
  const QImage& img = source ? *source : kNone;
  if (!img.isNull()) {
    // The source is cropped to a square at its top-left before stretching. A 100 x 200 picture
    // (ratio 2) uses its top 100 x 100, and a 200 x 100 picture uses its left 100 x 100.
    const double ratio = img.width() < 1 ? 1.0 : double(img.height()) / img.width();
    c.StretchMode = vcl::smHalftone;
    if (ratio > 1)
      c.StretchBlt({0, 0, W, H}, img, {0, 0, img.width(), img.width()});
    else if (ratio < 1)
      c.StretchBlt({0, 0, W, H}, img, {0, 0, img.height(), img.height()});
    else
      c.StretchBlt({0, 0, std::min(W, img.width()), std::min(H, img.height())}, img,
                   {0, 0, std::min(W, img.width()), std::min(H, img.height())});
  }
  // The back image is stretched over the whole tile, and the mark is drawn unscaled 3 pixels in
  // from the bottom-right corner.
  if (Selected()) {
    // The variants of the window's factor, where the window has registered them: the badge keeps its size
    // relative to the tile at every factor.
    if (vcl::TPngImage* back = FindResourcePNG("MASKBACKIMAGEPNG", isptApp)) c.StretchDraw({0, 0, W, H}, *back);
    if (vcl::TPngImage* mark = FindResourcePNG("MASKPNG", isptApp))
      c.Draw(W - mark->Width() - 3, H - mark->Height() - 3, *mark);
  }
}

// ---- TiPhoneImagePerson --------------------------------------------------------------------------------
TiPhoneImagePerson::TiPhoneImagePerson(vcl::TComponent* owner)
    : vcl::TGraphicControl(owner), DPIAdjustExtended(DPIAdjust()) {
  // The factor read at creation is kept in DPIAdjustExtended, so every later size of this tile
  // uses the same factor.
  const int side = ScaleByDPI(100, DPIAdjustExtended);
  SetBounds(0, 0, side, side);
}

TiPhoneImagePerson::~TiPhoneImagePerson() = default;

void TiPhoneImagePerson::SetBitmap(rtl::TMemoryStream& JpegStream) {
  QImage image;
  image.loadFromData(static_cast<const uchar*>(JpegStream.Memory()), static_cast<int>(JpegStream.Size()));
  // A stream that does not decode leaves FImage null, and Paint then draws no picture.
  FImage = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TiPhoneImagePerson::NameFont(vcl::TFont& font) const {
  font.Name = "Arial";
  font.PixelsPerInch = MonitorDpiY();
  font.Size = 9;
  font.Color = vcl::clWhite;
  font.Style = vcl::fsBold;
}

void TiPhoneImagePerson::SetDisplayName(const std::string& name) {
  FDisplayName = name;
  vcl::TCanvas& c = Canvas();
  NameFont(c.Font);
  const double f = DPIAdjustExtended;
  const int width = Width() - ScaleByDPI(16, f);
  const unsigned flags = vcl::DT_CALCRECT | vcl::DT_WORDBREAK | vcl::DT_NOPREFIX;
  vcl::TRect two{0, 0, width, 0}, own{0, 0, width, 0};
  // Measuring a two-line sample caps the name's box: a name that wraps to three lines gets only
  // two lines' height.
  const int twoLines = c.DrawText("Two\r\nLines", two, flags);
  const int nameHeight = c.DrawText(name, own, flags);
  DisplayNameRect.Left = ScaleByDPI(8, f);
  DisplayNameRect.Right = ScaleByDPI(8, f) + own.Width();
  DisplayNameRect.Bottom = Height() - ScaleByDPI(6, f);
  // The box sits 6 scaled pixels above the bottom, 8 in from the left, and as wide as the measured
  // name.
  DisplayNameRect.Top = DisplayNameRect.Bottom - std::min(twoLines, nameHeight);
}

// The platform's handling runs the tile's events first, and a handler may free the tile (the main window
// rebuilds its views from clicks): the tile is touched afterwards only when it still exists.
void TiPhoneImagePerson::WMLButtonDown(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  vcl::TGraphicControl::WMLButtonDown(m);
  if (!watch.Alive()) return;
  FMouseDown = true;
  Repaint();
}

void TiPhoneImagePerson::WMLButtonDblClk(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  vcl::TGraphicControl::WMLButtonDblClk(m);
  // A double click counts as a press too, so the picture shrinks as on a single press.
  if (!watch.Alive()) return;
  FMouseDown = true;
  Repaint();
}

void TiPhoneImagePerson::WMLButtonUp(vcl::TMouseMsg& m) {
  vcl::TComponentWatch watch(this);
  vcl::TGraphicControl::WMLButtonUp(m);
  if (!watch.Alive()) return;
  // Releasing clears the press and repaints the picture at full size.
  FMouseDown = false;
  Repaint();
}

void TiPhoneImagePerson::Paint() {
  vcl::TCanvas& c = Canvas();
  QPainter* p = c.Painter();
  if (!p) return;
  const int W = Width(), H = Height();
  const double f = DPIAdjustExtended;
  const int r = ScaleByDPI(12, f), d = 2 * r;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.setFillRule(Qt::WindingFill);
  // Two crossed rectangles plus four corner circles, joined with winding fill, form a rectangle
  // rounded by r.
  clip.addRect(r, 0, W - 2 * r, H);
  clip.addRect(0, r, W, H - 2 * r);
  clip.addEllipse(0, 0, d, d);
  clip.addEllipse(0, H - d - 1, d, d);
  clip.addEllipse(W - d - 1, 0, d, d);
  clip.addEllipse(W - d - 1, H - d - 1, d, d);
  p->setClipPath(clip, Qt::IntersectClip);
  if (!FImage.isNull()) {
    // While pressed, the picture is drawn 2 pixels smaller on each side.
    const QRect target = FMouseDown ? QRect(2, 2, W - 4, H - 4) : QRect(0, 0, W, H);
    p->drawImage(target, FImage, FImage.rect());
  }
  p->restore();
  if (FIsFavorite) {
    const int s = ScaleByDPI(12, f);
    std::string key;
    if (vcl::TPngImage* heart = GetGPImageFromSVG("heart-fill.svg", s, s, s, s, key))
      c.StretchDraw(vcl::Bounds(W - ScaleByDPI(8, f) - s, ScaleByDPI(8, f), s, s), *heart);
  }
  // The name is drawn with a clear brush into the box SetDisplayName computed; a name set before a
  // resize keeps its old box.
  if (!FDisplayName.empty()) {
    NameFont(c.Font);
    c.Brush.Style = vcl::bsClear;
    vcl::TRect rect = DisplayNameRect;
    c.DrawText(FDisplayName, rect, vcl::DT_WORDBREAK | vcl::DT_NOPREFIX);
  }
}

}  // namespace lumora
