#pragma once
// What the picture converter Zentrix and the programs that start it agree on: the program's name, its
// window, the host windows that must exist when it starts, the start tokens, the request codes, the request
// payload and the requests' results. Lumora includes this header to start Zentrix and send it requests.
//
// A host starts Zentrix hidden (SW_HIDE) with its start token as the first argument (then its own process,
// win::HostArguments), finds the window kZentrixWindowClass / kZentrixWindowTitle, and sends one synchronous
// WM_COPYDATA per picture: dwData is a request code, the payload the input path, a zero unit, the output path
// and a terminating zero unit, in UTF-16 counted in cbData. In that form (the other hosts', and the older
// one-text form "input|output") both paths are taken as they are, a relative one in the converter's working
// folder, the output's own folder is opened by its path and an existing output is replaced, atomically. Lumora,
// which copies into a folder of the user's, adds that folder and the identity of the folder it holds open there,
// each as a text with its zero unit (BuildConvertPayload): the converter takes the folder only when its path
// still leads to that very folder, reads the input and writes the output only inside it, both entered from it by
// descriptor, and never replaces a file; a folder it does not take, or an input it cannot open below it, is
// refused, nothing is written, and the send's result says why (kConvertFolderRefused and the others below). A
// path's bytes that are not UTF-8 travel as the lone units U+DC00 + byte (rtl::BytesToUtf16Escaped), so any Linux
// path, "|" included, arrives as it was sent. Otherwise no reply comes (the result is kConvertDone): the output
// file exists when the conversion succeeded, and no file is left when it failed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace zentrix {

inline constexpr const char* kZentrixProgramName = "Zentrix";
inline constexpr const char* kZentrixWindowClass = "idevicezentrix";
inline constexpr const char* kZentrixWindowTitle = "idevicezentrix";

// The host windows: class "TFormMain" with the title of the program that started the converter.
inline constexpr const char* kHostWindowClass = "TFormMain";

enum class TConverterHost { chLumora, chPellwick, chMirabel };
inline constexpr TConverterHost kConverterHosts[] = {TConverterHost::chLumora, TConverterHost::chPellwick,
                                                     TConverterHost::chMirabel};

// Request codes (dwData).
inline constexpr std::uintptr_t ZENTRIX_HEIC_TO_JPEG = 601;  // grid or single image, with the Exif block
inline constexpr std::uintptr_t ZENTRIX_HEIF_TO_JPEG = 602;  // one master image or a grid primary, no Exif block
inline constexpr std::uintptr_t ZENTRIX_HEIC_TO_PNG = 603;   // grid or single image

// The results of a request (the window procedure's, the host's send's).
// Done, or nothing to do: the output file says whether a picture was written (every request of the other hosts).
inline constexpr win::LRESULT kConvertDone = 0;
// A request of Lumora's refused before anything was read or written, and why (the converter's standard error
// tells it too; the host turns it into words for its log):
// the copy's folder named is not the folder identified: its path leads to another folder now;
inline constexpr win::LRESULT kConvertFolderRefused = 2;
// the copy's folder was named without its identity;
inline constexpr win::LRESULT kConvertFolderUnidentified = 3;
// the input does not lie inside the copy's folder (by its path);
inline constexpr win::LRESULT kConvertInputOutside = 4;
// nothing could be opened at the folder's path (removed, no permission, no descriptor left): this plus errno
// (win::ResultWithErrno);
inline constexpr win::LRESULT kConvertFolderNotOpened = 1000;
// the input could not be opened below the folder held (nothing there, a link on its way or as its name, a folder
// on its way that is no real folder of the user's): this plus errno.
inline constexpr win::LRESULT kConvertInputNotOpened = 2000;

// Larger payloads are ignored.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024;

// Where the start tokens are kept: HKEY_CURRENT_USER, this key, one string value per host. A missing or
// empty value means the built-in default, so both sides agree without any setting.
inline constexpr const char* kTokenSettingsKey = "\\Software\\Vorlan Lumora Deck\\Zentrix";

// "vorlanlumora", "vorlanpellwick", "vorlanmirabel".
const char* HostWindowTitle(TConverterHost host);
// The value name of the host's token in kTokenSettingsKey ("LumoraToken" …).
const char* TokenSettingName(TConverterHost host);
// The token used when the setting is missing.
const char* DefaultStartToken(TConverterHost host);
// The host's start token: its setting, or the default. Never empty.
std::string StartToken(TConverterHost host);

// One request as its payload gives it.
struct TConvertRequest {
  std::string input;
  std::string output;
  // Lumora's form: the output only inside this folder (its path, as the host named it), and only while the
  // path leads to the folder of this identity (invalid when the payload gave none: the request is refused).
  bool namesFolder = false;
  std::string folder;
  rtl::TFolderIdentity identity;
  bool operator==(const TConvertRequest&) const = default;
};

// Lumora's request payload: input, a zero unit, output, a zero unit, the folder and a zero unit, and the
// folder's identity (rtl::FolderIdentityText) and a terminating zero unit as UTF-16LE, each path's bytes kept
// exactly. (The other hosts' payload, the two paths alone, is built by the tests' support: Lumora never sends it.)
std::vector<std::uint8_t> BuildConvertPayload(const std::string& inputPath, const std::string& outputPath,
                                              const std::string& outputFolder, const rtl::TFolderIdentity& identity);
// Reads a payload within size bytes (no more than kMaxPayloadBytes): two texts, each ending with a zero unit,
// give the paths byte for byte; a third text ending with a zero unit names the output's folder, and a fourth
// one its identity (an identity it is not, or none, leaves the identity invalid); bytes after the fourth zero,
// or after a second zero that no such text follows, are not looked at. A payload that is one text ending
// exactly at size is the older form "input|output", split at its first "|". False when the payload breaks
// these rules, a path is empty or the folder cannot be read back.
bool ParseConvertPayload(const void* data, std::size_t size, TConvertRequest& request);

}  // namespace zentrix
