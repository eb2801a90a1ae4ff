/*
 * Keeps one lazily created manager whose texts come from a JSON file named after the running
 * executable and the current language in the installed folder. SetCurrentLanguage picks which file
 * LanguageFileName names. LoadLanguage then replaces all texts at once. GetLanguage looks texts up
 * by module and decimal index, and remembers the module for the overload that takes only an index.
 */
#include "foundation/language_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/debug_log.h"
#include "foundation/shared_settings.h"
#include "platform/rtl/file_io.h"

namespace lumora {

namespace {

// The running program's file name, without its folder.
std::string ProgramFileName() {
  char buffer[4096];
  // One byte of the buffer is held back, and readlink adds no terminator, so the string is built
  // from its length n. When the read fails, the name falls back to "Lumora".
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "Lumora";
  const std::string path(buffer, static_cast<size_t>(n));
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

TLanguageManager* TLanguageManager::FInstance = nullptr;

TLanguageManager* TLanguageManager::GetInstance() {
  if (FInstance == nullptr) FInstance = new TLanguageManager();
  return FInstance;
}

void TLanguageManager::FreeInstance() { delete FInstance; }

TLanguageManager::TLanguageManager()
    : FAvailableLanguages{"en"}, FCurrentLanguage("en"), FLanguages(nlohmann::json::object()) {}

TLanguageManager::~TLanguageManager() {
  // The pointer is cleared only when this is the registered instance, so FreeInstance followed by
  // GetInstance builds a fresh manager.
  if (FInstance == this) FInstance = nullptr;
}

void TLanguageManager::SetCurrentLanguage(const std::string& Value) {
  if (std::find(FAvailableLanguages.begin(), FAvailableLanguages.end(), Value) != FAvailableLanguages.end()) {
    FCurrentLanguage = Value;
  }
  // This is reached only when an empty string was added as available and then chosen.
  if (FCurrentLanguage.empty()) FCurrentLanguage = "en";
}

void TLanguageManager::AddAvailableLanguage(const std::string& Value) { FAvailableLanguages.push_back(Value); }

std::string TLanguageManager::LanguageFileName() const {
  const std::string folder = settings::InstalledDir();
  // No separator is added, so InstalledDir must end in "/": "/opt/app/" + "Lumora" + ".de.dat".
  return folder + ProgramFileName() + "." + FCurrentLanguage + ".dat";
}

void TLanguageManager::LoadLanguage() {
  const std::string fileName = LanguageFileName();
  std::string text;
  if (!rtl::ReadWholeFile(fileName, text)) {
    // No file (or a folder, a pipe) under that name is no language file: the defaults stay, quietly.
    if (errno != ENOENT && errno != EISDIR && errno != EINVAL) DebugLog("LoadLanguage: cannot open " + fileName, 1);
    return;
  }
  // Parsed aside and swapped in only when whole, so a broken file keeps the texts shown until now.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    DebugLog("LoadLanguage: malformed " + fileName, 1);
    return;
  }
  FLanguages.swap(parsed);
}

void TLanguageManager::SaveLanguage(const std::string& /*FileName*/) {}

std::string TLanguageManager::GetLanguage(const std::string& Module, int32_t Index, const std::string& DefaultValue) {
  // The module becomes current even when the file lacks it.
  FCurrentModule = Module;
  auto module = FLanguages.find(Module);
  if (module == FLanguages.end() || !module->is_object()) return DefaultValue;
  // Keys are decimal strings, so Index 10 looks up "10". A value that is not a string counts as
  // missing.
  auto text = module->find(std::to_string(Index));
  if (text == module->end() || !text->is_string()) return DefaultValue;
  return text->get<std::string>();
}

std::string TLanguageManager::GetLanguage(int32_t Index, const std::string& DefaultValue) {
  return GetLanguage(FCurrentModule, Index, DefaultValue);
}

}  // namespace lumora
