// The copies Lumora makes itself, one loop each on the GUI thread that pumps messages once per item: an
// iPod's camera-roll files, an iPod's Photo Database pictures, a backup's camera-roll files and a photo
// cache's pictures. Every item lands where the copy's options put it (PrepareCopyTarget: the folders made, and
// a name that is taken, by an earlier item of the same name or a file already in the folder, becomes a free
// one) and ends up either written under a name of its own (never over an existing file, never half-written)
// or counted as failed with its reason in the error log.
#include <exception>

#include "backups/backup_info.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/log_class.h"
#include "foundation/process_messages.h"
#include "mainwindow/copy_plan.h"
#include "mainwindow/main_form.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/view_support.h"
#include "platform/rtl/classes.h"
#include "platform/rtl/local_name.h"

namespace lumora {

struct TFormMain::TLocalCopyState {
  // The copies Lumora makes itself: one loop over the selection (Stop asks before the next item; the bar moves on
  // after each; an exception ends the loop, logged with Tag), then FinishCopy.
  static void RunLocalCopy(TFormMain& F, const char* Tag, const std::function<void(const TCopyItem&)>& CopyOne);
  static void ShowCopyCount(TFormMain& F);  // counts the item and shows "Copy Photo n/count "
  // Source is a file below Root (the source's folder), opened there without following links.
  static bool CopyFileToTarget(TFormMain& F, const TCopyItem& Item, const std::string& Root, const std::string& Source,
                               const std::string& Name, std::string& Target);
  static bool WritePictureToTarget(TFormMain& F, const TCopyItem& Item, rtl::TMemoryStream& Picture);
  static void CopyPhotoDatabasePicture(TFormMain& F, TiDevice& Source, const TCopyItem& Item, bool FullResolution);
};

namespace {
constexpr const char* kTagiPod = "CopyPhotos iPodWindowsAndMAC:";
constexpr const char* kTagCache = "CopyPhotos iTunesCache:";
}  // namespace

// ---- Target paths ------------------------------------------------------------------------------------------------
// The item's target by the copy's options: the sub-folders made, a free name that the item's Live Photo movie
// and JPEG copy follow. False (Error set, Path empty) when a folder cannot be made.
bool TFormMain::PrepareCopyTarget(const TCopyItem& Item, const std::string& FileName, std::string& Path,
                                  std::string& Error) {
  Path.clear();
  const std::string name = rtl::LocalFileName(FileName);
  // The item's Live Photo movie and JPEG copy are written beside it later: their names must be free too.
  return PrepareTargetPath(FCopy.Options.target, Item, name, ItemCompanions(FCopy.Options, Item, name), FCopy.Batch,
                           Path, Error);
}

// ---- The frame of the four loops ---------------------------------------------------------------------------------
void TFormMain::TLocalCopyState::RunLocalCopy(TFormMain& F, const char* Tag,
                                              const std::function<void(const TCopyItem&)>& CopyOne) {
  F.Notifier->SetupSection(100, static_cast<int64_t>(F.FCopy.Items.size()));
  F.FCopy.Next = 0;
  bool terminated = false;
  TCopyItem item;
  int64_t done = 0;
  try {
    while (F.NextCopyItem(item)) {
      ProcessMessages();
      // Closing the window, Stop (the user was asked already) or the source's removal ends the copy here.
      if (F.FCopy.EndRequested || F.FClosed || F.FCopy.Stop) {
        terminated = true;  // the item taken counts as not copied
        break;
      }
      CopyOne(item);
      F.Notifier->SetSectionCurrentValue(++done);
    }
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string(Tag) + e.what());
    F.CopyItemFailed(item.devicePath, std::string(Tag) + e.what());
    terminated = true;
  }
  F.FinishCopy(terminated, false);
}

void TFormMain::TLocalCopyState::ShowCopyCount(TFormMain& F) {
  ++F.FCopy.CopiedPhotoCountiPhone;
  F.ShowLoadingPanel(true, "Copy Photo " + std::to_string(F.FCopy.CopiedPhotoCountiPhone) + "/" +
                               std::to_string(F.FCopy.Items.size()) + " ");
}

bool TFormMain::TLocalCopyState::CopyFileToTarget(TFormMain& F, const TCopyItem& Item, const std::string& Root,
                                                  const std::string& Source, const std::string& Name,
                                                  std::string& Target) {
  std::string error;
  // The source's own links are never followed: a link there could lead to any file of the user's.
  const rtl::TFileHandle source = rtl::OpenPathUnderRoot(Root, Source);
  if (!source) {
    F.CopyItemFailed(Source, "the file is gone, or is a link or no plain file");
    return false;
  }
  if (!F.PrepareCopyTarget(Item, Name, Target, error)) {
    F.CopyItemFailed(Source, error);
    return false;
  }
  if (!CopyToNewFile(source, Target, F.FCopy.Batch, error)) {
    F.CopyItemFailed(Target, error);
    return false;
  }
  F.FCopy.Tally.Copied(Target);
  F.FCopy.LastFileSavedPathiPhone = Target;
  return true;
}

bool TFormMain::TLocalCopyState::WritePictureToTarget(TFormMain& F, const TCopyItem& Item,
                                                      rtl::TMemoryStream& Picture) {
  const std::string name = PictureFileName(Item.imageID, DecodedPictureExt(F.FCopy.Options.format));
  std::string target, error;
  if (!F.PrepareCopyTarget(Item, name, target, error)) {
    F.CopyItemFailed(name, error);
    return false;
  }
  if (!WriteNewFile(target, Picture.Memory(), static_cast<size_t>(Picture.Size()), F.FCopy.Batch, error)) {
    F.CopyItemFailed(target, error);
    return false;
  }
  F.FCopy.Tally.Copied(target);
  F.FCopy.LastFileSavedPathiPhone = target;
  return true;
}

// A Photo Database picture of an iPod or a photo cache: its full-resolution file when the box asks for it
// and the file is inside the source's folder, else its largest thumbnail decoded.
void TFormMain::TLocalCopyState::CopyPhotoDatabasePicture(TFormMain& F, TiDevice& Source, const TCopyItem& Item,
                                                          bool FullResolution) {
  const TReadITHMBMode full{riFullResolutionOrMaxSizeThumb, -1}, thumb{riMaxSizeThumb, -1};
  const uint64_t id = static_cast<uint64_t>(Item.imageID);
  rtl::TMemoryStream picture;
  std::string stored;
  bool read = Source.ReadImageFromITHMB(id, FullResolution ? full : thumb, F.FCopy.Options.format, picture, stored);
  if (!stored.empty()) {
    std::string file, root, target;
    if (ResolveFullResolutionFile(Source, stored, file, &root)) {
      CopyFileToTarget(F, Item, root, file, PictureFileName(Item.imageID, FileExtOf(file)), target);
      return;
    }
    DebugLog("Full Resolution Not Exist: " + stored, 0);
    // The full-resolution file is gone (or lies outside the source): the largest thumbnail stands in.
    picture.SetSize(0);
    picture.SetPosition(0);
    stored.clear();
    read = Source.ReadImageFromITHMB(id, thumb, F.FCopy.Options.format, picture, stored) && stored.empty();
  }
  if (!read || picture.Size() == 0) {
    F.CopyItemFailed(PictureFileName(Item.imageID, DecodedPictureExt(F.FCopy.Options.format)),
                     "the picture could not be read");
    return;
  }
  WritePictureToTarget(F, Item, picture);
}

// ---- The four copiers --------------------------------------------------------------------------------------------
void TFormMain::CopyiPodCameraRoll() {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  const std::string root = CameraRollRoot(*device);
  TLocalCopyState::RunLocalCopy(*this, kTagiPod, [&](const TCopyItem& item) {
    const std::string& source = item.devicePath;
    std::string target;
    TLocalCopyState::CopyFileToTarget(*this, item, root, source, ExtractUnixLastName(source), target);
  });
}

void TFormMain::CopyiPodPhotoDatabase() {
  TiDevice* device = nullptr;
  if (!GetCurrentiDevice(device) || !device) return;
  TLocalCopyState::RunLocalCopy(*this, kTagiPod, [&](const TCopyItem& item) {
    TLocalCopyState::ShowCopyCount(*this);
    TLocalCopyState::CopyPhotoDatabasePicture(*this, *device, item, FCopy.Options.fullResolution);
  });
}

void TFormMain::CopyiTunesBackupPhotos() {
  TBackupInfo* backup = nullptr;
  if (!GetCurrentBackupInfo(backup) || !backup) return;
  TLocalCopyState::RunLocalCopy(*this, kTagiPod, [&](const TCopyItem& item) {
    TLocalCopyState::ShowCopyCount(*this);
    const std::string& devicePath = item.devicePath;
    const std::string name = BackupFileName(devicePath);
    std::string target, error;
    if (!PrepareCopyTarget(item, name, target, error)) {
      CopyItemFailed(devicePath, error);
    } else if (!backup->ExtractFileForPhoto(BackupMediaPath(devicePath), target, &FCopy.Batch)) {
      CopyItemFailed(target, backup->ExtractError().empty()
                                 ? "the backup does not hold " + BackupMediaPath(devicePath) + " or it cannot be read"
                                 : backup->ExtractError());
    } else {
      FCopy.Tally.Copied(target);
      std::string moviePath, movieTarget;
      if ((ItemCompanions(FCopy.Options, item, name) & tcLiveMovie) &&
          BackupLiveMovie(devicePath, target, moviePath, movieTarget) &&
          !backup->ExtractFileForPhoto(moviePath, movieTarget, &FCopy.Batch)) {
        CopyItemFailed(target, kNoLiveMovie + (backup->ExtractError().empty()
                                                   ? "the backup does not hold " + moviePath + " or it cannot be read"
                                                   : backup->ExtractError()));
      }
      ConvertHeicToJpg(target, FCopy.LastFileSavedPathiPhone);
    }
  });
}

void TFormMain::CopyiTunesCachePhotos() {
  TiDevice* cache = iDeviceiTunesCache.get();
  if (!cache) return;
  TLocalCopyState::RunLocalCopy(*this, kTagCache, [&](const TCopyItem& item) {
    ++FCopy.CopiedPhotoCountiPhone;
    // A photo cache's copy opens no panel: its options ask for the full-resolution file, where there is one.
    TLocalCopyState::CopyPhotoDatabasePicture(*this, *cache, item, FCopy.Options.fullResolution);
  });
}

}  // namespace lumora
