#include "platform/sqlite/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/temp_dir.h"

namespace fs = std::filesystem;

namespace lumora {
namespace {

class SQLiteDbTest : public ::testing::Test {
 protected:
  // Builds a file with the plain C API so the wrapper is checked against an independent writer.
  void Make(const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(db);
  }

  // Leaves rows only in the -wal: a copy of the database (rows 1 and 2 in table T) and its -wal, taken while a
  // writer holds them.
  void CopyWithRowsOnlyInTheWal(const std::string& copy) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "CREATE TABLE T(x); INSERT INTO T VALUES(1),(2);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(path_, copy);
    fs::copy_file(path_ + "-wal", copy + "-wal");
    sqlite3_close(db);
  }

  const testsupport::TempDir tmp_{"lumora-sqlite"};
  const std::string dir_ = tmp_.Path(), path_ = dir_ + "/a.db";
};

TEST_F(SQLiteDbTest, ColumnsByNameAndTypedReads) {
  Make(
      "CREATE TABLE Photo(primaryKey INTEGER, Title TEXT, r REAL, t TEXT, b BLOB, n INTEGER);"
      "INSERT INTO Photo VALUES(5, 'Héllo', 2.5, ' 42 ', x'00FF10', NULL);"
      "INSERT INTO Photo VALUES(6, NULL, 3.5, 'x', NULL, 7);");
  TSQLiteDatabase db;
  ASSERT_TRUE(db.Open(path_, TSQLiteDatabase::omReadOnly)) << db.LastError();
  auto q = db.Prepare("SELECT * FROM Photo ORDER BY primaryKey");
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->Step());
  EXPECT_EQ(q->FieldIndex("PRIMARYKEY"), 0);
  EXPECT_EQ(q->FieldIndex("title"), 1);
  EXPECT_EQ(q->FieldIndex("missing"), -1);
  EXPECT_EQ(q->FieldAsInt64("primarykey", -1), 5);
  EXPECT_EQ(q->FieldAsString("TITLE"), "Héllo");
  EXPECT_EQ(q->FieldAsInt64("r", -1), 2);   // halves to even
  EXPECT_EQ(q->FieldAsInt64("t", -1), 42);  // text parsed
  EXPECT_EQ(q->FieldAsInt64("n", -9), -9);  // NULL gives the default
  EXPECT_EQ(q->FieldAsInt64("missing", -3), -3);
  EXPECT_DOUBLE_EQ(q->FieldAsDouble("n"), 0);
  EXPECT_DOUBLE_EQ(q->FieldAsDouble("r"), 2.5);
  rtl::TMemoryStream blob;
  EXPECT_TRUE(q->FieldAsBlob(q->FieldIndex("b"), blob));
  EXPECT_EQ(blob.Size(), 3);
  EXPECT_FALSE(q->FieldAsBlob(q->FieldIndex("n"), blob));
  ASSERT_TRUE(q->Step());
  EXPECT_EQ(q->FieldAsInt64("r", -1), 4);
  EXPECT_EQ(q->FieldAsInt64("t", -1), -1);  // no number
  EXPECT_EQ(q->FieldAsString("title"), "");
  EXPECT_FALSE(q->Step());
  EXPECT_TRUE(q->Eof());
  EXPECT_EQ(q->FieldAsInt64(0, -5), -5);  // no row any more
}

TEST_F(SQLiteDbTest, TablesCountsAndBoundParameters) {
  Make(
      "CREATE TABLE ZASSET(Z_PK INTEGER);INSERT INTO ZASSET VALUES(1),(2),(3);"
      "CREATE VIEW V AS SELECT * FROM ZASSET;");
  TSQLiteDatabase db;
  ASSERT_TRUE(db.Open(path_, TSQLiteDatabase::omReadOnly));
  EXPECT_TRUE(db.TableExists("zasset"));
  EXPECT_FALSE(db.TableExists("V"));
  EXPECT_FALSE(db.TableExists("nothing"));
  EXPECT_EQ(db.RowCount("ZASSET"), 3);
  EXPECT_EQ(db.RowCount("nothing"), -1);
  EXPECT_EQ(db.QueryInt64("SELECT max(Z_PK) FROM ZASSET", 0), 3);
  EXPECT_EQ(db.QueryInt64("SELECT Z_PK FROM ZASSET WHERE 0", 77), 77);
  // A hostile value stays a value.
  auto q = db.Prepare("SELECT count(*) FROM ZASSET WHERE Z_PK IN (?1, ?2)");
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->BindText(1, "1) OR (1=1"));
  EXPECT_TRUE(q->BindInt64(2, 2));
  ASSERT_TRUE(q->Step());
  EXPECT_EQ(q->FieldAsInt64(0, -1), 1);
  EXPECT_FALSE(q->BindInt64(3, 1));
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_FALSE(db.Prepare("SELEC nonsense"));
  EXPECT_FALSE(db.LastError().empty());
}

TEST_F(SQLiteDbTest, OpenFailsForMissingAndForeignFiles) {
  TSQLiteDatabase db;
  EXPECT_FALSE(db.Open(dir_ + "/none.db", TSQLiteDatabase::omReadOnly));
  EXPECT_FALSE(fs::exists(dir_ + "/none.db"));
  EXPECT_FALSE(db.Open(dir_ + "/none.db", TSQLiteDatabase::omReadWrite));
  EXPECT_FALSE(fs::exists(dir_ + "/none.db"));
  std::ofstream(path_) << "this is not a database at all, just some text of sufficient length........";
  EXPECT_FALSE(db.Open(path_, TSQLiteDatabase::omReadOnly));
  EXPECT_FALSE(db.IsOpen());
}

TEST_F(SQLiteDbTest, ReadWriteOpenAppliesWal) {
  const std::string copy = dir_ + "/copy.db";
  ASSERT_NO_FATAL_FAILURE(CopyWithRowsOnlyInTheWal(copy));
  TSQLiteDatabase rw;
  ASSERT_TRUE(rw.Open(copy, TSQLiteDatabase::omReadWrite)) << rw.LastError();
  EXPECT_EQ(rw.RowCount("T"), 2);
}

// The descriptors of this process that lead into the folder.
std::vector<std::string> DescriptorsInto(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && (target == folder || target.rfind(folder + "/", 0) == 0)) found.push_back(target);
  }
  return found;
}

// SQLite names a database and the files beside it by paths of at most its VFS's mxPathname (512) bytes. A
// database deeper than that (a backup far down a drive, a copy below a long data or temporary folder) opens all
// the same: read-only, and read-write with the -wal left beside it applied and written back into that very file.
// Nothing of it stays open once it and its last query are gone.
TEST_F(SQLiteDbTest, DatabasesDeeperThanSQLitesPathLimitOpen) {
  std::string deep = dir_;
  while (deep.size() <= static_cast<size_t>(sqlite3_vfs_find(nullptr)->mxPathname)) deep += "/" + std::string(100, 'd');
  fs::create_directories(deep);
  const std::string file = deep + "/copy.db";
  ASSERT_NO_FATAL_FAILURE(CopyWithRowsOnlyInTheWal(file));
  {
    TSQLiteDatabase ro;
    ASSERT_TRUE(ro.Open(file, TSQLiteDatabase::omReadOnly)) << ro.LastError();
    EXPECT_EQ(ro.FileName(), file);
    EXPECT_EQ(ro.RowCount("T"), 2);
    EXPECT_FALSE(ro.Execute("INSERT INTO T VALUES(9)"));
  }
  std::unique_ptr<TSQLiteQuery> outlives;
  {
    TSQLiteDatabase rw;
    ASSERT_TRUE(rw.Open(file, TSQLiteDatabase::omReadWrite)) << rw.LastError();
    EXPECT_EQ(rw.RowCount("T"), 2);
    EXPECT_TRUE(rw.Execute("INSERT INTO T VALUES(3)"));
    outlives = rw.Prepare("SELECT count(*) FROM T");
    ASSERT_TRUE(outlives);
  }
  outlives.reset();
  EXPECT_EQ(DescriptorsInto(deep), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(file + "-wal")) << "the last connection folds the -wal into the file";
  // What it wrote is in that file, as SQLite itself reads it from a short path.
  const std::string check = dir_ + "/check.db";
  fs::copy_file(file, check);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(check.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM T", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 3);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

TEST_F(SQLiteDbTest, SchemaIsNotTrusted) {
  // A view of the file must not reach an application function that is not marked harmless.
  Make("CREATE TABLE T(x); INSERT INTO T VALUES(1); CREATE VIEW V AS SELECT side_effect(x) AS y FROM T;");
  TSQLiteDatabase db;
  ASSERT_TRUE(db.Open(path_, TSQLiteDatabase::omReadOnly));
  static int calls = 0;
  auto fn = [](sqlite3_context* ctx, int, sqlite3_value**) {
    ++calls;
    sqlite3_result_int(ctx, 1);
  };
  ASSERT_EQ(sqlite3_create_function(db.Handle(), "side_effect", 1, SQLITE_UTF8, nullptr, fn, nullptr, nullptr),
            SQLITE_OK);
  auto direct = db.Prepare("SELECT side_effect(x) FROM T");
  ASSERT_TRUE(direct);
  EXPECT_TRUE(direct->Step());
  EXPECT_EQ(calls, 1);
  auto q = db.Prepare("SELECT * FROM V");
  EXPECT_TRUE(!q || !q->Step());
  EXPECT_EQ(calls, 1);
}

// The names, kinds, sizes and digests of everything in a folder, to see that reading left it as it was.
std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink() || !e.is_regular_file()) {
      state[name] = e.is_symlink() ? "link" : "folder";
      continue;
    }
    const std::string bytes = testsupport::ReadFile(e.path().string());
    state[name] = std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return state;
}

// A source's database as devices leave it: in WAL mode (bytes 18 and 19 of the header are 2, SQLite's file
// format), with no -wal beside it, an empty one, one holding the last transactions, or a -journal a writer cut
// off left to undo its transaction. Each is read as it stands committed, from a folder left exactly as it was,
// and from one nobody may write.
TEST_F(SQLiteDbTest, ASourceIsReadAsCommittedWithoutWritingBesideIt) {
  struct Case {
    const char* name;
    int64_t rows;  // the committed rows of T
  } cases[] = {{"wal mode, no -wal", 2}, {"empty -wal", 2}, {"-wal with frames", 2}, {"hot -journal", 300}};
  const testsupport::TempDir scratch("lumora-sqlite-scratch");
  for (const Case& c : cases) {
    for (const bool unwritable : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (unwritable ? ", unwritable folder" : ""));
      const testsupport::TempDir work("lumora-sqlite-work"), source("lumora-sqlite-source");
      const std::string built = work / "m.db", file = source / "Manifest.db";
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(built.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr), SQLITE_OK);
      auto exec = [&](const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
        sqlite3_free(err);
      };
      const std::string name = c.name;
      if (name == "-wal with frames") {
        // The table and its rows are only in the -wal: copied while the writer holds it, as a device leaves it.
        exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE T(x); INSERT INTO T VALUES(1),(2);");
        fs::copy_file(built, file);
        fs::copy_file(built + "-wal", file + "-wal");
      } else if (name == "hot -journal") {
        // A transaction that spilled its pages into the file before its end: the -journal holds what they were.
        exec("CREATE TABLE T(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
             " INSERT INTO T SELECT randomblob(900) FROM n; PRAGMA cache_size=2; BEGIN; UPDATE T SET x = 7;");
        ASSERT_GT(fs::file_size(built + "-journal"), 0u);
        fs::copy_file(built, file);
        fs::copy_file(built + "-journal", file + "-journal");
      } else {
        exec("PRAGMA journal_mode=WAL; CREATE TABLE T(x); INSERT INTO T VALUES(1),(2);");
        sqlite3_close(db);
        db = nullptr;
        fs::copy_file(built, file);
        if (name == "empty -wal") testsupport::WriteFile(file + "-wal", "");
      }
      sqlite3_close(db);
      const std::string header = testsupport::ReadFile(file).substr(18, 2);
      if (name != "hot -journal") {
        EXPECT_EQ(header, std::string("\x02\x02", 2));
      }
      if (unwritable && !testsupport::MakeUnwritable(source.Path() + "/", true)) {
        testsupport::MakeUnwritable(source.Path() + "/", false);
        GTEST_SKIP() << "no way to make a folder unwritable here";
      }
      const auto before = FolderState(source.Path());
      {
        TSQLiteDatabase src;
        ASSERT_TRUE(src.Open(file, TSQLiteDatabase::omSource, scratch / "copy-XXXXXX")) << src.LastError();
        EXPECT_EQ(src.FileName(), file);
        // No row holds 7: only the transaction the -journal undoes wrote it.
        auto q = src.Prepare("SELECT count(*), total(x = 7) FROM T");
        src.Close();
        ASSERT_TRUE(q && q->Step());
        EXPECT_EQ(q->FieldAsInt64(0, -1), c.rows);
        EXPECT_EQ(q->FieldAsInt64(1, -1), 0);
        ASSERT_TRUE(src.Open(file, TSQLiteDatabase::omSource, scratch / "copy-XXXXXX")) << src.LastError();
        EXPECT_FALSE(src.Execute("INSERT INTO T VALUES(3)"));
        EXPECT_EQ(src.RowCount("T"), c.rows);
      }
      testsupport::MakeUnwritable(source.Path() + "/", false);
      EXPECT_EQ(FolderState(source.Path()), before);
      EXPECT_EQ(testsupport::ListNames(scratch.Path()), std::vector<std::string>{}) << "the private copy goes";
    }
  }
}

// What lies beside a source's database is never reached through a link, and changes it holds are read from a
// private copy only.
TEST_F(SQLiteDbTest, ASourceRefusesLinksAndChangesWithoutAPrivateFolder) {
  const std::string changed = dir_ + "/changed.db", plain = dir_ + "/plain.db";
  ASSERT_NO_FATAL_FAILURE(CopyWithRowsOnlyInTheWal(changed));
  TSQLiteDatabase src;
  EXPECT_FALSE(src.Open(changed, TSQLiteDatabase::omSource));
  EXPECT_NE(src.LastError().find("changed.db-wal"), std::string::npos) << src.LastError();

  fs::copy_file(changed, plain);
  ASSERT_TRUE(src.Open(plain, TSQLiteDatabase::omSource)) << src.LastError();
  fs::create_symlink(plain, dir_ + "/link.db");
  EXPECT_FALSE(src.Open(dir_ + "/link.db", TSQLiteDatabase::omSource, dir_ + "/copy-XXXXXX"));
  EXPECT_FALSE(src.IsOpen());
  // A link where the -wal would be: its frames would count, so it is not passed over either.
  fs::create_symlink(changed + "-wal", plain + "-wal");
  EXPECT_FALSE(src.Open(plain, TSQLiteDatabase::omSource, dir_ + "/copy-XXXXXX"));
  EXPECT_NE(src.LastError().find("plain.db-wal"), std::string::npos) << src.LastError();
  EXPECT_FALSE(src.IsOpen());
}

}  // namespace
}  // namespace lumora
