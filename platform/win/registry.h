#pragma once
// A settings store with the shape and manners of the Windows registry, kept in one JSON file per hive.
//
// Hives: HKEY_CURRENT_USER is <config>/lumora/registry-user.json, HKEY_LOCAL_MACHINE is
// <config>/lumora/registry-machine.json, <config> being $XDG_CONFIG_HOME or ~/.config; the variable
// LUMORA_REGISTRY_DIR, when set, names the folder that holds both files instead.
//
// Every call reads the file afresh, so a second TRegistry (in this or another process) sees what the first
// one wrote. Writes take an exclusive flock on "<file>.lock", re-read the file, change it and replace it
// atomically (temporary file + rename). A file that cannot be parsed reads as an empty hive; the first write
// after that moves it aside to "<file>.bad" before writing a new one.
//
// Key paths use "\" between names. A path starting with "\" is taken from the hive's root, any other from
// the open key (from the root when none is open), as TRegistry does. Key and value names are compared
// without regard to ASCII letter case; the case of the first writer is kept.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace win {

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// Raised for a write that fails, a value read as the wrong type, and ReadInteger of a missing value.
class ERegistryException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TRegistry {
 public:
  TRegistry();  // RootKey = HKEY_CURRENT_USER, no key open
  ~TRegistry() = default;
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  // Closes the open key. Raises for a root other than the two hives.
  void SetRootKey(HKEY root);
  // The open key's path from the root, without a leading "\"; "" for the root itself or when none is open.
  const std::string& CurrentPath() const { return FCurrentPath; }
  bool HasCurrentKey() const { return FKeyOpen; }

  // Opens the key (creating it and its parents with canCreate). False when it does not exist and may not be
  // created; raises when creating it fails.
  bool OpenKey(const std::string& key, bool canCreate);
  // Opens an existing key for reading only: every write through it raises.
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();

  bool KeyExists(const std::string& key) const;
  // Creates the key and its parents; true when it exists afterwards. Raises when the file cannot be written.
  bool CreateKey(const std::string& key);
  // Deletes the key with everything below it; false when it did not exist.
  bool DeleteKey(const std::string& key);

  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  TRegDataType GetDataType(const std::string& name) const;  // rdUnknown when missing
  std::vector<std::string> GetValueNames() const;           // in the order they were first written
  std::vector<std::string> GetKeyNames() const;             // sub-keys of the open key

  // A missing value (or no open key) reads as ""; a value of another type raises.
  std::string ReadString(const std::string& name) const;
  void WriteString(const std::string& name, const std::string& value);

  // A missing value or one of another type raises; TryReadInteger returns false instead.
  std::int32_t ReadInteger(const std::string& name) const;
  bool TryReadInteger(const std::string& name, std::int32_t& value) const;
  void WriteInteger(const std::string& name, std::int32_t value);

  // The stored bytes: none for a missing value; a value of another type raises.
  std::vector<std::uint8_t> ReadBinaryData(const std::string& name) const;
  // Delphi form: copies the bytes into buffer and returns their count (0 for a missing value); raises when
  // the value is of another type or larger than bufSize.
  int ReadBinaryData(const std::string& name, void* buffer, int bufSize) const;
  void WriteBinaryData(const std::string& name, const void* buffer, int bufSize);
  void WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data);

  // The file that holds a hive, for diagnostics and tests.
  static std::string HiveFileName(HKEY root);

 private:
  std::vector<std::string> ResolvePath(const std::string& key) const;
  void RequireWritableKey(const std::string& name) const;

  HKEY FRootKey = HKEY_CURRENT_USER;
  bool FKeyOpen = false;
  bool FReadOnly = false;
  std::vector<std::string> FCurrentKey;
  std::string FCurrentPath;
};

}  // namespace win
