#pragma once
// Helpers shared by the form's loading, thumbnail and tab code: the pictures tiles are made from, and batch
// guards for the thumbnail box.
#include <QImage>
#include <string>

#include "catalogue/bitmap_rgb.h"
#include "mainwindow/thumb_crop.h"
#include "platform/vcl/forms.h"

namespace lumora::view {

// The scroll range of a box is worked out once after a view is built instead of after every tile.
class TAutoRangeOff {
 public:
  explicit TAutoRangeOff(vcl::TScrollBox* box) : FBox(box) { FBox->DisableAutoRange(); }
  ~TAutoRangeOff() { FBox->EnableAutoRange(); }
  TAutoRangeOff(const TAutoRangeOff&) = delete;
  TAutoRangeOff& operator=(const TAutoRangeOff&) = delete;

 private:
  vcl::TScrollBox* FBox;
};

// While it lives, tiles of the box that change their look are not painted one by one; the box is painted
// once afterwards, by the next pass of the message pump.
class TBatchRepaint {
 public:
  // quiet is set while the guard lives: the owner's tiles then change without painting themselves.
  TBatchRepaint(vcl::TScrollBox* box, bool& quiet);
  ~TBatchRepaint();
  TBatchRepaint(const TBatchRepaint&) = delete;
  TBatchRepaint& operator=(const TBatchRepaint&) = delete;

 private:
  vcl::TScrollBox* FBox;
  bool& FQuiet;
  bool FWasQuiet;
};

// A regular file (a link to one counts) or a folder exists at the path.
bool RegularFileExists(const std::string& path);
bool FolderExists(const std::string& path);

// A 24-bit catalogue picture as a QImage (a copy).
QImage ToQImage(const TBitmapRGB& bitmap);
// The tile picture: the largest centred square of area (clipped to the picture) scaled to side x side,
// in 24 bits. Null for an empty picture or area.
QImage TilePicture(const QImage& picture, const TCropRect& area, int side);
QImage TilePicture(const TBitmapRGB& bitmap, const TCropRect& area, int side);
QImage TilePicture(const QImage& picture, int side);
// A picture file decoded at about the size a tile needs (large JPEG files are decoded scaled down); null
// when the file holds no picture.
QImage LoadTilePictureFile(const std::string& path, int side);

}  // namespace lumora::view
