#pragma once
// The editing screens take key presses as Windows virtual-key codes (the
// codes their containers and strips compare: space 0x20, arrows 37 to 40).
// This is the one mapping from Qt's key codes to them; every keyOperation
// receives a code made here.

#include <Qt>

namespace vk {

constexpr int Back = 0x08;
constexpr int Tab = 0x09;
constexpr int Return = 0x0D;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int PageUp = 0x21;
constexpr int PageDown = 0x22;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;   // 37
constexpr int Up = 0x26;     // 38
constexpr int Right = 0x27;  // 39
constexpr int Down = 0x28;   // 40
constexpr int Delete = 0x2E;

// The virtual-key code of a Qt key, 0 for a key without one. Letters and
// digits keep their upper-case ASCII codes.
constexpr int fromQtKey(int key) {
  switch (key) {
    case Qt::Key_Backspace: return Back;
    case Qt::Key_Tab: return Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Return;
    case Qt::Key_Escape: return Escape;
    case Qt::Key_Space: return Space;
    case Qt::Key_PageUp: return PageUp;
    case Qt::Key_PageDown: return PageDown;
    case Qt::Key_End: return End;
    case Qt::Key_Home: return Home;
    case Qt::Key_Left: return Left;
    case Qt::Key_Up: return Up;
    case Qt::Key_Right: return Right;
    case Qt::Key_Down: return Down;
    case Qt::Key_Delete: return Delete;
    default: break;
  }
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return key;
  return 0;
}

}  // namespace vk
