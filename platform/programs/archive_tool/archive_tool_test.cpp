// The archive tool as the main window meets it: the real program over mapped drives holding HFS+ images
// made by the test writer, the real 7-Zip, and a window "TFormMain"/"vorlanlumora" of this test taking the
// reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "testing/hfs/hfs_volume_writer.h"
#include "testing/hfs/ipod_volume.h"
#include "testing/support/runtime_environment.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace archive_tool {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using lumora::testing::FillIpodVolume;
using lumora::testing::PseudoRandomBytes;
using lumora::testing::THfsVolumeWriter;
using lumora::testing::TIpodVolumeContent;

std::string Drive(int n) { return kDrivePrefix + std::to_string(n); }

// A private runtime folder: windows of tests running beside this one are never found.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(
    new testsupport::RuntimeFoldersEnvironment(testsupport::RuntimeFolders::kRuntime, "lumora-amb-rt"));

struct TReport {
  win::ULONG_PTR code;
  std::string text;
};

// The images every test shares, made once: 0 not HFS+, 1 HFS+ without an iPod, 2 an iPod.
class Images {
 public:
  static Images& Get() {
    static Images images;
    return images;
  }
  testsupport::TempDir folder{"lumora-amb"};
  fs::path dir = folder.Path();
  fs::path junk, plain, ipod;
  std::map<std::string, std::vector<uint8_t>> ipodFiles;

 private:
  Images() {
    chmod(dir.c_str(), 0755);  // read by another user in the permission test
    junk = dir / "junk.img";
    plain = dir / "plain.img";
    ipod = dir / "ipod.img";
    Write(junk, PseudoRandomBytes(1 << 20, 3));
    THfsVolumeWriter p("Backup Disk");
    p.AddFile("Documents/report.txt", PseudoRandomBytes(5000, 4));
    p.AddFolder("Pictures/2019");
    p.AddFile("Photos/Thumbs/F1019_1.ithmb", PseudoRandomBytes(9000, 5));  // photos, but no database
    EXPECT_TRUE(p.Write(plain));
    THfsVolumeWriter i("iPod");
    ipodFiles = FillIpodVolume(i);
    EXPECT_TRUE(i.Write(ipod));
  }
  static void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(
        rtl::ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  }
};

class ArchiveToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    images_ = &Images::Get();
    win::WNDCLASS wc;
    wc.lpszClassName = kMainWindowClass;
    wc.lpfnWndProc = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (msg != win::WM_COPYDATA) return win::DefWindowProc(h, msg, w, l);
      const auto* cds = reinterpret_cast<const win::COPYDATASTRUCT*>(l);
      reports_.push_back({cds->dwData, DecodeReportText(*cds)});
      return 1;
    };
    ASSERT_TRUE(win::RegisterClass(wc));
    window_ = win::CreateWindow(kMainWindowClass, kMainWindowCaption);
    ASSERT_NE(window_, 0u);
    chmod(dir_.c_str(), 0755);
    MapDrives({{0, {images_->junk}}, {1, {images_->plain}}, {2, {images_->ipod}}});
  }
  void TearDown() override {
    win::DestroyWindow(window_);
    win::UnregisterClass(kMainWindowClass);
    unsetenv(kDriveMapVariable);
  }

  void MapDrives(const std::map<int, std::vector<fs::path>>& drives, const std::string& extra = "") {
    std::ofstream map(dir_ / "drives");
    map << "# drives of this test\n" << extra;
    for (const auto& [n, paths] : drives) {
      for (const fs::path& p : paths) map << n << " " << p.string() << "\n";
    }
    map.close();
    chmod((dir_ / "drives").c_str(), 0644);
    setenv(kDriveMapVariable, (dir_ / "drives").c_str(), 1);
  }

  // Runs the tool to its end while this thread takes its reports; the exit code.
  int Run(const Args& args, const Args& prefix = {}) {
    reports_.clear();
    const std::string tool = std::string(std::getenv("LUMORA_BIN_DIR")) + "/" + kArchiveToolProgram;
    Args all = prefix;
    all.push_back(tool);
    all.insert(all.end(), args.begin(), args.end());
    const std::string program = all.front();
    all.erase(all.begin());
    std::string error;
    const pid_t pid = win::StartProcess(program, all, "", win::SW_HIDE, &error);
    EXPECT_GT(pid, 0) << error;
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int code = -1;
    while (!win::WaitForProcess(pid, 10, &code)) {
      win::ProcessPendingMessages();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the tool did not end";
        kill(pid, SIGKILL);
        win::WaitForProcess(pid, -1, &code);
        break;
      }
    }
    win::ProcessPendingMessages();
    return code;
  }

  Args Extract(int drive) {
    return {"x", Drive(drive), "-r", "-y", "-bd", "-o" + (dir_ / "mac").string() + "/", kExtractFilter};
  }

  Images* images_ = nullptr;
  win::HWND window_ = 0;
  const testsupport::TempDir caseDir_{"lumora-amb-case"};
  const fs::path dir_ = caseDir_.Path();
  std::vector<TReport> reports_;
};

TEST_F(ArchiveToolTest, ScanReportsOnlyTheMacFormattedIpod) {
  const fs::path missing = dir_ / "gone.img";
  MapDrives({{0, {images_->junk}},
             {1, {images_->plain}},
             {2, {images_->ipod}},
             {3, {missing}},
             {4, {images_->junk, images_->plain, images_->ipod}}});  // a disk with its partitions
  struct {
    int drive;
    int exit;
  } cases[] = {{0, kExitNotHfs}, {1, kExitNotIpod}, {2, kExitOk}, {3, kExitNoDrive}, {4, kExitOk}, {5, kExitNoDrive}};
  for (const auto& c : cases) {
    EXPECT_EQ(Run({"l", Drive(c.drive)}), c.exit) << "drive " << c.drive;
    if (c.exit == kExitOk) {
      ASSERT_EQ(reports_.size(), 1u) << "drive " << c.drive;
      EXPECT_EQ(reports_[0].code, kReportMacIpod);
      EXPECT_EQ(reports_[0].text, Drive(c.drive));
    } else {
      EXPECT_TRUE(reports_.empty()) << "drive " << c.drive;
    }
  }
  // The drive text comes back as the main window gave it, quotes of a Windows command line removed.
  EXPECT_EQ(Run({"l", "\"" + Drive(2) + "\""}), kExitOk);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].text, Drive(2));
}

TEST_F(ArchiveToolTest, IpodWithoutMainWindowIsNotReported) {
  win::DestroyWindow(window_);
  window_ = 0;
  EXPECT_EQ(Run({"l", Drive(2)}), kExitNoMainWindow);
}

TEST_F(ArchiveToolTest, ExtractsThePhotosWithProgress) {
  ASSERT_EQ(Run(Extract(2)), kExitOk);
  std::uint64_t total = 0;
  for (const auto& [path, bytes] : images_->ipodFiles) {
    if (path.rfind("Photos/", 0) == 0) total += bytes.size();
  }
  ASSERT_GE(reports_.size(), 3u);
  EXPECT_EQ(reports_.front().code, kReportExtractTotal);
  EXPECT_EQ(reports_.front().text, std::to_string(total));
  EXPECT_EQ(reports_.back().code, kReportExtractEnd);
  EXPECT_EQ(reports_.back().text, kExtractSucceeded);
  std::uint64_t last = 0;
  for (size_t i = 1; i + 1 < reports_.size(); ++i) {
    ASSERT_EQ(reports_[i].code, kReportExtractDone);
    const std::uint64_t done = std::stoull(reports_[i].text);
    EXPECT_GE(done, last);
    EXPECT_LE(done, total);
    last = done;
  }
  EXPECT_EQ(last, total) << "the progress ends at the total";

  // Every photo file byte for byte under mac/<volume>/, and nothing else of the iPod.
  size_t found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "mac")) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), dir_ / "mac" / "iPod").string();
    ASSERT_TRUE(images_->ipodFiles.count(rel)) << rel;
    EXPECT_EQ(rel.rfind("Photos/", 0), 0u) << rel;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(rtl::ReadWholeFile(entry.path(), bytes));
    EXPECT_TRUE(bytes == images_->ipodFiles.at(rel)) << rel;
    ++found;
  }
  size_t expected = 0;
  for (const auto& f : images_->ipodFiles) expected += f.first.rfind("Photos/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(fs::exists(dir_ / "mac/iPod/Photos/Photo Database"));
}

TEST_F(ArchiveToolTest, ExtractionWithoutPhotoDatabase) {
  // An HFS+ volume whose Photos folder has no database: the copy ends well and holds no database.
  ASSERT_EQ(Run(Extract(1)), kExitOk);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.front().code, kReportExtractTotal);
  EXPECT_EQ(reports_.front().text, "9000");
  EXPECT_EQ(reports_.back().code, kReportExtractEnd);
  EXPECT_EQ(reports_.back().text, kExtractSucceeded);
  EXPECT_TRUE(fs::exists(dir_ / "mac/Backup Disk/Photos/Thumbs/F1019_1.ithmb"));
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "mac")) {
    EXPECT_NE(entry.path().filename(), "Photo Database");
    EXPECT_EQ(entry.path().string().find("Documents"), std::string::npos);
  }

  // A drive that is no HFS+ volume: the end report says error and nothing is written.
  ASSERT_EQ(Run(Extract(0)), kExitNotHfs);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].code, kReportExtractEnd);
  EXPECT_TRUE(IsExtractError(reports_[0].text)) << reports_[0].text;
}

TEST_F(ArchiveToolTest, BrokenVolumeEndsWithError) {
  // The catalog is whole but the data of the files is cut away: most of it, so that the files announce more
  // than is left (refused before 7-Zip runs), or only the end of the last file (7-Zip fails on it).
  std::vector<uint8_t> whole;
  ASSERT_TRUE(rtl::ReadWholeFile(images_->ipod, whole));
  const struct {
    size_t size;
    int exit;
  } cases[] = {{whole.size() / 3, kExitTooLarge}, {whole.size() - (100 << 10), kExitExtractFailed}};
  for (const auto& c : cases) {
    const fs::path cut = dir_ / "cut.img";
    ASSERT_TRUE(rtl::ReplaceFileAtomically(cut, std::string_view(reinterpret_cast<const char*>(whole.data()), c.size)));
    MapDrives({{2, {cut}}});
    EXPECT_EQ(Run(Extract(2)), c.exit) << c.size << " bytes";
    ASSERT_FALSE(reports_.empty());
    EXPECT_EQ(reports_.back().code, kReportExtractEnd);
    EXPECT_TRUE(IsExtractError(reports_.back().text)) << reports_.back().text;
  }
}

TEST_F(ArchiveToolTest, PermissionRefusedHasItsOwnExitCode) {
  const fs::path refused = dir_ / "refused.img";
  fs::copy_file(images_->ipod, refused);
  chmod(refused.c_str(), 0);
  MapDrives({{2, {refused, images_->ipod}}});
  // The superuser reads everything: the tool then runs as nobody, as a user without the disk group would.
  const Args asUser = geteuid() == 0 ? Args{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} : Args{};
  EXPECT_EQ(Run({"l", Drive(2)}, asUser), kExitPermissionRefused);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(ArchiveToolTest, ProbeStopsAtItsTimeLimit) {
  // A pipe nobody writes to: 7-Zip waits for it forever.
  const fs::path fifo = dir_ / "stuck";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MapDrives({{0, {fifo}}}, "probe-timeout-ms 500\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"l", Drive(0)}), kExitTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  // No 7-Zip is left waiting on the pipe.
  for (const auto& proc : fs::directory_iterator("/proc")) {
    std::string cmdline;
    if (!rtl::ReadWholeFile(proc.path() / "cmdline", cmdline, 1 << 16)) continue;
    EXPECT_EQ(cmdline.find(fifo.string()), std::string::npos) << proc.path();
  }
}

// Bytes of the regular files below a folder.
std::uint64_t BytesBelow(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  }
  return bytes;
}

// A crafted volume whose files all lie on the same blocks: its listing announces far more than the volume
// holds, and extracting it would fill the disk. Refused before a byte is written.
TEST_F(ArchiveToolTest, OverlappingFilesAnnouncingMoreThanTheVolumeAreRefused) {
  THfsVolumeWriter w("Crafted");
  ASSERT_TRUE(w.AddFile("Photos/Thumbs/F1019_1.ithmb", PseudoRandomBytes(1 << 20, 9)));
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(w.AddFileSharingData("Photos/Full/" + std::to_string(i) + ".jpg", "Photos/Thumbs/F1019_1.ithmb"));
  }
  const fs::path crafted = dir_ / "crafted.img";
  ASSERT_TRUE(w.Write(crafted));
  ASSERT_LT(fs::file_size(crafted), 2u << 20);
  MapDrives({{2, {crafted}}});
  EXPECT_EQ(Run(Extract(2)), kExitTooLarge);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.back().code, kReportExtractEnd);
  EXPECT_TRUE(IsExtractError(reports_.back().text)) << reports_.back().text;
  for (const auto& r : reports_) EXPECT_NE(r.code, kReportExtractDone);
  EXPECT_EQ(BytesBelow(dir_ / "mac"), 0u);
}

// A 7-Zip that writes more than its listing announced (a volume that changes under it, say) is stopped.
TEST_F(ArchiveToolTest, ExtractionWritingMoreThanAnnouncedIsStopped) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const std::string listing =
      "\n--\nPath = /dev/sdb\nType = HFS\n\n----------\n"
      "Path = Disk\nFolder = +\n\nPath = Disk/Photos/big\nFolder = -\nSize = 1000\n\n";
  std::ofstream fake(bin / "7zz");
  fake << "#!/bin/sh\n"
          "case \"$1\" in\n"
          "l) printf '"
       << listing
       << "' ;;\n"
          "x) for a; do case \"$a\" in -o*) out=\"${a#-o}\" ;; esac; done\n"
          "   mkdir -p \"$out/Disk/Photos\"\n"
          "   i=0; while [ $i -lt 40 ]; do\n"
          "     head -c 262144 /dev/zero >> \"$out/Disk/Photos/big\"; sleep 0.05; i=$((i+1))\n"
          "   done\n"
          "   echo 'Everything is Ok' ;;\n"
          "esac\n";
  fake.close();
  chmod((bin / "7zz").c_str(), 0755);
  int code = 0;
  {
    const testsupport::ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    code = Run(Extract(2));
  }
  EXPECT_EQ(code, kExitTooLarge);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.front().code, kReportExtractTotal);
  EXPECT_EQ(reports_.front().text, "1000");
  EXPECT_EQ(reports_.back().code, kReportExtractEnd);
  EXPECT_TRUE(IsExtractError(reports_.back().text)) << reports_.back().text;
  EXPECT_LT(BytesBelow(dir_ / "mac"), 6u << 20) << "not stopped in time";
}

TEST_F(ArchiveToolTest, MissingSevenZip) {
  int list = 0, extract = 0;
  {
    const testsupport::ScopedEnv noPrograms("PATH", "/nonexistent");
    list = Run({"l", Drive(2)});
    extract = Run(Extract(2));
  }
  EXPECT_EQ(list, kExitNoSevenZip);
  EXPECT_EQ(extract, kExitNoSevenZip);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_TRUE(IsExtractError(reports_[0].text));
}

}  // namespace
}  // namespace archive_tool
