#pragma once
// The picture converter Zentrix: a hidden window that turns one HEIC or HEIF picture into a JPEG or PNG
// file per WM_COPYDATA request (converter_protocol.h). One request at a time, on the window's thread; each
// request reads its file with a fresh HEIF reader and starts from an empty state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/file_io.h"
#include "platform/win/messages.h"

namespace zentrix {

// The program: checks the start token and the show mode, creates the window, checks the host window,
// runs the message loop. Returns the exit code: 1 for a wrong token, a shown start or a missing host
// window, 0 when the window cannot be made, else the quit code.
int HelperWinMain(int argc, char** argv);

// WM_COPYDATA: one request; WM_CLOSE: destroys the window; WM_DESTROY: ends the message loop.
win::LRESULT HelperWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

// One request as it arrives: code, payload and its size; the window procedure's result: kConvertDone, or for a
// request that names a copy's folder (Lumora's) one of the refusals of converter_protocol.h: the folder was not
// the folder identified, or could not be opened, or the input could not be opened below it. Unknown codes and
// malformed payloads are ignored. A refusal writes nothing and prints its reason to standard error.
win::LRESULT ConvertCommand(const void* lpData, std::size_t cbData, std::uintptr_t dwData);

// Converts source into target for a request code (601, 602, 603), as the other hosts ask: both paths are taken
// as they are, a relative one in the converter's working folder; target's own folder is opened by its path, and a
// file already there is replaced (atomically: the new one renamed over it, synced). True when target was
// written. Nothing is written when the picture cannot be decoded or encoded, and an existing target is then
// left alone.
bool ConvertFile(std::uintptr_t code, const std::string& source, const std::string& target);
// The same for a file of a copy: source and target must lie in the folder held open as folder (the path the host
// named it by: folderPath), and are reached from it, never by their paths: each folder on their way entered with
// no link followed and taken only when it is a real folder of this user, the source's own name not followed. So
// a folder put in the place of the held one is never read from nor written into. It never replaces a file.
// refusal, when given: kConvertDone, or why the source was not opened (kConvertInputOutside,
// kConvertInputNotOpened + errno).
bool ConvertFile(std::uintptr_t code, const std::string& source, const std::string& target,
                 const rtl::TFileHandle& folder, const std::string& folderPath, win::LRESULT* refusal = nullptr);

// The payload of the JPEG APP1 segment for an Exif item: "Exif\0\0" and the TIFF data that starts after
// the item's 4-byte offset field plus that offset, byte for byte where it fits into the 65,533 bytes a JPEG
// segment can carry, else shrunk to fit (ShrinkExif). Empty when the offset points past the item or the
// block cannot be made to fit, which the converter's log (standard error) then tells.
std::vector<std::uint8_t> ExifApp1Payload(const std::vector<std::uint8_t>& exifItem);

}  // namespace zentrix
