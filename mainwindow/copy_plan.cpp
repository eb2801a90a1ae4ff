/*
 * Plans and performs the copy of one selected item, then keeps count of the results. A connected
 * device's item becomes a TDeviceItemPlan of connector requests, and only after its device path is
 * shown to fit a request. A Photo Database picture is copied either as a whole file or as a byte
 * range, which is decoded afterwards. Files written locally go through a TReplacingFile of the
 * copy's TWriteBatch and are committed only when no target has appeared meanwhile. TCopyTally
 * counts each item once by its worst report, so NextItem must be called before each item's Copied,
 * Previewed or Failed calls.
 */
#include "mainwindow/copy_plan.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "connector/connector_protocol.h"
#include "converter/converter_protocol.h"
#include "foundation/common_functions.h"
#include "foundation/mime.h"
#include "mainwindow/app_folders.h"
#include "mainwindow/source_kinds.h"
#include "mainwindow/source_rules.h"
#include "mainwindow/status_text.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/local_name.h"

namespace lumora {

namespace {

// Reads errno when called, so each caller builds its message straight after the call that failed.
std::string ErrnoText(const std::string& what) { return what + ": " + strerror(errno); }

constexpr const char* kUncarriedDevicePath = "the device path holds \"|\" or a zero byte, which no request can carry";

}  // namespace

// ---- Items of a connected device ----

bool IsPhotoLibraryItem(TMainTab tab, bool photosSqliteCopied, const std::string& devicePath) {
  // An empty device path always gives the Photo Database branch, whatever the tab or the library
  // flag.
  return (tab == TMainTab::mtCameraRoll || photosSqliteCopied) && !devicePath.empty();
}

std::string DeviceLocalFileName(const std::string& devicePath) {
  std::string name;
  // Slashes are dropped only after "DCIM" is removed, so the folder name stays joined to the file
  // name: 100APPLE/IMG_0001 and 101APPLE/IMG_0001 get different local names.
  for (char c : ReplaceStringEx(devicePath, "DCIM", "", 1 | 8))
    if (c != '/') name += c;
  return rtl::LocalFileName(name);
}

bool ConnectorCanCarry(const std::string& devicePart) {
  std::string text;
  // The output side is left empty so that only the device part can fail the join; the joined text
  // is thrown away and only the success is kept.
  return ostlink::JoinMediaRequest(devicePart, "", &text);
}

std::string PhotoDatabaseDevicePath(const std::string& storedPath) {
  std::string path;
  char previous = 0;
  // The previous character starts as 0, so a stored "F01\\IMG.JPG" gives "/Photos/F01/IMG.JPG",
  // and a stored path that starts with "\" merges with the prefix's own last backslash.
  for (char c : "\\Photos\\" + storedPath) {
    if (!(c == '\\' && previous == '\\')) path += c == '\\' ? '/' : c;  // a run of backslashes gives one "/"
    previous = c;
  }
  return path;
}

TDeviceItemPlan PlanDeviceLibraryFile(const TCopyOptions& options, const TCopyItem& item,
                                      const rtl::TWriteBatch& batch) {
  TDeviceItemPlan plan;
  // This check runs before PrepareTargetPath, so an item that cannot be carried makes no
  // sub-folder and takes no name.
  if (!ConnectorCanCarry(item.devicePath)) {
    plan.error = kUncarriedDevicePath;
    return plan;
  }
  // copyFolder is set before target preparation, so a plan that fails in PrepareTargetPath still
  // carries it.
  plan.copyFolder = IncludeTrailingSlash(options.target.saveDir);
  const std::string name = DeviceLocalFileName(item.devicePath);
  // The companions go to PrepareTargetPath so that the unique name also leaves room for the movie
  // and the JPEG copy.
  const unsigned companions = ItemCompanions(options, item, name);
  std::string target;
  if (!PrepareTargetPath(options.target, item, name, companions, batch, target, plan.error)) return plan;
  // The movie request is pushed first, so it is sent before the picture's request. It is skipped
  // without an error when either movie path is empty.
  if (companions & tcLiveMovie) {
    const std::string movieIn = LiveMoviePath(item.devicePath);
    const std::string movieOut = LiveMovieTargetPath(target);
    if (!movieIn.empty() && !movieOut.empty()) {
      plan.requests.push_back({ostlink::OSTLINK_COPY_LIVE_COMPANION, movieIn, movieOut});
    }
  }
  plan.requests.push_back({ostlink::OSTLINK_COPY_MEDIA_FILE, item.devicePath, target});
  plan.targetPath = target;
  return plan;
}

TDeviceItemPlan PlanDevicePhotoDatabasePicture(const TCopyOptions& options, const TCopyItem& item,
                                               const std::string& fullResolutionPath,
                                               const RPhotoDatabaseThumbImage* record, const rtl::TWriteBatch& batch) {
  TDeviceItemPlan plan;
  const std::string& saveDir = options.target.saveDir;
  plan.copyFolder = IncludeTrailingSlash(saveDir);
  // A full-resolution path wins over the record; the record is only read when no such path is
  // given.
  if (!fullResolutionPath.empty()) {
    const std::string devicePath = PhotoDatabaseDevicePath(fullResolutionPath);
    if (!ConnectorCanCarry(devicePath)) {
      plan.error = kUncarriedDevicePath;
      return plan;
    }
    const std::string name = PictureFileName(item.imageID, FileExtOf(devicePath));
    // Only the JPEG-copy companion is kept here: a Photo Database picture never plans a Live Photo
    // movie.
    if (!PrepareFlatTargetPath(saveDir, name, ItemCompanions(options, item, name) & tcJpegCopy, batch, plan.targetPath,
                               plan.error))
      return plan;
    plan.requests.push_back({ostlink::OSTLINK_COPY_MEDIA_FILE, devicePath, plan.targetPath});
    return plan;
  }
  if (record == nullptr) {
    plan.error = "no stored picture for image " + std::to_string(item.imageID);
    return plan;
  }
  // Checked before the range text is built, so an oversized record sends nothing and names no
  // target.
  if (static_cast<uint64_t>(record->imageFilesize) > ostlink::kMaxRangeBytes) {
    plan.error = "the stored picture's record (" + std::to_string(record->imageFilesize) +
                 " bytes) is larger than a thumbnail record can be";
    return plan;
  }
  // For example, filePath "Thumbs\F3008.ithmb", offset 1024 and size 5000 give
  // "/Photos/Thumbs/F3008.ithmb<1024>5000".
  const std::string range = PhotoDatabaseDevicePath(record->filePath) + "<" + std::to_string(record->offset) + ">" +
                            std::to_string(record->imageFilesize);
  // The whole range text is checked, offset and length included, not just the path.
  if (!ConnectorCanCarry(range)) {
    plan.error = kUncarriedDevicePath;
    return plan;
  }
  // The decoded picture has no companions, so tcNone is passed and only the flat name is made
  // free.
  if (!PrepareFlatTargetPath(saveDir, PictureFileName(item.imageID, DecodedPictureExt(options.format)), tcNone, batch,
                             plan.targetPath, plan.error))
    return plan;
  // Every byte-range item writes to the same data-folder file; decodeRange tells the caller to
  // decode it into targetPath afterwards.
  plan.requests.push_back({ostlink::OSTLINK_COPY_BYTE_RANGE, range, options.dataDir + kRangeFileName});
  plan.decodeRange = true;
  return plan;
}

TWrittenKind ClassifyWrittenFile(const std::string& plannedPath, const std::string& reportedPath) {
  const size_t slash = plannedPath.rfind('/');
  // The reported file must lie directly in the planned file's folder: it must share the folder
  // prefix up to and including the last "/" and hold no further "/".
  if (reportedPath.empty() || slash == std::string::npos ||
      reportedPath.compare(0, slash + 1, plannedPath, 0, slash + 1) != 0 ||
      reportedPath.find('/', slash + 1) != std::string::npos)
    return wkNone;
  const std::string planned = plannedPath.substr(slash + 1);
  const std::string reported = reportedPath.substr(slash + 1);
  if (reported == planned) return wkOriginal;
  // A taken name gives way to the unique-name rule's "stem(n)ext"; a fallback adds its suffix to the whole
  // planned name (its extension included), numbered the same way when taken.
  const std::string ext = FileExtOf(planned);
  const std::string stem = planned.substr(0, planned.size() - ext.size()) + "(";
  // The size test requires at least one character before ")". For a planned "IMG.HEIC", the stem
  // is "IMG(" and "IMG(2).HEIC" leaves n = "2)".
  if (reported.compare(0, stem.size(), stem) == 0 && reported.size() >= stem.size() + 2 + ext.size() &&
      reported.compare(reported.size() - ext.size(), ext.size(), ext) == 0) {
    const std::string n = reported.substr(stem.size(), reported.size() - stem.size() - ext.size());
    // n must be digits followed by a single closing ")", so "IMG(x).HEIC" is not taken as the
    // original.
    if (n.size() >= 2 && n.back() == ')' && n.find_first_not_of("0123456789") == n.size() - 1) return wkOriginal;
  }
  // Any reported name that starts with the whole planned name counts as a rendition, for example
  // "IMG.HEIC.jpg" or "IMG.HEIC(1).jpg".
  if (reported.compare(0, planned.size(), planned) == 0) return wkRendition;
  return wkNone;
}

// ---- Items copied by Lumora itself ----

std::string BackupMediaPath(const std::string& devicePath) { return "CameraRollDomain/Media/" + devicePath; }

std::string BackupFileName(const std::string& devicePath) { return rtl::LocalFileName(ExtractUrlFileName(devicePath)); }

bool BackupLiveMovie(const std::string& devicePath, const std::string& target, std::string& backupPath,
                     std::string& movieTarget) {
  const std::string movie = LiveMoviePath(devicePath);
  movieTarget = LiveMovieTargetPath(target);
  // Both outputs are written even when the result is false; movieTarget may be non-empty while
  // backupPath is empty.
  backupPath = movie.empty() ? std::string() : BackupMediaPath(movie);
  return !backupPath.empty() && !movieTarget.empty();
}

std::string PictureFileName(int64_t imageID, const std::string& ext) {
  return rtl::LocalFileName(std::to_string(imageID) + ext);
}

// Any format other than stBitmap gives ".jpg".
std::string DecodedPictureExt(TImageStreamType format) { return format == stBitmap ? ".bmp" : ".jpg"; }

unsigned ItemCompanions(const TCopyOptions& options, const TCopyItem& item, const std::string& fileName) {
  const TSourceKind& source = SourceKindOf(options.kind);
  unsigned companions = tcNone;
  // Each companion needs all three things: the source kind allows it, the option is on, and the
  // item or its name qualifies.
  if (source.livePhoto && options.livePhoto && item.isLivePhoto) companions |= tcLiveMovie;
  if (source.convertHeic && options.convertHeic && IsHeicOrHeif(fileName)) companions |= tcJpegCopy;
  return companions;
}

bool CanWriteInFolder(const rtl::TWriteBatch& batch, std::string& error) {
  // A batch that is not running has no folder to probe, so its own error is passed through
  // instead.
  if (!batch.Running()) {
    error = batch.Error();
    return false;
  }
  // The probe is made and removed in the folder the batch holds, as the copy's files will be: never in what
  // the folder's path leads to by now.
  const std::string& folder = batch.FolderPath();
  // The probe is given a duplicate of the batch's folder descriptor, so handing it over with
  // std::move leaves the batch's own descriptor untouched.
  rtl::TFileHandle opened(::fcntl(batch.Folder().Get(), F_DUPFD_CLOEXEC, 0));
  rtl::TReplacingFile probe;
  if (!opened || !probe.OpenIn(std::move(opened), IncludeTrailingSlash(folder) + "probe", rtl::TFileAccess::faPrivate,
                               rtl::TFileDurability::fdTransient)) {
    error = ErrnoText("cannot make a file in " + folder);
    return false;
  }
  // The probe is abandoned without a commit, so the name "probe" itself is never taken in the
  // folder.
  probe.Abandon();
  return true;
}

const char* FolderFailureReason(const rtl::TWriteBatch& batch) {
  // FolderRefused picks kFolderRefused; every other failure to hold the folder gives
  // kFolderNotWritable.
  return batch.FolderRefused() ? kFolderRefused : kFolderNotWritable;
}

bool CopyToNewFile(const rtl::TFileHandle& in, const std::string& target, rtl::TWriteBatch& batch, std::string& error) {
  error.clear();
  // An invalid source fails before anything is opened in the target folder.
  if (!in) {
    error = ErrnoText("the source file cannot be opened (missing, a link or no plain file)");
    return false;
  }
  rtl::TReplacingFile out;
  if (!out.Open(target, batch)) {
    // When the batch admits the path, the open failed in the system and errno explains it.
    // Otherwise the batch's own refusal text is used.
    error = batch.Admits(target) ? ErrnoText("cannot write beside " + target) : batch.Refusal();
    return false;
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = rtl::ReadFull(in.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      error = ErrnoText("cannot read the source of " + target);
      return false;
    }
    if (got > 0 && !out.Write(buffer.data(), static_cast<size_t>(got))) {
      error = ErrnoText("cannot write " + target);
      return false;
    }
    // A short read is taken as the end of the file. A 2.5 MiB file reads 1, 1 and then 0.5 MiB. A
    // file of exactly 1 MiB needs one more read of 0 bytes, which writes nothing and then stops.
    if (static_cast<size_t>(got) < buffer.size()) break;
  }
  // If a file has appeared at target meanwhile, this fails instead of replacing it.
  if (!out.CommitIfAbsent()) {
    error = ErrnoText("cannot finish " + target);
    return false;
  }
  return true;
}

bool WriteNewFile(const std::string& target, const void* data, size_t size, rtl::TWriteBatch& batch,
                  std::string& error) {
  error.clear();
  rtl::TReplacingFile out;
  if (!out.Open(target, batch)) {
    error = batch.Admits(target) ? ErrnoText("cannot write beside " + target) : batch.Refusal();
    return false;
  }
  // A write failure and a commit failure give the same message.
  if (!out.Write(data, size) || !out.CommitIfAbsent()) {
    error = ErrnoText("cannot write " + target);
    return false;
  }
  return true;
}

// ---- The JPEG copy of HEIC and HEIF pictures ----

TJpegCopyStep PlanJpegCopy(const TCopyOptions& options, const std::string& copiedFile, const rtl::TFileHandle& copied) {
  TJpegCopyStep step;
  step.input = copiedFile;
  step.output = JpegCopyPath(copiedFile);
  // input and output are filled in before this early return, so JpegCopyResult still gives the
  // copied file when the action is jcNone.
  if (!options.convertHeic || !SourceKindOf(options.kind).convertHeic || !IsHeicOrHeif(copiedFile)) return step;
  // The file was just copied: when it cannot be found, its JPEG copy fails with that reason, never silently.
  struct stat st {};
  // fstat goes through the handle and never through the path, so a file moved or swapped since the
  // copy reads as gone.
  if (!copied || ::fstat(copied.Get(), &st) != 0) {
    step.action = jcGone;
    return step;
  }
  step.inputBytes = static_cast<int64_t>(st.st_size);
  uint8_t head[16];
  // pread at offset 0 leaves the file position alone. A file shorter than 16 bytes, or one not
  // matched as JPEG, goes to the converter.
  const ssize_t got = rtl::PreadFull(copied.Get(), head, sizeof head, 0);
  if (got == static_cast<ssize_t>(sizeof head) &&
      TMimeChecker::GetMimeChecker()->MatchImageMagic(head) == "image/jpeg") {
    step.action = jcCopyBytes;
    return step;
  }
  step.action = jcConvert;
  // After the check above only ".heif" can fail the ".heic" test, so ".HEIF" in any letter case
  // gets the HEIF code.
  step.code = LowerFileExtOf(copiedFile) == ".heic" ? zentrix::ZENTRIX_HEIC_TO_JPEG : zentrix::ZENTRIX_HEIF_TO_JPEG;
  return step;
}

std::string JpegCopyResult(const TJpegCopyStep& step, bool outputWritten) {
  // For example, jcConvert with outputWritten false gives the input, and so does jcNone whatever
  // outputWritten says.
  return step.action != jcNone && outputWritten ? step.output : step.input;
}

// ---- A helper's refusal ----

namespace {

std::string CannotBeOpened(int error) { return std::string("it cannot be opened (") + strerror(error) + ")"; }

}  // namespace

std::string ConnectorFolderRefusal(win::LRESULT result) {
  if (result == ostlink::kCopyFolderRefused) return kConnectorRefusedFolder;
  const std::string refused = "the connector refused the chosen folder: ";
  // The result is tested for the not-opened kind before the 0 check, and a non-zero error number
  // found there is given in the system's words.
  if (const int error = win::ErrnoOfResult(result, ostlink::kCopyFolderNotOpened))
    return refused + CannotBeOpened(error);
  if (result == ostlink::kCopyFolderUnidentified) return refused + "it was named without its identity";
  if (result == 0) return "the connector failed as it was told the chosen folder";
  return "the connector gave an unknown answer (" + std::to_string(result) + ") to the chosen folder";
}

std::string ConverterRefusal(win::LRESULT result) {
  if (result == zentrix::kConvertFolderRefused) return kConverterRefusedFolder;
  const std::string refused = "the converter refused the chosen folder: ";
  if (const int error = win::ErrnoOfResult(result, zentrix::kConvertFolderNotOpened))
    return refused + CannotBeOpened(error);
  if (result == zentrix::kConvertFolderUnidentified) return refused + "it was named without its identity";
  // An input outside the folder and an input that cannot be opened both name the picture, not the
  // folder.
  if (result == zentrix::kConvertInputOutside)
    return "the converter refused the picture: it lies outside the chosen folder";
  if (const int error = win::ErrnoOfResult(result, zentrix::kConvertInputNotOpened))
    return std::string("the converter could not open the picture in the chosen folder (") + strerror(error) + ")";
  return "the converter gave an unknown answer (" + std::to_string(result) + ")";
}

// ---- The end ----

std::string CopyEntryToShow(const std::string& saveDir, const std::string& lastFile) {
  const std::string folder = IncludeTrailingSlash(saveDir);
  // The trailing slash keeps a sibling out: with saveDir "/save", "/saved/x.jpg" gives "". A
  // lastFile equal to the folder itself gives "" too.
  if (folder.empty() || lastFile.size() <= folder.size() || lastFile.compare(0, folder.size(), folder) != 0) return "";
  const size_t slash = lastFile.find('/', folder.size());
  // A file that lies directly in the folder is shown itself. "/save/a/b/c.jpg" gives "/save/a".
  return slash == std::string::npos ? lastFile : lastFile.substr(0, slash);
}

// ---- The tally ----

void TCopyTally::Reset(int64_t selected) {
  // Every count, the list of failures, the last file and the flush error are cleared together, so
  // no copy inherits another's results.
  FSelected = selected;
  FCopied = 0;
  FFailed = 0;
  FPreviews = 0;
  FItem = toNone;
  FFailures.clear();
  FLastFile.clear();
  FUnflushed.clear();
}

void TCopyTally::NextItem() { FItem = toNone; }

void TCopyTally::Copied(const std::string& path) {
  FLastFile = path;
  if (FItem != toNone) return;  // counted already, as this or worse
  ++FCopied;
  FItem = toCopied;
}

void TCopyTally::Previewed(const std::string& path) {
  FLastFile = path;
  // A preview takes the place of an earlier copied count but never undoes a failure.
  if (FItem == toPreview || FItem == toFailed) return;
  if (FItem == toCopied) --FCopied;
  ++FPreviews;
  FItem = toPreview;
}

void TCopyTally::Failed(const std::string& path, const std::string& reason, int64_t items) {
  FFailures.push_back({path, reason});
  // A bulk failure adds all of its items at once and marks the item under way as failed, without
  // undoing what that item had already counted.
  if (items > 1) {
    FFailed += items;
    FItem = toFailed;
    return;
  }
  // A single failure moves the item's earlier count over to failed. A second failure of the same
  // item is recorded in the list but not counted again.
  switch (FItem) {
    case toFailed: return;
    case toCopied: --FCopied; break;
    case toPreview: --FPreviews; break;
    case toNone: break;
  }
  ++FFailed;
  FItem = toFailed;
}

// Clamped at 0 because bulk failures can outrun the selection. Selected 5, copied 2 and failed 4
// gives 0, not -1.
int64_t TCopyTally::NotCopiedCount() const { return std::max<int64_t>(0, FSelected - FCopied - FPreviews - FFailed); }

std::string TCopyTally::FailureLogText(const TCopyFailure& failure) {
  return "Copy failed: " + failure.path + ": " + failure.reason;
}

std::string TCopyTally::StatusText(bool terminated) const {
  // A failed flush replaces the counts entirely, since none of the written files counts as copied.
  if (!FUnflushed.empty()) return UnflushedCopyStatusText(FUnflushed);
  return CopyStatusText(terminated, FCopied, FPreviews, FFailed,
                        FFailures.empty() ? std::string() : FFailures[0].reason, NotCopiedCount());
}

std::string TCopyTally::WholeStatusText(bool terminated) const {
  if (!FUnflushed.empty()) return "Copy Failed: " + FUnflushed;
  return WholeCopyStatusText(terminated, FCopied, FPreviews, FFailed, NotCopiedCount());
}

}  // namespace lumora
