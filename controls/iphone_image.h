#pragma once
// The photo view's tiles: TiPhoneImageSelect, the square thumbnail of one photo or video that can be selected,
// and TiPhoneImagePerson, the rounded face tile of one person. Both are windowless and take their size once,
// from the scale factor at creation. A tile decodes its picture when it is given one and keeps no reference to
// the caller's stream, so tens of thousands of them stay cheap and safe.
#include <memory>
#include <string>

#include "controls/control_common.h"
#include "platform/rtl/classes.h"

namespace lumora {

// Where a tile whose picture is made elsewhere (and may be dropped and made again) finds it when it paints.
class TTilePictureSource {
 public:
  virtual ~TTilePictureSource() = default;
  // The tile's picture, or null; failed is then set when no picture will come (the tile shows a failed
  // decode's empty picture), else the picture is on its way and the tile is painted again when it comes.
  virtual const QImage* TilePicture(int64_t key, bool& failed) = 0;
};

// Where a tile's selection is kept when its view keeps it, by the tile's index in the view: a change of many
// tiles then touches none of them.
class TTileSelectionSource {
 public:
  virtual ~TTileSelectionSource() = default;
  virtual bool TileSelected(int64_t index) const = 0;
};

class TiPhoneImageSelect : public vcl::TGraphicControl {
 public:
  explicit TiPhoneImageSelect(vcl::TComponent* owner);
  // side: the tile's side in pixels, from a view that already knows it (looking the factor up again for
  // each of a large view's tiles costs more than the rest of making the tile).
  TiPhoneImageSelect(vcl::TComponent* owner, int side);
  ~TiPhoneImageSelect() override;

  bool Selected() const { return FSelectionSource ? FSelectionSource->TileSelected(FIndex) : FSelected; }
  // From now on the tile shows the selection the source keeps for index (SetSelected then only paints).
  void SetSelectionSource(const TTileSelectionSource* source, int64_t index) {
    FSelectionSource = source;
    FIndex = index;
  }
  void SetSelected(bool value);
  // For a change of many tiles at once: stores the flag without painting; the caller repaints the box.
  void SetSelectedWithoutRepaint(bool value) { FSelected = value; }
  // The picture stretched to the tile's square.
  void SetSourceBitmap(const vcl::TBitmap& NewBitmap);
  void SetSourceBitmap(const vcl::TGraphic& NewGraphic);
  void SetSourceBitmap(rtl::TStream& NewStream);
  void SetSourceImage(const QImage& image);

  // The painted picture. Written directly it keeps its own size and painting crops it.
  vcl::TBitmap Bitmap;
  std::string ImageFilePathIniDevice;
  int64_t ImageID = 0;
  bool IsLivePhoto = false;
  int32_t TakenUnixTime = 0;
  std::string AlbumName, PersonName;
  // Set, the picture comes from the source by the key instead of Bitmap.
  TTilePictureSource* PictureSource = nullptr;
  int64_t PictureKey = -1;

 protected:
  void Paint() override;

 private:
  bool FSelected = false;
  const TTileSelectionSource* FSelectionSource = nullptr;
  int64_t FIndex = -1;
};

class TiPhoneImagePerson : public vcl::TGraphicControl {
 public:
  explicit TiPhoneImagePerson(vcl::TComponent* owner);
  ~TiPhoneImagePerson() override;

  // Decodes the face picture from the stream's bytes (the stream is not kept).
  void SetBitmap(rtl::TMemoryStream& JpegStream);
  void SetBitmap(const vcl::TBitmap&) {}
  const std::string& DisplayName() const { return FDisplayName; }
  void SetDisplayName(const std::string& name);
  bool IsFavorite() const { return FIsFavorite; }
  void SetIsFavorite(bool value) { FIsFavorite = value; }
  bool MouseIsDown() const { return FMouseDown; }
  vcl::TRect DisplayNameRect;
  double DPIAdjustExtended;
  int32_t PersonKey = 0;
  int32_t ZPERSON = 0;
  const QImage& GPImage() const { return FImage; }

  void WMLButtonDown(vcl::TMouseMsg& m) override;
  void WMLButtonDblClk(vcl::TMouseMsg& m) override;
  void WMLButtonUp(vcl::TMouseMsg& m) override;

 protected:
  void Paint() override;

 private:
  void NameFont(vcl::TFont& font) const;
  QImage FImage;
  bool FIsFavorite = false;
  std::string FDisplayName;
  bool FMouseDown = false;
};

}  // namespace lumora
