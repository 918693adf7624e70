#pragma once
// The window's input and lifecycle events, taken from SDL for the desktop event loop.
#include <cstdint>
#include <string>

namespace vormel {

struct HostEvent {
  enum Kind { none, quit, touch_down, touch_move, touch_up, typed, backspace, enter, background, foreground,
              key_down, key_up };
  Kind kind = none;
  int64_t id = 0;      // touch id; the mouse is touch 0
  double x = 0, y = 0;  // stage pixels
  std::string text;    // typed text, UTF-8; the key's name for key events ("Space", "Left", "Right")
};

// The next pending event of the window; false when there is none (or no window).
bool pollHostEvent(HostEvent& e, int stage_w, int stage_h);
// Text input on or off (on phones this brings up or hides the on-screen keyboard).
void setTextInput(bool on);
// Copies the text to the clipboard; false without a window system.
bool setClipboardText(const std::string& text);

}  // namespace vormel
