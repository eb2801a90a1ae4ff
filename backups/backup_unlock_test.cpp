// Unlocking an encrypted backup: what a failed attempt leaves, cancelling either derivation stage, and the
// message pump that keeps running while the worker derives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "backups/backup_info.h"
#include "backups/pumped_worker.h"
#include "testing/backup/backup_generator.h"
#include "testing/support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
namespace t = lumora::testing;
using testsupport::ReadBytes;
using testsupport::TempDir;

std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Unlock, AFailedAttemptAfterAnUnlockChangesNothing) {
  TempDir dir, out;
  t::BackupRecipe recipe;
  recipe.encrypted = true;
  recipe.keybag.password = "right";
  recipe.keybag.dpic = 1000000;  // long enough for a cancel to come first
  recipe.files = t::CameraRollFiles(2, 3000);
  t::GenerateBackup(dir.Path(), recipe);
  TBackupInfo info;
  info.SetBackupPath(dir.Path());
  ASSERT_TRUE(info.ReadManifestplist());
  ASSERT_TRUE(info.SetPassword("right"));
  ASSERT_TRUE(info.ReadManifestForPhoto());
  // A wrong password, then a cancelled try of the right one: both fail and leave the unlock as it was.
  EXPECT_FALSE(info.SetPassword("wrong"));
  EXPECT_FALSE(info.SetPassword("right", [] { return false; }));
  EXPECT_EQ(info.FEncryptStatus, besDecrypted);
  EXPECT_EQ(info.Password(), "right");
  for (size_t i = 0; i < recipe.files.size(); ++i) {
    const t::BackupFile& f = recipe.files[i];
    const std::string target = out.Path() + "/" + std::to_string(i);
    ASSERT_TRUE(
        info.ExtractFileForPhoto("CameraRollDomain/" + f.relativePath, target, testsupport::CopyBatchFor(target)))
        << f.relativePath;
    EXPECT_EQ(ReadBytes(target), f.content.empty() ? t::GeneratedContent(f.seed, f.size) : f.content);
  }
}

TEST(Unlock, BothDerivationStagesCanBeCancelled) {
  // The SHA-1 stage alone (older scheme), and after a one-round SHA-256 stage (newer scheme).
  for (bool newScheme : {false, true}) {
    SCOPED_TRACE(newScheme ? "newer scheme" : "older scheme");
    t::KeybagRecipe recipe;
    recipe.newScheme = newScheme;
    recipe.dpic = 1;
    recipe.iter = 200000;
    const t::GeneratedKeybag gen = t::BuildKeybag(recipe);
    TBackupKeyBag bag;
    bag.ReadFromData(gen.bytes.data(), gen.bytes.size());
    std::atomic<int> calls{0};
    TBytes key;
    EXPECT_FALSE(bag.DerivePasswordKey(Bytes(recipe.password), newScheme, key, [&] { return ++calls < 3; }));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_TRUE(key.empty());
    // Not cancelled, the same derivation gives OpenSSL's key.
    ASSERT_TRUE(bag.DerivePasswordKey(Bytes(recipe.password), newScheme, key, [] { return true; }));
    TBytes dpsl, salt;
    bag.GetAttribute("DPSL", dpsl);
    bag.GetAttribute("SALT", salt);
    EXPECT_EQ(key, t::DerivePasswordKeyRef(recipe, dpsl, salt));
  }
}

// The keybag is outside input: ITER 0xFFFFFFFF would keep a try of the right password busy for about an hour.
// Counts far beyond what devices write are refused before any round, for either scheme; the largest count
// taken still derives.
TEST(Unlock, IterationCountsFarBeyondWhatDevicesWriteAreRefusedAtOnce) {
  const struct {
    const char* name;
    bool newScheme;
    uint32_t dpic, iter;
    bool plausible;
  } cases[] = {
      {"older scheme, ITER of 2^32 - 1", false, 1, 0xFFFFFFFFu, false},
      {"newer scheme, DPIC of 2^32 - 1", true, 0xFFFFFFFFu, 1, false},
      {"newer scheme, ITER of 2^32 - 1", true, 1, 0xFFFFFFFFu, false},
      {"one past the bound", false, 1, TBackupKeyBag::kMaxIterations + 1, false},
      {"the bound itself", false, 1, TBackupKeyBag::kMaxIterations, true},
      {"what devices write (newer)", true, 10000000, 1, true},
      {"what devices write (older)", false, 1, 10000, true},
      {"DPIC is not used by the older scheme", false, 0xFFFFFFFFu, 10000, true},
  };
  for (const auto& c : cases) {
    // Built with small counts (the reference derivation would take as long), then given the case's counts.
    t::KeybagRecipe recipe;
    recipe.newScheme = c.newScheme;
    recipe.dpic = 1;
    recipe.iter = 1;
    t::GeneratedKeybag gen = t::BuildKeybag(recipe);
    auto setCount = [&](const char* tag, uint32_t value) {
      for (size_t i = 0; i + 12 <= gen.bytes.size(); ++i) {
        if (std::memcmp(&gen.bytes[i], tag, 4) != 0 || gen.bytes[i + 7] != 4) continue;
        for (int b = 0; b < 4; ++b) gen.bytes[i + 8 + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
        return;
      }
      if (c.newScheme || std::strcmp(tag, "ITER") == 0) ADD_FAILURE() << "no " << tag;
    };
    setCount("ITER", c.iter);
    setCount("DPIC", c.dpic);
    TBackupKeyBag bag;
    bag.ReadFromData(gen.bytes.data(), gen.bytes.size());
    std::string why;
    EXPECT_EQ(bag.IterationCountsPlausible(c.newScheme, &why), c.plausible) << c.name;
    if (c.plausible) continue;
    EXPECT_NE(why.find(std::to_string(c.newScheme && c.dpic > c.iter ? c.dpic : c.iter)), std::string::npos) << why;
    TBytes key;
    int pumps = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bag.DerivePasswordKey(Bytes(recipe.password), c.newScheme, key, [&] { return ++pumps < 1000; }))
        << c.name;
    EXPECT_EQ(pumps, 0) << c.name << ": refused before any round";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.name;
  }
}

TEST(Unlock, ThePumpRunsUntilTheWorkerHasEnded) {
  std::atomic<bool> cancelled{false};
  std::atomic<int> pumpsAfterCancel{0};
  bool sawPumps = false;
  // The worker takes its time to notice the stop; the window must stay alive meanwhile.
  const bool finished = RunWhilePumping(
      [&](const std::atomic<bool>& cancel) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cancel && std::chrono::steady_clock::now() < limit)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (pumpsAfterCancel < 3 && std::chrono::steady_clock::now() < limit)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawPumps = pumpsAfterCancel >= 3;
      },
      [&] {
        if (cancelled) ++pumpsAfterCancel;
        cancelled = true;
        return false;
      });
  EXPECT_FALSE(finished);
  EXPECT_TRUE(sawPumps);

  // Work that ends by itself is not cancelled; its exception reaches the caller after the worker ended,
  // and so does one of the pump.
  EXPECT_TRUE(RunWhilePumping([](const std::atomic<bool>&) {}, [] { return true; }));
  EXPECT_THROW(RunWhilePumping([](const std::atomic<bool>&) { throw std::runtime_error("work"); }, [] { return true; }),
               std::runtime_error);
  std::atomic<bool> workEnded{false};
  EXPECT_THROW(RunWhilePumping(
                   [&](const std::atomic<bool>& cancel) {
                     while (!cancel) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     workEnded = true;
                   },
                   []() -> bool { throw std::runtime_error("pump"); }),
               std::runtime_error);
  EXPECT_TRUE(workEnded);
}

}  // namespace
}  // namespace lumora
