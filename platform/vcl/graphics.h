#pragma once
// Colours, fonts, pens, brushes, the canvas and the picture classes of the VCL stand-in, over QPainter and
// QImage. Rectangles are VCL rectangles (right and bottom exclusive); fonts are sized in points at their own
// pixels-per-inch, so the pixel height is MulDiv(Size, PixelsPerInch, 72) whatever Qt's own scaling says.
#include <QColor>
#include <QFont>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/types.h"

class QPainter;
class QSvgRenderer;

namespace vcl {

// ---- Colours -------------------------------------------------------------------------------------------
using TColor = int32_t;  // 0x00BBGGRR; system colours have the high byte 0xFF and the colour index below

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | unsigned(index)); }
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10), clInactiveBorder = SystemColor(11),
                 clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13), clHighlightText = SystemColor(14),
                 clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16), clGrayText = SystemColor(17),
                 clBtnText = SystemColor(18), clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26), clGradientActiveCaption = SystemColor(27),
                 clGradientInactiveCaption = SystemColor(28);

constexpr TColor RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }
// Resolves a system colour through a fixed table (the light desktop scheme); other colours pass unchanged.
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// ---- Font, pen, brush ----------------------------------------------------------------------------------
using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

class TFont {
 public:
  TFont();
  std::string Name = "Arial";
  int Size = 8;            // points
  int PixelsPerInch = 96;  // set from the screen at creation
  TColor Color = clWindowText;
  TFontStyles Style = 0;

  // The VCL's height: negative character height in pixels.
  int Height() const { return -MulDiv(Size, PixelsPerInch, 72); }
  void SetHeight(int height) { Size = -MulDiv(height, 72, PixelsPerInch); }
  int PixelSize() const;
  void Assign(const TFont& other) { *this = other; }
  QFont ToQFont() const;
};

enum TPenStyle { psSolid, psDash, psDot, psClear };
struct TPen {
  TColor Color = clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
};

enum TBrushStyle { bsSolid, bsClear };
struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

// ---- DrawText flags ------------------------------------------------------------------------------------
constexpr unsigned DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
                   DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_EXPANDTABS = 0x40, DT_NOCLIP = 0x100,
                   DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_EDITCONTROL = 0x2000, DT_PATH_ELLIPSIS = 0x4000,
                   DT_END_ELLIPSIS = 0x8000, DT_RTLREADING = 0x20000, DT_WORD_ELLIPSIS = 0x40000,
                   DT_HIDEPREFIX = 0x100000;

class TGraphic;
class TBitmap;

enum TStretchMode { smColorOnColor, smHalftone };

// ---- Canvas --------------------------------------------------------------------------------------------
// Draws either through the painter of a paint cycle (bound with Bind) or, for a bitmap's canvas, into the
// bitmap's image with a painter opened per call.
class TCanvas {
 public:
  TCanvas() = default;
  explicit TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont Font;
  TPen Pen;
  TBrush Brush;
  TStretchMode StretchMode = smColorOnColor;

  void FillRect(const TRect& r);
  void FrameRect(const TRect& r);  // one-pixel frame in the brush colour
  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void RoundRect(int left, int top, int right, int bottom, int rx, int ry);
  void Ellipse(int left, int top, int right, int bottom);
  void MoveTo(int x, int y) { PenPos = {x, y}; }
  void LineTo(int x, int y);  // the end point itself is not drawn
  TPoint PenPos;

  void Draw(int x, int y, const TGraphic& graphic);
  void StretchDraw(const TRect& dest, const TGraphic& graphic);
  // Copies the source rectangle of an image into the destination rectangle, stretched as StretchMode says.
  void StretchBlt(const TRect& dest, const QImage& image, const TRect& source);
  void StretchBlt(const TRect& dest, const TGraphic& graphic, const TRect& source);

  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  void TextOut(int x, int y, const std::string& text);
  // DrawText with the DT_ flags; returns the text height. DT_CALCRECT measures and moves Right and Bottom.
  int DrawText(const std::string& text, TRect& rect, unsigned flags);

  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor color);

  // Paint-cycle binding: while bound, every call draws through painter.
  void Bind(QPainter* painter) { painter_ = painter; }
  void Unbind() { painter_ = nullptr; }
  bool HandleAllocated() const { return painter_ != nullptr || bitmap_ != nullptr; }
  QPainter* Painter() const { return painter_; }

 private:
  template <typename F>
  void WithPainter(F&& f);
  int MeasureOrDrawText(const std::string& text, TRect& rect, unsigned flags);
  TBitmap* bitmap_ = nullptr;
  QPainter* painter_ = nullptr;
};

// Binds a canvas to a painter for a scope: unbound again however the scope is left.
class TCanvasBinding {
 public:
  TCanvasBinding(TCanvas& canvas, QPainter* painter) : canvas_(canvas) { canvas_.Bind(painter); }
  ~TCanvasBinding() { canvas_.Unbind(); }
  TCanvasBinding(const TCanvasBinding&) = delete;
  TCanvasBinding& operator=(const TCanvasBinding&) = delete;

 private:
  TCanvas& canvas_;
};

// ---- Pictures ------------------------------------------------------------------------------------------
class TGraphic : public TObject {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  // The picture drawn into dest (stretched).
  virtual void Draw(QPainter& painter, const TRect& dest, bool smooth) const;
  // The picture as an image of its own size (a shallow copy where the picture keeps one).
  virtual QImage ToImage() const = 0;
  // Decodes a file or a block of bytes; false when the bytes are not a picture of this kind.
  bool LoadFromFile(const std::string& path);
  virtual bool LoadFromBytes(const void* data, size_t size) = 0;
  bool Transparent = false;
};

class TBitmap : public TGraphic {
 public:
  TBitmap();
  ~TBitmap() override;
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  void SetSize(int width, int height);
  void SetWidth(int width) { SetSize(width, Height()); }
  void SetHeight(int height) { SetSize(Width(), height); }
  TCanvas& Canvas();
  // Copies any picture into the bitmap (its alpha is kept).
  void Assign(const TGraphic& source);
  void Assign(const QImage& image);
  QImage ToImage() const override { return image_; }
  const QImage& Image() const { return image_; }
  QImage& MutableImage() { return image_; }
  bool LoadFromBytes(const void* data, size_t size) override;
  bool SaveToFile(const std::string& path) const;
  // Releasing the GDI copies of a bitmap has no meaning here: the image is the only copy.
  void Dormant() {}
  void FreeImage() {}

 private:
  QImage image_;
  std::unique_ptr<TCanvas> canvas_;
};

class TPngImage : public TGraphic {
 public:
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  QImage ToImage() const override { return image_; }
  const QImage& Image() const { return image_; }
  void Assign(const QImage& image);
  bool LoadFromBytes(const void* data, size_t size) override;
  // Stored is the fastest PNG to write (no deflate), for bytes kept in memory rather than on disk.
  enum class TCompression { Default, Stored };
  bool SaveToBytes(std::string& out, TCompression compression = TCompression::Default) const;

 private:
  QImage image_;
};

class TJPEGImage : public TGraphic {
 public:
  int Width() const override { return image_.width(); }
  int Height() const override { return image_.height(); }
  QImage ToImage() const override { return image_; }
  bool LoadFromBytes(const void* data, size_t size) override;

 private:
  QImage image_;
};

// All frames of a GIF; Frame selects the one that is drawn.
class TGIFImage : public TGraphic {
 public:
  int Width() const override { return frames_.empty() ? 0 : frames_[0].width(); }
  int Height() const override { return frames_.empty() ? 0 : frames_[0].height(); }
  QImage ToImage() const override { return frames_.empty() ? QImage() : frames_[frame_ % frames_.size()]; }
  bool LoadFromBytes(const void* data, size_t size) override;
  int FrameCount() const { return static_cast<int>(frames_.size()); }
  int FrameDelay(int index) const { return delays_.empty() ? 100 : delays_[index % delays_.size()]; }
  int Frame() const { return frame_; }
  void SetFrame(int index) { frame_ = frames_.empty() ? 0 : index % static_cast<int>(frames_.size()); }

 private:
  std::vector<QImage> frames_;
  std::vector<int> delays_;
  int frame_ = 0;
};

// An SVG drawing; its size is the view box's (or the document's) size, and it is rendered at the size drawn.
class TSvgGraphic : public TGraphic {
 public:
  TSvgGraphic();
  ~TSvgGraphic() override;
  int Width() const override;
  int Height() const override;
  void Draw(QPainter& painter, const TRect& dest, bool smooth) const override;
  QImage ToImage() const override { return Render(Width(), Height()); }
  bool LoadFromBytes(const void* data, size_t size) override;
  // Scaled uniformly to fit width x height and sized to the scaled view box (rounded), keeping the aspect.
  QImage RenderToFit(int width, int height) const;
  QImage Render(int width, int height) const;

 private:
  std::unique_ptr<QSvgRenderer> renderer_;
};

// Holds one picture of whatever kind its bytes turn out to be.
class TPicture : public TObject {
 public:
  TGraphic* Graphic() const;
  void SetGraphic(std::unique_ptr<TGraphic> graphic);
  void Assign(const TGraphic* graphic);
  bool LoadFromFile(const std::string& path);
  // Remembers the file and reads it the first time the picture is asked for (its graphic or its size), so that
  // a large picture on a panel that may never be shown costs nothing at start. A file that cannot be read or
  // decoded then leaves the picture as it was, as a failed LoadFromFile does.
  void LoadFromFileWhenUsed(const std::string& path) { pending_ = path; }
  bool LoadFromBytes(const void* data, size_t size);
  int Width() const { return Graphic() ? graphic_->Width() : 0; }
  int Height() const { return Graphic() ? graphic_->Height() : 0; }
  void Clear();

 private:
  mutable std::unique_ptr<TGraphic> graphic_;
  mutable std::string pending_;
};

// Decodes bytes into the fitting picture class (PNG, JPEG, GIF, SVG, BMP); null when none fits.
std::unique_ptr<TGraphic> LoadGraphic(const void* data, size_t size);
bool ReadFileBytes(const std::string& path, std::string& out);

}  // namespace vcl
