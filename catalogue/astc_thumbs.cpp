// ASTC-compressed thumbnails of the newest layout, decoded by the outside decoder one record at a time.
#include <cerrno>

#include "catalogue/idevice.h"
#include "catalogue/kelvex_protocol.h"
#include "platform/rtl/sys_utils.h"
#include "platform/rtl/text_encoding.h"

namespace lumora {

namespace {

// Sends one request; a decoder that is gone or does not answer in time gives kKelvexReplyNoAnswer.
win::LRESULT SendRequest(win::HWND handle, win::ULONG_PTR code, const std::string& text) {
  std::u16string wide = rtl::Utf8ToUtf16(text);
  wide.push_back(u'\0');
  win::COPYDATASTRUCT cds;
  cds.dwData = code;
  cds.cbData = static_cast<win::DWORD>(wide.size() * sizeof(char16_t));
  cds.lpData = wide.data();
  win::LRESULT result = 0;
  if (!win::SendMessageTimeout(handle, win::WM_COPYDATA, 0, reinterpret_cast<win::LPARAM>(&cds),
                               kKelvexTimeoutMs, &result)) {
    return kKelvexReplyNoAnswer;
  }
  return result;
}

std::string Num(int64_t v) { return rtl::IntToStr(v); }

}  // namespace

int TiDevice::ReadImageFrom_ASTCStart(const std::string& ASTCFileName, win::HWND Handle) {
  if (Handle == 0) return 0;
  const win::LRESULT reply = SendRequest(Handle, kKelvexOpen, ASTCFileName);
  if (reply > 0) DebugLog("ReadImageFrom_ASTCStart: " + Num(reply) + "; " + Num(errno), dlError);
  return static_cast<int>(reply);
}

int TiDevice::ReadImageFrom_ASTC(win::HWND Handle, int32_t ID, int32_t OriHeight, int32_t OriWidth,
                                 TBitmapRGB& BitmapRGB) {
  (void)OriHeight;
  (void)OriWidth;
  if (Handle == 0 || ID < 0) return 0;
  if (BitmapRGB.Width() != 64 || BitmapRGB.Height() != 64) BitmapRGB.SetSize(64, 64);
  const std::string request = Num(int64_t{ID} * kKelvexRecordLength) + "|" + Num(kKelvexRecordLength);
  const win::LRESULT reply = SendRequest(Handle, kKelvexDecode, request);
  if (reply > 0) {
    DebugLog("ReadImageFrom_ASTC 1: " + Num(reply) + ";" + Num(errno) + ";" + Num(ID), dlError);
    return static_cast<int>(reply);
  }
  win::LRESULT length = 0;
  if (!win::SendMessageTimeout(Handle, win::WM_GETTEXTLENGTH, 0, 0, kKelvexTimeoutMs, &length) ||
      length <= 0) {
    DebugLog("ReadImageFrom_ASTC 2: " + Num(reply) + ";" + Num(errno) + ";" + Num(ID), dlError);
    return static_cast<int>(reply);
  }
  std::u16string buffer(static_cast<size_t>(length) + 1, u'\0');
  win::LRESULT copied = 0;
  if (!win::SendMessageTimeout(Handle, win::WM_GETTEXT, buffer.size(),
                               reinterpret_cast<win::LPARAM>(buffer.data()), kKelvexTimeoutMs, &copied) ||
      copied <= 0) {
    DebugLog("ReadImageFrom_ASTC 2: " + Num(reply) + ";" + Num(errno) + ";" + Num(ID), dlError);
    return static_cast<int>(reply);
  }
  buffer.resize(static_cast<size_t>(std::min<win::LRESULT>(copied, length)));
  // Base64 is plain ASCII: single-byte text.
  const std::string text = rtl::Utf16ToAnsi(buffer);

  TCommonController* controller = TCommonController::GetInstance();
  auto* cache = dynamic_cast<rtl::TMemoryStream*>(controller->GetObject("CACHE_ASTCTOBMP_MEM", nullptr));
  if (!cache) {
    cache = new rtl::TMemoryStream();
    controller->SetObject("CACHE_ASTCTOBMP_MEM", cache);
  }
  cache->Clear();
  if (DecodeBase64Cached(text, *cache)) {
    cache->SetPosition(0);
    TBitmapRGB decoded;
    if (LoadBitmapFromBmp(static_cast<const uint8_t*>(cache->Memory()), static_cast<size_t>(cache->Size()),
                          decoded)) {
      BitmapRGB = std::move(decoded);
    }
  }
  return static_cast<int>(reply);
}

int TiDevice::ReadImageFrom_ASTCFinish(win::HWND Handle) {
  if (Handle == 0) return 0;
  return static_cast<int>(SendRequest(Handle, kKelvexClose, ""));
}

}  // namespace lumora
