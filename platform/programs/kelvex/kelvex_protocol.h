#pragma once
// The exchange with the thumbnail decoder Kelvex, which turns the ASTC-compressed thumbnails of the newest
// photo library layout ("pscq.qlx") into pictures. Both sides include this header; the main side talks
// through kelvex_client.h.
//
// Every request is a synchronous WM_COPYDATA to the window "idevicekelvex" (class and title), wParam 0,
// dwData the code, lpData a zero-terminated UTF-16 text, cbData its byte count with the terminator:
//   800  the full path of the compressed file   open it
//   803  "<offset>|<length>" in decimal           decode that record; on success the window's text is the
//                                               base64 text of a 24-bit BMP file of the picture
//   802  empty text                              close the file
// The reply is the send's result: 0 or below success, above 0 failure (kKelvexReply... below). The codes
// are named PROGRAM_MEANING, as every helper program's protocol header names its own.
#include <cstdint>

#include "platform/win/messages.h"

namespace lumora::kelvex {

inline constexpr const char* kKelvexWindowName = "idevicekelvex";
// The program's first argument (then the main program's process, win::HostArguments): proof that the main
// program started it.
inline constexpr const char* kKelvexStartToken = "kvx-7c41e2d9-lumora-thumbs";
inline constexpr const char* kKelvexProgramName = "Kelvex";

constexpr win::ULONG_PTR KELVEX_OPEN_FILE = 800;
constexpr win::ULONG_PTR KELVEX_CLOSE_FILE = 802;
constexpr win::ULONG_PTR KELVEX_DECODE_RECORD = 803;

// One record of the compressed thumbnail file.
constexpr int64_t kKelvexRecordLength = 14428;

constexpr win::LRESULT kKelvexReplyOk = 0;
constexpr win::LRESULT kKelvexReplyBadRequest = 1;    // unknown code or malformed text
constexpr win::LRESULT kKelvexReplyOpenFailed = 2;    // 800: the file cannot be opened
constexpr win::LRESULT kKelvexReplyNotOpen = 3;       // 803 before a successful 800
constexpr win::LRESULT kKelvexReplyReadFailed = 4;    // 803: the record is not inside the file
constexpr win::LRESULT kKelvexReplyDecodeFailed = 5;  // 803: the record does not decode
// Given by the main side itself when the decoder is gone or does not answer in time.
constexpr win::LRESULT kKelvexReplyNoAnswer = 1000;

// How long the main side waits for one answer: a record decodes in well under a millisecond, so only a
// stuck decoder ever reaches it.
constexpr unsigned kKelvexTimeoutMs = 5000;

}  // namespace lumora::kelvex
