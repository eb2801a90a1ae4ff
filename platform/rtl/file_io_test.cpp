#include "platform/rtl/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/rtl/exception_boundary.h"
#include "testing/support/folder_swapper.h"
#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
 protected:
  // Read back independently of the file layer under test.
  std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::vector<std::string> Names() { return Tmp.Names(); }
  const testsupport::TempDir Tmp{"lumora-fileio"};
  const fs::path Dir = Tmp.Path();
};

TEST_F(FileIoTest, ReplacesWholeFileAndLeavesNothingElse) {
  const std::string target = (Dir / "a.txt").string();
  std::ofstream(target) << "old";
  ASSERT_TRUE(rtl::ReplaceFileAtomically(target, std::string_view("new contents")));
  EXPECT_EQ(Read(target), "new contents");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(FileIoTest, FailedWriteKeepsTargetAndRemovesTemporary) {
  const std::string target = (Dir / "a.txt").string();
  std::ofstream(target) << "old";
  EXPECT_FALSE(rtl::ReplaceFileAtomically(target, [](int fd) {
    rtl::WriteFull(fd, "partial", 7);
    return false;
  }));
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
  // An uncommitted writer cleans up when it goes.
  {
    rtl::TReplacingFile w;
    ASSERT_TRUE(w.Open(target));
    ASSERT_TRUE(w.Write("x"));
    EXPECT_TRUE(fs::exists(w.TemporaryPath()));
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"a.txt"});
}

TEST_F(FileIoTest, LongTargetNamesWork) {
  // 255 bytes is the longest name a Linux file system takes; the temporary name must not grow with it.
  for (size_t len : {200u, 242u, 255u}) {
    const std::string target = (Dir / std::string(len, 'n')).string();
    ASSERT_TRUE(rtl::ReplaceFileAtomically(target, std::string_view("x"))) << len;
    EXPECT_EQ(Read(target), "x");
    fs::remove(target);
  }
}

TEST_F(FileIoTest, ModesFollowUmaskOrArePrivate) {
  const mode_t old = umask(022);
  const std::string shared = (Dir / "s").string(), priv = (Dir / "p").string();
  ASSERT_TRUE(rtl::ReplaceFileAtomically(shared, std::string_view("1")));
  ASSERT_TRUE(rtl::ReplaceFileAtomically(priv, std::string_view("2"), rtl::TFileAccess::faPrivate));
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileIoTest, MissingFolderFails) {
  EXPECT_FALSE(rtl::ReplaceFileAtomically((Dir / "no" / "a").string(), std::string_view("x")));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileIoTest, WholeFileReads) {
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const std::string p = (Dir / "big").string();
  ASSERT_TRUE(rtl::ReplaceFileAtomically(p, big));
  std::string s;
  ASSERT_TRUE(rtl::ReadWholeFile(p, s));
  EXPECT_EQ(s, big);
  std::vector<uint8_t> v;
  ASSERT_TRUE(rtl::ReadWholeFile(p, v));
  EXPECT_EQ(v.size(), big.size());
  EXPECT_FALSE(rtl::ReadWholeFile(p, s, 1000));
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(s.empty());
  // Files whose size stat does not tell (proc files say 0) are read to their end.
  ASSERT_TRUE(rtl::ReadWholeFile("/proc/self/status", s));
  EXPECT_NE(s.find("Pid:"), std::string::npos);
  // A folder is refused, not opened.
  EXPECT_FALSE(rtl::ReadWholeFile(Dir.string(), s));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(rtl::ReadWholeFile((Dir / "missing").string(), s));
}

TEST_F(FileIoTest, PipeIsRefusedWithoutWaitingForAWriter) {
  const std::string fifo = (Dir / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&] {
    std::string s;
    const bool ok = rtl::ReadWholeFile(fifo, s);
    return std::make_pair(ok, errno);
  });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Free the blocked open so that the test ends, then report it.
    rtl::TFileHandle writer = rtl::OpenFile(fifo, O_WRONLY | O_NONBLOCK);
    opened.wait();
    FAIL() << "opening a pipe waited for a writer";
  }
  const auto [ok, error] = opened.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, EINVAL);
}

TEST_F(FileIoTest, ReplacingFileCanBeReadBackBeforeCommit) {
  // A cached write stream on the temporary descriptor reads back what it wrote.
  const std::string target = (Dir / "a").string();
  rtl::TReplacingFile w;
  ASSERT_TRUE(w.Open(target));
  ASSERT_TRUE(w.Write("hello"));
  char back[5] = {};
  EXPECT_EQ(rtl::PreadFull(w.Fd(), back, 5, 0), 5);
  EXPECT_EQ(std::string(back, 5), "hello");
  ASSERT_TRUE(w.Commit());
  EXPECT_EQ(Read(target), "hello");
}

TEST_F(FileIoTest, CommitIfAbsentNeverReplaces) {
  const std::string target = (Dir / "a").string();
  {
    rtl::TReplacingFile w;
    ASSERT_TRUE(w.Open(target));
    ASSERT_TRUE(w.Write("first"));
    ASSERT_TRUE(w.CommitIfAbsent());
  }
  EXPECT_EQ(Read(target), "first");
  rtl::TReplacingFile w;
  ASSERT_TRUE(w.Open(target));
  ASSERT_TRUE(w.Write("second"));
  EXPECT_FALSE(w.CommitIfAbsent());
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(target), "first");
  EXPECT_EQ(Names(), std::vector<std::string>{"a"});
}

TEST_F(FileIoTest, CommitUnderFreeNameTakesTheNextNumberedName) {
  const std::string target = (Dir / "IMG.JPG.JPG").string();
  std::ofstream(target) << "the user's";
  std::ofstream(Dir / "IMG.JPG(1).JPG") << "also the user's";
  fs::create_symlink("/nonexistent", Dir / "IMG.JPG(2).JPG");  // a dangling link is a taken name too
  std::string committed;
  rtl::TReplacingFile w;
  ASSERT_TRUE(w.Open(target));
  ASSERT_TRUE(w.Write("copy"));
  ASSERT_TRUE(w.CommitUnderFreeName(&committed));
  EXPECT_EQ(committed, (Dir / "IMG.JPG(3).JPG").string());
  EXPECT_EQ(Read(committed), "copy");
  EXPECT_EQ(Read(target), "the user's");
  EXPECT_EQ(Read(Dir / "IMG.JPG(1).JPG"), "also the user's");
  EXPECT_TRUE(fs::is_symlink(Dir / "IMG.JPG(2).JPG"));
  EXPECT_EQ(rtl::NumberedFileName("/a.b/name", 4), "/a.b/name(4)");
  EXPECT_EQ(rtl::NumberedFileName("x.tar.gz", 1), "x.tar(1).gz");
}

// A source's links never lead a read out of it: not the last name, not a folder on the way.
TEST_F(FileIoTest, OpenUnderRootFollowsNoLinkBelowTheRoot) {
  fs::create_directories(Dir / "root/DCIM/100APPLE");
  fs::create_directories(Dir / "private");
  std::ofstream(Dir / "private/key") << "secret";
  std::ofstream(Dir / "root/DCIM/100APPLE/IMG_1.JPG") << "photo";
  fs::create_symlink(Dir / "private/key", Dir / "root/DCIM/100APPLE/IMG_2.JPG");
  fs::create_symlink(Dir / "private", Dir / "root/DCIM/999LINK");
  fs::create_symlink(Dir / "root", Dir / "via-link");
  const std::string root = (Dir / "root").string();

  rtl::TFileHandle f = rtl::OpenFileUnderRoot(root, "DCIM/100APPLE/IMG_1.JPG");
  ASSERT_TRUE(f);
  char buffer[16] = {};
  EXPECT_EQ(rtl::ReadFull(f.Get(), buffer, sizeof buffer), 5);
  // The root itself may be reached through a link: it is the user's choice.
  EXPECT_TRUE(rtl::OpenFileUnderRoot((Dir / "via-link").string(), "/DCIM//./100APPLE/IMG_1.JPG"));
  struct Refused {
    const char* relative;
  } refused[] = {{"DCIM/100APPLE/IMG_2.JPG"}, {"DCIM/999LINK/key"}, {"DCIM/../../private/key"}, {"DCIM/100APPLE"}, {""},
                 {"DCIM/100APPLE/missing"}};
  for (const Refused& r : refused) EXPECT_FALSE(rtl::OpenFileUnderRoot(root, r.relative)) << r.relative;
  EXPECT_TRUE(rtl::OpenFolderUnderRoot(root, "DCIM/100APPLE"));
  EXPECT_FALSE(rtl::OpenFolderUnderRoot(root, "DCIM/999LINK"));
  EXPECT_TRUE(rtl::OpenPathUnderRoot(root + "/", root + "/DCIM/100APPLE/IMG_1.JPG"));
  EXPECT_FALSE(rtl::OpenPathUnderRoot(root, root + "/DCIM/999LINK/key"));
  EXPECT_FALSE(rtl::OpenPathUnderRoot(root, (Dir / "private/key").string()));
  EXPECT_FALSE(rtl::OpenPathUnderRoot(root, root + "x/key"));
  EXPECT_TRUE(rtl::OpenFileNotLink(root + "/DCIM/100APPLE/IMG_1.JPG"));
  EXPECT_FALSE(rtl::OpenFileNotLink(root + "/DCIM/100APPLE/IMG_2.JPG"));
}

TEST_F(FileIoTest, PathInsideFolderHasNoLinkAndNoClimbOnTheWay) {
  fs::create_directories(Dir / "save/Album");
  fs::create_directories(Dir / "elsewhere");
  fs::create_symlink(Dir / "elsewhere", Dir / "save/Linked");
  const std::string save = (Dir / "save").string();
  EXPECT_TRUE(rtl::IsPathInsideFolder(save, save + "/IMG.JPG"));
  EXPECT_TRUE(rtl::IsPathInsideFolder(save + "/", save + "/Album/IMG.JPG"));
  EXPECT_TRUE(rtl::IsPathInsideFolder(save, save + "/\\..\\victim.desktop"));  // "\" is a plain byte here
  for (const std::string& outside :
       {save, save + "/", save + "/../x", save + "/Album/../../x", save + "//x", save + "/./x", save + "/Linked/x",
        save + "/Missing/x", save + "x/y", (Dir / "elsewhere/x").string(), save + std::string("/a\0b", 4)}) {
    EXPECT_FALSE(rtl::IsPathInsideFolder(save, outside)) << outside;
  }
}

TEST_F(FileIoTest, AbandonedTemporariesOfDeadProcessesAreRemoved) {
  const std::string dead = ".lumora-" + std::to_string(testsupport::PidOfAnEndedProcess()) + "-abcdef";
  const std::string alive = ".lumora-" + std::to_string(getpid()) + "-abcdef";
  for (const auto& n : {dead, alive, std::string(".lumora-x-abcdef"), std::string("photo.jpg")}) {
    std::ofstream(Dir / n) << "x";
  }
  EXPECT_TRUE(rtl::IsReplacingTemporaryName(dead));
  EXPECT_FALSE(rtl::IsReplacingTemporaryName(".lumora-x-abcdef"));
  EXPECT_EQ(rtl::RemoveAbandonedTemporaries(Dir.string()), 1);
  EXPECT_FALSE(fs::exists(Dir / dead));
  EXPECT_TRUE(fs::exists(Dir / alive));

  // A process that ended but was not yet reaped by its parent (a zombie) writes no more either.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  const std::string unreaped = ".lumora-" + std::to_string(zombie) + "-abcdef";
  std::ofstream(Dir / unreaped) << "x";
  EXPECT_EQ(rtl::RemoveAbandonedTemporaries(Dir.string()), 1);
  EXPECT_FALSE(fs::exists(Dir / unreaped));
  waitpid(zombie, nullptr, 0);
}

// ---- Batches ----

std::vector<int> gFlushed;  // the descriptors the batch flushed
int gFlushError = 0;
int CountingFlush(int fd) {
  gFlushed.push_back(fd);
  if (gFlushError == 0) return 0;
  errno = gFlushError;
  return -1;
}

class WriteBatchTest : public FileIoTest {
 protected:
  WriteBatchTest() {
    gFlushed.clear();
    gFlushError = 0;
    rtl::TWriteBatch::SetFlushForTests(CountingFlush);
  }
  ~WriteBatchTest() override { rtl::TWriteBatch::SetFlushForTests(nullptr); }
  const std::string Journal = Dir.string() + "/journal";
  bool Write(rtl::TWriteBatch& batch, const std::string& target, std::string_view text) {
    rtl::TReplacingFile w;
    return w.Open(target, batch) && w.Write(text) && w.Commit();
  }
};

TEST_F(WriteBatchTest, FilesGoIntoPlaceWithoutReplacingAndAreFlushedOnceAtTheEnd) {
  fs::create_directories(Dir / "out" / "2021");
  std::ofstream(Dir / "out" / "taken.jpg") << "the user's";
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin((Dir / "out").string() + "/", Journal));
  EXPECT_TRUE(fs::exists(Journal));
  ASSERT_TRUE(Write(batch, (Dir / "out" / "a.jpg").string(), "a"));
  ASSERT_TRUE(Write(batch, (Dir / "out" / "2021" / "b.jpg").string(), "b"));
  // Commit of a batch file never replaces, whichever commit is asked for.
  EXPECT_FALSE(Write(batch, (Dir / "out" / "taken.jpg").string(), "ours"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(Dir / "out" / "taken.jpg"), "the user's");
  // The journal lists every folder written into, by the batch's folder and the path below it, for a start
  // after a crash.
  std::string journal;
  ASSERT_TRUE(rtl::ReadWholeFile(Journal, journal));
  EXPECT_NE(journal.find((Dir / "out").string() + std::string(1, '\0') + "2021"), std::string::npos);
  EXPECT_TRUE(gFlushed.empty()) << "nothing is flushed before the end";

  EXPECT_TRUE(batch.Finish());
  EXPECT_EQ(gFlushed.size(), 1u) << "one flush of the one file system";
  EXPECT_FALSE(batch.Running());
  EXPECT_FALSE(fs::exists(Journal));
  EXPECT_EQ(Read(Dir / "out" / "a.jpg"), "a");
  EXPECT_EQ(Read(Dir / "out" / "2021" / "b.jpg"), "b");
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(Dir / "out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2021", "a.jpg", "b.jpg", "taken.jpg"}));
}

TEST_F(WriteBatchTest, AFailedFlushFailsTheBatchWithItsReason) {
  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin(Dir.string()));
  ASSERT_TRUE(Write(batch, (Dir / "a.jpg").string(), "a"));
  gFlushError = EIO;
  EXPECT_FALSE(batch.Finish());
  EXPECT_EQ(errno, EIO);
  EXPECT_NE(batch.Error().find(std::strerror(EIO)), std::string::npos) << batch.Error();
  EXPECT_NE(batch.Error().find(Dir.string()), std::string::npos) << batch.Error();

  // A batch that could not start cannot finish well either.
  rtl::TWriteBatch missing;
  EXPECT_FALSE(missing.Begin((Dir / "no such folder").string()));
  EXPECT_FALSE(missing.Finish());
  EXPECT_FALSE(missing.Error().empty());
}

TEST_F(WriteBatchTest, AnAbandonedBatchLeavesWholeFilesAndItsTemporariesGoAtRecovery) {
  fs::create_directories(Dir / "out" / "2021");
  const pid_t child = fork();
  if (child == 0) {
    // A process that dies in the middle of its batch: one file whole, one half-written.
    rtl::TWriteBatch batch;
    rtl::TReplacingFile half;
    const bool ok = batch.Begin((Dir / "out").string(), Journal) &&
                    Write(batch, (Dir / "out" / "a.jpg").string(), "whole") &&
                    half.Open((Dir / "out" / "2021" / "b.jpg").string(), batch) && half.Write("ha");
    std::fflush(nullptr);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(Journal));
  EXPECT_EQ(rtl::RecoverAbandonedBatch(Journal), 1);
  EXPECT_FALSE(fs::exists(Journal));
  EXPECT_EQ(Read(Dir / "out" / "a.jpg"), "whole");
  EXPECT_TRUE(fs::is_empty(Dir / "out" / "2021"));

  // The journal of a batch that still runs (this process's) is left alone.
  rtl::TWriteBatch running;
  ASSERT_TRUE(running.Begin((Dir / "out").string(), Journal));
  EXPECT_EQ(rtl::RecoverAbandonedBatch(Journal), 0);
  EXPECT_TRUE(fs::exists(Journal));
  running.Drop();
  EXPECT_FALSE(fs::exists(Journal));
}

TEST(ExceptionBoundary, ReportsAndGoesOn) {
  std::vector<std::string> seen;
  auto old = rtl::SetDispatchExceptionHandler(
      [&](const std::string& where, const std::string& message) { seen.push_back(where + ": " + message); });
  EXPECT_FALSE(rtl::CallGuarded("timer", [] { throw std::runtime_error("bad thumbnail"); }));
  EXPECT_FALSE(rtl::CallGuarded("paint", [] { throw 42; }));
  EXPECT_TRUE(rtl::CallGuarded("click", [] {}));
  EXPECT_EQ(rtl::CallGuardedOr<long>(-1, "message", []() -> long { throw std::logic_error("x"); }), -1);
  EXPECT_EQ(rtl::CallGuardedOr<long>(-1, "message", [] { return 7L; }), 7);
  rtl::SetDispatchExceptionHandler(old);
  EXPECT_EQ(seen, (std::vector<std::string>{"timer: bad thumbnail", "paint: unknown exception", "message: x"}));
}

// The gate of a batch: whatever composed a target's path, the batch admits it only inside its folder, reached
// without a link; Include (a helper's file) and Open (the batch's own) both ask it, and a refused target
// leaves nothing anywhere.
TEST_F(WriteBatchTest, TheGateAdmitsOnlyTargetsInsideTheFolderWithoutALink) {
  const fs::path save = Dir / "Backup 2024.12.01";
  const fs::path sibling = Dir / "Backup 2024.12.MOV";
  fs::create_directories(save / "2024-06");
  fs::create_directories(sibling);
  fs::create_directories(Dir / "elsewhere");
  fs::create_directory_symlink(Dir / "elsewhere", save / "linked");
  fs::create_directory_symlink(save / "2024-06", save / "inner link");
  std::ofstream(save / "file") << "x";
  const std::string s = save.string();
  const struct {
    std::string target;
    bool admitted;
  } cases[] = {
      {s + "/IMG_0001.HEIC", true},
      {s + "/2024-06/IMG_0001.MOV", true},
      {s + "/new folder/x.jpg", false},  // a folder that is not there is no real folder
      {sibling.string() + "/_01", false},
      {s + ".MOV/_01", false},  // the folder's name as a prefix of another's
      {s + "/../Backup 2024.12.MOV/_01", false},
      {s + "/./x.jpg", false},
      {s + "//x.jpg", false},
      {s + "/linked/x.jpg", false},      // through a link out of the folder
      {s + "/inner link/x.jpg", false},  // through a link, even one that leads back inside
      {s + "/file/x.jpg", false},
      {s, false},
      {s + "/", false},
      {(Dir / "elsewhere" / "x.jpg").string(), false},
      {"relative/x.jpg", false},
      {s + std::string("/a\0b", 4), false},
  };
  rtl::TWriteBatch batch;
  EXPECT_FALSE(batch.Admits(s + "/IMG_0001.HEIC")) << "no batch runs";
  ASSERT_TRUE(batch.Begin(s + "/", Journal));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(batch.Admits(c.target), c.admitted);
    EXPECT_EQ(batch.Include(c.target), c.admitted);
    if (c.admitted) continue;
    EXPECT_EQ(errno, EACCES);
    EXPECT_NE(batch.Refusal().find(c.target), std::string::npos) << batch.Refusal();
    rtl::TReplacingFile w;
    EXPECT_FALSE(w.Open(c.target, batch));
    EXPECT_EQ(errno, EACCES);
  }
  // Nothing was written anywhere a refused target pointed, and the journal names no folder outside.
  EXPECT_TRUE(fs::is_empty(sibling));
  EXPECT_TRUE(fs::is_empty(Dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(save / "new folder"));
  std::string journal;
  ASSERT_TRUE(rtl::ReadWholeFile(Journal, journal));
  EXPECT_EQ(journal.find(sibling.string()), std::string::npos);
  EXPECT_EQ(journal.find("elsewhere"), std::string::npos);
  ASSERT_TRUE(Write(batch, s + "/2024-06/IMG_0001.MOV", "movie"));
  EXPECT_TRUE(batch.Finish());
  EXPECT_EQ(Read(save / "2024-06" / "IMG_0001.MOV"), "movie");
}

// A batch removes temporaries only in the folders it wrote into and only those a gone process left: a file
// named like one elsewhere (a source's folder, a sibling) stays. One whose writer still runs keeps the
// journal, and the next batch or start removes it once the writer is gone.
TEST_F(WriteBatchTest, TemporariesGoOnlyFromTheBatchsFoldersAndTheJournalStaysUntilTheyAreGone) {
  fs::create_directories(Dir / "out" / "2021");
  fs::create_directories(Dir / "source" / "DCIM" / "100APPLE");
  const std::string deadName = ".lumora-" + std::to_string(testsupport::PidOfAnEndedProcess()) + "-abcdef";
  std::ofstream(Dir / "source" / "DCIM" / "100APPLE" / deadName) << "a source's file";
  std::ofstream(Dir / deadName) << "beside the folder";

  rtl::TWriteBatch batch;
  ASSERT_TRUE(batch.Begin((Dir / "out").string(), Journal));
  ASSERT_TRUE(batch.Include((Dir / "out" / "2021" / "b.jpg").string()));
  std::ofstream(Dir / "out" / "2021" / deadName) << "a helper's half file";
  EXPECT_TRUE(batch.Finish());
  EXPECT_FALSE(fs::exists(Dir / "out" / "2021" / deadName));
  EXPECT_TRUE(fs::exists(Dir / "source" / "DCIM" / "100APPLE" / deadName));
  EXPECT_TRUE(fs::exists(Dir / deadName));
  EXPECT_FALSE(fs::exists(Journal));

  // A writer that still runs when the batch ends (a helper being ended): the journal stays for it.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(ready[0]);
    const std::string name = (Dir / "out" / (".lumora-" + std::to_string(getpid()) + "-ghijkl")).string();
    std::ofstream(name) << "half";
    const char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  const fs::path live = Dir / "out" / (".lumora-" + std::to_string(writer) + "-ghijkl");
  ASSERT_TRUE(batch.Begin((Dir / "out").string(), Journal));
  batch.Drop();
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(Journal)) << "the journal stays while a temporary of the batch is left";
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  // The next batch of this journal sweeps it.
  ASSERT_TRUE(batch.Begin((Dir / "out" / "2021").string(), Journal));
  EXPECT_FALSE(fs::exists(live));
  batch.Drop();
  EXPECT_FALSE(fs::exists(Journal));
}

// A writer's folder below the one it was given is entered name by name: only a real folder of the user's is
// entered, whichever way the kernel is asked (openat2 where it has it, else openat name by name). A link is
// never followed and nothing is made through one; a folder of another user (one who could move what is
// written into it) is not used.
TEST_F(FileIoTest, SubFoldersAreEnteredOnlyWhenTheyAreRealFoldersOfTheUser) {
  const bool root = ::geteuid() == 0;
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "openat");
    rtl::UseOpenat2ForTests(openat2);
    const fs::path save = Dir / (openat2 ? "save2" : "save1");
    const fs::path outside = Dir / (openat2 ? "outside2" : "outside1");
    fs::create_directories(save / "Album");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, save / "Linked");
    fs::create_directory_symlink(outside / "not yet", save / "Dangling");
    std::ofstream(save / "File") << "x";
    fs::create_directories(save / "Theirs");
    if (root) {
      ASSERT_EQ(::chown((save / "Theirs").c_str(), 65534, 65534), 0);
    }
    const rtl::TFileHandle folder = rtl::OpenFile(save.string(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder);
    const struct {
      const char* name;
      bool make;
      rtl::TSubFolder found;
    } cases[] = {
        {"Album", false, rtl::TSubFolder::sfOpened},
        {"Album", true, rtl::TSubFolder::sfOpened},
        {"New", false, rtl::TSubFolder::sfMissing},
        {"New", true, rtl::TSubFolder::sfMade},
        {"New", true, rtl::TSubFolder::sfOpened},
        {"Linked", true, rtl::TSubFolder::sfNotFolder},
        {"Dangling", true, rtl::TSubFolder::sfNotFolder},
        {"File", true, rtl::TSubFolder::sfNotFolder},
        {"..", true, rtl::TSubFolder::sfFailed},
        {".", false, rtl::TSubFolder::sfFailed},
        {"", true, rtl::TSubFolder::sfFailed},
        {"Album/..", false, rtl::TSubFolder::sfFailed},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      rtl::TSubFolder found = rtl::TSubFolder::sfOpened;
      const rtl::TFileHandle sub = rtl::OpenSubFolder(folder, c.name, c.make, &found);
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(static_cast<bool>(sub), c.found == rtl::TSubFolder::sfOpened || c.found == rtl::TSubFolder::sfMade);
    }
    if (root) {
      rtl::TSubFolder found = rtl::TSubFolder::sfOpened;
      EXPECT_FALSE(rtl::OpenSubFolder(folder, "Theirs", true, &found));
      EXPECT_EQ(found, rtl::TSubFolder::sfForeign);
    }
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing made through a link";
    EXPECT_TRUE(fs::is_directory(save / "New"));

    // A target's folder, entered from the folder it must lie in: each refusal says why.
    std::string why;
    EXPECT_TRUE(rtl::OpenTargetFolder(save.string() + "/", (save / "Album" / "a.jpg").string(), &why)) << why;
    const struct {
      std::string target;
      const char* why;
    } refused[] = {
        {(save / "Linked" / "a.jpg").string(), "a link or no folder"},
        {(save / "File" / "a.jpg").string(), "a link or no folder"},
        {(save / "Missing" / "a.jpg").string(), "missing"},
        {(save / "Album" / ".." / "a.jpg").string(), "outside the chosen folder"},
        {(outside / "a.jpg").string(), "outside the chosen folder"},
        {save.string() + "/", "outside the chosen folder"},
    };
    for (const auto& r : refused) {
      EXPECT_FALSE(rtl::OpenTargetFolder(save.string(), r.target, &why)) << r.target;
      EXPECT_NE(why.find(r.why), std::string::npos) << why;
      EXPECT_NE(why.find(r.target), std::string::npos) << why;
    }
    if (root) {
      EXPECT_FALSE(rtl::OpenTargetFolder(save.string(), (save / "Theirs" / "a.jpg").string(), &why));
      EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
    }
  }
  rtl::UseOpenat2ForTests(true);
}

// Where a file system refuses a rename that must not replace, the file is linked into place instead, still in
// its folder as the writer opened it: a taken name stays as it was, a free one gets the file, the numbered
// forms are tried in turn, and no temporary is left.
TEST_F(FileIoTest, ANoReplaceRenameThatTheFileSystemRefusesFallsBackToALink) {
  rtl::RefuseNoReplaceRenameForTests(true);
  std::ofstream(Dir / "taken.jpg") << "the user's";
  const auto write = [&](const std::string& name, std::string* committed) {
    rtl::TReplacingFile w;
    if (!w.Open((Dir / name).string(), rtl::TFileAccess::faShared, rtl::TFileDurability::fdTransient) ||
        !w.Write("ours"))
      return false;
    return committed ? w.CommitUnderFreeName(committed) : w.CommitIfAbsent();
  };
  EXPECT_FALSE(write("taken.jpg", nullptr));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(write("free.jpg", nullptr));
  std::string committed;
  EXPECT_TRUE(write("taken.jpg", &committed));
  rtl::RefuseNoReplaceRenameForTests(false);
  EXPECT_EQ(committed, (Dir / "taken(1).jpg").string());
  EXPECT_EQ(Read(Dir / "taken.jpg"), "the user's");
  EXPECT_EQ(Read(Dir / "free.jpg"), "ours");
  EXPECT_EQ(Read(Dir / "taken(1).jpg"), "ours");
  EXPECT_EQ(Names(), (std::vector<std::string>{"free.jpg", "taken(1).jpg", "taken.jpg"}));
}

// The adversary of the gate: a thread swaps a folder of the batch for a link to a folder outside, and back,
// as fast as it can, while files are written into it through the batch, and the batch ends (sweeping its
// folders) while the swapping goes on. Every write either lands whole in the real folder (under whichever
// of the two names it has at the end) or fails; nothing is ever written, left or removed outside. Before,
// the gate checked the path and the write then looked it up again: a few hundred of a thousand writes went
// through the link.
TEST_F(WriteBatchTest, AFolderSwappedForALinkNeverLeadsAWriteOutside) {
  constexpr int kWrites = 1000;
  const fs::path save = Dir / "save", outside = Dir / "outside";
  fs::create_directories(save);
  fs::create_directories(outside);
  // A temporary that a gone process left outside: nothing of the batch may remove it through the link.
  const std::string deadName = ".lumora-" + std::to_string(testsupport::PidOfAnEndedProcess()) + "-abcdef";
  std::ofstream(outside / deadName) << "not the batch's";
  for (const bool openat2 : {true, false}) {
    SCOPED_TRACE(openat2 ? "openat2" : "openat");
    rtl::UseOpenat2ForTests(openat2);
    const std::string album = (save / (openat2 ? "Album2" : "Album1")).string();
    rtl::TWriteBatch batch;
    ASSERT_TRUE(batch.Begin(save.string(), Journal));
    int written = 0;
    {
      testsupport::TFolderSwapper swapper(album, outside.string());
      for (int i = 0; i < kWrites; ++i) {
        rtl::TReplacingFile w;
        const std::string name = "IMG_" + std::to_string(i) + ".JPG";
        if (w.Open(album + "/" + name, batch) && w.Write(name) && w.CommitIfAbsent()) ++written;
      }
      EXPECT_TRUE(batch.Finish());
      EXPECT_GT(swapper.Swaps(), 100u) << "the adversary was at work";
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(testsupport::ListNames(outside), std::vector<std::string>{deadName});
    // Each file written is whole in the real folder; no temporary is left there.
    const std::vector<std::string> names = testsupport::ListNames(album);
    EXPECT_EQ(names.size(), static_cast<size_t>(written));
    for (const std::string& name : names) EXPECT_EQ(Read(fs::path(album) / name), name);
  }
  rtl::UseOpenat2ForTests(true);
}

// A folder's identity travels as text in requests: only "device:inode" in plain decimal is read back, and only
// as the identity of a folder.
TEST(FolderIdentity, TextReadsBackAndNothingElseIsAnIdentity) {
  const rtl::TFolderIdentity some{2049, 131073};
  EXPECT_EQ(rtl::FolderIdentityText(some), "2049:131073");
  EXPECT_EQ(rtl::FolderIdentityText({}), "");
  const struct {
    const char* text;
    bool read;
    rtl::TFolderIdentity identity;
  } cases[] = {
      {"2049:131073", true, some},
      {"0:7", true, {0, 7}},
      {"18446744073709551615:18446744073709551615", true, {UINT64_MAX, UINT64_MAX}},
      {"00:07", true, {0, 7}},
      {"2049:0", false, {}},  // inode 0: no folder
      {"", false, {}},
      {":", false, {}},
      {"2049", false, {}},
      {"2049:", false, {}},
      {":131073", false, {}},
      {"2049:131073:1", false, {}},
      {"-1:5", false, {}},
      {"+1:5", false, {}},
      {" 1:5", false, {}},
      {"1:5 ", false, {}},
      {"18446744073709551616:5", false, {}},  // beyond 64 bits
      {"1|5", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    rtl::TFolderIdentity read{9, 9};
    EXPECT_EQ(rtl::ParseFolderIdentity(c.text, &read), c.read);
    EXPECT_EQ(read, (c.read ? c.identity : rtl::TFolderIdentity{9, 9})) << "left untouched when not read";
  }
}

// A folder named by its path and its identity is taken only while the path leads to that very folder: through
// a link the user chose it is; swapped for a link to another folder, or moved and another made in its place,
// it is refused in words, and so is a folder named without its identity.
TEST_F(FileIoTest, AFolderIsTakenByItsPathOnlyWhenItIsTheFolderIdentified) {
  const fs::path save = Dir / "save", other = Dir / "other";
  fs::create_directories(save);
  fs::create_directories(other);
  fs::create_directory_symlink(save, Dir / "chosen through a link");
  const rtl::TFileHandle held = rtl::OpenFile(save.string(), O_RDONLY | O_DIRECTORY);
  const rtl::TFolderIdentity identity = rtl::FolderIdentityOf(held);
  ASSERT_TRUE(identity.Valid());
  EXPECT_EQ(identity, rtl::FolderIdentityOf(rtl::OpenFile(save.string() + "/", O_RDONLY | O_DIRECTORY)));
  EXPECT_NE(identity, rtl::FolderIdentityOf(rtl::OpenFile(other.string(), O_RDONLY | O_DIRECTORY)));
  EXPECT_FALSE(rtl::FolderIdentityOf(rtl::OpenFile((Dir / "none").string(), O_RDONLY)).Valid());

  // The kind of each refusal, with the opening's errno, is what a helper tells the process that named the folder.
  using R = rtl::TFolderRefusal;
  const struct {
    std::string path;
    rtl::TFolderIdentity identity;
    const char* refusal;  // nullptr: taken
    R::TKind kind;
    int error;
  } cases[] = {
      {save.string(), identity, nullptr, R::frNone, 0},
      {save.string() + "/", identity, nullptr, R::frNone, 0},
      {(Dir / "chosen through a link").string(), identity, nullptr, R::frNone, 0},
      {other.string(), identity, "is no longer the folder the copy began with", R::frAnotherFolder, 0},
      {save.string(), {}, "named without the identity", R::frNoIdentity, 0},
      {(Dir / "missing").string(), identity, "cannot be opened", R::frNotOpened, ENOENT},
      {(Dir / "missing/inner").string(), identity, "cannot be opened", R::frNotOpened, ENOENT},
      {"", identity, "cannot be opened", R::frNotOpened, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string refusal;
    R why{R::frAnotherFolder, -1};
    const rtl::TFileHandle folder = rtl::OpenIdentifiedFolder(c.path, c.identity, &refusal, &why);
    EXPECT_EQ(folder.Valid(), c.refusal == nullptr);
    EXPECT_EQ(why.kind, c.kind);
    EXPECT_EQ(why.error, c.error);
    if (folder) {
      EXPECT_EQ(rtl::FolderIdentityOf(folder), identity);
      continue;
    }
    EXPECT_EQ(errno, EACCES);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  }
  // A file where the folder was: no folder could be opened there.
  {
    ASSERT_TRUE(rtl::ReplaceFileAtomically((Dir / "a file").string(), std::string_view("x")));
    R why;
    EXPECT_FALSE(rtl::OpenIdentifiedFolder((Dir / "a file").string(), identity, nullptr, &why));
    EXPECT_EQ(why.kind, R::frNotOpened);
    EXPECT_EQ(why.error, ENOTDIR);
  }

  // Swapped for a link to another folder while it is held: the path leads elsewhere now.
  fs::rename(save, Dir / "moved");
  fs::create_directory_symlink(other, save);
  std::string refusal;
  EXPECT_FALSE(rtl::OpenIdentifiedFolder(save.string(), identity, &refusal));
  EXPECT_NE(refusal.find("is no longer the folder the copy began with"), std::string::npos) << refusal;
  // Moved back: the very folder again.
  fs::remove(save);
  fs::rename(Dir / "moved", save);
  EXPECT_TRUE(rtl::OpenIdentifiedFolder(save.string(), identity));
}

// What a helper wrote is looked at below the folder the batch holds, never by its path: once the folder's path
// leads elsewhere, a file of the same name there is not taken for it.
TEST_F(WriteBatchTest, WrittenFilesAreLookedAtBelowTheHeldFolderNeverByTheirPath) {
  const fs::path save = Dir / "save", other = Dir / "other";
  fs::create_directories(save / "2024-06");
  fs::create_directories(save / "inner");
  fs::create_directories(other);
  std::ofstream(save / "a.jpg") << "ours";
  std::ofstream(save / "2024-06" / "b.jpg") << "ours too";
  fs::create_symlink(save / "a.jpg", save / "link.jpg");
  fs::create_directory_symlink(save / "inner", save / "inner link");
  std::ofstream(save / "inner" / "c.jpg") << "c";
  const std::string s = save.string();
  rtl::TWriteBatch batch;
  EXPECT_FALSE(batch.HoldsFile(s + "/a.jpg")) << "no batch runs";
  EXPECT_FALSE(batch.FolderIdentity().Valid());
  ASSERT_TRUE(batch.Begin(s));
  EXPECT_EQ(batch.FolderIdentity(), rtl::FolderIdentityOf(rtl::OpenFile(s, O_RDONLY | O_DIRECTORY)));
  const struct {
    std::string path;
    int64_t size;  // -1: not a file of the batch
  } cases[] = {
      {s + "/a.jpg", 4},
      {s + "/2024-06/b.jpg", 8},
      {s + "/link.jpg", -1},          // a link, even to a file inside
      {s + "/inner link/c.jpg", -1},  // through a link
      {s + "/2024-06", -1},           // a folder
      {s + "/missing.jpg", -1},
      {s + "/../save/a.jpg", -1},
      {(other / "a.jpg").string(), -1},
      {s, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int64_t size = -1;
    EXPECT_EQ(batch.HoldsFile(c.path, &size), c.size >= 0);
    EXPECT_EQ(size, c.size);
    const rtl::TFileHandle f = batch.OpenWritten(c.path);
    EXPECT_EQ(f.Valid(), c.size >= 0);
    if (f) {
      char bytes[16] = {};
      EXPECT_EQ(rtl::ReadFull(f.Get(), bytes, sizeof bytes), c.size);
    }
  }
  // The chosen folder swapped for a link to a folder that holds a file of the same name: still the held one.
  std::ofstream(other / "a.jpg") << "theirs, longer";
  fs::rename(save, Dir / "moved");
  fs::create_directory_symlink(other, save);
  int64_t size = -1;
  EXPECT_TRUE(batch.HoldsFile(s + "/a.jpg", &size));
  EXPECT_EQ(size, 4);
  const rtl::TFileHandle f = batch.OpenWritten(s + "/a.jpg");
  char bytes[16] = {};
  ASSERT_TRUE(f);
  EXPECT_EQ(std::string(bytes, static_cast<size_t>(rtl::ReadFull(f.Get(), bytes, sizeof bytes))), "ours");
  std::ofstream(Dir / "moved" / "late.jpg") << "x";
  EXPECT_TRUE(batch.HoldsFile(s + "/late.jpg"));
  EXPECT_FALSE(fs::exists(other / "late.jpg"));
  batch.Drop();
}

// Who could have put an entry on the way to the chosen folder there decides whether the folder is taken. The user
// is 1000, another user 2000 and a third 3000; a shared disk's folder is 0777, /tmp's 1777.
TEST(ChosenFolder, AnEntryIsTakenOnlyWhenNobodyElseCouldHavePutItThere) {
  using V = rtl::TChosenEntryVerdict;
  constexpr uid_t kUser = 1000, kOther = 2000, kThird = 3000;
  const struct {
    const char* what;
    bool link;
    uid_t owner, folderOwner;
    mode_t folderMode;
    uid_t user;
    V verdict;
  } cases[] = {
      {"the user's folder in a shared disk's folder", false, kUser, kOther, 0777, kUser, V::cvAccepted},
      {"root's folder in a shared disk's folder", false, 0, kUser, 0777, kUser, V::cvAccepted},
      {"a folder shared on purpose in the user's folder", false, kOther, kUser, 0755, kUser, V::cvAccepted},
      {"a folder shared on purpose in root's folder", false, kOther, 0, 0755, kUser, V::cvAccepted},
      {"a folder shared on purpose in its owner's folder", false, kOther, kOther, 0750, kUser, V::cvAccepted},
      {"another user's folder in a shared disk's folder", false, kOther, kUser, 0777, kUser,
       V::cvForeignFolderInOpenFolder},
      {"another user's folder in /tmp", false, kOther, 0, 01777, kUser, V::cvForeignFolderInOpenFolder},
      {"another user's folder where a group writes", false, kOther, 0, 0775, kUser, V::cvForeignFolderInOpenFolder},
      {"another user's folder in a third user's folder", false, kOther, kThird, 0755, kUser,
       V::cvForeignFolderInThirdUsersFolder},
      {"the user's link in the user's folder", true, kUser, kUser, 0700, kUser, V::cvAccepted},
      {"the user's link in /tmp", true, kUser, 0, 01777, kUser, V::cvAccepted},
      {"root's link in root's folder", true, 0, 0, 0755, kUser, V::cvAccepted},
      {"the user's link in a shared disk's folder", true, kUser, kUser, 0777, kUser, V::cvLinkInOpenFolder},
      {"the user's link where a group writes", true, kUser, kUser, 0775, kUser, V::cvLinkInOpenFolder},
      {"the user's link where others write", true, kUser, 0, 0757, kUser, V::cvLinkInOpenFolder},
      {"the user's link in another user's folder", true, kUser, kOther, 0755, kUser, V::cvLinkInAnotherUsersFolder},
      {"another user's link in the user's folder", true, kOther, kUser, 0755, kUser, V::cvLinkOfAnotherUser},
      {"another user's link in /tmp", true, kOther, 0, 01777, kUser, V::cvLinkOfAnotherUser},
      {"root's own link in a shared disk's folder", true, 0, 0, 0777, 0, V::cvLinkInOpenFolder},
      {"root's own folder in a shared disk's folder", false, 0, kOther, 0777, 0, V::cvAccepted},
      {"another user's folder in a shared disk's folder, for root", false, kOther, 0, 0777, 0,
       V::cvForeignFolderInOpenFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const V verdict = rtl::JudgeChosenEntry({c.link, c.owner, c.folderOwner, c.folderMode}, c.user);
    EXPECT_EQ(verdict, c.verdict);
    const std::string why = rtl::ChosenEntryRefusal(verdict, "/disk/shared/Pictures");
    if (verdict == V::cvAccepted) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_EQ(why.rfind(c.link ? "a link " : "a folder of another user ", 0), 0u) << why;
      EXPECT_TRUE(why.size() > 23 && why.substr(why.size() - 23) == ": /disk/shared/Pictures") << why;
    }
  }
}

// The chosen folder's path walked as the kernel walks it, every link and folder on the way judged: a link where
// others can write, or one whose target passes through one, is refused with the entry that is; the user's own
// links in the user's folder or in a sticky one lead to their folder; ".." after a link goes back from where the
// link led. Root gives folders and links to another user (65534): theirs where others can write, or their link,
// are refused; a folder of theirs in the user's folder or in their own is shared on purpose. The batch begins
// only on a folder taken so, and says why it refuses one. Before, the folder was opened by its path, any link
// followed and no owner looked at.
TEST_F(WriteBatchTest, TheChosenFolderIsTakenOnlyWhenNobodyElseCouldHavePutItThere) {
  const bool root = ::geteuid() == 0;
  const fs::path shared = Dir / "shared", sticky = Dir / "sticky", home = Dir / "home", elsewhere = Dir / "elsewhere";
  fs::create_directories(shared / "Pictures");
  fs::create_directories(sticky);
  fs::create_directories(home / "Pictures real");
  fs::create_directories(elsewhere);
  fs::create_directories(Dir / "a" / "b");
  fs::create_directories(Dir / "a" / "c");
  std::ofstream(Dir / "file") << "x";
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  fs::create_directory_symlink(elsewhere, shared / "Link");
  fs::create_directory_symlink(elsewhere, sticky / "Link");
  fs::create_directory_symlink("Pictures real", home / "Pictures");
  fs::create_directory_symlink(shared / "Link", home / "Via");
  fs::create_directory_symlink(Dir / "a" / "b", home / "Deep");
  fs::create_directory_symlink(home / "Loop", home / "Loop");
  fs::create_symlink(Dir / "file", home / "To a file");
  if (root) {
    fs::create_directories(shared / "Theirs");
    fs::create_directories(sticky / "Theirs");
    fs::create_directories(home / "Theirs");
    fs::create_directories(Dir / "their home" / "Theirs");
    fs::create_directory_symlink(elsewhere, home / "Their link");
    ASSERT_EQ(::chmod((Dir / "their home").c_str(), 0755), 0);
    for (const fs::path& p : {shared / "Theirs", sticky / "Theirs", home / "Theirs", Dir / "their home",
                              Dir / "their home" / "Theirs", home / "Their link"})
      ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
  }
  const auto identity = [](const fs::path& p) {
    return rtl::FolderIdentityOf(rtl::OpenFile(p.string(), O_RDONLY | O_DIRECTORY));
  };
  const char* const kLinkInOpen = "a link in a folder others can write into without the sticky bit: ";
  const char* const kTheirsInOpen = "a folder of another user in a folder others can write into: ";
  const struct {
    fs::path chosen;
    fs::path opened;  // empty: not opened
    const char* why;  // the refusal, followed by the entry refused; nullptr: no refusal
    fs::path entry;
    int error;  // when not opened
    bool rootOnly;
  } cases[] = {
      {shared / "Pictures", shared / "Pictures", nullptr, {}, 0, false},
      {shared.string() + "/Pictures/", shared / "Pictures", nullptr, {}, 0, false},
      {shared / "Link", {}, kLinkInOpen, shared / "Link", EACCES, false},
      {home / "Via", {}, kLinkInOpen, shared / "Link", EACCES, false},
      {home / "Via" / ".." / "Pictures", {}, kLinkInOpen, shared / "Link", EACCES, false},
      {sticky / "Link", elsewhere, nullptr, {}, 0, false},
      {home / "Pictures", home / "Pictures real", nullptr, {}, 0, false},
      {home / "Deep" / ".." / "c", Dir / "a" / "c", nullptr, {}, 0, false},
      {home / "Loop", {}, nullptr, {}, ELOOP, false},
      {home / "Missing", {}, nullptr, {}, ENOENT, false},
      {home / "To a file", {}, nullptr, {}, ENOTDIR, false},
      {Dir / "file", {}, nullptr, {}, ENOTDIR, false},
      {shared / "Theirs", {}, kTheirsInOpen, shared / "Theirs", EACCES, true},
      {sticky / "Theirs", {}, kTheirsInOpen, sticky / "Theirs", EACCES, true},
      {home / "Their link", {}, "a link of another user: ", home / "Their link", EACCES, true},
      {home / "Theirs", home / "Theirs", nullptr, {}, 0, true},
      {Dir / "their home" / "Theirs", Dir / "their home" / "Theirs", nullptr, {}, 0, true},
  };
  for (const auto& c : cases) {
    if (c.rootOnly && !root) continue;
    SCOPED_TRACE(c.chosen.string());
    std::string refusal = "left over";
    errno = 0;
    const rtl::TFileHandle folder = rtl::OpenChosenFolder(c.chosen.string(), &refusal);
    const int error = errno;
    rtl::TWriteBatch batch;
    const bool begun = batch.Begin(c.chosen.string());
    EXPECT_EQ(begun, !c.opened.empty());
    if (!c.opened.empty()) {
      ASSERT_TRUE(folder);
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(rtl::FolderIdentityOf(folder), identity(c.opened));
      EXPECT_EQ(batch.FolderIdentity(), identity(c.opened));
      EXPECT_FALSE(batch.FolderRefused());
      // Opened for reading, as the batch reads the folder it holds.
      EXPECT_EQ(::fcntl(folder.Get(), F_GETFL) & O_ACCMODE, O_RDONLY);
      EXPECT_EQ(::fcntl(folder.Get(), F_GETFL) & O_PATH, 0);
      continue;
    }
    EXPECT_FALSE(folder);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(batch.FolderRefused(), c.why != nullptr);
    if (c.why) {
      EXPECT_EQ(refusal, c.why + c.entry.string());
      EXPECT_EQ(batch.Error(), rtl::kChosenFolderRefused + refusal);
    } else {
      EXPECT_EQ(refusal, "");
      EXPECT_NE(batch.Error().find(std::strerror(c.error)), std::string::npos) << batch.Error();
    }
  }
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing written through a refused folder";
}

}  // namespace
