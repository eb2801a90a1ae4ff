#pragma once
// How long the window waits for a helper program, fitted to the work it asked for. A connector request must
// show a sign of life (a report: the file's size, a chunk written, the reply) at least every SignOfLifeMs, and
// a file whose size is known must be whole within FileBaseMs plus its size at MinBytesPerSecond. A conversion
// may take ConversionBaseMs plus ConversionPerMiBMs for each MiB of the picture file. A helper that misses its
// limit has stalled: it is ended, the item counts as failed with the reason, and the helper is started again
// at the next need. A converter whose window has not appeared ConverterStartMs after its start is ended too,
// and the copy that started it starts none again.
#include <cstdint>
#include <string>

#include "platform/programs/helper_client.h"

namespace lumora {

struct THelperTimeLimits {
  // A 1 MiB chunk takes well under a second from any device; opening a file a few.
  int64_t SignOfLifeMs = 30000;
  // The slowest transfer still taken for a working device: USB 1.1 full speed gives about 1 MB/s.
  int64_t FileBaseMs = 60000;
  int64_t MinBytesPerSecond = 256 * 1024;
  // The largest phone pictures (200 megapixels) convert in well under a minute.
  int64_t ConversionBaseMs = 60000;
  int64_t ConversionPerMiBMs = 4000;
  // A loaded machine may take seconds to load the converter and its libraries.
  int64_t ConverterStartMs = helper::kStartBoundMs;
  // A short command answered at once (the data folder told to the connector).
  int64_t CommandMs = 10000;
  // The archive tool lists a Mac-formatted iPod's disk before it reports the extraction's total.
  int64_t ExtractListingMs = 300000;
  // A view's thumbnail decoding makes hundreds of pictures a second: none for this long while some wait
  // means its workers stalled.
  int64_t ThumbDecodeStallMs = 5000;
};

// A notice to another window of ours (the parent named by "-h", the running Lumora a second start hands over
// to) is answered at once by a window that runs: one that does not answer within this is given up.
inline constexpr int kWindowNoticeMs = 1000;

// At a device copy's end the connector is told to let the copy's folder go; it answers at once, and one that
// does not within this is not waited for further (its end lets the folder go).
inline constexpr unsigned kFolderReleaseMs = 2000;

// The limits in force; tests shorten them.
const THelperTimeLimits& HelperTimeLimits();
void SetHelperTimeLimits(const THelperTimeLimits& Limits);

// The time a conversion of a picture file of this size may take (an unknown size, -1, counts as 0).
int64_t ConversionLimitMs(const THelperTimeLimits& Limits, int64_t InputBytes);
// The limits of a Mac-formatted iPod's extraction, whose tool reports the total and then each percent of it:
// before the total (-1) it may list the disk for ExtractListingMs; then each percent must come within
// FileBaseMs plus a percent of the total at MinBytesPerSecond, and the whole within the file allowance.
THelperTimeLimits ExtractionLimits(const THelperTimeLimits& Limits, int64_t TotalBytes);

// The deadline of one connector request, on a steady clock in milliseconds.
class TRequestDeadline {
 public:
  // A request sent now; KnownBytes when its size is known beforehand (a byte range), else -1.
  void Start(const THelperTimeLimits& Limits, int64_t NowMs, int64_t KnownBytes = -1);
  // The connector reported the file's size.
  void SizeKnown(int64_t NowMs, int64_t Bytes);
  // Any other report of the request.
  void SignOfLife(int64_t NowMs);
  // The request is over (answered, or given up).
  void Stop() { FRunning = false; }
  bool Running() const { return FRunning; }
  bool Expired(int64_t NowMs) const;
  // Why it expired, for the error log ("no answer from the connector for 30 s").
  std::string Reason(int64_t NowMs, const std::string& Helper = "the connector") const;

 private:
  THelperTimeLimits FLimits;
  bool FRunning = false;
  int64_t FLastSign = 0, FFileStart = 0;
  int64_t FFileDeadline = -1;  // -1 while the size is unknown
};

// Milliseconds on the steady clock.
int64_t SteadyNowMs();

}  // namespace lumora
