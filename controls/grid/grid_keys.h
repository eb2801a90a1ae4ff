/*
 * Maps a Qt key code to the virtual-key value that the grid and its editor test for, so their key
 * handling can compare against the VK_ constants whichever toolkit delivered the key.
 */
#pragma once
// The virtual key of a Qt key, for the keys the grid and its editor handle. Internal to controls/grid.
#include <Qt>
#include <cstdint>

#include "controls/grid/grid_types.h"

namespace lumora {

inline uint16_t GridVirtualKey(int qtKey) {
  // Letters and digits run in the same order in both codings, so Key_A + 2 gives 'C'.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
  switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_F2: return VK_F2;
    // Any other key yields 0, which matches none of the handled keys.
    default: return 0;
  }
}

}  // namespace lumora
