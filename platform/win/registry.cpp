/*
 * Stores a registry-like tree of keys and typed values as JSON, in one file per root, user or
 * machine, under a per-user config folder. Every read loads and parses the whole file without
 * locking. Every write goes through ModifyHive, which takes an flock on a sibling ".lock" file,
 * reloads the hive, applies the edit and replaces the file atomically, so concurrent writers in
 * different processes cannot lose each other's changes. TRegistry holds only a root, the path of
 * the open key and a read-only flag. A path is resolved relative to the open key, or from the root
 * when it starts with a backslash. Key and value names match without regard to ASCII case.
 */
#include "platform/win/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/rtl/file_io.h"

namespace win {

namespace {

using Json = nlohmann::ordered_json;

// A key node is {"keys": {name: node}, "values": {name: {"type": t, "data": d}}}.
constexpr const char* kKeys = "keys";
constexpr const char* kValues = "values";

// Every node needs both members: IsValidKey rejects a node without them, and the lookups index
// them directly.
Json EmptyKey() { return Json{{kKeys, Json::object()}, {kValues, Json::object()}}; }

// Folds only ASCII A–Z, so "Foo" and "fOO" match, while other bytes, including UTF-8 ones, must be
// identical.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The member of an object whose name matches without regard to case, or end().
Json::iterator FindName(Json& object, const std::string& name) {
  // A linear scan in stored order. If a hand-edited file holds both "A" and "a", the first one
  // found is the one used.
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (SameName(it.key(), name)) return it;
  }
  return object.end();
}

// The data must fit the type. Binary data must be hex of even length, so "0aF" is rejected. Any
// other type name makes the whole hive count as corrupt.
bool IsValidValue(const Json& v) {
  if (!v.is_object() || !v.contains("type") || !v.contains("data")) return false;
  const Json& t = v["type"];
  const Json& d = v["data"];
  if (t == "string") return d.is_string();
  if (t == "integer") return d.is_number_integer();
  if (t == "binary") {
    if (!d.is_string()) return false;
    const std::string& hex = d.get_ref<const std::string&>();
    if (hex.size() % 2 != 0) return false;
    for (char c : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  return false;
}

// The depth cap of 512 bounds the recursion on a hostile or broken file. Empty subkey names are
// rejected because SplitKey never yields one, but value names are not checked.
bool IsValidKey(const Json& node, int depth) {
  if (depth > 512 || !node.is_object()) return false;
  if (!node.contains(kKeys) || !node.contains(kValues)) return false;
  const Json& keys = node[kKeys];
  const Json& values = node[kValues];
  if (!keys.is_object() || !values.is_object()) return false;
  for (const auto& [name, sub] : keys.items()) {
    if (name.empty() || !IsValidKey(sub, depth + 1)) return false;
  }
  for (const auto& [name, v] : values.items()) {
    if (!IsValidValue(v)) return false;
  }
  return true;
}

// LUMORA_REGISTRY_DIR wins whenever it is non-empty. XDG_CONFIG_HOME is honoured only when it is
// absolute. Without HOME the result is "/.config/lumora".
std::string ConfigBase() {
  if (const char* dir = std::getenv("LUMORA_REGISTRY_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::string(xdg) + "/lumora";
  }
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/lumora";
}

// Only the two roots have a file. SetRootKey relies on the throw to reject any other root.
std::string HiveFile(HKEY root) {
  if (root == HKEY_CURRENT_USER) return ConfigBase() + "/registry-user.json";
  if (root == HKEY_LOCAL_MACHINE) return ConfigBase() + "/registry-machine.json";
  throw ERegistryException("Unknown registry root key");
}

// mkdir -p with 0700 for the folders it creates.
bool MakeFolders(const std::string& dir) {
  // Each prefix ending before a '/' is made in turn. For "/a/b" these are "/a" and then "/a/b".
  // The search starts one past the last slash found, so the leading '/' never yields an empty
  // part. Existing folders keep their mode.
  std::string part;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    part = dir.substr(0, pos);
    if (part.empty()) continue;
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also returned for an existing non-folder, so the final stat is what proves dir is a
  // folder.
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Unreadable: the file is there but could not be read (permissions, I/O error); it must not be written over.
enum class LoadState { Missing, Ok, Corrupt, Unreadable };

// Missing and corrupt hives both read as an empty tree, so readers see no keys instead of an
// error. Only the state tells them apart.
Json LoadHive(const std::string& file, LoadState* state) {
  std::string text;
  if (!rtl::ReadWholeFile(file, text)) {
    // A folder or other non-file in the hive's place is as unusable as a corrupt hive, and is kept aside
    // the same way.
    *state = errno == ENOENT                      ? LoadState::Missing
             : errno == EISDIR || errno == EINVAL ? LoadState::Corrupt
                                                  : LoadState::Unreadable;
    return EmptyKey();
  }
  // Parsing without exceptions yields a discarded value on malformed text instead of throwing.
  Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded() || !IsValidKey(root, 0)) {
    *state = LoadState::Corrupt;
    return EmptyKey();
  }
  *state = LoadState::Ok;
  return root;
}

// Used by every reader. It takes no lock and drops the state, so even an unreadable hive reads as
// empty. The atomic replace on save means a reader sees either the old file or the new one, never
// a part.
Json LoadHive(HKEY root) {
  LoadState state;
  return LoadHive(HiveFile(root), &state);
}

// Settings may hold what only their user should read: the hive is the owner's alone.
void SaveAtomically(const std::string& file, const Json& root) {
  // The dump ends with a newline and is written with owner-only access.
  if (!rtl::ReplaceFileAtomically(file, root.dump(2) + "\n", rtl::TFileAccess::faPrivate)) {
    throw ERegistryException("Failed to write " + file + ": " + std::strerror(errno));
  }
}

// Runs edit on the hive under the cross-process write lock and saves the result when edit returns true.
template <typename Edit>
void ModifyHive(HKEY rootKey, Edit edit) {
  // Order matters: the folder must exist before the lock file can be created, and the hive is
  // loaded only after the lock is held, so the edit always works on the latest saved tree.
  const std::string file = HiveFile(rootKey);
  const std::string dir = file.substr(0, file.rfind('/'));
  if (!MakeFolders(dir)) throw ERegistryException("Failed to create " + dir + ": " + std::strerror(errno));
  const std::string lockName = file + ".lock";
  // Closing the only descriptor (when `lock` goes) releases the flock.
  const rtl::TFileHandle lock = rtl::OpenFile(lockName, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!lock) throw ERegistryException("Failed to open " + lockName + ": " + std::strerror(errno));
  // flock can be interrupted by a signal, so it is retried for EINTR only.
  while (flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw ERegistryException("Failed to lock " + lockName + ": " + std::strerror(errno));
  }
  LoadState state;
  Json root = LoadHive(file, &state);
  if (state == LoadState::Unreadable) {
    throw ERegistryException("Failed to read " + file + ": " + std::strerror(errno));
  }
  // An edit that changes nothing returns false. Nothing is then written, and a corrupt file is
  // left in place.
  if (!edit(root)) return;
  if (state == LoadState::Corrupt) {
    // Keep what could not be read for a person to look at rather than losing it to this write.
    const std::string bad = file + ".bad";
    std::fprintf(stderr, "registry: %s could not be read; kept as %s\n", file.c_str(), bad.c_str());
    // rename replaces an earlier ".bad" file, so only the latest unreadable hive is kept.
    if (rename(file.c_str(), bad.c_str()) != 0) {
      throw ERegistryException("Failed to move aside " + file + ": " + std::strerror(errno));
    }
  }
  SaveAtomically(file, root);
}

// The node at path, or nullptr.
Json* FindKey(Json& root, const std::vector<std::string>& path) {
  // An empty path gives the root node itself. A validated hive always has "keys", so the lookup
  // below creates no members.
  Json* node = &root;
  for (const std::string& name : path) {
    Json& keys = (*node)[kKeys];
    auto it = FindName(keys, name);
    if (it == keys.end()) return nullptr;
    node = &*it;
  }
  return node;
}

// The node at path, created with its parents as needed. Sets *created when anything was added.
Json& MakeKey(Json& root, const std::vector<std::string>& path, bool* created) {
  // Existing keys keep their stored spelling. For a tree holding "Software" and the path
  // {"SOFTWARE","X"}, the walk reuses "Software", adds "X" and sets *created.
  Json* node = &root;
  for (const std::string& name : path) {
    Json& keys = (*node)[kKeys];
    auto it = FindName(keys, name);
    if (it == keys.end()) {
      keys[name] = EmptyKey();
      *created = true;
      node = &keys[name];
    } else {
      node = &*it;
    }
  }
  return *node;
}

std::vector<std::string> SplitKey(const std::string& key) {
  // Empty parts are dropped, so "\\A\\\\B\\" gives {"A","B"} and "" gives {}. The loop runs while
  // start <= size so that the last part is also taken.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The result has no leading backslash, even for a path that was resolved from an absolute key.
std::string JoinKey(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// The stored value, or nullptr when the key or the value is missing.
const Json* FindValue(Json& root, const std::vector<std::string>& key, const std::string& name) {
  Json* node = FindKey(root, key);
  if (node == nullptr) return nullptr;
  Json& values = (*node)[kValues];
  auto it = FindName(values, name);
  return it == values.end() ? nullptr : &*it;
}

// Always writes lower-case digits. Reading also accepts upper case.
std::string ToHex(const std::uint8_t* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

// Relies on IsValidValue: any char that is not a decimal digit or lower-case hex is treated as
// upper case. For example, "0A" gives {0x0A}.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return out;
}

[[noreturn]] void InvalidType(const std::string& name) {
  throw ERegistryException("Invalid data type for '" + name + "'");
}

}  // namespace

TRegistry::TRegistry() = default;

std::string TRegistry::HiveFileName(HKEY root) { return HiveFile(root); }

// The root is checked before the open key is closed, so an unknown root throws and leaves the
// object unchanged.
void TRegistry::SetRootKey(HKEY root) {
  HiveFile(root);  // raises for an unknown root
  CloseKey();
  FRootKey = root;
}

// If "A\\B" is open, "C" resolves to {A,B,C} and "\\C" resolves to {C}. With no key open, a
// relative path starts at the root.
std::vector<std::string> TRegistry::ResolvePath(const std::string& key) const {
  std::vector<std::string> parts = SplitKey(key);
  if (!key.empty() && key[0] == '\\') return parts;
  std::vector<std::string> full = FKeyOpen ? FCurrentKey : std::vector<std::string>{};
  full.insert(full.end(), parts.begin(), parts.end());
  return full;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::vector<std::string> path = ResolvePath(key);
  bool exists;
  // With canCreate the hive is written only when a key was added, and the key then exists for
  // certain.
  if (canCreate) {
    ModifyHive(FRootKey, [&](Json& root) {
      bool created = false;
      MakeKey(root, path, &created);
      return created;
    });
    exists = true;
  } else {
    Json root = LoadHive(FRootKey);
    exists = FindKey(root, path) != nullptr;
  }
  if (!exists) return false;
  // The key is opened writable, and OpenKeyReadOnly sets the flag only after a successful open. A
  // failed open leaves the previously open key as it was.
  FCurrentKey = std::move(path);
  FCurrentPath = JoinKey(FCurrentKey);
  FKeyOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  if (!OpenKey(key, false)) return false;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FKeyOpen = false;
  FReadOnly = false;
  FCurrentKey.clear();
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& key) const {
  Json root = LoadHive(FRootKey);
  return FindKey(root, ResolvePath(key)) != nullptr;
}

// Returns true in every case: a failure throws instead. It does not change the open key.
bool TRegistry::CreateKey(const std::string& key) {
  std::vector<std::string> path = ResolvePath(key);
  ModifyHive(FRootKey, [&](Json& root) {
    bool created = false;
    MakeKey(root, path, &created);
    return created;
  });
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::vector<std::string> path = ResolvePath(key);
  // Removes the key with its whole subtree. While an open key lies inside a deleted subtree, reads
  // find nothing and writes throw "key deleted".
  if (path.empty()) return false;  // the hive's root cannot go
  bool deleted = false;
  ModifyHive(FRootKey, [&](Json& root) {
    std::vector<std::string> parentPath(path.begin(), path.end() - 1);
    Json* parent = FindKey(root, parentPath);
    if (parent == nullptr) return false;
    Json& keys = (*parent)[kKeys];
    auto it = FindName(keys, path.back());
    if (it == keys.end()) return false;
    keys.erase(it);
    deleted = true;
    return true;
  });
  return deleted;
}

bool TRegistry::ValueExists(const std::string& name) const {
  if (!FKeyOpen) return false;
  Json root = LoadHive(FRootKey);
  return FindValue(root, FCurrentKey, name) != nullptr;
}

// Throws when no key is open or it is read-only. Returns false when the value or the key is
// already gone, and then writes nothing.
bool TRegistry::DeleteValue(const std::string& name) {
  RequireWritableKey(name);
  bool deleted = false;
  ModifyHive(FRootKey, [&](Json& root) {
    Json* node = FindKey(root, FCurrentKey);
    if (node == nullptr) return false;
    Json& values = (*node)[kValues];
    auto it = FindName(values, name);
    if (it == values.end()) return false;
    values.erase(it);
    deleted = true;
    return true;
  });
  return deleted;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
  if (!FKeyOpen) return rdUnknown;
  Json root = LoadHive(FRootKey);
  const Json* v = FindValue(root, FCurrentKey, name);
  if (v == nullptr) return rdUnknown;
  const Json& t = (*v)["type"];
  if (t == "string") return rdString;
  if (t == "integer") return rdInteger;
  if (t == "binary") return rdBinary;
  return rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (!FKeyOpen) return names;
  Json root = LoadHive(FRootKey);
  if (Json* node = FindKey(root, FCurrentKey)) {
    // Names are returned as stored, in file order, which ordered_json keeps as insertion order.
    for (auto it = (*node)[kValues].begin(); it != (*node)[kValues].end(); ++it) names.push_back(it.key());
  }
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!FKeyOpen) return names;
  Json root = LoadHive(FRootKey);
  if (Json* node = FindKey(root, FCurrentKey)) {
    for (auto it = (*node)[kKeys].begin(); it != (*node)[kKeys].end(); ++it) names.push_back(it.key());
  }
  return names;
}

// A missing key or value gives an empty string. An existing value of another type throws.
std::string TRegistry::ReadString(const std::string& name) const {
  if (!FKeyOpen) return {};
  Json root = LoadHive(FRootKey);
  const Json* v = FindValue(root, FCurrentKey, name);
  if (v == nullptr) return {};
  if ((*v)["type"] != "string") InvalidType(name);
  return (*v)["data"].get<std::string>();
}

bool TRegistry::TryReadInteger(const std::string& name, std::int32_t& value) const {
  if (!FKeyOpen) return false;
  Json root = LoadHive(FRootKey);
  const Json* v = FindValue(root, FCurrentKey, name);
  // Example: data 4294967295 gives -1, and 4294967301 gives 5.
  if (v == nullptr || (*v)["type"] != "integer") return false;
  // Stored as written; a hand-edited number out of range keeps its low 32 bits, as a DWORD would.
  value = static_cast<std::int32_t>(static_cast<std::uint32_t>((*v)["data"].get<std::int64_t>()));
  return true;
}

// Unlike ReadString, a missing value throws here as well.
std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  std::int32_t value = 0;
  if (!TryReadInteger(name, value)) InvalidType(name);
  return value;
}

std::vector<std::uint8_t> TRegistry::ReadBinaryData(const std::string& name) const {
  if (!FKeyOpen) return {};
  Json root = LoadHive(FRootKey);
  const Json* v = FindValue(root, FCurrentKey, name);
  if (v == nullptr) return {};
  if ((*v)["type"] != "binary") InvalidType(name);
  return FromHex((*v)["data"].get<std::string>());
}

int TRegistry::ReadBinaryData(const std::string& name, void* buffer, int bufSize) const {
  std::vector<std::uint8_t> data = ReadBinaryData(name);
  // A negative bufSize counts as 0. Data larger than the buffer throws before anything is copied,
  // and a missing value returns 0 without touching the buffer.
  if (data.size() > static_cast<std::size_t>(bufSize < 0 ? 0 : bufSize)) InvalidType(name);
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

void TRegistry::RequireWritableKey(const std::string& name) const {
  if (!FKeyOpen) throw ERegistryException("Failed to set data for '" + name + "': no key open");
  if (FReadOnly) throw ERegistryException("Failed to set data for '" + name + "': key opened read-only");
}

namespace {
// An existing name keeps its stored spelling and position, and its type may change. A new name is
// appended. The key is looked up again under the lock, because another process may have deleted it
// since it was opened.
void PutValue(HKEY rootKey, const std::vector<std::string>& key, const std::string& name, Json value) {
  bool keyGone = false;
  ModifyHive(rootKey, [&](Json& root) {
    Json* node = FindKey(root, key);
    if (node == nullptr) {
      keyGone = true;  // deleted since it was opened: a write does not bring it back
      return false;
    }
    Json& values = (*node)[kValues];
    auto it = FindName(values, name);
    if (it == values.end()) {
      values[name] = std::move(value);
    } else {
      *it = std::move(value);
    }
    return true;
  });
  if (keyGone) throw ERegistryException("Failed to set data for '" + name + "': key deleted");
}
}  // namespace

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  RequireWritableKey(name);
  PutValue(FRootKey, FCurrentKey, name, Json{{"type", "string"}, {"data", value}});
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  RequireWritableKey(name);
  PutValue(FRootKey, FCurrentKey, name, Json{{"type", "integer"}, {"data", value}});
}

void TRegistry::WriteBinaryData(const std::string& name, const void* buffer, int bufSize) {
  RequireWritableKey(name);
  // A zero or negative size stores an empty binary value, and the buffer is then never read.
  std::size_t size = bufSize > 0 ? static_cast<std::size_t>(bufSize) : 0;
  std::string hex = ToHex(static_cast<const std::uint8_t*>(buffer), size);
  PutValue(FRootKey, FCurrentKey, name, Json{{"type", "binary"}, {"data", hex}});
}

void TRegistry::WriteBinaryData(const std::string& name, const std::vector<std::uint8_t>& data) {
  // The size is narrowed to int, the type of the buffer overload's size.
  WriteBinaryData(name, data.data(), static_cast<int>(data.size()));
}

}  // namespace win
