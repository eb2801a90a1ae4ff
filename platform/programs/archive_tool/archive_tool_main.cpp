// The archive tool "v4/AppleMobileBackup": finds a Mac-formatted iPod among the disks and copies its photos
// out, reading the HFS+ volume through 7-Zip. Command lines, reports and exit codes: archive_tool_protocol.h.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/programs/archive_tool/archive_tool_protocol.h"
#include "platform/programs/archive_tool/captured_process.h"
#include "platform/programs/archive_tool/command_line.h"
#include "platform/programs/archive_tool/drive_map.h"
#include "platform/programs/archive_tool/sevenzip_output.h"
#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"

namespace {

using namespace archive_tool;

struct TDrive {
  std::vector<std::string> volumes;  // the disk, then its partitions
  int probeTimeoutMs = kProbeTimeoutMs;
};

enum class TProbe { tpIpod, tpHfs, tpNotHfs, tpNoDrive, tpPermission, tpTimeout, tpNoSevenZip };

void Say(const std::string& text) { std::fprintf(stderr, "AppleMobileBackup: %s\n", text.c_str()); }

bool ResolveDrive(int number, TDrive* drive) {
  const char* mapFile = std::getenv(kDriveMapVariable);
  if (mapFile == nullptr || *mapFile == '\0') {
    drive->volumes = DriveCandidates("/sys/block", number);
    return true;
  }
  std::string text, bad;
  TDriveMap map;
  if (!rtl::ReadWholeFile(mapFile, text, 1 << 20) || !ParseDriveMap(text, &map, &bad)) {
    Say(std::string("unreadable drive map ") + mapFile + (bad.empty() ? "" : ": " + bad));
    return false;
  }
  if (auto it = map.drives.find(number); it != map.drives.end()) drive->volumes = it->second;
  if (map.probeTimeoutMs >= 0) drive->probeTimeoutMs = map.probeTimeoutMs;
  return true;
}

// What opening the volume says before 7-Zip is asked; tpHfs means "go on". Drives that are simply not there
// or hold something else pass quietly: a scan asks for every drive number.
TProbe CheckAccess(const std::string& volume) {
  // Non-blocking, so that neither a pipe nor a drive without its medium holds the probe here.
  rtl::TFileHandle f = rtl::OpenFile(volume, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!f) {
    const int e = errno;
    if (e == EACCES || e == EPERM) {
      Say(volume + ": " + std::strerror(e));
      return TProbe::tpPermission;
    }
    if (e == ENOENT || e == ENXIO || e == ENODEV || e == ENOMEDIUM) return TProbe::tpNoDrive;
    return TProbe::tpNotHfs;
  }
  struct stat st {};
  if (fstat(f.Get(), &st) != 0 || S_ISDIR(st.st_mode)) return TProbe::tpNotHfs;
  if (S_ISBLK(st.st_mode)) {
    std::uint64_t size = 0;
    if (ioctl(f.Get(), BLKGETSIZE64, &size) != 0 || size == 0) return TProbe::tpNoDrive;
  }
  return TProbe::tpHfs;
}

// The bytes a volume holds: the size of an image file, or of a block device. 0 when unknown.
std::uint64_t VolumeBytes(const std::string& volume) {
  rtl::TFileHandle f = rtl::OpenFile(volume, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (!f || fstat(f.Get(), &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
  std::uint64_t size = 0;
  if (S_ISBLK(st.st_mode) && ioctl(f.Get(), BLKGETSIZE64, &size) == 0) return size;
  return 0;
}

// The bytes this user may still write on the file system of a folder (or of its nearest existing parent, as
// 7-Zip makes the folder). UINT64_MAX when that cannot be told.
std::uint64_t FreeBytes(std::filesystem::path folder) {
  folder = std::filesystem::absolute(folder);
  for (;;) {
    struct statvfs vfs {};
    if (statvfs(folder.c_str(), &vfs) == 0) return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (!folder.has_relative_path()) return UINT64_MAX;
    folder = folder.parent_path();
  }
}

// The bytes of the regular files below a folder, links not followed.
std::uint64_t BytesBelow(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::uint64_t bytes = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code sizeError;
    if (it->symlink_status(sizeError).type() != fs::file_type::regular) continue;
    const std::uintmax_t size = it->file_size(sizeError);
    if (!sizeError) bytes += size;
  }
  return bytes;
}

struct TListing {
  TProbe probe = TProbe::tpNotHfs;
  std::uint64_t fileBytes = 0;
};

// Lists one volume (only the items matching filters when there are any) within the time limit.
TListing ListVolume(const std::string& volume, const std::vector<std::string>& filters, int timeoutMs) {
  TListing result;
  result.probe = CheckAccess(volume);
  if (result.probe != TProbe::tpHfs) return result;
  TIpodListingCheck check;
  TErrorLines errors;
  const TCapturedRun run = RunCaptured(
      kSevenZipProgram, SevenZipListArguments(volume, filters), timeoutMs, [&](std::string_view b) { check.Feed(b); },
      [&](std::string_view b) { errors.Feed(b); });
  check.Finish();
  errors.Finish();
  if (!run.started) {
    Say(run.error);
    result.probe = TProbe::tpNoSevenZip;
  } else if (run.timedOut) {
    Say(volume + ": no answer within " + std::to_string(timeoutMs) + " ms");
    result.probe = TProbe::tpTimeout;
  } else {
    result.probe = check.IsIpod() ? TProbe::tpIpod : check.IsHfs() ? TProbe::tpHfs : TProbe::tpNotHfs;
    result.fileBytes = check.FileBytes();
  }
  return result;
}

// The exit code for a drive none of whose volumes is an iPod: the reason the user can act on first.
int FailureExit(const std::vector<TProbe>& seen) {
  auto any = [&](TProbe p) {
    for (TProbe s : seen) {
      if (s == p) return true;
    }
    return false;
  };
  if (any(TProbe::tpNoSevenZip)) return kExitNoSevenZip;
  if (any(TProbe::tpPermission)) return kExitPermissionRefused;
  if (any(TProbe::tpTimeout)) return kExitTimeout;
  if (any(TProbe::tpHfs)) return kExitNotIpod;
  if (any(TProbe::tpNotHfs)) return kExitNotHfs;
  return kExitNoDrive;
}

// Probes the volumes in order; the index of the first iPod, else of the first HFS+ volume when acceptHfs,
// else -1 with the probes seen.
int FindVolume(const TDrive& drive, bool acceptHfs, std::vector<TProbe>* seen) {
  int firstHfs = -1;
  for (size_t i = 0; i < drive.volumes.size(); ++i) {
    const TProbe p = ListVolume(drive.volumes[i], {}, drive.probeTimeoutMs).probe;
    seen->push_back(p);
    if (p == TProbe::tpIpod) return static_cast<int>(i);
    if (p == TProbe::tpHfs && firstHfs < 0) firstHfs = static_cast<int>(i);
    // Partitions of a disk this user may not read, or of one without a medium, are no better.
    if (i == 0 && (p == TProbe::tpPermission || p == TProbe::tpNoDrive || p == TProbe::tpNoSevenZip)) break;
  }
  return acceptHfs ? firstHfs : -1;
}

// What an extraction must leave free on the output's file system, and what it may write beyond its total.
constexpr std::uint64_t kFreeSpaceMargin = 64ull << 20;
constexpr std::uint64_t kWriteMargin = 1ull << 20;

bool Report(win::HWND window, win::ULONG_PTR code, const std::string& text) {
  if (window == 0) return false;
  std::vector<std::uint8_t> payload = EncodeReportText(text);
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(payload.size());
  cds.lpData = payload.data();
  win::SendMessage(window, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds));
  return win::IsWindow(window);
}

int ListDrive(const TToolCommand& command, const TDrive& drive) {
  std::vector<TProbe> seen;
  if (FindVolume(drive, false, &seen) < 0) return FailureExit(seen);
  const win::HWND window = win::FindWindow(kMainWindowClass, kMainWindowCaption);
  if (window == 0) {
    Say("found a Mac-formatted iPod on " + command.drive + ", but no main window to tell");
    return kExitNoMainWindow;
  }
  return Report(window, kReportMacIpod, command.drive) ? kExitOk : kExitNoMainWindow;
}

// total × percent / 100 without overflow.
std::uint64_t PartOf(std::uint64_t total, int percent) {
  return total / 100 * static_cast<std::uint64_t>(percent) + total % 100 * static_cast<std::uint64_t>(percent) / 100;
}

int ExtractDrive(const TToolCommand& command, const TDrive& drive) {
  const win::HWND window = win::FindWindow(kMainWindowClass, kMainWindowCaption);
  auto fail = [&](const std::string& why, int code) {
    Say(why);
    Report(window, kReportExtractEnd, "error: " + why);
    return code;
  };
  std::vector<TProbe> seen;
  const int index = FindVolume(drive, true, &seen);
  if (index < 0) return fail("no HFS+ volume on " + command.drive, FailureExit(seen));
  const std::string& volume = drive.volumes[static_cast<size_t>(index)];

  // 7-Zip's progress is a percentage of the bytes it will write: the listing of the same selection gives them.
  const TListing selection = ListVolume(volume, command.filters, drive.probeTimeoutMs);
  if (selection.probe != TProbe::tpHfs && selection.probe != TProbe::tpIpod) {
    return fail("the volume on " + command.drive + " could not be listed again", FailureExit({selection.probe}));
  }
  const std::uint64_t total = selection.fileBytes;
  // Files of a sound volume hold at most the volume's bytes: a listing that announces more has files lying on
  // the same blocks, and its extraction would only fill the disk. What is written must fit with room to spare.
  const std::uint64_t volumeBytes = VolumeBytes(volume);
  if (volumeBytes > 0 && total > volumeBytes) {
    return fail("the files on " + command.drive + " announce " + std::to_string(total) + " bytes, more than the " +
                    std::to_string(volumeBytes) + " of the volume",
                kExitTooLarge);
  }
  const std::uint64_t freeBytes = FreeBytes(command.outputFolder);
  if (freeBytes < kFreeSpaceMargin || total > freeBytes - kFreeSpaceMargin) {
    return fail("the files on " + command.drive + " need " + std::to_string(total) + " bytes, and " +
                    std::to_string(freeBytes) + " are free",
                kExitTooLarge);
  }
  Report(window, kReportExtractTotal, std::to_string(total));

  TProgressParser progress;
  TErrorLines errors;
  std::uint64_t reported = 0;
  auto onOutput = [&](std::string_view bytes) {
    const int before = progress.Percent();
    progress.Feed(bytes);
    if (progress.Percent() <= before) return;
    reported = PartOf(total, progress.Percent());
    Report(window, kReportExtractDone, std::to_string(reported));
  };
  // What the output held before, so that only what this extraction writes counts against its total.
  const std::uint64_t before = BytesBelow(command.outputFolder);
  const std::uint64_t allowed = total + kWriteMargin;
  auto withinTotal = [&] {
    const std::uint64_t now = BytesBelow(command.outputFolder);
    return now <= before || now - before <= allowed;
  };
  const TCapturedRun run = RunCaptured(
      kSevenZipProgram, SevenZipExtractArguments(command, volume), -1, onOutput,
      [&](std::string_view b) { errors.Feed(b); }, withinTotal);
  progress.Finish();
  errors.Finish();
  if (!run.started) return fail(run.error, kExitNoSevenZip);
  if (run.stopped || !withinTotal()) {
    return fail("7-Zip wrote more than the " + std::to_string(total) + " bytes announced and was stopped",
                kExitTooLarge);
  }
  if (run.exitCode != 0 || !progress.EverythingOk()) {
    std::string why = "7-Zip ended with code " + std::to_string(run.exitCode);
    if (!errors.Lines().empty()) why += ": " + errors.Text();
    return fail(why, kExitExtractFailed);
  }
  if (reported < total) Report(window, kReportExtractDone, std::to_string(total));
  Report(window, kReportExtractEnd, kExtractSucceeded);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  win::GetStartupShowMode();  // taken, so that 7-Zip does not inherit it
  std::vector<std::string> args(argv + 1, argv + argc);
  TToolCommand command;
  std::string error;
  if (!ParseToolCommandLine(args, &command, &error)) {
    Say(error);
    return kExitUsage;
  }
  TDrive drive;
  if (!ResolveDrive(command.driveNumber, &drive)) return kExitNoDrive;
  if (drive.volumes.empty()) return kExitNoDrive;
  return command.command == 'l' ? ListDrive(command, drive) : ExtractDrive(command, drive);
}
