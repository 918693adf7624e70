#include "platform/events_sdl.h"

#include <SDL2/SDL.h>

namespace vormel {

namespace {
SDL_Window* focusWindow() {
  SDL_Window* w = SDL_GetMouseFocus();
  if (!w) w = SDL_GetKeyboardFocus();
  return w;
}

// Window coordinates to stage pixels (they differ on high-density screens).
void toStage(int wx, int wy, double& x, double& y, int stage_w, int stage_h) {
  x = wx, y = wy;
  SDL_Window* w = focusWindow();
  if (!w) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  if (ww > 0 && wh > 0) x = wx * double(stage_w) / ww, y = wy * double(stage_h) / wh;
}

// A finger id of ours for pushed touches: far from what a real touch screen hands out.
constexpr SDL_TouchID kPushedTouchDevice = 0x766F726D;
}  // namespace

bool pollHostEvent(HostEvent& e, int stage_w, int stage_h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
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
        if (ev.motion.which == SDL_TOUCH_MOUSEID) continue;
        e.kind = HostEvent::pointer;
        e.held = ev.motion.state & SDL_BUTTON_LMASK;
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
        e.x = ev.tfinger.x * stage_w;
        e.y = ev.tfinger.y * stage_h;
        return true;
      case SDL_TEXTINPUT:
        e.kind = HostEvent::typed;
        e.text = ev.text.text;
        return true;
      case SDL_KEYDOWN: {
        const SDL_Keycode k = ev.key.keysym.sym;
        e.alt = ev.key.keysym.mod & KMOD_ALT;
        // Editing keys repeat for the text fields; Alt+Enter is the full-screen key, not an Enter.
        if (k == SDLK_BACKSPACE) e.kind = HostEvent::backspace;
        else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !e.alt) e.kind = HostEvent::enter;
        else if (ev.key.repeat) continue;
        else e.kind = HostEvent::key_down, e.text = SDL_GetKeyName(k);
        return true;
      }
      case SDL_KEYUP:
        e.kind = HostEvent::key_up;
        e.text = SDL_GetKeyName(ev.key.keysym.sym);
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

bool hasTouchScreen() { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetNumTouchDevices() > 0; }

bool pushFingerEvent(PushedTouch what, int64_t finger, double stage_x, double stage_y, int stage_w, int stage_h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || stage_w <= 0 || stage_h <= 0 || finger < 0) return false;
  SDL_Event ev{};
  ev.type = what == PushedTouch::down ? SDL_FINGERDOWN : what == PushedTouch::up ? SDL_FINGERUP : SDL_FINGERMOTION;
  ev.tfinger.timestamp = SDL_GetTicks();
  ev.tfinger.touchId = kPushedTouchDevice;
  ev.tfinger.fingerId = finger;
  ev.tfinger.x = float(stage_x / stage_w);
  ev.tfinger.y = float(stage_y / stage_h);
  ev.tfinger.pressure = what == PushedTouch::up ? 0 : 1;
  return SDL_PushEvent(&ev) == 1;
}

bool pushPointerEvent(double stage_x, double stage_y, int stage_w, int stage_h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || stage_w <= 0 || stage_h <= 0) return false;
  SDL_Window* w = focusWindow();
  int ww = stage_w, wh = stage_h;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.timestamp = SDL_GetTicks();
  ev.motion.windowID = w ? SDL_GetWindowID(w) : 0;
  ev.motion.which = 0;
  ev.motion.state = SDL_GetMouseState(nullptr, nullptr);
  ev.motion.x = int(stage_x * ww / stage_w + 0.5);
  ev.motion.y = int(stage_y * wh / stage_h + 0.5);
  return SDL_PushEvent(&ev) == 1;
}

bool pushKeyEvent(bool down, const std::string& name) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
  if (k == SDLK_UNKNOWN) return false;
  SDL_Event ev{};
  ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  ev.key.timestamp = SDL_GetTicks();
  ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.sym = k;
  ev.key.keysym.scancode = SDL_GetScancodeFromKey(k);
  return SDL_PushEvent(&ev) == 1;
}

}  // namespace vormel
