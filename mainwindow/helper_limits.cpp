/*
 * Turns the helper time limits into deadlines. One shared set of limits can be replaced as a
 * whole, and sizes become allowances. A request deadline keeps its own copy of the limits from
 * Start, so a later SetHelperTimeLimits does not change a request already running. SizeKnown and
 * SignOfLife move the deadline on, Expired checks it against caller-given steady-clock times, and
 * Reason explains it.
 */
#include "mainwindow/helper_limits.h"

#include <algorithm>
#include <chrono>

namespace lumora {

namespace {
THelperTimeLimits& Current() {
  static THelperTimeLimits limits;
  return limits;
}

// Rounds up to whole seconds, so 30001 ms reads "31 s".
std::string Seconds(int64_t ms) { return std::to_string((ms + 999) / 1000) + " s"; }

int64_t TransferMs(const THelperTimeLimits& Limits, int64_t Bytes) {
  // A rate below 1 counts as 1 and a negative size as 0. Whole seconds and the remainder are
  // scaled apart, so bytes * 1000 is never formed and cannot overflow. For example, 10,000,000
  // bytes at 1,000,000 B/s gives 10000 ms.
  const int64_t rate = std::max<int64_t>(Limits.MinBytesPerSecond, 1);
  const int64_t bytes = std::max<int64_t>(Bytes, 0);
  return bytes / rate * 1000 + bytes % rate * 1000 / rate;
}
}  // namespace

const THelperTimeLimits& HelperTimeLimits() { return Current(); }
void SetHelperTimeLimits(const THelperTimeLimits& Limits) { Current() = Limits; }

int64_t ConversionLimitMs(const THelperTimeLimits& Limits, int64_t InputBytes) {
  // Rounds up to whole MiB: 1 byte and 1 MiB both count as one, and 1 MiB + 1 counts as two.
  const int64_t mib = (std::max<int64_t>(InputBytes, 0) + (1 << 20) - 1) >> 20;
  return Limits.ConversionBaseMs + mib * Limits.ConversionPerMiBMs;
}

THelperTimeLimits ExtractionLimits(const THelperTimeLimits& Limits, int64_t TotalBytes) {
  THelperTimeLimits l = Limits;
  // Only the silence limit changes. Any negative total means the tool is still listing; otherwise
  // it is the time for one percent, e.g. 10 GB at 1 MB/s gives 60000 + 100000 ms.
  l.SignOfLifeMs = TotalBytes < 0 ? Limits.ExtractListingMs : Limits.FileBaseMs + TransferMs(Limits, TotalBytes / 100);
  return l;
}

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TRequestDeadline::Start(const THelperTimeLimits& Limits, int64_t NowMs, int64_t KnownBytes) {
  FLimits = Limits;
  FRunning = true;
  FLastSign = NowMs;
  // Clears the file deadline of a request this object ran before.
  FFileDeadline = -1;
  if (KnownBytes >= 0) SizeKnown(NowMs, KnownBytes);
}

void TRequestDeadline::SizeKnown(int64_t NowMs, int64_t Bytes) {
  if (!FRunning) return;
  FLastSign = NowMs;
  // Each file of a request (a Live Photo's movie, then its picture) gets its own allowance from now.
  FFileStart = NowMs;
  // A later size report replaces the earlier deadline rather than adding to it.
  FFileDeadline = NowMs + FLimits.FileBaseMs + TransferMs(FLimits, Bytes);
}

void TRequestDeadline::SignOfLife(int64_t NowMs) {
  if (FRunning) FLastSign = NowMs;
}

bool TRequestDeadline::Expired(int64_t NowMs) const {
  if (!FRunning) return false;
  // Reaching the limit exactly counts as expired.
  if (NowMs - FLastSign >= FLimits.SignOfLifeMs) return true;
  return FFileDeadline >= 0 && NowMs >= FFileDeadline;
}

std::string TRequestDeadline::Reason(int64_t NowMs, const std::string& Helper) const {
  if (NowMs - FLastSign >= FLimits.SignOfLifeMs)
    return "no answer from " + Helper + " for " + Seconds(NowMs - FLastSign);
  return Helper + " did not copy the file within " + Seconds(FFileDeadline - FFileStart);
}

}  // namespace lumora
