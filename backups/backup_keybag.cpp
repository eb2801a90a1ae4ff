/*
 * Turns a keybag blob of tag, big-endian length and value records into header attributes and
 * per-class records, then unlocks it with a password and unwraps per-file keys. ReadFromBase64 and
 * ReadFromData store the bytes and call ParseKeyBag, which rebuilds Fattrs and FclassKeys from
 * scratch. UnlockWithPasscode and UnlockWithPasscodeV2 call DerivePasswordKey, then
 * UnwrapClassKeys, which adds a "KEY" line to each passcode-wrapped class record.
 * UnwrapKeyForClass needs those KEY lines, so it only succeeds after an unlock. Derived and
 * unwrapped key bytes are overwritten with OPENSSL_cleanse before their buffers are dropped.
 */
#include "backups/backup_keybag.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "backups/curve25519.h"
#include "backups/plist_message_box.h"
#include "backups/rfc3394.h"
#include "foundation/debug_log.h"
#include "foundation/new_encd_decd.h"

namespace lumora {

namespace {

// Bits of a class record's WRAP value. UnwrapClassKeys tests the passcode bit first, so a class
// with WRAP 3 (both bits) is unwrapped with the password key.
constexpr uint32_t kWrapDevice = 1;
constexpr uint32_t kWrapPasscode = 2;

// Reads the value's leading four bytes as big-endian: bytes 00 00 00 03 give 3.
uint32_t FirstCardinal(const TBytes& value) { return static_cast<uint32_t>(TBytesToUIntBE(value, 4)); }

// Overwrites the bytes before clearing, because clear() alone leaves the old key bytes in the
// vector's buffer.
void Wipe(TBytes& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

// Returns the first line with the tag. The pointer refers into the vector, so it becomes invalid
// if the vector grows or is reassigned.
const TBytes* FindLine(const std::vector<TKeyBagLine>& lines, const std::string& tag) {
  for (const auto& line : lines) {
    if (line.Tag == tag) return &line.Value;
  }
  return nullptr;
}

// PBKDF2-HMAC-SHA1, 32 bytes: two blocks of `iterations` rounds each. The keybag is outside input, so its
// ITER may be huge: the hook is asked every 10,000 rounds and a false answer ends the derivation (key empty,
// false). Without a hook nothing is pumped: this may run on a worker thread.
bool Pbkdf2Sha1(std::span<const uint8_t> password, const TBytes& salt, uint32_t iterations, TBytes& key,
                const TProcessMessagesHook& hook) {
  const TProcessMessagesHook stage = hook ? hook : TProcessMessagesHook([] { return true; });
  // 32 is the length of the derived key in bytes.
  return Pbkdf2Hmac(TPbkdf2Digest::Sha1, password, salt, iterations, 32, key, stage);
}

}  // namespace

TBackupKeyBag::TBackupKeyBag() = default;

// Wipes the unwrapped class keys when the keybag is destroyed.
TBackupKeyBag::~TBackupKeyBag() { Clear(); }

// Only the class-record values are wiped. Ftype, Fuuid, Fwrap, the raw bytes and KeyBagStatus are
// left as they are, and ParseKeyBag resets them itself.
void TBackupKeyBag::Clear() {
  for (auto& [cls, lines] : FclassKeys) {
    for (auto& line : lines) Wipe(line.Value);
  }
  FclassKeys.clear();
  Fattrs.clear();
}

std::string TBackupKeyBag::ProtectionClassName(int ProtectionClass) {
  static const char* const kNames[] = {"NSFileProtectionComplete",
                                       "NSFileProtectionCompleteUnlessOpen",
                                       "NSFileProtectionCompleteUntilFirstUserAuthentication",
                                       "NSFileProtectionNone",
                                       "NSFileProtectionRecovery?",
                                       "kSecAttrAccessibleWhenUnlocked",
                                       "kSecAttrAccessibleAfterFirstUnlock",
                                       "kSecAttrAccessibleAlways",
                                       "kSecAttrAccessibleWhenUnlockedThisDeviceOnly",
                                       "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly",
                                       "kSecAttrAccessibleAlwaysThisDeviceOnly"};
  // Keeps the index inside the 11 names: class 6 maps to kNames[5],
  // "kSecAttrAccessibleWhenUnlocked".
  if (ProtectionClass < 1 || ProtectionClass > 11) return {};
  return kNames[ProtectionClass - 1];
}

bool TBackupKeyBag::ReadFromBase64(std::string_view Base64String) {
  // Returns true even when parsing stops early. Callers see a bad keybag only through
  // ClassKeyCount, KeyBagType or the message box.
  FBackupKeyBagTBytes = DecodeBase64ToBytes(Base64String);
  ParseKeyBag();
  return true;
}

bool TBackupKeyBag::ReadFromData(const uint8_t* Data, size_t DataLen) {
  FBackupKeyBagTBytes.assign(Data, Data + DataLen);
  ParseKeyBag();
  return true;
}

// Flushes the record being collected under its CLAS number as a decimal string ("3"), or under ""
// when the record has no CLAS line. A later record for the same class replaces the earlier one
// after wiping it.
void TBackupKeyBag::StoreClassKey(std::vector<TKeyBagLine>& working) {
  if (working.empty()) return;
  std::string cls;
  if (const TBytes* clas = FindLine(working, "CLAS")) cls = std::to_string(FirstCardinal(*clas));
  auto it = std::find_if(FclassKeys.begin(), FclassKeys.end(), [&](const auto& e) { return e.first == cls; });
  if (it != FclassKeys.end()) {
    for (auto& line : it->second) Wipe(line.Value);
    it->second = std::move(working);
  } else {
    FclassKeys.emplace_back(cls, std::move(working));
  }
  // A moved-from vector is valid but unspecified, so it is cleared so that the next record starts
  // out empty.
  working.clear();
}

// The first UUID and the first WRAP go to Fuuid and Fwrap. Each later UUID starts a new class
// record, and the listed class tags join the current record. Every other tag becomes a header
// attribute.
void TBackupKeyBag::ParseKeyBag() {
  Clear();
  Ftype.clear();
  Fuuid.clear();
  Fwrap.clear();
  KeyBagType = 0;
  const TBytes& data = FBackupKeyBagTBytes;
  std::vector<TKeyBagLine> working;
  size_t pos = 0;
  while (pos < data.size()) {
    // A record whose header or value runs past the end stops the parse: nothing beyond the data is read.
    if (data.size() - pos < 8) {
      DebugLog("ParseKeyBag truncated record header", dlError);
      break;
    }
    const std::string tag(reinterpret_cast<const char*>(&data[pos]), 4);
    const uint32_t length = BytesToCardinalBE(&data[pos + 4]);
    pos += 8;
    // The check compares against the bytes that remain, so pos + length is never computed before
    // it is known to fit.
    if (length > data.size() - pos) {
      DebugLog("ParseKeyBag record length past the end: " + tag, dlError);
      break;
    }
    TBytes value(data.begin() + static_cast<ptrdiff_t>(pos), data.begin() + static_cast<ptrdiff_t>(pos + length));
    pos += length;
    if (tag == "TYPE") {
      Ftype = value;
      uint32_t type = FirstCardinal(value);
      DebugLog("KeyBag TYPE: " + std::to_string(type), dlInfo);
      const uint32_t unmasked = type;
      // The flag bit is masked off: 0x40000001 becomes type 1. unmasked keeps the raw value for
      // the message.
      if (type & 0x40000000u) {
        DebugLog("Tangling: using UIDPlus", dlError);
        type &= 0x3FFFFFFFu;
      }
      KeyBagType = type;
      // A TYPE that is not exactly 4 bytes, or a type above 3, ends the parse. KeyBagType keeps
      // the value read, for example 4, and the status still becomes bkbsInit.
      if (length != 4 || type > 3) {
        PListMessageBox("Error Bag Type Tangling: using UIDPlus" + std::to_string(unmasked));
        break;
      }
    } else if (tag == "UUID" && Fuuid.empty()) {
      Fuuid = std::move(value);
    } else if (tag == "WRAP" && Fwrap.empty()) {
      Fwrap = std::move(value);
    } else if (tag == "UUID") {
      StoreClassKey(working);
      working.push_back({"UUID", std::move(value)});
    } else if (tag == "CLAS" || tag == "WRAP" || tag == "WPKY" || tag == "KTYP" || tag == "PBKY") {
      working.push_back({tag, std::move(value)});
    } else {
      // A repeated attribute overwrites the earlier value but keeps its first-seen position.
      auto it = std::find_if(Fattrs.begin(), Fattrs.end(), [&](const auto& e) { return e.first == tag; });
      if (it != Fattrs.end()) {
        it->second = std::move(value);
      } else {
        Fattrs.emplace_back(tag, std::move(value));
      }
    }
  }
  // The last class record has no following UUID to flush it, so it is stored here, including when
  // the loop stopped on an error.
  StoreClassKey(working);
  KeyBagStatus = bkbsInit;
}

bool TBackupKeyBag::GetAttribute(const std::string& Tag, TBytes& Value) const {
  // Value is cleared first, so it is empty when the tag is missing.
  Value.clear();
  for (const auto& [tag, value] : Fattrs) {
    if (tag == Tag) {
      Value = value;
      return true;
    }
  }
  return false;
}

uint32_t TBackupKeyBag::AttrCardinal(const std::string& tag) const {
  TBytes value;
  GetAttribute(tag, value);
  return FirstCardinal(value);
}

bool TBackupKeyBag::HasNewSchemeAttributes() const {
  TBytes dpic;
  TBytes dpsl;
  // DPIC must have at least 4 bytes so that FirstCardinal can read a full count.
  return GetAttribute("DPIC", dpic) && dpic.size() > 3 && GetAttribute("DPSL", dpsl);
}

bool TBackupKeyBag::IterationCountsPlausible(bool V2, std::string* Why) const {
  TBytes value;
  // ITER is always checked, and DPIC only for the newer scheme. Missing or short values are
  // skipped here because DerivePasswordKey rejects them itself. For example, DPIC 10,000,000
  // passes and 200,000,000 fails.
  for (const char* tag : {"ITER", "DPIC"}) {
    if (std::strcmp(tag, "DPIC") == 0 && !V2) continue;
    if (!GetAttribute(tag, value) || value.size() < 4) continue;
    const uint32_t count = FirstCardinal(value);
    if (count <= kMaxIterations) continue;
    DebugLog(std::string("keybag ") + tag + " refused: " + std::to_string(count), dlError);
    if (Why)
      *Why = "This backup's key asks for " + std::to_string(count) +
             " password rounds, far more than any device writes. It cannot be opened.";
    return false;
  }
  return true;
}

bool TBackupKeyBag::DerivePasswordKey(std::span<const uint8_t> Passcode, bool V2, TBytes& Key,
                                      const TProcessMessagesHook& hook) const {
  Key.clear();
  if (!IterationCountsPlausible(V2)) return false;
  TBytes salt;
  TBytes iter;
  if (!GetAttribute("SALT", salt) || !GetAttribute("ITER", iter) || iter.size() < 4) {
    DebugLog("unlockWithPasscode no SALT or ITER", dlError);
    return false;
  }
  const uint32_t iterations = FirstCardinal(iter);
  // Older scheme: key = PBKDF2-SHA1(passcode, SALT, ITER). Newer scheme: first =
  // PBKDF2-SHA256(passcode, DPSL, DPIC), then key = PBKDF2-SHA1(first, SALT, ITER).
  if (!V2) return Pbkdf2Sha1(Passcode, salt, iterations, Key, hook);
  TBytes dpic;
  TBytes dpsl;
  if (!GetAttribute("DPIC", dpic) || dpic.size() <= 3) return false;
  // The result is ignored, so a missing DPSL leaves an empty salt.
  GetAttribute("DPSL", dpsl);
  TBytes first;
  // A hook that is not given must not pump from a worker thread: the caller decides by passing one.
  const TProcessMessagesHook stage = hook ? hook : TProcessMessagesHook([] { return true; });
  if (!Pbkdf2HmacSha256(Passcode, dpsl, FirstCardinal(dpic), first, stage)) {
    Wipe(first);
    return false;
  }
  // Both stages share the same hook, so a cancel in either stage ends the derivation.
  const bool ok = Pbkdf2Sha1(first, salt, iterations, Key, stage);
  Wipe(first);
  return ok;
}

bool TBackupKeyBag::UnwrapClassKeys(std::span<const uint8_t> PasswordKey, bool V2) {
  // V2 only selects the prefix of the log messages.
  const std::string scheme = V2 ? "unlockWithPasscodeV2" : "unlockWithPasscode";
  // Classes are processed last to first. Within a record, the last WPKY line is used. A record
  // without a WRAP line counts as 0 and is only logged.
  for (auto it = FclassKeys.rbegin(); it != FclassKeys.rend(); ++it) {
    auto& lines = it->second;
    const TBytes* wrapLine = FindLine(lines, "WRAP");
    const uint32_t wrap = wrapLine ? FirstCardinal(*wrapLine) : 0;
    const TBytes* wpky = nullptr;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (line->Tag == "WPKY") {
        wpky = &line->Value;
        break;
      }
    }
    // A record without WPKY is skipped silently.
    if (!wpky) continue;
    if (wrap & kWrapPasscode) {
      TBytes classKey;
      // A failure returns at once and leaves the status unchanged. Classes handled earlier in the
      // loop keep the KEY lines they already received.
      if (!RFC3394_AESUnwrap(PasswordKey, *wpky, classKey)) return false;
      auto key = std::find_if(lines.begin(), lines.end(), [](const TKeyBagLine& l) { return l.Tag == "KEY"; });
      if (key != lines.end()) {
        Wipe(key->Value);
        key->Value = std::move(classKey);
      } else {
        lines.push_back({"KEY", std::move(classKey)});
      }
    } else if (wrap & kWrapDevice) {
      DebugLog(scheme + " WRAP_DEVICE", dlError);
    } else {
      DebugLog(scheme + " WRAP Not match", dlError);
    }
  }
  // The status is set even if no class was wrapped with the passcode.
  KeyBagStatus = bkbsUnlock;
  return true;
}

bool TBackupKeyBag::UnlockWithPasscode(std::span<const uint8_t> Passcode) {
  TBytes key;
  // No hook is passed, so the derivation runs with the always-true hook and pumps nothing.
  if (!DerivePasswordKey(Passcode, false, key)) return false;
  const bool ok = UnwrapClassKeys(key, false);
  Wipe(key);
  return ok;
}

bool TBackupKeyBag::UnlockWithPasscodeV2(std::span<const uint8_t> Passcode, const TProcessMessagesHook& hook) {
  TBytes dpic;
  // Without a usable DPIC this returns false before any derivation is tried.
  if (!GetAttribute("DPIC", dpic) || dpic.size() <= 3) return false;
  TBytes key;
  // On the calling thread the process-wide pump runs unless the caller gives its own hook.
  const TProcessMessagesHook pump = hook ? hook : TProcessMessagesHook([] { return ProcessMessages(); });
  if (!DerivePasswordKey(Passcode, true, key, pump)) return false;
  const bool ok = UnwrapClassKeys(key, true);
  // The password key is wiped whether or not the unwrap succeeded.
  Wipe(key);
  return ok;
}

// Class strings are decimal CLAS numbers, or "" for a record that had no CLAS line.
const std::vector<TKeyBagLine>* TBackupKeyBag::ClassKeyRecord(const std::string& ProtectionClass) const {
  for (const auto& [cls, lines] : FclassKeys) {
    if (cls == ProtectionClass) return &lines;
  }
  return nullptr;
}

bool TBackupKeyBag::GetKeyForClass(int ProtectionClass, const std::string& Name, TBytes& Key) const {
  Key.clear();
  // The number is turned into the same decimal string StoreClassKey used. A class wrapped only
  // with the device key has no KEY line, so this returns false for it.
  const auto* record = ClassKeyRecord(std::to_string(ProtectionClass));
  const TBytes* value = record ? FindLine(*record, Name) : nullptr;
  if (!value) {
    DebugLog("GetKeyForClass Error 1.1: " + Name + "; ProtectionClass: " + std::to_string(ProtectionClass), dlError);
    return false;
  }
  if (value->empty()) {
    DebugLog("GetKeyForClass Error 2:", dlError);
    return false;
  }
  Key = *value;
  return true;
}

void TBackupKeyBag::UnwrapKeyForClass(const std::string& ProtectionClass, std::span<const uint8_t> WrappedKey,
                                      TBytes& Key) const {
  // Key is cleared first, so every early return leaves it empty.
  Key.clear();
  const uint32_t vers = AttrCardinal("VERS");
  const auto* record = ClassKeyRecord(ProtectionClass);
  uint32_t ktyp = 0;
  if (record) {
    if (const TBytes* k = FindLine(*record, "KTYP")) ktyp = FirstCardinal(*k);
  }
  // A missing record or KTYP line gives ktyp 0, which selects the symmetric 40-byte path.
  const bool asymmetric = vers >= 3 && ktyp == 1;
  if (asymmetric && WrappedKey.size() != 72) {
    DebugLog("Invalid key length 1:" + std::to_string(WrappedKey.size()), dlInfo);
    return;
  }
  if (!asymmetric && WrappedKey.size() != 40) {
    DebugLog("Invalid key length 2:" + std::to_string(WrappedKey.size()), dlInfo);
    return;
  }
  const TBytes* classKey = record ? FindLine(*record, "KEY") : nullptr;
  if (!classKey || classKey->empty()) {
    DebugLog("Invalid KEY length", dlInfo);
    return;
  }
  if (asymmetric) {
    const TBytes* pbky = FindLine(*record, "PBKY");
    static const TBytes kNone;
    // The first 32 bytes are the ephemeral public key and the remaining 40 are the wrapped key. A
    // missing PBKY line is passed as an empty value.
    UnwrapKeyCurve25519(pbky ? *pbky : kNone, *classKey, WrappedKey.first(32), Key, WrappedKey.subspan(32));
  } else {
    RFC3394_AESUnwrap(*classKey, WrappedKey, Key);
  }
}

}  // namespace lumora
