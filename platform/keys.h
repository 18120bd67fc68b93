// Key codes as the whole program sees them: a key that gives a character is its code (1..255),
// a key without one is minus its PC scan code. The terminal decoder produces these values and
// every screen reads them; nothing else about keyboards leaks out of the platform layer.
#pragma once

namespace platform {

using KeyCode = int;

// Named keys the program and the decoder use.
namespace Key {
constexpr KeyCode None = 0;
constexpr KeyCode CtrlC = 3;
constexpr KeyCode Backspace = 8;
constexpr KeyCode Tab = 9;
constexpr KeyCode Enter = 13;
constexpr KeyCode Esc = 27;
constexpr KeyCode F1 = -59;  // F1..F10 are -59..-68
constexpr KeyCode F10 = -68;
constexpr KeyCode Home = -71;
constexpr KeyCode Up = -72;
constexpr KeyCode PgUp = -73;
constexpr KeyCode Left = -75;
constexpr KeyCode Right = -77;
constexpr KeyCode End = -79;
constexpr KeyCode Down = -80;
constexpr KeyCode PgDn = -81;
constexpr KeyCode Insert = -82;
constexpr KeyCode Delete = -83;
constexpr KeyCode F11 = -133;
constexpr KeyCode F12 = -134;
}  // namespace Key

}  // namespace platform
