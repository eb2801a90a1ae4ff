// The message-app half of TBackupInfo, on no path of the program (only the quick test for message databases,
// ExistMessageDB in backup_info.cpp, is used): the manifest readers that keep the message apps' rows and the
// extractors that copy or decrypt an app's files into a folder. Built into lumora_backups_offpath, which no
// program links.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <unordered_set>

#include "backups/backup_info.h"
#include "backups/backup_info_files.h"
#include "backups/plist.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "platform/rtl/file_io.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sys_utils.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

using backup_files::FileExists;
using backup_files::ReadHead;
using backup_files::TBusyScope;

// An empty folder stays empty, so paths built on it stay relative (for example "var/mobile/").
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Copies a stored file to dest so that dest is either the whole copy or untouched, and a link at dest is
// replaced rather than written through. For scratch copies of the data folder: dest is not synced.
bool CopyFileReplacing(const std::string& source, const std::string& dest) {
  rtl::TFileHandle in = rtl::OpenRegularFileForRead(source);
  if (!in) return false;
  // The loop stops at the first read that returns fewer bytes than the 1 MiB buffer holds. A 2.5
  // MiB file takes reads of 1, 1 and 0.5 MiB. A file of exactly 1 MiB takes a full read and then a
  // read of 0.
  std::vector<char> buffer(1 << 20);
  return rtl::ReplaceFileAtomically(  // copy-writes: a scratch copy of the data folder
      dest,
      [&](int out) {
        for (;;) {
          const ssize_t n = rtl::ReadFull(in.Get(), buffer.data(), buffer.size());
          if (n < 0) return false;
          if (n > 0 && !rtl::WriteFull(out, buffer.data(), static_cast<size_t>(n))) return false;
          if (static_cast<size_t>(n) < buffer.size()) return true;
        }
      },
      rtl::TFileAccess::faShared, rtl::TFileDurability::fdTransient);
}

struct TFallback {
  const char* name;  // the copy's name below the target folder
  const char* id;
};

}  // namespace

// ---- Manifests ----

TBackupDB* TBackupInfo::ReadManifestDBForMessage() { return ReadManifestDB(true); }

TBackupMBDB* TBackupInfo::ReadManifestMBDBForMessage() { return ReadManifestMBDB(true); }

// Serves as the manifest of iCloud backups (BackupSource ibsiCloud) and fills the same FDB cache,
// so a database already held there is returned whichever file it came from. FManifestReadStopped
// is reset first, so the flag describes this read alone.
TBackupDB* TBackupInfo::ReadAssetDBForMessage() {
  FManifestReadStopped = false;
  if (FDB) return FDB.get();
  const std::string file = FBackupPath + "asset.db";
  if (!FileExists(file)) return nullptr;
  TBusyScope busy(FBusy);
  // A readable file of more than six bytes that does not start with "SQLite" is refused here.
  // Shorter or unreadable files go on to the reader, which decides.
  char head[6];
  int64_t size = 0;
  if (ReadHead(file, head, 6, size) && size > 6 && std::memcmp(head, "SQLite", 6) != 0) return nullptr;
  auto db = std::make_unique<TBackupDB>();
  db->BackupInfo = this;
  db->CopyFolderTemplate = backup_files::ManifestCopyFolderTemplate();
  if (!db->ReadManifestDBFiles_ForMessage(file, FEncryptStatus)) {
    FManifestReadStopped = db->Stopped();
    return nullptr;
  }
  // The layout can only be moved to ibvDB; an earlier different layout is logged and then
  // overwritten.
  if (BackupType != ibvUnknown && BackupType != ibvDB) DebugLog("BackupType Overwrite Error 1!", dlError);
  BackupType = ibvDB;
  FDB = std::move(db);
  return FDB.get();
}

bool TBackupInfo::ReadManifestForMessage() {
  bool ok;
  if (BackupSource == ibsiCloud) {
    ok = ReadAssetDBForMessage() != nullptr;
  } else {
    ok = ReadManifestDBForMessage() != nullptr;
    if (!ok && !FManifestReadStopped) ok = ReadManifestMBDBForMessage() != nullptr;
  }
  if (BackupType == ibvUnknown) DebugLog("Unknown Backup Type 1", dlError);
  return ok;
}

// ---- Extraction ----

bool TBackupInfo::ExtractFileForMessage(const std::string& AtomPath, const std::string& ToPath) {
  // Passes two readers: iCloud backups take asset.db, the others Manifest.db, and Manifest.mbdb is
  // the alternative. The output is a scratch copy that replaces an earlier one.
  ExtractDBEntry(
      AtomPath, ToPath, etScratch,
      [this] { return BackupSource == ibsiCloud ? ReadAssetDBForMessage() : ReadManifestDBForMessage(); },
      [this] { return ReadManifestMBDBForMessage(); });
  return true;
}

// Leaves AtomFileName empty for a locked backup, for a layout other than ibvDB or ibvMBDB, or when
// the entry is missing. A Manifest.mbdb name is used only when IsValidFileID accepts it.
bool TBackupInfo::GetAtomFileName(const std::string& AtomPath, std::string& AtomFileName) {
  AtomFileName.clear();
  if (FEncryptStatus == besEncrypted) {
    DebugLog("Error Panel Source 4", dlError);
    return true;
  }
  if (BackupType == ibvDB) {
    TBackupDB* db = BackupSource == ibsiCloud ? ReadAssetDBForMessage() : ReadManifestDBForMessage();
    TBackupAtomRecord atom;
    if (db && db->GetAtom(AtomPath, atFile, atom) && !GetBackupFileName(atom).empty())
      AtomFileName = FBackupPath + GetBackupFileName(atom);
  } else if (BackupType == ibvMBDB) {
    TBackupMBDB* mbdb = ReadManifestMBDBForMessage();
    PBackupMBDBAtom atom = nullptr;
    if (mbdb && mbdb->GetAtom(AtomPath, atFile, atom) && IsValidFileID(atom->FbackupFileName))
      AtomFileName = FBackupPath + atom->FbackupFileName;
  }
  return true;
}

// SourceFileName is relative to the backup folder. The target's parent folders are made first; an
// error from that is not reported here.
bool TBackupInfo::CopyAtoms(const std::string& SourceFileName, const std::string& DestFilepath) {
  const std::string source = FBackupPath + SourceFileName;
  if (!FileExists(source)) return false;
  std::error_code ec;
  fs::create_directories(fs::path(DestFilepath).parent_path(), ec);
  switch (BackupType) {
    case ibvMBDB:
    case ibvDB:
    case ibvMddata: return CopyFileReplacing(source, DestFilepath);
    // An .mdbackup file is a property list. Its payload is the base64 text of the element that
    // follows the key "Data" (matched without regard to case) in the top dictionary, and the
    // decoded bytes are written as the copy.
    case ibvMdbackup: {
      try {
        TPList plist(source);
        if (!plist.PListRead()) return false;
        rtl::TMemoryStream* xml = plist.PlistToXML();
        if (!xml) return false;
        pugi::xml_document doc;
        if (!doc.load_buffer(xml->Memory(), static_cast<size_t>(xml->Size()))) return false;
        pugi::xml_node dict = doc.document_element().child("dict");
        std::string data;
        bool next = false;
        // next is set by each node for the one after it, so only the node directly following a
        // "Data" key is taken.
        for (pugi::xml_node n = dict.first_child(); n; n = n.next_sibling()) {
          if (next) {
            data = n.child_value();
            break;
          }
          next = std::strcmp(n.name(), "key") == 0 && rtl::SameText(n.child_value(), "Data");
        }
        const TBytes bytes = DecodeBase64ToBytes(data);
        // A scratch copy of the data folder, as every extraction of messages: not synced.
        return rtl::ReplaceFileAtomically(DestFilepath,
                                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                          rtl::TFileAccess::faShared, rtl::TFileDurability::fdTransient);
      } catch (const std::exception& e) {
        DebugLog(std::string("CopyAtoms mdbackup: ") + e.what(), dlError);
        return false;
      }
    }
    default: return false;
  }
}

// Walks with an explicit stack instead of recursion, so a deep manifest cannot exhaust the call
// stack. GetAtomResult false (the caller's lookup failed) gives 0, so callers can pass an unfilled
// record.
int TBackupInfo::GetChildAtomsCount(const TBackupAtomRecord& StartAtom, bool GetAtomResult) {
  if (!GetAtomResult || StartAtom.FatomType != atDir || !FDB) return 0;
  int count = 0;
  // Each entry counts once, however often a hostile manifest lists it.
  std::unordered_set<std::string> visited{StartAtom.FileID};
  std::vector<std::pair<std::string, int>> stack;
  for (const auto& k : StartAtom.FChildAtomKeys) stack.push_back({k, 0});
  while (!stack.empty()) {
    auto [key, depth] = stack.back();
    stack.pop_back();
    if (!visited.insert(key).second) continue;
    TBackupAtomRecord child;
    if (!FDB->GetAtom(key, child)) continue;
    if (child.FatomType == atFile) {
      ++count;
    } else if (child.FatomType == atDir && depth < 256) {
      for (const auto& k : child.FChildAtomKeys) stack.push_back({k, depth + 1});
    }
  }
  return count;
}

// Recursive over the in-memory tree. A child that is neither file, directory nor domain adds 0
// because the recursive call refuses it.
int TBackupInfo::GetChildAtomsCount(TBackupMBDBAtom* StartAtom) {
  if (!StartAtom || (StartAtom->FatomType != atDir && StartAtom->FatomType != atDomain)) return 0;
  int count = 0;
  for (TBackupMBDBAtom* child : StartAtom->FchildAtoms) {
    if (child->FatomType == atFile)
      ++count;
    else
      count += GetChildAtomsCount(child);
  }
  return count;
}

bool TBackupInfo::ReadDeviceDat() {
  const std::string file = FBackupPath + "device.dat";
  if (!FileExists(file)) return false;
  rtl::TStringList lines;
  try {
    lines.LoadFromFile(file);
  } catch (const std::exception&) {
    return false;
  }
  if (lines.Count() <= 15) return false;
  FEncryptStatus = besNotEncrtped;
  if (lines.Strings(0) == "1") {
    FUniqueDeviceID = lines.Strings(15);
    FDeviceName = lines.Strings(2);
    // The three times fall back to 0 when their lines are not integers.
    FModificationUnixTime = rtl::StrToInt64Def(lines.Strings(10), 0);
    FCreationUnixTime = rtl::StrToInt64Def(lines.Strings(11), 0);
    FDownloadUnixTime = rtl::StrToInt64Def(lines.Strings(12), 0);
    SetProductType(lines.Strings(8));
    FProductVersion = lines.Strings(13);
  }
  return true;
}

// ---- Extractors ----

namespace {

// Stored names of fallback files by layout.
std::string StoredName(TiTunesBackupVersion type, const std::string& id) {
  // For a Manifest.db layout the stored file sits in a folder named by the id's first two
  // characters: id "abcd…" becomes "ab/abcd…". The .mddata and .mdbackup layouts add a suffix, and
  // the others use the id as is.
  switch (type) {
    case ibvDB: return id.substr(0, 2) + "/" + id;
    case ibvMddata: return id + ".mddata";
    case ibvMdbackup: return id + ".mdbackup";
    default: return id;
  }
}

}  // namespace

// Walks whole domains and directories, then single files; falls back to stored names for plain backups
// whose manifest cannot be read. Returns whether each single file was extracted.
struct TExtractPlan {
  // Domains and directories are walked whole and only counted for progress; their results are not
  // reported. Only the files' results come back.
  std::vector<std::string> domains;                            // walked into ToDirData
  std::vector<std::string> dirs;                               // walked into ToDirData + "var/mobile/"
  std::vector<std::pair<std::string, std::string>> files;      // domain path -> target
  // Index i of fallbacks names the same target as index i of files. The list may be shorter than
  // files (or present when files is empty), which is why merges stop at the shorter length.
  std::vector<std::pair<std::string, std::string>> fallbacks;  // stored id -> target (same order as files)
  bool sendTotal = true;
  // Retry each failed fallback under "Snapshot/" (otherwise all of them, when the first failed).
  bool retryEachUnderSnapshot = false;
  // A Manifest.mbdb backup also copies, after its manifest was read, each fallback file whose entry was
  // not copied.
  bool mbdbFallbackAfterRead = false;
};

// Copies the wanted fallback files by their stored names into ok; a plain backup's last resort.
static void CopyFallbacks(TBackupInfo& info, const TExtractPlan& plan, const std::vector<bool>& wanted, bool retryEach,
                          std::vector<bool>& ok) {
  // The fallback's stored name is tried under folder, which is "" or "Snapshot/" below the backup
  // folder (CopyAtoms adds FBackupPath).
  auto copy = [&](size_t i, const std::string& folder) {
    ok[i] = info.CopyAtoms(folder + StoredName(info.BackupType, plan.fallbacks[i].first), plan.fallbacks[i].second);
  };
  size_t first = plan.fallbacks.size();
  for (size_t i = 0; i < plan.fallbacks.size(); ++i) {
    if (!wanted[i]) continue;
    if (first == plan.fallbacks.size()) first = i;
    copy(i, "");
    if (!ok[i] && retryEach) copy(i, "Snapshot/");
  }
  // Without retryEach, the first wanted file decides for all: if it failed at the top level, every
  // wanted file is copied again from "Snapshot/". With wanted {true, true, false} and file 0
  // failing, files 0 and 1 are retried there.
  if (!retryEach && first < plan.fallbacks.size() && !ok[first]) {
    for (size_t i = 0; i < plan.fallbacks.size(); ++i)
      if (wanted[i]) copy(i, "Snapshot/");
  }
}

// Reads the manifest first and then uses whichever layout it gave. Fallbacks are used only when
// neither reader produced a manifest, or for Manifest.mbdb backups that ask for them. manifestRead
// reports whether ReadManifestForMessage succeeded.
static std::vector<bool> RunPlan(TBackupInfo& info, const TExtractPlan& plan, const std::string& toDirData,
                                 bool& manifestRead) {
  std::vector<bool> done(plan.files.size(), false);
  const std::string dataDir = WithSlash(toDirData);
  // Callers refuse besEncrypted before this, so anything not decrypted is treated as a plain
  // backup that is copied.
  const bool decrypt = info.FEncryptStatus == besDecrypted;
  manifestRead = info.ReadManifestForMessage();
  // The total sent for progress is the number of single files plus the files below each domain and
  // directory found. A name that is not found adds 0 and is not walked.
  if (manifestRead && info.BackupType == ibvDB) {
    TBackupDB* db = info.BackupSource == ibsiCloud ? info.ReadAssetDBForMessage() : info.ReadManifestDBForMessage();
    if (db) {
      std::vector<TBackupAtomRecord> roots, dirs;
      int total = static_cast<int>(plan.files.size());
      for (const auto& d : plan.domains) {
        TBackupAtomRecord a;
        const bool ok = db->GetAtom(d, atDomain, a);
        total += info.GetChildAtomsCount(a, ok);
        if (ok) roots.push_back(a);
      }
      for (const auto& d : plan.dirs) {
        TBackupAtomRecord a;
        const bool ok = db->GetAtom(d, atDir, a);
        total += info.GetChildAtomsCount(a, ok);
        if (ok) dirs.push_back(a);
      }
      if (plan.sendTotal) info.SendTotalAtomCount(total);
      // Domains go into the data folder itself and directories into its "var/mobile/"; the
      // entries' own paths below those roots are left to CopyAtoms and DecryptAtoms.
      for (const auto& a : roots) decrypt ? info.DecryptAtoms(a, dataDir) : info.CopyAtoms(a, dataDir);
      for (const auto& a : dirs)
        decrypt ? info.DecryptAtoms(a, dataDir + "var/mobile/") : info.CopyAtoms(a, dataDir + "var/mobile/");
      for (size_t i = 0; i < plan.files.size(); ++i) {
        TBackupAtomRecord a;
        if (db->GetAtom(plan.files[i].first, atFile, a))
          done[i] = decrypt ? info.DecryptAtoms(a, plan.files[i].second) : info.CopyAtoms(a, plan.files[i].second);
      }
      return done;
    }
  }
  if (manifestRead && info.BackupType == ibvMBDB) {
    TBackupMBDB* mbdb = info.ReadManifestMBDBForMessage();
    if (mbdb) {
      std::vector<PBackupMBDBAtom> roots, dirs;
      int total = static_cast<int>(plan.files.size());
      for (const auto& d : plan.domains) {
        PBackupMBDBAtom a = nullptr;
        if (mbdb->GetAtom(d, atDomain, a)) {
          total += info.GetChildAtomsCount(a);
          roots.push_back(a);
        }
      }
      for (const auto& d : plan.dirs) {
        PBackupMBDBAtom a = nullptr;
        if (mbdb->GetAtom(d, atDir, a)) {
          total += info.GetChildAtomsCount(a);
          dirs.push_back(a);
        }
      }
      if (plan.sendTotal) info.SendTotalAtomCount(total);
      for (auto* a : roots) decrypt ? info.DecryptAtoms(a, dataDir) : info.CopyAtoms(a, dataDir);
      for (auto* a : dirs)
        decrypt ? info.DecryptAtoms(a, dataDir + "var/mobile/") : info.CopyAtoms(a, dataDir + "var/mobile/");
      for (size_t i = 0; i < plan.files.size(); ++i) {
        PBackupMBDBAtom a = nullptr;
        if (mbdb->GetAtom(plan.files[i].first, atFile, a))
          done[i] = decrypt ? info.DecryptAtoms(a, plan.files[i].second) : info.CopyAtoms(a, plan.files[i].second);
      }
      // Only plain Manifest.mbdb backups do this. Each file whose entry was not copied is retried
      // by its stored name, first at the top level and then under "Snapshot/", and a success there
      // marks it done.
      if (plan.mbdbFallbackAfterRead && !decrypt) {
        std::vector<bool> wanted(plan.fallbacks.size(), false);
        std::vector<bool> ok(plan.fallbacks.size(), false);
        for (size_t i = 0; i < plan.fallbacks.size() && i < done.size(); ++i) wanted[i] = !done[i];
        CopyFallbacks(info, plan, wanted, true, ok);
        for (size_t i = 0; i < ok.size() && i < done.size(); ++i) done[i] = done[i] || ok[i];
      }
      return done;
    }
  }
  // A plain backup whose manifest cannot be read: the stored files by their known names.
  if (!decrypt && !plan.fallbacks.empty()) {
    std::vector<bool> ok(plan.fallbacks.size(), false);
    CopyFallbacks(info, plan, std::vector<bool>(plan.fallbacks.size(), true), plan.retryEachUnderSnapshot, ok);
    // done keeps its length (the number of files). With no files, as in ExtractApp, it stays empty
    // whatever the fallbacks did.
    for (size_t i = 0; i < done.size() && i < ok.size(); ++i) done[i] = ok[i];
  }
  return done;
}

// The first three files go to the caller's paths. MMS attachments (the SMS media directory) are
// walked into ToDirData's "var/mobile/" unless DontLoadMMS is set.
bool TBackupInfo::ExtractFileSMS(const std::string& ToSMSDB, const std::string& ToAddressBook,
                                 const std::string& ToAddressBookImages, const std::string& ToDirData,
                                 bool DontLoadMMS) {
  if (FEncryptStatus == besEncrypted) {
    DebugLog("Error Panel Source 4", dlError);
    return false;
  }
  TExtractPlan plan;
  plan.files = {{"HomeDomain/Library/SMS/sms.db", ToSMSDB},
                {"HomeDomain/Library/AddressBook/AddressBook.sqlitedb", ToAddressBook},
                {"HomeDomain/Library/AddressBook/AddressBookImages.sqlitedb", ToAddressBookImages}};
  if (!DontLoadMMS) plan.dirs = {"MediaDomain/Library/SMS"};
  plan.fallbacks = {{"3d0d7e5fb2ce288813306e4d4636395e047a3d28", ToSMSDB},
                    {"31bb7ba8914766d4ba40d6dfb6113c8b614be442", ToAddressBook}};
  // The .mddata and .mdbackup layouts get no fallback for the address book images, so there the
  // third file relies on the manifest alone.
  if (BackupType != ibvMddata && BackupType != ibvMdbackup)
    plan.fallbacks.push_back({"cd6702cea29fe89cf280a76794405adb17f9a0ee", ToAddressBookImages});
  plan.mbdbFallbackAfterRead = true;
  bool read = false;
  const std::vector<bool> done = RunPlan(*this, plan, ToDirData, read);
  if (!done[0]) DebugLog("ExtractBackupFilesSMS Error 1.1", dlError);
  if (!done[1]) DebugLog("ExtractBackupFilesSMS Error 1.2", dlError);
  if (!done[0] || !done[1]) DebugLog("AtomResult1 AtomResult2 Error", dlError);
  // The answer is whether sms.db came. done always has three entries here, so the indexing holds.
  return done[0];
}

// The plan has no single files, so RunPlan's result says nothing. Fallback names are joined to the
// data folder, and the domains are walked into it.
static bool ExtractApp(TBackupInfo& info, const std::string& toDirData, std::vector<std::string> domains,
                       std::vector<std::pair<std::string, std::string>> fallbacks, bool resultIsChatStorage,
                       const char* lockedTrace, bool sendTotal = true) {
  if (info.FEncryptStatus == besEncrypted) {
    DebugLog(lockedTrace, dlError);
    return false;
  }
  TExtractPlan plan;
  plan.domains = std::move(domains);
  plan.sendTotal = sendTotal;
  const std::string dir = WithSlash(toDirData);
  for (auto& [id, name] : fallbacks) plan.fallbacks.push_back({id, dir + name});
  bool read = false;
  RunPlan(info, plan, toDirData, read);
  // The check runs after the extraction but nothing is removed first, so a ChatStorage.sqlite
  // already in the folder also gives true.
  return resultIsChatStorage ? FileExists(dir + "ChatStorage.sqlite") : true;
}

bool TBackupInfo::ExtractFileWhatsapp(const std::string& ToDirData, bool) {
  return ExtractApp(*this, ToDirData,
                    {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "AppDomain-net.whatsapp.WhatsApp"},
                    {{"7c7fba66680ef796b916b067077cc246adacf01d", "ChatStorage.sqlite"},
                     {"ec50dd986a0f35953e40f6ca9602ad78173e254f", "Contacts.sqlite"},
                     {"b8548dc30aa1030df0ce18ef08b882cf7ab5212f", "ContactsV2.sqlite"}},
                    true, "Error Panel Source 4");
}

bool TBackupInfo::ExtractFileWABusiness(const std::string& ToDirData, bool) {
  return ExtractApp(*this, ToDirData,
                    {"AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared", "AppDomain-net.whatsapp.WhatsAppSMB"},
                    {{"724bd3b98b18518b455a87c1f3ac3a0d189c4466", "ChatStorage.sqlite"},
                     {"d7246a707f51ddf8b17ee2dddabd9e0a4da5c552", "ContactsV2.sqlite"}},
                    true, "Error Panel Source 4");
}

bool TBackupInfo::ExtractFileMessenger(const std::string& ToDirData, bool) {
  // As for WeChat, the answer is always true.
  ExtractApp(*this, ToDirData, {"AppDomainGroup-group.com.facebook.Messenger"}, {}, false, "Error Panel Source 3");
  return true;
}

bool TBackupInfo::ExtractFileSnapchat(const std::string& ToDirData, bool) {
  // A plain Manifest.db backup: the Snapchat domains; otherwise what the WhatsApp extractor takes.
  if (FEncryptStatus == besNotEncrtped && ReadManifestForMessage() && BackupType == ibvDB) {
    // Progress totals are not sent for this plan (sendTotal false).
    return ExtractApp(
        *this, ToDirData,
        {"AppDomainPlugin-com.toyopagroup.picaboo.notifcontent", "AppDomainPlugin-com.toyopagroup.picaboo.share",
         "AppDomainGroup-group.snapchat.picaboo", "AppDomainPlugin-com.toyopagroup.picaboo.today",
         "AppDomainPlugin-com.toyopagroup.picaboo.SnapchatBitmojiContentExt", "AppDomain-com.toyopagroup.picaboo"},
        {}, true, "Error Panel Source 4", false);
  }
  return ExtractFileWhatsapp(ToDirData, false);
}

bool TBackupInfo::ExtractFileWeChat(const std::string& ToDirData, bool) {
  // Nothing tells whether WeChat's files came: the answer is always true, also for a locked backup.
  ExtractApp(*this, ToDirData, {"AppDomainGroup-group.com.tencent.xin", "AppDomain-com.tencent.xin"}, {}, false,
             "Error Panel Source 4");
  return true;
}

// Only Manifest.db layouts are served. When the directory is missing, the empty record makes the
// total sent 0 and the answer false.
static bool ExtractHomeDir(TBackupInfo& info, const std::string& toDirData, const char* dir) {
  if (info.FEncryptStatus == besEncrypted) {
    DebugLog("Error Panel Source 4", dlError);
    return false;
  }
  if (!info.ReadManifestForMessage() || info.BackupType != ibvDB) {
    if (info.FEncryptStatus == besDecrypted) DebugLog("Should Not Be Here 3", dlError);
    return false;
  }
  TBackupDB* db = info.ReadManifestDBForMessage();
  TBackupAtomRecord a;
  const bool found = db && db->GetAtom(dir, atDir, a);
  info.SendTotalAtomCount(info.GetChildAtomsCount(a, found));
  bool ok = false;
  if (found) {
    const std::string target = WithSlash(toDirData) + "var/mobile/";
    ok = info.FEncryptStatus == besDecrypted ? info.DecryptAtoms(a, target) : info.CopyAtoms(a, target);
  }
  if (!ok) DebugLog("AtomResult1 Error", dlError);
  return ok;
}

bool TBackupInfo::ExtractFileCallLog(const std::string& ToDirData) {
  return ExtractHomeDir(*this, ToDirData, "HomeDomain/Library/CallHistoryDB");
}

bool TBackupInfo::ExtractFileVoiceMail(const std::string& ToDirData) {
  return ExtractHomeDir(*this, ToDirData, "HomeDomain/Library/Voicemail");
}

bool TBackupInfo::ExtractFileSetting(const std::string& ToDirData) {
  // Clearing the handler turns off per-file progress for this call and for every later operation
  // on this object, until the handler is set again.
  OnProcessedAtomsCount = nullptr;
  if (FEncryptStatus == besEncrypted) {
    DebugLog("Error Panel Source 4", dlError);
    return false;
  }
  const std::string dir = WithSlash(ToDirData);
  TExtractPlan plan;
  plan.sendTotal = false;
  plan.files = {
      {"HomeDomain/Library/Preferences/.GlobalPreferences.plist", dir + ".GlobalPreferences.plist"},
      {"HomeDomain/Library/Preferences/com.apple.UIKit.plist", dir + "com.apple.UIKit.plist"},
      {"HomeDomain/Library/Preferences/com.apple.TelephonyUtilities.plist", dir + "com.apple.TelephonyUtilities.plist"},
      {"HomeDomain/Library/Preferences/com.apple.messages.pinning.plist", dir + "com.apple.messages.pinning.plist"}};
  // Order matters: each fallback pairs with the file at the same index, and the two extra entries
  // below are appended to both lists together to keep the pairing.
  plan.fallbacks = {{"0dc926a1810f7aee4e8f38793ed788701f93bf9d", dir + ".GlobalPreferences.plist"},
                    {"3b08c7e36ecd1ec0ac7d1c2782426aabc5addeb1", dir + "com.apple.UIKit.plist"},
                    {"012707a2ae34d77a28b16a9e443b780ea4e6b0aa", dir + "com.apple.TelephonyUtilities.plist"},
                    {"31bb8dbffab3190dc264296950a4169741f782e9", dir + "com.apple.messages.pinning.plist"}};
  if (ExistWeChat) {
    plan.files.push_back(
        {"AppDomain-com.tencent.xin/Documents/LoginInfo2.dat", dir + "wechat/Documents/LoginInfo2.dat"});
    plan.files.push_back(
        {"AppDomain-com.tencent.xin/Documents/LocalInfo.data", dir + "wechat/Documents/LocalInfo.data"});
    plan.fallbacks.push_back({"be88b6ba026251a94c31aa93c0a053028790d112", dir + "wechat/Documents/LoginInfo2.dat"});
    plan.fallbacks.push_back({"9e2c97953af6907150fdaa02085837df2d22bae2", dir + "wechat/Documents/LocalInfo.data"});
  }
  // Each failed fallback is retried under "Snapshot/" on its own, so one missing file does not
  // send the others there.
  plan.retryEachUnderSnapshot = true;
  bool read = false;
  const std::vector<bool> done = RunPlan(*this, plan, ToDirData, read);
  const bool decrypted = FEncryptStatus == besDecrypted;
  if (!done[0])
    DebugLog(decrypted ? "ExtractBackupFiles Settings Error 4.1" : "ExtractBackupFiles Settings Error 3.1", dlError);
  if (!done[0] || !done[1]) DebugLog("AtomResult1 AtomResult2 Error 2, not 24 hour settings in iPhone", dlInfo);
  // Only the global preferences decide the answer. A missing second file (the UIKit preferences)
  // is only logged, at the info level.
  return done[0];
}

}  // namespace lumora
