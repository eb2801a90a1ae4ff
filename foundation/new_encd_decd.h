#pragma once
// The base64 codec of the runtime (platform/rtl/base64.h), named here as the foundation's callers know it,
// and a decode that reuses one input stream kept by the common controller. That decode is on no path of the
// program: new_encd_decd.cpp is built only into lumora_foundation_offpath.
#include <string_view>

#include "foundation/byte_helpers.h"
#include "platform/rtl/base64.h"

namespace lumora {

using rtl::DecodeBase64Stream;
using rtl::DecodeBase64String;
using rtl::DecodeBase64ToBytes;
using rtl::DecodeBase64ToMemoryStream;
using rtl::EncodeBase64Buffer;
using rtl::EncodeBase64Stream;
using rtl::EncodeBase64String;
using rtl::TPointerStream;

// Decodes into output without creating a stream per call; false (output untouched) for an empty text,
// false after a failure.
bool DecodeBase64Cached(std::string_view text, rtl::TStream& output);

}  // namespace lumora
