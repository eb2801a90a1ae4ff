/*
 * Tests both list classes: numeric against textual sort order, Find by name and by value including
 * a search text without a separator, hash invalidation after edits and setting changes, and a
 * seeded random run that checks the three hashed look-ups against a linear scan from the end of
 * the list.
 */
#include "foundation/hashed_string_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/rtl/sys_utils.h"

namespace lumora {
namespace {

// Copies the entries so that a whole list is compared in one EXPECT_EQ.
std::vector<std::string> Entries(rtl::TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(HashedStringIntegerListTest, SortedListKeepsNumericOrder) {
  THashedStringIntegerList numbers;
  numbers.SetSorted(true);
  for (const char* s : {"10", "9", "100", "-3", "x", "9"}) numbers.Add(s);
  // "x" counts as 0; the second 9 is ignored (dupIgnore).
  EXPECT_EQ(Entries(numbers), (std::vector<std::string>{"-3", "x", "9", "10", "100"}));

  THashedStringListNew strings;
  strings.SetSorted(true);
  for (const char* s : {"10", "9", "100"}) strings.Add(s);
  // The same texts in the plain list sort as text, so "100" comes before "9".
  EXPECT_EQ(Entries(strings), (std::vector<std::string>{"10", "100", "9"}));
}

TEST(HashedStringIntegerListTest, FindByNameAndValue) {
  THashedStringIntegerList list;
  list.SortType = hilSortValue;
  list.SetSorted(true);
  for (const char* s : {"a=30", "b=4", "c=200"}) list.Add(s);
  // Ordered by value as numbers: 4, 30, 200.
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"b=4", "a=30", "c=200"}));
  int index = -1;
  // Only the value 30 is compared; the name zz plays no part.
  EXPECT_TRUE(list.Find("zz=30", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("31", index));  // no separator: all of it is the value
  EXPECT_EQ(index, 2);

  THashedStringIntegerList byName;
  byName.SortType = hilSortName;
  byName.SetDuplicates(rtl::dupAccept);
  byName.SetSorted(true);
  for (const char* s : {"12=a", "3=b", "12=c"}) byName.Add(s);
  // Both 12 entries stay because duplicates are accepted.
  EXPECT_EQ(Entries(byName), (std::vector<std::string>{"3=b", "12=a", "12=c"}));
  // With duplicates accepted a match answers the position after it.
  EXPECT_TRUE(byName.Find("3=q", index));
  EXPECT_EQ(index, 1);
}

TEST(HashedStringListNewTest, LookupsSeeChangesAndFindTheLastEqual) {
  THashedStringListNew list;
  for (const char* s : {"one=1", "two=2", "one=1", "plain", "three=3"}) list.Add(s);
  // Both "one=1" entries match; the later index is the answer.
  EXPECT_EQ(list.IndexOf("one=1"), 2);
  EXPECT_EQ(list.IndexOfName("one"), 2);
  EXPECT_EQ(list.IndexOfValue("2"), 1);
  EXPECT_EQ(list.IndexOfName("plain"), -1);  // no separator: no name
  EXPECT_EQ(list.IndexOfValue("plain"), -1);
  // An entry without a separator is still found whole.
  EXPECT_EQ(list.IndexOf("plain"), 3);
  // Delete shifts the rest down, leaving two=2 at 0 and three=3 at 3; hashes left stale would
  // answer 1 and 4.
  list.Delete(0);
  EXPECT_EQ(list.IndexOfName("two"), 0);
  EXPECT_EQ(list.IndexOfValue("3"), 3);
  list.Add("four=4");
  EXPECT_EQ(list.IndexOfName("four"), 4);
  // Replacing an entry must also drop its old name from the name hash.
  list.SetStrings(0, "five=5");
  EXPECT_EQ(list.IndexOfName("two"), -1);
  EXPECT_EQ(list.IndexOfValue("5"), 0);
  list.Clear();
  // The hash rebuilt from the emptied list finds nothing.
  EXPECT_EQ(list.IndexOf("five=5"), -1);
}

TEST(HashedStringListNewTest, LetterCaseFollowsTheList) {
  THashedStringListNew list;
  list.Add("abc");
  list.Add("Name=Value");
  EXPECT_EQ(list.IndexOf("ABC"), 0);
  EXPECT_EQ(list.IndexOfName("NAME"), 1);
  EXPECT_EQ(list.IndexOfValue("vALUE"), 1);
  // The next look-ups go through CheckSettings and rehash with exact keys.
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("ABC"), -1);
  EXPECT_EQ(list.IndexOfName("NAME"), -1);
  EXPECT_EQ(list.IndexOfValue("Value"), 1);
  // With ':' as separator, "Name=Value" has no separator and therefore no name.
  list.SetNameValueSeparator(':');
  EXPECT_EQ(list.IndexOfName("Name"), -1);
  list.Add("x:y");
  EXPECT_EQ(list.IndexOfName("x"), 2);
}

TEST(HashedStringListNewTest, FindBySortType) {
  THashedStringListNew byName;
  byName.SortType = hslSortName;
  byName.SetSorted(true);
  for (const char* s : {"b=2", "a=9", "c=1"}) byName.Add(s);
  EXPECT_EQ(Entries(byName), (std::vector<std::string>{"a=9", "b=2", "c=1"}));
  int index = -1;
  // An upper-case B finds b=2 under the list's default settings; the part after the separator is
  // ignored.
  EXPECT_TRUE(byName.Find("B=anything", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(byName.Find("b", index));  // no separator: an empty name
  EXPECT_EQ(index, 0);

  THashedStringListNew byValue;
  byValue.SortType = hslSortValue;
  byValue.SetSorted(true);
  for (const char* s : {"b=2", "a=9", "c=1"}) byValue.Add(s);
  // Ordered by value text: 1, 2, 9.
  EXPECT_EQ(Entries(byValue), (std::vector<std::string>{"c=1", "b=2", "a=9"}));
  EXPECT_TRUE(byValue.Find("9", index));
  EXPECT_EQ(index, 2);

  THashedStringListNew dups;
  dups.SetDuplicates(rtl::dupAccept);
  dups.SetSorted(true);
  // Sorted with duplicates kept: a, m, m, m, z.
  for (const char* s : {"m", "m", "a", "m", "z"}) dups.Add(s);
  EXPECT_TRUE(dups.Find("m", index));
  EXPECT_EQ(index, 1);  // the first of the equal entries
}

// Random edits against a plain linear model of what each look-up must answer.
TEST(HashedStringListNewTest, RandomEditsMatchALinearScan) {
  // The fixed seed makes every run replay the same 3000 edits.
  std::mt19937 rng(42);
  THashedStringListNew list;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto randomEntry = [&] {
    // One letter from a to e or A to E, so entries collide often and letter case decides matches.
    const std::string name = std::string(1, static_cast<char>(pick(2) ? 'a' + pick(5) : 'A' + pick(5)));
    // Three shapes: no separator, a one-letter name with a one-digit value, or a two-character
    // name with a value such as v1.
    switch (pick(3)) {
      case 0: return name;
      case 1: return name + "=" + std::to_string(pick(4));
      default: return name + std::to_string(pick(3)) + "=v" + std::to_string(pick(3));
    }
  };
  // The model scans from the end, so the highest matching index wins, which is what the hashes
  // must answer.
  auto lastIndex = [&](auto match) {
    for (int i = list.Count() - 1; i >= 0; --i) {
      if (match(list.Strings(i))) return i;
    }
    return -1;
  };
  for (int step = 0; step < 3000; ++step) {
    const int op = pick(10);
    // About half the steps add, and every step does while the list is empty since Delete and
    // SetStrings need an index; a fifth delete and the rest replace.
    if (op < 5 || list.Count() == 0) {
      list.Add(randomEntry());
    } else if (op < 7) {
      list.Delete(pick(list.Count()));
    } else {
      list.SetStrings(pick(list.Count()), randomEntry());
    }
    // Flipping case sensitivity every 500 steps checks that stale hashes are dropped.
    if (step % 500 == 499) list.SetCaseSensitive(!list.CaseSensitive());
    const std::string probe = randomEntry();
    const bool cs = list.CaseSensitive();
    auto same = [cs](const std::string& a, const std::string& b) {
      return cs ? a == b : rtl::AnsiUpperCase(a) == rtl::AnsiUpperCase(b);
    };
    const size_t eq = probe.find('=');
    // Without '=' the probe is used whole as both name and value, while the model only matches
    // entries that have '='.
    const std::string name = eq == std::string::npos ? probe : probe.substr(0, eq);
    const std::string value = eq == std::string::npos ? probe : probe.substr(eq + 1);
    ASSERT_EQ(list.IndexOf(probe), lastIndex([&](const std::string& e) { return same(e, probe); }));
    ASSERT_EQ(list.IndexOfName(name), lastIndex([&](const std::string& e) {
                const size_t at = e.find('=');
                return at != std::string::npos && same(e.substr(0, at), name);
              }));
    ASSERT_EQ(list.IndexOfValue(value), lastIndex([&](const std::string& e) {
                const size_t at = e.find('=');
                return at != std::string::npos && same(e.substr(at + 1), value);
              }));
  }
}

}  // namespace
}  // namespace lumora
