#pragma once
// Window messages of the main window ("TFormMain" / "vorlanlumora") that are not WM_COPYDATA codes: the
// numbers other programs, the main window's own worker threads and the catalogue readers send it.
#include "platform/win/messages.h"

namespace lumora {

// Reply of the update check; wParam points to the reply record.
inline constexpr win::UINT WM_MAIN_UPDATECHECKREPLY = win::WM_USER + 259;  // 0x503
// Bring the main window to the front (any wParam). Sent to a parent named by "-h", it tells that parent
// about the program: wParam kNoticeStarted, or kNoticeClosing with the window's position in lParam.
inline constexpr win::UINT WM_MAIN_BRINGTOFRONT = win::WM_USER + 260;  // 0x504
inline constexpr win::WPARAM kNoticeBringToFront = 0;
inline constexpr win::WPARAM kNoticeStarted = 1;
inline constexpr win::WPARAM kNoticeClosing = 2;
// End of the Mac-iPod drive scan, wParam kHFSScanDoneCode.
inline constexpr win::UINT WM_MAIN_HFSSCANDONE = win::WM_USER + 261;  // 0x505
inline constexpr win::WPARAM kHFSScanDoneCode = 10;
// Progress of the current notifier section: position := wParam, maximum := wParam, position + 1.
inline constexpr win::UINT WM_MAIN_PROGRESSPOSITION = win::WM_USER + 262;  // 0x506
inline constexpr win::UINT WM_MAIN_PROGRESSMAX = win::WM_USER + 263;       // 0x507
inline constexpr win::UINT WM_MAIN_PROGRESSSTEP = win::WM_USER + 264;      // 0x508
// Posted by a connector request's worker thread when it has ended; wParam the thread's number.
inline constexpr win::UINT WM_MAIN_MESSAGETHREADEND = win::WM_USER + 266;  // 0x50A
// Posted to itself when the window has become idle while events were kept for that moment.
inline constexpr win::UINT WM_MAIN_RUNDEFERRED = win::WM_USER + 267;  // 0x50B

}  // namespace lumora
