#pragma once
// The window-message protocol between Lumora and the device connector Ostlink, shared by both programs:
// window names, codes, the start token and the payload encodings.
//
// Every message is a synchronous WM_COPYDATA: dwData the code, the payload UTF-16LE text with its terminating
// zero counted in cbData. Requests (Lumora to Ostlink) carry Unicode text whose bytes survive the trip: a
// device chooses its file names, and a byte that is not UTF-8 travels as the lone unit U+DC00 + byte
// (rtl::BytesToUtf16Escaped). Reports carry 8-bit texts widened byte by byte ("ANSI" = Latin-1), so UTF-8
// paths (206) and UDIDs (1002) come back unchanged through DecodeReportBytes; the identity fields of 1001
// are sent as whole Unicode text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace ostlink {

inline constexpr const char* kConnectorProgram = "Ostlink";
inline constexpr const char* kConnectorWindowClass = "lumoraconnecter";
inline constexpr const char* kConnectorWindowTitle = "lumoraconnecter";
inline constexpr const char* kHostWindowClass = "TFormMain";
inline constexpr const char* kHostWindowTitle = "vorlanlumora";

// The codes (dwData) are named PROGRAM_MEANING, as every helper program's protocol header names its own.
// Lumora to Ostlink (wParam 0).
// 200: device path "<" offset ">" length "|" local path inside the data folder; ends with 205.
inline constexpr win::DWORD OSTLINK_COPY_BYTE_RANGE = 200;
// The longest byte range a 200 may ask for: a thumbnail record is a picture of at most 2048 x 2048 pixels of two
// bytes. A longer one is refused as a range outside the file (an empty local file), never allocated.
inline constexpr std::uint64_t kMaxRangeBytes = 8u << 20;
// 201: device path "|" local path inside the copy's folder (1012); ends with 206.
inline constexpr win::DWORD OSTLINK_COPY_MEDIA_FILE = 201;
inline constexpr win::DWORD OSTLINK_READ_PHOTO_LIBRARY = 202;   // no payload; ends with 203
inline constexpr win::DWORD OSTLINK_COPY_LIVE_COMPANION = 211;  // like 201, without a final report
inline constexpr win::DWORD OSTLINK_DATA_FOLDER = 1011;         // the data folder, ending with "/"
// 1012: the folder the copy under way writes into (JoinCopyFolder: its identity as Lumora holds it open, "|",
// its path ending with "/"); sent before an item's requests to a connector not yet told it (a device copy tells
// each connector once, and lets it go at its end with an empty text). The connector opens the folder once,
// takes it only when it is that very folder, and holds it: 201 and 211 write only inside the folder it holds,
// entered from it by descriptor, never by the path again. The send's result says what it did
// (kCopyFolderHeld, kCopyFolderRefused, kCopyFolderReleased).
inline constexpr win::DWORD OSTLINK_COPY_FOLDER = 1012;
// The results of 1012 (the window procedure's; every other request gives 0, and so does a 1012 whose handling
// failed: the message layer's answer for a handler that raised).
// The folder named is held: the copy's 201 and 211 write into it.
inline constexpr win::LRESULT kCopyFolderHeld = 1;
// An empty text: the folder held before is let go (a disk can then be unmounted).
inline constexpr win::LRESULT kCopyFolderReleased = 3;
// Refused, and why (the connector's standard error tells it too; Lumora turns it into words for its log): the
// connector holds no folder, and 201 and 211 write nothing until a folder is held again.
// The path leads to another folder than the one identified;
inline constexpr win::LRESULT kCopyFolderRefused = 2;
// the text is no whole path with a folder's identity;
inline constexpr win::LRESULT kCopyFolderUnidentified = 4;
// nothing could be opened at the path (removed, no permission, no descriptor left): this plus errno
// (win::ResultWithErrno).
inline constexpr win::LRESULT kCopyFolderNotOpened = 1000;

// Ostlink to Lumora (wParam = Ostlink's window).
// 1001: UDID, product type, product version and device name joined by kFieldSeparator.
inline constexpr win::DWORD OSTLINK_DEVICE_ARRIVED = 1001;
inline constexpr win::DWORD OSTLINK_DEVICE_REMOVED = 1002;  // the UDID
inline constexpr win::DWORD OSTLINK_PAIRING_NEEDED = 1004;  // handled by Lumora like 1005; never sent
// 1005: no payload; cbData 0 = not paired, 1 = pairing invalid.
inline constexpr win::DWORD OSTLINK_NOT_PAIRED = 1005;
inline constexpr win::DWORD OSTLINK_NO_SESSION = 1009;   // no payload
inline constexpr win::DWORD OSTLINK_FILE_LIST = 203;     // "filelist", a token + "#" per kind of file copied
inline constexpr win::DWORD OSTLINK_RANGE_COPIED = 205;  // no payload
inline constexpr win::DWORD OSTLINK_MEDIA_COPIED = 206;  // the local path written, or no payload
inline constexpr win::DWORD OSTLINK_FILE_SIZE = 207;     // the device file's size, decimal
inline constexpr win::DWORD OSTLINK_BYTES_COPIED = 208;  // bytes written so far, decimal (full 64-bit count)

inline constexpr const char* kFieldSeparator = "-#*##*#-";
inline constexpr const char* kFileListPrefix = "filelist";

// The most UTF-8 bytes a request text may have; a longer one is refused.
inline constexpr std::size_t kMaxRequestBytes = 999;

// The start token, Ostlink's first command-line argument (then Lumora's process, win::HostArguments). It is
// kept in the setting
// HKEY_CURRENT_USER\<kSettingsKey>\<kStartTokenValue>; the built-in default applies when that is missing or
// empty.
inline constexpr const char* kSettingsKey = "\\Software\\Vorlan Lumora Deck";
inline constexpr const char* kStartTokenValue = "ConnectorToken";
inline constexpr const char* kDefaultStartToken = "ostlink-start-5b2e9c41";
std::string ConnectorStartToken();

// Requests. The encoded text ends with its terminating zero (cbData = its size); every byte of the text
// survives, UTF-8 or not.
std::vector<std::uint8_t> EncodeRequestText(std::string_view bytes);
// The request's text, byte-exact. An absent payload is the empty text. False (and *bytes empty) for a
// request that is not exactly one text and its terminating zero within cbData (a zero inside it, none at
// its end: nothing is cut short), that holds a unit EncodeRequestText never gives, or whose text has more
// than kMaxRequestBytes bytes.
bool DecodeRequestText(const win::COPYDATASTRUCT& cds, std::string* bytes);

// The payload of 201, 211 and 200: the device part, "|", the local path. The split is at the first "|", so
// the local path may hold "|" and the device part never does. False (nothing to send) for a device part
// that holds "|" or a zero byte, or a local path that holds a zero byte.
bool JoinMediaRequest(std::string_view device, std::string_view local, std::string* text);
// The reverse: false without a "|".
bool SplitMediaRequest(std::string_view text, std::string* device, std::string* local);

// The text of 1012: the folder's identity (rtl::FolderIdentityText), "|", the folder's path. False (nothing to
// send) for the invalid identity, or a path that is empty or holds a zero byte.
bool JoinCopyFolder(std::string_view folder, const rtl::TFolderIdentity& identity, std::string* text);
// The reverse, split at the first "|" (the path may hold "|", an identity never does): false when the text has
// no "|", what comes before it is no identity, or the path is empty.
bool SplitCopyFolder(std::string_view text, std::string* folder, rtl::TFolderIdentity* identity);

// Reports. EncodeReportBytes widens every byte to one UTF-16 unit; EncodeReportText converts UTF-8 whole.
std::vector<std::uint8_t> EncodeReportBytes(std::string_view bytes);
std::vector<std::uint8_t> EncodeReportText(std::string_view utf8);
// The reverse conversions, within cbData: DecodeReportBytes gives back the bytes of EncodeReportBytes (the
// UTF-8 path of 206, the UDID of 1002); DecodeReportText gives UTF-8 (1001, 203, 207, 208).
std::string DecodeReportBytes(const win::COPYDATASTRUCT& cds);
std::string DecodeReportText(const win::COPYDATASTRUCT& cds);

struct TDeviceIdentity {
  std::string udid;
  std::string productType;
  std::string productVersion;
  std::string deviceName;
};
std::string JoinDeviceIdentity(const TDeviceIdentity& identity);
// False when the text has fewer than three separators; text after a fourth one stays in the device name.
bool SplitDeviceIdentity(const std::string& text, TDeviceIdentity* identity);

}  // namespace ostlink
