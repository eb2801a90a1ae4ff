/*
 * Tests for the VCL-style graphics layer: integer scaling and rounding helpers, colour values and
 * system colours, point-sized fonts turned into pixel sizes, and canvas drawing checked pixel by
 * pixel on bitmaps. Most drawing tests size a bitmap, fill it white, draw on it, and then read
 * single pixels back with At or compare the whole image with another drawing. Text tests measure
 * with DT_CALCRECT, which reports the size through the rectangle and the return value. The last
 * tests decode pictures from raw bytes and check a picture that reads its file only when first
 * used.
 */
#include "platform/vcl/graphics.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "testing/support/temp_dir.h"

namespace vcl {
namespace {

// MulDiv rounds the exact quotient to the nearest integer: 9*96/72 is exactly 12, and 10*120/72 =
// 16.67 gives 17. The sign carries through, and a zero divisor gives -1. RoundHalfEven sends an
// exact half to the even neighbour: 151.5 goes to 152, 100.5 to 100 and -2.5 to -2.
TEST(VclNumbers, MulDivAndRounding) {
  EXPECT_EQ(MulDiv(9, 96, 72), 12);
  EXPECT_EQ(MulDiv(9, 144, 72), 18);
  EXPECT_EQ(MulDiv(10, 120, 72), 17);  // 16.67
  EXPECT_EQ(MulDiv(-9, 96, 72), -12);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(RoundHalfEven(151.5), 152);
  EXPECT_EQ(RoundHalfEven(100.5), 100);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

TEST(VclColors, BgrLayoutAndSystemTable) {
  EXPECT_EQ(RGB(255, 0, 0), clRed);
  // Colours put red in the low byte, then green, then blue: 109 + 109*256 + 109*65536 = 7171437.
  EXPECT_EQ(RGB(109, 109, 109), 7171437);
  // System colour constants resolve through a table to fixed RGB values, while an ordinary RGB
  // value passes through ColorToRGB unchanged.
  EXPECT_EQ(ColorToRGB(clGrayText), RGB(109, 109, 109));
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ColorToRGB(clBtnHighlight), clWhite);
  EXPECT_EQ(ColorToRGB(RGB(1, 2, 3)), RGB(1, 2, 3));
  EXPECT_EQ(ToQColor(RGB(48, 147, 255)), QColor(48, 147, 255));
}

// Size is in points, and pixels = Size * PixelsPerInch / 72. So 9 pt gives 12 pixels at 96 and 18
// pixels at 144, and Height reports the pixel value as a negative number. SetHeight(-24) at 144
// works back to 24 * 72 / 144 = 12 points.
TEST(VclFont, PixelHeightFollowsPixelsPerInch) {
  TFont f;
  f.Size = 9;
  f.PixelsPerInch = 96;
  EXPECT_EQ(f.Height(), -12);
  EXPECT_EQ(f.ToQFont().pixelSize(), 12);
  f.PixelsPerInch = 144;
  EXPECT_EQ(f.ToQFont().pixelSize(), 18);
  f.SetHeight(-24);
  EXPECT_EQ(f.Size, 12);
}

// Reads one pixel of the bitmap's image as a QColor, for the drawing tests.
QColor At(TBitmap& b, int x, int y) { return b.Image().pixelColor(x, y); }

TEST(VclCanvas, RectanglesExcludeRightAndBottomEdges) {
  TBitmap b;
  b.SetSize(10, 10);
  b.Canvas().Brush.Color = clWhite;
  b.Canvas().FillRect({0, 0, 10, 10});
  b.Canvas().Brush.Color = clRed;
  // FillRect({2,2,5,5}) paints columns and rows 2 to 4 only; column 5 and row 5 stay white.
  b.Canvas().FillRect({2, 2, 5, 5});
  EXPECT_EQ(At(b, 2, 2), QColor(255, 0, 0));
  EXPECT_EQ(At(b, 4, 4), QColor(255, 0, 0));
  EXPECT_EQ(At(b, 5, 4), QColor(255, 255, 255));
  EXPECT_EQ(At(b, 4, 5), QColor(255, 255, 255));

  // Rectangle fills with the brush and outlines with the pen inside the same right- and
  // bottom-exclusive bounds, so the white brush turns the earlier red interior at (3,3) white.
  b.Canvas().Brush.Color = clWhite;
  b.Canvas().Pen.Color = clBlue;
  b.Canvas().Rectangle(0, 0, 6, 6);  // outline from 0 to 5 inclusive
  EXPECT_EQ(At(b, 5, 0), QColor(0, 0, 255));
  EXPECT_EQ(At(b, 0, 5), QColor(0, 0, 255));
  EXPECT_EQ(At(b, 6, 0), QColor(255, 255, 255));
  EXPECT_EQ(At(b, 3, 3), QColor(255, 255, 255));
}

TEST(VclCanvas, LineToLeavesOutTheEndPoint) {
  TBitmap b;
  b.SetSize(10, 10);
  b.Canvas().Brush.Color = clWhite;
  b.Canvas().FillRect({0, 0, 10, 10});
  b.Canvas().Pen.Color = clBlack;
  // The line from (1,8) to (7,2) includes its start and stops one pixel short of (7,2). PenPos
  // then moves to (7,2), so a following LineTo continues from there.
  b.Canvas().MoveTo(1, 8);
  b.Canvas().LineTo(7, 2);  // a diagonal
  EXPECT_EQ(At(b, 1, 8), QColor(0, 0, 0));
  EXPECT_EQ(At(b, 6, 3), QColor(0, 0, 0));
  EXPECT_EQ(At(b, 7, 2), QColor(255, 255, 255));
  EXPECT_EQ(b.Canvas().PenPos, Point(7, 2));
}

TEST(VclCanvas, DrawTextPrefixesAndMeasuring) {
  TCanvas c;
  c.Font.Size = 10;
  c.Font.PixelsPerInch = 96;
  TRect one{0, 0, 0, 0}, two{0, 0, 0, 0}, amp{0, 0, 0, 0};
  c.DrawText("A&&B", one, DT_CALCRECT | DT_SINGLELINE);
  // With DT_NOPREFIX both ampersands are drawn, so the same text measures wider than with prefixes
  // on.
  c.DrawText("A&&B", two, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  c.DrawText("A&B", amp, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(one.Width(), amp.Width());  // "&&" shows one ampersand
  EXPECT_GT(two.Width(), one.Width());

  TRect line{0, 0, 0, 0};
  // For one line, the height that DT_CALCRECT returns equals both the rectangle's new height and
  // TextHeight.
  const int h1 = c.DrawText("word", line, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(h1, line.Height());
  EXPECT_EQ(h1, c.TextHeight("word"));
  // A box twice one word's width forces the four words onto at least two lines, and the computed
  // rectangle stays within that width.
  TRect wrapped{0, 0, line.Width() * 2, 0};
  const int h3 = c.DrawText("word word word word", wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h3, 2 * h1);
  EXPECT_LE(wrapped.Width(), line.Width() * 2);
  TRect lines{0, 0, 0, 0};
  // A CR LF pair breaks the line even without DT_WORDBREAK, which gives two line heights.
  EXPECT_EQ(c.DrawText("Two\r\nLines", lines, DT_CALCRECT | DT_NOPREFIX), 2 * h1);
  // Empty text measures to zero height and collapses the rectangle onto its top-left corner.
  TRect empty{5, 5, 50, 50};
  EXPECT_EQ(c.DrawText("", empty, DT_CALCRECT), 0);
  EXPECT_EQ(empty, Rect(5, 5, 5, 5));
}

// A path that does not fit gives up the folders in its middle, never the end of its last name: that name is
// what tells two folders apart.
TEST(VclCanvas, PathEllipsisKeepsTheLastNameWhole) {
  // The drawing width is exactly what the first 9 characters of head, "…" and the whole last name
  // need. The ASSERT checks that the full path is wider, so the ellipsis really has to act.
  const std::string head = "/tmp/lumora-3f2a/home/Music/iTunes";
  const std::string last = "/iPod Photo Cache/";
  // Draws black 9 pt text at 96 pixels per inch with a clear brush on a white 600 by 24 bitmap, in
  // a box of the given width. It returns a copy of the pixels that outlives the local bitmap.
  auto draw = [](const std::string& text, int width, unsigned flags) {
    TBitmap b;
    b.SetSize(600, 24);
    b.Canvas().Brush.Color = clWhite;
    b.Canvas().FillRect({0, 0, 600, 24});
    b.Canvas().Brush.Style = bsClear;
    b.Canvas().Font.PixelsPerInch = 96;
    b.Canvas().Font.Size = 9;
    b.Canvas().Font.Color = clBlack;
    TRect r{0, 0, width, 24};
    b.Canvas().DrawText(text, r, flags | DT_SINGLELINE | DT_NOPREFIX);
    return b.Image().copy();
  };
  TCanvas measure;
  measure.Font.PixelsPerInch = 96;
  measure.Font.Size = 9;
  ASSERT_LT(measure.TextWidth(head.substr(0, 9) + "\u2026" + last), measure.TextWidth(head + last));
  const QImage shown = draw(head + last, measure.TextWidth(head.substr(0, 9) + "\u2026" + last), DT_PATH_ELLIPSIS);
  // Whatever share of the start fits, the drawing is that start, "…" and the whole last name.
  bool matched = false;
  // Fitting may keep more than 9 characters of head. So each longer start is drawn plainly at full
  // width with "…" and the last name, and is compared pixel for pixel with the fitted drawing.
  for (size_t kept = 9; kept < head.size() && !matched; ++kept)
    matched = shown == draw(head.substr(0, kept) + "\u2026" + last, 600, 0);
  EXPECT_TRUE(matched);
  // Room enough: the path whole.
  EXPECT_EQ(draw(head + last, 600, DT_PATH_ELLIPSIS), draw(head + last, 600, 0));
}

// Measurements are remembered: the same text measured again in another font, style, wrap width or place must
// not get an earlier answer.
TEST(VclCanvas, RememberedMeasurementsFollowFontWidthAndPlace) {
  TCanvas c;
  c.Font.PixelsPerInch = 96;
  c.Font.Size = 10;
  const std::string text = "word word word word";
  auto measure = [&](TRect r, unsigned flags) {
    c.DrawText(text, r, flags | DT_CALCRECT);
    return r;
  };
  // Measuring the same text again with nothing changed must give the same rectangle. Each later
  // change, to the font size, bold style, pixels per inch, the rectangle's position or the wrap
  // width, must give a fresh measure.
  const TRect small = measure({0, 0, 0, 0}, DT_SINGLELINE);
  EXPECT_EQ(measure({0, 0, 0, 0}, DT_SINGLELINE), small);
  c.Font.Size = 20;
  const TRect large = measure({0, 0, 0, 0}, DT_SINGLELINE);
  EXPECT_GT(large.Width(), small.Width());
  EXPECT_GT(large.Height(), small.Height());
  c.Font.Style = fsBold;
  EXPECT_GT(measure({0, 0, 0, 0}, DT_SINGLELINE).Width(), large.Width());
  c.Font.Style = 0;
  c.Font.PixelsPerInch = 192;
  EXPECT_GT(measure({0, 0, 0, 0}, DT_SINGLELINE).Width(), large.Width());
  c.Font.PixelsPerInch = 96;
  // Measured from (7,9), the rectangle keeps that corner and has the size it had at the origin
  // with the same font.
  const TRect moved = measure({7, 9, 7, 9}, DT_SINGLELINE);
  EXPECT_EQ(moved, Rect(7, 9, 7 + large.Width(), 9 + large.Height()));
  // Only the wrap width differs between these two measures: a third of the single-line width wraps
  // into more lines than twice that width does.
  const TRect narrow = measure({0, 0, large.Width() / 3, 0}, DT_WORDBREAK);
  const TRect wide = measure({0, 0, large.Width() * 2, 0}, DT_WORDBREAK);
  EXPECT_GT(narrow.Height(), wide.Height());
}

TEST(VclFont, AFamilyTheSystemLacksIsLeftToTheFallbacks) {
  TFont f;
  f.Name = "No Such Family Lumora";
  // A family that is not installed drops out of the QFont's family list, and Liberation Sans comes
  // first instead. An installed family is kept first.
  EXPECT_FALSE(f.ToQFont().families().contains("No Such Family Lumora"));
  EXPECT_EQ(f.ToQFont().families().value(0), "Liberation Sans");
  f.Name = "Liberation Mono";  // installed with the set-up's fonts
  EXPECT_EQ(f.ToQFont().families().value(0), "Liberation Mono");
}

TEST(VclCanvas, DrawTextCentresASingleLine) {
  TBitmap b;
  b.SetSize(100, 40);
  TCanvas& c = b.Canvas();
  c.Brush.Color = clWhite;
  c.FillRect({0, 0, 100, 40});
  c.Brush.Style = bsClear;
  c.Font.Size = 20;
  c.Font.Color = clBlack;
  TRect r{0, 0, 100, 40};
  c.DrawText("I", r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Ink lies around the centre, none at the edges.
  int minX = 100, maxX = -1;
  for (int x = 0; x < 100; ++x)
    for (int y = 0; y < 40; ++y)
      if (qGray(b.Image().pixel(x, y)) < 128) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  // If nothing were drawn, minX would stay 100 and maxX -1, so this stops the test before it takes
  // a meaningless midpoint.
  ASSERT_GE(maxX, 0);
  EXPECT_NEAR((minX + maxX) / 2.0, 50, 3);
}

TEST(VclCanvas, StretchBltCopiesTheSourceRectangle) {
  QImage src(4, 4, QImage::Format_ARGB32_Premultiplied);
  src.fill(Qt::blue);
  src.setPixelColor(1, 1, Qt::red);
  TBitmap b;
  b.SetSize(10, 10);
  // The source rectangle {1,1,2,2} is the single red pixel at (1,1). Both corners of the 10 by 10
  // target come out red, so that one pixel covers the whole destination.
  b.Canvas().StretchBlt({0, 0, 10, 10}, src, {1, 1, 2, 2});  // one red pixel stretched
  EXPECT_EQ(At(b, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(At(b, 9, 9), QColor(255, 0, 0));
}

TEST(VclCanvas, SmoothStretchBlendsBetweenItsEdges) {
  TPngImage strip;
  QImage two(2, 1, QImage::Format_ARGB32_Premultiplied);
  two.setPixelColor(0, 0, Qt::red);
  two.setPixelColor(1, 0, Qt::blue);
  strip.Assign(two);
  TBitmap b;
  b.SetSize(100, 12);
  TCanvas& c = b.Canvas();
  // smHalftone makes StretchDraw blend. The outer columns keep the pure end colours and the middle
  // mixes red and blue. Rows 0 and 1 lie above the destination, which starts at row 2, so they
  // stay alike.
  c.StretchMode = smHalftone;
  c.StretchDraw({0, 2, 100, 12}, strip);
  EXPECT_EQ(At(b, 0, 5), QColor(255, 0, 0));
  EXPECT_EQ(At(b, 99, 11), QColor(0, 0, 255));
  const QColor middle = At(b, 50, 5);
  EXPECT_GT(middle.red(), 60);
  EXPECT_GT(middle.blue(), 60);
  EXPECT_EQ(At(b, 50, 0), At(b, 50, 1));  // nothing above the destination
  c.StretchDraw({10, 0, 12, 1}, strip);   // the picture's own size: its pixels as they are
  EXPECT_EQ(At(b, 10, 0), QColor(255, 0, 0));
  EXPECT_EQ(At(b, 11, 0), QColor(0, 0, 255));
}

// Encodes the image into an in-memory byte string in the named Qt format, so LoadGraphic can be
// fed without a file.
std::string Encode(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

TEST(VclPictures, LoadsEachKindByItsBytes) {
  QImage img(8, 6, QImage::Format_RGB32);
  img.fill(QColor(10, 200, 30));
  // LoadGraphic picks its decoder from the bytes themselves, and each format must come back at 8
  // by 6.
  for (const char* fmt : {"PNG", "JPEG", "BMP"}) {
    const std::string bytes = Encode(img, fmt);
    auto g = LoadGraphic(bytes.data(), bytes.size());
    ASSERT_TRUE(g) << fmt;
    EXPECT_EQ(g->Width(), 8);
    EXPECT_EQ(g->Height(), 6);
  }
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 32 16'>"
      "<rect width='32' height='16' fill='red'/></svg>";
  // The SVG declares 16 by 16, but RenderToFit follows the 32 by 16 view box. Fitted into 20 by 20
  // it becomes 20 by 10, and its centre pixel is the rectangle's red.
  auto g = LoadGraphic(svg.data(), svg.size());
  ASSERT_TRUE(g);
  auto* s = dynamic_cast<TSvgGraphic*>(g.get());
  ASSERT_TRUE(s);
  const QImage fit = s->RenderToFit(20, 20);  // keeps the 2:1 view box
  EXPECT_EQ(fit.width(), 20);
  EXPECT_EQ(fit.height(), 10);
  EXPECT_EQ(fit.pixelColor(10, 5), QColor(255, 0, 0));
  const std::string junk = "not a picture";
  // Bytes that no decoder accepts give an empty result.
  EXPECT_FALSE(LoadGraphic(junk.data(), junk.size()));
}

// A picture read when used is read from the file as it is then; anything put into the picture before that wins
// over the file, and a file that cannot be decoded leaves the picture as it was.
TEST(VclPictures, APictureReadWhenUsedReadsItsFileOnce) {
  testsupport::TempDir dir("lumora-vcl");
  QImage small(8, 6, QImage::Format_RGB32), large(20, 10, QImage::Format_RGB32);
  small.fill(Qt::red);
  large.fill(Qt::blue);
  const std::string smallPng = Encode(small, "PNG"), largePng = Encode(large, "PNG");
  const std::string file = dir.Write("picture.png", smallPng);

  TPicture p;
  // When LoadFromFileWhenUsed is called, the file holds the 8 by 6 picture. It is replaced by the
  // 20 by 10 one before Width and put back before Height. Width sees 20 and Height sees 10, so the
  // file is read at first use and only then.
  p.LoadFromFileWhenUsed(file);
  testsupport::WriteFile(file, largePng);  // not read yet: the first use sees this one
  EXPECT_EQ(p.Width(), 20);
  testsupport::WriteFile(file, smallPng);
  EXPECT_EQ(p.Height(), 10);  // read once

  const std::string other = dir.Write("other.png", smallPng);
  // Loading another file, setting a graphic or clearing, each done before first use, cancels the
  // pending read. Rewriting the file with the large picture afterwards must not make Width 20.
  for (auto replace : std::vector<std::function<void(TPicture&)>>{
           [&](TPicture& q) { q.LoadFromFile(other); },
           [&](TPicture& q) { q.SetGraphic(LoadGraphic(smallPng.data(), smallPng.size())); },
           [&](TPicture& q) { q.Clear(); }}) {
    TPicture q;
    q.LoadFromFileWhenUsed(file);
    replace(q);
    testsupport::WriteFile(file, largePng);
    EXPECT_NE(q.Width(), 20);
  }

  // A file that cannot be decoded, when named for reading at first use, leaves the 8 by 6 picture
  // that was already loaded.
  const std::string broken = dir.Write("broken.png", "\x89PNG not really");
  TPicture kept;
  ASSERT_TRUE(kept.LoadFromFile(other));
  kept.LoadFromFileWhenUsed(broken);
  EXPECT_EQ(kept.Width(), 8);
}

}  // namespace
}  // namespace vcl
