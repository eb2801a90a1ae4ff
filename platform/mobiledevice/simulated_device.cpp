/*
 * Simulates a device from a folder. TSimulatedDevice reads <folder>/device.json once and answers
 * connect, pairing, session and value queries from it. StartService needs a started session; it
 * turns "faults" and "extra_names" into maps keyed by canonical device path and hands them to a
 * TSimulatedService, whose every OpenAfc makes a new TSimulatedAfc over afc/. TSimulatedAfc serves
 * file info, reads, seeks and listings from disk, keeps every path inside afc/ and applies the
 * injected faults. TSimulatedBackend runs one thread that reports the device folders present at
 * subscription, then polls the control file from the offset recorded in Subscribe.
 */
#include "platform/mobiledevice/simulated_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/rtl/file_io.h"

namespace md {

namespace {

using nlohmann::json;

// Faults injected for one device path. The defaults mean no fault, and a negative readFailsAfter
// means reads never fail.
struct TFault {
  bool infoFails = false;
  bool sizeZero = false;
  bool openFails = false;
  std::int64_t readFailsAfter = -1;
};

// Device paths as the faults table keys them: "/" + the components, "." and ".." resolved.
std::vector<std::string> PathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // The loop runs up to i == size, so a trailing component is still seen. Empty and "." parts are
  // dropped, and ".." pops the last kept part but never climbs above the root. Example:
  // "a//b/../c/" gives {"a", "c"}, and "/../device.json" gives {"device.json"}.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  return parts;
}

// Relative and absolute forms map to one key: "DCIM/x" and "/DCIM/./x" both give "/DCIM/x". A path
// with no components gives "/".
std::string CanonicalDevicePath(const std::string& path) {
  std::string s;
  for (const auto& p : PathComponents(path)) s += "/" + p;
  return s.empty() ? "/" : s;
}

// Reads of device.json never throw: a field of the wrong type counts as absent.
std::int64_t IntOf(const json& o, const char* key, std::int64_t def) {
  auto it = o.find(key);
  // A float such as 1.0 is not an integer here, so it yields def.
  return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : def;
}

bool BoolOf(const json& o, const char* key) {
  auto it = o.find(key);
  // Absent or non-boolean values read as false, so "info_fails": 1 injects nothing.
  return it != o.end() && it->is_boolean() && it->get<bool>();
}

// Returns an empty string when the path does not exist or cannot be resolved, and callers treat
// empty as not found.
std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf) == nullptr) return {};
  return buf;
}

// Names listed beyond those on disk, by canonical folder path.
using TExtraNames = std::map<std::string, std::vector<std::string>>;

// AFC connection over afc/. FRealRoot and FRootFd are fixed at construction. Open files live in
// FFiles under references counted from 1, and FMu guards FFiles, FNextRef and FInfoRequests.
class TSimulatedAfc : public AFCConnection {
 public:
  TSimulatedAfc(std::string afcRoot, std::map<std::string, TFault> faults, TExtraNames extraNames)
      : FRoot(std::move(afcRoot)),
        FRealRoot(RealPath(FRoot)),
        FRootFd(FRealRoot.empty() ? -1 : open(FRealRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        FFaults(std::move(faults)),
        FExtraNames(std::move(extraNames)) {}

  // Closes every descriptor still held by a reference that was never closed.
  ~TSimulatedAfc() override {
    for (auto& [ref, f] : FFiles) close(f.fd);
    if (FRootFd >= 0) close(FRootFd);
  }

  int FileInfo(const std::string& path, AFCDictionary* info) override {
    const std::string key = CanonicalDevicePath(path);
    {
      std::lock_guard<std::mutex> lock(FMu);
      // Records the path as given, not its canonical key, and does so before the fault check, so
      // failing requests are listed too.
      FInfoRequests.push_back(path);
    }
    const TFault fault = FaultOf(key);
    if (fault.infoFails) return kAfcError;
    // O_PATH is enough for fstat, and it also works for folders.
    const int fd = OpenLocal(key, O_PATH);
    struct stat st {};
    const bool found = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0) close(fd);
    if (!found) return kAfcError;
    // Every entry that is neither a folder nor a regular file is reported as S_IFIFO.
    const char* kind = S_ISDIR(st.st_mode) ? "S_IFDIR" : S_ISREG(st.st_mode) ? "S_IFREG" : "S_IFIFO";
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. Birth time reuses this value.
    const std::uint64_t mtime =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    // size_zero changes only the reported size; the file's bytes stay readable.
    info->pairs = {
        {"st_size", fault.sizeZero ? "0" : std::to_string(static_cast<std::uint64_t>(st.st_size))},
        {"st_blocks", std::to_string(static_cast<std::uint64_t>(st.st_blocks))},
        {"st_nlink", std::to_string(static_cast<std::uint64_t>(st.st_nlink))},
        {"st_ifmt", kind},
        {"st_mtime", std::to_string(mtime)},
        {"st_birthtime", std::to_string(mtime)},
    };
    return kAfcSuccess;
  }

  int FileOpen(const std::string& path, int mode, AFCFileRef* ref) override {
    if (mode != kAfcModeReadOnly) return kAfcError;  // the device is only ever read here
    const std::string key = CanonicalDevicePath(path);
    const TFault fault = FaultOf(key);
    if (fault.openFails) return kAfcError;
    const int fd = OpenLocal(key, O_RDONLY);
    if (fd < 0) return kAfcError;
    struct stat st {};
    // Folders and other non-regular entries cannot be opened for reading; the descriptor is closed
    // on this path.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return kAfcError;
    }
    std::lock_guard<std::mutex> lock(FMu);
    const AFCFileRef r = FNextRef++;
    // The fault's byte limit is copied into this reference, so it counts from the open of each
    // reference separately.
    FFiles[r] = TOpenFile{fd, 0, fault.readFailsAfter};
    *ref = r;
    return kAfcSuccess;
  }

  // On entry *length is the room in buffer; on return it is the number of bytes read, 0 at end of
  // file.
  int FileRead(AFCFileRef ref, void* buffer, std::uint32_t* length) override {
    TOpenFile* f = Find(ref);
    if (f == nullptr) return kAfcError;
    std::uint64_t want = *length;
    *length = 0;
    // Reads are clipped at the limit and the next read fails. With read_fails_after 6 and 4-byte
    // reads, the calls give 4, then 2, then an error.
    if (f->failAfter >= 0) {
      const auto limit = static_cast<std::uint64_t>(f->failAfter);
      if (f->delivered >= limit) return kAfcError;
      want = std::min<std::uint64_t>(want, limit - f->delivered);
    }
    ssize_t n;
    // Retries when a signal interrupts the read.
    do {
      n = read(f->fd, buffer, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return kAfcError;
    f->delivered += static_cast<std::uint64_t>(n);
    *length = static_cast<std::uint32_t>(n);
    return kAfcSuccess;
  }

  // Only absolute positions from the start are accepted. Seeking does not reset the delivered
  // count that read faults use.
  int FileSeek(AFCFileRef ref, std::int64_t offset, int origin) override {
    TOpenFile* f = Find(ref);
    if (f == nullptr || origin != kAfcSeekSet || offset < 0) return kAfcError;
    return lseek(f->fd, offset, SEEK_SET) < 0 ? kAfcError : kAfcSuccess;
  }

  int FileClose(AFCFileRef ref) override {
    std::lock_guard<std::mutex> lock(FMu);
    auto it = FFiles.find(ref);
    if (it == FFiles.end()) return kAfcError;
    close(it->second.fd);
    FFiles.erase(it);
    return kAfcSuccess;
  }

  // Listings always go through Resolve, so a folder reached through any link leading out of afc/
  // fails.
  int Directory(const std::string& path, AFCDirectory* listing) override {
    const std::string key = CanonicalDevicePath(path);
    std::string local;
    if (!Resolve(key, &local)) return kAfcError;
    DIR* d = opendir(local.c_str());
    if (d == nullptr) return kAfcError;
    while (dirent* e = readdir(d)) listing->names.emplace_back(e->d_name);
    closedir(d);
    // Extra names are added only once the folder has opened, so names configured for a missing
    // folder never appear. They are added unchanged, even with slashes or "..".
    if (auto extra = FExtraNames.find(key); extra != FExtraNames.end())
      listing->names.insert(listing->names.end(), extra->second.begin(), extra->second.end());
    // Bytewise sort: "." < ".." < ".MISC" < "100APPLE", since '.' sorts below digits and letters.
    std::sort(listing->names.begin(), listing->names.end());
    return kAfcSuccess;
  }

  // Returns a copy taken under the lock.
  std::vector<std::string> InfoRequests() {
    std::lock_guard<std::mutex> lock(FMu);
    return FInfoRequests;
  }

 private:
  // delivered counts the bytes handed out since the open; failAfter is the fault limit, negative
  // for none.
  struct TOpenFile {
    int fd = -1;
    std::uint64_t delivered = 0;
    std::int64_t failAfter = -1;
  };

  // Returns null for an unknown or already closed reference.
  TOpenFile* Find(AFCFileRef ref) {
    std::lock_guard<std::mutex> lock(FMu);
    auto it = FFiles.find(ref);
    return it == FFiles.end() ? nullptr : &it->second;
  }

  // A path with no entry gets a default TFault, which injects nothing.
  TFault FaultOf(const std::string& key) const {
    auto it = FFaults.find(key);
    return it == FFaults.end() ? TFault{} : it->second;
  }

  // The local file of a canonical device path opened with flags, when it lies inside afc/ once links are
  // followed; -1 otherwise. A path whose links (if any) stay below the folder is opened by one call; only a
  // path through an absolute link, or one leading out, takes the slow resolution of every name.
  int OpenLocal(const std::string& key, int flags) const {
    if (FRootFd >= 0) {
      open_how how{};
      how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
      how.resolve = RESOLVE_BENEATH;
      // openat2 resolves relative to FRootFd, so the leading slash is dropped and the root itself
      // becomes ".".
      const std::string relative = key == "/" ? "." : key.substr(1);
      const int fd = static_cast<int>(syscall(SYS_openat2, FRootFd, relative.c_str(), &how, sizeof how));
      // EXDEV is the RESOLVE_BENEATH refusal (for example, an absolute link). ENOSYS and EPERM
      // mean openat2 is unavailable or refused. Those three fall back to Resolve; any other
      // outcome, whether success or an error such as ENOENT, is returned as is.
      if (fd >= 0 || (errno != EXDEV && errno != ENOSYS && errno != EPERM)) return fd;
    }
    std::string local;
    if (!Resolve(key, &local)) return -1;
    return open(local.c_str(), flags | O_CLOEXEC);
  }

  // The local file of a canonical device path, when it lies inside afc/ once links are followed.
  bool Resolve(const std::string& key, std::string* local) const {
    if (FRealRoot.empty()) return false;
    // Joins on the unresolved FRoot and then compares with FRealRoot, so links along the path to
    // afc/ itself do not cause rejects.
    const std::string joined = key == "/" ? FRoot : FRoot + key;
    const std::string real = RealPath(joined);
    if (real.empty()) return false;
    // Accepts the root itself or anything under FRealRoot + "/". The slash keeps a sibling such as
    // afc2 from matching afc.
    if (real != FRealRoot && real.compare(0, FRealRoot.size() + 1, FRealRoot + "/") != 0) return false;
    *local = real;
    return true;
  }

  const std::string FRoot;
  const std::string FRealRoot;
  // -1 when afc/ is missing or could not be opened; OpenLocal then relies on Resolve alone.
  const int FRootFd;
  const std::map<std::string, TFault> FFaults;
  const TExtraNames FExtraNames;
  std::mutex FMu;
  std::map<AFCFileRef, TOpenFile> FFiles;
  AFCFileRef FNextRef = 1;
  std::vector<std::string> FInfoRequests;
};

// Holds the settings parsed by StartService. Each OpenAfc builds a new connection with its own
// open files and request log over the same faults and extra names.
class TSimulatedService : public AMService {
 public:
  TSimulatedService(std::string afcRoot, std::map<std::string, TFault> faults, TExtraNames extraNames)
      : FRoot(std::move(afcRoot)), FFaults(std::move(faults)), FExtraNames(std::move(extraNames)) {}
  int OpenAfc(AFCConnectionRef* connection) override {
    *connection = std::make_shared<TSimulatedAfc>(FRoot, FFaults, FExtraNames);
    return kAfcSuccess;
  }

 private:
  std::string FRoot;
  std::map<std::string, TFault> FFaults;
  TExtraNames FExtraNames;
};

// Device whose call results are integers from device.json, 0 (success) when absent. Connect must
// succeed before StartSession, and StartSession before StartService.
class TSimulatedDevice : public AMDevice {
 public:
  TSimulatedDevice(std::string root, std::string udid) : FFolder(root + "/" + udid), FUdid(std::move(udid)) {}

  std::string Identifier() const override { return FUdid; }

  int Connect() override {
    if (!Load()) return kAfcError;
    // Example: "connect": 7 leaves the device disconnected and returns 7. A missing or invalid
    // device.json returns kAfcError.
    FConnected = Outcome("connect") == 0;
    return FConnected ? 0 : Outcome("connect");
  }
  // paired defaults to 1. Without a readable device.json the device counts as not paired (0).
  int IsPaired() override { return Load() ? static_cast<int>(IntOf(FConfig, "paired", 1)) : 0; }
  int ValidatePairing() override { return Load() ? Outcome("validate") : kAfcError; }
  // Does not call Load; it relies on Connect having loaded the configuration.
  int StartSession() override {
    if (!FConnected) return kAfcError;
    const int r = Outcome("session");
    FSession = r == 0;
    return r;
  }
  int StopSession() override {
    FSession = false;
    return 0;
  }
  // Also ends the session, so StartService fails until a new Connect and StartSession.
  int Disconnect() override {
    FConnected = false;
    FSession = false;
    return 0;
  }
  // Defaults to kInterfaceUsb, and gives 0 when there is no configuration.
  int InterfaceType() override { return Load() ? static_cast<int>(IntOf(FConfig, "interface", kInterfaceUsb)) : 0; }

  // Only string values count; "ProductVersion": 17 yields nullopt.
  std::optional<std::string> CopyValue(const std::string& key) override {
    if (!Load()) return std::nullopt;
    auto values = FConfig.find("values");
    if (values == FConfig.end() || !values->is_object()) return std::nullopt;
    auto it = values->find(key);
    if (it == values->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  }

  // Fault and extra-name keys are canonicalized here, so "b", "/x/../c" and "Photos/Thumbs/" match
  // "/b", "/c" and "/Photos/Thumbs".
  int StartService(const std::string& name, AMServiceRef* service) override {
    if (!FSession || name != "com.apple.afc") return kAfcError;
    std::map<std::string, TFault> faults;
    if (auto f = FConfig.find("faults"); f != FConfig.end() && f->is_object()) {
      for (auto it = f->begin(); it != f->end(); ++it) {
        TFault t;
        const json& v = it.value();
        if (!v.is_object()) continue;
        t.infoFails = BoolOf(v, "info_fails");
        t.sizeZero = BoolOf(v, "size_zero");
        t.openFails = BoolOf(v, "open_fails");
        t.readFailsAfter = IntOf(v, "read_fails_after", -1);
        // nlohmann::json objects iterate in key order, so when two fault keys canonicalize alike,
        // the later key overwrites the earlier.
        faults[CanonicalDevicePath(it.key())] = t;
      }
    }
    TExtraNames extraNames;
    if (auto e = FConfig.find("extra_names"); e != FConfig.end() && e->is_object()) {
      for (auto it = e->begin(); it != e->end(); ++it) {
        if (!it.value().is_array()) continue;
        // Extra names for keys that canonicalize alike accumulate in one list; non-string names
        // are skipped.
        std::vector<std::string>& names = extraNames[CanonicalDevicePath(it.key())];
        for (const json& name : it.value())
          if (name.is_string()) names.push_back(name.get<std::string>());
      }
    }
    *service = std::make_shared<TSimulatedService>(FFolder + "/afc", std::move(faults), std::move(extraNames));
    return kAfcSuccess;
  }

 private:
  // Parses device.json only on the first call and caches the result, success or not, so later
  // edits are not seen by this handle. Parsing with exceptions off gives a discarded value on bad
  // JSON, which is not an object.
  bool Load() {
    if (FLoaded) return FValid;
    FLoaded = true;
    std::string text;
    if (!rtl::ReadWholeFile(FFolder + "/device.json", text)) return false;
    FConfig = json::parse(text, nullptr, false);
    FValid = FConfig.is_object();
    return FValid;
  }

  // Absent or non-integer keys give 0, which means success.
  int Outcome(const char* name) const { return static_cast<int>(IntOf(FConfig, name, 0)); }

  const std::string FFolder;
  const std::string FUdid;
  json FConfig;
  bool FLoaded = false;
  bool FValid = false;
  bool FConnected = false;
  bool FSession = false;
};

// Only one polling thread at a time. The destructor unsubscribes, so the thread, which uses this
// object's fields, never outlives it.
class TSimulatedBackend : public TDeviceBackend {
 public:
  explicit TSimulatedBackend(std::string root) : FRoot(std::move(root)) {}
  ~TSimulatedBackend() override { Unsubscribe(); }

  int Subscribe(am_device_notification_callback callback) override {
    if (FThread.joinable()) return kAfcError;
    FCallback = std::move(callback);
    FStop = false;
    struct stat st {};
    // Starts at the control file's current size so earlier lines are not replayed. A missing file
    // starts at 0.
    FControlOffset = stat((FRoot + "/" + kSimulatedControlFile).c_str(), &st) == 0 ? st.st_size : 0;
    FThread = std::thread([this] { Run(); });
    return 0;
  }

  // Sets FStop under the mutex the thread waits with, so the wakeup cannot be missed. Joining
  // waits for any callback in progress. With no thread running, it only sets the flag.
  void Unsubscribe() override {
    {
      std::lock_guard<std::mutex> lock(FMu);
      FStop = true;
    }
    FCv.notify_all();
    if (FThread.joinable()) FThread.join();
  }

 private:
  // Empty names, names with a slash, and "." or ".." are dropped, so a control line cannot name a
  // folder outside root. Callbacks run on the polling thread.
  void Report(const std::string& udid, int kind) {
    if (udid.empty() || udid.find('/') != std::string::npos || udid == "." || udid == "..") return;
    FCallback({OpenSimulatedDevice(FRoot, udid), kind});
  }

  void Run() {
    std::vector<std::string> present;
    if (DIR* d = opendir(FRoot.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (name != "." && name != ".." && stat((FRoot + "/" + name + "/device.json").c_str(), &st) == 0)
          present.push_back(name);
      }
      closedir(d);
    }
    // Sorting makes the first events follow name order ("a" before "b") whatever order readdir
    // gives.
    std::sort(present.begin(), present.end());
    for (const auto& udid : present) Report(udid, ADNCI_MSG_CONNECTED);

    // Holds a partial last line across polls until its newline arrives.
    std::string pending;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(FMu);
        // Returns as soon as FStop is set; otherwise each round waits 20 ms.
        if (FCv.wait_for(lock, std::chrono::milliseconds(20), [this] { return FStop; })) return;
      }
      // Plain descriptors, no streams: this thread keeps polling while a flood of callers holds every
      // descriptor the process may have, and a failed open must only mean "nothing new yet".
      const rtl::TFileHandle in = rtl::OpenFile(FRoot + "/" + kSimulatedControlFile, O_RDONLY);
      // A missing or unopenable control file is retried on the next poll.
      if (!in) continue;
      char buffer[4096];
      for (;;) {
        // Reads from the saved offset in 4096-byte blocks, and a short block ends the round.
        // Example: 5000 new bytes arrive as 4096 then 904, leaving FControlOffset 5000 bytes
        // further on.
        const ssize_t got = rtl::PreadFull(in.Get(), buffer, sizeof buffer, FControlOffset);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        FControlOffset += got;
        if (static_cast<std::size_t>(got) < sizeof buffer) break;
      }
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        // "verb udid", words apart by blanks
        constexpr const char* kBlanks = " \t\r";
        // Returns the next word and the index just past it; with only blanks left, the word is
        // empty.
        const auto word = [&](std::size_t from) {
          const std::size_t start = line.find_first_not_of(kBlanks, from);
          if (start == std::string::npos) return std::pair<std::string, std::size_t>{"", line.size()};
          const std::size_t end = std::min(line.find_first_of(kBlanks, start), line.size());
          return std::pair<std::string, std::size_t>{line.substr(start, end - start), end};
        };
        // Words after the udid are ignored. Unknown verbs do nothing, and a line without a udid is
        // dropped by Report.
        const auto [verb, verbEnd] = word(0);
        const std::string udid = word(verbEnd).first;
        if (verb == "add")
          Report(udid, ADNCI_MSG_CONNECTED);
        else if (verb == "remove")
          Report(udid, ADNCI_MSG_DISCONNECTED);
        else if (verb == "paired")
          Report(udid, ADNCI_MSG_PAIRED);
      }
    }
  }

  const std::string FRoot;
  am_device_notification_callback FCallback;
  std::thread FThread;
  std::mutex FMu;
  std::condition_variable FCv;
  bool FStop = false;
  int64_t FControlOffset = 0;
};

}  // namespace

std::unique_ptr<TDeviceBackend> CreateSimulatedDeviceBackend(const std::string& root) {
  return std::make_unique<TSimulatedBackend>(root);
}

// Every call makes a new handle with its own cached configuration and connection state.
AMDeviceRef OpenSimulatedDevice(const std::string& root, const std::string& udid) {
  return std::make_shared<TSimulatedDevice>(root, udid);
}

// dynamic_cast gives null for any other connection type, hence the empty list.
std::vector<std::string> SimulatedInfoRequests(const AFCConnectionRef& connection) {
  if (auto* sim = dynamic_cast<TSimulatedAfc*>(connection.get())) return sim->InfoRequests();
  return {};
}

}  // namespace md
