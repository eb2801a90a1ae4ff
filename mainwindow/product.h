#pragma once
// The product's fixed names and numbers, shared by the program body, the main form and its settings.
namespace lumora {

// Name of the single-instance lock and of the settings key.
inline constexpr const char* kProductName = "Vorlan Lumora Deck";
// Application title and the first status caption.
inline constexpr const char* kProductDisplayName = "Vorlan Lumora Deck&Go";
// Folder name under the data and save folders.
inline constexpr const char* kProductFolderName = "Vorlan Lumora";
inline constexpr const char* kProductVersion = "4.2.0.0";
inline constexpr int kProductNumber = 15;

// Other programs find the main window by these two.
inline constexpr const char* kMainWindowClass = "TFormMain";
inline constexpr const char* kMainWindowCaption = "vorlanlumora";

// Settings: key under HKEY_CURRENT_USER and its values.
inline constexpr const char* kSettingsKey = "\\Software\\Vorlan Lumora Deck";
inline constexpr const char* kSettingRunningVersion = "RV15";  // "RV" followed by the product number
inline constexpr const char* kSettingSaveFolder = "SP";
inline constexpr const char* kSettingLanguage = "LA";

// The maker's web site; the privacy and disk-full pages live under a host kept in the settings so that a
// moved site needs no new build.
inline constexpr const char* kSettingWebHost = "WebHost";
inline constexpr const char* kDefaultWebHost = "https://www.vorlan.com/";

}  // namespace lumora
