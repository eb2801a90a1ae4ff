#pragma once
// The converter's other hosts, for tests and benchmarks: their requests name no copy's folder, the two paths
// alone. Lumora never sends that form (its requests name the folder the copy holds: converter_protocol.h), but
// the converter still takes it from the hosts that do.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/messages.h"

namespace zentrix::testing {

// The other hosts' payload: input, a zero unit, output and a terminating zero unit as UTF-16LE, each path's
// bytes kept (a byte that is not UTF-8 as the lone unit U+DC00 + byte).
std::vector<std::uint8_t> OtherHostsPayload(const std::string& inputPath, const std::string& outputPath);

// One conversion in that form, sent to the converter's window and waited for up to timeoutMs: the output goes
// into its own folder, a file of its name replaced. False when there is no window, the payload is longer than
// the converter takes, or no answer came.
bool ConvertAsOtherHost(win::HWND converter, std::uintptr_t code, const std::string& inputPath,
                        const std::string& outputPath, unsigned timeoutMs);

}  // namespace zentrix::testing
