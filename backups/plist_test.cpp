/*
 * Tests TPList, which reads a plist from a stream or a file, binary or XML, and keeps it as a link
 * tree (FTopBPListLink) or an object tree (FTopPListObject). PlistToXML renders a document as
 * text, the setters change one value, and BPListWrite or PListWrite writes the document to a new
 * file. Binary inputs are built with WriteBPlist, or byte by byte with RawBPlist, and read through
 * ReadDoc. Written files are read back by PlistlibCanonical and compared with Canonical of the
 * expected value tree.
 */
#include "backups/plist.h"

#include <gtest/gtest.h>

#include "backups/backup_test_support.h"
#include "backups/bplist.h"
#include "testing/plist/keyed_archiver.h"
#include "testing/plist/mbdb_builder.h"
#include "testing/plist/plistlib_check.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

using namespace testing;
using testing::LoadBytes;
using testing::MessageBoxCatcher;

// The XML declaration, doctype and plist tag on one line, with no line breaks between them. The
// expected text of every binary document starts with this, and the tests append the body and the
// closing tag.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";

// Copies the bytes into a memory stream, builds the document on that stream and checks PListRead's
// answer here. Tests that expect a refusal pass false and get the document back all the same, so
// they can inspect it.
std::unique_ptr<TPList> ReadDoc(const Bytes& bytes, bool expected = true) {
  rtl::TMemoryStream stream;
  LoadBytes(stream, bytes);
  auto doc = std::make_unique<TPList>(stream);
  EXPECT_EQ(doc->PListRead(), expected);
  return doc;
}

// Takes each character of the text as one byte.
std::unique_ptr<TPList> ReadText(const std::string& text, bool expected = true) {
  return ReadDoc(Bytes(text.begin(), text.end()), expected);
}

// Gives "<nil>" when PlistToXML returns no stream, as it does for the oversized document in
// HostileBinaryDocuments. Otherwise it gives the stream's whole memory as a string.
std::string XmlOf(TPList& doc) {
  rtl::TMemoryStream* xml = doc.PlistToXML();
  if (!xml) return "<nil>";
  return std::string(static_cast<const char*>(xml->Memory()), static_cast<size_t>(xml->Size()));
}

// The XML body of a one-element array, to look at how one value is shown.
std::string ShowOne(const PValue& value) {
  // Wrapping the value in a one-element array puts its text between the fixed prefix kHead plus
  // "<array>" and the suffix "</array></plist>". For PInt(3) the slice is "<integer>3</integer>".
  // Only the prefix is checked; the suffix is cut off by its length alone.
  auto doc = ReadDoc(WriteBPlist(PArray({value})));
  std::string xml = XmlOf(*doc);
  const std::string prefix = kHead + "<array>", suffix = "</array></plist>";
  EXPECT_EQ(xml.substr(0, prefix.size()), prefix);
  return xml.substr(prefix.size(), xml.size() - prefix.size() - suffix.size());
}

// The value link under a key of the root dictionary.
TBPListLink* ValueLink(TPList& doc, const std::string& key) {
  // The root's children are key links, and each key link's FInDictValue holds the value under that
  // key. The first key whose string matches wins, and nullptr means no key matches.
  for (auto& child : doc.FTopBPListLink->FChildObjects) {
    if (child->GetString() == key) return child->FInDictValue.get();
  }
  return nullptr;
}

using testsupport::TempDir;

TEST(PListXmlText, BinaryDocumentOnOneLine) {
  auto doc = ReadDoc(WriteBPlist(PDict({{"Name", PStr("Tom & Jerry")},
                                        {"Wide", PStr16("<\xC3\xA9>\"'")},
                                        {"Count", PInt(3)},
                                        {"On", PBool(true)},
                                        {"Off", PBool(false)},
                                        {"When", PDate(0.0)},
                                        {"Blob", PData({1, 2, 3})},
                                        {"List", PArray({PReal(2.5), PReal32(0.5f)})}})));
  EXPECT_EQ(doc->FPListType, ptBPList);
  // Expected escaping: &, <, > and " become entities, while the apostrophe stays as it is. Date 0
  // shows as 1/1/2001 0:00:00, so dates count seconds from 2001. The bytes 1, 2, 3 show as base64
  // AQID, and the single-precision 0.5 shows like a double.
  EXPECT_EQ(XmlOf(*doc), kHead +
                             "<dict><key>Name</key><string>Tom &amp; Jerry</string>"
                             "<key>Wide</key><string>&lt;\xC3\xA9&gt;&quot;'</string>"
                             "<key>Count</key><integer>3</integer><key>On</key><true/><key>Off</key><false/>"
                             "<key>When</key><date>1/1/2001 0:00:00</date><key>Blob</key><data>AQID</data>"
                             "<key>List</key><array><real>2.5</real><real>0.5</real></array></dict></plist>");
  // The text is made once and kept.
  EXPECT_EQ(doc->PlistToXML(), doc->PlistToXML());
}

TEST(PListXmlText, IntegersDatesAndData) {
  struct Case {
    const char* name;
    PValue value;
    std::string xml;
  };
  // PDate(2.5) shows second 2, so the half rounds to the even second. 1300000000 seconds lands in
  // 2042, past the 32-bit Unix limit, and negative seconds reach back before 1970. 1e300 gives an
  // empty date element. Sixty zero bytes make 80 base64 characters, broken by CRLF after 76.
  const std::vector<Case> cases = {
      {"one byte", PInt(0xFF, 1), "<integer>255</integer>"},
      // Integers of up to four bytes are unsigned.
      {"two bytes 0x8000", PInt(0x8000, 2), "<integer>32768</integer>"},
      {"two bytes 0x0180", PInt(0x180, 2), "<integer>384</integer>"},
      {"four bytes all ones", PInt(0xFFFFFFFFLL, 4), "<integer>4294967295</integer>"},
      {"eight bytes", PInt(-1), "<integer>-1</integer>"},
      {"eight bytes big", PInt(1LL << 40), "<integer>1099511627776</integer>"},
      {"rounded to the even second", PDate(2.5), "<date>1/1/2001 0:00:02</date>"},
      {"after 2038", PDate(1300000000.0), "<date>3/13/2042 7:06:40</date>"},
      {"before 1970", PDate(-1000000000.0), "<date>4/24/1969 22:13:20</date>"},
      {"date out of range", PDate(1e300), "<date></date>"},
      {"long data", PData(Bytes(60, 0)), "<data>" + std::string(76, 'A') + "\r\n" + std::string(4, 'A') + "</data>"},
  };
  // The case name goes into the failure message, so a failing case is named.
  for (const Case& c : cases) EXPECT_EQ(ShowOne(c.value), c.xml) << c.name;
}

TEST(PListXmlText, UIDsShowAsCFUIDDictionaries) {
  // The builder shares one UID object between equal UIDs, so one object shows at two places.
  auto doc = ReadDoc(WriteBPlist(KeyedArchive({PDict({{"a", PUID(1)}, {"b", PUID(1)}})}, 1)));
  const std::string xml = XmlOf(*doc);
  const std::string uid = "<dict><key>CF$UID</key><integer>1</integer></dict>";
  EXPECT_NE(xml.find("<key>root</key>" + uid), std::string::npos) << xml;
  EXPECT_NE(xml.find("<key>a</key>" + uid + "<key>b</key>" + uid), std::string::npos) << xml;
}

TEST(PListRead, MagicAndHeaderTests) {
  TempDir dir;
  // The magic is written in upper case, so the two magic checks can be tested apart.
  const Bytes binary = WriteBPlist(PDict({{"a", PInt(1)}}), {"BPLIST00"});
  ReadDoc(binary);  // any letter case passes the reader
  WriteFileBytes(dir / "upper.plist", binary);
  EXPECT_FALSE(TPList::IsBPList(dir / "upper.plist"));  // the file test is exact
  WriteFileBytes(dir / "lower.plist", WriteBPlist(PDict({})));
  EXPECT_TRUE(TPList::IsBPList(dir / "lower.plist"));
  // Six bytes are shorter than the eight-byte magic, so the file test refuses them.
  WriteFileBytes(dir / "six", Bytes{'b', 'p', 'l', 'i', 's', 't'});
  EXPECT_FALSE(TPList::IsBPList(dir / "six"));
  // A file that cannot be opened raises EFOpenError instead of answering false.
  EXPECT_THROW(TPList::IsBPList(dir / "missing"), rtl::EFOpenError);

  // Built from a path instead of a stream.
  TPList fromFile(dir / "lower.plist");
  EXPECT_TRUE(fromFile.PListRead());
  EXPECT_FALSE(fromFile.PListRead());  // read once

  // Each of these is refused: a byte-order mark before the declaration, a plist with no
  // declaration, a truncated magic and plain text.
  ReadText("\xEF\xBB\xBF<?xml version=\"1.0\"?><plist><dict/></plist>", false);  // a byte-order mark first
  ReadText("<plist><dict/></plist>", false);
  ReadText("bplis", false);
  ReadText("hello world", false);
}

TEST(PListRead, XmlDocumentIsGivenBackAsRead) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Build</key>\n\t<string>a &amp; b</string>\n\t<integer>7</integer>\n"
      "\t<key>Flags</key>\n\t<array><true/><false/><fill/><real> 1.5 </real></array>\n"
      "\t<key>Empty</key><string> </string>\n</dict>\n</plist>\n";
  auto doc = ReadText(text);
  EXPECT_EQ(doc->FPListType, ptPList);
  // The text of an XML document is given back byte for byte, with its CRLF, tabs and spacing, not
  // rebuilt from the tree.
  EXPECT_EQ(XmlOf(*doc), text);
  // The root's first child is the dict. Its children are values only, and each value carries its
  // key in FKey. That makes four children: three keyed values plus the keyless integer.
  const TPListObject& dict = *doc->FTopPListObject->FChildObjects.at(0);
  ASSERT_EQ(dict.FChildObjects.size(), 4u);
  EXPECT_EQ(dict.FChildObjects[0]->FValue, "a & b");
  // A value without its own key takes the key before it.
  EXPECT_EQ(dict.FChildObjects[1]->FKey, "Build");
  // The integer element's kind.
  EXPECT_EQ(dict.FChildObjects[1]->FType, 16);
  const TPListObject& flags = *dict.FChildObjects[2];
  ASSERT_EQ(flags.FChildObjects.size(), 4u);
  // A true element is stored as the text "True".
  EXPECT_EQ(flags.FChildObjects[0]->FValue, "True");
  EXPECT_EQ(flags.FChildObjects[2]->FType, 0);         // unknown names stay without kind
  EXPECT_EQ(flags.FChildObjects[3]->FValue, " 1.5 ");  // as written
  EXPECT_EQ(dict.FChildObjects[3]->FValue, " ");
}

TEST(PListRead, XmlRefusals) {
  ReadText("<?xml version=\"1.0\"?><plist><bogus/><dict/></plist>", false);  // unknown first element
  // An unknown element after the first one is let through.
  ReadText("<?xml version=\"1.0\"?><plist><dict/><bogus/></plist>", true);
  // Element names are matched with their letter case, so Plist is refused.
  ReadText("<?xml version=\"1.0\"?><Plist><dict/></Plist>", false);
  ReadText("<?xml version=\"1.0\"?><plist><dict></plist>", false);  // not well-formed
  // Two thousand nested arrays are refused although the document is well-formed, so nesting depth
  // is bounded.
  std::string deep = "<?xml version=\"1.0\"?><plist>";
  for (int i = 0; i < 2000; ++i) deep += "<array>";
  for (int i = 0; i < 2000; ++i) deep += "</array>";
  ReadText(deep + "</plist>", false);
}

TEST(PListRead, XmlLoadsNoDocumentTypeAndExpandsNoEntity) {
  TempDir dir;
  dir.Write("secret.txt", "SECRET");
  // The doctype declares an internal and an external entity, and neither may show up in any value.
  // The predefined &lt; and the character reference &#65; are still turned into < and A.
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY inner \"INNER\">"
      "<!ENTITY outer SYSTEM \"file://" +
      dir / "secret.txt" +
      "\">]>"
      "<plist><array><string>a&inner;b</string><string>&outer;</string>"
      "<string>&lt;&#65;</string></array></plist>";
  auto doc = ReadText(text);
  const TPListObject& array = *doc->FTopPListObject->FChildObjects.at(0);
  for (const auto& item : array.FChildObjects) {
    EXPECT_EQ(item->FValue.find("INNER"), std::string::npos);
    EXPECT_EQ(item->FValue.find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(array.FChildObjects.at(2)->FValue, "<A");
}

TEST(PListRead, HostileBinaryDocuments) {
  MessageBoxCatcher boxes;
  {
    // Object 0 is an array holding object 1. Object 1 is a dictionary whose only value is object 0
    // again, so the cycle must be refused rather than followed.
    RawBPlist raw;  // an array that holds itself through a dictionary
    raw.Add(ArrayObject({1}, 1));
    raw.Add(DictObject({2}, {0}, 1));
    raw.Add(AsciiObject("k"));
    ReadDoc(raw.Build({}), false);
  }
  {
    // Each array i holds object i+1 twice, so every level doubles the number of paths to the final
    // integer.
    RawBPlist raw;  // a chain of shared arrays: 2^40 links if expanded naively
    for (int i = 0; i < 40; ++i) raw.Add(ArrayObject({static_cast<uint64_t>(i + 1), static_cast<uint64_t>(i + 1)}, 1));
    raw.Add(IntObject(1, 1));
    ReadDoc(raw.Build({}), false);
  }
  {
    // A thousand arrays each hold the next. The 1001 objects do not fit one-byte references, so
    // the trailer declares two-byte ones.
    RawBPlist raw;  // nesting deeper than any real document
    for (int i = 0; i < 1000; ++i) raw.Add(ArrayObject({static_cast<uint64_t>(i + 1)}, 2));
    raw.Add(IntObject(1, 1));
    RawBPlist::Trailer trailer;
    trailer.refSize = 2;
    ReadDoc(raw.Build(trailer), false);
  }
  {
    // The array holds object 1 twice, object 77, which is past the last object, and object 4,
    // which has an invalid marker. The dictionary's second key, 9, also points past the end. Only
    // the two copies of the shared dictionary are shown, and exactly one box appears.
    RawBPlist raw;  // a shared dictionary and entries that point nowhere are fine
    raw.Add(ArrayObject({1, 1, 77, 4}, 1));
    raw.Add(DictObject({2, 9}, {3, 3}, 1));
    raw.Add(AsciiObject("k"));
    raw.Add(IntObject(5, 1));
    raw.Add({0x05});  // an invalid marker
    auto doc = ReadDoc(raw.Build({}));
    EXPECT_EQ(XmlOf(*doc), kHead +
                               "<array><dict><key>k</key><integer>5</integer></dict>"
                               "<dict><key>k</key><integer>5</integer></dict></array></plist>");
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error 9: 5"});
  }
  {
    // Ten thousand references to one 100000-byte data object would render to about 1.3 GB of
    // base64. PlistToXML answers nullptr instead of building that text.
    RawBPlist raw;  // one large data object shown ten thousand times
    raw.Add(ArrayObject(std::vector<uint64_t>(10000, 1), 1));
    Bytes data = CountedMarker(0x4, 100000);
    data.resize(data.size() + 100000, 0x41);
    raw.Add(data);
    auto doc = ReadDoc(raw.Build({}));
    EXPECT_EQ(doc->PlistToXML(), nullptr);
  }
  {
    RawBPlist raw;  // a top object that was not decoded
    // Marker byte 0 alone is not decoded as a top object, and a three-byte offset width is refused
    // as well.
    raw.Add({0x00});
    ReadDoc(raw.Build({}), false);
    RawBPlist::Trailer trailer;
    trailer.offsetSize = 3;  // this reader takes offsets of 1, 2, 4 and 8 bytes
    ReadDoc(raw.Build(trailer), false);
  }
}

class PListWriteTest : public ::testing::Test {
 protected:
  // Writes the document and reads the file back with plistlib.
  std::string WriteAndCheck(TPList& doc) {
    // Each call writes a new numbered file, because BPListWrite refuses a file that already
    // exists, as RefusalsAndBoxes shows.
    const std::string file = dir / ("out" + std::to_string(count++) + ".plist");
    EXPECT_TRUE(doc.BPListWrite(file));
    std::string error;
    // Gives plistlib's canonical text of the file, or nullopt with the error filled in. On failure
    // the empty string keeps the caller's comparison failing.
    auto seen = PlistlibCanonical(file, &error);
    EXPECT_TRUE(seen.has_value()) << error;
    // Kept so WrittenBytes reads back the file written last.
    written = file;
    return seen.value_or("");
  }
  Bytes WrittenBytes() { return testsupport::ReadBytes(written); }
  TempDir dir;
  std::string written;
  int count = 0;
};

TEST_F(PListWriteTest, UnchangedDocumentRoundTrips) {
  const PValue tree = PDict({{"ints", PArray({PInt(1), PInt(300), PInt(70000), PInt(1LL << 40), PInt(-5)})},
                             {"reals", PArray({PReal(0.1), PReal32(0.25f)})},
                             {"flags", PArray({PBool(true), PBool(false)})},
                             {"date", PDate(123456789.0)},
                             {"data", PData(Bytes(20, 7))},
                             {"text", PStr(std::string(40, 'x'))},
                             {"wide", PStr16("\xE2\x82\xAC uro")},
                             {"uids", PArray({PUID(0), PUID(300)})},
                             {"nested", PDict({{"a", PDict({{"b", PArray({})}})}})}});
  // The source bytes are kept for the record-by-record comparison below.
  const Bytes original = WriteBPlist(tree);
  auto doc = ReadDoc(original);
  const std::string xml = XmlOf(*doc);
  // The values must survive the write, and the rewritten file must render to the same XML as the
  // source.
  EXPECT_EQ(WriteAndCheck(*doc), Canonical(tree));
  auto again = ReadDoc(WrittenBytes());
  EXPECT_EQ(XmlOf(*again), xml);

  // Same objects in the same order with the same markers and data, except the single-precision real
  // that is written as a double; zeros in the unused trailer bytes.
  const Bytes rewritten = WrittenBytes();
  EXPECT_EQ(Bytes(rewritten.end() - 32, rewritten.end() - 26), Bytes(6, 0));
  // Both byte strings are read at the record level with TBPList, so their records can be matched
  // by object index.
  TBPList a, b;
  rtl::TMemoryStream sa, sb;
  LoadBytes(sa, original);
  LoadBytes(sb, rewritten);
  a.LoadFromStream(sa);
  b.LoadFromStream(sb);
  ASSERT_TRUE(a.BPListRead());
  ASSERT_TRUE(b.BPListRead());
  ASSERT_EQ(a.FBPlistRecords.size(), b.FBPlistRecords.size());
  for (const auto& [index, record] : a.FBPlistRecords) {
    const TBPListRecord& other = b.FBPlistRecords.at(index);
    EXPECT_EQ(record.BPListRecordType, other.BPListRecordType) << index;
    // The only record of type 32 with four data bytes is the single-precision real, and its
    // rewritten record must hold eight.
    if (record.BPListRecordType == 32 && record.FDataBytes.size() == 4) {
      EXPECT_EQ(other.FDataBytes.size(), 8u);
    } else {
      EXPECT_EQ(record.FDataBytes, other.FDataBytes) << index;
    }
  }
}

TEST_F(PListWriteTest, ChangingASharedStringCopiesIt) {
  // "same" is one object shown by both dictionaries.
  auto doc =
      ReadDoc(WriteBPlist(PDict({{"one", PDict({{"v", PStr("same")}})}, {"two", PDict({{"v", PStr("same")}})}})));
  // The count before the change, to show that exactly one object is added.
  const uint64_t before = doc->FTrailerObjectCount;
  TBPListLink* first = ValueLink(*doc, "one")->FChildObjects.at(0)->FInDictValue.get();
  // Setting the value the link already holds changes nothing, and the setter answers false.
  EXPECT_FALSE(doc->BPListSetAnsiString("same", first));
  // The string object is shared, so this link gets a new object while the shared one stays as it
  // was.
  EXPECT_TRUE(doc->BPListSetAnsiString("new", first));
  EXPECT_EQ(doc->FTrailerObjectCount, before + 1);
  EXPECT_EQ(first->GetString(), "new");
  EXPECT_FALSE(doc->BPListSetAnsiString("new", first));
  // The other dictionary still shows the old string.
  EXPECT_EQ(WriteAndCheck(*doc),
            Canonical(PDict({{"one", PDict({{"v", PStr("new")}})}, {"two", PDict({{"v", PStr("same")}})}})));
}

TEST_F(PListWriteTest, SettersStoreWhatTheFormatCanRead) {
  // Each entry starts in a form that its setter below must change, in kind, width or value.
  auto doc = ReadDoc(WriteBPlist(PDict({{"i", PInt(1)},
                                        {"neg", PInt(1)},
                                        {"f", PReal(1.0)},
                                        {"half", PReal(1.0)},
                                        {"d", PDate(0)},
                                        {"s", PStr("a")},
                                        {"w", PStr("b")},
                                        {"blob", PData({1})},
                                        {"t", PBool(false)},
                                        {"u", PBool(true)}})));
  EXPECT_TRUE(doc->BPListSetInt(100000, ValueLink(*doc, "i")));
  // A negative integer takes eight bytes, since narrower integers read as unsigned.
  EXPECT_TRUE(doc->BPListSetInt(-7, ValueLink(*doc, "neg")));
  EXPECT_EQ(ValueLink(*doc, "neg")->BPListObject()->FDataBytes.size(), 8u);
  EXPECT_TRUE(doc->BPListSetFloat(2.1, ValueLink(*doc, "f")));
  EXPECT_EQ(ValueLink(*doc, "f")->BPListObject()->FDataBytes.size(), 8u);  // never cut to single precision
  EXPECT_TRUE(doc->BPListSetFloat(2.5, ValueLink(*doc, "half")));
  EXPECT_TRUE(doc->BPListSetDate(rtl::EncodeDateTime(2040, 1, 2, 3, 4, 5, 0), ValueLink(*doc, "d")));
  // Setting the same date again answers false.
  EXPECT_FALSE(doc->BPListSetDate(rtl::EncodeDateTime(2040, 1, 2, 3, 4, 5, 0), ValueLink(*doc, "d")));
  EXPECT_TRUE(doc->BPListSetAnsiString("\xC3\xA9t\xC3\xA9", ValueLink(*doc, "s")));  // not ASCII: UTF-16
  EXPECT_TRUE(doc->BPListSetWideString("wide", ValueLink(*doc, "w")));
  // Setting the same bytes a second time answers false, as for the date.
  EXPECT_TRUE(doc->BPListSetData({9, 8, 7}, ValueLink(*doc, "blob")));
  EXPECT_FALSE(doc->BPListSetData({9, 8, 7}, ValueLink(*doc, "blob")));
  EXPECT_TRUE(doc->BPListSetTrue(ValueLink(*doc, "t")));
  EXPECT_FALSE(doc->BPListSetTrue(ValueLink(*doc, "t")));
  EXPECT_TRUE(doc->BPListSetFalse(ValueLink(*doc, "u")));
  // The date in seconds since 2001: Unix seconds minus 978307200, which is the Unix time of 1
  // January 2001.
  const double date = static_cast<double>(rtl::DateTimeToUnix(rtl::EncodeDateTime(2040, 1, 2, 3, 4, 5, 0)) - 978307200);
  EXPECT_EQ(WriteAndCheck(*doc), Canonical(PDict({{"i", PInt(100000)},
                                                  {"neg", PInt(-7)},
                                                  {"f", PReal(2.1)},
                                                  {"half", PReal(2.5)},
                                                  {"d", PDate(date)},
                                                  {"s", PStr("\xC3\xA9t\xC3\xA9")},
                                                  {"w", PStr("wide")},
                                                  {"blob", PData({9, 8, 7})},
                                                  {"t", PBool(true)},
                                                  {"u", PBool(false)}})));
}

TEST_F(PListWriteTest, WidthsFollowTheGrownDocument) {
  // 250 objects fit one-byte references; the copies below push the count past 255.
  std::vector<PValue> items;
  for (int i = 0; i < 20; ++i) items.push_back(PInt(i));
  std::vector<std::pair<std::string, PValue>> entries;
  for (int i = 0; i < 100; ++i) entries.emplace_back("k" + std::to_string(i), PStr("shared"));
  // The hundred values all share one string object.
  auto doc = ReadDoc(WriteBPlist(PDict(entries)));
  EXPECT_EQ(doc->FTrailerObjectRefSize, 1);
  std::vector<std::pair<std::string, PValue>> expected;
  int n = 0;
  // Each value is renamed to its own string. The shared object is copied for each rename, so every
  // rename adds an object.
  for (auto& key : doc->FTopBPListLink->FChildObjects) {
    EXPECT_TRUE(doc->BPListSetAnsiString("v" + std::to_string(n), key->FInDictValue.get()));
    expected.emplace_back("k" + std::to_string(n), PStr("v" + std::to_string(n)));
    ++n;
  }
  // The first sixty keys are renamed too, each through a copy.
  for (int i = 0; i < 60; ++i) {  // shared keys renamed: copies of the key strings
    TBPListLink* key = doc->FTopBPListLink->FChildObjects[static_cast<size_t>(i)].get();
    key->BPListObject()->FLinkers.push_back(nullptr);  // pretend another place shows it
    doc->BPListSetAnsiString("key" + std::to_string(i), key);
    expected[static_cast<size_t>(i)].first = "key" + std::to_string(i);
  }
  // The object count has grown past what one-byte references can address.
  EXPECT_GT(doc->FTrailerObjectCount, 255u);
  EXPECT_EQ(WriteAndCheck(*doc), Canonical(PDict(expected)));
  // The writer picks the reference width from the grown count, so it writes two-byte references.
  EXPECT_EQ(doc->FTrailerObjectRefSize, 2);
}

TEST_F(PListWriteTest, UIDKeepsItsFormAndFollowsItsInteger) {
  auto doc = ReadDoc(WriteBPlist(KeyedArchive({PStr("x")}, 1)));
  // The value under $top's first key is a UID, which has the same dict shape as its XML form. Its
  // first value link is the integer the UID holds.
  TBPListLink* root = ValueLink(*doc, "$top")->FChildObjects.at(0)->FInDictValue.get();
  TBPListLink* number = root->FChildObjects.at(0)->FInDictValue.get();
  EXPECT_EQ(number->GetString(), "1");
  EXPECT_TRUE(doc->BPListSetInt(70000, number));
  const std::string seen = WriteAndCheck(*doc);
  // The UID keeps its form and now holds 70000, which plistlib reports as u:70000.
  EXPECT_NE(seen.find("u:70000"), std::string::npos) << seen;
}

TEST_F(PListWriteTest, RefusalsAndBoxes) {
  MessageBoxCatcher boxes;
  auto doc = ReadDoc(WriteBPlist(PArray({PNull(), PInt(1)})));
  // An existing target is refused, and one box reports it.
  WriteFileBytes(dir / "exists.plist", {1});
  EXPECT_FALSE(doc->BPListWrite(dir / "exists.plist"));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Same File Already Exist"});
  // A null keeps its place, so the offsets stay right.
  EXPECT_EQ(WriteAndCheck(*doc), "[n,1]");
  // The null is reported in a box as not linked, yet it is still written.
  EXPECT_EQ(boxes.texts.back(), "Object Not Linked?");
  auto xml = ReadText("<?xml version=\"1.0\"?><plist><dict/></plist>");
  // BPListWrite refuses a document that was read from XML.
  EXPECT_FALSE(xml->BPListWrite(dir / "xml.plist"));
}

TEST_F(PListWriteTest, XmlTreeSettersAndWriter) {
  auto doc = ReadText(
      "<?xml version=\"1.0\"?><plist><dict><key>n</key><integer>1</integer>"
      "<key>b</key><false/><key>s</key><string>x</string><key>d</key><data>AA==</data>"
      "<key>when</key><date>2001-01-01T00:00:00Z</date><key>r</key><real>1</real>"
      "<key>list</key><array><string>i</string></array></dict></plist>");
  // The dict's values in document order, each carrying its key in FKey.
  auto& entries = doc->FTopPListObject->FChildObjects.at(0)->FChildObjects;
  // Setting the value the entry already holds answers false.
  EXPECT_FALSE(doc->PListSetInt(1, entries[0].get()));
  EXPECT_TRUE(doc->PListSetInt(2, entries[0].get()));
  EXPECT_TRUE(doc->PListSetTrue(entries[1].get()));
  EXPECT_FALSE(doc->PListSetTrue(entries[1].get()));
  // The writer escapes the <, so plistlib reads back a<b.
  EXPECT_TRUE(doc->PlistSetString("a<b", entries[2].get()));
  EXPECT_TRUE(doc->PlistSetData({1, 2, 3}, entries[3].get()));
  EXPECT_TRUE(doc->PListSetDate(rtl::EncodeDateTime(2020, 5, 6, 7, 8, 9, 0), entries[4].get()));
  EXPECT_TRUE(doc->PListSetFloat(0.5, entries[5].get()));
  const std::string file = dir / "tree.plist";
  ASSERT_TRUE(doc->PListWrite(file));
  MessageBoxCatcher boxes;
  // PListWrite refuses an existing file just as BPListWrite does.
  EXPECT_FALSE(doc->PListWrite(file));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Same File Already Exist"});
  std::string error;
  auto seen = PlistlibCanonical(file, &error);
  ASSERT_TRUE(seen.has_value()) << error;
  EXPECT_EQ(
      *seen,
      Canonical(PDict({{"n", PInt(2)},
                       {"b", PBool(true)},
                       {"s", PStr("a<b")},
                       {"d", PData({1, 2, 3})},
                       {"when", PDate(rtl::DateTimeToUnix(rtl::EncodeDateTime(2020, 5, 6, 7, 8, 9, 0)) - 978307200.0)},
                       {"r", PReal(0.5)},
                       {"list", PArray({PStr("i")})}})));
}

}  // namespace
}  // namespace lumora
