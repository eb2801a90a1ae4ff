/*
 * Drawing and pictures are built on Qt's painter and image classes. Each TCanvas operation goes
 * through WithPainter, drawing either through a painter from outside or onto the canvas's bitmap,
 * with colours passed through ColorToRGB and fonts through TFont::ToQFont. DrawText uses Qt's text
 * flags; measuring with DT_CALCRECT is cached per thread by font, flags, width limit and text. The
 * picture classes decode bytes with Qt's readers. LoadGraphic picks the class from the leading
 * bytes, and TPicture holds one graphic, reading a path left in pending_ only when Graphic is
 * called.
 */
#include "platform/vcl/graphics.h"

#include <QBuffer>
#include <QByteArray>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>

#include "platform/vcl/path_ellipsis.h"
#include "platform/vcl/screen.h"

namespace vcl {

// Computes a * b / c rounded half away from zero, with the product in 64 bits, and returns -1 when
// c is 0. For example, MulDiv(10, 96, 72) = (960 + 36) / 72 = 13, and MulDiv(9, 96, 72) = 12.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long half = std::llabs(static_cast<long long>(c)) / 2;
  const bool negative = (p < 0) != (c < 0);
  const long long q = (std::llabs(p) + half) / std::llabs(static_cast<long long>(c));
  return static_cast<int>(negative ? -q : q);
}

// ---- Colours -------------------------------------------------------------------------------------------
namespace {
// The light desktop scheme as RGB; index = system colour number.
constexpr TColor kSystemColors[] = {
    RGB(200, 200, 200),  // scroll bar
    RGB(0, 0, 0),        // background
    RGB(153, 180, 209),  // active caption
    RGB(191, 205, 219),  // inactive caption
    RGB(240, 240, 240),  // menu
    RGB(255, 255, 255),  // window
    RGB(100, 100, 100),  // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(0, 0, 0),        // caption text
    RGB(180, 180, 180),  // active border
    RGB(244, 247, 252),  // inactive border
    RGB(171, 171, 171),  // application workspace
    RGB(0, 120, 215),    // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(240, 240, 240),  // button face
    RGB(160, 160, 160),  // button shadow
    RGB(109, 109, 109),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(0, 0, 0),        // inactive caption text
    RGB(255, 255, 255),  // button highlight
    RGB(105, 105, 105),  // 3D dark shadow
    RGB(227, 227, 227),  // 3D light
    RGB(0, 0, 0),        // info text
    RGB(255, 255, 225),  // info background
    RGB(0, 0, 0),        // (unused)
    RGB(0, 102, 204),    // hot light
    RGB(185, 209, 234),  // gradient active caption
    RGB(215, 228, 242),  // gradient inactive caption
};
}  // namespace

// A colour with every top-byte bit set is a system colour, and its low byte indexes the table; an
// index of 29 or more gives black. The system test comes first. After it, clNone and clDefault map
// to white, and any other colour keeps its low 24 bits.
TColor ColorToRGB(TColor color) {
  if ((static_cast<uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
    const unsigned index = static_cast<uint32_t>(color) & 0xFFu;
    if (index < std::size(kSystemColors)) return kSystemColors[index];
    return clBlack;
  }
  if (color == clNone || color == clDefault) return clWhite;
  return color & 0xFFFFFF;
}

// The QColor is always fully opaque; no alpha is carried over.
QColor ToQColor(TColor color) {
  const TColor c = ColorToRGB(color);
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The alpha of the Qt colour is dropped.
TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

// ---- Font ----------------------------------------------------------------------------------------------
TFont::TFont() : PixelsPerInch(Screen().PixelsPerInch()) {}

// Converts points to pixels at the font's own DPI, with a minimum of 1: Size 9 gives 12 px at 96
// DPI and 24 px at 192. A zero or negative Size gives 1.
int TFont::PixelSize() const { return std::max(1, MulDiv(Size, PixelsPerInch, 72)); }

namespace {
// The families asked for a font name: the name, then the metric-compatible fallbacks. A name the system lacks
// (Arial, Tahoma on most Linux desktops) is left out: Qt would look it up in vain, through the font
// configuration, at every new size and style, and then take the same fallback.
QStringList FamiliesFor(const std::string& name) {
  // One cache for every thread, hence the mutex. Each name is looked up in the font database once
  // per process, and the match ignores case.
  static std::mutex lock;
  static std::unordered_map<std::string, QStringList> known;
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = known.find(name); it != known.end()) return it->second;
  QStringList families;
  const QString family = QString::fromStdString(name);
  if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) families << family;
  // Both fallbacks are appended in every case, after the name itself when the system has it.
  families << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans");
  return known.emplace(name, families).first->second;
}
}  // namespace

// The size is set in pixels at PixelsPerInch, so the font follows the font's own DPI rather than
// the screen DPI that Qt reads.
QFont TFont::ToQFont() const {
  QFont f;
  f.setFamilies(FamiliesFor(Name));
  f.setPixelSize(PixelSize());
  f.setBold(Style & fsBold);
  f.setItalic(Style & fsItalic);
  f.setUnderline(Style & fsUnderline);
  f.setStrikeOut(Style & fsStrikeOut);
  return f;
}

// ---- Canvas --------------------------------------------------------------------------------------------
template <typename F>
void TCanvas::WithPainter(F&& f) {
  // A painter from outside has its state saved and restored around the call, so pen, brush and
  // clip changes made here do not carry over to the caller's later drawing. Otherwise a painter is
  // opened on the bitmap's image for this one call. With no bitmap, or a null image, nothing is
  // drawn.
  if (painter_) {
    painter_->save();
    f(*painter_);
    painter_->restore();
    return;
  }
  if (!bitmap_ || bitmap_->Image().isNull()) return;
  QPainter p(&bitmap_->MutableImage());
  f(p);
}

namespace {
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// Widths 0 and 1 give a 1 px cosmetic pen, which stays one pixel wide under any painter transform;
// wider pens are scaled.
QPen MakePen(const TPen& pen) {
  if (pen.Style == psClear) return QPen(Qt::NoPen);
  QPen p(ToQColor(pen.Color));
  p.setWidth(std::max(1, pen.Width));
  p.setCosmetic(pen.Width <= 1);
  if (pen.Style == psDash) p.setStyle(Qt::DashLine);
  if (pen.Style == psDot) p.setStyle(Qt::DotLine);
  return p;
}

// For single-line text, each line break becomes one space, and CRLF is replaced first so it does
// not become two. For multi-line text, each break becomes \n. With DT_EXPANDTABS a tab becomes
// eight spaces rather than moving to a tab stop.
QString TextForDrawing(const std::string& text, unsigned flags) {
  QString s = QString::fromStdString(text);
  if (flags & DT_SINGLELINE) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QChar('\r'), QChar(' '));
    s.replace(QChar('\n'), QChar(' '));
  } else {
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QChar('\r'), QChar('\n'));
  }
  if (flags & DT_EXPANDTABS) s.replace(QChar('\t'), QStringLiteral("        "));
  return s;
}

// The text as shown: "&&" becomes "&" and a single "&" disappears, unless prefixes are off.
QString StripPrefixes(const QString& text, unsigned flags) {
  if (flags & DT_NOPREFIX) return text;
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QChar('&')) {
      // A lone & at the very end is dropped as well. For example, "Save && &Exit" becomes "Save &
      // Exit".
      if (i + 1 < text.size() && text[i + 1] == QChar('&')) {
        out += QChar('&');
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Centre wins over right, and left is the default. Vertical alignment applies only to single-line
// text; multi-line text is always top-aligned. Mnemonics are shown unless DT_NOPREFIX is set, and
// hidden but still parsed with DT_HIDEPREFIX.
int QtTextFlags(unsigned flags) {
  int q = 0;
  if (flags & DT_CENTER)
    q |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT)
    q |= Qt::AlignRight;
  else
    q |= Qt::AlignLeft;
  if (flags & DT_SINGLELINE) {
    q |= Qt::TextSingleLine;
    if (flags & DT_VCENTER)
      q |= Qt::AlignVCenter;
    else if (flags & DT_BOTTOM)
      q |= Qt::AlignBottom;
    else
      q |= Qt::AlignTop;
  } else {
    q |= Qt::AlignTop;
  }
  if (flags & DT_WORDBREAK) q |= Qt::TextWordWrap;
  if (!(flags & DT_NOPREFIX)) q |= (flags & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  return q;
}
}  // namespace

// Fills with the brush colour whatever the brush style; an empty rectangle draws nothing.
void TCanvas::FillRect(const TRect& r) {
  if (r.IsEmpty()) return;
  const QColor c = ToQColor(Brush.Color);
  WithPainter([&](QPainter& p) { p.fillRect(ToQRect(r), c); });
}

// Draws a one-pixel frame in the brush colour as four strips inside the rectangle. The bottom and
// right lines sit at Bottom - 1 and Right - 1.
void TCanvas::FrameRect(const TRect& r) {
  if (r.IsEmpty()) return;
  const QColor c = ToQColor(Brush.Color);
  WithPainter([&](QPainter& p) {
    p.fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
    p.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
    p.fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
    p.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
  });
}

// The fill covers the whole rectangle. The outline is one pixel smaller because Qt's drawRect with
// a 1 px pen covers width + 1 pixels, so the outline ends at right - 1 and bottom - 1, matching
// the fill.
void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  WithPainter([&](QPainter& p) {
    if (Brush.Style == bsSolid) p.fillRect(QRect(left, top, right - left, bottom - top), ToQColor(Brush.Color));
    if (Pen.Style != psClear) {
      p.setPen(MakePen(Pen));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
    }
  });
}

// Moved by half a pixel so the antialiased pen lands on pixel centres. Qt takes corner radii, so
// rx and ry are halved: 8 gives a 4 px radius.
void TCanvas::RoundRect(int left, int top, int right, int bottom, int rx, int ry) {
  WithPainter([&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(MakePen(Pen));
    p.setBrush(Brush.Style == bsSolid ? QBrush(ToQColor(Brush.Color)) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1), rx / 2.0, ry / 2.0);
  });
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  WithPainter([&](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(MakePen(Pen));
    p.setBrush(Brush.Style == bsSolid ? QBrush(ToQColor(Brush.Color)) : QBrush(Qt::NoBrush));
    // Same half-pixel offset and one-pixel-smaller box as RoundRect, so the ellipse fits inside
    // right and bottom.
    p.drawEllipse(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
  });
}

// The pen position moves even when nothing is drawn. The end is pulled back one step along the
// line: from 0,0 to 10,4 there are 10 steps, and the end lands at 9 and round(3.6) = 4, which is
// 9,4. A line one step long draws only its first pixel.
void TCanvas::LineTo(int x, int y) {
  const TPoint from = PenPos;
  PenPos = {x, y};
  const int dx = x - from.X, dy = y - from.Y;
  const int steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0 || Pen.Style == psClear) return;
  // The last pixel belongs to the next segment, as on Windows.
  const int ex = from.X + RoundHalfEven(double(dx) * (steps - 1) / steps);
  const int ey = from.Y + RoundHalfEven(double(dy) * (steps - 1) / steps);
  WithPainter([&](QPainter& p) {
    p.setPen(MakePen(Pen));
    p.drawLine(from.X, from.Y, ex, ey);
  });
}

// Drawn at the graphic's own size, with no smoothing.
void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
  if (graphic.Empty()) return;
  WithPainter([&](QPainter& p) { graphic.Draw(p, Bounds(x, y, graphic.Width(), graphic.Height()), false); });
}

// smHalftone asks for smooth scaling, which TGraphic::Draw then handles.
void TCanvas::StretchDraw(const TRect& dest, const TGraphic& graphic) {
  if (graphic.Empty() || dest.IsEmpty()) return;
  WithPainter([&](QPainter& p) { graphic.Draw(p, dest, StretchMode == smHalftone); });
}

// Scales the source part of the image into dest, smoothly only under smHalftone.
void TCanvas::StretchBlt(const TRect& dest, const QImage& image, const TRect& source) {
  if (image.isNull() || dest.IsEmpty() || source.IsEmpty()) return;
  WithPainter([&](QPainter& p) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, StretchMode == smHalftone);
    p.drawImage(ToQRect(dest), image, ToQRect(source));
  });
}

void TCanvas::StretchBlt(const TRect& dest, const TGraphic& graphic, const TRect& source) {
  StretchBlt(dest, graphic.ToImage(), source);
}

int TCanvas::TextWidth(const std::string& text) {
  QFontMetrics fm(Font.ToQFont());
  return fm.horizontalAdvance(QString::fromStdString(text));
}

// Gives the font's line height, the same for any text.
int TCanvas::TextHeight(const std::string& text) {
  (void)text;
  QFontMetrics fm(Font.ToQFont());
  return fm.height();
}

// y is the top of the text cell, so the baseline goes at y + ascent. A solid brush first fills the
// text's advance by the line height.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QFont font = Font.ToQFont();
  QFontMetrics fm(font);
  const QString s = QString::fromStdString(text);
  WithPainter([&](QPainter& p) {
    if (Brush.Style == bsSolid) p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(Brush.Color));
    p.setFont(font);
    p.setPen(ToQColor(Font.Color));
    p.drawText(x, y + fm.ascent(), s);
  });
}

namespace {
// Layout asks for the size of the same text in the same font again and again (every caption or font change of
// a self-sizing label measures it): shaping it afresh each time was most of the cost of building a form.
struct TMeasuredText {
  int Width = 0;
  int Height = 0;
};

// The key holds everything the measurement depends on: name, pixel size, style, flags and width
// limit, with NUL separators between name, numbers and text. Fonts that differ only in colour
// share an entry.
std::string MeasureKey(const TFont& font, unsigned flags, int limitWidth, const std::string& text) {
  std::string key = font.Name;
  key += '\0';
  key += std::to_string(font.PixelSize()) + ' ' + std::to_string(font.Style) + ' ' + std::to_string(flags) + ' ' +
         std::to_string(limitWidth);
  key += '\0';
  key += text;
  return key;
}

// Per thread, as canvases of off-screen bitmaps measure on worker threads; bounded, as captions are unbounded.
std::unordered_map<std::string, TMeasuredText>& MeasuredTexts() {
  thread_local std::unordered_map<std::string, TMeasuredText> measured;
  // At 4096 entries the whole map is dropped and filled again from empty.
  if (measured.size() >= 4096) measured.clear();
  return measured;
}
}  // namespace

// Only DT_CALCRECT calls use the cache; drawing always goes to MeasureOrDrawText. The width limit
// only varies for word-wrapped text, since other text uses one large limit. A cache hit sets Right
// and Bottom from the stored size and returns the height, just as a miss does.
int TCanvas::DrawText(const std::string& text, TRect& rect, unsigned flags) {
  const bool wrap = flags & DT_WORDBREAK;
  const int limitWidth = wrap ? std::max(1, rect.Width()) : INT_MAX / 4;
  std::string key;
  if (flags & DT_CALCRECT) {
    key = MeasureKey(Font, flags, limitWidth, text);
    auto& measured = MeasuredTexts();
    if (auto it = measured.find(key); it != measured.end()) {
      rect.Right = rect.Left + it->second.Width;
      rect.Bottom = rect.Top + it->second.Height;
      return it->second.Height;
    }
  }
  const int height = MeasureOrDrawText(text, rect, flags);
  // Stores the rectangle as MeasureOrDrawText left it, so the same request later gives the same
  // Right and Bottom.
  if (flags & DT_CALCRECT) MeasuredTexts()[key] = {rect.Width(), rect.Height()};
  return height;
}

int TCanvas::MeasureOrDrawText(const std::string& text, TRect& rect, unsigned flags) {
  const QFont font = Font.ToQFont();
  QFontMetrics fm(font);
  QString s = TextForDrawing(text, flags);
  const int qflags = QtTextFlags(flags);
  // Text that is empty after conversion returns 0, and when measuring it collapses the rectangle
  // to its top-left corner.
  if (s.isEmpty()) {
    if (flags & DT_CALCRECT) {
      rect.Right = rect.Left;
      rect.Bottom = rect.Top;
    }
    return 0;
  }
  const bool wrap = flags & DT_WORDBREAK;
  const int limitWidth = wrap ? std::max(1, rect.Width()) : INT_MAX / 4;
  // Ellipsis applies only when drawing unwrapped text, and each line is fitted to the rectangle's
  // width on its own. Path ellipsis goes through FitPath with a width measure that leaves out
  // prefix ampersands. The other two kinds cut at the right end.
  if ((flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) && !wrap && !(flags & DT_CALCRECT)) {
    QStringList lines = s.split(QChar('\n'));
    for (QString& line : lines) {
      if (flags & DT_PATH_ELLIPSIS) {
        line = QString::fromStdString(FitPath(line.toStdString(), std::max(0, rect.Width()), [&](const std::string& t) {
          return fm.horizontalAdvance(StripPrefixes(QString::fromStdString(t), flags));
        }));
      } else {
        line = fm.elidedText(line, Qt::ElideRight, std::max(0, rect.Width()), qflags);
      }
    }
    s = lines.join(QChar('\n'));
  }
  // The width limit is very large for unwrapped text, so only explicit breaks make new lines
  // there. For wrapped text, the rectangle's width decides the lines, and the box's height is the
  // result.
  const QRect bound = fm.boundingRect(QRect(rect.Left, rect.Top, limitWidth, INT_MAX / 4), qflags, s);
  const int height = bound.height();
  if (flags & DT_CALCRECT) {
    int width = bound.width();
    if (!wrap) {
      // Without word breaks the width is the advance of the longest line, as the system measures text.
      width = 0;
      for (const QString& line : s.split(QChar('\n')))
        width = std::max(width, fm.horizontalAdvance(StripPrefixes(line, flags)));
    }
    rect.Right = rect.Left + width;
    rect.Bottom = rect.Top + height;
    return height;
  }
  WithPainter([&](QPainter& p) {
    // Clipped to the rectangle unless DT_NOCLIP is set. IntersectClip keeps any clip the outer
    // painter already had.
    if (!(flags & DT_NOCLIP)) p.setClipRect(ToQRect(rect), Qt::IntersectClip);
    p.setFont(font);
    // A solid brush fills only the aligned text's bounding box, not the whole rectangle.
    if (Brush.Style == bsSolid) {
      QRect area = fm.boundingRect(ToQRect(rect), qflags, s);
      p.fillRect(area, ToQColor(Brush.Color));
    }
    p.setPen(ToQColor(Font.Color));
    p.drawText(ToQRect(rect), qflags, s);
  });
  if ((flags & DT_SINGLELINE) && (flags & (DT_VCENTER | DT_BOTTOM))) return height;
  return height;
}

// Reads from the bitmap's image, never through a painter. Outside the image, or without a bitmap,
// the result is clNone.
TColor TCanvas::Pixel(int x, int y) {
  if (!bitmap_) return clNone;
  const QImage& img = bitmap_->Image();
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return clNone;
  return FromQColor(img.pixelColor(x, y));
}

// A 1 x 1 fill, so it also works on a canvas that draws through a painter from outside.
void TCanvas::SetPixel(int x, int y, TColor color) {
  WithPainter([&](QPainter& p) { p.fillRect(QRect(x, y, 1, 1), ToQColor(color)); });
}

// ---- Pictures ------------------------------------------------------------------------------------------
void TGraphic::Draw(QPainter& painter, const TRect& dest, bool smooth) const {
  const QImage image = ToImage();
  if (image.isNull()) return;
  const QRect target(dest.Left, dest.Top, dest.Width(), dest.Height());
  if (smooth && target.width() > 0 && target.height() > 0 && image.size() != target.size()) {
    // Stretching smoothly while drawing is slow for strips (a 1 x 8 frame edge drawn 800 high took about
    // 0.5 ms); the picture scaled first is drawn in a twentieth of that: the same pixels for the frame's
    // strips, a shade apart at most where a picture shrinks.
    painter.drawImage(target.topLeft(), image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return;
  }
  // Without smoothing, or at the image's own size, the image is drawn straight into the target
  // with the smoothing hint set as asked.
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter.drawImage(target, image);
  painter.restore();
}

// Reads the whole file as binary. It returns false only when the file cannot be opened; an empty
// file gives true with empty output.
bool ReadFileBytes(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool TGraphic::LoadFromFile(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  return LoadFromBytes(bytes.data(), bytes.size());
}

namespace {
// A null format lets Qt detect the format from the data. A decode failure gives a null image.
QImage DecodeImage(const void* data, size_t size, const char* format) {
  QImage image;
  image.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size), format);
  return image;
}
}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

// Negative sizes count as 0, and a zero side frees the image. A new size keeps the old pixels at
// the top left, copied with Source composition so their alpha stays as it was, and fills the rest
// black. For example, 10 x 10 grown to 20 x 10 keeps columns 0 to 9.
void TBitmap::SetSize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  if (width == Width() && height == Height()) return;
  if (width == 0 || height == 0) {
    image_ = QImage();
    return;
  }
  QImage next(width, height, QImage::Format_ARGB32_Premultiplied);
  next.fill(QColor(0, 0, 0));
  if (!image_.isNull()) {
    QPainter p(&next);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image_);
  }
  image_ = std::move(next);
}

// Created on first use and owned by the bitmap; it draws onto this bitmap's image.
TCanvas& TBitmap::Canvas() {
  if (!canvas_) canvas_ = std::make_unique<TCanvas>(this);
  return *canvas_;
}

void TBitmap::Assign(const TGraphic& source) { Assign(source.ToImage()); }

// The image is stored as premultiplied ARGB32, the format SetSize also makes, and Transparent
// follows whether the source had an alpha channel. A null image clears the picture but leaves
// Transparent as it was.
void TBitmap::Assign(const QImage& image) {
  if (image.isNull()) {
    image_ = QImage();
    return;
  }
  image_ = image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Transparent = image.hasAlphaChannel();
}

bool TBitmap::LoadFromBytes(const void* data, size_t size) {
  QImage image = DecodeImage(data, size, nullptr);
  if (image.isNull()) return false;
  Assign(image);
  return true;
}

// Qt picks the file format from the path's extension.
bool TBitmap::SaveToFile(const std::string& path) const { return image_.save(QString::fromStdString(path)); }

// Unlike TBitmap::Assign, a null image here also sets Transparent, to false.
void TPngImage::Assign(const QImage& image) {
  image_ = image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  Transparent = image_.hasAlphaChannel();
}

bool TPngImage::LoadFromBytes(const void* data, size_t size) {
  QImage image = DecodeImage(data, size, "PNG");
  if (image.isNull()) return false;
  Assign(image);
  return true;
}

// Stored asks Qt for quality 100. Any other compression passes -1, Qt's default.
bool TPngImage::SaveToBytes(std::string& out, TCompression compression) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Qt's PNG writer takes the level from the quality: 100 is level 0.
  if (!image_.save(&buffer, "PNG", compression == TCompression::Stored ? 100 : -1)) return false;
  out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

// Decoded to RGB32 with no alpha, and Transparent is not changed.
bool TJPEGImage::LoadFromBytes(const void* data, size_t size) {
  QImage image = DecodeImage(data, size, "JPEG");
  if (image.isNull()) return false;
  image_ = image.convertToFormat(QImage::Format_RGB32);
  return true;
}

// Reads every frame in order, giving 100 ms to any frame whose reported delay is not positive.
// Data with no readable frame returns false and keeps the previous frames. On success, playback
// starts again at frame 0.
bool TGIFImage::LoadFromBytes(const void* data, size_t size) {
  QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "GIF");
  std::vector<QImage> frames;
  std::vector<int> delays;
  QImage frame;
  while (reader.read(&frame)) {
    frames.push_back(frame.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    delays.push_back(reader.nextImageDelay() > 0 ? reader.nextImageDelay() : 100);
  }
  if (frames.empty()) return false;
  frames_ = std::move(frames);
  delays_ = std::move(delays);
  frame_ = 0;
  Transparent = true;
  return true;
}

TSvgGraphic::TSvgGraphic() = default;
TSvgGraphic::~TSvgGraphic() = default;

// The view box width rounded half to even, or the renderer's default width when the view box has
// no width.
int TSvgGraphic::Width() const {
  if (!renderer_) return 0;
  const QRectF box = renderer_->viewBoxF();
  return box.width() > 0 ? RoundHalfEven(box.width()) : renderer_->defaultSize().width();
}

int TSvgGraphic::Height() const {
  if (!renderer_) return 0;
  const QRectF box = renderer_->viewBoxF();
  return box.height() > 0 ? RoundHalfEven(box.height()) : renderer_->defaultSize().height();
}

// Data Qt cannot parse returns false and leaves the previous renderer in place.
bool TSvgGraphic::LoadFromBytes(const void* data, size_t size) {
  auto renderer =
      std::make_unique<QSvgRenderer>(QByteArray(static_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!renderer->isValid()) return false;
  renderer_ = std::move(renderer);
  Transparent = true;
  return true;
}

// Rendered as vectors straight into dest at any size; the smoothing flag has no effect here.
void TSvgGraphic::Draw(QPainter& painter, const TRect& dest, bool) const {
  if (!renderer_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  renderer_->render(&painter, QRectF(dest.Left, dest.Top, dest.Width(), dest.Height()));
  painter.restore();
}

// Renders into a transparent image of exactly the given size, stretching the drawing if the aspect
// ratios differ.
QImage TSvgGraphic::Render(int width, int height) const {
  if (!renderer_ || width <= 0 || height <= 0) return QImage();
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  renderer_->render(&p, QRectF(0, 0, width, height));
  return image;
}

// Keeps the aspect ratio by using the smaller of the two scale factors. For example, a 100 x 50
// drawing fitted into 64 x 64 scales by 0.64 to 64 x 32.
QImage TSvgGraphic::RenderToFit(int width, int height) const {
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return QImage();
  const double scale = std::min(double(width) / w, double(height) / h);
  return Render(std::max(1, RoundHalfEven(w * scale)), std::max(1, RoundHalfEven(h * scale)));
}

// Picks PNG, JPEG, GIF or BMP from the leading signature bytes. Any other data is taken as SVG
// when its first 512 bytes contain an svg tag or an XML declaration. Unknown data, or a failed
// decode, returns null.
std::unique_ptr<TGraphic> LoadGraphic(const void* data, size_t size) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::unique_ptr<TGraphic> g;
  if (size >= 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
    g = std::make_unique<TPngImage>();
  else if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
    g = std::make_unique<TJPEGImage>();
  else if (size >= 6 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F')
    g = std::make_unique<TGIFImage>();
  else if (size >= 2 && b[0] == 'B' && b[1] == 'M')
    g = std::make_unique<TBitmap>();
  else {
    const std::string head(reinterpret_cast<const char*>(b), std::min<size_t>(size, 512));
    if (head.find("<svg") != std::string::npos || head.find("<?xml") != std::string::npos)
      g = std::make_unique<TSvgGraphic>();
  }
  if (!g || !g->LoadFromBytes(data, size)) return nullptr;
  return g;
}

TGraphic* TPicture::Graphic() const {
  // A path left in pending_ is read and decoded on the next call. pending_ is cleared first, so a
  // file that fails is not tried again and the previous graphic stays.
  if (!pending_.empty()) {
    const std::string path = std::move(pending_);
    pending_.clear();
    std::string bytes;
    if (ReadFileBytes(path, bytes))
      if (auto g = LoadGraphic(bytes.data(), bytes.size())) graphic_ = std::move(g);
  }
  return graphic_.get();
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> graphic) {
  // Every setter clears pending_, so a deferred file never replaces a graphic set after it.
  pending_.clear();
  graphic_ = std::move(graphic);
}

void TPicture::Clear() {
  pending_.clear();
  graphic_.reset();
}

// Copies any kind of graphic into a new TBitmap through its ToImage; a null graphic clears the
// picture.
void TPicture::Assign(const TGraphic* graphic) {
  pending_.clear();
  if (!graphic) {
    graphic_.reset();
    return;
  }
  auto copy = std::make_unique<TBitmap>();
  copy->Assign(*graphic);
  graphic_ = std::move(copy);
}

// An unreadable file returns false and keeps the current graphic; pending_ is cleared either way.
bool TPicture::LoadFromFile(const std::string& path) {
  pending_.clear();
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  return LoadFromBytes(bytes.data(), bytes.size());
}

// A failed decode returns false and keeps the current graphic.
bool TPicture::LoadFromBytes(const void* data, size_t size) {
  pending_.clear();
  auto g = LoadGraphic(data, size);
  if (!g) return false;
  graphic_ = std::move(g);
  return true;
}

}  // namespace vcl
