#pragma once
// What the copy does for one selected item, without the toolkit: the requests a connected device's item
// gives to the connector, the names of the files written from backups, iPods and photo caches, the JPEG
// copy of HEIC and HEIF pictures, new-file writes that never overwrite, the pacing of a device copy and the
// tally of what was copied and what failed. Every item is planned from the copy's options, one value
// (TCopyOptions). Payloads are plain UTF-8 texts: they are encoded by the
// protocols' own functions (ostlink::EncodeRequestText, zentrix::BuildConvertPayload).
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/idevice.h"
#include "mainwindow/source_kinds.h"
#include "mainwindow/target_paths.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace lumora {

// ---- Items of a connected device ----

// One request to the connector, sent as it stands by the item's TMessageThread (message_thread.h).
struct TConnectorRequest {
  // ostlink::OSTLINK_COPY_LIVE_COMPANION, OSTLINK_COPY_MEDIA_FILE or OSTLINK_COPY_BYTE_RANGE; also
  // OSTLINK_READ_PHOTO_LIBRARY, which carries no paths, for the library read.
  win::DWORD code = 0;
  std::string inputPath;   // the device side ("<" offset ">" length appended for a byte range)
  std::string outputPath;  // the local side
  // inputPath + "|" + outputPath (ostlink::JoinMediaRequest; the plan only holds requests it can carry).
  std::string PayloadText() const { return inputPath + "|" + outputPath; }
};

// Everything one device item needs.
struct TDeviceItemPlan {
  std::vector<TConnectorRequest> requests;  // in sending order, all from one worker thread
  // The file the item leaves in the save folder (FCopy.LastFileSavedPathiPhone): the copy's target; for a
  // byte range, the picture to decode after 205 from the data folder's "pdbb.qlx".
  std::string targetPath;
  bool decodeRange = false;  // a byte range: decode "pdbb.qlx" into targetPath after the reply 205
  // The folder the connector is told to write into (ostlink::OSTLINK_COPY_FOLDER): the save folder, named with
  // the identity of the folder the copy's batch holds there.
  std::string copyFolder;
  std::string error;  // not empty: nothing can be sent for this item (it counts as failed)
};

// What a copy was asked to do, as one value taken when it starts and not read again from the window: the
// choices of the options panel it was started from (started without the panel, the choices an unchanged
// panel gives: no sub-folders, the three other boxes checked), the folder chosen, and what was shown. Every
// item is planned from this value and the source's kind, which says which of the choices apply to it.
struct TCopyOptions {
  TTargetPathOptions target;         // the folder chosen and the sub-folders
  bool fullResolution = true;        // "Save Full Resolution Image, if it exists"
  bool livePhoto = true;             // "Save Live Photo, if it exists"
  bool convertHeic = true;           // "Convert .heic && .heif to .jpg"
  TiDeviceType kind = itNone;        // the source copied from
  TMainTab tab = TMainTab::mtNone;   // the view the items were selected on
  TImageStreamType format = stJpeg;  // the decoded pictures' format
  std::string dataDir;               // the data folder, ending with "/"
};

// The name of the byte-range file in the data folder.
inline constexpr const char* kRangeFileName = "pdbb.qlx";

// True when an item is a file of the photo library (its device path is known and the Camera Roll tab is
// shown or the library was copied); otherwise it is a picture of the older Photo Database.
bool IsPhotoLibraryItem(TMainTab tab, bool photosSqliteCopied, const std::string& devicePath);
// The local name of a device file: every "DCIM" (any letter case) removed, then every "/"
// ("/DCIM/100APPLE/IMG_0001.HEIC" gives "100APPLEIMG_0001.HEIC"), then the one local-name rule
// (rtl::LocalFileName) on the bytes: one plain name that fits, "Untitled" when nothing usable is left.
std::string DeviceLocalFileName(const std::string& devicePath);
// The connector's path of a path stored in the Photo Database: "\Photos\" + it, doubled backslashes
// collapsed, every "\" turned into "/".
std::string PhotoDatabaseDevicePath(const std::string& storedPath);

// Every plan's device part must be one a request can carry (ostlink::JoinMediaRequest): a device path
// holding "|" or a zero byte gives a plan with an error and nothing to send.
// A file of the photo library: 211 for the Live Photo movie (when the option is on, the tile is a Live
// Photo and its extension gives a separate movie name), then 201, to the target that the sub-folder options
// give, made unique for the file, its movie and its JPEG copy; the sub-folders are made below the folder of
// the copy's batch (PrepareTargetPath).
TDeviceItemPlan PlanDeviceLibraryFile(const TCopyOptions& options, const TCopyItem& item,
                                      const rtl::TWriteBatch& batch);
// A picture of the older Photo Database, with the entry that the catalogue picked for it
// (GetThumbImageIndexFromPhotoDatabase with riFullResolutionOrMaxSizeThumb when the full-resolution box is
// asked for, else riMaxSizeThumb). With a full-resolution path: 201 from the device's Photos folder to the save
// folder (no sub-folders) as the image id + the path's extension. Otherwise 200 for the entry's byte range
// into the data folder's "pdbb.qlx", and the picture goes to the save folder as the id + ".jpg" (".bmp").
// record may be null when the image has no usable entry (the plan then carries an error). The name is made
// free in the folder of the copy's batch (PrepareFlatTargetPath).
TDeviceItemPlan PlanDevicePhotoDatabasePicture(const TCopyOptions& options, const TCopyItem& item,
                                               const std::string& fullResolutionPath,
                                               const RPhotoDatabaseThumbImage* record, const rtl::TWriteBatch& batch);
// What the connector's 206 says it wrote for a planned target, by the name alone: the original (the planned
// name, or the unique-name rule's "stem(n)ext" of it when that name was taken meanwhile), a rendition that
// stood in for a missing original (the planned name with a fallback's suffix added, or its numbered form),
// or nothing usable (no path, another folder).
enum TWrittenKind { wkNone, wkOriginal, wkRendition };
TWrittenKind ClassifyWrittenFile(const std::string& plannedPath, const std::string& reportedPath);

// ---- Items copied by Lumora itself ----

// The manifest path of a backup's camera-roll file: "CameraRollDomain/Media/" + the device path.
std::string BackupMediaPath(const std::string& devicePath);
// The name a backup's file gets: the text after the device path's last "/" or ":".
std::string BackupFileName(const std::string& devicePath);
// A Live Photo's movie in a backup: its manifest path beside the picture's device path (LiveMoviePath:
// DCIM/100APPLE/IMG_0002.HEIC gives CameraRollDomain/Media/DCIM/100APPLE/IMG_0002.MOV) and the file it is
// written to beside the picture's target, named from the target's file name alone (LiveMovieTargetPath).
// False when the picture's name gives no separate movie name.
bool BackupLiveMovie(const std::string& devicePath, const std::string& target, std::string& backupPath,
                     std::string& movieTarget);
// A Photo Database picture's name: the image id in decimal + ext (".jpg", ".bmp" or the full-resolution
// file's own extension), through the one local-name rule.
std::string PictureFileName(int64_t imageID, const std::string& ext);
// ".jpg" for stJpeg, ".bmp" for stBitmap.
std::string DecodedPictureExt(TImageStreamType format);

// Which companions an item writes beside its target (for UniqueTargetPath), by the copy's options and its
// source's kind: the Live Photo movie for a Live Photo of a device or a backup with the option on; the JPEG
// copy for a HEIC or HEIF file of a device or a backup with the option on.
unsigned ItemCompanions(const TCopyOptions& options, const TCopyItem& item, const std::string& fileName);

// Whether a new file can be made in the copy's folder as its batch holds it: a temporary file is made there and
// removed at once. False, with the system's reason in error, when it cannot, or the batch has no folder (its
// Error() says why).
bool CanWriteInFolder(const rtl::TWriteBatch& batch, std::string& error);
// The reason a copy gives when its folder cannot be written.
inline constexpr const char* kFolderNotWritable = "cannot write to the folder";
// The reason it gives when its folder was refused, as another user could have put it in place (a link, or a
// folder of theirs, where they can write): the batch's Error() says which entry and why.
inline constexpr const char* kFolderRefused = "the chosen folder is refused";
// Which of the two a copy whose folder the batch does not hold gives.
const char* FolderFailureReason(const rtl::TWriteBatch& batch);

// Copies the regular file open as source to target, which must not exist: written beside it under a
// temporary name and renamed only when no target has appeared meanwhile, as a file of the copy's batch (made
// durable with the others at the copy's end). The source is opened below its source's root without following
// links (rtl::OpenFileUnderRoot); an invalid handle fails the copy. False (error set) on any failure, leaving
// no partial target.
bool CopyToNewFile(const rtl::TFileHandle& source, const std::string& target, rtl::TWriteBatch& batch,
                   std::string& error);
// The same for bytes in memory (a decoded picture).
bool WriteNewFile(const std::string& target, const void* data, size_t size, rtl::TWriteBatch& batch,
                  std::string& error);

// ---- The JPEG copy of HEIC and HEIF pictures ----

enum TJpegCopyAction {
  jcNone,       // nothing to do (option off, another source or extension)
  jcGone,       // the copied file is not there any more (moved, or its folder swapped meanwhile): the copy fails
  jcCopyBytes,  // the file already holds a JPEG picture: copy it to output as it is
  jcConvert     // send code to the converter with input and output
};
struct TJpegCopyStep {
  TJpegCopyAction action = jcNone;
  uintptr_t code = 0;       // zentrix::ZENTRIX_HEIC_TO_JPEG (".heic") or ZENTRIX_HEIF_TO_JPEG (".heif")
  std::string input;        // the copied file
  std::string output;       // JpegCopyPath(input)
  int64_t inputBytes = -1;  // the copied file's size, when it is there
};
// Only for a copy from a connected device (iPod touch, iPhone, iPad) or a backup with the option on, and a
// copied file whose extension (any letter case) is ".heic" or ".heif". copied: that file as it stands in the
// copy's folder, opened for reading (rtl::TWriteBatch::OpenWritten: looked at in the folder the copy holds,
// never by its path), invalid when it is not there; its first bytes decide between copying and converting (the
// shared MIME checker). Its position is left where it was.
TJpegCopyStep PlanJpegCopy(const TCopyOptions& options, const std::string& copiedFile, const rtl::TFileHandle& copied);
// The item's last file after the step: the JPEG copy when it was written (outputWritten: it is a file of the
// copy's folder now), else the copied file.
std::string JpegCopyResult(const TJpegCopyStep& step, bool outputWritten);

// ---- Pacing of a device copy ----

// The next device item starts only when both its reply (206 or 205) and the end of its worker thread were
// seen. The connector sends the reply inside its handling of the request, so the reply reaches the window
// before the thread's send returns, and the thread's end comes last: a thread that ends without a reply (the
// connector is gone or refused) means none will come. Reset at the start of every copy.
class TDeviceCopyPacer {
 public:
  void Reset() { FReply = false; }
  void ReplySeen() { FReply = true; }
  // The item's thread ended; the next item starts now. True when its reply came, false when none did (the
  // item failed).
  bool ThreadEnded() {
    const bool reply = FReply;
    FReply = false;
    return reply;
  }

 private:
  bool FReply = false;
};

// The reasons of an item whose picture arrived whole while a file it writes beside it did not, followed by
// why: the item counts as failed (TCopyTally) and its picture stays.
inline constexpr const char* kNoJpegCopy = "the picture was copied, its JPEG copy was not: ";
inline constexpr const char* kNoLiveMovie = "the picture was copied, its Live Photo's movie was not: ";
// The reasons of an item a helper refused to write, as the chosen folder's path led to another folder than the
// one the copy holds open (the folder swapped for a link, or moved and another put in its place).
inline constexpr const char* kConnectorRefusedFolder =
    "the connector refused the chosen folder: its path leads to another folder now";
inline constexpr const char* kConverterRefusedFolder =
    "the converter refused the chosen folder: its path leads to another folder now";
// The reason of an item whose folder the connector did not take: its answer to being told the folder
// (ostlink::OSTLINK_COPY_FOLDER), any but kCopyFolderHeld, in words; 0 when its handling failed.
std::string ConnectorFolderRefusal(win::LRESULT result);
// The reason of a JPEG copy the converter refused: its answer to the request, any but kConvertDone, in words.
std::string ConverterRefusal(win::LRESULT result);

// ---- The end ----

// What the file manager shows at a copy's end, inside the folder chosen: the entry of that folder that is or
// holds the last file written ("/save/2024-06" for "/save/2024-06/IMG_0001.HEIC"); "" when the file does not
// lie below the folder.
std::string CopyEntryToShow(const std::string& saveDir, const std::string& lastFile);

// ---- The tally ----

struct TCopyFailure {
  std::string path;    // the target (or the source when no target was chosen)
  std::string reason;  // why
};

// What a copy did with its selection. Each selected item counts once, by the worst of what is said of it
// while it is under way: failed before as a preview before copied. A file an item writes beside its own (its
// Live Photo's movie, its JPEG copy) that is missing fails the item, whose own file stays: the numbers add up
// to the selection, the rest being the items a stopped copy never came to.
class TCopyTally {
 public:
  // A new copy of this many selected items: nothing counted yet.
  void Reset(int64_t selected = 0);
  // The next item is under way: what is said from now on is said of it.
  void NextItem();
  void Copied(const std::string& path);
  // An item that delivered only a rendition of its original (a preview picture the device kept).
  void Previewed(const std::string& path);
  // The item under way failed (or a file it writes beside its own); items > 1: that many items not taken
  // one by one failed for the one reason. Every failure is recorded with its whole reason.
  void Failed(const std::string& path, const std::string& reason, int64_t items = 1);
  // What the copy wrote could not be made durable at its end (the batch's flush failed): no file of it
  // counts as copied.
  void Unflushed(const std::string& reason) { FUnflushed = reason; }
  int64_t CopiedCount() const { return FCopied; }
  int64_t PreviewCount() const { return FPreviews; }
  int64_t FailedCount() const { return FFailed; }
  // The selected items neither copied nor failed: those a stopped copy never came to.
  int64_t NotCopiedCount() const;
  const std::vector<TCopyFailure>& Failures() const { return FFailures; }
  // The last file written, for the file manager at the end; empty when none.
  const std::string& LastFile() const { return FLastFile; }
  // The error-log line of a failure: "Copy failed: " + path + ": " + reason.
  static std::string FailureLogText(const TCopyFailure& failure);
  // The end of the copy's status line (status_text.h's CopyStatusText): the counts, the previews among them,
  // the items not copied, where the reasons are and the first failure's reason; "Copy Failed: " + the reason
  // when the flush failed (UnflushedCopyStatusText).
  std::string StatusText(bool terminated) const;
  // The same line whole, its counts in full words however long, without the reason (the line's hover).
  std::string WholeStatusText(bool terminated) const;

 private:
  enum TOutcome { toNone, toCopied, toPreview, toFailed };
  int64_t FSelected = 0;
  int64_t FCopied = 0;
  int64_t FFailed = 0;
  int64_t FPreviews = 0;
  TOutcome FItem = toNone;  // what the item under way counts as so far
  std::vector<TCopyFailure> FFailures;
  std::string FLastFile;
  std::string FUnflushed;
};

}  // namespace lumora
