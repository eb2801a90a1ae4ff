#include "platform/sqlite/sqlite_db.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <sstream>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Parses a real number with "." whatever the user's locale.
bool ParseDouble(std::string_view text, double& value) {
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in >> value;
  return !in.fail();
}

// SQLite's unix VFS names a database, and the journal and -wal beside it, by paths of at most its mxPathname (512)
// bytes, and it follows every link in them: a deeper database cannot be opened by its path, nor by a short name
// through /proc/self/fd, which it would read back into the long path. Such a database is opened through its folder
// held open, as /proc/self/fd/<n>/<name>, with this VFS: the unix VFS but for the full path, which it takes as
// given. The kernel resolves that name through the folder, so every file SQLite makes beside the database lies in
// that very folder. A source's database read as it stands is named the same way, whatever its depth: SQLite opens
// its last name without following a link.
sqlite3_vfs* GUnixVfs = nullptr;

int HeldFolderFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(name, rtl::kNameThroughFolderPrefix, sizeof rtl::kNameThroughFolderPrefix - 1) != 0)
    return GUnixVfs->xFullPathname(GUnixVfs, name, size, out);
  if (length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

// The VFS for databases opened through their folder; null when it cannot be registered.
sqlite3_vfs* HeldFolderVfs() {
  static sqlite3_vfs* const registered = []() -> sqlite3_vfs* {
    GUnixVfs = sqlite3_vfs_find(nullptr);
    if (GUnixVfs == nullptr) return nullptr;
    static sqlite3_vfs vfs = *GUnixVfs;
    vfs.zName = "lumora-held-folder";
    vfs.xFullPathname = HeldFolderFullPathname;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? &vfs : nullptr;
  }();
  return registered;
}

// Whether SQLite's own VFS can name the database: its full path, as SQLite resolves it, leaving room within
// mxPathname for the "-journal" (8 bytes) its pager adds.
bool SQLiteNamesWhole(const std::string& fileName) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (vfs == nullptr) return false;
  std::vector<char> full(static_cast<std::size_t>(vfs->mxPathname) + 1);
  const int rc = vfs->xFullPathname(vfs, fileName.c_str(), vfs->mxPathname + 1, full.data());
  return (rc & 0xff) == SQLITE_OK && std::strlen(full.data()) + 8 <= static_cast<std::size_t>(vfs->mxPathname);
}

// A source's file, or one beside it, that a private copy is made of.
bool CopyWhole(const rtl::TFileHandle& from, const std::string& to, std::string* error) {
  rtl::TReplacingFile out;
  if (!out.Open(to, rtl::TFileAccess::faPrivate, rtl::TFileDurability::fdTransient)) {
    *error = "cannot make a private copy: " + std::string(std::strerror(errno));
    return false;
  }
  std::vector<char> buffer(1 << 20);
  for (int64_t offset = 0;;) {
    const ssize_t got = rtl::PreadFull(from.Get(), buffer.data(), buffer.size(), offset);
    if (got < 0) {
      *error = "cannot read it: " + std::string(std::strerror(errno));
      return false;
    }
    if (got > 0 && !out.Write(buffer.data(), static_cast<size_t>(got))) {
      *error = "cannot make a private copy: " + std::string(std::strerror(errno));
      return false;
    }
    if (static_cast<size_t>(got) < buffer.size()) break;
    offset += got;
  }
  if (!out.Commit()) {
    *error = "cannot make a private copy: " + std::string(std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

struct TSQLiteHeld {
  TSQLiteHeld() = default;
  TSQLiteHeld(const TSQLiteHeld&) = delete;
  TSQLiteHeld& operator=(const TSQLiteHeld&) = delete;
  ~TSQLiteHeld() {
    if (copyFolder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(copyFolder, ec);
  }

  rtl::TFileHandle folder;  // the folder the database is named through: a deep one's, a source's read in place
  std::string copyFolder;   // the private folder of a source's copy, removed with the last holder
};

std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// TSQLiteQuery

TSQLiteQuery::TSQLiteQuery(sqlite3_stmt* stmt, std::shared_ptr<const TSQLiteHeld> held)
    : FStmt(stmt), FColumnCount(sqlite3_column_count(stmt)), FHeld(std::move(held)) {}

TSQLiteQuery::~TSQLiteQuery() { sqlite3_finalize(FStmt); }

bool TSQLiteQuery::Bound(int rc) {
  if (rc == SQLITE_OK) return true;
  FLastError = sqlite3_errstr(rc);
  return false;
}

bool TSQLiteQuery::BindInt64(int index, int64_t value) { return Bound(sqlite3_bind_int64(FStmt, index, value)); }

bool TSQLiteQuery::BindDouble(int index, double value) { return Bound(sqlite3_bind_double(FStmt, index, value)); }

bool TSQLiteQuery::BindText(int index, std::string_view value) {
  return Bound(sqlite3_bind_text64(FStmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

bool TSQLiteQuery::BindBlob(int index, const void* data, int64_t size) {
  if (size < 0) return false;
  return Bound(sqlite3_bind_blob64(FStmt, index, data, static_cast<sqlite3_uint64>(size), SQLITE_TRANSIENT));
}

bool TSQLiteQuery::BindNull(int index) { return Bound(sqlite3_bind_null(FStmt, index)); }

void TSQLiteQuery::Reset() {
  sqlite3_reset(FStmt);
  FEof = false;
  FStarted = false;
}

void TSQLiteQuery::ClearBindings() { sqlite3_clear_bindings(FStmt); }

bool TSQLiteQuery::Step() {
  if (FEof) return false;
  FStarted = true;
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  FEof = true;
  if (rc != SQLITE_DONE) FLastError = sqlite3_errmsg(sqlite3_db_handle(FStmt));
  return false;
}

int TSQLiteQuery::ColumnCount() const { return FColumnCount; }

std::string TSQLiteQuery::ColumnName(int index) const {
  const char* name = sqlite3_column_name(FStmt, index);
  return name ? name : "";
}

int TSQLiteQuery::FieldIndex(std::string_view name) const {
  if (FUpperNames.empty()) {
    const int n = ColumnCount();
    FUpperNames.reserve(n);
    for (int i = 0; i < n; ++i) FUpperNames.push_back(UpperAscii(ColumnName(i)));
  }
  const std::string key = UpperAscii(name);
  for (size_t i = 0; i < FUpperNames.size(); ++i) {
    if (FUpperNames[i] == key) return static_cast<int>(i);
  }
  return -1;
}

bool TSQLiteQuery::ValidColumn(int index) const { return FStarted && !FEof && index >= 0 && index < ColumnCount(); }

bool TSQLiteQuery::FieldIsNull(int index) const {
  return !ValidColumn(index) || sqlite3_column_type(FStmt, index) == SQLITE_NULL;
}

bool TSQLiteQuery::FieldIsEmpty(int index) const {
  return FieldIsNull(index) || sqlite3_column_bytes(FStmt, index) == 0;
}

int64_t TSQLiteQuery::FieldAsInt64(int index, int64_t def) const {
  if (!ValidColumn(index)) return def;
  switch (sqlite3_column_type(FStmt, index)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(FStmt, index);
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(FStmt, index);
      // Out-of-range reals have no integer value.
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return def;
      return rtl::RoundHalfEven(d);
    }
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
      int64_t value = 0;
      if (text && rtl::TryStrToInt64(rtl::Trim(text), value)) return value;
      return def;
    }
    default: return def;
  }
}

double TSQLiteQuery::FieldAsDouble(int index) const {
  if (!ValidColumn(index)) return 0;
  switch (sqlite3_column_type(FStmt, index)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: return sqlite3_column_double(FStmt, index);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
      double value = 0;
      return text && ParseDouble(text, value) ? value : 0;
    }
    default: return 0;
  }
}

std::string TSQLiteQuery::FieldAsString(int index) const {
  if (!ValidColumn(index)) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(FStmt, index)));
}

bool TSQLiteQuery::FieldAsBlob(int index, rtl::TStream& output) const {
  if (FieldIsNull(index)) return false;
  const void* data = sqlite3_column_blob(FStmt, index);
  const int size = sqlite3_column_bytes(FStmt, index);
  if (size > 0 && data) output.WriteBuffer(data, size);
  return true;
}

std::vector<uint8_t> TSQLiteQuery::FieldAsBytes(int index) const {
  if (FieldIsNull(index)) return {};
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(FStmt, index));
  const int size = sqlite3_column_bytes(FStmt, index);
  if (!data || size <= 0) return {};
  return std::vector<uint8_t>(data, data + size);
}

// ---------------------------------------------------------------------------------------------------------
// TSQLiteDatabase

TSQLiteDatabase::~TSQLiteDatabase() { Close(); }

bool TSQLiteDatabase::Open(const std::string& fileName, TOpenMode mode, const std::string& copyFolderTemplate) {
  Close();
  FLastError.clear();
  if (mode == omSource) return OpenSource(fileName, copyFolderTemplate);
  const int flags = mode == omReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (!OpenPath(fileName, flags, std::make_shared<TSQLiteHeld>())) return false;
  FFileName = fileName;
  return true;
}

bool TSQLiteDatabase::OpenPath(const std::string& fileName, int flags, const std::shared_ptr<TSQLiteHeld>& held) {
  if (SQLiteNamesWhole(fileName)) return Connect(fileName, flags, nullptr, held);
  std::string name;
  if (!rtl::NameThroughFolder(fileName, &held->folder, &name)) {
    FLastError = std::string("cannot open the database's folder: ") + std::strerror(errno);
    return false;
  }
  if (HeldFolderVfs() == nullptr) {
    FLastError = "cannot register the VFS for deep databases";
    return false;
  }
  return Connect(name, flags, HeldFolderVfs()->zName, held);
}

// A device leaves the changes of its last transactions in the -wal until a checkpoint (a finished backup's is
// gone or empty), and a writer cut off mid-transaction leaves a -journal that undoes it. SQLite's immutable open
// reads the file alone, so only a file with neither is read in place; otherwise the file and its companions are
// copied, and SQLite applies them to the copy as it would beside the file.
bool TSQLiteDatabase::OpenSource(const std::string& fileName, const std::string& copyFolderTemplate) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::string folderPath = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
  const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  auto held = std::make_shared<TSQLiteHeld>();
  const rtl::TFileHandle& folder = held->folder = rtl::OpenFolderUnderRoot(folderPath, "");
  rtl::TFileHandle file;
  if (name.empty()) errno = EISDIR;
  if (folder && !name.empty()) file = rtl::OpenFileUnderRoot(folder, name);
  if (!file) {
    FLastError = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  struct TCompanion {
    const char* suffix;
    rtl::TFileHandle file;
  };
  std::vector<TCompanion> companions;
  for (const char* suffix : {"-wal", "-journal"}) {
    rtl::TFileHandle beside = rtl::OpenFileUnderRoot(folder, name + suffix);
    struct stat st {};
    if (!beside && errno == ENOENT) continue;
    if (!beside || ::fstat(beside.Get(), &st) != 0) {
      FLastError = "cannot read " + name + suffix + ": " + std::strerror(errno);
      return false;
    }
    if (st.st_size > 0) companions.push_back({suffix, std::move(beside)});
  }
  if (companions.empty()) {
    if (HeldFolderVfs() == nullptr) {
      FLastError = "cannot register the VFS for databases named through a descriptor";
      return false;
    }
    const std::string uri =
        "file:" + rtl::PercentEncodedPath(rtl::kNameThroughFolderPrefix + std::to_string(folder.Get()) + "/" + name) +
        "?immutable=1";
    if (!Connect(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, HeldFolderVfs()->zName, held)) return false;
    FFileName = fileName;
    return true;
  }
  if (copyFolderTemplate.empty()) {
    FLastError = name + companions.front().suffix + " holds changes, and there is no private folder to read them in";
    return false;
  }
  std::string copyFolder = copyFolderTemplate;
  if (::mkdtemp(copyFolder.data()) == nullptr) {
    FLastError = "cannot make a private folder for a copy of " + name + ": " + std::strerror(errno);
    return false;
  }
  held->copyFolder = copyFolder;
  const std::string copy = copyFolder + "/source.db";
  std::string error;
  if (!CopyWhole(file, copy, &error)) {
    FLastError = name + ": " + error;
    return false;
  }
  for (const TCompanion& companion : companions) {
    if (!CopyWhole(companion.file, copy + companion.suffix, &error)) {
      FLastError = name + companion.suffix + ": " + error;
      return false;
    }
  }
  held->folder = rtl::TFileHandle();
  if (!OpenPath(copy, SQLITE_OPEN_READWRITE, held)) return false;
  // The copy is ours, but what it holds is the source's: it is only read.
  if (sqlite3_exec(FDb, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
    FLastError = sqlite3_errmsg(FDb);
    Close();
    return false;
  }
  FFileName = fileName;
  return true;
}

bool TSQLiteDatabase::Connect(const std::string& name, int flags, const char* vfs,
                              std::shared_ptr<const TSQLiteHeld> held) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, vfs);
  if (rc != SQLITE_OK) {
    FLastError = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return false;
  }
  // The file's own schema (views, triggers, defaults) must not reach functions with side effects.
  int applied = 1;
  rc = sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied);
  if (rc != SQLITE_OK || applied != 0) {
    FLastError = "cannot switch schema trust off";
    sqlite3_close(db);
    return false;
  }
  // SQLite reads the header lazily: make a file that is no database fail here, not at the first query.
  // For a read-write copy this also merges a -wal left beside it.
  rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    FLastError = sqlite3_errmsg(db);
    sqlite3_close(db);
    return false;
  }
  FDb = db;
  FHeld = std::move(held);
  return true;
}

void TSQLiteDatabase::Close() {
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
  FFileName.clear();
  FHeld.reset();
}

std::unique_ptr<TSQLiteQuery> TSQLiteDatabase::Prepare(std::string_view sql) {
  if (!FDb) {
    FLastError = "database not open";
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(FDb, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK || !stmt) {
    FLastError = sqlite3_errmsg(FDb);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  return std::unique_ptr<TSQLiteQuery>(new TSQLiteQuery(stmt, FHeld));
}

bool TSQLiteDatabase::Execute(std::string_view sql) {
  if (!FDb) return false;
  char* message = nullptr;
  const int rc = sqlite3_exec(FDb, std::string(sql).c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    FLastError = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool TSQLiteDatabase::TableExists(std::string_view tableName) {
  auto q = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  if (!q || !q->BindText(1, tableName)) return false;
  return q->Step();
}

int64_t TSQLiteDatabase::RowCount(std::string_view tableName) {
  if (!TableExists(tableName)) return -1;
  return QueryInt64("SELECT count(*) FROM " + QuoteIdentifier(tableName), -1);
}

int64_t TSQLiteDatabase::QueryInt64(std::string_view sql, int64_t def) {
  auto q = Prepare(sql);
  if (!q || !q->Step()) return def;
  return q->FieldAsInt64(0, def);
}

}  // namespace lumora
