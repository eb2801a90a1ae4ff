/*
 * Exercises TStringList and THashedStringList through their public calls: sorting under duplicate
 * and case rules, index checks, name=value access, delimited and line-break text, object
 * ownership, custom sorting, assignment, change events, and loading and saving files. Each test
 * fills a fresh list through Fill and reads it back through Entries, so whole contents compare as
 * vectors. Counted objects share one counter, so ownership can be checked by counting live
 * instances. The file tests share a fixture that gives each test its own temporary folder.
 */
#include "platform/rtl/string_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/support/temp_dir.h"

namespace rtl {
namespace {

using Lines = std::vector<std::string>;

// Copies the strings in index order into a vector, so EXPECT_EQ can compare and print whole
// contents at once.
Lines Entries(const TStringList& list) {
  Lines out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Adds each line through Add, so a sorted list applies its sort, duplicates and case rules to
// every entry in turn, and an exception stops the filling partway.
void Fill(TStringList& list, const Lines& lines) {
  for (const std::string& s : lines) list.Add(s);
}

// Its constructor and destructor move a caller's counter up and down, so the count of live
// instances shows whether a list freed what it held.
class Counted : public TObject {
 public:
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }

 private:
  // Refers to the caller's counter, which must outlive every Counted made from it.
  int& alive_;
};

// Every case fills the same five texts b, a, B, c, a into a sorted list. With dupError the
// exception aborts Fill, so expected holds only what went in before the throw. Ignoring case, the
// third add "B" matches "b", leaving a and b. With case kept, the fifth add "a" throws after four
// entries are in.
TEST(StringList, SortedDuplicatesAndCase) {
  struct Case {
    TDuplicates duplicates;
    bool caseSensitive;
    Lines expected;
    bool raises;
  } cases[] = {
      {dupIgnore, false, {"a", "b", "c"}, false},
      {dupAccept, false, {"a", "a", "B", "b", "c"}, false},  // equal texts go before the first equal one
      {dupError, false, {"a", "b"}, true},                   // "B" equals "b"
      {dupIgnore, true, {"a", "b", "B", "c"}, false},        // lower case sorts first
      {dupError, true, {"a", "b", "B", "c"}, true},          // the second "a"
  };
  for (const Case& c : cases) {
    // Labels a failure with the case's settings, since one test runs every case.
    SCOPED_TRACE(testing::Message() << c.duplicates << " " << c.caseSensitive);
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.duplicates);
    list.SetCaseSensitive(c.caseSensitive);
    bool raised = false;
    try {
      Fill(list, {"b", "a", "B", "c", "a"});
    } catch (const EStringListError&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.raises);
    EXPECT_EQ(Entries(list), c.expected);
  }
}

// While the list is unsorted the duplicates rule has no effect, so all three entries stay although
// they are equal when case is ignored.
TEST(StringList, DuplicatesRuleOnlyBindsSortedLists) {
  TStringList list;
  list.SetDuplicates(dupError);
  Fill(list, {"x", "X", "x"});
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("X"), 0);  // case-insensitive by default, first match
  list.SetCaseSensitive(true);
  // With case kept, "x" at 0 stops matching, so the first match is the exact "X" at 1.
  EXPECT_EQ(list.IndexOf("X"), 1);
  EXPECT_EQ(list.IndexOf("y"), -1);

  // Sorting later keeps duplicates already there; a sorted list refuses positional edits.
  list.SetCaseSensitive(false);
  list.SetSorted(true);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_THROW(list.Insert(0, "a"), EStringListError);
  EXPECT_THROW(list.SetStrings(0, "a"), EStringListError);
  EXPECT_THROW(list.Move(0, 1), EStringListError);
  EXPECT_EQ(list.Count(), 3);
  // When the text is absent, Find reports where it would go. "w" sorts before every entry, giving
  // 0, and "z" after all three, giving 3.
  int index = -1;
  EXPECT_FALSE(list.Find("w", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list.Find("X", index));
  EXPECT_FALSE(list.Find("z", index));
  EXPECT_EQ(index, 3);
}

// The list is unsorted while it is filled, so both duplicates stay. Sorting once case is kept puts
// each lower-case letter before its capital: a, A, b, B.
TEST(StringList, ResortsWhenCaseRuleChanges) {
  TStringList list;
  list.SetDuplicates(dupAccept);
  Fill(list, {"b", "B", "a", "A"});
  list.SetCaseSensitive(true);
  list.SetSorted(true);
  EXPECT_EQ(Entries(list), (Lines{"a", "A", "b", "B"}));
  EXPECT_EQ(list.IndexOf("B"), 3);
}

// Reads, deletes and exchanges accept 0 to Count-1, so index 2 of a two-entry list throws for
// each. Insert also accepts Count itself and appends there.
TEST(StringList, IndexesOutOfRangeRaise) {
  TStringList list;
  Fill(list, {"a", "b"});
  EXPECT_THROW(list.Strings(2), EStringListError);
  EXPECT_THROW(list.Strings(-1), EStringListError);
  EXPECT_THROW(list.Delete(2), EStringListError);
  EXPECT_THROW(list.Objects(5), EStringListError);
  EXPECT_THROW(list.Insert(3, "x"), EStringListError);
  EXPECT_THROW(list.Exchange(0, 2), EStringListError);
  list.Insert(2, "c");  // at Count is an append
  EXPECT_EQ(Entries(list), (Lines{"a", "b", "c"}));
}

// The name is the text before the first separator and the value is everything after it, so "c=3=4"
// has the value "3=4". An entry with no separator has an empty name and value and never matches a
// name. "=x" has an empty name and the value "x". Name lookups ignore case by default, so "b"
// finds "B=2".
TEST(StringList, NamesAndValues) {
  TStringList list;
  Fill(list, {"a=1", "B=2", "noval", "=x", "c=3=4"});
  EXPECT_EQ(list.Names(0), "a");
  EXPECT_EQ(list.Names(2), "");
  EXPECT_EQ(list.ValueFromIndex(2), "");
  EXPECT_EQ(list.ValueFromIndex(3), "x");
  EXPECT_EQ(list.Values("b"), "2");
  EXPECT_EQ(list.Values("c"), "3=4");
  EXPECT_EQ(list.Values("zz"), "");
  EXPECT_EQ(list.IndexOfName("noval"), -1);
  EXPECT_EQ(list.IndexOfName("C"), 4);

  // SetValues rewrites an existing entry in place, deletes it for an empty value, and appends
  // name=value when the name is absent. Once "a=1" is deleted, "B=9" moves to index 0, which
  // SetValueFromIndex then rewrites.
  list.SetValues("B", "9");
  EXPECT_EQ(list.Strings(1), "B=9");
  list.SetValues("a", "");  // an empty value deletes
  EXPECT_EQ(list.IndexOfName("a"), -1);
  list.SetValues("d", "5");
  EXPECT_EQ(list.Strings(list.Count() - 1), "d=5");
  list.SetValueFromIndex(0, "7");
  EXPECT_EQ(list.Strings(0), "B=7");

  // With '*' as the separator, the '=' becomes part of the name, and the lookup ignores case, so
  // "c:/X=Y" matches "C:/x=y".
  TStringList paths;
  paths.SetNameValueSeparator('*');
  paths.Add("C:/x=y*folder");
  EXPECT_EQ(paths.Values("c:/X=Y"), "folder");
}

// By default an item is quoted if it contains a blank, the delimiter or the quote character, and
// embedded quotes are doubled. The empty last item becomes nothing after the final comma. In
// strict mode a blank alone no longer forces quotes. With ';' and a single quote, "d,e" and the
// double quote need no quoting.
TEST(StringList, DelimitedTextWriting) {
  const Lines items{"a", "b c", "d,e", "f\"g", ""};
  TStringList list;
  Fill(list, items);
  EXPECT_EQ(list.DelimitedText(), "a,\"b c\",\"d,e\",\"f\"\"g\",");
  list.SetStrictDelimiter(true);
  EXPECT_EQ(list.DelimitedText(), "a,b c,\"d,e\",\"f\"\"g\",");
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  EXPECT_EQ(list.DelimitedText(), "a;b c;d,e;f\"g;");
  EXPECT_EQ(list.CommaText(), "a,\"b c\",\"d,e\",\"f\"\"g\",");  // own settings set aside...
  EXPECT_EQ(list.Delimiter(), ';');                              // ...and restored
  EXPECT_TRUE(list.StrictDelimiter());

  // A single empty item is quoted so that it reads back as one entry rather than none; an empty
  // list writes nothing.
  TStringList single;
  single.Add("");
  EXPECT_EQ(single.DelimitedText(), "\"\"");
  single.Clear();
  EXPECT_EQ(single.DelimitedText(), "");

  // What is written reads back the same, in both modes.
  for (const bool strict : {false, true}) {
    // Leading and trailing blanks, the delimiter, quotes and an empty item must survive being
    // written by one list and read by another with the same strictness.
    TStringList out, in;
    out.SetStrictDelimiter(strict);
    in.SetStrictDelimiter(strict);
    Fill(out, {"a b", " lead", "x,y", "q\"q", "", "tail "});
    in.SetDelimitedText(out.DelimitedText());
    EXPECT_EQ(Entries(in), Entries(out)) << strict;
  }
}

// In non-strict mode every character up to the blank, tab included, also splits items, so " b c "
// yields "b" and "c". Strict mode splits only at the delimiter and keeps the blanks. Empty or
// all-blank text gives no items, a trailing delimiter adds an empty item, and an unclosed quote
// runs to the end.
TEST(StringList, DelimitedTextReading) {
  struct Case {
    const char* text;
    bool strict;
    char delimiter;
    Lines expected;
  } cases[] = {
      {"a, b c ,\"d,e\",,\"f\"\"g\"", false, ',', {"a", "b", "c", "d,e", "", "f\"g"}},
      {"a, b c ,\"d,e\",,\"f\"\"g\"", true, ',', {"a", " b c ", "d,e", "", "f\"g"}},
      {"a,", false, ',', {"a", ""}},
      {",a", false, ',', {"", "a"}},
      {"", false, ',', {}},
      {"  ", false, ',', {}},
      {"\"\"", false, ',', {""}},
      {"\"open", false, ',', {"open"}},
      {"x y|z", true, '|', {"x y", "z"}},
      {"x\ty|z", false, '|', {"x", "y", "z"}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetStrictDelimiter(c.strict);
    list.SetDelimiter(c.delimiter);
    list.SetDelimitedText(c.text);
    EXPECT_EQ(Entries(list), c.expected) << c.text << " strict " << c.strict;
  }
  // CommaText sets aside the list's strict setting, so the blank in "a b,c" still splits.
  TStringList list;
  list.SetStrictDelimiter(true);
  list.SetCommaText("a b,c");
  EXPECT_EQ(Entries(list), (Lines{"a", "b", "c"}));
}

// CR LF, LF and CR each end a line, and LF CR counts as two breaks. A final break adds no empty
// line. In "a\r\r\nb" the lone CR ends "a" and CR LF ends an empty line.
TEST(StringList, TextSplitsAtCrLfAndJoinsWithLineBreak) {
  struct Case {
    const char* text;
    Lines expected;
  } cases[] = {
      {"a\r\nb\nc\rd\r\n\r\ne", {"a", "b", "c", "d", "", "e"}},
      {"a\r\n", {"a"}},
      {"", {}},
      {"\r\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.text);
    EXPECT_EQ(Entries(list), c.expected) << testing::PrintToString(std::string(c.text));
  }
  // Text ends every line, the last one included, with LineBreak, which is CR LF by default. A
  // custom LineBreak also governs SetText, so "||" splits while CR LF stays inside "y\r\nz".
  TStringList list;
  Fill(list, {"a", "b"});
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
  list.SetLineBreak("\n");
  EXPECT_EQ(list.Text(), "a\nb\n");
  list.SetLineBreak("||");
  list.SetText("x||y\r\nz");
  EXPECT_EQ(Entries(list), (Lines{"x", "y\r\nz"}));
  EXPECT_EQ(TStringList().Text(), "");
}

// The true argument makes the list free its objects. Move and Exchange carry each object along
// with its string. Deleting index 0 frees the object of "two", leaving two alive, and leaving the
// block frees the rest.
TEST(StringList, ObjectsOwnershipAndReordering) {
  int alive = 0;
  {
    TStringList owned(true);
    owned.AddObject("one", new Counted(alive));
    owned.AddObject("two", new Counted(alive));
    owned.AddObject("three", new Counted(alive));
    TObject* two = owned.Objects(1);
    owned.Move(1, 2);
    EXPECT_EQ(owned.Objects(2), two);
    EXPECT_EQ(owned.Strings(2), "two");
    owned.Exchange(0, 2);
    EXPECT_EQ(owned.Objects(0), two);
    EXPECT_EQ(owned.IndexOfObject(two), 0);
    owned.Delete(0);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);

  // A list built without the ownership flag only holds pointers, so Clear and destruction leave
  // the stack object alive.
  Counted kept(alive);
  {
    TStringList plain;
    plain.AddObject("k", &kept);
    plain.Clear();
    plain.AddObject("k", &kept);
  }
  EXPECT_EQ(alive, 1);

  // A duplicate that a sorted list ignores is not taken, so not freed by it.
  TStringList sorted(true);
  sorted.SetSorted(true);
  sorted.AddObject("a", new Counted(alive));
  Counted* rejected = new Counted(alive);
  EXPECT_EQ(sorted.AddObject("A", rejected), 0);
  EXPECT_NE(sorted.Objects(0), rejected);
  delete rejected;
  sorted.Clear();
  EXPECT_EQ(alive, 1);
}

TEST(StringList, CustomSortAssignAndChangeEvents) {
  TStringList list;
  Fill(list, {"10", "9", "100", "1"});
  // The comparer returns a negative, zero or positive value like any ordering, here by numeric
  // value. Sort afterwards uses text order, which puts "100" before "9".
  list.CustomSort([](TStringList& l, int a, int b) { return std::stoi(l.Strings(a)) - std::stoi(l.Strings(b)); });
  EXPECT_EQ(Entries(list), (Lines{"1", "9", "10", "100"}));
  list.Sort();
  EXPECT_EQ(Entries(list), (Lines{"1", "10", "100", "9"}));

  // Assign copies the strings, the name-value separator and the delimiter, so copy's ';' becomes
  // the source's ','. AddStrings then appends the four strings again, giving eight.
  TStringList copy;
  copy.SetDelimiter(';');
  list.SetNameValueSeparator(':');
  copy.Assign(list);
  EXPECT_EQ(Entries(copy), Entries(list));
  EXPECT_EQ(copy.NameValueSeparator(), ':');
  EXPECT_EQ(copy.Delimiter(), ',');
  copy.AddStrings(list);
  EXPECT_EQ(copy.Count(), 8);

  // Edits between BeginUpdate and EndUpdate fire no OnChange, and EndUpdate fires one for the
  // batch. Outside an update each Add fires once, and SetText counts as a single change although
  // it replaces several lines.
  int changes = 0;
  list.OnChange = [&](TObject*) { ++changes; };
  list.BeginUpdate();
  list.Add("x");
  list.Delete(0);
  EXPECT_EQ(changes, 0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.Add("y");
  EXPECT_EQ(changes, 2);
  list.SetText("p\nq");
  EXPECT_EQ(changes, 3);
}

// Write stores bytes as in.txt in the test's folder and returns its path; Read returns a file's
// bytes.
class StringListFiles : public testing::Test {
 protected:
  std::string Write(const std::string& bytes) { return tmp_.Write("in.txt", bytes); }
  std::string Read(const std::string& path) { return testsupport::ReadFile(path); }
  const testsupport::TempDir tmp_{"rtl_list"};
  const std::string dir_ = tmp_.Path();
};

// LoadFromFile follows a byte-order mark, otherwise takes valid UTF-8, otherwise reads the bytes
// as Latin-1, and always stores UTF-8. SaveToFile writes UTF-8 with CR LF line ends and adds the
// mark only after SetWriteBOM(true).
TEST_F(StringListFiles, LoadDecodesAndSaveWritesUtf8) {
  struct Case {
    std::string bytes;
    Lines expected;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9\r\nx",
       {"caf\xC3\xA9", "x"}},                      // UTF-8 mark skipped
      {"caf\xC3\xA9\nx\n", {"caf\xC3\xA9", "x"}},  // plain UTF-8
      {"caf\xE9\r\n", {"caf\xC3\xA9"}},            // not UTF-8: Latin-1
      {std::string("\xFF\xFE"
                   "a\0\xE9\0\n\0b\0",
                   10),
       {"a\xC3\xA9", "b"}},                                // UTF-16LE
      {std::string("\xFE\xFF\0a\0\n\0b", 8), {"a", "b"}},  // UTF-16BE
  };
  for (const Case& c : cases) {
    TStringList list;
    list.LoadFromFile(Write(c.bytes));
    EXPECT_EQ(Entries(list), c.expected) << testing::PrintToString(c.bytes);
  }
  TStringList list;
  Fill(list, {"caf\xC3\xA9", "z"});
  const std::string out = dir_ + "/out.txt";
  list.SaveToFile(out);
  EXPECT_EQ(Read(out), "caf\xC3\xA9\r\nz\r\n");
  list.SetWriteBOM(true);
  list.SaveToFile(out);
  EXPECT_EQ(Read(out),
            "\xEF\xBB\xBF"
            "caf\xC3\xA9\r\nz\r\n");
  EXPECT_THROW(list.LoadFromFile(dir_ + "/missing"), EFOpenError);
}

// Each save goes over an older, longer file under a name 242 or 255 characters long. Only the new
// contents may remain, so saving replaces the file rather than overwriting its start. Saving into
// a missing folder raises EFCreateError.
TEST_F(StringListFiles, SaveReplacesWholeAndTakesTheLongestNames) {
  TStringList list;
  Fill(list, {"a", "b"});
  for (size_t len : {size_t{242}, size_t{255}}) {
    const std::string out = dir_ + "/" + std::string(len, 'l');
    std::ofstream(out) << "an older and longer list";
    list.SaveToFile(out);
    EXPECT_EQ(Read(out), "a\r\nb\r\n") << len;
  }
  EXPECT_THROW(list.SaveToFile(dir_ + "/no/such/folder"), EFCreateError);
  // Nothing but the two lists: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

// Lookups ignore case by default, and IndexOf and IndexOfName report the highest of equal entries.
// After index 4 is deleted, the matches fall to "Alpha=1" at 0 and "ALPHA=3" at 2. Once case is
// kept, no entry is exactly "alpha". Changing the separator makes "gamma:9" reachable by name.
TEST(HashedStringList, LooksUpThroughHashes) {
  THashedStringList list;
  Fill(list, {"Alpha=1", "beta=2", "ALPHA=3", "plain", "alpha=1"});
  EXPECT_EQ(list.IndexOf("alpha=1"), 4);  // the highest of equal entries
  EXPECT_EQ(list.IndexOfName("alpha"), 4);
  EXPECT_EQ(list.IndexOfName("plain"), -1);
  EXPECT_EQ(list.IndexOf("PLAIN"), 3);
  list.Delete(4);
  EXPECT_EQ(list.IndexOf("alpha=1"), 0);
  EXPECT_EQ(list.IndexOfName("alpha"), 2);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("alpha=1"), -1);
  EXPECT_EQ(list.IndexOfName("alpha"), -1);
  list.Add("gamma:9");
  list.SetNameValueSeparator(':');
  EXPECT_EQ(list.IndexOfName("gamma"), 4);
  EXPECT_EQ(list.Values("gamma"), "9");

  // TStringHash keeps every Add of a key, and ValueOf sees the latest. Remove drops only that one,
  // so the earlier 1 shows again. Modify returns false for an absent key, and ValueOf gives -1 for
  // one.
  TStringHash hash(4);
  hash.Add("k", 1);
  hash.Add("k", 2);
  EXPECT_EQ(hash.ValueOf("k"), 2);
  hash.Remove("k");
  EXPECT_EQ(hash.ValueOf("k"), 1);
  EXPECT_TRUE(hash.Modify("k", 5));
  EXPECT_EQ(hash.ValueOf("k"), 5);
  EXPECT_FALSE(hash.Modify("q", 1));
  EXPECT_EQ(hash.ValueOf("q"), -1);
}

}  // namespace
}  // namespace rtl
