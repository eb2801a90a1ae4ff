// The copy from a connected device. Lumora cannot read the device's files itself: each selected item's plan
// (copy_plan.h) gives its requests to the connector, carried as they stand by the window's one request
// worker, which sends each request only once the connector has answered the one before. The next item is
// handed out once the item's reply (206, or 205 for a byte range) has been handled, without waiting for its
// request's end, so that it goes out the moment the connector answers; an item whose request ends without a
// reply will get none (the connector died or refused): it has failed and the copy goes on. Every item's names
// were made unique before it was sent, so nothing already in the save folder is replaced.

#include "connector/connector_protocol.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/log_class.h"
#include "mainwindow/device_states.h"
#include "mainwindow/helper_limits.h"
#include "mainwindow/main_form.h"
#include "mainwindow/message_thread.h"
#include "platform/rtl/exception_boundary.h"
#include "platform/rtl/file_io.h"

#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace lumora {

struct TFormMain::TDeviceCopyState {
  TDeviceItemPlan Item;                 // the item handed to the connector
  RPhotoDatabaseThumbImage ItemRecord;  // its stored picture, for a byte range
  int64_t ItemImageID = 0;
  bool ItemReplied = false;    // the current item's 205 or 206 came
  win::HWND Connector = 0;     // the connector the copy's requests go to, 0 until looked for
  int64_t ShownAt = 0;         // steady clock (ms) when the count was last shown
  bool ItemHeldBack = false;   // the next item waits for the stop question to be answered
  win::WPARAM ItemThread = 0;  // the number of the current item's request thread
  int64_t ItemSize = -1;       // the size the connector reported for the item's file, -1 until then

  // The bar shows the whole copy: each item has an equal share, which the file under way fills by its bytes.
  static void ShowCopyProgress(TFormMain& F, int64_t Done);

  static void ContinueiPhoneCopy(TFormMain& F);
  static void MessageThreadTerminated(TFormMain& F, vcl::TObject* Sender);
  static void GenerateOnePhoto(TFormMain& F);
  // After an item: ends the copy when it was the last one (finished) or Stop was asked (terminated); true when
  // the copy ended.
  static bool EndiPhoneCopyIfDone(TFormMain& F);
};

// ---- Handing out the next item ----------------------------------------------------------------------------
void TFormMain::CopyNextiPhoneFile() {
  if (!FCopy.Job.Held()) return;
  if (FCopy.CopiedPhotoCountiPhone == 0) {
    // A new copy: nothing of an earlier one (a stopped copy's last thread end) counts for it.
    ++FCopy.DeviceCopySerial;
    FCopy.DeviceCopyRunning = true;
    FDeviceCopy->ItemHeldBack = false;
    FDeviceCopy->Connector = 0;
  }
  if (!FCopy.DeviceCopyRunning) return;
  if (FCopy.Asking) {
    // "Stop copy file?" is open: the copy pauses until it is answered.
    FDeviceCopy->ItemHeldBack = true;
    return;
  }
  const int serial = FCopy.DeviceCopySerial;
  if (!IsPhoneKind(iDevicePhone->iDeviceType())) {
    // Nothing can be sent any more: the copy must not wait for replies that cannot come.
    EndiPhoneCopy(true);
    return;
  }
  const int count = static_cast<int>(FCopy.Items.size());
  // Items that cannot be sent fail at once and the walk goes on here, without a reply to wait for.
  for (;;) {
    ++FCopy.CopiedPhotoCountiPhone;
    // The count is shown a few times a second: laying out and painting the panel for every item of a large
    // copy of small files would cost more than copying them.
    const int64_t now = SteadyNowMs();
    if (FCopy.CopiedPhotoCountiPhone == 1 || FCopy.CopiedPhotoCountiPhone == count ||
        now - FDeviceCopy->ShownAt >= 100) {
      FDeviceCopy->ShownAt = now;
      ShowLoadingPanel(
          true, "Copy Photo " + std::to_string(FCopy.CopiedPhotoCountiPhone) + "/" + std::to_string(count) + " ");
      // The loading panel lets messages through: the device may have gone meanwhile.
      if (serial != FCopy.DeviceCopySerial || !FCopy.DeviceCopyRunning) return;
    }
    FDeviceCopy->ItemSize = -1;
    TDeviceCopyState::ShowCopyProgress(*this, 0);

    TCopyItem item;
    if (!NextCopyItem(item)) {
      // The list ran out before its count: there is nothing more to hand out.
      EndiPhoneCopy(false);
      return;
    }
    FDeviceCopy->Item = TDeviceItemPlan();
    FDeviceCopy->ItemRecord = RPhotoDatabaseThumbImage();
    FDeviceCopy->ItemImageID = item.imageID;
    FDeviceCopy->ItemReplied = false;
    try {
      const TCopyOptions& options = FCopy.Options;
      TiDevice& device = *iDevicePhone;
      if (IsPhotoLibraryItem(options.tab, device.F_PhotossqliteCopied, item.devicePath)) {
        FDeviceCopy->Item = PlanDeviceLibraryFile(options, item, FCopy.Batch);
      } else {
        const TPhotoDatabaseImage* image = device.PhotoDatabaseImagesList().Find(std::to_string(item.imageID));
        const TReadITHMBMode mode{options.fullResolution ? riFullResolutionOrMaxSizeThumb : riMaxSizeThumb, -1};
        std::string fullResolutionPath;
        const RPhotoDatabaseThumbImage* record = nullptr;
        if (image) {
          const int index = device.GetThumbImageIndexFromPhotoDatabase(image, mode, fullResolutionPath);
          if (fullResolutionPath.empty() && index >= 0 && static_cast<size_t>(index) < image->ThumbImages.size())
            record = &image->ThumbImages[static_cast<size_t>(index)];
        }
        if (record) FDeviceCopy->ItemRecord = *record;
        FDeviceCopy->Item = PlanDevicePhotoDatabasePicture(options, item, fullResolutionPath, record, FCopy.Batch);
      }
    } catch (const std::exception& e) {
      FDeviceCopy->Item = TDeviceItemPlan();
      FDeviceCopy->Item.error = e.what();
    }

    if (!FDeviceCopy->Item.error.empty() || FDeviceCopy->Item.requests.empty()) {
      FDeviceCopy->ItemReplied = true;  // the item is over
      CopyItemFailed(FDeviceCopy->Item.targetPath.empty() ? item.devicePath : FDeviceCopy->Item.targetPath,
                     FDeviceCopy->Item.error.empty() ? "nothing to copy" : FDeviceCopy->Item.error);
      if (TDeviceCopyState::EndiPhoneCopyIfDone(*this)) return;
      continue;
    }
    // The connector writes the item's files for the copy: they pass the batch's gate and belong to it; an
    // item with a file the gate refuses is not asked for.
    bool admitted = true;
    if (!FDeviceCopy->Item.decodeRange)
      for (const TConnectorRequest& request : FDeviceCopy->Item.requests)
        admitted = admitted && FCopy.Batch.Include(request.outputPath);
    if (!admitted) {
      CopyItemFailed(FDeviceCopy->Item.targetPath, FCopy.Batch.Refusal());
      if (TDeviceCopyState::EndiPhoneCopyIfDone(*this)) return;
      continue;
    }
    FCopy.LastFileSavedPathiPhone = FDeviceCopy->Item.targetPath;

    // The connector is looked for once a copy, and again only after an item it did not answer: looking costs
    // more than a small file's copy.
    if (FDeviceCopy->Connector == 0) FDeviceCopy->Connector = GetOstlinkWindow();
    const win::HWND connectorWindow = FDeviceCopy->Connector;
    if (serial != FCopy.DeviceCopySerial || !FCopy.DeviceCopyRunning) return;
    if (connectorWindow == 0) {
      // Every later item would wait for the same start in vain: each is counted failed, none is skipped.
      const char* reason = "the connector could not be started";
      CopyItemFailed(FDeviceCopy->Item.targetPath, reason);
      TCopyItem rest;
      while (FCopy.CopiedPhotoCountiPhone < count && NextCopyItem(rest)) {
        ++FCopy.CopiedPhotoCountiPhone;
        CopyItemFailed(rest.devicePath.empty() ? std::to_string(rest.imageID) : rest.devicePath, reason);
      }
      EndiPhoneCopy(false);
      return;
    }
    // The thread sends the plan's requests as they stand: a Live Photo's movie (211) first, under the name the
    // plan made free beside the picture's, then the picture.
    auto thread = std::make_unique<TMessageThread>();
    thread->SetRequests(FDeviceCopy->Item.requests);
    thread->SetiPhoneinterfaceHandle(connectorWindow);
    thread->SetMainFormHandle(FHandle);
    // The connector takes the folder only while its path leads to the very folder the copy holds.
    thread->SetCopyFolder(FDeviceCopy->Item.copyFolder, FCopy.Batch.FolderIdentity());
    const int number = FCopy.CopiedPhotoCountiPhone;
    thread->OnTerminate = [this, serial, number](rtl::TObject* sender) {
      if (serial == FCopy.DeviceCopySerial && number == FCopy.CopiedPhotoCountiPhone && FCopy.DeviceCopyRunning)
        TDeviceCopyState::MessageThreadTerminated(*this, sender);
    };
    // The request's time limit, fitted to its work: a byte range's length is known now, a file's size comes
    // with the connector's first report.
    StartDeviceRequestWatch(FDeviceCopy->Item.decodeRange ? static_cast<int64_t>(FDeviceCopy->ItemRecord.imageFilesize)
                                                          : -1);
    StartMessageThread(std::move(thread), true, &FDeviceCopy->ItemThread);
    return;
  }
}

// ---- Progress -----------------------------------------------------------------------------------------------
namespace {
constexpr int64_t kItemShare = 1000;  // an item's share of the bar, in steps
}  // namespace

void TFormMain::TDeviceCopyState::ShowCopyProgress(TFormMain& F, int64_t Done) {
  const int64_t count = static_cast<int64_t>(F.FCopy.Items.size());
  if (count <= 0 || F.FCopy.CopiedPhotoCountiPhone <= 0) return;
  if (F.Notifier->SectionMaxValue() != count * kItemShare || !F.Notifier->ShowProgress())
    F.Notifier->SetupSection(100, count * kItemShare);
  const int64_t size = F.FDeviceCopy->ItemSize;
  const int64_t part = size > 0 ? std::clamp<int64_t>(Done, 0, size) * kItemShare / size : 0;
  F.Notifier->SetSectionCurrentValue((F.FCopy.CopiedPhotoCountiPhone - 1) * kItemShare + part);
}

// The connector's report of the size (207) and the bytes written so far (208) of the file under way; false
// when no device copy runs (the reports belong to the library's read).
bool TFormMain::DeviceCopyFileProgress(int64_t Size, int64_t Done) {
  if (!FCopy.DeviceCopyRunning || !FCopy.Job.Held()) return false;
  if (Size >= 0) FDeviceCopy->ItemSize = Size;
  TDeviceCopyState::ShowCopyProgress(*this, Done);
  return true;
}

// ---- Pacing -----------------------------------------------------------------------------------------------
// The current item is over (its reply came, its request ended without one, or it stalled): the next one is
// handed out on the window loop's next turn. Its request waits on the worker until the connector has
// answered the one before, so that the connector still gets one request at a time, and the connector's
// answer to the worker overlaps that turn. The turn comes first so that what the user did meanwhile (a
// click on "Stop") is seen before the next item: reports of small files arrive faster than the loop would
// otherwise get back to its input.
void TFormMain::TDeviceCopyState::ContinueiPhoneCopy(TFormMain& F) {
  if (F.FCopy.CopiedPhotoCountiPhone >= static_cast<int>(F.FCopy.Items.size())) return;
  const int serial = F.FCopy.DeviceCopySerial;
  const int number = F.FCopy.CopiedPhotoCountiPhone;
  QTimer::singleShot(0, F.Widget(), [&F, serial, number] {
    rtl::CallGuarded("device copy", [&] {
      if (serial == F.FCopy.DeviceCopySerial && number == F.FCopy.CopiedPhotoCountiPhone && F.FCopy.DeviceCopyRunning)
        F.CopyNextiPhoneFile();
    });
  });
}

// "No" to "Stop copy file?": the item held back while the question was open is handed out now.
void TFormMain::ResumeiPhoneCopy() {
  if (!FDeviceCopy->ItemHeldBack || !FCopy.DeviceCopyRunning) return;
  FDeviceCopy->ItemHeldBack = false;
  CopyNextiPhoneFile();
}

void TFormMain::TDeviceCopyState::MessageThreadTerminated(TFormMain& F, vcl::TObject* Sender) {
  // A copy ended elsewhere (left by an exception, through FinishCopy) is no longer running.
  if (!F.FCopy.DeviceCopyRunning) return;
  // The reply came first and handed out the next item already.
  if (F.FDeviceCopy->ItemReplied) return;
  // No reply came and none can come now: the thread's end stands for both events of the item, and the
  // connector is looked for again (unless it answered by refusing the folder: it is there).
  F.FDeviceCopy->ItemReplied = true;
  F.StopDeviceRequestWatch();
  const auto* thread = dynamic_cast<const TMessageThread*>(Sender);
  const bool refused = thread && thread->FolderRefused();
  if (!refused) F.FDeviceCopy->Connector = 0;
  F.CopyItemFailed(F.FDeviceCopy->Item.targetPath, refused ? ConnectorFolderRefusal(thread->FolderAnswer())
                                                   : thread && thread->Answered()
                                                       ? "the connector answered without a report"
                                                       : "the connector did not answer");
  if (!EndiPhoneCopyIfDone(F)) ContinueiPhoneCopy(F);
}

// ---- The replies 205 and 206 ------------------------------------------------------------------------------
// The connector's copy replies 205 and 206, with the reply's payload as the bytes Ostlink held.
void TFormMain::iPhoneCopyReply(win::DWORD Code, const std::string& Payload) {
  // Only the current item's first reply counts; anything of an ended copy is late.
  if (!FCopy.DeviceCopyRunning || FDeviceCopy->ItemReplied || !FCopy.Job.Held()) return;
  FDeviceCopy->ItemReplied = true;
  // Its thread's end would now tell nothing.
  QuietThreadEnd(FDeviceCopy->ItemThread);
  StopDeviceRequestWatch();
  const int serial = FCopy.DeviceCopySerial;
  const std::string target = FDeviceCopy->Item.targetPath;
  try {
    std::string written;
    std::string reason;
    TWrittenKind kind = wkOriginal;
    if (Code == ostlink::OSTLINK_MEDIA_COPIED && !FDeviceCopy->Item.decodeRange) {
      // The connector may have written a rendition that stood in for a missing original, or taken the next
      // free name; a path anywhere else is not taken.
      kind = ClassifyWrittenFile(target, Payload);
      if (kind != wkNone) written = Payload;
      reason = "the connector could not copy the device file";
    } else if (Code == ostlink::OSTLINK_RANGE_COPIED && FDeviceCopy->Item.decodeRange) {
      TDeviceCopyState::GenerateOnePhoto(*this);
      written = target;
      reason = "the stored picture could not be decoded";
    } else {
      reason = "the connector gave another reply than the request's";
    }
    // What the connector wrote is looked at in the folder the copy holds, never by its path.
    if (!FCopy.Batch.HoldsFile(written)) {
      CopyItemFailed(target, reason);
    } else {
      if (kind == wkRendition)
        FCopy.Tally.Previewed(written);
      else
        FCopy.Tally.Copied(written);
      FCopy.LastFileSavedPathiPhone = written;
      for (const TConnectorRequest& request : FDeviceCopy->Item.requests) {
        if (request.code == ostlink::OSTLINK_COPY_LIVE_COMPANION && !FCopy.Batch.HoldsFile(request.outputPath))
          CopyItemFailed(written, kNoLiveMovie + std::string("the connector did not copy it"));
      }
      std::string result;
      ConvertHeicToJpg(written, result);
      if (serial != FCopy.DeviceCopySerial || !FCopy.DeviceCopyRunning) return;
      FCopy.LastFileSavedPathiPhone = result;
    }
  } catch (const std::exception& e) {
    CopyItemFailed(target, e.what());
  }
  if (serial != FCopy.DeviceCopySerial || !FCopy.DeviceCopyRunning) return;
  if (!TDeviceCopyState::EndiPhoneCopyIfDone(*this)) TDeviceCopyState::ContinueiPhoneCopy(*this);
}

// ---- A stored picture fetched as a byte range -------------------------------------------------------------
void TFormMain::TDeviceCopyState::GenerateOnePhoto(TFormMain& F) {
  try {
    if (!F.FDeviceCopy->Item.decodeRange) return;
    const RPhotoDatabaseThumbImage& r = F.FDeviceCopy->ItemRecord;
    rtl::TMemoryStream stream;
    if (!F.iDevicePhone->GenerateAnImageInITHMB(
            F.FDataDir + kRangeFileName, 0, static_cast<int32_t>(F.FDeviceCopy->ItemImageID),
            static_cast<int32_t>(r.correlationID), r.imageWidth, r.imageHeigth, r.imageWidthPadding,
            r.imageHeightPadding, static_cast<int32_t>(r.imageFilesize), F.FCopy.Options.format, stream)) {
      return;
    }
    // The decoded picture is a whole JPEG (or BMP) file already: its bytes are the picture file.
    std::string error;
    if (!WriteNewFile(F.FDeviceCopy->Item.targetPath, stream.Memory(), static_cast<size_t>(stream.Size()),
                      F.FCopy.Batch, error)) {
      TLogClass::CreateErrorLog("GenerateOnePhoto:" + error);
      return;
    }
    F.FCopy.LastFileSavedPathiPhone = F.FDeviceCopy->Item.targetPath;
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string("GenerateOnePhoto:") + e.what());
  }
}

// ---- The end of a device copy -----------------------------------------------------------------------------
bool TFormMain::TDeviceCopyState::EndiPhoneCopyIfDone(TFormMain& F) {
  if (F.FCopy.CopiedPhotoCountiPhone >= static_cast<int>(F.FCopy.Items.size()))
    F.EndiPhoneCopy(false);
  else if (F.FCopy.Stop)
    F.EndiPhoneCopy(true);
  else
    return false;
  return true;
}

// Ends the device copy under way. Replies and thread ends are taken only for the item they belong to: a copy
// that ended (finished, stopped, the device gone) ignores whatever of it still arrives. CutOff ends the
// connector when a request is still under way (the user's stop, a stalled connector), so that nothing of the
// copy goes on after its end; the connector is started again at the next need.
void TFormMain::EndiPhoneCopy(bool Terminated, bool CutOff) {
  if (!FCopy.DeviceCopyRunning) return;
  FCopy.DeviceCopyRunning = false;
  FDeviceCopy->ItemHeldBack = false;
  ++FCopy.DeviceCopySerial;  // what of this copy still arrives is late
  // A request still under way would go on writing after the copy's end: the connector is ended with it. So is
  // one whose reply came while its send has had no answer: a connector stopped between two items would
  // otherwise be found again by the next copy, and waited on for its whole limit.
  const bool underWay = FCopy.DeviceRequestDeadline.Running() || DeviceCopyRequestInFlight();
  StopDeviceRequestWatch();
  // An item handed out before the end (its request queued behind the one under way) is not sent: nothing
  // may be written into the folder once the copy has flushed it and said it is done.
  CancelDeviceCopyRequests();
  if (CutOff && underWay) {
    CancelConnectorRequests();
    StopOstlink();
    FDeviceCopy->Connector = 0;
    // The file it was writing is left as a temporary beside its target: the batch's end removes it.
  }
  // The connector holds the copy's folder open until it is let go.
  ReleaseCopyFolder(FDeviceCopy->Connector);
  FinishCopy(Terminated, true);
}

// ---- The time limit of the request under way ------------------------------------------------------------------
// The request under way has missed its time limit: it counts as failed, the connector is ended.
void TFormMain::DeviceRequestStalled() {
  const std::string reason = FCopy.DeviceRequestDeadline.Reason(SteadyNowMs());
  StopDeviceRequestWatch();
  // A connector that missed its limit has stalled, whatever it was doing: it is ended, so that nothing after
  // (the next item, the next copy, the next read) waits on it again.
  const bool itemUnanswered = FCopy.DeviceCopyRunning && !FDeviceCopy->ItemReplied;
  // The item is over: what of it may still come is late.
  if (itemUnanswered) FDeviceCopy->ItemReplied = true;
  const bool readUnanswered = FDeviceReadJob.Held() && !FDeviceReadReported;
  CancelConnectorRequests();
  StopOstlink();
  FDeviceCopy->Connector = 0;
  if (itemUnanswered) {
    // Its thread, given up, ends; the next item starts the connector again.
    CopyItemFailed(FDeviceCopy->Item.targetPath, reason);
    if (!TDeviceCopyState::EndiPhoneCopyIfDone(*this)) TDeviceCopyState::ContinueiPhoneCopy(*this);
    return;
  }
  // The library read waits for a connector that no longer answers: with its thread given up the read ends (the
  // device is let go, as when the connector ends on its own).
  if (readUnanswered)
    DebugLog("The connector stalled while the device's library was copied: " + reason, 1);
  else
    DebugLog("The connector stalled: " + reason, 1);
}

}  // namespace lumora
