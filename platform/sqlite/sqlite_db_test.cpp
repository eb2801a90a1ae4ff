#include "platform/sqlite/sqlite_db.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace lumora
