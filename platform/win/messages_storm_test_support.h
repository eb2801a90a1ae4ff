#pragma once
// Nested sends back and forth between two windows, for the stress test and its peer. Each WM_COPYDATA of code
// kStormCode carries a depth and a seed; its handler answers the digest of the bytes it got plus, while the
// depth lasts, the answer of a send back to the caller. StormExpected works the same sum out without a
// single message, so a lost, doubled or damaged frame anywhere in the chain shows in the result.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/messages.h"

namespace win::storm {

constexpr ULONG_PTR kStormCode = 6;
constexpr std::uint64_t kMask = 0x3FFFFFFFFFFFFFFFull;

inline std::uint64_t NextSeed(std::uint64_t seed) { return seed * 6364136223846793005ull + 1442695040888963407ull; }

// Sizes from nothing to beyond a socket's buffer, so that writes block in the middle of a frame.
inline std::size_t SizeFor(std::uint64_t seed) {
  static constexpr std::size_t kSizes[] = {12, 64, 4096, 70000, 300000};
  return kSizes[(seed >> 33) % 5];
}

inline std::vector<std::uint8_t> Payload(std::uint32_t depth, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes(SizeFor(seed));
  std::uint64_t x = seed;
  for (auto& b : bytes) {
    x = NextSeed(x);
    b = static_cast<std::uint8_t>(x >> 56);
  }
  std::memcpy(bytes.data(), &depth, 4);
  std::memcpy(bytes.data() + 4, &seed, 8);
  return bytes;
}

inline std::uint64_t Digest(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h & kMask;
}

inline std::uint64_t StormExpected(std::uint32_t depth, std::uint64_t seed) {
  const std::vector<std::uint8_t> bytes = Payload(depth, seed);
  std::uint64_t r = Digest(bytes.data(), bytes.size());
  if (depth > 0) r += StormExpected(depth - 1, NextSeed(seed));
  return r & kMask;
}

// Sends one link of the chain from window `from` to `to`.
inline LRESULT StormSend(HWND to, HWND from, std::uint32_t depth, std::uint64_t seed) {
  std::vector<std::uint8_t> bytes = Payload(depth, seed);
  COPYDATASTRUCT cds{kStormCode, static_cast<DWORD>(bytes.size()), bytes.data()};
  return SendMessage(to, WM_COPYDATA, from, reinterpret_cast<LPARAM>(&cds));
}

// The handler of a storm message that reached window `self` from the window `caller`.
inline LRESULT StormHandle(HWND self, WPARAM caller, const COPYDATASTRUCT& cds) {
  if (cds.lpData == nullptr || cds.cbData < 12) return 0;
  std::uint32_t depth = 0;
  std::uint64_t seed = 0;
  std::memcpy(&depth, cds.lpData, 4);
  std::memcpy(&seed, static_cast<const std::uint8_t*>(cds.lpData) + 4, 8);
  std::uint64_t r = Digest(static_cast<const std::uint8_t*>(cds.lpData), cds.cbData);
  if (depth > 0) r += static_cast<std::uint64_t>(StormSend(static_cast<HWND>(caller), self, depth - 1, NextSeed(seed)));
  return static_cast<LRESULT>(r & kMask);
}

}  // namespace win::storm
