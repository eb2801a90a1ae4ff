/*
 * Implements TBackupInfo for one backup folder. It reads Info.plist, Manifest.plist and
 * Status.plist for device details and encryption state, and it unlocks an encrypted backup's
 * keybag with a password. It reads the file list from Manifest.db, decrypting it into a private
 * temporary folder first when needed, or from Manifest.mbdb, caching the reader in FDB or FMBDB.
 * BackupType picks which reader an extraction uses. Extraction walks the entry tree from a start
 * entry, joins each child's path under the output with ConfinedJoin, and copies or decrypts the
 * stored files through TReplacingFile into a scratch data folder or the user's folder.
 */
#include "backups/backup_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>

#include "backups/backup_info_files.h"
#include "backups/bplist.h"
#include "backups/plist.h"
#include "backups/pumped_worker.h"
#include "backups/stored_file_decrypt.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/log_class.h"
#include "foundation/new_encd_decd.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/on_exit.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sys_utils.h"
#include "platform/win/special_folders.h"

namespace lumora {

namespace fs = std::filesystem;

namespace backup_files {

// Only a regular file counts, so a directory at the path gives false; stat follows a symbolic link
// to its target.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The size comes from fstat of the opened handle and is set even when the read falls short. The
// result is true only when all count bytes were read, so a file shorter than count gives false.
bool ReadHead(const std::string& path, char* head, std::size_t count, int64_t& size) {
  size = 0;
  rtl::TFileHandle f = rtl::OpenRegularFileForRead(path);
  struct stat st;
  if (!f || ::fstat(f.Get(), &st) != 0) return false;
  size = st.st_size;
  return rtl::ReadFull(f.Get(), head, count) == static_cast<ssize_t>(count);
}

}  // namespace backup_files

namespace {

using backup_files::FileExists;
using backup_files::ReadHead;
using backup_files::TBusyScope;

// The names of the copies ExtractFilePhotoConfigs writes into the data folder.
constexpr const char* kDataCopyNames[] = {"pdsi.qlx", "pscq.qlx", "pdcq.qlx", "adcq.qlx"};
// 1 MiB, the amount each copy step reads and writes.
constexpr size_t kCopyChunk = 1 << 20;
// The deepest directory level the walks descend to.
constexpr int kMaxDepth = 256;

// copy-writes: a scratch copy of the data folder
void ForceDirectories(const std::string& dir) {
  // An empty path is ignored, and a creation error stays in ec, so it surfaces only when a file
  // inside cannot be opened.
  if (dir.empty()) return;
  std::error_code ec;
  // copy-writes: a scratch copy of the data folder
  fs::create_directories(dir, ec);
}

// Everything before the last slash: "a/b/c.jpg" gives "a/b". A path without a slash gives an empty
// string, which ForceDirectories ignores.
std::string ParentOf(const std::string& path) {
  const size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

// The private folders of manifests' copies: "lumora-manifest-<pid>-XXXXXX" under the temporary folder.
constexpr const char* kManifestDirPrefix = "lumora-manifest-";

}  // namespace

// mkdtemp fills in the six X's; the process ID lets RemoveLeftovers tell whose folder it is.
std::string backup_files::ManifestCopyFolderTemplate() {
  return win::GetTempFolder() + "/" + kManifestDirPrefix + std::to_string(::getpid()) + "-XXXXXX";
}

namespace {

// Example: "lumora-manifest-1234-a1B2c3" gives 1234. The name needs 1 to 10 digits, a dash and
// exactly six more characters. Any other name, or a pid of 0 or above INT32_MAX, gives 0, meaning
// no manifest folder.
pid_t ManifestDirOwner(const std::string& name) {
  if (name.rfind(kManifestDirPrefix, 0) != 0) return 0;
  const std::string rest = name.substr(std::strlen(kManifestDirPrefix));
  const size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() - dash - 1 != 6) return 0;
  int64_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

// Invariant format settings make the dot the decimal separator whatever the locale; surrounding
// spaces are trimmed.
bool ParseNumber(const std::string& text, double& value) {
  return rtl::TryStrToFloat(rtl::Trim(text), value, rtl::InvariantFormatSettings());
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, counting years from March so a leap
// day ends the year. Example 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
// 4·146097 + 135080 − 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Rejects parts outside their ranges, years 1 to 9999, before a day count is made.
bool ValidParts(int y, int mo, int d, int h, int mi, int s) {
  return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 &&
         s >= 0 && s <= 59;
}

// Dates in the fixed forms backups write: "2021-03-04T05:06:07Z", "2021-03-04 05:06:07" (year first) or
// "3/4/2021 5:06:07" (month first). No time-zone conversion.
bool ParseFixedDateTime(const std::string& text, int64_t& unixTime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  int used = 0;
  const std::string t = rtl::Trim(text);
  // %n records how many characters matched, so trailing text can be checked.
  // "2021-03-04T05:06:07Z" matches with used 19 and the rest "Z"; any other trailing text rejects
  // this form.
  if (std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &sep, &h, &mi, &s, &used) == 7 &&
      (sep == 'T' || sep == ' ') && (t.size() == static_cast<size_t>(used) || t.substr(used) == "Z")) {
  } else if (std::sscanf(t.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%n", &mo, &d, &y, &h, &mi, &s, &used) == 6 &&
             t.size() == static_cast<size_t>(used)) {
  } else {
    return false;
  }
  if (!ValidParts(y, mo, d, h, mi, s)) return false;
  // Example: "1970-01-02 00:00:01" gives 1·86400 + 1 = 86401. The time is taken as UTC.
  unixTime = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
  return true;
}

// The XML text of a property list of either form as a document; false when it cannot be read.
bool LoadPlistXml(const std::string& fileName, pugi::xml_document& doc) {
  // TPList reads either form and PlistToXML gives the XML text, so one XML parser serves both.
  TPList plist(fileName);
  if (!plist.PListRead()) return false;
  rtl::TMemoryStream* xml = plist.PlistToXML();
  if (!xml) {
    DebugLog("XMLStream nil error 1", dlError);
    return false;
  }
  return doc.load_buffer(xml->Memory(), static_cast<size_t>(xml->Size()), pugi::parse_default, pugi::encoding_utf8);
}

// The first element inside the root element, when it is a dict; otherwise an empty node, which
// callers test as false.
pugi::xml_node TopDict(const pugi::xml_document& doc) {
  pugi::xml_node first = doc.document_element().first_child();
  while (first && first.type() != pugi::node_element) first = first.next_sibling();
  return first && std::strcmp(first.name(), "dict") == 0 ? first : pugi::xml_node();
}

// Calls visit(key, value element) for each pair of a dict element.
template <typename Visit>
void WalkDict(pugi::xml_node dict, Visit visit) {
  std::string key;
  bool haveKey = false;
  for (pugi::xml_node n = dict.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (std::strcmp(n.name(), "key") == 0) {
      key = n.child_value();
      haveKey = true;
    } else if (haveKey) {
      visit(key, n);
      haveKey = false;
    }
  }
}

std::string Text(pugi::xml_node n) { return n.child_value(); }

bool SameKey(const std::string& a, const char* b) { return rtl::SameText(a, b); }

// The wrapped key of a Manifest.db file: a 76-byte blob (4 bytes of class, an ephemeral public key and
// 40 wrapped bytes) gives its last 72 bytes; any other blob of 40 bytes or more its last 40.
bool WrappedKeyOfBlob(const TBytes& blob, TBytes& wrapped) {
  // Example: 76 bytes give bytes 4 to 75, the 72-byte rest; 50 bytes give bytes 10 to 49.
  if (blob.size() == 76) {
    wrapped.assign(blob.begin() + 4, blob.end());
    return true;
  }
  if (blob.size() < 40) return false;
  wrapped.assign(blob.end() - 40, blob.end());
  return true;
}

// The protection class a ManifestKey names (its first 4 bytes, little-endian) and its wrapped key (the
// next 40 bytes). A key of 40 bytes alone, or a class of 0, names no class: the classes 3 and 4 are tried.
bool ManifestKeyParts(const TBytes& blob, std::vector<std::string>& classes, TBytes& wrapped) {
  classes.clear();
  // Example: a blob beginning 03 00 00 00 names class "3". Bytes 4 to 43 are the wrapped key, and
  // any further bytes are ignored.
  if (blob.size() >= 44) {
    const uint32_t cls = static_cast<uint32_t>(blob[0]) | static_cast<uint32_t>(blob[1]) << 8 |
                         static_cast<uint32_t>(blob[2]) << 16 | static_cast<uint32_t>(blob[3]) << 24;
    wrapped.assign(blob.begin() + 4, blob.begin() + 44);
    if (cls != 0) classes.push_back(std::to_string(cls));
  } else if (blob.size() == 40) {
    wrapped = blob;
  } else {
    // Blobs of 41 to 43 bytes, or of fewer than 40, hold no usable key.
    return false;
  }
  if (classes.empty()) classes = {"3", "4"};
  return true;
}

}  // namespace

// Refuses any path that could leave Folder: an absolute one, one holding a NUL, or one with an
// empty, "." or ".." part. "DCIM/a.jpg" under "/out" gives "/out/DCIM/a.jpg", while "DCIM/../x",
// "DCIM//a" and "DCIM/" give the empty string that callers treat as refused.
std::string ConfinedJoin(const std::string& Folder, const std::string& RelativePath) {
  if (RelativePath.empty() || RelativePath.front() == '/' || RelativePath.find('\0') != std::string::npos) return {};
  size_t start = 0;
  // The loop runs up to the size inclusive, so the part after the last slash is checked too, even
  // when it is empty after a trailing slash.
  while (start <= RelativePath.size()) {
    size_t end = RelativePath.find('/', start);
    if (end == std::string::npos) end = RelativePath.size();
    const std::string part = RelativePath.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return {};
    start = end + 1;
  }
  std::string out = Folder;
  if (out.empty() || out.back() != '/') out += '/';
  return out + RelativePath;
}

TBackupInfo::TBackupInfo() = default;

// Releases the manifest readers, then deletes the decrypted manifest's folder and every copy this
// backup wrote into the data folder.
TBackupInfo::~TBackupInfo() {
  FDB.reset();
  FMBDB.reset();
  RemoveDecryptedManifest();
  RemoveDataCopies();
}

void TBackupInfo::RemoveDataCopies() {
  // copy-writes: a scratch copy of the data folder
  for (const std::string& copy : FDataCopies) ::unlink(copy.c_str());
  FDataCopies.clear();
}

void TBackupInfo::RemoveDecryptedManifest() {
  if (!FDecryptedManifestDir.empty()) {
    std::error_code ec;
    // copy-writes: a scratch copy of the data folder
    fs::remove_all(FDecryptedManifestDir, ec);
  }
  FDecryptedManifestDir.clear();
  FDecryptedManifest.clear();
}

// Removes what earlier runs left behind: the manifest folders of processes no longer running, and
// the temporaries and fixed copy names in the data folder.
void TBackupInfo::RemoveLeftovers(const std::string& DataDir) {
  const std::string temp = win::GetTempFolder();
  if (DIR* d = ::opendir(temp.c_str())) {
    std::vector<std::string> abandoned;
    while (const dirent* e = ::readdir(d)) {
      const pid_t owner = ManifestDirOwner(e->d_name);
      // Names that are no manifest folder are skipped, as are this process's own folders, which
      // may be in use.
      if (owner == 0 || owner == ::getpid()) continue;
      // Signal 0 tells whether the owner still runs (EPERM: it does, as another user).
      if (::kill(owner, 0) == 0 || errno == EPERM) continue;
      // Collected first and removed after closedir, so the folder is not changed while readdir
      // walks it.
      abandoned.push_back(temp + "/" + e->d_name);
    }
    ::closedir(d);
    for (const std::string& dir : abandoned) {
      // Only our own private folders, never through a link.
      struct stat st;
      if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
      std::error_code ec;
      // copy-writes: a scratch copy of the data folder
      fs::remove_all(dir, ec);
      if (!ec) DebugLog("Removed an abandoned manifest folder: " + dir, dlInfo);
    }
  }
  if (!DataDir.empty()) {
    rtl::RemoveAbandonedTemporaries(DataDir);
    std::string dir = DataDir;
    if (dir.back() != '/') dir += '/';
    // copy-writes: a scratch copy of the data folder
    for (const char* copy : kDataCopyNames) ::unlink((dir + copy).c_str());
  }
}

// Built empty on first use; SetPassword replaces it with the keybag it unlocked.
TBackupKeyBag& TBackupInfo::BackupKeyBag() {
  if (!FBackupKeyBag) FBackupKeyBag = std::make_unique<TBackupKeyBag>();
  return *FBackupKeyBag;
}

void TBackupInfo::SetBackupPath(const std::string& Value) {
  std::string path = Value + "/";
  // Example: "/a//b" becomes "/a//b/" and then "/a/b/". The path always ends in one slash, so file
  // names are appended to it directly.
  for (size_t p; (p = path.find("//")) != std::string::npos;) path.erase(p, 1);
  FBackupPath = path;
  // The open folder handle belongs to the old path, so OpenStoredFile opens the new one on its
  // next call.
  FBackupRoot.Reset();
}

void TBackupInfo::SetProductType(const std::string& Value) {
  if (!FDeviceCommon) FDeviceCommon = std::make_unique<TiDeviceCommon>();
  FDeviceCommon->SetDeviceProductType(Value);
  FProductType = Value;
}

// ---- Property lists ----

bool TBackupInfo::ReadInfoplist() {
  // A missing Info.plist gives false. A present one gives true even when it holds none of these
  // keys, unless it cannot be parsed or has no top dict.
  const std::string file = FBackupPath + "Info.plist";
  if (!FileExists(file)) return false;
  try {
    pugi::xml_document doc;
    if (!LoadPlistXml(file, doc)) return false;
    pugi::xml_node dict = TopDict(doc);
    if (!dict) return false;
    WalkDict(dict, [&](const std::string& key, pugi::xml_node value) {
      const std::string v = Text(value);
      if (key == "Device Name") {
        FDeviceName = v;
      } else if (key == "Display Name") {
        FDisplayName = v;
      } else if (key == "Last Backup Date") {
        // Example: "2021-03-04T05:06:07Z" keeps its first 19 characters with T turned to a space:
        // "2021-03-04 05:06:07".
        std::string d = v.substr(0, 19);
        for (char& c : d)
          if (c == 'T' || c == 'Z') c = ' ';
        FLastBackupDate = d;
      } else if (key == "Product Type") {
        SetProductType(v);
      } else if (key == "Unique Identifier") {
        // "Unique Identifier" fills the ID only when it is empty, while "Target Identifier",
        // compared without case, always overwrites it, whichever comes first.
        if (FUniqueDeviceID.empty()) FUniqueDeviceID = v;
      } else if (key == "Target Type") {
        FTargetType = v;
      } else if (key == "iTunes Version") {
        double number = 0;
        if (ParseNumber(v, number)) FiTunesVersion = number;
      } else if (key == "Product Version") {
        FProductVersion = v;
      } else if (SameKey(key, "Target Identifier")) {
        FUniqueDeviceID = v;
      }
    });
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadInfoplist: ") + e.what(), dlError);
    return false;
  }
}

bool TBackupInfo::ReadManifestplist() {
  // Tried in order: the binary Manifest.plist, the binary one under Snapshot, then Manifest.plist
  // as XML. The XML reader runs only when both binary reads fail.
  if (ReadManifestplist_BPList(FBackupPath + "Manifest.plist")) return true;
  if (ReadManifestplist_BPList(FBackupPath + "Snapshot/Manifest.plist")) return true;
  return ReadManifestplist_XML(FBackupPath + "Manifest.plist");
}

bool TBackupInfo::ReadManifestplist_BPList(const std::string& FileName) {
  if (!FileExists(FileName)) return false;
  try {
    TBPList list(FileName);
    if (!list.BPListRead()) return false;
    TBPListRecord top;
    if (!list.GetBPListRecord(static_cast<int64_t>(list.FTrailerTopObjectIndex), top)) return false;
    TBPListRecord r;
    auto number = [&](const char* key, double& out) {
      out = 0;
      std::string text;
      // Numbers are stored as strings; a missing or non-numeric value leaves 0, since out is reset
      // first.
      if (list.GetBPListRecordInDictByKey(key, top, r) && r.GetString(text)) ParseNumber(text, out);
    };
    number("SystemDomainsVersion", FSystemDomainsVersion);
    number("Version", FManifestVersion);
    FBackupKeyBagBase64String.clear();
    if (list.GetBPListRecordInDictByKey("BackupKeyBag", top, r)) r.GetData(FBackupKeyBagBase64String);
    bool encrypted = false;
    if (list.GetBPListRecordInDictByKey("IsEncrypted", top, r) && r.GetBool(encrypted) && encrypted)
      FEncryptStatus = besEncrypted;
    FManifestKeyBase64String.clear();
    if (list.GetBPListRecordInDictByKey("ManifestKey", top, r)) r.GetData(FManifestKeyBase64String);
    int64_t unixTime = 0;
    // Manifest.plist fills the date only when it is empty, as decimal seconds since 1970, so a
    // date that Status.plist already gave wins.
    if (FDateString.empty() && list.GetBPListRecordInDictByKey("Date", top, r) && r.GetUnixTime(unixTime))
      FDateString = std::to_string(unixTime);
    TBPListRecord lockdown;
    if (list.GetBPListRecordInDictByKey("Lockdown", top, lockdown)) {
      std::string text;
      if (list.GetBPListRecordInDictByKey("DeviceName", lockdown, r) && r.GetString(text)) FDeviceName = text;
      // An empty ProductType is ignored so it cannot wipe one that Info.plist gave.
      if (list.GetBPListRecordInDictByKey("ProductType", lockdown, r) && r.GetString(text) && !text.empty())
        SetProductType(text);
      if (list.GetBPListRecordInDictByKey("ProductVersion", lockdown, r) && r.GetString(text)) FProductVersion = text;
      if (list.GetBPListRecordInDictByKey("UniqueDeviceID", lockdown, r) && r.GetString(text)) FUniqueDeviceID = text;
    }
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadManifestplist_BPList: ") + e.what(), dlError);
    return false;
  }
}

bool TBackupInfo::ReadManifestplist_XML(const std::string& FileName) {
  DebugLog("Try ReadManifestplist_XML", dlError);
  if (!FileExists(FileName)) return false;
  try {
    pugi::xml_document doc;
    if (!LoadPlistXml(FileName, doc)) return false;
    pugi::xml_node dict = TopDict(doc);
    if (!dict) return false;
    WalkDict(dict, [&](const std::string& key, pugi::xml_node value) {
      if (SameKey(key, "BackupKeyBag")) {
        FBackupKeyBagBase64String = Text(value);
      } else if (SameKey(key, "Date")) {
        if (FDateString.empty()) FDateString = Text(value);
      } else if (SameKey(key, "IsEncrypted")) {
        // In an XML property list a boolean is an element named true or false, so the element's
        // name holds the value, not its text.
        if (std::strstr(value.name(), "true")) FEncryptStatus = besEncrypted;
      } else if (SameKey(key, "SystemDomainsVersion")) {
        ParseNumber(Text(value), FSystemDomainsVersion);
      } else if (SameKey(key, "Version")) {
        ParseNumber(Text(value), FManifestVersion);
      } else if (SameKey(key, "ManifestKey")) {
        FManifestKeyBase64String = Text(value);
      } else if (SameKey(key, "Lockdown")) {
        WalkDict(value, [&](const std::string& k, pugi::xml_node v) {
          if (SameKey(k, "DeviceName"))
            FDeviceName = Text(v);
          else if (SameKey(k, "ProductType") && !Text(v).empty())
            SetProductType(Text(v));
          else if (SameKey(k, "ProductVersion"))
            FProductVersion = Text(v);
          else if (SameKey(k, "UniqueDeviceID"))
            FUniqueDeviceID = Text(v);
        });
      }
    });
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadManifestplist_XML: ") + e.what(), dlError);
    return false;
  }
}

bool TBackupInfo::ReadStatusplist() {
  const std::string file = FBackupPath + "Status.plist";
  if (!FileExists(file)) return false;
  try {
    // A Status.plist that is not binary goes to the XML reader.
    if (!TPList::IsBPList(file)) return ReadStatusplist_Old(file);
    TBPList list(file);
    if (!list.BPListRead()) return false;
    TBPListRecord top;
    if (!list.GetBPListRecord(static_cast<int64_t>(list.FTrailerTopObjectIndex), top)) return false;
    TBPListRecord r;
    std::string text;
    if (list.GetBPListRecordInDictByKey("Version", top, r) && r.GetString(text)) ParseNumber(text, FStatusVersion);
    int64_t unixTime = 0;
    // Unlike Manifest.plist's, this date always overwrites FDateString.
    if (list.GetBPListRecordInDictByKey("Date", top, r) && r.GetUnixTime(unixTime))
      FDateString = std::to_string(unixTime);
    if (list.GetBPListRecordInDictByKey("BackupState", top, r) && r.GetString(text))
      FBackupState = rtl::LowerCase(text);
    if (list.GetBPListRecordInDictByKey("SnapshotState", top, r) && r.GetString(text))
      FSnapshotState = rtl::LowerCase(text);
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadStatusplist: ") + e.what(), dlError);
    return false;
  }
}

bool TBackupInfo::ReadStatusplist_Old(const std::string& FileName) {
  DebugLog("ReadStatusplist_Old", dlInfo);
  try {
    pugi::xml_document doc;
    if (!LoadPlistXml(FileName, doc)) return false;
    pugi::xml_node dict = TopDict(doc);
    if (!dict) return false;
    WalkDict(dict, [&](const std::string& key, pugi::xml_node value) {
      if (SameKey(key, "Version"))
        ParseNumber(Text(value), FStatusVersion);
      else if (SameKey(key, "Date"))
        FDateString = Text(value);
      else if (SameKey(key, "BackupState"))
        FBackupState = rtl::LowerCase(Text(value));
      else if (SameKey(key, "SnapshotState"))
        FSnapshotState = rtl::LowerCase(Text(value));
    });
    return true;
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadStatusplist_Old: ") + e.what(), dlError);
    return false;
  }
}

int64_t TBackupInfo::BackupUnixTime() const {
  // Tried in order: modification time, creation time, FDateString as a decimal number (binary
  // lists) or as a fixed date form (XML lists), then Info.plist's last backup date; 0 when none
  // gives a time.
  if (FModificationUnixTime > 0) return FModificationUnixTime;
  if (FCreationUnixTime > 0) return FCreationUnixTime;
  int64_t value = 0;
  if (rtl::TryStrToInt64(FDateString, value)) return value;
  if (ParseFixedDateTime(FDateString, value)) return value;
  if (ParseFixedDateTime(FLastBackupDate, value)) return value;
  return 0;
}

std::string TBackupInfo::GetDeviceDisplayName() const { return FDeviceName.empty() ? FDisplayName : FDeviceName; }

// Example: "15.4.1" gives 15 and 4, and "17.0" gives 17 and 0. "16" with no dot, or a part that is
// not a number, gives false with both left 0.
bool TBackupInfo::GetiOSVersion(int& Major, int& Minor) const {
  Major = Minor = 0;
  const size_t dot = FProductVersion.find('.');
  if (dot == std::string::npos) return false;
  const size_t dot2 = FProductVersion.find('.', dot + 1);
  int32_t a = 0, b = 0;
  if (!rtl::TryStrToInt(FProductVersion.substr(0, dot), a) ||
      !rtl::TryStrToInt(FProductVersion.substr(dot + 1, dot2 == std::string::npos ? std::string::npos : dot2 - dot - 1),
                        b))
    return false;
  Major = a;
  Minor = b;
  return true;
}

bool TBackupInfo::GetIsFullBackupOrFastBackup(const std::string& BackupDir) {
  const std::string file = BackupDir + "BackupModeInfo.dat";
  // With no BackupModeInfo.dat, no backupmode line or a read error, the backup counts as full or
  // fast; only a value of exactly "2" gives false.
  if (!FileExists(file)) return true;
  try {
    rtl::TStringList lines;
    lines.LoadFromFile(file);
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string& line = lines.Strings(i);
      const size_t eq = line.find('=');
      if (eq != std::string::npos && rtl::SameText(rtl::Trim(line.substr(0, eq)), "backupmode"))
        return rtl::Trim(line.substr(eq + 1)) != "2";
    }
  } catch (const std::exception&) {
  }
  return true;
}

void TBackupInfo::SendTotalAtomCount(int32_t TotalAtomsCount) {
  if (!OnTotalAtomsCount) return;
  // Restarts the processed count, so the counts after each total start again from 1; with no
  // handler nothing is reset.
  FProcessedAtomsCount = 0;
  OnTotalAtomsCount(this, TotalAtomsCount);
}

void TBackupInfo::SendProcessedAtomsCount() {
  if (!OnProcessedAtomsCount) return;
  // Counted only while a handler is set.
  ++FProcessedAtomsCount;
  OnProcessedAtomsCount(this, FProcessedAtomsCount);
}

// ---- Unlocking ----

bool TBackupInfo::SetPassword(const std::string& Value, const TProcessMessagesHook& hook) {
  if (FEncryptStatus == besNotEncrtped) return false;
  // The unlock pumps messages, so a handler may call again while it runs; this refuses that second
  // call.
  if (FUnlocking) {
    DebugLog("SetPassword refused: an unlock is running", dlError);
    return false;
  }
  FUnlocking = true;
  // Clears FUnlocking on every return below.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{FUnlocking};
  TBusyScope busy(FBusy);

  // The attempt works on a keybag of its own: a wrong password must not wipe the class keys of an
  // earlier unlock, and the worker must not share a keybag that message handlers may use meanwhile.
  auto bag = std::make_unique<TBackupKeyBag>();
  bag->ReadFromBase64(FBackupKeyBagBase64String);
  // The keybag says how it was made; Status.plist's version does not always agree with it.
  const bool v2 = bag->HasNewSchemeAttributes();
  FUnlockRefusal.clear();
  // Iteration counts out of bounds refuse the attempt before any derivation, and FUnlockRefusal
  // then holds the reason.
  if (!bag->IterationCountsPlausible(v2, &FUnlockRefusal)) return false;

  TBytes passcode(Value.begin(), Value.end());
  TBytes key;
  bool derived = false;
  // The key derivation runs on a worker while this thread pumps messages. The worker polls cancel,
  // and finished is false when the run did not complete.
  const bool finished = RunWhilePumping(
      [&](const std::atomic<bool>& cancel) {
        derived = bag->DerivePasswordKey(passcode, v2, key, [&] { return !cancel.load(); });
      },
      hook);
  // The password bytes and the derived key are wiped as soon as they are done with, whatever the
  // outcome.
  if (!passcode.empty()) OPENSSL_cleanse(passcode.data(), passcode.size());
  const bool ok = finished && derived && bag->UnwrapClassKeys(key, v2);
  if (!key.empty()) OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return false;
  // Only full success replaces the keybag and records the password, so a failed attempt leaves an
  // earlier unlock in force.
  FBackupKeyBag = std::move(bag);
  FPassword = Value;
  FEncryptStatus = besDecrypted;
  return true;
}

// ---- Manifests ----

bool TBackupInfo::ReadManifestForPhoto() {
  bool ok = ReadManifestDBForPhoto() != nullptr;
  // Manifest.mbdb is tried only when Manifest.db gives nothing and the user did not stop that
  // read.
  if (!ok && !FManifestReadStopped) ok = ReadManifestMBDBForPhoto() != nullptr;
  if (BackupType == ibvUnknown) DebugLog("Unknown Backup Type 2", dlError);
  return ok;
}

TBackupDB* TBackupInfo::ReadManifestDBForPhoto() { return ReadManifestDB(false); }

TBackupDB* TBackupInfo::ReadManifestDB(bool ForMessage) {
  FManifestReadStopped = false;
  // The first reader built is kept and returned to every later call, for photos and messages
  // alike.
  if (FDB) return FDB.get();
  const std::string file = FBackupPath + "Manifest.db";
  if (!FileExists(file)) return nullptr;
  TBusyScope busy(FBusy);
  FManifestError.clear();
  try {
    char head[6];
    int64_t size = 0;
    std::string source = file;
    // A file of more than 6 bytes whose head is not "SQLite" is taken as encrypted and decrypted
    // into a fresh folder. A file that cannot be read, or one of 6 bytes or fewer, goes to SQLite
    // as it is.
    if (ReadHead(file, head, 6, size) && size > 6 && std::memcmp(head, "SQLite", 6) != 0) {
      // Any earlier decrypted copy goes first, so at most one such folder exists.
      RemoveDecryptedManifest();
      std::string dir = backup_files::ManifestCopyFolderTemplate();
      // mkdtemp fills in the X's inside dir's own buffer and creates a folder that only its owner
      // may enter.
      if (!::mkdtemp(dir.data())) return nullptr;
      FDecryptedManifestDir = dir;
      FDecryptedManifest = dir + "/Manifest.db";
      if (!DecryptManifestDB(file, FDecryptedManifest)) {
        RemoveDecryptedManifest();
        return nullptr;
      }
      source = FDecryptedManifest;
    }
    auto db = std::make_unique<TBackupDB>();
    db->BackupInfo = this;
    // The reader gets a template of its own, so SQLite's private copy goes into a separate folder
    // with the same prefix.
    db->CopyFolderTemplate = backup_files::ManifestCopyFolderTemplate();
    const bool read = ForMessage ? db->ReadManifestDBFiles_ForMessage(source, FEncryptStatus)
                                 : db->ReadManifestDBFiles_ForPhoto(source, FEncryptStatus);
    if (!read) {
      FManifestReadStopped = db->Stopped();
      // A database SQLite refuses (a sound header over damaged pages) is no backup without photos: say why.
      if (!db->Refusal().empty()) FManifestError = "Manifest.db cannot be read: " + db->Refusal();
      // A failed read drops the decrypted copy, and the next call decrypts again.
      RemoveDecryptedManifest();
      return nullptr;
    }
    if (BackupType != ibvUnknown && BackupType != ibvDB) DebugLog("BackupType Overwrite Error 1!", dlError);
    // A clash with a type set earlier is only logged; ibvDB replaces it.
    BackupType = ibvDB;
    FDB = std::move(db);
    return FDB.get();
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadManifestDB: ") + e.what(), dlError);
    FDB.reset();
    return nullptr;
  }
}

TBackupMBDB* TBackupInfo::ReadManifestMBDBForPhoto() { return ReadManifestMBDB(false); }

TBackupMBDB* TBackupInfo::ReadManifestMBDB(bool ForMessage) {
  FManifestReadStopped = false;
  if (FMBDB) return FMBDB.get();
  std::string file = FBackupPath + "Manifest.mbdb";
  if (!FileExists(file)) file = FBackupPath + "Snapshot/Manifest.mbdb";
  if (!FileExists(file)) return nullptr;
  TBusyScope busy(FBusy);
  try {
    auto mbdb = std::make_unique<TBackupMBDB>();
    mbdb->BackupInfo = this;
    const bool read = ForMessage ? mbdb->ReadMBDBForMessage(file) : mbdb->ReadMBDBForPhoto(file);
    if (!read && mbdb->Stopped()) {
      // A stopped read is no answer about the manifest: nothing is kept, the next call reads again.
      FManifestReadStopped = true;
      return nullptr;
    }
    // A read that failed without being stopped is still cached, so later calls return it without
    // reading again; BackupType changes only when the read succeeded.
    if (read) {
      if (BackupType != ibvUnknown && BackupType != ibvMBDB) DebugLog("BackupType Overwrite Error  2!", dlError);
      BackupType = ibvMBDB;
    }
    FMBDB = std::move(mbdb);
    return FMBDB.get();
  } catch (const std::exception& e) {
    DebugLog(std::string(ForMessage ? "ReadManifestMBDBForMessage: " : "ReadManifestMBDBForPhoto: ") + e.what(),
             dlError);
    FMBDB.reset();
    return nullptr;
  }
}

// ---- Decryption ----

rtl::TFileHandle TBackupInfo::OpenStoredFile(const std::string& Name) {
  // The backup folder stays open while its files are read: a copy opens thousands of them.
  if (!FBackupRoot) FBackupRoot = rtl::OpenFile(FBackupPath, O_RDONLY | O_DIRECTORY);
  // Opened relative to the folder handle; on failure errno is left for the message below.
  rtl::TFileHandle f = FBackupRoot ? rtl::OpenFileUnderRoot(FBackupRoot, Name) : rtl::TFileHandle();
  if (!f) {
    // ENOENT means the stored file is missing; any other failure is reported as a link or not a
    // plain file.
    FExtractError = errno == ENOENT ? "the backup does not hold its stored file " + Name
                                    : "the stored file " + Name + " is a link or no plain file";
  }
  return f;
}

namespace {

rtl::TFileAccess AccessOf(TExtractTarget Target) {
  // The data folder's copies hold the user's photo library (decrypted, for an encrypted backup).
  return Target == etScratch ? rtl::TFileAccess::faPrivate : rtl::TFileAccess::faShared;
}

bool CommitFor(rtl::TReplacingFile& out, TExtractTarget Target) {
  // Scratch copies replace what is there, while the user's folder gets the file only while its
  // name is still free.
  return Target == etScratch ? out.Commit() : out.CommitIfAbsent();
}

// Scratch copies of the data folder are transient, never synced; a file of the user's copy is written only
// through the copy's batch, whose gate keeps it inside the chosen folder.
bool OpenOutput(rtl::TReplacingFile& out, const std::string& Output, TExtractTarget Target, rtl::TWriteBatch* Batch) {
  // copy-writes: a scratch copy of the data folder
  if (Target == etScratch) return out.Open(Output, rtl::TFileAccess::faPrivate, rtl::TFileDurability::fdTransient);
  // No batch means no copy is under way, so nothing is written into the user's folder; EACCES
  // records the refusal.
  if (!Batch) {
    errno = EACCES;
    return false;
  }
  return out.Open(Output, *Batch, AccessOf(Target));
}

// Why OpenOutput failed: the batch's gate refused the target, or the system's reason.
std::string OpenOutputFailure(const std::string& Output, TExtractTarget Target, rtl::TWriteBatch* Batch) {
  // errno is saved first, since Admits or Refusal may change it.
  const int saved = errno;
  if (Target != etScratch && !Batch) return "not written, as no copy is under way: " + Output;
  if (Target != etScratch && !Batch->Admits(Output)) return Batch->Refusal();
  return "cannot write beside " + Output + ": " + std::strerror(saved);
}

// The copy buffer of the thread, kept between files: a fresh zeroed 1 MiB for each file of a backup cost
// more than copying a small one.
char* CopyBuffer() {
  // One buffer per thread, allocated on first use and freed at thread exit. It is not zeroed, and
  // only the bytes each read fills are written out.
  static thread_local const std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  return buffer.get();
}

}  // namespace

bool TBackupInfo::CopyStoredFile(const rtl::TFileHandle& Stored, const std::string& Output, int64_t Size,
                                 TExtractTarget Target) {
  rtl::TReplacingFile out;
  if (!OpenOutput(out, Output, Target, FOutputBatch)) {
    FExtractError = OpenOutputFailure(Output, Target, FOutputBatch);
    return false;
  }
  char* const buffer = CopyBuffer();
  uint64_t total = 0;
  for (;;) {
    // The loop ends after the first read shorter than a chunk, taken as the file's end. A file of
    // exactly two chunks ends with a third read of 0 bytes.
    const ssize_t n = rtl::ReadFull(Stored.Get(), buffer, kCopyChunk);
    if (n < 0) {
      FExtractError = std::string("cannot read the stored file: ") + std::strerror(errno);
      return false;
    }
    if (n > 0 && !out.Write(buffer, static_cast<size_t>(n))) {
      FExtractError = "cannot write " + Output + ": " + std::strerror(errno);
      return false;
    }
    total += static_cast<uint64_t>(n);
    if (static_cast<size_t>(n) < kCopyChunk) break;
  }
  // A stored file cut short (or grown) is not the file the manifest names: no copy passes for it.
  if (Size >= 0 && total != static_cast<uint64_t>(Size)) {
    FExtractError =
        "the stored file holds " + std::to_string(total) + " bytes where the manifest records " + std::to_string(Size);
    return false;
  }
  // Commit comes last, after the size check, so a file that fails the check is never committed.
  if (!CommitFor(out, Target)) {
    FExtractError = "cannot finish " + Output + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool TBackupInfo::DecryptStoredFile(const rtl::TFileHandle& Stored, const std::string& ProtectionClass,
                                    const TBytes& Wrapped, const std::string& Output, int64_t Size,
                                    TExtractTarget Target) {
  TBytes key;
  // The class is chosen by its number as text, 3 giving "3". An empty key means the keybag could
  // not unwrap this one.
  BackupKeyBag().UnwrapKeyForClass(ProtectionClass, Wrapped, key);
  if (key.empty()) {
    FExtractError = "the stored file's key cannot be unwrapped";
    return false;
  }
  // copy-writes: a scratch copy of the data folder
  if (Target == etScratch) ForceDirectories(ParentOf(Output));
  rtl::TReplacingFile out;
  bool ok = OpenOutput(out, Output, Target, FOutputBatch);
  if (!ok) FExtractError = OpenOutputFailure(Output, Target, FOutputBatch);
  // An unwrapped file key is always 32 bytes (AES-256).
  std::string reason;
  // The recorded size goes to the decryptor, which cuts the output to it; reason receives its
  // failure text.
  if (ok && !DecryptStoredFileCbc(key, Stored.Get(), out, Size, &reason)) {
    FExtractError = reason;
    ok = false;
  }
  // The key is wiped on every path once decryption is over, before the commit.
  OPENSSL_cleanse(key.data(), key.size());
  if (ok && !CommitFor(out, Target)) {
    FExtractError = "cannot finish " + Output + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

bool TBackupInfo::DecryptManifestDB(const std::string& Input, const std::string& Output) {
  FManifestError.clear();
  std::vector<std::string> classes;
  TBytes wrapped;
  if (!ManifestKeyParts(DecodeBase64ToBytes(FManifestKeyBase64String), classes, wrapped)) {
    FManifestError = "Manifest.plist holds no ManifestKey for Manifest.db";
    DebugLog("DecryptManifestDB: " + FManifestError, dlError);
    return false;
  }
  // Classes are tried in order until one unwraps a key. That key is used for the whole decryption,
  // and if the decryption fails the call ends without trying the next class.
  for (const std::string& cls : classes) {
    TBytes key;
    BackupKeyBag().UnwrapKeyForClass(cls, wrapped, key);
    if (key.empty()) continue;
    // Wipes the key on every return from this block, exceptions included.
    const rtl::TOnExit wipe([&key] { OPENSSL_cleanse(key.data(), key.size()); });
    try {
      const rtl::TFileHandle stored = rtl::OpenFileNotLink(Input);
      if (!stored) {
        FManifestError = "Manifest.db cannot be opened: " + std::string(std::strerror(errno));
        return false;
      }
      // The manifest names every file of the backup: only the user may read the decrypted copy.
      // copy-writes: a scratch copy of the data folder
      ForceDirectories(ParentOf(Output));
      rtl::TReplacingFile out;
      // copy-writes: a scratch copy of the data folder
      if (!out.Open(Output, rtl::TFileAccess::faPrivate, rtl::TFileDurability::fdTransient)) {
        FManifestError = "cannot write beside " + Output + ": " + std::strerror(errno);
        return false;
      }
      // The decryptor writes its failure reason straight into FManifestError.
      if (!DecryptManifestDbCbc(key, stored.Get(), out, &FManifestError)) return false;
      if (!out.Commit()) {
        FManifestError = "cannot finish " + Output + ": " + std::strerror(errno);
        return false;
      }
      return true;
    } catch (const std::exception& e) {
      TLogClass::CreateErrorLog(std::string("DecryptManifestDB:") + e.what());
      FManifestError = e.what();
      return false;
    }
  }
  // Reached only when no class unwrapped the key.
  FManifestError = "the key of Manifest.db cannot be unwrapped with the keybag's class keys";
  DebugLog("", dlInfo);
  return false;
}

bool TBackupInfo::DecryptOneDBAtom(const TBackupAtomRecord& Atom, const std::string& Output, TExtractTarget Target) {
  const std::string name = GetBackupFileName(Atom);
  if (name.empty()) {
    FExtractError = "the manifest names no stored file";
    return false;
  }
  TBytes wrapped;
  // The wrapped key is cut from the entry's Base64 blob as WrappedKeyOfBlob describes.
  if (!WrappedKeyOfBlob(DecodeBase64ToBytes(Atom.EncryptionKeyBase64), wrapped)) {
    FExtractError = "the manifest holds no key for the stored file";
    return false;
  }
  const rtl::TFileHandle stored = OpenStoredFile(name);
  if (!stored) return false;
  const bool ok =
      DecryptStoredFile(stored, std::to_string(Atom.ProtectionClass), wrapped, Output, Atom.FileSize, Target);
  if (!ok) DebugLog("Decrypt Error: " + FBackupPath + name, dlError);
  return ok;
}

bool TBackupInfo::DecryptOneMBDBAtom(TBackupMBDBAtom* Atom, const std::string& Output, TExtractTarget Target) {
  if (!IsValidFileID(Atom->FbackupFileName)) {
    FExtractError = "the manifest names no stored file";
    return false;
  }
  // The first 4 bytes of this blob are skipped and the rest is the wrapped key; Fflag names its
  // class.
  TBytes blob = DecodeBase64ToBytes(Atom->Funknown1_Base64);
  if (blob.size() < 4) {
    FExtractError = "the manifest holds no key for the stored file";
    return false;
  }
  const TBytes wrapped(blob.begin() + 4, blob.end());
  // The record's length is the file's size; no stored file can hold more than INT64_MAX bytes.
  if (Atom->Ffilelen > static_cast<uint64_t>(INT64_MAX)) {
    FExtractError = "the manifest records an impossible size";
    return false;
  }
  const rtl::TFileHandle stored = OpenStoredFile(Atom->FbackupFileName);
  const bool ok = stored && DecryptStoredFile(stored, std::to_string(Atom->Fflag), wrapped, Output,
                                              static_cast<int64_t>(Atom->Ffilelen), Target);
  if (!ok) DebugLog(FBackupPath + Atom->FbackupFileName, dlInfo);
  return ok;
}

// ---- Walking entries ----

bool TBackupInfo::CopyAtoms(const TBackupAtomRecord& StartAtom, const std::string& Output, TExtractTarget Target) {
  TBusyScope busy(FBusy);
  // Pumps messages once before the copy starts.
  ProcessMessages();
  try {
    // A fresh visited set for each call, so one copy visits each entry at most once.
    std::unordered_set<std::string> visited;
    return WalkDB(StartAtom, Output, false, 0, visited, Target);
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string("CopyAtoms:") + e.what());
    return false;
  }
}

bool TBackupInfo::DecryptAtoms(const TBackupAtomRecord& StartAtom, const std::string& Output, TExtractTarget Target) {
  try {
    std::unordered_set<std::string> visited;
    return WalkDB(StartAtom, Output, true, 0, visited, Target);
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string("DecryptAtoms:") + e.what());
    return false;
  }
}

bool TBackupInfo::WalkDB(const TBackupAtomRecord& Atom, const std::string& Output, bool Decrypt, int Depth,
                         std::unordered_set<std::string>& Visited, TExtractTarget Target) {
  // An entry reached a second time ends that branch with false; since each fileID keys one record,
  // this stops any cycle in the child lists.
  if (!Visited.insert(Atom.FileID).second) return false;
  if (Atom.FatomType == atFile) {
    // Progress counts files only, not directories.
    SendProcessedAtomsCount();
    if (Decrypt) return DecryptOneDBAtom(Atom, Output, Target);
    const std::string name = GetBackupFileName(Atom);
    const rtl::TFileHandle stored = name.empty() ? rtl::TFileHandle() : OpenStoredFile(name);
    if (!stored) {
      if (name.empty()) FExtractError = "the manifest names no stored file";
      DebugLog("CopyAtoms File Not Exist 1: " + FBackupPath + name, dlInfo);
      DebugLog("CopyAtoms File Not Exist 2: " + Output, dlInfo);
      return false;
    }
    // copy-writes: a scratch copy of the data folder
    if (Target == etScratch) ForceDirectories(ParentOf(Output));
    return CopyStoredFile(stored, Output, Atom.FileSize, Target);
  }
  if (Atom.FatomType != atDir) return false;
  // Without a Manifest.db reader the child keys cannot be resolved; the depth cap ends a walk that
  // would go deeper.
  if (!FDB || Depth > kMaxDepth) return false;
  for (const std::string& key : Atom.FChildAtomKeys) {
    TBackupAtomRecord child;
    if (!FDB->GetAtom(key, child)) continue;
    // A child's FrelativePath is its full path within the domain, so it is joined under the walk's
    // root Output rather than its parent's folder: "Media/DCIM/a.jpg" under "/out" gives
    // "/out/Media/DCIM/a.jpg".
    std::string target = ConfinedJoin(Output, child.FrelativePath);
    if (target.empty()) {
      DebugLog("CopyAtoms path refused: " + child.FrelativePath, dlError);
      continue;
    }
    if (child.FatomType == atFile) {
      if (Decrypt) {
        // When decrypting, a file name holding characters that DeleteInvalidCharInFileName removes
        // is replaced by the cleaned name, made unique within the same folder.
        const size_t slash = target.find_last_of('/');
        const std::string name = target.substr(slash + 1);
        const std::string clean = DeleteInvalidCharInFileName(name);
        if (clean != name) {
          target = GetUniqueFileName(target.substr(0, slash), clean, "");
          DebugLog("Changed Filename for invalid filename character 2", dlError);
        }
      }
      // A child's failure only leaves its reason in FExtractError; the walk carries on, and the
      // directory still returns true.
      WalkDB(child, target, Decrypt, Depth + 1, Visited, Target);
    } else if (child.FatomType == atDir) {
      // Tested before the folder is created, so a directory already walked makes no new folder.
      if (Visited.count(child.FileID)) continue;
      // copy-writes: a scratch copy of the data folder
      if (Target == etScratch) ForceDirectories(target);
      // The directory is walked with the same root Output, because its children's paths are full
      // paths too.
      WalkDB(child, Output, Decrypt, Depth + 1, Visited, Target);
    }
  }
  return true;
}

bool TBackupInfo::CopyAtoms(TBackupMBDBAtom* StartAtom, const std::string& Output, TExtractTarget Target) {
  try {
    // Entries are linked by pointer and no visited set is kept; only the depth cap bounds the
    // walk.
    return WalkMBDB(StartAtom, Output, false, 0, Target);
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string("CopyAtoms:") + e.what());
    return false;
  }
}

bool TBackupInfo::DecryptAtoms(TBackupMBDBAtom* StartAtom, const std::string& Output, TExtractTarget Target) {
  try {
    return WalkMBDB(StartAtom, Output, true, 0, Target);
  } catch (const std::exception& e) {
    TLogClass::CreateErrorLog(std::string("DecryptAtoms:") + e.what());
    return false;
  }
}

bool TBackupInfo::WalkMBDB(TBackupMBDBAtom* Atom, const std::string& Output, bool Decrypt, int Depth,
                           TExtractTarget Target) {
  if (!Atom) return false;
  if (Atom->FatomType == atFile) {
    SendProcessedAtomsCount();
    if (Decrypt) return DecryptOneMBDBAtom(Atom, Output, Target);
    if (!IsValidFileID(Atom->FbackupFileName)) {
      FExtractError = "the manifest names no stored file";
      return false;
    }
    if (Atom->Ffilelen > static_cast<uint64_t>(INT64_MAX)) {
      FExtractError = "the manifest records an impossible size";
      return false;
    }
    const rtl::TFileHandle stored = OpenStoredFile(Atom->FbackupFileName);
    if (!stored) return false;
    // copy-writes: a scratch copy of the data folder
    if (Target == etScratch) ForceDirectories(ParentOf(Output));
    return CopyStoredFile(stored, Output, static_cast<int64_t>(Atom->Ffilelen), Target);
  }
  // Domain roots are walked like directories.
  if (Atom->FatomType != atDir && Atom->FatomType != atDomain) return false;
  if (Depth > kMaxDepth) return false;
  for (TBackupMBDBAtom* child : Atom->FchildAtoms) {
    // Ffilename is joined under the root Output, as in WalkDB.
    const std::string target = ConfinedJoin(Output, child->Ffilename);
    if (target.empty()) {
      DebugLog("CopyAtoms path refused: " + child->Ffilename, dlError);
      continue;
    }
    if (child->FatomType == atFile) {
      WalkMBDB(child, target, Decrypt, Depth + 1, Target);
    } else if (child->FatomType == atDir) {
      // copy-writes: a scratch copy of the data folder
      if (Target == etScratch) ForceDirectories(target);
      WalkMBDB(child, Output, Decrypt, Depth + 1, Target);
    }
  }
  return true;
}

// ---- The camera roll ----

bool TBackupInfo::ExistMessageDB() {
  if (FBackupPath.empty()) return false;
  struct Entry {
    const char* id;
    bool TBackupInfo::*flag;
    int places;  // 6: all places, 4: the first four, 2: the two sub-folder ones
  };
  const Entry table[] = {{"3d0d7e5fb2ce288813306e4d4636395e047a3d28", &TBackupInfo::ExistSMSiOS, 6},
                         {"be7e71b773c6d7d4114a8acf0529f623f3884bfb", &TBackupInfo::ExistWhatsAppiOS, 4},
                         {"681840b90e793135c38aafed9c9694011cfe95e0", &TBackupInfo::ExistWABusinessiOS, 4},
                         {"be88b6ba026251a94c31aa93c0a053028790d112", &TBackupInfo::ExistWeChat, 4},
                         {"ad671df3d2401ea7ee748b19c44ecb567fdc074e", &TBackupInfo::ExistMessengeriOS, 4},
                         {"5a4935c78a5255723f707230a451d79c540d2741", &TBackupInfo::ExistCallHistoryiOS, 2},
                         {"992df473bbb9e132f4b3b6e4d33f72171e97bc7a", &TBackupInfo::ExistVoicemailiOS, 2}};
  for (const Entry& e : table) {
    const std::string id = e.id;
    const std::string sub = id.substr(0, 2) + "/" + id;
    std::vector<std::pair<std::string, TiTunesBackupVersion>> places;
    // Entries marked 2 are looked for only in the sub-folder layout, as ibvDB; the others are also
    // looked for in the flat layout, and the entry marked 6 also as .mddata and .mdbackup files.
    if (e.places == 2) {
      places = {{FBackupPath + sub, ibvDB}, {FBackupPath + "Snapshot/" + sub, ibvDB}};
    } else {
      places = {{FBackupPath + id, ibvMBDB},
                {FBackupPath + sub, ibvDB},
                {FBackupPath + "Snapshot/" + id, ibvMBDB},
                {FBackupPath + "Snapshot/" + sub, ibvDB}};
      if (e.places == 6) {
        places.push_back({FBackupPath + id + ".mddata", ibvMddata});
        places.push_back({FBackupPath + id + ".mdbackup", ibvMdbackup});
      }
    }
    // The first place found raises the entry's flag and sets BackupType. Each entry found
    // overwrites BackupType, so the layout of the last one found stands.
    for (const auto& [path, type] : places) {
      if (FileExists(path)) {
        this->*e.flag = true;
        BackupType = type;
        break;
      }
    }
  }
  return ExistSMSiOS || ExistWhatsAppiOS || ExistWABusinessiOS || ExistWeChat || ExistCallHistoryiOS ||
         ExistVoicemailiOS;
}

bool TBackupInfo::ExistMedia() {
  if (FBackupPath.empty()) return false;
  // A flag already raised by a manifest read answers at once and leaves BackupType as it is.
  if (ExistPhotoSqlite) return true;
  const std::string id = kPhotosSqliteID;
  const std::pair<std::string, TiTunesBackupVersion> places[] = {
      {FBackupPath + id, ibvMBDB},
      {FBackupPath + id.substr(0, 2) + "/" + id, ibvDB},
      {FBackupPath + "Snapshot/" + id, ibvMBDB},
      {FBackupPath + "Snapshot/" + id.substr(0, 2) + "/" + id, ibvDB}};
  // The first of the four places found sets BackupType from its layout.
  for (const auto& [path, type] : places) {
    if (FileExists(path)) {
      BackupType = type;
      ExistPhotoSqlite = true;
      break;
    }
  }
  return ExistPhotoSqlite;
}

bool TBackupInfo::ExtractFilePhotoConfigs(const std::string& ToDirData, bool& PhotossqliteCopied,
                                          bool& iOS7_4031ithmbCopied, bool& iOS7_4132ithmbCopied,
                                          bool& iOS15_4531ithmbCopied) {
  PhotossqliteCopied = iOS7_4031ithmbCopied = iOS7_4132ithmbCopied = iOS15_4531ithmbCopied = false;
  // A locked backup cannot give decrypted copies, so nothing is tried.
  if (FEncryptStatus == besEncrypted) {
    DebugLog("Error Panel Source 4", dlError);
    return false;
  }
  const bool decrypt = FEncryptStatus == besDecrypted;
  std::string dir = ToDirData;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // Every copy this backup writes into the data folder is remembered, so that it goes with the backup.
  auto note = [&](const char* copy) {
    // Recorded before the copy starts, so a half-written copy is still removed with the backup.
    FDataCopies.push_back(dir + copy);
    return dir + copy;
  };
  struct Thumb {
    const char* path;
    const char* copy;
    bool* flag;
  };
  // Tried in this order; only the first thumbnail file the manifest names is copied, and only its
  // flag is raised.
  const Thumb thumbs[] = {
      {"CameraRollDomain/Media/PhotoData/Thumbnails/4531.ithmb", "pscq.qlx", &iOS15_4531ithmbCopied},
      {"CameraRollDomain/Media/PhotoData/Thumbnails/4031.ithmb", "pdcq.qlx", &iOS7_4031ithmbCopied},
      {"CameraRollDomain/Media/PhotoData/Thumbnails/4132.ithmb", "adcq.qlx", &iOS7_4132ithmbCopied}};
  const char* kSqlite = "CameraRollDomain/Media/PhotoData/Photos.sqlite";
  bool result = false;
  bool thumbOk = false;
  if (BackupType == ibvDB) {
    // With Manifest.db, copies are made only when BackupSource is ibsiTunes.
    if (BackupSource != ibsiTunes) return false;
    TBackupDB* db = ReadManifestDBForPhoto();
    if (!db) return false;
    // At most two files: the database and one thumbnail file.
    SendTotalAtomCount(2);
    TBackupAtomRecord atom;
    if (db->GetAtom(kSqlite, atFile, atom)) {
      const std::string copy = note("pdsi.qlx");
      result = decrypt ? DecryptAtoms(atom, copy) : CopyAtoms(atom, copy);
    } else {
      DebugLog(decrypt ? "ExtractFilePhotoConfigs Error 2.1" : "ExtractFilePhotoConfigs Error 1.1", dlError);
    }
    bool found = false;
    for (const Thumb& t : thumbs) {
      if (!db->GetAtom(t.path, atFile, atom)) continue;
      *t.flag = true;
      found = true;
      const std::string copy = note(t.copy);
      thumbOk = decrypt ? DecryptAtoms(atom, copy) : CopyAtoms(atom, copy);
      break;
    }
    if (!found) DebugLog(decrypt ? "ExtractFilePhotoConfigs Error 2.2" : "ExtractFilePhotoConfigs Error 1.2", dlError);
  } else if (BackupType == ibvMBDB) {
    TBackupMBDB* mbdb = ReadManifestMBDBForPhoto();
    if (!mbdb) return false;
    SendTotalAtomCount(2);
    PBackupMBDBAtom atom = nullptr;
    if (mbdb->GetAtom(kSqlite, atFile, atom)) {
      const std::string copy = note("pdsi.qlx");
      result = decrypt ? DecryptAtoms(atom, copy) : CopyAtoms(atom, copy);
    } else {
      DebugLog("ExtractFilePhotoConfigs Error 1.1", dlError);
    }
    bool found = false;
    for (const Thumb& t : thumbs) {
      if (!mbdb->GetAtom(t.path, atFile, atom)) continue;
      *t.flag = true;
      found = true;
      const std::string copy = note(t.copy);
      thumbOk = decrypt ? DecryptAtoms(atom, copy) : CopyAtoms(atom, copy);
      break;
    }
    if (!found) DebugLog("ExtractFilePhotoConfigs Error 1.2", dlError);
  } else {
    if (decrypt) DebugLog("Should Not Be Here 3", dlError);
    return false;
  }
  // A failed thumbnail copy is only logged; the result and PhotossqliteCopied depend on the
  // database copy alone.
  if (!result || !thumbOk) DebugLog("AtomResult1 AtomResult2 Error", dlError);
  PhotossqliteCopied = result;
  return result;
}

bool TBackupInfo::ExtractFileForPhoto(const std::string& AtomPath, const std::string& ToPath, rtl::TWriteBatch* Batch) {
  // The batch applies only for this call; TOnExit clears it on every return.
  FOutputBatch = Batch;
  const rtl::TOnExit reset([this] { FOutputBatch = nullptr; });
  // A photo or video goes into the user's folder, where nothing is ever replaced.
  return ExtractDBEntry(
      AtomPath, ToPath, etNewFile, [this] { return ReadManifestDBForPhoto(); },
      [this] { return ReadManifestMBDBForPhoto(); });
}

bool TBackupInfo::ExtractDBEntry(const std::string& AtomPath, const std::string& ToPath, TExtractTarget Target,
                                 const std::function<TBackupDB*()>& readDB,
                                 const std::function<TBackupMBDB*()>& readMBDB) {
  // Cleared so that, after false, it holds this call's reason.
  FExtractError.clear();
  if (FEncryptStatus == besEncrypted) {
    DebugLog("Error Panel Source 4", dlError);
    FExtractError = "the backup is locked";
    return false;
  }
  const bool decrypt = FEncryptStatus == besDecrypted;
  const std::string missing = "the backup's manifest has no file " + AtomPath;
  if (BackupType == ibvDB) {
    TBackupDB* db = readDB();
    TBackupAtomRecord atom;
    if (!db || !db->GetAtom(AtomPath, atFile, atom)) {
      // With no reader and a recorded manifest error, that error explains the failure; otherwise
      // the entry is reported missing.
      FExtractError = db || FManifestError.empty() ? missing : FManifestError;
      return false;
    }
    // Whether the entry is copied or decrypted depends on whether the backup was unlocked.
    return decrypt ? DecryptAtoms(atom, ToPath, Target) : CopyAtoms(atom, ToPath, Target);
  }
  if (BackupType == ibvMBDB) {
    TBackupMBDB* mbdb = readMBDB();
    PBackupMBDBAtom atom = nullptr;
    if (!mbdb || !mbdb->GetAtom(AtomPath, atFile, atom)) {
      FExtractError = missing;
      return false;
    }
    return decrypt ? DecryptAtoms(atom, ToPath, Target) : CopyAtoms(atom, ToPath, Target);
  }
  // Any other BackupType, such as ibvUnknown or the layouts ExistMessageDB may set, has no
  // manifest reader here.
  FExtractError = "the backup's manifest cannot be read";
  return false;
}

}  // namespace lumora
