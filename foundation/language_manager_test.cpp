/*
 * Runs the language manager against real files in a temporary folder that is set as the installed
 * folder. The files are named after this test executable, the way the program's own would be. Each
 * test writes a file, calls LoadLanguage and checks the lookups. TearDown frees the singletons so
 * the next test starts from the English defaults with no texts.
 */
#include "foundation/language_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/common_controller.h"
#include "foundation/shared_settings.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

class LanguageTest : public ::testing::Test {
 protected:
  // SetUp runs after member initialization, so dir already names the temporary folder here.
  void SetUp() override { settings::SetInstalledDir(dir); }
  void TearDown() override {
    TLanguageManager::FreeInstance();
    // Both singletons are freed so the next test's GetInstance starts from the defaults rather
    // than this test's language and texts.
    TCommonController::FreeInstance();
  }
  // The file beside "the program", which here is this test executable.
  std::string FileFor(const std::string& language) {
    return dir + fs::read_symlink("/proc/self/exe").filename().string() + "." + language + ".dat";
  }
  void Write(const std::string& text, const std::string& language = "en") {
    std::ofstream(FileFor(language), std::ios::binary) << text;
  }
  TLanguageManager& L() { return *TLanguageManager::GetInstance(); }
  // tmp is declared before dir, so it already exists when dir is initialized from its path.
  const testsupport::TempDir tmp{"lumora_lang"};
  const std::string dir = tmp.Path() + "/";
};

TEST_F(LanguageTest, FileNameIsBuiltFromTheProgramName) {
  EXPECT_EQ(L().LanguageFileName(), FileFor("en"));
  // This holds only while the test binary keeps this exact name.
  EXPECT_EQ(fs::path(L().LanguageFileName()).filename().string(), "foundation_language_manager_test.en.dat");
}

TEST_F(LanguageTest, WithoutAFileEveryLookupGivesItsDefault) {
  L().LoadLanguage();
  EXPECT_EQ(L().GetLanguage("common", 3, "Default three"), "Default three");
  EXPECT_EQ(L().GetLanguage(4, "Four"), "Four");
}

TEST_F(LanguageTest, TextsComeFromTheFile) {
  Write(R"({"common": {"3": "Copy", "10": "Cancel"}, "panelitunescache": {"3": "Open"}, "odd": {"1": 5}})");
  L().LoadLanguage();
  EXPECT_EQ(L().GetLanguage("common", 3, "x"), "Copy");
  EXPECT_EQ(L().GetLanguage("common", 4, "default 4"), "default 4");
  EXPECT_EQ(L().GetLanguage(10, "x"), "Cancel");  // the current module is now "common"
  EXPECT_EQ(L().GetLanguage("panelitunescache", 3, "x"), "Open");
  EXPECT_EQ(L().CurrentModule(), "panelitunescache");
  EXPECT_EQ(L().GetLanguage("missing", 3, "m"), "m");
  EXPECT_EQ(L().GetLanguage("odd", 1, "not a text"), "not a text");
  L().SetCurrentModule("common");
  EXPECT_EQ(L().GetLanguage(3, "x"), "Copy");
}

TEST_F(LanguageTest, EscapesAreResolved) {
  Write(
      "\xEF\xBB\xBF"  // a byte-order mark is tolerated
      R"({"common": {"1": "Say \"hi\"\\now", "2": "caf\u00e9 \ud83d\ude00", "3": "two\nlines\t."}})");
  L().LoadLanguage();
  EXPECT_EQ(L().GetLanguage("common", 1, ""), "Say \"hi\"\\now");
  EXPECT_EQ(L().GetLanguage("common", 2, ""), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(L().GetLanguage("common", 3, ""), "two\nlines\t.");
}

TEST_F(LanguageTest, ABrokenFileKeepsThePreviousTexts) {
  const char* broken[] = {
      R"({"common": {"3": "Half)",            // cut off
      R"(["common", "3"])",                   // no object of modules
      R"({"common": {"3": "bad \x"}})",       // bad escape
      "{\"common\": {\"3\": \"\xFF\xFE\"}}",  // not UTF-8
      "",
  };
  for (const char* text : broken) {
    SCOPED_TRACE(text);
    // The instance is freed first so the defaults check sees no texts left from the previous pass,
    // which ended with "Good" loaded.
    TLanguageManager::FreeInstance();
    Write(text);
    L().LoadLanguage();
    EXPECT_EQ(L().GetLanguage("common", 3, "default"), "default");

    // A good file is loaded and then overwritten by the broken one, so the check that follows
    // shows the failed load kept "Good".
    Write(R"({"common": {"3": "Good"}})");
    L().LoadLanguage();
    Write(text);
    L().LoadLanguage();
    EXPECT_EQ(L().GetLanguage("common", 3, "default"), "Good");
  }
  // A file that went away leaves the texts as they were, too.
  fs::remove(FileFor("en"));
  L().LoadLanguage();
  EXPECT_EQ(L().GetLanguage("common", 3, "default"), "Good");
}

TEST_F(LanguageTest, OnlyAvailableLanguagesAreTaken) {
  EXPECT_EQ(L().CurrentLanguage(), "en");
  // The text generation starts at 1, and nothing in this code changes it.
  EXPECT_EQ(L().LanguageValue(), 1);
  L().SetCurrentLanguage("de");
  EXPECT_EQ(L().CurrentLanguage(), "en");
  L().AddAvailableLanguage("de");
  L().SetCurrentLanguage("de");
  EXPECT_EQ(L().CurrentLanguage(), "de");
  EXPECT_EQ(L().LanguageFileName(), FileFor("de"));
  // Both files exist, so getting "Kopieren" proves the file name follows the current language.
  Write(R"({"common": {"1": "Kopieren"}})", "de");
  Write(R"({"common": {"1": "Copy"}})", "en");
  L().LoadLanguage();
  EXPECT_EQ(L().GetLanguage("common", 1, ""), "Kopieren");
  L().SetCurrentLanguage("EN");  // compared exactly
  EXPECT_EQ(L().CurrentLanguage(), "de");
  // Once an empty language is available, it is accepted and then replaced by "en".
  L().AddAvailableLanguage("");
  L().SetCurrentLanguage("");
  EXPECT_EQ(L().CurrentLanguage(), "en");
}

}  // namespace
}  // namespace lumora
