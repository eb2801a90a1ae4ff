// The thumbnail views' tiles: one tile per catalogue entry or file, placed in rows as it is made and placed
// again when its box's width changes, and all of a box's tiles freed at the start of the next load. A tile
// shows the centred square of its picture scaled to the tile (24 bits, the tile's own size), so tens of
// thousands of them stay affordable; an entry whose picture cannot be had gets no tile and leaves no gap. The
// newest layout's entries are the exception: each gets its tile at once and its picture later, decoded by
// worker threads of this process (thumb_pictures.h), and a picture that cannot be decoded leaves its tile black.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "catalogue/bitmap_rgb.h"
#include "controls/control_common.h"
#include "foundation/common_controller.h"
#include "foundation/debug_log.h"
#include "foundation/gui/resources.h"
#include "foundation/process_messages.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/thumb_pictures.h"
#include "mainwindow/view_support.h"
#include "platform/programs/kelvex/kelvex_protocol.h"

namespace lumora {

struct TFormMain::TThumbnailsState {
  int64_t LastBuildPump = 0;  // steady clock (ns) of the last pass while a view is built
  TTileLayout PersonLayout;   // geometry of the shown face view
  int ThumbLayoutWidth = 0;   // the box widths the layouts were made for
  int PersonLayoutWidth = 0;
  // The pictures of a view of the newest layout, decoded off the window's thread; the tile of each key.
  std::unique_ptr<TThumbPictureStore> Pictures;
  std::vector<TiPhoneImageSelect*> TileOfKey;

  static std::function<void()>& DecodeHook() {
    static std::function<void()> hook;
    return hook;
  }

  static void NextTilePosition(TFormMain& F, vcl::TControl* PrevTile, int& Top, int& Left);
  static void NextPersonTilePosition(TFormMain& F, vcl::TControl* PrevTile, int& Top, int& Left);
  static TiPhoneImageSelect* AddLocalFileTile(TFormMain& F, const std::string& Path, TiPhoneImageSelect* PrevTile);
  static bool FreeBoxTiles(TFormMain& F, TOrbScrollBox* Box, int8_t& SectionIndex, int8_t& Percent);
  static void Reflow(TOrbScrollBox* Box, const std::vector<vcl::TControl*>& Tiles, const TTileLayout& Layout);
  static void SetContentRange(TOrbScrollBox* Box, const TTileLayout& Layout, int64_t Count);
};

namespace {

// The part of the reader's square that holds the picture, by the reader that drew it.
enum TThumbSource { tsWhole, tsAspectCropped };

}  // namespace

// ---- Placing ----------------------------------------------------------------------------------------------
void TFormMain::TThumbnailsState::NextTilePosition(TFormMain& F, vcl::TControl* PrevTile, int& Top, int& Left) {
  // A view's geometry is fixed when its first tile is placed; later tiles follow it.
  if (!PrevTile) {
    F.FThumbLayout = TTileLayout(F.ImagesBox->Width(), DPIAdjust(), 68);
    F.FThumbnails->ThumbLayoutWidth = F.ImagesBox->Width();
  }
  const int64_t index = PrevTile ? F.ImagesBox->ControlCount() : 0;
  const TTileRect r = F.FThumbLayout.TileRect(index);
  Left = static_cast<int>(r.left);
  Top = static_cast<int>(r.top) - F.ImagesBox->VertScrollBar.Position();
}

void TFormMain::TThumbnailsState::NextPersonTilePosition(TFormMain& F, vcl::TControl* PrevTile, int& Top, int& Left) {
  if (!PrevTile) {
    F.FThumbnails->PersonLayout = TTileLayout(F.PersonBox->Width(), DPIAdjust(), 100);
    F.FThumbnails->PersonLayoutWidth = F.PersonBox->Width();
  }
  const int64_t index = PrevTile ? F.PersonBox->ControlCount() : 0;
  const TTileRect r = F.FThumbnails->PersonLayout.TileRect(index);
  Left = static_cast<int>(r.left);
  Top = static_cast<int>(r.top) - F.PersonBox->VertScrollBar.Position();
}

// Tiles follow their box's width: when it changes they are placed again in rows of the new width, so none lies
// past the right edge, and the photo at the top of the visible area stays there. The selection is by the
// tiles' order, which does not change.
void TFormMain::ReflowTiles() {
  TThumbnailsState& st = *FThumbnails;
  if (!FThumbTiles.empty() && ImagesBox->Width() != st.ThumbLayoutWidth) {
    FThumbLayout = TTileLayout(ImagesBox->Width(), DPIAdjust(), 68);
    st.ThumbLayoutWidth = ImagesBox->Width();
    TThumbnailsState::Reflow(ImagesBox, std::vector<vcl::TControl*>(FThumbTiles.begin(), FThumbTiles.end()),
                             FThumbLayout);
    FSelectManager_ObjectList->SetLayout(FThumbLayout);
  }
  std::vector<vcl::TControl*> faces;
  for (int i = 0; i < PersonBox->ControlCount(); ++i)
    if (auto* face = dynamic_cast<TiPhoneImagePerson*>(PersonBox->Controls(i))) faces.push_back(face);
  if (!faces.empty() && PersonBox->Width() != st.PersonLayoutWidth) {
    st.PersonLayout = TTileLayout(PersonBox->Width(), DPIAdjust(), 100);
    st.PersonLayoutWidth = PersonBox->Width();
    TThumbnailsState::Reflow(PersonBox, faces, st.PersonLayout);
  }
}

void TFormMain::TThumbnailsState::Reflow(TOrbScrollBox* Box, const std::vector<vcl::TControl*>& Tiles,
                                         const TTileLayout& Layout) {
  // The first tile that shows (its bottom below the visible area's top) keeps its place on screen.
  size_t anchor = 0;
  while (anchor + 1 < Tiles.size() && Tiles[anchor]->Top() + Tiles[anchor]->Height() <= 0) ++anchor;
  const int offset = Tiles[anchor]->Top();
  {
    view::TAutoRangeOff rangeOff(Box);
    Box->VertScrollBar.SetPosition(0);  // the tiles in the content's frame
    for (size_t i = 0; i < Tiles.size(); ++i) {
      const TTileRect r = Layout.TileRect(static_cast<int64_t>(i));
      Tiles[i]->SetBounds(static_cast<int>(r.left), static_cast<int>(r.top), Tiles[i]->Width(), Tiles[i]->Height());
    }
  }
  SetContentRange(Box, Layout, static_cast<int64_t>(Tiles.size()));
  Box->VertScrollBar.SetPosition(std::max<int>(0, static_cast<int>(Layout.TileRect(anchor).top) - offset));
  Box->Invalidate();
}

// The box scrolls over its tiles' extent: the bottom of the last one.
void TFormMain::TThumbnailsState::SetContentRange(TOrbScrollBox* Box, const TTileLayout& Layout, int64_t Count) {
  if (Count <= 0) {
    Box->VertScrollBar.SetRange(0);
    return;
  }
  const TTileRect last = Layout.TileRect(Count - 1);
  Box->VertScrollBar.SetRange(static_cast<int>(last.top + last.height));
}

// ---- Builders ---------------------------------------------------------------------------------------------
// A null picture makes a tile only for a picture that comes later (the caller sets its source).
TiPhoneImageSelect* TFormMain::AddPictureTile(const QImage& Picture, TiPhoneImageSelect* PrevTile, bool Deferred) {
  if (Picture.isNull() && !Deferred) return nullptr;
  int top = 0, left = 0;
  TThumbnailsState::NextTilePosition(*this, PrevTile, top, left);
  auto* tile = new TiPhoneImageSelect(nullptr, static_cast<int>(FThumbLayout.TileSize()));
  if (Deferred) {
    // The picture is made elsewhere.
  } else if (Picture.width() == tile->Width() && Picture.height() == tile->Height()) {
    tile->Bitmap.MutableImage() = Picture;  // kept in 24 bits: a third less memory than the painting format
  } else {
    tile->SetSourceImage(Picture);
  }
  tile->SetBounds(left, top, tile->Width(), tile->Height());
  tile->SetParent(ImagesBox);
  tile->SetSelectionSource(TileSelection(), static_cast<int64_t>(FThumbTiles.size()));
  FThumbTiles.push_back(tile);
  TThumbnailsState::SetContentRange(ImagesBox, FThumbLayout, static_cast<int64_t>(FThumbTiles.size()));
  tile->OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImagesBoxMouseUp(s, b, sh, x, y);
  };
  tile->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    ImagesBoxMouseDown(s, b, sh, x, y);
  };
  tile->SetName("Image" + std::to_string(ImagesBox->ControlCount()));
  return tile;
}

TiPhoneImageSelect* TFormMain::AddPhotosSqliteTile(const TPhotosSqliteImage& Image, TiPhoneImageSelect* PrevTile,
                                                   const std::string& AlbumName, const std::string& PersonName) {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device)) return PrevTile;
  TBitmapRGB bitmap;
  TThumbSource source = tsWhole;
  bool read = true;
  TiPhoneImageSelect* tile = nullptr;
  try {
    if (device->F_158x158ithmbCopied) {
      device->ReadImageFrom_158x158(Image.ThumbIndex, bitmap);
    } else if (device->F_120x120ithmbCopied) {
      device->ReadImageFrom_120x120(Image.ThumbIndex, Image.Height, Image.Width, bitmap);
      source = tsAspectCropped;
    } else if (device->F_240x240ithmbCopied) {
      device->ReadImageFrom_240x240(Image.ThumbIndex, bitmap);
    } else if (device->F_iOS7_4031ithmbCopied) {
      device->ReadImageFrom_iOS7_4031(Image.ThumbIndex, Image.Height, Image.Width, bitmap);
      source = tsAspectCropped;
    } else if (device->F_iOS15_4531ithmbCopied) {
      // Only inside a run of the thumbnail decoder: the tile comes now, its picture when it is decoded.
      TThumbPictureStore* pictures = FThumbnails->Pictures.get();
      if (!pictures) return PrevTile;
      tile = AddPictureTile(QImage(), PrevTile, true);
      tile->PictureSource = pictures;
      tile->PictureKey = pictures->Add(Image.ThumbIndex);
      FThumbnails->TileOfKey.push_back(tile);
    } else if (device->F_iOS7_4132ithmbCopied) {
      device->ReadImageFrom_iOS7_4132(Image.ThumbIndex, Image.Height, Image.Width, bitmap);
      source = tsAspectCropped;
    } else {
      read = false;
    }
  } catch (const std::exception& e) {
    DebugLog(std::string("Error Get thumb 2: ") + std::to_string(Image.ThumbIndex) + " " + e.what(), 1);
    return PrevTile;
  }
  if (!tile) {
    if (!read || bitmap.Empty()) {
      if (!read) DebugLog("Error Get thumb 2: " + std::to_string(Image.ThumbIndex), 1);
      return PrevTile;
    }
    const int side = ScaleByDPI(68, DPIAdjust());
    const TCropRect area = source == tsAspectCropped ? ThumbContentRect(bitmap.Width(), Image.Width, Image.Height)
                                                     : TCropRect{0, 0, bitmap.Width(), bitmap.Height()};
    tile = AddPictureTile(view::TilePicture(bitmap, area, side), PrevTile);
    if (!tile) return PrevTile;
  }
  tile->ImageID = Image.ThumbIndex;
  tile->ImageFilePathIniDevice = Image.ImagePathIniDevice;
  tile->IsLivePhoto = Image.IsLivePhoto;
  tile->TakenUnixTime = Image.TakenUnixTime;
  tile->AlbumName = AlbumName;
  tile->PersonName = PersonName;
  PumpWhileBuilding();
  return tile;
}

QImage TFormMain::PhotoDatabasePicture(TiDevice* Device, uint64_t ImageID, bool TryFullResolution) {
  rtl::TMemoryStream stream;
  std::string fullResolution;
  const int side = ScaleByDPI(68, DPIAdjust());
  if (Device->ReadImageFromITHMB(ImageID, TReadITHMBMode{riDisplay, -1}, stBitmap, stream, fullResolution)) {
    TBitmapRGB bitmap;
    if (LoadBitmapFromBmp(static_cast<const uint8_t*>(stream.Memory()), static_cast<size_t>(stream.Size()), bitmap))
      return view::TilePicture(bitmap, TCropRect{0, 0, bitmap.Width(), bitmap.Height()}, side);
    return {};
  }
  // The entry chosen for display is the full-resolution file: only one inside the source's folder counts.
  std::string file;
  if (TryFullResolution && !fullResolution.empty() && ResolveFullResolutionFile(*Device, fullResolution, file))
    return view::LoadTilePictureFile(file, side);
  return {};
}

TiPhoneImageSelect* TFormMain::AddPhotoDatabaseTile(uint64_t ImageID, TiPhoneImageSelect* PrevTile,
                                                    const std::string& AlbumName) {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device->F_PhotoDatabaseCopied) return PrevTile;
  QImage picture;
  try {
    picture = PhotoDatabasePicture(device, ImageID, true);
  } catch (const std::exception& e) {
    DebugLog(std::string("Error Get thumb 1: ") + std::to_string(ImageID) + " " + e.what(), 1);
  }
  TiPhoneImageSelect* tile = AddPictureTile(picture, PrevTile);
  if (!tile) {
    DebugLog("Error Get thumb 1: " + std::to_string(ImageID), 1);
    return PrevTile;
  }
  tile->ImageID = static_cast<int64_t>(ImageID);
  tile->AlbumName = AlbumName;
  PumpWhileBuilding();
  return tile;
}

TiPhoneImageSelect* TFormMain::TThumbnailsState::AddLocalFileTile(TFormMain& F, const std::string& Path,
                                                                  TiPhoneImageSelect* PrevTile) {
  // Only the extension tells what a file is; the path itself is never changed.
  const TTileFileKind kind = TileFileKind(Path);
  if (kind == tfkNone || !view::RegularFileExists(Path)) return nullptr;
  const int side = ScaleByDPI(68, DPIAdjust());
  QImage picture;
  if (kind == tfkMovie) {
    if (vcl::TPngImage* movie = FindResourcePNG("MP4PNG")) picture = view::TilePicture(movie->Image(), side);
  } else {
    picture = view::LoadTilePictureFile(Path, side);
  }
  return F.AddPictureTile(picture, PrevTile);
}

TiPhoneImageSelect* TFormMain::AddCameraFileTile(const std::string& LocalPath, const std::string& DevicePath,
                                                 TiPhoneImageSelect* PrevTile) {
  TiPhoneImageSelect* tile = TThumbnailsState::AddLocalFileTile(*this, LocalPath, PrevTile);
  if (!tile) return PrevTile;
  tile->ImageFilePathIniDevice = DevicePath;
  tile->TakenUnixTime = 0;
  PumpWhileBuilding();
  return tile;
}

TiPhoneImageSelect* TFormMain::AddFileTile(const std::string& Path, TiPhoneImageSelect* PrevTile) {
  PumpWhileBuilding();
  TiPhoneImageSelect* tile = TThumbnailsState::AddLocalFileTile(*this, Path, PrevTile);
  if (!tile) return PrevTile;
  tile->ImageFilePathIniDevice = Path;
  tile->TakenUnixTime = 0;
  PumpWhileBuilding();
  return tile;
}

TiPhoneImagePerson* TFormMain::AddPersonTile(const TPhotosPersonRecord& Person, TiPhoneImagePerson* PrevTile) {
  auto* tile = new TiPhoneImagePerson(nullptr);
  int top = 0, left = 0;
  TThumbnailsState::NextPersonTilePosition(*this, PrevTile, top, left);
  tile->SetBounds(left, top, tile->Width(), tile->Height());
  tile->SetParent(PersonBox);
  TThumbnailsState::SetContentRange(PersonBox, FThumbnails->PersonLayout, PersonBox->ControlCount());
  tile->OnMouseUp = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState sh, int x, int y) {
    PersonBoxMouseUp(s, b, sh, x, y);
  };
  tile->SetName("Image" + std::to_string(PersonBox->ControlCount()));
  if (Person.ZRESOURCEDATA) tile->SetBitmap(*Person.ZRESOURCEDATA);
  tile->ZPERSON = Person.ZPERSON;
  tile->PersonKey = Person.Key;
  tile->SetDisplayName(!Person.ZDISPLAYNAME.empty() ? Person.ZDISPLAYNAME : Person.ZFULLNAME);
  tile->SetIsFavorite(Person.zpztype > 0);
  PumpWhileBuilding();
  return tile;
}

// Pending messages are let through while a view is built, at most every few milliseconds: the window stays
// as responsive as with a pass after every tile, and a view of tens of thousands of tiles is built faster.
void TFormMain::PumpWhileBuilding() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (now - FThumbnails->LastBuildPump < 4'000'000) return;
  FThumbnails->LastBuildPump = now;
  ProcessMessages();
}

// ---- Freeing ----------------------------------------------------------------------------------------------
bool TFormMain::TThumbnailsState::FreeBoxTiles(TFormMain& F, TOrbScrollBox* Box, int8_t& SectionIndex,
                                               int8_t& Percent) {
  const int count = Box->ControlCount();
  const TFreeTilesSection section = FreeTilesSection(count, Percent);
  Percent = static_cast<int8_t>(section.percent);
  if (section.used) {
    F.Notifier->SetupSection(SectionIndex, Percent);
    F.Notifier->SetSectionMaxValue(count);
  }
  view::TAutoRangeOff rangeOff(Box);
  for (int i = count - 1; i >= 0; --i) {
    if (i % 36 == 10) ProcessMessages();
    if (section.used) F.Notifier->SetSectionCurrentValue(count - i);
    if (i >= Box->ControlCount()) continue;  // a handler run by the pump freed some already
    vcl::TControl* control = Box->Controls(i);
    if (dynamic_cast<TiPhoneImageSelect*>(control) || dynamic_cast<TiPhoneImagePerson*>(control)) delete control;
  }
  return section.used;
}

bool TFormMain::FreeThumbnailTiles(int8_t& SectionIndex, int8_t& Percent) {
  FThumbTiles.clear();  // the tiles go now: nothing may reach them through the selection meanwhile
  FThumbnails->TileOfKey.clear();
  FSelectManager_ObjectList->Reset(0, FThumbLayout);
  const bool used = TThumbnailsState::FreeBoxTiles(*this, ImagesBox, SectionIndex, Percent);
  FThumbnails->Pictures.reset();  // after the tiles that paint from it
  FSelectManager_ObjectList->Reset(0, FThumbLayout);
  TThumbnailsState::SetContentRange(ImagesBox, FThumbLayout, 0);
  ButtonSelect->SetButtonText("Select All");
  ButtonSelect->Tag = 1;
  return used;
}

bool TFormMain::FreePersonTiles(int8_t& SectionIndex, int8_t& Percent) {
  const bool used = TThumbnailsState::FreeBoxTiles(*this, PersonBox, SectionIndex, Percent);
  TThumbnailsState::SetContentRange(PersonBox, FThumbnails->PersonLayout, 0);
  return used;
}

// ---- Pictures of the newest layout -----------------------------------------------------------------------
// The decoder library reads the records on worker threads of this process: no round trip to the decoder
// program per tile, and the window's thread never waits for a picture.
bool TFormMain::BeginThumbDecoderRun(TiDevice& Device) {
  if (!Device.F_iOS15_4531ithmbCopied) return true;
  if (FThumbnails->Pictures && !FThumbTiles.empty()) return true;  // tiles of this view already use it
  FThumbnails->Pictures.reset();
  FThumbnails->TileOfKey.clear();
  TThumbPictureStore::TOptions options;
  options.path = FDataDir + kFile_pscq;
  options.geometry = kelvex::GeometryFromEnvironment();
  options.recordLength = kelvex::kKelvexRecordLength;
  options.side = ScaleByDPI(68, DPIAdjust());
  options.workers = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
  options.stallLimitMs = static_cast<int>(HelperTimeLimits().ThumbDecodeStallMs);
  options.beforeDecode = TThumbnailsState::DecodeHook();
  const TTileLayout layout(ImagesBox->Width(), DPIAdjust(), 68);
  options.firstScreenful = layout.PerRow() * (ImagesBox->Height() / (layout.TileSize() + layout.Gap()) + 2);
  auto pictures = std::make_unique<TThumbPictureStore>(std::move(options));
  // A file that cannot be read cannot give one picture: that is said once, not found tile by tile.
  if (!pictures->Open()) return false;
  pictures->SetChangeHook([this](int64_t key) {
    if (key >= 0 && key < static_cast<int64_t>(FThumbnails->TileOfKey.size()))
      RepaintShownTile(FThumbnails->TileOfKey[static_cast<size_t>(key)]);
  });
  FThumbnails->Pictures = std::move(pictures);
  return true;
}

void TFormMain::EndThumbDecoderRun(TiDevice& Device) {
  if (!Device.F_iOS15_4531ithmbCopied || !FThumbnails->Pictures) return;
  FThumbnails->Pictures->Complete();
}

// The pictures of the shown view when its thumbnails are of the newest layout, else null.
TThumbPictureStore* TFormMain::ThumbPictures() const { return FThumbnails->Pictures.get(); }

// Tests: runs on the thumbnail decoding workers before each record, in the views made afterwards.
void TFormMain::OverrideThumbDecodeHook(std::function<void()> Hook) {
  TThumbnailsState::DecodeHook() = std::move(Hook);
}

// Only a tile on screen is painted again when its picture comes.
void TFormMain::RepaintShownTile(TiPhoneImageSelect* Tile) {
  if (!Tile || !ImagesBox->Visible()) return;
  if (Tile->Top() + Tile->Height() <= 0 || Tile->Top() >= ImagesBox->ClientHeight()) return;
  Tile->Invalidate();
}

void TFormMain::TrimWorkingSet() {
  // Gives the memory of freed pictures back to the system while a large view is built.
  malloc_trim(0);
}

}  // namespace lumora
