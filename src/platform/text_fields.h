#pragma once
// Editable single-line text fields on an overlay above the display, as a phone's native fields would be.
// The game writes the plain TextField records; TextFields keeps focus, filters typed characters and hands
// the records to a renderer (the desktop one draws them above the display list; tests have none).
//
//   TextField* f = tfs.create();
//   f->x = 640; f->y = 340; f->scale = 1.5;   // container in stage pixels; its units scale by `scale`
//   f->tx = -96; f->ty = -11; f->tw = 192; f->th = 22;  // the editable box, container units
//   tfs.add(f);                                 // onto the overlay
//   tfs.touch(x, y);                            // a tap: focuses a field it hits, ends editing otherwise
//   tfs.typeText("abc"); tfs.backspace();       // keyboard input goes to the focused field
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"

namespace vormel {

struct TextField {
  // Container on the overlay, stage pixels; everything below is in container units.
  double x = 0, y = 0, scale = 1, alpha = 1;
  bool visible = true;
  // Drawn under the text, centred on the container's origin; bitmap pixels × backdrop_scale = units.
  Bitmap backdrop;
  double backdrop_scale = 1;
  int backdrop_version = 0;  // bump after replacing the backdrop
  // The editable box.
  double tx = 0, ty = 0, tw = 100, th = 20;
  std::string font = "Arial";
  double size = 16;
  uint32_t color = 0xFFFFFF;
  double text_alpha = 1;  // the field's own opacity (placeholders are shown dimmer)
  bool editable = true;
  bool word_wrap = false;
  bool centred = false;        // text centred in the box (labels); editable fields are left-aligned
  std::string restrict_chars;  // allowed characters as ranges ("a-z0-9", " -~"); empty: any
  std::string text;
  // Set by TextFields.
  bool on_overlay = false, focused = false;
  std::function<void()> focusIn, focusOut;

  bool allows(unsigned char c) const;
};

struct TextFieldRenderer {
  virtual ~TextFieldRenderer() = default;
  // Height of one line of text in the named font at a size, container units.
  virtual double lineHeight(const std::string& font, double size) = 0;
  // Draws the overlay as it is now; called once per displayed frame.
  virtual void render(const std::vector<TextField*>& overlay, double now_ms) = 0;
};

struct TextFields {
  TextFieldRenderer* renderer = nullptr;
  // Editing starts or ends (the host shows or hides the on-screen keyboard).
  std::function<void(bool)> editing;

  TextField* create();
  void add(TextField* f);     // onto the overlay, on top
  void remove(TextField* f);  // off the overlay; a focused field loses focus first
  // Keyboard focus to a field, or to none (the stage); focus-out runs before focus-in.
  void setFocus(TextField* f);
  TextField* focus() const { return focused; }
  // A touch starting at a stage point: true when it lands on a shown editable field, which takes focus
  // and keeps the touch; any other touch ends editing and goes on to the game.
  bool touch(double x, double y);
  void typeText(const std::string& bytes);  // filtered by the focused field's allowed characters
  void backspace();
  void enter();  // ends editing
  double lineHeight(const std::string& font, double size) const;
  void render(double now_ms);

  std::vector<std::unique_ptr<TextField>> all;
  std::vector<TextField*> overlay;  // back to front
  TextField* focused = nullptr;
};

}  // namespace vormel

namespace vormel {
// Draws the overlay above everything in the display, in stage pixels (the root's scale is undone), with
// the system's copy of the named font.
std::unique_ptr<TextFieldRenderer> makeOverlayRenderer(Display* display);
}  // namespace vormel
