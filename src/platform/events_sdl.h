#pragma once
// The window's input and lifecycle events, taken from SDL for the desktop event loop.
#include <cstdint>
#include <string>

namespace vormel {

struct HostEvent {
  enum Kind {
    none, quit, touch_down, touch_move, touch_up, pointer, key_down, key_up, typed, backspace, enter, background,
    foreground,
    pad_stick,   // a game controller's left stick: x, y from -1 to 1 (y down)
    pad_button,  // a controller's button as the game names it in text ("boost", "start", "back"), held
    pad_gone     // a controller was unplugged: its stick and buttons let go
  };
  Kind kind = none;
  int64_t id = 0;       // touch id; the mouse is touch 0
  double x = 0, y = 0;  // stage pixels
  bool held = false;    // pointer: the left button is down (the move is also touch 0's); pad_button: down
  bool alt = false;     // key_down: an Alt key is held
  std::string text;     // typed text, UTF-8; for keys, the key's name as SDL names it ("Left", "Space", "A")
};

// The next pending event of the window; false when there is none (or no window).
bool pollHostEvent(HostEvent& e, int stage_w, int stage_h);
// Game controllers from now on: those plugged in and every one plugged in later.
void startGamepads();
// Text input on or off (on phones this brings up or hides the on-screen keyboard).
void setTextInput(bool on);
// Copies the text to the clipboard; false without a window system.
bool setClipboardText(const std::string& text);
// The machine reports a touch screen (asked once the window is open).
bool hasTouchScreen();

// Automation: events pushed into SDL's own queue, so they come back through pollHostEvent as the
// window's would. False without a window or for an unknown key name.
enum class PushedTouch { down, move, up };
bool pushFingerEvent(PushedTouch what, int64_t finger, double stage_x, double stage_y, int stage_w, int stage_h);
bool pushPointerEvent(double stage_x, double stage_y, int stage_w, int stage_h);
bool pushKeyEvent(bool down, const std::string& name);
// A virtual game controller, plugged in and out and moved as a real one: SDL sees it as a device.
bool attachVirtualPad();
bool detachVirtualPad();
bool moveVirtualStick(double x, double y);                  // -1 to 1
bool pressVirtualButton(const std::string& name, bool down);  // SDL's names: "a", "start", "back"

}  // namespace vormel
