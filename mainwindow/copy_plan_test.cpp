#include "mainwindow/copy_plan.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "connector/connector_protocol.h"
#include "converter/converter_protocol.h"
#include "mainwindow/logic_test_support.h"

namespace lumora {
namespace {

using testing::Exists;
using testing::HeicBytes;
using testing::JpegBytes;
using testing::ReadBytes;
using testing::TScratchFolder;
using testing::WriteBytes;

std::string Requests(const TDeviceItemPlan& plan) {
  std::string out;
  for (const TConnectorRequest& r : plan.requests) out += std::to_string(r.code) + " " + r.PayloadText() + "\n";
  return out;
}

// Names in the folder, sorted, so a test sees every file a step left behind.
std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + ";";
  return out;
}

TEST(CopyPlanTest, DeviceNamesAndPaths) {
  struct {
    const char* devicePath;
    const char* localName;
  } names[] = {
      {"/DCIM/100APPLE/IMG_0001.HEIC", "100APPLEIMG_0001.HEIC"},
      {"DCIM/101APPLE/IMG_0001.HEIC", "101APPLEIMG_0001.HEIC"},  // two IMG_0001 stay apart
      {"/dcim/100apple/clip.MOV", "100appleclip.MOV"},
      {"/PhotoData/CPLAssets/group1/ABC.JPG", "PhotoDataCPLAssetsgroup1ABC.JPG"},
      {"/DCIM/..", "_."},
      {"", "Untitled"},
      // The one local-name rule on the bytes the device gave (its table test holds the whole rule).
      {"/DCIM/100APPLE/\\..\\victim.desktop", "100APPLE_.._victim.desktop"},
      {"/DCIM/100APPLE/IMG_\xFF.JPG", "100APPLEIMG_\xEF\xBF\xBD.JPG"},
      {"/DCIM/100APPLE/IMG\x01.JPG", "100APPLEIMG_.JPG"},
  };
  for (const auto& n : names) EXPECT_EQ(DeviceLocalFileName(n.devicePath), n.localName) << n.devicePath;

  EXPECT_EQ(PhotoDatabaseDevicePath("\\Thumbs\\F1019_1.ithmb"), "/Photos/Thumbs/F1019_1.ithmb");
  EXPECT_EQ(PhotoDatabaseDevicePath("Full Resolution\\2008\\IMG_7.JPG"), "/Photos/Full Resolution/2008/IMG_7.JPG");
  EXPECT_EQ(PhotoDatabaseDevicePath("\\\\\\Thumbs\\\\a"), "/Photos/Thumbs/a");

  EXPECT_TRUE(IsPhotoLibraryItem(TMainTab::mtCameraRoll, false, "DCIM/a.JPG"));
  EXPECT_TRUE(IsPhotoLibraryItem(TMainTab::mtLibrary, true, "DCIM/a.JPG"));
  EXPECT_FALSE(IsPhotoLibraryItem(TMainTab::mtLibrary, false, "DCIM/a.JPG"));
  EXPECT_FALSE(IsPhotoLibraryItem(TMainTab::mtCameraRoll, true, ""));

  EXPECT_EQ(BackupMediaPath("DCIM/100APPLE/IMG_0005.HEIC"), "CameraRollDomain/Media/DCIM/100APPLE/IMG_0005.HEIC");
  EXPECT_EQ(BackupFileName("DCIM/100APPLE/IMG_0005.HEIC"), "IMG_0005.HEIC");
  EXPECT_EQ(BackupFileName("DCIM/100APPLE/"), "Untitled");
  EXPECT_EQ(PictureFileName(77, ".JPG"), "77.JPG");
  EXPECT_EQ(PictureFileName(77, DecodedPictureExt(stBitmap)), "77.bmp");
  EXPECT_EQ(PictureFileName(77, ".J\\PG"), "77.J_PG");
  // A name of 300 bytes fits, with its extension.
  EXPECT_EQ(DeviceLocalFileName("DCIM/100APPLE/" + std::string(300, 'n') + ".HEIC"),
            "100APPLE" + std::string(226, 'n') + ".HEIC");
}

// A device path holding "|" (or a zero byte) would move the split of the request or cut it: such an item
// fails with its reason, and nothing is sent or made for it.
TEST(CopyPlanTest, DevicePathsNoRequestCanCarryFailTheItem) {
  TScratchFolder dir;
  TCopyOptions options;
  options.target.saveDir = dir.Path();
  options.target.byAlbum = true;
  TCopyItem item;
  item.albumName = "Trip";
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(dir.Path()));
  for (const std::string& path : {std::string("DCIM/100APPLE/IMG_0003.JPG|/home/u/.config/x.conf"),
                                  std::string("DCIM/100APPLE/IMG_0003.JPG\0|/x", 30)}) {
    item.devicePath = path;
    const TDeviceItemPlan plan = PlanDeviceLibraryFile(options, item, batch);
    EXPECT_TRUE(plan.requests.empty());
    EXPECT_NE(plan.error.find("no request can carry"), std::string::npos) << plan.error;
  }
  RPhotoDatabaseThumbImage record;
  record.filePath = "\\Thumbs\\F1|x";
  EXPECT_TRUE(PlanDevicePhotoDatabasePicture(options, item, "", &record, batch).requests.empty());
  EXPECT_TRUE(PlanDevicePhotoDatabasePicture(options, item, "Full|x.JPG", &record, batch).requests.empty());
  EXPECT_EQ(Listing(dir.Path()), "");
  // The copy's folder travels with every plan that sends something.
  item.devicePath = "DCIM/100APPLE/IMG_0003.JPG";
  EXPECT_EQ(PlanDeviceLibraryFile(options, item, batch).copyFolder, dir.Path());
}

TEST(CopyPlanTest, LibraryFileSendsTheLiveMovieFirstAndFollowsTheFinalName) {
  TScratchFolder dir;
  const std::string& s = dir.Path();
  TCopyOptions options;
  options.target.saveDir = s;
  options.livePhoto = true;
  options.convertHeic = true;
  options.kind = itiPhone;
  options.dataDir = "/data/";
  TCopyItem item;
  item.devicePath = "/DCIM/100APPLE/IMG_0002.HEIC";
  item.isLivePhoto = true;
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(s));

  TDeviceItemPlan plan = PlanDeviceLibraryFile(options, item, batch);
  EXPECT_TRUE(plan.error.empty());
  EXPECT_EQ(Requests(plan), "211 /DCIM/100APPLE/IMG_0002.MOV|" + s + "100APPLEIMG_0002.MOV\n" +
                                "201 /DCIM/100APPLE/IMG_0002.HEIC|" + s + "100APPLEIMG_0002.HEIC\n");
  EXPECT_EQ(plan.targetPath, s + "100APPLEIMG_0002.HEIC");
  EXPECT_FALSE(plan.decodeRange);

  // The same photo again: a new name, and its movie follows it.
  WriteBytes(plan.targetPath, "photo");
  plan = PlanDeviceLibraryFile(options, item, batch);
  EXPECT_EQ(Requests(plan), "211 /DCIM/100APPLE/IMG_0002.MOV|" + s + "100APPLEIMG_0002(1).MOV\n" +
                                "201 /DCIM/100APPLE/IMG_0002.HEIC|" + s + "100APPLEIMG_0002(1).HEIC\n");

  // Only the JPEG copy's name is taken: the photo moves on too.
  WriteBytes(s + "100APPLEIMG_0003.HEIC.jpg", "older copy");
  item.devicePath = "/DCIM/100APPLE/IMG_0003.HEIC";
  item.isLivePhoto = false;
  EXPECT_EQ(Requests(PlanDeviceLibraryFile(options, item, batch)),
            "201 /DCIM/100APPLE/IMG_0003.HEIC|" + s + "100APPLEIMG_0003(1).HEIC\n");

  // Option off, or not a Live Photo: no movie request.
  options.livePhoto = false;
  item.isLivePhoto = true;
  EXPECT_EQ(Requests(PlanDeviceLibraryFile(options, item, batch)),
            "201 /DCIM/100APPLE/IMG_0003.HEIC|" + s + "100APPLEIMG_0003(1).HEIC\n");
  // A Live Photo whose file is the movie itself has no separate movie to ask for.
  TCopyOptions liveOn = options;
  liveOn.livePhoto = true;
  TCopyItem movie = item;
  movie.devicePath = "/DCIM/100APPLE/IMG_0004.MOV";
  EXPECT_EQ(Requests(PlanDeviceLibraryFile(liveOn, movie, batch)),
            "201 /DCIM/100APPLE/IMG_0004.MOV|" + s + "100APPLEIMG_0004.MOV\n");

  // Sub-folders from the options; the missing folder is made.
  options.target.byAlbum = true;
  item.albumName = "Trip";
  plan = PlanDeviceLibraryFile(options, item, batch);
  EXPECT_EQ(plan.targetPath, s + "Trip/100APPLEIMG_0003.HEIC");
  EXPECT_TRUE(Exists(s + "Trip"));

  // A folder that cannot be made: the plan says why and sends nothing.
  WriteBytes(s + "Blocked", "x");
  options.target.saveDir = s + "Blocked/";
  plan = PlanDeviceLibraryFile(options, item, batch);
  EXPECT_FALSE(plan.error.empty());
  EXPECT_TRUE(plan.requests.empty());
}

TEST(CopyPlanTest, PhotoDatabasePictureByFullResolutionOrByteRange) {
  TScratchFolder dir;
  const std::string& s = dir.Path();
  TCopyOptions options;
  options.target = TTargetPathOptions{s, true, false, true, 1};  // sub-folders do not apply here
  options.dataDir = "/data/";
  TCopyItem item;
  item.imageID = 77;
  item.albumName = "Trip";
  RPhotoDatabaseThumbImage record;
  record.filePath = "\\Thumbs\\F1019_1.ithmb";
  record.offset = 123456;
  record.imageFilesize = 20000;
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(s));

  TDeviceItemPlan plan = PlanDevicePhotoDatabasePicture(options, item, "", &record, batch);
  EXPECT_EQ(Requests(plan), "200 /Photos/Thumbs/F1019_1.ithmb<123456>20000|/data/pdbb.qlx\n");
  EXPECT_TRUE(plan.decodeRange);
  EXPECT_EQ(plan.targetPath, s + "77.jpg");

  options.format = stBitmap;
  WriteBytes(s + "77.bmp", "older");
  EXPECT_EQ(PlanDevicePhotoDatabasePicture(options, item, "", &record, batch).targetPath, s + "77(1).bmp");

  plan = PlanDevicePhotoDatabasePicture(options, item, "Full Resolution\\2008\\05\\IMG_7.JPG", &record, batch);
  EXPECT_EQ(Requests(plan), "201 /Photos/Full Resolution/2008/05/IMG_7.JPG|" + s + "77.JPG\n");
  EXPECT_FALSE(plan.decodeRange);

  plan = PlanDevicePhotoDatabasePicture(options, item, "", nullptr, batch);
  EXPECT_FALSE(plan.error.empty());
  EXPECT_TRUE(plan.requests.empty());

  // A record larger than any thumbnail record is not asked for: the item fails with its reason.
  RPhotoDatabaseThumbImage huge = record;
  huge.imageFilesize = ostlink::kMaxRangeBytes + 1;
  plan = PlanDevicePhotoDatabasePicture(options, item, "", &huge, batch);
  EXPECT_NE(plan.error.find("larger than a thumbnail record"), std::string::npos) << plan.error;
  EXPECT_TRUE(plan.requests.empty());

  // The name is made free in the folder the copy holds, not where its path leads by now.
  WriteBytes(s + "save/77.bmp", "older");
  WriteBytes(s + "other/77(1).bmp", "another folder's");
  ASSERT_TRUE(batch.Begin(s + "save"));
  options.target.saveDir = s + "save/";
  ASSERT_EQ(::rename((s + "save").c_str(), (s + "moved").c_str()), 0);
  ASSERT_EQ(::symlink((s + "other").c_str(), (s + "save").c_str()), 0);
  EXPECT_EQ(PlanDevicePhotoDatabasePicture(options, item, "", &record, batch).targetPath, s + "save/77(1).bmp");
}

TEST(CopyPlanTest, CompanionsBySourceAndOptions) {
  TCopyItem live;
  live.isLivePhoto = true;
  TCopyItem still;
  struct {
    TiDeviceType kind;
    const TCopyItem* item;
    bool liveOption, convertOption;
    const char* name;
    unsigned expected;
  } cases[] = {
      {itiPhone, &live, true, true, "A.HEIC", tcLiveMovie | tcJpegCopy},
      {itiPhone, &live, false, true, "A.HEIC", tcJpegCopy},
      {itiPad, &still, true, true, "A.heif", tcJpegCopy},
      {itiPodTouch, &live, true, true, "A.HEIC", tcLiveMovie | tcJpegCopy},
      {itiPhone, &live, true, true, "A.JPG", tcLiveMovie},
      {itiTunes, &live, true, true, "A.HEIC", tcLiveMovie | tcJpegCopy},  // a backup holds the movie too
      {itiTunes, &live, false, true, "A.HEIC", tcJpegCopy},
      {itiPodWindows, &live, true, true, "A.HEIC", tcNone},  // iPods and caches are never converted
      {itiPodMAC, &live, true, true, "A.HEIC", tcNone},
      {itiTunesCache, &still, true, true, "A.HEIC", tcNone},
      {itiPhone, &still, true, false, "A.HEIC", tcNone},
      {itNone, &live, true, true, "A.HEIC", tcNone},  // no source: nothing applies
  };
  for (const auto& c : cases) {
    TCopyOptions options;
    options.kind = c.kind;
    options.livePhoto = c.liveOption;
    options.convertHeic = c.convertOption;
    EXPECT_EQ(ItemCompanions(options, *c.item, c.name), c.expected) << c.kind << " " << c.name;
  }
  // A copy that opened no panel takes the choices an unchanged panel gives: no sub-folders, the others on.
  const TCopyOptions unchanged;
  EXPECT_FALSE(unchanged.target.byAlbum || unchanged.target.byPerson || unchanged.target.byTakenDate);
  EXPECT_TRUE(unchanged.fullResolution && unchanged.livePhoto && unchanged.convertHeic);
  EXPECT_EQ(unchanged.target.dateFormatIndex, 1);
}

TEST(CopyPlanTest, BackupLiveMovieBesideThePicture) {
  struct {
    const char* devicePath;
    const char* target;
    bool found;
    const char* backupPath;
    const char* movieTarget;
  } cases[] = {
      {"DCIM/100APPLE/IMG_0002.HEIC", "/out/IMG_0002.HEIC", true, "CameraRollDomain/Media/DCIM/100APPLE/IMG_0002.MOV",
       "/out/IMG_0002.MOV"},
      // The target took a name of its own: the movie follows it.
      {"DCIM/100APPLE/IMG_0002.heic", "/out/2024-06/IMG_0002(1).heic", true,
       "CameraRollDomain/Media/DCIM/100APPLE/IMG_0002.MOV", "/out/2024-06/IMG_0002(1).MOV"},
      {"DCIM/100APPLE/IMG_0003.mov", "/out/IMG_0003.mov", false, "", ""},  // a movie is no Live Photo picture
      {"DCIM/100APPLE/NOEXT", "/out/NOEXT", false, "", ""},
      // The name is cut at ":" but the extension came from after "/": the movie still lies beside the picture,
      // never in a sibling folder whose name happens to hold the extension.
      {"DCIM/100APPLE/IMG:.01", "/home/a/Backup 2024.12.01/_01", true, "CameraRollDomain/Media/DCIM/100APPLE/IMG:.MOV",
       "/home/a/Backup 2024.12.01/_01.MOV"},
  };
  for (const auto& c : cases) {
    std::string backupPath, movieTarget;
    EXPECT_EQ(BackupLiveMovie(c.devicePath, c.target, backupPath, movieTarget), c.found) << c.devicePath;
    if (c.found) {
      EXPECT_EQ(backupPath, c.backupPath);
      EXPECT_EQ(movieTarget, c.movieTarget);
    }
  }
}

TEST(CopyPlanTest, JpegCopyConvertsOnlyHeicAndHeifThatAreNotJpegAlready) {
  TScratchFolder dir;
  const std::string& s = dir.Path();
  WriteBytes(s + "a.HEIC", HeicBytes());
  WriteBytes(s + "b.heif", HeicBytes());
  WriteBytes(s + "c.HEIC", JpegBytes());
  WriteBytes(s + "d.jpg", JpegBytes());
  WriteBytes(s + "e.HEIC/f.jpg", JpegBytes());

  struct {
    const char* file;
    TiDeviceType kind;
    bool option;
    TJpegCopyAction action;
    uintptr_t code;
  } cases[] = {
      {"a.HEIC", itiPhone, true, jcConvert, 601},   {"b.heif", itiPodTouch, true, jcConvert, 602},
      {"a.HEIC", itiTunes, true, jcConvert, 601},   {"c.HEIC", itiPhone, true, jcCopyBytes, 0},
      {"a.HEIC", itiPhone, false, jcNone, 0},       {"a.HEIC", itiPodWindows, true, jcNone, 0},
      {"a.HEIC", itiTunesCache, true, jcNone, 0},   {"d.jpg", itiPhone, true, jcNone, 0},
      {"e.HEIC/f.jpg", itiPhone, true, jcNone, 0},  // the folder's name does not make it a HEIC file
      {"missing.HEIC", itiPhone, true, jcGone, 0},  // just copied, and gone: its JPEG copy fails
      {"missing.HEIC", itiPhone, false, jcNone, 0},
  };
  auto options = [](TiDeviceType kind, bool convert) {
    TCopyOptions o;
    o.kind = kind;
    o.convertHeic = convert;
    return o;
  };
  // The copied file as the copy's folder holds it, opened as the copy opens it (none when it is not there).
  auto copied = [&](const std::string& file) { return rtl::OpenFileUnderRoot(s, file); };
  for (const auto& c : cases) {
    const TJpegCopyStep step = PlanJpegCopy(options(c.kind, c.option), s + c.file, copied(c.file));
    EXPECT_EQ(step.action, c.action) << c.file;
    EXPECT_EQ(step.code, c.code) << c.file;
    EXPECT_EQ(step.output, s + c.file + ".jpg");
    if (c.action == jcConvert || c.action == jcCopyBytes)
      EXPECT_EQ(step.inputBytes, static_cast<int64_t>(ReadBytes(s + c.file).size())) << c.file;
  }

  // A JPEG under a HEIC name: copied to the ".jpg" name, which becomes the item's last file once written.
  const rtl::TFileHandle picture = copied("c.HEIC");
  const TJpegCopyStep step = PlanJpegCopy(options(itiPhone, true), s + "c.HEIC", picture);
  EXPECT_EQ(JpegCopyResult(step, false), s + "c.HEIC");
  std::string error;
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(s));
  ASSERT_TRUE(CopyToNewFile(picture, step.output, batch, error)) << error;
  EXPECT_EQ(ReadBytes(s + "c.HEIC.jpg"), JpegBytes()) << "the whole file, whatever its first bytes' reading did";
  EXPECT_EQ(JpegCopyResult(step, true), s + "c.HEIC.jpg");
  // A conversion that wrote nothing leaves the copied file as the last file.
  EXPECT_EQ(JpegCopyResult(PlanJpegCopy(options(itiPhone, true), s + "a.HEIC", copied("a.HEIC")), false), s + "a.HEIC");
}

TEST(CopyPlanTest, NewFilesNeverOverwriteAndLeaveNothingHalfWritten) {
  TScratchFolder dir;
  const std::string& s = dir.Path();
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  WriteBytes(s + "src/big.bin", big);
  std::string error;
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(s));

  auto source = [&](const char* name) { return rtl::OpenFileUnderRoot(s + "src", name); };
  EXPECT_FALSE(CopyToNewFile(source("big.bin"), s + "out/big.bin", batch, error));  // no folder "out" yet
  EXPECT_FALSE(error.empty());
  testing::MakeFolder(s + "out");
  ASSERT_TRUE(CopyToNewFile(source("big.bin"), s + "out/big.bin", batch, error)) << error;
  EXPECT_EQ(ReadBytes(s + "out/big.bin"), big);

  // An existing target is left as it was.
  WriteBytes(s + "out/keep.bin", "mine");
  EXPECT_FALSE(CopyToNewFile(source("big.bin"), s + "out/keep.bin", batch, error));
  EXPECT_EQ(ReadBytes(s + "out/keep.bin"), "mine");
  EXPECT_FALSE(WriteNewFile(s + "out/keep.bin", "new", 3, batch, error));
  EXPECT_EQ(ReadBytes(s + "out/keep.bin"), "mine");

  // A missing source, a folder or a link as source: nothing appears.
  symlink((s + "src/big.bin").c_str(), (s + "src/link.bin").c_str());
  EXPECT_FALSE(CopyToNewFile(source("missing"), s + "out/missing", batch, error));
  EXPECT_FALSE(CopyToNewFile(rtl::OpenFileUnderRoot(s, "src"), s + "out/folder", batch, error));
  EXPECT_FALSE(CopyToNewFile(source("link.bin"), s + "out/link.bin", batch, error));
  EXPECT_TRUE(WriteNewFile(s + "out/77.jpg", "pic", 3, batch, error)) << error;
  EXPECT_EQ(Listing(s + "out"), "77.jpg;big.bin;keep.bin;");  // no temporary files left

  // Whatever composed a target, the batch's gate keeps it inside the chosen folder, and says why not.
  ASSERT_TRUE(batch.Begin(s + "out"));
  testing::MakeFolder(s + "elsewhere");
  symlink((s + "elsewhere").c_str(), (s + "out/linked").c_str());
  const struct {
    std::string target;
    const char* why;
  } refused[] = {{s + "elsewhere/x.bin", "outside the chosen folder"},
                 {s + "out/linked/x.bin", "a folder on its way is a link"},
                 {s + "out/../elsewhere/y.bin", "outside the chosen folder"}};
  for (const auto& r : refused) {
    EXPECT_FALSE(CopyToNewFile(source("big.bin"), r.target, batch, error)) << r.target;
    EXPECT_NE(error.find(r.why), std::string::npos) << error;
    EXPECT_FALSE(WriteNewFile(r.target, "x", 1, batch, error)) << r.target;
    EXPECT_NE(error.find(r.why), std::string::npos) << error;
  }
  EXPECT_EQ(Listing(s + "elsewhere"), "");
  unlink((s + "out/linked").c_str());

  if (geteuid() != 0) {
    chmod((s + "out").c_str(), 0555);
    EXPECT_FALSE(CopyToNewFile(source("big.bin"), s + "out/ro.bin", batch, error));
    EXPECT_FALSE(error.empty());
    chmod((s + "out").c_str(), 0755);
  }
}

TEST(CopyPlanTest, TheConnectorsReportSaysOriginalRenditionOrNothing) {
  struct {
    const char* planned;
    const char* reported;
    TWrittenKind kind;
  } cases[] = {
      {"/s/A.HEIC", "/s/A.HEIC", wkOriginal},
      {"/s/A.HEIC", "/s/A(1).HEIC", wkOriginal},  // the name was taken meanwhile
      {"/s/A.HEIC", "/s/A(12).HEIC", wkOriginal},
      {"/s/A", "/s/A(2)", wkOriginal},
      {"/s/A.HEIC", "/s/A.HEIC.JPG", wkRendition},
      {"/s/A.HEIC", "/s/A.HEIC.poster.JPG", wkRendition},
      {"/s/A.HEIC", "/s/A.HEIC(1).JPG", wkRendition},  // a rendition whose name was taken
      {"/s/A", "/s/A.jpg", wkRendition},
      {"/s/A.HEIC", "", wkNone},
      {"/s/A.HEIC", "/t/A.HEIC", wkNone},
      {"/s/A.HEIC", "/s/Sub/A.HEIC", wkNone},
      {"/s/A.HEIC", "/s/B.HEIC", wkNone},
      {"/s/A.HEIC", "/s/A(x).HEIC", wkNone},
      {"/s/A.HEIC", "/s/A().HEIC", wkNone},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyWrittenFile(c.planned, c.reported), c.kind) << c.reported;
}

TEST(CopyPlanTest, PacerWaitsForReplyAndThreadEndAndNeverForALostReply) {
  TDeviceCopyPacer pacer;
  // Item 1: reply, then thread end.
  pacer.ReplySeen();
  EXPECT_TRUE(pacer.ThreadEnded());
  // Item 2: the connector died: the thread ends without a reply.
  EXPECT_FALSE(pacer.ThreadEnded());
  // Item 3 starts clean.
  pacer.ReplySeen();
  EXPECT_TRUE(pacer.ThreadEnded());
  // A reply left over from a stopped copy does not count for the next copy.
  pacer.ReplySeen();
  pacer.Reset();
  EXPECT_FALSE(pacer.ThreadEnded());
}

// A helper that does not take the chosen folder says why in its answer, and the item's reason in the log says
// it in words: the folder swapped for another, removed or unreadable, named without its identity, the helper
// failing, or the picture not found where the copy put it. Before, every refusal read "its path leads to another
// folder now".
TEST(CopyPlanTest, AHelpersRefusalIsWordedByItsAnswer) {
  const struct {
    win::LRESULT answer;
    const char* reason;
  } connector[] = {
      {ostlink::kCopyFolderRefused, "the connector refused the chosen folder: its path leads to another folder now"},
      {1000 + ENOENT, "the connector refused the chosen folder: it cannot be opened (No such file or directory)"},
      {1000 + EACCES, "the connector refused the chosen folder: it cannot be opened (Permission denied)"},
      {1000 + EMFILE, "the connector refused the chosen folder: it cannot be opened (Too many open files)"},
      {ostlink::kCopyFolderUnidentified, "the connector refused the chosen folder: it was named without its identity"},
      {0, "the connector failed as it was told the chosen folder"},
      {ostlink::kCopyFolderReleased, "the connector gave an unknown answer (3) to the chosen folder"},
      {1000, "the connector gave an unknown answer (1000) to the chosen folder"},
      {2000, "the connector gave an unknown answer (2000) to the chosen folder"},
  };
  for (const auto& c : connector) EXPECT_EQ(ConnectorFolderRefusal(c.answer), c.reason) << c.answer;
  const struct {
    win::LRESULT answer;
    const char* reason;
  } converter[] = {
      {zentrix::kConvertFolderRefused, "the converter refused the chosen folder: its path leads to another folder now"},
      {1000 + ENOENT, "the converter refused the chosen folder: it cannot be opened (No such file or directory)"},
      {1000 + ENOTDIR, "the converter refused the chosen folder: it cannot be opened (Not a directory)"},
      {zentrix::kConvertFolderUnidentified,
       "the converter refused the chosen folder: it was named without its identity"},
      {zentrix::kConvertInputOutside, "the converter refused the picture: it lies outside the chosen folder"},
      {2000 + ELOOP,
       "the converter could not open the picture in the chosen folder (Too many levels of symbolic links)"},
      {2000 + ENOENT, "the converter could not open the picture in the chosen folder (No such file or directory)"},
      {1, "the converter gave an unknown answer (1)"},
      {3000, "the converter gave an unknown answer (3000)"},
  };
  for (const auto& c : converter) EXPECT_EQ(ConverterRefusal(c.answer), c.reason) << c.answer;
}

TEST(CopyPlanTest, TallyStatusCountsFailures) {
  TCopyTally tally;
  EXPECT_EQ(tally.StatusText(false), "Copy Finished");
  EXPECT_EQ(tally.StatusText(true), "Copy Terminated: 0 copied, 0 failed");
  for (const char* path : {"/out/a.jpg", "/out/b.jpg"}) {
    tally.NextItem();
    tally.Copied(path);
  }
  EXPECT_EQ(tally.StatusText(false), "Copy Finished");
  EXPECT_EQ(tally.StatusText(true), "Copy Terminated: 2 copied, 0 failed");
  tally.NextItem();
  tally.Failed("/out/c.jpg", "device removed");
  tally.NextItem();
  tally.Failed("/out/d.jpg", "the file is no longer there");
  EXPECT_EQ(tally.CopiedCount(), 2);
  EXPECT_EQ(tally.FailedCount(), 2);
  EXPECT_EQ(tally.LastFile(), "/out/b.jpg");
  // The first failure's reason, not the last one's.
  EXPECT_EQ(tally.StatusText(false), "Copy Finished: 2 copied, 2 failed (see log); device removed");
  EXPECT_EQ(tally.StatusText(true), "Copy Terminated: 2 copied, 2 failed (see log); device removed");
  EXPECT_EQ(tally.WholeStatusText(true), "Copy Terminated: 2 copied, 2 failed (see log)");
  // Items that delivered only a rendition are told apart from whole copies.
  TCopyTally previews;
  previews.NextItem();
  previews.Copied("/out/a.jpg");
  previews.NextItem();
  previews.Previewed("/out/b.HEIC.JPG");
  EXPECT_EQ(previews.StatusText(false), "Copy Finished: 1 copied, 1 as previews");
  EXPECT_EQ(previews.StatusText(true), "Copy Terminated: 1 copied, 1 as previews, 0 failed");
  EXPECT_EQ(previews.LastFile(), "/out/b.HEIC.JPG");
  previews.NextItem();
  previews.Failed("/out/c.jpg", "gone");
  EXPECT_EQ(previews.StatusText(true), "Copy Terminated: 1 copied, 1 as previews, 1 failed (see log)");
  EXPECT_EQ(TCopyTally::FailureLogText(tally.Failures()[0]), "Copy failed: /out/c.jpg: device removed");
  tally.Reset();
  EXPECT_EQ(tally.StatusText(false), "Copy Finished");
  EXPECT_TRUE(tally.LastFile().empty());
}

// Each selected item counts once, by the worst of what was said of it: a picture whose JPEG copy or Live
// Photo's movie is missing is one failed item (its picture stays), however many of its files failed; the
// items a stopped copy never came to make up the rest of the selection. Before, such a picture counted as
// copied and as failed, and a stopped copy's numbers added up to more than its selection.
TEST(CopyPlanTest, TallyCountsEachItemOnceAndAddsUpToTheSelection) {
  enum TEvent { evNext, evCopied, evPreview, evFailed };
  struct Case {
    const char* what;
    int64_t selected;
    std::vector<TEvent> events;
    int64_t copied, previews, failed, notCopied;
  } cases[] = {
      {"a picture without its JPEG copy", 3, {evNext, evCopied, evFailed, evNext, evCopied}, 1, 0, 1, 1},
      {"neither its movie nor its JPEG copy", 2, {evNext, evCopied, evFailed, evFailed, evNext, evCopied}, 1, 0, 1, 0},
      {"a preview without its JPEG copy", 1, {evNext, evPreview, evFailed}, 0, 0, 1, 0},
      {"a copy that turned out a preview", 1, {evNext, evCopied, evPreview}, 0, 1, 0, 0},
      {"a failed item stays failed", 1, {evNext, evFailed, evCopied, evPreview}, 0, 0, 1, 0},
      {"stopped while the second was under way", 4, {evNext, evCopied, evNext}, 1, 0, 0, 3},
      // The copy: 307 photos, stopped after 102, the JPEG copy of one of them missing.
      {"stopped after a JPEG copy failed", 307, {}, 101, 0, 1, 205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TEvent> events = c.events;
    if (events.empty()) {
      for (int i = 0; i < 102; ++i) events.insert(events.end(), {evNext, evCopied});
      events.insert(events.begin() + 12, evFailed);  // the sixth item's JPEG copy
      events.push_back(evNext);                      // the item under way when Stop came
    }
    TCopyTally tally;
    tally.Reset(c.selected);
    for (TEvent e : events) {
      switch (e) {
        case evNext: tally.NextItem(); break;
        case evCopied: tally.Copied("/out/a.HEIC"); break;
        case evPreview: tally.Previewed("/out/a.HEIC.JPG"); break;
        case evFailed: tally.Failed("/out/a.HEIC", std::string(kNoJpegCopy) + "the converter ended"); break;
      }
    }
    EXPECT_EQ(tally.CopiedCount(), c.copied);
    EXPECT_EQ(tally.PreviewCount(), c.previews);
    EXPECT_EQ(tally.FailedCount(), c.failed);
    EXPECT_EQ(tally.NotCopiedCount(), c.notCopied);
    EXPECT_EQ(tally.CopiedCount() + tally.PreviewCount() + tally.FailedCount() + tally.NotCopiedCount(), c.selected);
  }
  // Every failure keeps its whole reason for the error log, also when its item counted failed already.
  TCopyTally tally;
  tally.Reset(1);
  tally.NextItem();
  tally.Copied("/out/a.HEIC");
  tally.Failed("/out/a.HEIC", std::string(kNoLiveMovie) + "the connector did not copy it");
  tally.Failed("/out/a.HEIC", std::string(kNoJpegCopy) + "the converter could not be started");
  ASSERT_EQ(tally.Failures().size(), 2u);
  EXPECT_EQ(TCopyTally::FailureLogText(tally.Failures()[1]),
            "Copy failed: /out/a.HEIC: the picture was copied, its JPEG copy was not: the converter could not be "
            "started");
  EXPECT_EQ(tally.Failures()[0].reason,
            "the picture was copied, its Live Photo's movie was not: the connector did not copy it");
  EXPECT_EQ(tally.StatusText(false), "Copy Failed: 0 copied, 1 failed (see log)");
  // Many items that fail for one reason before any is taken (a folder that cannot be written).
  tally.Reset(5);
  tally.Failed("/out/", kFolderNotWritable, 5);
  EXPECT_EQ(tally.StatusText(false), "Copy Failed: 0 copied, 5 failed (see log)");
  EXPECT_EQ(tally.NotCopiedCount(), 0);
  // A copy that ended with items it neither copied nor failed does not say "Copy Finished" alone.
  tally.Reset(3);
  tally.NextItem();
  tally.Copied("/out/a.jpg");
  EXPECT_EQ(tally.StatusText(false), "Copy Finished: 1 copied, 0 failed, 2 not copied");
}

// The file manager shows the folder chosen, with what the copy put there selected.
TEST(CopyPlanTest, TheEndShowsAnEntryOfTheFolderChosen) {
  struct {
    const char* save;
    const char* last;
    const char* shown;
  } cases[] = {
      {"/home/a/Pictures/", "/home/a/Pictures/IMG_0001.HEIC.jpg", "/home/a/Pictures/IMG_0001.HEIC.jpg"},
      {"/home/a/Pictures/", "/home/a/Pictures/2024-06/IMG_0001.HEIC", "/home/a/Pictures/2024-06"},
      {"/home/a/Pictures", "/home/a/Pictures/Rome Paris/2024-06-01/77.jpg", "/home/a/Pictures/Rome Paris"},
      {"/home/a/Pictures/", "/home/a/Pictures2/IMG_0001.JPG", ""},  // another folder
      {"/home/a/Pictures/", "/home/a/Pictures/", ""},
      {"", "/home/a/Pictures/IMG_0001.JPG", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CopyEntryToShow(c.save, c.last), c.shown) << c.last;
}

}  // namespace
}  // namespace lumora
