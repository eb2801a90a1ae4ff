// The copies Lumora makes itself, one loop each on the GUI thread that pumps messages once per item: an
// iPod's camera-roll files, an iPod's Photo Database pictures, a backup's camera-roll files and a photo
// cache's pictures. Every item ends up either written under a name of its own (never over an existing
// file, never half-written) or counted as failed with its reason in the error log.
#include <exception>

#include "backups/backup_info.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/log_class.h"
#include "foundation/process_messages.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/main_form.h"
#include "mainwindow/product.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/classes.h"
#include "platform/vcl/dialogs.h"

namespace lumora {

namespace {
constexpr const char* kTagiPod = "CopyPhotos iPodWindowsAndMAC:";
constexpr const char* kTagCache = "CopyPhotos iTunesCache:";

std::string ExtOf(const std::string& path) {
  const std::string name = ExtractUnixLastName(path);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}
}  // namespace

// ---- The frame of the four loops ---------------------------------------------------------------------------------
void TFormMain::RunLocalCopy(const char* Tag, const std::function<void(TiPhoneImageSelect&)>& CopyOne) {
  Notifier->SetupSection(100, SelectManager_GetCount());
  SelectManager_ResetEnumerator();
  bool terminated = false;
  TiPhoneImageSelect* tile = nullptr;
  int64_t done = 0;
  try {
    while (SelectManager_MoveNext(tile)) {
      ProcessMessages();
      if (FStopCopy) {
        if (vcl::MessageBox(this, "Ignore copying file and quit?", kProductDisplayName,
                            vcl::MB_YESNO | vcl::MB_ICONQUESTION) == vcl::IDYES) {
          terminated = true;
          break;
        }
        FStopCopy = false;
      }
      CopyOne(*tile);
      Notifier->SetSectionCurrentValue(++done);
    }
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string(Tag) + e.what());
    CopyItemFailed(tile ? tile->ImageFilePathIniDevice : std::string(), std::string(Tag) + e.what());
    terminated = true;
  }
  FinishCopy(terminated, false);
}

void TFormMain::ShowCopyCount() {
  ++FCopiedPhotoCountiPhone;
  ShowLoadingPanel(true, "Copy Photo " + std::to_string(FCopiedPhotoCountiPhone) + "/" +
                             std::to_string(SelectManager_GetCount()) + " ");
}

bool TFormMain::CopyFileToTarget(TiPhoneImageSelect& Tile, const std::string& Root, const std::string& Source,
                                 const std::string& Name, std::string& Target) {
  std::string error;
  // The source's own links are never followed: a link there could lead to any file of the user's.
  const rtl::TFileHandle source = rtl::OpenPathUnderRoot(Root, Source);
  if (!source) {
    CopyItemFailed(Source, "the file is gone, or is a link or no plain file");
    return false;
  }
  if (!PrepareCopyTarget(&Tile, Name, Target, error)) {
    CopyItemFailed(Source, error);
    return false;
  }
  if (!CopyToNewFile(source, Target, FCopyBatch, error)) {
    CopyItemFailed(Target, error);
    return false;
  }
  FCopyTally.Copied(Target);
  FLastFileSavedPathiPhone = Target;
  return true;
}

bool TFormMain::WritePictureToTarget(TiPhoneImageSelect& Tile, rtl::TMemoryStream& Picture) {
  const std::string name = PictureFileName(Tile.ImageID, DecodedPictureExt(FFileFormat));
  std::string target, error;
  if (!PrepareCopyTarget(&Tile, name, target, error)) {
    CopyItemFailed(name, error);
    return false;
  }
  if (!WriteNewFile(target, Picture.Memory(), static_cast<size_t>(Picture.Size()), FCopyBatch, error)) {
    CopyItemFailed(target, error);
    return false;
  }
  FCopyTally.Copied(target);
  FLastFileSavedPathiPhone = target;
  return true;
}

// A Photo Database picture of an iPod or a photo cache: its full-resolution file when the box asks for it
// and the file is inside the source's folder, else its largest thumbnail decoded.
void TFormMain::CopyPhotoDatabasePicture(TiDevice& Source, TiPhoneImageSelect& Tile, bool FullResolution) {
  const TReadITHMBMode full{riFullResolutionOrMaxSizeThumb, -1}, thumb{riMaxSizeThumb, -1};
  const uint64_t id = static_cast<uint64_t>(Tile.ImageID);
  rtl::TMemoryStream picture;
  std::string stored;
  bool read = Source.ReadImageFromITHMB(id, FullResolution ? full : thumb, FFileFormat, picture, stored);
  if (!stored.empty()) {
    std::string file, root, target;
    if (ResolveFullResolutionFile(Source, stored, file, &root)) {
      CopyFileToTarget(Tile, root, file, PictureFileName(Tile.ImageID, ExtOf(file)), target);
      return;
    }
    DebugLog("Full Resolution Not Exist: " + stored, 0);
    // The full-resolution file is gone (or lies outside the source): the largest thumbnail stands in.
    picture.SetSize(0);
    picture.SetPosition(0);
    stored.clear();
    read = Source.ReadImageFromITHMB(id, thumb, FFileFormat, picture, stored) && stored.empty();
  }
  if (!read || picture.Size() == 0) {
    CopyItemFailed(PictureFileName(Tile.ImageID, DecodedPictureExt(FFileFormat)), "the picture could not be read");
    return;
  }
  WritePictureToTarget(Tile, picture);
}

// ---- The four copiers --------------------------------------------------------------------------------------------
void TFormMain::CopyiPodCameraRoll() {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  const std::string root = CameraRollRoot(*device);
  RunLocalCopy(kTagiPod, [&](TiPhoneImageSelect& tile) {
    const std::string& source = tile.ImageFilePathIniDevice;
    std::string target;
    CopyFileToTarget(tile, root, source, ExtractUnixLastName(source), target);
  });
}

void TFormMain::CopyiPodPhotoDatabase() {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  RunLocalCopy(kTagiPod, [&](TiPhoneImageSelect& tile) {
    ShowCopyCount();
    CopyPhotoDatabasePicture(*device, tile, CopyOptionChecked(CheckBoxSaveFullResolution));
  });
}

void TFormMain::CopyiTunesBackupPhotos() {
  TBackupInfo* backup = nullptr;
  if (!GetCurrentBackupInfo(backup) || !backup) return;
  RunLocalCopy(kTagiPod, [&](TiPhoneImageSelect& tile) {
    ShowCopyCount();
    const std::string& devicePath = tile.ImageFilePathIniDevice;
    std::string target, error;
    if (!PrepareCopyTarget(&tile, BackupFileName(devicePath), target, error)) {
      CopyItemFailed(devicePath, error);
    } else if (!backup->ExtractFileForPhoto(BackupMediaPath(devicePath), target, &FCopyBatch)) {
      CopyItemFailed(target, backup->ExtractError().empty()
                                 ? "the backup does not hold " + BackupMediaPath(devicePath) + " or it cannot be read"
                                 : backup->ExtractError());
    } else {
      FCopyTally.Copied(target);
      std::string moviePath, movieTarget;
      if (CopyOptionChecked(CheckBoxSaveCopyLivephoto) && tile.IsLivePhoto &&
          BackupLiveMovie(devicePath, target, moviePath, movieTarget) &&
          !backup->ExtractFileForPhoto(moviePath, movieTarget)) {
        CopyItemFailed(movieTarget, backup->ExtractError().empty() ? "the backup does not hold the Live Photo's movie " +
                                                                         moviePath + " or it cannot be read"
                                                                   : backup->ExtractError());
      }
      ConvertHeicToJpg(target, FLastFileSavedPathiPhone);
    }
  });
}

void TFormMain::CopyiTunesCachePhotos() {
  TiDevice* cache = iDeviceiTunesCache.get();
  if (!cache) return;
  RunLocalCopy(kTagCache, [&](TiPhoneImageSelect& tile) {
    ++FCopiedPhotoCountiPhone;
    // The box is not shown for a photo cache: the choice it kept from the panel's last opening applies.
    CopyPhotoDatabasePicture(*cache, tile, CopyOptionChecked(CheckBoxSaveFullResolution));
  });
}

}  // namespace lumora
