// lumora-make-fixture: writes a made-up camera roll as the sources Lumora reads, for a first run without a
// phone, for end-to-end tests and for benchmarks. Run with --help for its options.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "testing/scenario/file_out.h"
#include "testing/scenario/manifest.h"
#include "testing/scenario/sources.h"

namespace fs = std::filesystem;
using namespace lumora::scenario;
using lumora::testing::TPhotosLayout;

namespace {

// Printed unchanged to stdout by --help, which then ends the program with status 0 before any
// other argument is checked or anything is written.
const char kUsage[] = R"(Usage: lumora-make-fixture [options] <folder>

Writes a made-up camera roll (our own generated pictures and movies, never anybody's files) as the sources
Lumora reads, and <folder>/manifest.json that lists what each holds. The folder must be new or empty.

Sources (without any of the first five: all five):
  --device                   simulated device <folder>/devices/<udid>/; start Lumora with
                             LUMORA_SIMULATED_DEVICES=<folder>/devices
  --backup                   plain iTunes backup <folder>/xdg-data/Apple Computer/MobileSync/Backup/<udid>/
                             (Lumora finds it with XDG_DATA_HOME=<folder>/xdg-data)
  --windows-ipod             Windows-formatted iPod's drive <folder>/ipod/
  --photo-cache              iTunes photo cache <folder>/iTunes/iPod Photo Cache/
  --mac-ipod                 HFS+ image of a Mac-formatted iPod <folder>/mac-ipod.img
  --encrypted-backup PASSWORD  also the camera roll in an encrypted backup, of a second device, beside
                             the plain one

Library (the seven standard assets, then any number of generated ones):
  --assets N                 generated assets (default 0)
  --no-standard              leave out the standard assets
  --kinds mixed|heic|jpeg|video   kind of the generated assets (default mixed)
  --phone-size               pictures of 4032 x 3024 as phones take them (default 384 x 256)
  --total-size SIZE          spread over the generated assets' files in mixed sizes (K, M, G suffixes)
  --albums N, --persons N    generated albums and persons
  --layout psv3|psv2|psv1    layout of Photos.sqlite (default psv3, the newest)
  --thumbnails LIST          thumbnail files, comma-separated from 4531, 4031, 4132, 120x120, 158x158,
                             240x240 (default 4531)
  --no-media                 no files under DCIM: the library and its thumbnails only
  --udid UDID, --name NAME   the device's identity

Examples:
  lumora-make-fixture /tmp/sample
  lumora-make-fixture --device --assets 10000 --no-media /tmp/big
)";

// Reports a command-line or folder problem on stderr and exits at once with status 2, which keeps
// such errors apart from failures while writing (status 1 in main's catch); being noreturn, it can
// end any branch of the parsing.
[[noreturn]] void Usage(const std::string& error) {
  std::fprintf(stderr, "lumora-make-fixture: %s\n(--help for the options)\n", error.c_str());
  std::exit(2);
}

// Accepts only a whole decimal number from 0 to 10000000: strtol must consume every character, so
// "12x" stops at 'x' and is refused, "-3" fails the sign check, and an overflowing value comes
// back as a huge long that fails the upper bound.
int Number(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 10000000) Usage("bad number for " + option + ": " + text);
  return static_cast<int>(v);
}

// Parses a decimal, possibly fractional, amount with an optional B, K, M or G suffix in powers of
// 1024; for example "1.5G" gives 1.5 × 1073741824 = 1610612736 bytes, while a lowercase "k", any
// other suffix, no digits, or a value of zero or less is refused.
uint64_t Size(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  const std::string unit = end;
  const double scale = unit.empty() || unit == "B" ? 1
                       : unit == "K"               ? 1024.0
                       : unit == "M"               ? 1048576.0
                       : unit == "G"               ? 1073741824.0
                                                   : -1;
  if (text.empty() || end == text.c_str() || scale < 0 || v <= 0) Usage("bad size: " + text);
  return static_cast<uint64_t>(v * scale);
}

// Elapsed time since the given point in fractional seconds, taken from the monotonic clock so
// changes to the wall clock do not skew the printed timings.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  TScenarioOptions options;
  TDeviceOptions device;
  bool wantDevice = false, wantBackup = false, wantIpod = false, wantCache = false, wantMac = false;
  std::string password, folder;
  // Takes the argument after an option as its value and advances the loop index past it, so the
  // value is never parsed as an option or a folder; an option at the end of the line is a usage
  // error.
  auto value = [&](int& i, const std::string& option) -> std::string {
    if (i + 1 >= argc) Usage(option + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--device") {
      wantDevice = true;
    } else if (a == "--backup") {
      wantBackup = true;
    } else if (a == "--encrypted-backup") {
      password = value(i, a);
      // An explicit empty password is refused because an empty password is what later means that
      // no encrypted backup is written.
      if (password.empty()) Usage("the encrypted backup needs a password");
    } else if (a == "--windows-ipod") {
      wantIpod = true;
    } else if (a == "--photo-cache") {
      wantCache = true;
    } else if (a == "--mac-ipod") {
      wantMac = true;
    } else if (a == "--assets") {
      options.assets = Number(value(i, a), a);
    } else if (a == "--no-standard") {
      options.standard = false;
    } else if (a == "--kinds") {
      const std::string k = value(i, a);
      if (k == "mixed")
        options.kinds = TAssetKinds::mixed;
      else if (k == "heic")
        options.kinds = TAssetKinds::heic;
      else if (k == "jpeg")
        options.kinds = TAssetKinds::jpeg;
      else if (k == "video")
        options.kinds = TAssetKinds::video;
      else
        Usage("unknown kind " + k);
    } else if (a == "--phone-size") {
      options.phoneSize = true;
    } else if (a == "--total-size") {
      options.totalBytes = Size(value(i, a));
    } else if (a == "--albums") {
      options.albums = Number(value(i, a), a);
    } else if (a == "--persons") {
      options.persons = Number(value(i, a), a);
    } else if (a == "--layout") {
      const std::string l = value(i, a);
      if (l == "psv3" || l == "3")
        device.layout = TPhotosLayout::psv3;
      else if (l == "psv2" || l == "2")
        device.layout = TPhotosLayout::psv2;
      else if (l == "psv1" || l == "1")
        device.layout = TPhotosLayout::psv1;
      else
        Usage("unknown layout " + l);
    } else if (a == "--thumbnails") {
      // The given list replaces the defaults instead of adding to them, and a repeated
      // --thumbnails keeps only its last list.
      device.thumbnails.clear();
      // A comma is appended so the last item ends at a comma like the others and the same find
      // loop reaches it; empty items are skipped, so "4531,,120x120" yields two files and "," an
      // empty list.
      std::string list = value(i, a) + ",";
      for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
        TThumbFile kind;
        if (comma == at) continue;
        if (!ParseThumbFile(list.substr(at, comma - at), kind))
          Usage("unknown thumbnail file " + list.substr(at, comma - at));
        device.thumbnails.push_back(kind);
      }
    } else if (a == "--no-media") {
      device.media = false;
    } else if (a == "--udid") {
      device.udid = value(i, a);
      // The udid becomes a folder name below devices and the backup folder, so path separators and
      // a leading dot (which also covers "." and "..") are refused.
      if (device.udid.empty() || device.udid.find_first_of("/\\") != std::string::npos || device.udid[0] == '.')
        Usage("a udid names a folder: no slashes, no leading dot");
    } else if (a == "--name") {
      device.name = value(i, a);
    } else if (!a.empty() && a[0] == '-') {
      Usage("unknown option " + a);
    } else if (folder.empty()) {
      folder = a;
    } else {
      Usage("one folder only");
    }
  }
  if (folder.empty()) Usage("no folder given");
  // Choosing none of the five sources writes all five; --encrypted-backup does not count as a
  // choice, so given alone it adds the encrypted backup to all five.
  if (!wantDevice && !wantBackup && !wantIpod && !wantCache && !wantMac)
    wantDevice = wantBackup = wantIpod = wantCache = wantMac = true;

  try {
    std::error_code ec;
    // Only a missing or empty folder is accepted; the error_code overloads keep a failed check
    // from throwing here.
    if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) Usage(folder + " is not empty");
    // From here on, failures throw and end in the catch below with status 1.
    fs::create_directories(folder);
    // Made absolute and normalized so the paths in the manifest and the printed hint work from any
    // directory; trailing slashes are then dropped, keeping a lone "/" as it is.
    folder = fs::absolute(folder).lexically_normal().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    // Timing starts before the scenario is generated, so every printed time includes that work.
    const auto start = std::chrono::steady_clock::now();
    // One scenario is generated and handed to every writer and to the manifest, so all sources and
    // the manifest describe the same assets.
    const TScenario scenario = MakeScenario(options);
    TManifestSources sources;
    sources.device = device;
    // Prints one progress line, the label padded to 18 columns, then the path and elapsed seconds;
    // the flush makes each line appear as its step ends even when stdout is a pipe.
    auto step = [&](const char* what, const std::string& where) {
      std::printf("%-18s %s (%.1f s)\n", what, where.c_str(), Seconds(start));
      std::fflush(stdout);
    };
    if (wantDevice) {
      sources.devices = folder + "/devices";
      // The writer gets this folder object built on the devices path; the device lands in a
      // subfolder named by its udid, as the printed path shows.
      md::TSimulatedDeviceFolder devices(sources.devices);
      WriteSimulatedDevice(devices, scenario, device);
      step("simulated device", sources.devices + "/" + device.udid);
    }
    // Shared by the plain and the encrypted backup, each in its own subfolder named by its udid.
    const std::string backups = folder + "/xdg-data/Apple Computer/MobileSync/Backup/";
    if (wantBackup) {
      sources.backup = backups + device.udid;
      WriteITunesBackup(sources.backup, scenario, device);
      step("backup", sources.backup);
    }
    if (!password.empty()) {
      // The second device copies the first with the last udid character set to '1' if it was '0'
      // and to '0' otherwise, so its backup folder never collides with the plain one; a udid
      // ending "a7" ends "a0".
      TDeviceOptions second = device;
      char& last = second.udid.back();
      last = last == '0' ? '1' : '0';
      second.name = "Anna’s iPad";
      second.productType = "iPad13,16";
      sources.encryptedDevice = second;
      sources.encryptedBackup = backups + second.udid;
      // The password goes only to the writer; the manifest records this path and the second device
      // but not the password.
      WriteITunesBackup(sources.encryptedBackup, scenario, second, password);
      step("encrypted backup", sources.encryptedBackup);
    }
    if (wantIpod) {
      sources.windowsIpod = folder + "/ipod";
      WriteWindowsIpod(sources.windowsIpod, scenario);
      step("Windows iPod", sources.windowsIpod);
    }
    if (wantCache) {
      sources.photoCache = folder + "/iTunes/iPod Photo Cache";
      WritePhotoCache(sources.photoCache, scenario);
      step("photo cache", sources.photoCache);
    }
    if (wantMac) {
      sources.macIpodImage = folder + "/mac-ipod.img";
      WriteMacIpodImage(sources.macIpodImage, scenario);
      step("Mac iPod image", sources.macIpodImage);
    }
    // Written last, once every chosen source has set its path in sources, since an empty path
    // leaves that source out of the manifest.
    WriteWholeFile(folder + "/manifest.json", ManifestJson(scenario, sources));
    step("manifest", folder + "/manifest.json");
    std::printf("%zu assets in %.1f s\n", scenario.assets.size(), Seconds(start));
    // The hint is printed only when a simulated device was written, the one source Lumora finds
    // through that variable.
    if (wantDevice) std::printf("Run Lumora on it: LUMORA_SIMULATED_DEVICES=%s/devices scripts/run\n", folder.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumora-make-fixture: %s\n", e.what());
    return 1;
  }
  return 0;
}
