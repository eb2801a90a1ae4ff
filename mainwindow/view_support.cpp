#include "mainwindow/view_support.h"

#include <sys/stat.h>
#include <QImageReader>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace lumora::view {

TBatchRepaint::TBatchRepaint(vcl::TScrollBox* box, bool& quiet) : FBox(box), FQuiet(quiet), FWasQuiet(quiet) {
  FQuiet = true;
}

TBatchRepaint::~TBatchRepaint() {
  FQuiet = FWasQuiet;
  // One paint of the whole box, made by the next pass of the message pump.
  FBox->ClientWidget()->update();
}

bool RegularFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QImage ToQImage(const TBitmapRGB& bitmap) {
  if (bitmap.Empty()) return {};
  return QImage(bitmap.Pixels().data(), bitmap.Width(), bitmap.Height(), bitmap.Width() * 3, QImage::Format_BGR888)
      .copy();
}

namespace {
// The picture's part clipped to the picture.
TCropRect Clip(const TCropRect& area, int width, int height) {
  TCropRect r = area;
  r.left = std::clamp(r.left, 0, width);
  r.top = std::clamp(r.top, 0, height);
  r.width = std::clamp(r.width, 0, width - r.left);
  r.height = std::clamp(r.height, 0, height - r.top);
  return r;
}

// side x side, 24 bits, from a square of 24-bit pixels by area averaging.
QImage Resampled(const uint8_t* square, int64_t stride, int s, bool bgr, int side) {
  QImage out(side, side, QImage::Format_RGB888);
  if (!ResampleSquare(square, stride, s, bgr, out.bits(), out.bytesPerLine(), side)) return {};
  return out;
}
}  // namespace

QImage TilePicture(const TBitmapRGB& bitmap, const TCropRect& area, int side) {
  if (bitmap.Empty() || side <= 0) return {};
  const TCropRect square = CentredSquare(Clip(area, bitmap.Width(), bitmap.Height()));
  if (square.width <= 0) return {};
  const int64_t stride = int64_t{bitmap.Width()} * 3;
  return Resampled(bitmap.ScanLine(square.top) + 3 * square.left, stride, square.width, true, side);
}

QImage TilePicture(const QImage& picture, const TCropRect& area, int side) {
  if (picture.isNull() || side <= 0) return {};
  const TCropRect square = CentredSquare(Clip(area, picture.width(), picture.height()));
  if (square.width <= 0) return {};
  QImage part = picture.copy(square.left, square.top, square.width, square.width);
  if (part.hasAlphaChannel()) {
    // A transparent picture (a PNG) is shown on white.
    QImage flat(part.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, part);
    p.end();
    part = flat;
  } else {
    part = part.convertToFormat(QImage::Format_RGB888);
  }
  // Very large parts (pictures the file reader could not decode smaller) are first halved by Qt.
  while (part.width() > 15 * side)
    part = part.scaled(part.width() / 2, part.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
               .convertToFormat(QImage::Format_RGB888);
  return Resampled(part.constBits(), part.bytesPerLine(), part.width(), false, side);
}

QImage TilePicture(const QImage& picture, int side) {
  return TilePicture(picture, {0, 0, picture.width(), picture.height()}, side);
}

QImage LoadTilePictureFile(const std::string& path, int side) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && side > 0) {
    // Decoded at a size that still covers the tile's square (JPEG files scale while they decode).
    const int shorter = std::min(full.width(), full.height());
    if (shorter > 2 * side) {
      const double scale = 2.0 * side / shorter;
      reader.setScaledSize(QSize(std::max(1, int(full.width() * scale)), std::max(1, int(full.height() * scale))));
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  return TilePicture(image, side);
}

}  // namespace lumora::view
