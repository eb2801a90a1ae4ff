/*
 * Tests the TBPList reader against documents from the plist builders and hand-laid raw bytes:
 * every object kind and size class, string counts, dates, header checks, keyed archives, and
 * hostile layouts. It also tests bplist_format::XmlEscape. The fixture keeps one reader across
 * several Read calls in a test, so each document replaces the last. Root and Entry fetch the top
 * record and its dictionary values.
 */
#include "backups/bplist.h"

#include <gtest/gtest.h>

#include <cmath>

#include "backups/backup_test_support.h"
#include "foundation/new_encd_decd.h"
#include "testing/plist/keyed_archiver.h"

namespace lumora {
namespace {

using namespace testing;
using testing::LoadBytes;
using testing::MessageBoxCatcher;
namespace bf = bplist_format;

class BPListTest : public ::testing::Test {
 protected:
  // Reads a document and gives the root record.
  bool Read(const Bytes& bytes) {
    rtl::TMemoryStream stream;
    LoadBytes(stream, bytes);
    reader.LoadFromStream(stream);
    return reader.BPListRead();
  }
  TBPListRecord Root() {
    TBPListRecord root;
    EXPECT_TRUE(reader.GetBPListRecord(static_cast<int64_t>(reader.FTrailerTopObjectIndex), root));
    return root;
  }
  TBPListRecord Entry(const std::string& key) {
    TBPListRecord record;
    EXPECT_TRUE(reader.GetBPListRecordInDictByKey(key, Root(), record)) << key;
    return record;
  }
  TBPList reader;
};

TEST_F(BPListTest, EveryKindAndSizeClass) {
  const std::string s14(14, 'a'), s15(15, 'b'), s300(300, 'c');
  // The integers pick their stored widths by size: 200 needs one byte, 0x8000 two, 0xFFFFFFFF four
  // and (1<<32)+5 eight. The UID 70000 exceeds two bytes and takes four.
  ASSERT_TRUE(Read(WriteBPlist(PDict({{"i1", PInt(200)},
                                      {"i2", PInt(0x8000)},
                                      {"i4", PInt(0xFFFFFFFFLL)},
                                      {"i8", PInt((1LL << 32) + 5)},
                                      {"neg", PInt(-2)},
                                      {"t", PBool(true)},
                                      {"f", PBool(false)},
                                      {"r8", PReal(2.5)},
                                      {"r4", PReal32(1.5f)},
                                      {"d", PDate(0.0)},
                                      {"data", PData(Bytes(60, 0x41))},
                                      {"s14", PStr(s14)},
                                      {"s15", PStr(s15)},
                                      {"s300", PStr(s300)},
                                      {"latin", PStr16("\xC3\xA9t\xC3\xA9")},
                                      {"uid", PUID(7)},
                                      {"uid4", PUID(70000)},
                                      {"arr", PArray({PInt(1), PInt(2)})}}))));

  struct IntCase {
    const char* key;
    int kind;
    uint64_t length;
    int32_t value;
  };
  // GetInteger gives the low 32 bits as signed, so 0xFFFFFFFF reads as -1 and (1<<32)+5 as 5. A
  // negative integer is stored in eight bytes, which FDataLen shows.
  for (const IntCase& c : std::vector<IntCase>{{"i1", 16, 1, 200},
                                               {"i2", 16, 2, 0x8000},
                                               {"i4", 16, 4, -1},  // low 32 bits read as signed
                                               {"i8", 16, 8, 5},
                                               {"neg", 16, 8, -2},
                                               {"uid", 128, 1, 7},
                                               {"uid4", 128, 4, 70000}}) {
    TBPListRecord r = Entry(c.key);
    EXPECT_EQ(r.BPListRecordType, c.kind) << c.key;
    EXPECT_EQ(r.FDataLen, c.length) << c.key;
    int32_t value = 0;
    EXPECT_TRUE(c.kind == 16 ? r.GetInteger(value) : r.GetUID(value)) << c.key;
    EXPECT_EQ(value, c.value) << c.key;
  }

  bool flag = false;
  EXPECT_TRUE(Entry("t").GetBool(flag));
  EXPECT_TRUE(flag);
  // The second argument is the default; a false entry still succeeds and overwrites it.
  EXPECT_TRUE(Entry("f").GetBool(flag, true));
  EXPECT_FALSE(flag);

  std::string text;
  EXPECT_TRUE(Entry("r8").GetString(text));
  EXPECT_EQ(text, "2.5");
  double real = 0;
  EXPECT_TRUE(Entry("r8").GetFloat(real));
  EXPECT_EQ(real, 2.5);
  // Only 8-byte reals have a text here.
  EXPECT_FALSE(Entry("r4").GetString(text, "keep"));
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(Entry("r4").GetFloat(real, 9.0));
  EXPECT_EQ(real, 9.0);

  for (const auto& [key, expected] : std::vector<std::pair<std::string, std::string>>{
           {"s14", s14}, {"s15", s15}, {"s300", s300}, {"latin", "\xC3\xA9t\xC3\xA9"}}) {
    EXPECT_TRUE(Entry(key).GetString(text)) << key;
    EXPECT_EQ(text, expected) << key;
  }
  // "été" has three UTF-16 code units, so its payload is six bytes.
  EXPECT_EQ(Entry("latin").FDataLen, 6u);  // twice the count for UTF-16

  TBytes data;
  EXPECT_TRUE(Entry("data").GetData(data));
  EXPECT_EQ(data, Bytes(60, 0x41));
  std::string base64;
  // GetData into a string gives unbroken base64. GetString on data breaks lines: 60 bytes give 80
  // base64 characters, past 76, so a CRLF appears.
  EXPECT_TRUE(Entry("data").GetData(base64));
  EXPECT_EQ(base64.find("\r\n"), std::string::npos);
  EXPECT_TRUE(Entry("data").GetString(text));  // the text form breaks lines after 76 characters
  EXPECT_EQ(text, EncodeBase64Buffer(data.data(), 60, true, false));
  EXPECT_NE(text.find("\r\n"), std::string::npos);

  // Wrong kinds leave the default.
  int32_t number = 0;
  EXPECT_FALSE(Entry("s14").GetInteger(number, 42));
  EXPECT_EQ(number, 42);
  EXPECT_FALSE(Entry("i1").GetBool(flag, true));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(Entry("t").GetString(text, "x"));
  // The root is a dictionary, so it has no string form and the default stays.
  EXPECT_FALSE(Root().GetString(text, "x"));
  EXPECT_EQ(text, "x");
  // Unlike the other getters, a failed GetData leaves its output empty rather than unchanged.
  EXPECT_FALSE(Entry("s14").GetData(data));
  EXPECT_TRUE(data.empty());
}

TEST_F(BPListTest, StringCountsUseTheNibbleBelowFifteen) {
  // A count of 14 fits the marker nibble (0x5E). A count of 15 sets the nibble to 0xF and follows
  // with a one-byte integer object, 0x10 0x0F.
  const Bytes bytes = WriteBPlist(PArray({PStr(std::string(14, 'a')), PStr(std::string(15, 'b'))}));
  // The builder lays objects out in order: the array, then the two strings.
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find(std::string("\x5E") + std::string(14, 'a')), std::string::npos);
  EXPECT_NE(text.find(std::string("\x5F\x10\x0F") + std::string(15, 'b')), std::string::npos);
  ASSERT_TRUE(Read(bytes));
  TBPListRecord root = Root(), element;
  int64_t index = 0;
  std::vector<std::string> seen;
  // GetBPListRecordInArray advances the index on each call and gives false once the index passes
  // the last element.
  while (reader.GetBPListRecordInArray(index, root, element)) {
    std::string s;
    element.GetString(s);
    seen.push_back(s);
  }
  EXPECT_EQ(index, 2);  // walked off the end, index stays past the last element
  EXPECT_EQ(seen, (std::vector<std::string>{std::string(14, 'a'), std::string(15, 'b')}));
}

TEST_F(BPListTest, DatesInSixtyFourBits) {
  struct Case {
    double seconds;
    int64_t unix;
  };
  // GetUnixTime floors: 0.9 stays at 978307200 and -0.5 drops to 978307199. 2e9 + 978307200 =
  // 2978307200 shows no 32-bit limit, and -1e9 gives -21692800.
  for (const Case& c : std::vector<Case>{{0.0, 978307200},
                                         {0.9, 978307200},
                                         {-0.5, 978307199},              // rounded down
                                         {2000000000.0, 2978307200},     // past 2038
                                         {-1000000000.0, -21692800}}) {  // before 1970
    ASSERT_TRUE(Read(WriteBPlist(PArray({PDate(c.seconds)}))));
    TBPListRecord date;
    int64_t index = 0;
    ASSERT_TRUE(reader.GetBPListRecordInArray(index, Root(), date));
    int64_t unix = 0;
    EXPECT_TRUE(date.GetUnixTime(unix));
    EXPECT_EQ(unix, c.unix) << c.seconds;
    EXPECT_TRUE(date.GetUnixTime(unix));  // the record is left as it was
    EXPECT_EQ(unix, c.unix);
  }
  // A zero date maps to 2001-01-01 through GetDate. NaN and 1e300 make both getters fail, and
  // GetUnixTime sets its output to 0.
  ASSERT_TRUE(Read(WriteBPlist(PArray({PDate(0.0), PDate(NAN), PDate(1e300)}))));
  TBPListRecord date;
  int64_t index = 0;
  rtl::TDateTime when = 0;
  ASSERT_TRUE(reader.GetBPListRecordInArray(index, Root(), date));
  EXPECT_TRUE(date.GetDate(when));
  EXPECT_EQ(when, rtl::EncodeDateTime(2001, 1, 1, 0, 0, 0, 0));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(reader.GetBPListRecordInArray(index, Root(), date));
    int64_t unix = 7;
    EXPECT_FALSE(date.GetUnixTime(unix));
    EXPECT_EQ(unix, 0);
    EXPECT_FALSE(date.GetDate(when));
  }
}

TEST_F(BPListTest, HeaderTestIgnoresLetterCase) {
  // The magic is compared without regard to case, but other letters fail. Six bytes alone, or no
  // bytes, are too short for a trailer.
  EXPECT_TRUE(Read(WriteBPlist(PDict({{"a", PInt(1)}}), {"BPLIST00"})));
  EXPECT_EQ(Entry("a").BPListRecordType, 16);
  EXPECT_FALSE(Read(WriteBPlist(PDict({}), {"xplist00"})));
  EXPECT_FALSE(Read({'b', 'p', 'l', 'i', 's', 't'}));
  EXPECT_FALSE(Read({}));
}

TEST_F(BPListTest, KeyedArchiveOfAFileRecord) {
  Bytes key(44);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  // The blob is a keyed archive of a file record with protection class 4, a 44-byte key of values
  // 0 to 43, and a relative path.
  ASSERT_TRUE(Read(MBFileBlobBytes({4, key, "Media/DCIM/100APPLE/IMG_0001.HEIC", 99, 1})));
  // Keyed-archive lookups work only after ParseKeyedArchiver has run on the current document.
  ASSERT_TRUE(reader.ParseKeyedArchiver());
  TBPListRecord protection, encryption, keyData;
  int32_t cls = 0;
  ASSERT_TRUE(reader.GetKeyedArchiverRecordByKey("ProtectionClass", protection));
  EXPECT_TRUE(protection.GetInteger(cls));
  EXPECT_EQ(cls, 4);
  ASSERT_TRUE(reader.GetKeyedArchiverRecordByKey("EncryptionKey", encryption));
  std::string className;
  EXPECT_TRUE(reader.GetKeyedArchiverRecordClassName(encryption, className));
  EXPECT_EQ(className, "NSMutableData");
  // The key object's bytes are found under "NS.data" of the record that
  // GetKeyedArchiverRecordByKey returned.
  ASSERT_TRUE(reader.GetBPListRecordInDictByKey("NS.data", encryption, keyData));
  TBytes bytes;
  EXPECT_TRUE(keyData.GetData(bytes));
  EXPECT_EQ(bytes, key);
  std::string path;
  EXPECT_TRUE(reader.GetKeyedArchiverRecordStringByKeyedUID("RelativePath", reader.FKeyedArchiverTopRecord, path));
  EXPECT_EQ(path, "Media/DCIM/100APPLE/IMG_0001.HEIC");
  EXPECT_TRUE(reader.GetKeyedArchiverRecordClassName(reader.FKeyedArchiverTopRecord, className));
  EXPECT_EQ(className, "MBFile");
  TBPListRecord missing;
  EXPECT_FALSE(reader.GetKeyedArchiverRecordByKey("NoSuchKey", missing));
  EXPECT_FALSE(reader.GetKeyedArchiverRecordByKeyedUID("Size", reader.FKeyedArchiverTopRecord, missing));

  // One reader serves the next blob; without a key there is no "EncryptionKey".
  ASSERT_TRUE(Read(MBFileBlobBytes({3, {}, "a", 1, 1})));
  // A new Read drops the parsed archive until ParseKeyedArchiver runs again.
  EXPECT_FALSE(reader.GetKeyedArchiverRecordByKey("ProtectionClass", protection));  // not parsed yet
  ASSERT_TRUE(reader.ParseKeyedArchiver());
  EXPECT_FALSE(reader.GetKeyedArchiverRecordByKey("EncryptionKey", encryption));
}

TEST_F(BPListTest, KeyedArchiveEdgeUIDs) {
  // A root UID of 0 parses; a "$class" UID of 0 names no class.
  ASSERT_TRUE(Read(WriteBPlist(KeyedArchive({PDict({{"$class", PUID(0)}, {"v", PInt(3)}})}, 0))));
  EXPECT_TRUE(reader.ParseKeyedArchiver());
  TBPListRecord object;
  int64_t index = 1;
  // Element 1 of $objects is read directly from the objects record the parse stored.
  ASSERT_TRUE(reader.GetBPListRecordInArray(index, reader.FKeyedArchiverObjectsRecord, object));
  std::string className = "x";
  EXPECT_FALSE(reader.GetKeyedArchiverRecordClassName(object, className));

  struct Case {
    const char* name;
    PValue doc;
  };
  // Each document lacks a piece the parse needs, or has one of the wrong kind or out of range; the
  // read succeeds and only the parse fails.
  for (const Case& c : std::vector<Case>{
           {"no $objects", PDict({{"$top", PDict({{"root", PUID(1)}})}})},
           {"no $top", PDict({{"$objects", PArray({PStr("$null")})}})},
           {"no root", PDict({{"$objects", PArray({PStr("$null")})}, {"$top", PDict({})}})},
           {"root not a UID", PDict({{"$objects", PArray({PStr("$null")})}, {"$top", PDict({{"root", PInt(0)}})}})},
           {"root past $objects", PDict({{"$objects", PArray({PStr("$null")})}, {"$top", PDict({{"root", PUID(5)}})}})},
           {"top is no dictionary", PArray({})}}) {
    ASSERT_TRUE(Read(WriteBPlist(c.doc))) << c.name;
    EXPECT_FALSE(reader.ParseKeyedArchiver()) << c.name;
  }
}

TEST_F(BPListTest, OffsetTableBeyondTheEndReadsEmpty) {
  RawBPlist raw;
  raw.Add(ArrayObject({}, 1));
  RawBPlist::Trailer trailer;
  // The table offset lies far past the data. The read still succeeds, but no object can be fetched
  // and no archive parsed.
  trailer.offsetTableOffset = 1 << 20;
  ASSERT_TRUE(Read(raw.Build(trailer)));
  TBPListRecord root;
  EXPECT_FALSE(reader.GetBPListRecord(0, root));
  EXPECT_FALSE(reader.ParseKeyedArchiver());
}

// Documents that a careless reader would loop on, read past the end for, or allocate without bound.
TEST_F(BPListTest, HostileDocuments) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool result;
  };
  std::vector<Case> cases;
  {
    RawBPlist raw;  // an array that holds itself
    raw.Add(ArrayObject({0}, 1));
    // Cycles, whether direct or through a dictionary's value, make the read fail.
    cases.push_back({"self array", raw.Build({}), false});
  }
  {
    RawBPlist raw;  // a dictionary whose value is its parent array
    raw.Add(ArrayObject({1}, 1));
    raw.Add(DictObject({2}, {0}, 1));
    raw.Add(AsciiObject("k"));
    cases.push_back({"loop through a dictionary", raw.Build({}), false});
  }
  {
    RawBPlist raw;  // the same key twice
    raw.Add(DictObject({1, 1}, {2, 2}, 1));
    raw.Add(AsciiObject("k"));
    raw.Add(IntObject(1, 1));
    // A dictionary naming the same key twice is refused.
    cases.push_back({"duplicate key", raw.Build({}), false});
  }
  {
    RawBPlist raw;  // references and offsets out of range
    raw.Add(ArrayObject({1, 200, 2}, 1));
    raw.Add(IntObject(5, 1));
    raw.Add(IntObject(6, 1));
    raw.SetOffset(2, 0xFFFFFFF0);
    // Bad references and offsets inside an array do not fail the read; only those elements are
    // unreadable.
    cases.push_back({"bad reference and offset", raw.Build({}), true});
  }
  {
    RawBPlist raw;  // a count far beyond the data
    // Marker 0x4F takes its count from the following 8-byte integer, far past the file's size. The
    // read is accepted without a payload of that size.
    raw.Add(Bytes{0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    cases.push_back({"huge data count", raw.Build({}), true});
    Bytes zeroWidth = raw.Build({});
    // The trailer is the last 32 bytes and its offset-size byte follows six unused ones, so it
    // sits at size - 32 + 6 = size - 26. Widths 0 and 5 are both refused.
    zeroWidth[zeroWidth.size() - 26] = 0;
    cases.push_back({"offset size 0", zeroWidth, false});
    zeroWidth[zeroWidth.size() - 26] = 5;
    cases.push_back({"offset size 5", zeroWidth, false});
  }
  {
    RawBPlist raw;
    raw.Add(IntObject(1, 1));
    RawBPlist::Trailer t;
    t.refSize = 0;
    cases.push_back({"reference size 0", raw.Build(t), false});
    t.refSize = 1;
    t.objectCount = int64_t{1} << 60;
    // Huge object counts and top indices are accepted by the read; the trailer fields are stored
    // as given.
    cases.push_back({"object count beyond the file", raw.Build(t), true});
    t.objectCount = -1;
    t.topObject = 1ULL << 63;
    cases.push_back({"top object beyond the table", raw.Build(t), true});
  }
  cases.push_back({"too short for a trailer", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x08}, false});
  Bytes truncated = WriteBPlist(PDict({{"a", PStr("hello")}}));
  truncated.resize(truncated.size() - 3);
  cases.push_back({"truncated", truncated, false});

  // Every case is also walked as an array from record 0, so the walk must end on hostile input.
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.bytes), c.result) << c.name;
    TBPListRecord root, element;
    if (reader.GetBPListRecord(0, root)) {
      int64_t index = 0;
      while (reader.GetBPListRecordInArray(index, root, element)) {
      }
    }
  }

  // The good elements of a damaged array stay readable.
  ASSERT_TRUE(Read(cases[3].bytes));
  TBPListRecord root = Root(), element;
  int64_t index = 0;
  // Each call advances the index even when it fails: element 0 reads, reference 200 and offset
  // 0xFFFFFFF0 fail, and the index ends at 3.
  EXPECT_TRUE(reader.GetBPListRecordInArray(index, root, element));
  EXPECT_FALSE(reader.GetBPListRecordInArray(index, root, element));  // 200: no such object
  EXPECT_FALSE(reader.GetBPListRecordInArray(index, root, element));  // offset out of range
  EXPECT_EQ(index, 3);
}

TEST_F(BPListTest, OverlappingObjectsAreDecodedOnlyUpToTheDataSize) {
  // Two hundred offsets at one array of a thousand references: decoding each would take 200 times the
  // memory the document holds.
  RawBPlist raw;
  // Offsets 1 to 199 all point at byte 8, where the array of 1000 two-byte references begins.
  raw.Add(ArrayObject(std::vector<uint64_t>(1000, 0), 2));
  for (int i = 1; i < 200; ++i) {
    raw.Add({});
    raw.SetOffset(i, 8);
  }
  RawBPlist::Trailer trailer;
  trailer.refSize = 2;
  trailer.topObject = 0;
  EXPECT_FALSE(Read(raw.Build(trailer)));  // the array holds itself, found once it is indexed
  // With no top object the read succeeds. DecodeBudget keeps the records decoded from the repeated
  // offsets to a handful.
  trailer.topObject = 1000;                // no top object: nothing is indexed
  ASSERT_TRUE(Read(raw.Build(trailer)));
  EXPECT_GE(reader.FBPlistRecords.size(), 1u);
  EXPECT_LE(reader.FBPlistRecords.size(), 5u);
}

TEST_F(BPListTest, SharedDictionaryIsIndexedOnce) {
  RawBPlist raw;  // two array elements name the same dictionary
  raw.Add(ArrayObject({1, 1}, 1));
  raw.Add(DictObject({2}, {3}, 1));
  raw.Add(AsciiObject("k"));
  raw.Add(IntObject(9, 1));
  ASSERT_TRUE(Read(raw.Build({})));
  TBPListRecord root = Root(), dict, value;
  int64_t index = 1;
  // Both array elements name the same dictionary. The second still answers "k", and the key lookup
  // is case-sensitive.
  ASSERT_TRUE(reader.GetBPListRecordInArray(index, root, dict));
  EXPECT_TRUE(reader.GetBPListRecordInDictByKey("k", dict, value));
  EXPECT_FALSE(reader.GetBPListRecordInDictByKey("K", dict, value));
}

TEST_F(BPListTest, InvalidMarkersShowTheirBox) {
  MessageBoxCatcher boxes;
  RawBPlist raw;
  raw.Add(ArrayObject({1, 2, 3}, 1));
  raw.Add({0x03});
  raw.Add({0x70});
  raw.Add(IntObject(1, 1));
  // Only marker 0x03, an invalid one, shows a box, whose text ends in its value; the unknown
  // marker 0x70 shows none, and the read succeeds.
  ASSERT_TRUE(Read(raw.Build({})));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"BPList Error 9: 3"});
}

TEST(BPListFormatTest, XmlEscapeReplacesTheFourMarkupCharactersOnly) {
  const struct {
    std::string text, xml;
  } cases[] = {
      {"", ""},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;"},
      {"&amp;", "&amp;amp;"},
      {"it's", "it's"},
      {"\xc3\xa9t\xc3\xa9\n\t", "\xc3\xa9t\xc3\xa9\n\t"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // An existing entity is escaped again. The apostrophe, non-ASCII bytes, control characters and
  // an embedded zero byte pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(bf::XmlEscape(c.text), c.xml) << c.text;
}

}  // namespace
}  // namespace lumora
