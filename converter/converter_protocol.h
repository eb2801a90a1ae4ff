#pragma once
// What the picture converter Zentrix and the programs that start it agree on: the program's name, its
// window, the host windows that must exist when it starts, the start tokens, the request codes and the
// request payload. Lumora includes this header to start Zentrix and send it requests.
//
// A host starts Zentrix hidden (SW_HIDE) with its start token as the first argument (then its own process,
// win::HostArguments), finds the window
// kZentrixWindowClass / kZentrixWindowTitle, and sends one synchronous WM_COPYDATA per picture: dwData is
// a request code, the payload the input path, a zero unit, the output path and a terminating zero unit, in
// UTF-16 counted in cbData (BuildConvertPayload); a host that copies into a folder of the user's adds that
// folder and a zero unit, and the output is then written only inside it. A path's bytes that are not UTF-8 travel as
// the lone units U+DC00 + byte (rtl::BytesToUtf16Escaped), so any Linux path, "|" included, arrives as it was sent. No
// reply comes: the output file exists when the conversion succeeded, and no file is left when it failed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// The request payload: input, a zero unit, output and a terminating zero unit as UTF-16LE, each path's bytes
// kept exactly; then, when outputFolder is not empty, that folder and a zero unit.
std::vector<std::uint8_t> BuildConvertPayload(const std::string& inputPath, const std::string& outputPath,
                                              const std::string& outputFolder = std::string());
// Reads a payload within size bytes (no more than kMaxPayloadBytes): two texts, each ending with a zero unit,
// give the paths byte for byte; a third text ending with a zero unit is the output's folder (outputFolder,
// when given; emptied without one), and bytes after it, or after a second zero that no such text follows,
// are not looked at. A payload that is one text ending exactly at size is the older form
// "input|output", split at its first "|". False when the payload breaks these rules or a path is empty.
bool ParseConvertPayload(const void* data, std::size_t size, std::string& inputPath, std::string& outputPath,
                         std::string* outputFolder = nullptr);

}  // namespace zentrix
