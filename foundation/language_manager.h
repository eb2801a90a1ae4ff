#pragma once
// The interface texts of the main program: English defaults in the code, overridden by the language file
// beside the program (the program's file name, ".", the language, ".dat": "Lumora.en.dat"), a JSON object
// of modules, each an object of texts by decimal number. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/rtl/object.h"

namespace lumora {

class TLanguageManager : public rtl::TObject {
 public:
  static TLanguageManager* GetInstance();
  // Frees the instance when it exists (at shutdown).
  static void FreeInstance();
  ~TLanguageManager() override;
  TLanguageManager(const TLanguageManager&) = delete;
  TLanguageManager& operator=(const TLanguageManager&) = delete;

  const std::string& CurrentLanguage() const { return FCurrentLanguage; }
  // Taken only when it is one of the available languages; an empty language becomes "en".
  void SetCurrentLanguage(const std::string& Value);
  const std::vector<std::string>& AvailableLanguages() const { return FAvailableLanguages; }
  void AddAvailableLanguage(const std::string& Value);
  // The generation of the texts; controls compare their copy with it to know whether theirs are current.
  int32_t LanguageValue() const { return FLanguageValue; }

  // The language file of the current language in the controller's "InstalledDir".
  std::string LanguageFileName() const;
  // Reads that file when it exists. A file that cannot be read or is no JSON object of modules leaves
  // the texts loaded before untouched.
  void LoadLanguage();
  void SaveLanguage(const std::string& FileName);

  // The text Index of Module (which becomes the current module), else DefaultValue.
  std::string GetLanguage(const std::string& Module, int32_t Index, const std::string& DefaultValue);
  // The same in the current module.
  std::string GetLanguage(int32_t Index, const std::string& DefaultValue);
  void SetCurrentModule(const std::string& Module) { FCurrentModule = Module; }
  const std::string& CurrentModule() const { return FCurrentModule; }

 private:
  TLanguageManager();
  static TLanguageManager* FInstance;

  std::vector<std::string> FAvailableLanguages;
  std::string FCurrentLanguage;
  int32_t FLanguageValue = 1;
  std::string FCurrentModule;
  nlohmann::json FLanguages;
};

}  // namespace lumora
