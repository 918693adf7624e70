/*
 * Turns SDL's event queue into HostEvents, one for each call of pollHostEvent. Events the app has
 * no use for are dropped inside the loop, so a caller polls until it gets false and then knows the
 * queue is empty. Mouse and finger positions leave here in stage pixels, which is why the caller
 * passes the stage size. Without SDL's video subsystem the three public functions do nothing or
 * return false.
 */
#include "platform/events_sdl.h"

#include <SDL2/SDL.h>

namespace vormel {

namespace {
// Window coordinates to stage pixels (they differ on high-density screens).
void toStage(int wx, int wy, double& x, double& y, int stage_w, int stage_h) {
  // Raw window coordinates stand when no window has focus or its size reads as zero. Otherwise x =
  // 400 in a window 800 wide with a 1600-pixel stage gives 800.
  x = wx, y = wy;
  SDL_Window* w = SDL_GetMouseFocus();
  if (!w) w = SDL_GetKeyboardFocus();
  if (!w) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  if (ww > 0 && wh > 0) x = wx * double(stage_w) / ww, y = wy * double(stage_h) / wh;
}
// The keys a replay answers to.
bool replayKeyName(SDL_Keycode k, std::string& name) {
  // An empty name marks a key that replays ignore, so the caller skips the event.
  name = k == SDLK_SPACE ? "Space" : k == SDLK_LEFT ? "Left" : k == SDLK_RIGHT ? "Right" : "";
  return !name.empty();
}
}  // namespace

bool pollHostEvent(HostEvent& e, int stage_w, int stage_h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // Reset for each SDL event, so nothing from a skipped one leaks into the next.
    e = HostEvent{};
    switch (ev.type) {
      case SDL_QUIT:
        e.kind = HostEvent::quit;
        return true;
      case SDL_APP_WILLENTERBACKGROUND:
        e.kind = HostEvent::background;
        return true;
      case SDL_APP_DIDENTERFOREGROUND:
        e.kind = HostEvent::foreground;
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // Touches arrive as finger events; SDL's mouse copies of them are dropped.
        if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) continue;
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? HostEvent::touch_down : HostEvent::touch_up;
        toStage(ev.button.x, ev.button.y, e.x, e.y, stage_w, stage_h);
        return true;
      case SDL_MOUSEMOTION:
        // Here `state` is the mask of buttons held; motion without the left one is no drag.
        // `continue` goes on to the next queued event.
        if (ev.motion.which == SDL_TOUCH_MOUSEID || !(ev.motion.state & SDL_BUTTON_LMASK)) continue;
        e.kind = HostEvent::touch_move;
        toStage(ev.motion.x, ev.motion.y, e.x, e.y, stage_w, stage_h);
        return true;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        e.kind = ev.type == SDL_FINGERDOWN ? HostEvent::touch_down
                 : ev.type == SDL_FINGERUP ? HostEvent::touch_up
                                           : HostEvent::touch_move;
        // Finger ids count from 1 here so they never meet the mouse's 0.
        e.id = static_cast<int64_t>(ev.tfinger.fingerId) + 1;
        // SDL gives finger positions as fractions of the window, so they scale by the stage alone:
        // 0.5 on a 1280-pixel stage is 640.
        e.x = ev.tfinger.x * stage_w;
        e.y = ev.tfinger.y * stage_h;
        return true;
      case SDL_TEXTINPUT:
        e.kind = HostEvent::typed;
        e.text = ev.text.text;
        return true;
      case SDL_KEYDOWN:
        if (ev.key.keysym.sym == SDLK_BACKSPACE) e.kind = HostEvent::backspace;
        else if (ev.key.keysym.sym == SDLK_RETURN || ev.key.keysym.sym == SDLK_KP_ENTER) e.kind = HostEvent::enter;
        else if (replayKeyName(ev.key.keysym.sym, e.text)) e.kind = HostEvent::key_down;
        else continue;
        return true;
      case SDL_KEYUP:
        if (!replayKeyName(ev.key.keysym.sym, e.text)) continue;
        e.kind = HostEvent::key_up;
        return true;
      default:
        continue;  // window focus changes are not a deactivation on the desktop
    }
  }
  return false;
}

void setTextInput(bool on) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  if (on) SDL_StartTextInput();
  else SDL_StopTextInput();
}

bool setClipboardText(const std::string& text) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  return SDL_SetClipboardText(text.c_str()) == 0;
}

}  // namespace vormel
