#include "foundation/new_encd_decd.h"

#include <exception>

#include "foundation/common_controller.h"

namespace lumora {

namespace {

// One stream kept by the controller and re-pointed at each text, so that decoding creates no stream
// per call.
TPointerStream& CachedDecodeInput() {
  return TCommonController::GetInstance()->GetOrCreateObject<TPointerStream>("CACHE_BASE64DECODE_MEM");
}

}  // namespace

bool DecodeBase64Cached(std::string_view text, rtl::TStream& output) {
  if (text.empty()) return false;
  TPointerStream& input = CachedDecodeInput();
  input.SetPointer(const_cast<char*>(text.data()), static_cast<int64_t>(text.size()));
  input.SetPosition(0);
  bool ok = true;
  try {
    DecodeBase64Stream(input, output);
  } catch (const std::exception&) {
    ok = false;
  }
  // The text belongs to the caller: never keep pointing at it.
  input.SetPointer(nullptr, 0);
  return ok;
}

}  // namespace lumora
