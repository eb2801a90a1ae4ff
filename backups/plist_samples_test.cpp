// Real property lists from $LUMORA_SAMPLES/plist: each <name>.plist comes with <name>.json stating the
// keys of its root dictionary and, optionally, the file whose text PlistToXML must give.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "backups/bplist.h"
#include "backups/plist.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; binary mode keeps the text unchanged for the exact XML
// comparison.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// Turns GetString's XML escapes back into text so keys compare with the JSON; "&amp;" goes last,
// so "&amp;lt;" becomes "&lt;" rather than "<".
std::string Unescape(std::string text) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}}) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  }
  return text;
}

// One sample against its description; a failure here ends only this sample's check.
void CheckSample(const fs::path& folder, const fs::path& plistFile, const fs::path& jsonFile) {
  const nlohmann::json expected = nlohmann::json::parse(ReadAll(jsonFile));
  TPList document(plistFile.string());
  ASSERT_TRUE(document.PListRead());
  std::set<std::string> keys;
  // In a binary document, the root link's children are the dictionary's key links, so their text
  // gives the key names.
  if (document.FPListType == ptBPList) {
    for (const auto& key : document.FTopBPListLink->FChildObjects) keys.insert(Unescape(key->GetString()));
    // The stand-alone reader finds the same keys.
    TBPList reader(plistFile.string());
    ASSERT_TRUE(reader.BPListRead());
    TBPListRecord top, value;
    // Cross-check: the stand-alone reader must find each expected root key by key lookup in the
    // top object's record.
    ASSERT_TRUE(reader.GetBPListRecord(static_cast<int64_t>(reader.FTrailerTopObjectIndex), top));
    for (const auto& key : expected.at("root_keys")) {
      EXPECT_TRUE(reader.GetBPListRecordInDictByKey(key.get<std::string>(), top, value)) << key;
    }
  } else {
    // In an XML document, the top object is the "plist" root; its first child is taken as the root
    // dictionary, whose children carry their keys in FKey.
    ASSERT_FALSE(document.FTopPListObject->FChildObjects.empty());
    for (const auto& object : document.FTopPListObject->FChildObjects.at(0)->FChildObjects) {
      keys.insert(object->FKey);
    }
  }
  // Every key the description names must be found; extra keys in the document are allowed.
  for (const auto& key : expected.at("root_keys")) EXPECT_TRUE(keys.count(key.get<std::string>())) << key;
  if (expected.contains("xml")) {
    // The document keeps ownership of the stream; its bytes must equal the named file byte for
    // byte.
    rtl::TMemoryStream* xml = document.PlistToXML();
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(xml->Memory()), static_cast<size_t>(xml->Size())),
              ReadAll(folder / expected.at("xml").get<std::string>()));
  }
}

TEST(PListSamples, RootKeysAndXmlText) {
  const char* root = std::getenv("LUMORA_SAMPLES");
  if (!root || !*root) GTEST_SKIP() << "LUMORA_SAMPLES is not set";
  const fs::path folder = fs::path(root) / "plist";
  if (!fs::is_directory(folder)) GTEST_SKIP() << folder << " does not exist";
  int checked = 0;
  // Only .plist files with a .json beside them are checked; other files are passed over.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".plist") continue;
    const fs::path jsonFile = fs::path(entry.path()).replace_extension(".json");
    if (!fs::exists(jsonFile)) continue;
    SCOPED_TRACE(entry.path().string());
    try {
      CheckSample(folder, entry.path(), jsonFile);
    } catch (const std::exception& ex) {
      ADD_FAILURE() << ex.what();  // e.g. a malformed description; the other samples still run
    }
    ++checked;
  }
  // Skips when no sample was checked, so an empty folder is not reported as a pass.
  if (checked == 0) GTEST_SKIP() << "no samples in " << folder;
}

}  // namespace
}  // namespace lumora
