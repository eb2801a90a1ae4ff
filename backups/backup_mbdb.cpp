/*
 * Parses an iTunes-style Manifest.mbdb into atoms, links them into per-domain trees, and can write
 * a chosen subset of domains back out. ReadMBDB opens the file, ReadMBDBStream checks the header
 * and calls ReadRecords, which has each TBackupMBDBAtom parse one record. ReadRecords files each
 * atom in hashed lists by kind and chains files by media type. LinkAtoms then runs only after a
 * complete read: it attaches each atom to its parent directory or domain root and sets the
 * backup's existence flags. Every atom keeps the raw bytes of its fields, so WriteMBDB reproduces
 * records exactly, and GetAtom and Search query the lists and trees.
 */
#include "backups/backup_mbdb.h"

#include <algorithm>
#include <utility>

#include "foundation/buffered_file_stream.h"
#include "foundation/common_functions.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"
#include "foundation/process_messages.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {

// Cache size in bytes handed to the read stream: 10 MiB.
constexpr int32_t kManifestCacheSize = 10 * 1024 * 1024;

// Reads exactly count bytes, appending them to stored; false when the stream ends first.
bool ReadBytes(rtl::TStream& stream, size_t count, TBytes& stored) {
  // The bytes are appended after what stored already holds, so a caller can collect a length
  // prefix and its data in one buffer.
  const size_t at = stored.size();
  stored.resize(at + count);
  // A zero count succeeds without touching the stream. On a short read stored is still resized, so
  // its tail is not real data.
  return count == 0 || stream.Read(stored.data() + at, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

// A string field: two length bytes and the bytes, or (when allowed) the empty mark FF FF alone.
bool ReadField(rtl::TStream& stream, bool emptyMarkAllowed, TBytes& stored, TBytes& value) {
  // stored keeps the field exactly as written (prefix included) for WriteMBDB; value gets only the
  // payload. Example: 00 03 61 62 63 leaves five bytes in stored and "abc" in value.
  stored.clear();
  value.clear();
  if (!ReadBytes(stream, 2, stored)) return false;
  // The empty mark leaves stored as FF FF and value empty. Where the mark is not allowed, FF FF is
  // read as a length of 65535.
  if (emptyMarkAllowed && stored[0] == 0xFF && stored[1] == 0xFF) return true;
  const size_t length = (static_cast<size_t>(stored[0]) << 8) | stored[1];
  if (!ReadBytes(stream, length, stored)) return false;
  value.assign(stored.begin() + 2, stored.end());
  return true;
}

std::string TextOf(const TBytes& bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Names that are valid UTF-8 are kept as they are; anything else goes through a UTF-16 round
  // trip and is logged.
  if (rtl::IsValidUtf8(raw)) return std::string(raw);
  std::string text = rtl::Utf16ToUtf8(rtl::Utf8ToUtf16(raw));
  DebugLog("Error!!!" + text, dlInfo);
  return text;
}

template <typename T>
bool ReadNumber(rtl::TStream& stream, TBytes& stored, T& value) {
  stored.clear();
  if (!ReadBytes(stream, sizeof(T), stored)) return false;
  uint64_t number = 0;
  BytesToUIntBE(stored, 0, sizeof(T), number);
  value = static_cast<T>(number);
  return true;
}

std::string Base64Lines(const TBytes& bytes) {
  return EncodeBase64Buffer(bytes.data(), static_cast<int64_t>(bytes.size()), true, false);
}

// The extension as the Windows file functions find it: from the last "." after the last "\" or ":".
std::string WindowsExtension(const std::string& path) {
  // Scans backwards; '/' does not stop the scan, so "a.b/c" yields ".b/c" and "x\\y" yields "".
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return path.substr(i);
    if (path[i] == '\\' || path[i] == ':') break;
  }
  return "";
}

TBackupAtomUFType MediaType(const std::string& path) {
  // The comparison ignores case, so "IMG.JPG" counts as a picture; any other extension is
  // atufUnknown.
  const std::string ext = rtl::LowerCase(WindowsExtension(path));
  for (const char* e : {".jpg", ".jpeg", ".png", ".gif", ".tiff"})
    if (ext == e) return atufPicture;
  for (const char* e : {".mov", ".mp4", ".m4v"})
    if (ext == e) return atufVideo;
  for (const char* e : {".m4a", ".mp3"})
    if (ext == e) return atufAudio;
  for (const char* e : {".sqlite", ".sqlite3", ".sqlitedb", ".db"})
    if (ext == e) return atufDBfile;
  if (ext == ".plist") return atufConfig;
  return atufUnknown;
}

std::string WithoutTrailingSlash(std::string path) {
  // Only one trailing slash is removed; "A/B/" becomes "A/B" and "" stays "".
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// ---- TBackupMBDBAtom ----

TBackupMBDBAtom::TBackupMBDBAtom(TBackupMBDB* parentMBDB) : FparentMBDB(parentMBDB) {}

// Fields are read in their fixed order: three strings, a hash, an unknown string, ten numbers,
// then a one-byte property count and name/value pairs. Each field's raw bytes go to its own buffer
// so the record can be written back unchanged. Returns false as soon as the stream ends inside the
// record.
bool TBackupMBDBAtom::ReadStream(rtl::TStream& stream) {
  TBytes& value = FcurrentAtomBytes;
  if (!ReadField(stream, false, FdomainBytes, value)) return false;
  Fdomain = TextOf(value);
  // value is reused for every field, so the raw domain and path are copied here; they are needed
  // later for the stored file name.
  const TBytes domainRaw = value;
  if (!ReadField(stream, false, FfilenameBytes, value)) return false;
  Ffilename = TextOf(value);
  const TBytes pathRaw = value;
  if (!ReadField(stream, true, FlinktargetBytes, value)) return false;
  Flinktarget = TextOf(value);
  // The whole hash is read whatever its length, so the next field starts where it should.
  if (!ReadField(stream, true, FdatahashBytes, value)) return false;
  Fdatahash = TBytesToHex(value);
  if (!ReadField(stream, true, Funknown1Bytes, value)) return false;
  Funknown1_Base64 = Base64Lines(value);
  if (!ReadNumber(stream, FmodeBytes, Fmode) || !ReadNumber(stream, Funknown2Bytes, Funknown2) ||
      !ReadNumber(stream, Funknown3Bytes, Funknown3) || !ReadNumber(stream, FuseridBytes, Fuserid) ||
      !ReadNumber(stream, FgroupidBytes, Fgroupid) || !ReadNumber(stream, FmtimeBytes, Fmtime) ||
      !ReadNumber(stream, FatimeBytes, Fatime) || !ReadNumber(stream, FctimeBytes, Fctime) ||
      !ReadNumber(stream, FfilelenBytes, Ffilelen) || !ReadNumber(stream, FflagBytes, Fflag)) {
    return false;
  }
  TBytes countByte;
  uint8_t count = 0;
  // The count is one byte, so a record has at most 255 properties; WriteMBDB writes the count back
  // as one byte too.
  if (!ReadNumber(stream, countByte, count)) return false;
  Fproperties.clear();
  FpropertiesBytes.clear();
  for (unsigned i = 0; i < count; ++i) {
    RBackupMBDBAtomPropertyBytes bytes;
    RBackupMBDBAtomProperty property;
    if (!ReadField(stream, false, bytes.propnameBytes, value)) return false;
    property.propname = TextOf(value);
    if (!ReadField(stream, false, bytes.propvalBytes, value)) return false;
    property.propval_Base64 = Base64Lines(value);
    Fproperties.push_back(std::move(property));
    FpropertiesBytes.push_back(std::move(bytes));
  }
  FcurrentAtomBytes.clear();

  // Shifts bind tighter than &, so the high nibble of the mode's top byte picks the kind. Example:
  // mode 0x41ED gives 0x40, a directory; 0x81A4 gives 0x80, a file.
  switch (Fmode >> 8 & 0xF0) {
    case 0x80: FatomType = atFile; break;
    case 0xA0: FatomType = atSymlink; break;
    case 0x40: FatomType = atDir; break;
    // An unknown kind is still fully consumed, so the stream stays aligned; it gets no names and
    // ReadRecords drops it.
    default: FatomType = atUnknown; return true;
  }
  if (FatomType == atDir) {
    // A directory's own path is its full name. An empty name marks the domain root, whose display
    // name becomes the domain itself.
    Fdirnamelong = WithoutTrailingSlash(Ffilename);
    const size_t slash = Fdirnamelong.rfind('/');
    Fdisplayname = slash == std::string::npos ? Fdirnamelong : Fdirnamelong.substr(slash + 1);
    if (Fdisplayname.empty()) Fdisplayname = Fdomain;
    return true;
  }
  // Files and symlinks record the directory that holds them; that directory is the key LinkAtoms
  // uses to find their parent.
  Fdirnamelong = WithoutTrailingSlash(ExtractUnixFileDir(Ffilename));
  Fdisplayname = ExtractUrlFileName(Ffilename);
  if (FatomType == atFile) {
    FatomUFType = MediaType(Ffilename);
    // The stored file is named after the bytes of domain and path as the manifest holds them.
    TBytes name = domainRaw;
    name.push_back('-');
    name.insert(name.end(), pathRaw.begin(), pathRaw.end());
    FbackupFileName = Sha1HexOfBytes(name);
  }
  return true;
}

std::string TBackupMBDBAtom::GetAtomUFTypeString() const {
  switch (FatomUFType) {
    case atufPicture: return "Picture";
    case atufVideo: return "Video";
    case atufAudio: return "Audio";
    case atufDBfile: return "Database";
    case atufConfig: return "Config";
    default: return "Others";
  }
}

// ---- TBackupMBDB ----

TBackupMBDB::TBackupMBDB() = default;

TBackupMBDB::~TBackupMBDB() { ClearAtoms(); }

// Resets lists, counters and chain heads before every read and after a failed one, so no part of a
// stopped or broken read survives.
void TBackupMBDB::ClearAtoms() {
  FSearchAtoms.Clear();
  FAtomAppsList.Clear();
  FAtomDomainsList.Clear();
  FAtomFilesList.Clear();
  FAtomDirsList.Clear();
  FFilesCount = FDomainsCount = FDirsCount = FSymlinksCount = 0;
  FTopAtomInUFTypePicture = FTopAtomInUFTypeVideo = FTopAtomInUFTypeAudio = nullptr;
  FTopAtomInUFTypeDBfile = FTopAtomInUFTypeConfig = FTopAtomInUFTypeUnknown = nullptr;
}

// Returns a reference so ReadRecords can replace a chain's head in place; types without a chain of
// their own share the Unknown chain.
PBackupMBDBAtom& TBackupMBDB::ChainHead(TBackupAtomUFType type) {
  switch (type) {
    case atufPicture: return FTopAtomInUFTypePicture;
    case atufVideo: return FTopAtomInUFTypeVideo;
    case atufAudio: return FTopAtomInUFTypeAudio;
    case atufDBfile: return FTopAtomInUFTypeDBfile;
    case atufConfig: return FTopAtomInUFTypeConfig;
    default: return FTopAtomInUFTypeUnknown;
  }
}

bool TBackupMBDB::ReadMBDBForPhoto(const std::string& fileName) { return ReadMBDB(fileName, false); }

bool TBackupMBDB::ReadMBDBForMessage(const std::string& fileName) { return ReadMBDB(fileName, true); }

// Splits the name into a folder that ends in '/' and a file name, collapsing each "//" to "/".
// Example: "/b//x/Manifest.mbdb" gives "/b/x/" and "Manifest.mbdb". Stream exceptions are logged
// and leave the lists empty.
bool TBackupMBDB::ReadMBDB(const std::string& fileName, bool forMessages) {
  ClearAtoms();
  const size_t slash = fileName.rfind('/');
  FBackupPath = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
  for (size_t at; (at = FBackupPath.find("//")) != std::string::npos;) FBackupPath.erase(at, 1);
  FBackupMBDBFileName = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  try {
    TReadOnlyCachedFileStream stream(FBackupPath + FBackupMBDBFileName, kManifestCacheSize);
    return ReadMBDBStream(stream, forMessages);
  } catch (const std::exception& e) {
    DebugLog(std::string("ReadMBDB: ") + e.what(), dlError);
    ClearAtoms();
    return false;
  }
}

// Expects "mbdb" followed by two more header bytes; both are kept for WriteMBDB. LinkAtoms runs
// only when every record has been read.
bool TBackupMBDB::ReadMBDBStream(rtl::TStream& stream, bool forMessages) {
  ClearAtoms();
  FStopped = false;
  stream.SetPosition(0);
  OneToFourBytes.clear();
  FiveToSixBytes.clear();
  // A wrong magic returns false without logging; the lists were already cleared above.
  if (!ReadBytes(stream, 4, OneToFourBytes) || std::string(OneToFourBytes.begin(), OneToFourBytes.end()) != "mbdb") {
    return false;
  }
  if (!ReadBytes(stream, 2, FiveToSixBytes) || !ReadRecords(stream)) {
    DebugLog(FStopped ? "ReadMBDB: stopped" : "ReadMBDB: the manifest ends inside a record", dlError);
    ClearAtoms();
    return false;
  }
  LinkAtoms(forMessages);
  return true;
}

bool TBackupMBDB::ReadRecords(rtl::TStream& stream) {
  const int64_t size = stream.Size();
  while (stream.Position() < size) {
    // The message pump is polled once per record. A false answer means the user stopped the read,
    // which is then reported as failure.
    if (!ProcessMessages()) {
      FStopped = true;
      return false;
    }
    auto atom = std::make_unique<TBackupMBDBAtom>(this);
    if (!atom->ReadStream(stream)) return false;
    TBackupMBDBAtom* a = atom.get();
    switch (a->FatomType) {
      case atFile: {
        ++FFilesCount;
        // The unique_ptr hands the atom to the list; the domains and apps lists below store the
        // same pointer a second time.
        FAtomFilesList.AddObject(a->Fdomain + "/" + a->Ffilename, atom.release());
        PBackupMBDBAtom& head = ChainHead(a->FatomUFType);
        a->FnextatomInSameUFType = head;
        // Each new file becomes the head of its media-type chain. Only the head holds the chain's
        // length; the old head's count is set to 0. Example: a third picture gets 3 and the
        // previous head drops from 2 to 0.
        a->FTopAtomInUFTypeCounter = head ? head->FTopAtomInUFTypeCounter + 1 : 1;
        if (head) head->FTopAtomInUFTypeCounter = 0;
        head = a;
        break;
      }
      case atSymlink:
        ++FSymlinksCount;
        FAtomFilesList.AddObject(a->Fdomain + "/" + a->Ffilename, atom.release());
        break;
      case atDir:
        if (!a->Fdirnamelong.empty()) {
          ++FDirsCount;
          FAtomDirsList.AddObject(a->Fdomain + "/" + a->Fdirnamelong, atom.release());
        } else {
          ++FDomainsCount;
          FAtomDirsList.AddObject(a->Fdomain + "/", atom.release());
          FAtomDomainsList.AddObject(a->Fdomain, a);
          // "AppDomainGroup-x" also passes this prefix test, but since it contains no "AppDomain-"
          // it is listed under its full name.
          if (a->Fdomain.rfind("AppDomain", 0) == 0) {
            FAtomAppsList.AddObject(rtl::StringReplace(a->Fdomain, "AppDomain-", "", rtl::rfReplaceAll), a);
          }
        }
        break;
      default: break;  // records of unknown kind are dropped
    }
  }
  return true;
}

// Each mode checks its own rule table. A rule's flag is set when any file in the rule's domain has
// one of the listed stored names.
void TBackupMBDB::LinkAtoms(bool forMessages) {
  struct TFlagRule {
    const char* domain;
    std::vector<const char*> names;
    bool TBackupExistFlags::*flag;
  };
  static const std::vector<TFlagRule> kPhotoRules = {
      {"CameraRollDomain", {"12b144c0bd44f2b3dffd9186d3f9c05b917cee25"}, &TBackupExistFlags::ExistPhotoSqlite}};
  static const std::vector<TFlagRule> kMessageRules = {
      {"HomeDomain", {"3d0d7e5fb2ce288813306e4d4636395e047a3d28"}, &TBackupExistFlags::ExistSMSiOS},
      {"AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
       {"7c7fba66680ef796b916b067077cc246adacf01d", "be7e71b773c6d7d4114a8acf0529f623f3884bfb"},
       &TBackupExistFlags::ExistWhatsAppiOS},
      {"AppDomainGroup-group.net.whatsapp.WhatsAppSMB.shared",
       {"724bd3b98b18518b455a87c1f3ac3a0d189c4466", "681840b90e793135c38aafed9c9694011cfe95e0"},
       &TBackupExistFlags::ExistWABusinessiOS},
      {"AppDomainGroup-group.com.facebook.Messenger",
       {"ad671df3d2401ea7ee748b19c44ecb567fdc074e"},
       &TBackupExistFlags::ExistMessengeriOS},
      {"AppDomain-com.tencent.xin", {"be88b6ba026251a94c31aa93c0a053028790d112"}, &TBackupExistFlags::ExistWeChat}};
  const std::vector<TFlagRule>& rules = forMessages ? kMessageRules : kPhotoRules;
  std::vector<bool> found(rules.size(), false);

  // Symlinks are also in this list, so they get parents too; a file at a domain's top level has an
  // empty dir, so its key is the root entry "domain/". Because files are linked before
  // directories, each directory's children list holds its files first and then its subdirectories.
  for (int i = 0; i < FAtomFilesList.Count(); ++i) {
    auto* atom = static_cast<TBackupMBDBAtom*>(FAtomFilesList.Objects(i));
    for (size_t r = 0; r < rules.size(); ++r) {
      if (atom->Fdomain != rules[r].domain) continue;
      for (const char* name : rules[r].names) found[r] = found[r] || atom->FbackupFileName == name;
    }
    const std::string parentKey = atom->Fdomain + "/" + atom->Fdirnamelong;
    const int parent = FAtomDirsList.IndexOf(parentKey);
    // An atom whose parent directory was never listed stays unlinked, so Search and WriteMBDB will
    // not reach it.
    if (parent < 0) {
      DebugLog("error 1:" + parentKey, dlError);
      continue;
    }
    atom->FparentAtom = static_cast<TBackupMBDBAtom*>(FAtomDirsList.Objects(parent));
    atom->FparentAtom->FchildAtoms.push_back(atom);
  }

  for (int i = 0; i < FAtomDirsList.Count(); ++i) {
    auto* atom = static_cast<TBackupMBDBAtom*>(FAtomDirsList.Objects(i));
    if (atom->Fdirnamelong.empty()) continue;  // a domain root
    const size_t slash = atom->Fdirnamelong.rfind('/');
    // A top-level directory ("A") has an empty parent path and hangs from its domain root; "A/B"
    // hangs from "domain/A".
    const std::string parentPath = slash == std::string::npos ? "" : atom->Fdirnamelong.substr(0, slash);
    TBackupMBDBAtom* parent = nullptr;
    if (!parentPath.empty()) {
      const int index = FAtomDirsList.IndexOf(atom->Fdomain + "/" + parentPath);
      if (index < 0) {
        DebugLog("error 3:" + atom->Fdomain + "/" + atom->Fdirnamelong, dlError);
        continue;
      }
      parent = static_cast<TBackupMBDBAtom*>(FAtomDirsList.Objects(index));
    } else {
      const int index = FAtomDomainsList.IndexOf(atom->Fdomain);
      if (index < 0) {
        DebugLog("error 2:" + atom->Fdomain + "/" + atom->Fdirnamelong, dlError);
        continue;
      }
      parent = static_cast<TBackupMBDBAtom*>(FAtomDomainsList.Objects(index));
    }
    atom->FparentAtom = parent;
    parent->FchildAtoms.push_back(atom);
  }

  if (BackupInfo) {
    // Every rule of the current mode is written, including false ones, so a flag set by an earlier
    // read of the same mode is cleared.
    for (size_t r = 0; r < rules.size(); ++r) BackupInfo->*(rules[r].flag) = found[r];
  }
}

// Keys are "domain/path" for files and symlinks, "domain/dir" or "domain/" for directories, and
// the bare domain for domains. atSymlink has no list, so symlinks are found only through atFile.
bool TBackupMBDB::GetAtom(const std::string& atomName, TBackupAtomType atomType, PBackupMBDBAtom& atom) {
  atom = nullptr;
  rtl::THashedStringList* list = atomType == atFile     ? &FAtomFilesList
                                 : atomType == atDir    ? &FAtomDirsList
                                 : atomType == atDomain ? &FAtomDomainsList
                                                        : nullptr;
  if (!list) return false;
  const int index = list->IndexOf(atomName);
  if (index < 0) return false;
  atom = static_cast<TBackupMBDBAtom*>(list->Objects(index));
  return true;
}

// Walks depth-first, pre-order, with an explicit stack. Roots and children are pushed in reverse
// so they come out in list order. A match needs the display name to equal an entry exactly, and it
// is stored under that entry's index as text. Domain roots are directories, so they are tested
// under msoDirs.
void TBackupMBDB::Search(rtl::TStringList& searchContent, PBackupMBDBAtom startAtom, TBackupMBDBSearchOptions options) {
  FSearchAtoms.Clear();
  std::vector<PBackupMBDBAtom> pending;
  if (startAtom) {
    pending.push_back(startAtom);
  } else {
    for (int i = FAtomDomainsList.Count() - 1; i >= 0; --i) {
      pending.push_back(static_cast<TBackupMBDBAtom*>(FAtomDomainsList.Objects(i)));
    }
  }
  while (!pending.empty()) {
    PBackupMBDBAtom atom = pending.back();
    pending.pop_back();
    const bool tested =
        (atom->FatomType == atFile && (options & msoFiles)) || (atom->FatomType == atDir && (options & msoDirs));
    if (tested) {
      const int index = searchContent.IndexOf(atom->Fdisplayname);
      if (index >= 0) FSearchAtoms.AddObject(std::to_string(index), atom);
    }
    if (atom->FatomType == atDir) {
      for (auto child = atom->FchildAtoms.rbegin(); child != atom->FchildAtoms.rend(); ++child) {
        pending.push_back(*child);
      }
    }
  }
}

// A null or empty writeDomains writes every domain. Records are written in tree order from each
// domain root rather than in file order, so only atoms reachable from a root are written. Returns
// 0, or -1 when the stream throws.
int TBackupMBDB::WriteMBDB(const std::string& fileName, rtl::TStringList* writeDomains) {
  auto wanted = [writeDomains](const TBackupMBDBAtom* atom) {
    return !writeDomains || writeDomains->Count() == 0 || writeDomains->IndexOf(atom->Fdomain) >= 0;
  };
  try {
    TWriteCachedFileStream stream(fileName);
    auto put = [&stream](const TBytes& bytes) {
      if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    };
    // The stored header and field bytes already include length prefixes and empty marks, so each
    // record comes out exactly as it was read.
    put(OneToFourBytes);
    put(FiveToSixBytes);
    for (int i = 0; i < FAtomDomainsList.Count(); ++i) {
      std::vector<const TBackupMBDBAtom*> pending{static_cast<TBackupMBDBAtom*>(FAtomDomainsList.Objects(i))};
      while (!pending.empty()) {
        const TBackupMBDBAtom* atom = pending.back();
        pending.pop_back();
        if (!wanted(atom)) continue;  // and nothing below it
        for (const TBytes* field :
             {&atom->FdomainBytes, &atom->FfilenameBytes, &atom->FlinktargetBytes, &atom->FdatahashBytes,
              &atom->Funknown1Bytes, &atom->FmodeBytes, &atom->Funknown2Bytes, &atom->Funknown3Bytes,
              &atom->FuseridBytes, &atom->FgroupidBytes, &atom->FmtimeBytes, &atom->FatimeBytes, &atom->FctimeBytes,
              &atom->FfilelenBytes, &atom->FflagBytes}) {
          put(*field);
        }
        put({static_cast<uint8_t>(atom->FpropertiesBytes.size())});
        for (const auto& property : atom->FpropertiesBytes) {
          put(property.propnameBytes);
          put(property.propvalBytes);
        }
        for (auto child = atom->FchildAtoms.rbegin(); child != atom->FchildAtoms.rend(); ++child) {
          pending.push_back(*child);
        }
      }
    }
    stream.Close();
  } catch (const std::exception& e) {
    DebugLog(std::string("WriteMBDB: ") + e.what(), dlError);
    return -1;
  }
  return 0;
}

bool TBackupMBDB::CreateNewBackup(const std::string& /*dirName*/) { return false; }

}  // namespace lumora
