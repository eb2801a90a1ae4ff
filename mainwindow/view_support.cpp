#include "mainwindow/view_support.h"

#include <QImageReader>
#include <QPainter>
#include <QWidget>
#include <sys/stat.h>

#include <algorithm>

namespace lumora::view {

TBatchRepaint::TBatchRepaint(vcl::TScrollBox* box) : FBox(box), FWasEnabled(box->ClientWidget()->updatesEnabled()) {
  FBox->ClientWidget()->setUpdatesEnabled(false);
}

TBatchRepaint::~TBatchRepaint() {
  QWidget* w = FBox->ClientWidget();
  w->setUpdatesEnabled(FWasEnabled);
  if (FWasEnabled && w->isVisible()) w->repaint();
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

QImage TilePicture(const QImage& picture, const TCropRect& area, int side) {
  if (picture.isNull() || side <= 0) return {};
  TCropRect clipped = area;
  clipped.left = std::clamp(clipped.left, 0, picture.width());
  clipped.top = std::clamp(clipped.top, 0, picture.height());
  clipped.width = std::clamp(clipped.width, 0, picture.width() - clipped.left);
  clipped.height = std::clamp(clipped.height, 0, picture.height() - clipped.top);
  const TCropRect square = CentredSquare(clipped);
  if (square.width <= 0) return {};
  QImage out(side, side, QImage::Format_RGB888);
  if (square.width == side && !picture.hasAlphaChannel()) {
    out = picture.copy(square.left, square.top, side, side).convertToFormat(QImage::Format_RGB888);
    return out;
  }
  out.fill(Qt::white);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(0, 0, side, side), picture, QRect(square.left, square.top, square.width, square.height));
  return out;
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
