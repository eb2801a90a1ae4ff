#pragma once
// A small wrapper over SQLite for the databases the program reads: a device's photo library copy, a
// backup's manifest, a music library. Databases come from outside, so every open switches the schema
// trust off (views and triggers of the file cannot call functions with side effects), and queries take
// outside values only as bound parameters.
//
//   TSQLiteDatabase db;
//   if (db.Open(path, TSQLiteDatabase::omReadOnly) && db.TableExists("Files")) {
//     auto q = db.Prepare("SELECT fileID, relativePath FROM Files WHERE domain = ?1");
//     q->BindText(1, domain);
//     while (q->Step()) { int64_t id = q->FieldAsInt64("fileID", 0); ... }
//   }
//
// Nothing here raises: failures give false, a null query or the caller's default, and the reason is kept
// in LastError().
//
// A database opens at any depth: one whose path is too long for SQLite's own naming (512 bytes, the journal's
// name beside it included) is opened through its folder held open, for as long as the database or a query
// of it lives.
//
// A source's database (omSource) may lie on a disk nobody may write, and reading it must leave nothing beside
// it: SQLite's own read-only mode makes a -wal and a -shm beside a database in WAL mode, as devices write them,
// and fails where it cannot.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/classes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumora {

class TSQLiteDatabase;
// What a database keeps for as long as it or a query of it lives: descriptors it is named through, a private copy.
struct TSQLiteHeld;

// One prepared statement, stepped row by row. Column values are valid only until the next Step.
class TSQLiteQuery {
 public:
  ~TSQLiteQuery();
  TSQLiteQuery(const TSQLiteQuery&) = delete;
  TSQLiteQuery& operator=(const TSQLiteQuery&) = delete;

  // Parameters count from 1 (?1, ?2 ... or plain ? in order). False when the index is out of range.
  bool BindInt64(int index, int64_t value);
  bool BindDouble(int index, double value);
  bool BindText(int index, std::string_view value);
  bool BindBlob(int index, const void* data, int64_t size);
  bool BindNull(int index);
  // Rewinds the statement so it can run again; bindings stay.
  void Reset();
  void ClearBindings();

  // Moves to the next row: true while there is one. False at the end and on an error (LastError tells).
  bool Step();
  // True after the last row was passed, or before the first Step when the query has no row.
  bool Eof() const { return FEof; }
  const std::string& LastError() const { return FLastError; }

  int ColumnCount() const;
  std::string ColumnName(int index) const;
  // The first column of that name, compared without regard to ASCII letter case; -1 when missing.
  // Positions are looked up once per statement.
  int FieldIndex(std::string_view name) const;
  bool FieldIsNull(int index) const;
  // True for NULL, a missing column, or a value whose text is empty (no text is made).
  bool FieldIsEmpty(int index) const;

  // A 64-bit integer: the default for NULL, a missing column (index -1) or text that is no number; a
  // real value is rounded (halves to even); text is parsed as a decimal integer.
  int64_t FieldAsInt64(int index, int64_t def) const;
  int64_t FieldAsInt64(std::string_view name, int64_t def) const { return FieldAsInt64(FieldIndex(name), def); }
  // A real number: 0 for NULL or a missing column; integers are widened, text parsed ("." decimal).
  double FieldAsDouble(int index) const;
  double FieldAsDouble(std::string_view name) const { return FieldAsDouble(FieldIndex(name)); }
  // Text as UTF-8; empty for NULL or a missing column.
  std::string FieldAsString(int index) const;
  std::string FieldAsString(std::string_view name) const { return FieldAsString(FieldIndex(name)); }
  // Writes the column's bytes (a blob, or the bytes of any other value) to the stream; false for NULL or
  // a missing column.
  bool FieldAsBlob(int index, rtl::TStream& output) const;
  std::vector<uint8_t> FieldAsBytes(int index) const;

  sqlite3_stmt* Handle() const { return FStmt; }

 private:
  friend class TSQLiteDatabase;
  TSQLiteQuery(sqlite3_stmt* stmt, std::shared_ptr<const TSQLiteHeld> held);
  bool Bound(int rc);
  bool ValidColumn(int index) const;

  sqlite3_stmt* FStmt = nullptr;
  int FColumnCount = 0;
  bool FEof = false;
  bool FStarted = false;
  std::string FLastError;
  mutable std::vector<std::string> FUpperNames;  // filled by the first FieldIndex
  // What its database holds: a statement may outlive its database's Close, and SQLite may name a file through
  // a descriptor held, or read a private copy, until the statement is finalized.
  std::shared_ptr<const TSQLiteHeld> FHeld;
};

class TSQLiteDatabase {
 public:
  // omReadOnly never writes the file (a -wal beside it is read but not merged into the file; SQLite may make a
  // -wal and -shm beside one in WAL mode): for our own copies;
  // omReadWrite is for our own copies: opening it applies a -wal left beside the copy.
  // omSource is for a file of a source (a backup's manifest): nothing is made or changed beside it, and no link is
  // followed to it or to what lies beside it in its folder. What it holds committed is read: the file as it stands
  // (SQLite's immutable open) when nothing beside it holds more; when a -wal or a -journal with content lies
  // beside it, a private copy of the file and of those, made in a new folder from copyFolderTemplate (a
  // mkdtemp(3) template) and removed with the database and its last query. Without a template such a file is
  // refused. Statements that would write fail.
  enum TOpenMode { omReadOnly, omReadWrite, omSource };

  TSQLiteDatabase() = default;
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Opens an existing file (never creates one). Closes what was open before. False on failure.
  bool Open(const std::string& fileName, TOpenMode mode, const std::string& copyFolderTemplate = {});
  void Close();
  bool IsOpen() const { return FDb != nullptr; }
  const std::string& FileName() const { return FFileName; }
  const std::string& LastError() const { return FLastError; }

  // A prepared statement, or nullptr (LastError tells why).
  std::unique_ptr<TSQLiteQuery> Prepare(std::string_view sql);
  // Runs statements that give no rows; false on the first failure.
  bool Execute(std::string_view sql);

  // Whether a table (not a view) of that name exists; the name is compared without regard to case.
  bool TableExists(std::string_view tableName);
  // The number of rows of the table, or -1 when it does not exist or cannot be counted.
  int64_t RowCount(std::string_view tableName);
  // The first column of the first row of a query as a 64-bit integer; def without a row or on failure.
  int64_t QueryInt64(std::string_view sql, int64_t def);

  sqlite3* Handle() const { return FDb; }

 private:
  bool OpenPath(const std::string& fileName, int flags, const std::shared_ptr<TSQLiteHeld>& held);
  bool OpenSource(const std::string& fileName, const std::string& copyFolderTemplate);
  bool Connect(const std::string& name, int flags, const char* vfs, std::shared_ptr<const TSQLiteHeld> held);

  sqlite3* FDb = nullptr;
  std::string FFileName;
  std::string FLastError;
  std::shared_ptr<const TSQLiteHeld> FHeld;
};

// A table or column name written as an SQL identifier: in double quotes, inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace lumora
