// libFuzzer target: the keybag reader on arbitrary bytes, and what an unlock reads of what it parsed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "backups/backup_keybag.h"
#include "foundation/process_messages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lumora::SetProcessMessagesHook([] { return true; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  TBackupKeyBag keybag;
  // A leading '#' takes the rest as the base64 text Manifest.plist holds.
  if (size > 0 && data[0] == '#') {
    keybag.ReadFromBase64(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    keybag.ReadFromData(data, size);
  }
  TBytes value;
  for (const char* tag : {"VERS", "TYPE", "SALT", "ITER", "DPSL", "DPIC", "UUID"}) keybag.GetAttribute(tag, value);
  keybag.HasNewSchemeAttributes();
  std::string why;
  keybag.IterationCountsPlausible(true, &why);
  keybag.IterationCountsPlausible(false, &why);
  // A password key that is almost surely wrong: the unwrap reads every class's WRAP and WPKY and stops at
  // the first that does not open, without the derivation's rounds.
  std::array<uint8_t, 32> key{};
  for (size_t i = 0; i < key.size() && i < size; ++i) key[i] = data[i];
  keybag.UnwrapClassKeys(key, size % 2 == 0);
  for (int cls = 0; cls <= 12; ++cls) {
    keybag.ClassKeyRecord(std::to_string(cls));
    keybag.GetKeyForClass(cls, "KEY", value);
    const size_t wrapped = size >= 72 ? 72 : (size >= 40 ? 40 : size);
    keybag.UnwrapKeyForClass(std::to_string(cls), std::span<const uint8_t>(data, wrapped), value);
  }
  return 0;
}
