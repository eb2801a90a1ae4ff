// ASTC-compressed thumbnails of the newest layout, decoded by the outside decoder one record at a time. On no
// path of the program (lumora_catalogue_offpath): a round trip per tile was too slow, so the views decode the
// same records in process.
#include <cerrno>

#include "catalogue/idevice.h"
#include "platform/programs/kelvex/kelvex_client.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {

using kelvex::TKelvexClient;

std::string Num(int64_t v) { return rtl::IntToStr(v); }

}  // namespace

// Asks the decoder behind Handle to open the file. A reply of 0 means success, and a positive
// reply is logged with errno and returned as it is. A null handle does nothing and reports 0.
int TiDevice::ReadImageFrom_ASTCStart(const std::string& ASTCFileName, win::HWND Handle) {
  if (Handle == 0) return 0;
  const win::LRESULT reply = TKelvexClient::Request(Handle, kelvex::KELVEX_OPEN_FILE, ASTCFileName);
  if (reply > 0) DebugLog("ReadImageFrom_ASTCStart: " + Num(reply) + "; " + Num(errno), dlError);
  return static_cast<int>(reply);
}

int TiDevice::ReadImageFrom_ASTC(win::HWND Handle, int32_t ID, int32_t OriHeight, int32_t OriWidth,
                                 TBitmapRGB& BitmapRGB) {
  (void)OriHeight;
  (void)OriWidth;
  if (Handle == 0 || ID < 0) return 0;
  // Only a size change resizes, and SetSize blackens the pixels, so a 64 × 64 bitmap keeps its
  // picture whenever the decode below fails.
  if (BitmapRGB.Width() != 64 || BitmapRGB.Height() != 64) BitmapRGB.SetSize(64, 64);
  // The request is "offset|length" in bytes: record ID n starts at n × kKelvexRecordLength, so ID
  // 3 asks for the fourth record of the file.
  const std::string request = Num(int64_t{ID} * kelvex::kKelvexRecordLength) + "|" + Num(kelvex::kKelvexRecordLength);
  const win::LRESULT reply = TKelvexClient::Request(Handle, kelvex::KELVEX_DECODE_RECORD, request);
  if (reply > 0) {
    DebugLog("ReadImageFrom_ASTC 1: " + Num(reply) + ";" + Num(errno) + ";" + Num(ID), dlError);
    return static_cast<int>(reply);
  }
  std::string text;
  if (!TKelvexClient::ReadAnswer(Handle, text)) {
    DebugLog("ReadImageFrom_ASTC 2: " + Num(reply) + ";" + Num(errno) + ";" + Num(ID), dlError);
    return static_cast<int>(reply);
  }

  // One memory stream is shared by every call through the controller; it is emptied first so no
  // bytes of an earlier answer remain.
  auto* cache = &TCommonController::GetInstance()->GetOrCreateObject<rtl::TMemoryStream>("CACHE_ASTCTOBMP_MEM");
  cache->Clear();
  // The answer is Base64 text of a BMP file; only a picture that loads fully replaces BitmapRGB.
  if (DecodeBase64Cached(text, *cache)) {
    cache->SetPosition(0);
    TBitmapRGB decoded;
    if (LoadBitmapFromBmp(static_cast<const uint8_t*>(cache->Memory()), static_cast<size_t>(cache->Size()), decoded)) {
      BitmapRGB = std::move(decoded);
    }
  }
  return static_cast<int>(reply);
}

int TiDevice::ReadImageFrom_ASTCFinish(win::HWND Handle) {
  if (Handle == 0) return 0;
  return static_cast<int>(TKelvexClient::Request(Handle, kelvex::KELVEX_CLOSE_FILE, ""));
}

}  // namespace lumora
