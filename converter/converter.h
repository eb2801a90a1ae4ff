#pragma once
// The picture converter Zentrix: a hidden window that turns one HEIC or HEIF picture into a JPEG or PNG
// file per WM_COPYDATA request (converter_protocol.h). One request at a time, on the window's thread; each
// request reads its file with a fresh HEIF reader and starts from an empty state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/messages.h"

namespace zentrix {

// The program: checks the start token and the show mode, creates the window, checks the host window,
// runs the message loop. Returns the exit code: 1 for a wrong token, a shown start or a missing host
// window, 0 when the window cannot be made, else the quit code.
int HelperWinMain(int argc, char** argv);

// WM_COPYDATA: one request; WM_CLOSE: destroys the window; WM_DESTROY: ends the message loop.
win::LRESULT HelperWindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

// One request as it arrives: code, payload and its size. Unknown codes and malformed payloads are ignored.
void ConvertCommand(const void* lpData, std::size_t cbData, std::uintptr_t dwData);

// Converts source into target for a request code (601, 602, 603). True when target was written. Nothing
// is written when the picture cannot be decoded or encoded, and an existing target is then left alone.
// folder: the folder target must lie in, its folders below it entered with no link followed, each a real
// folder of this user (the copy's folder Lumora named); empty: target's own folder.
bool ConvertFile(std::uintptr_t code, const std::string& source, const std::string& target,
                 const std::string& folder = std::string());

// The payload of the JPEG APP1 segment for an Exif item: "Exif\0\0" and the TIFF data that starts after
// the item's 4-byte offset field plus that offset, byte for byte where it fits into the 65,533 bytes a JPEG
// segment can carry, else shrunk to fit (ShrinkExif). Empty when the offset points past the item or the
// block cannot be made to fit, which the converter's log (standard error) then tells.
std::vector<std::uint8_t> ExifApp1Payload(const std::vector<std::uint8_t>& exifItem);

}  // namespace zentrix
