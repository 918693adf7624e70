/*
 * Turns SDL's queue into HostEvent values and feeds synthetic input back along the same path.
 * pollHostEvent takes SDL events one by one, skips what the game does not hear, scales positions
 * to stage pixels, and leaves key presses to keyDown and controllers to padEvent. The push
 * functions do the reverse arithmetic and queue ordinary SDL events, while the virtual pad moves a
 * joystick that SDL reports like a real one. Open pads, stick position and trigger states are
 * file-level and shared by all controllers. SDL's video must be up before polling or pushing, and
 * startGamepads must have run before attachVirtualPad.
 */
#include "platform/events_sdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vormel {

namespace {
// The window under the mouse comes first, since mouse coordinates are relative to it. Null when
// neither mouse nor keyboard is in one of our windows.
SDL_Window* focusWindow() {
  SDL_Window* w = SDL_GetMouseFocus();
  if (!w) w = SDL_GetKeyboardFocus();
  return w;
}

// Window coordinates to stage pixels (they differ on high-density screens).
void toStage(int wx, int wy, double& x, double& y, int stage_w, int stage_h) {
  x = wx, y = wy;
  SDL_Window* w = focusWindow();
  // With no window to measure, the coordinates stay as they came, unscaled.
  if (!w) return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  // A window 800 wide over a stage 1600 wide turns wx 100 into x 200. The size check avoids
  // dividing by zero.
  if (ww > 0 && wh > 0) x = wx * double(stage_w) / ww, y = wy * double(stage_h) / wh;
}

// A finger id of ours for pushed touches: far from what a real touch screen hands out.
constexpr SDL_TouchID kPushedTouchDevice = 0x766F726D;

// Open game controllers; the left stick as it last moved; the triggers past their boost point.
std::vector<SDL_GameController*> pads;
double stick_x = 0, stick_y = 0;
// Index 0 is the left trigger, 1 the right.
bool trigger_held[2] = {false, false};
// Null unless a virtual pad is attached and open; the functions that move it return false on null.
SDL_Joystick* virtual_pad = nullptr;
int virtual_index = -1;

constexpr Sint16 kTriggerBoost = 8000;  // of 32767: a light squeeze

// What the game calls a controller's button; "" for those it leaves alone.
const char* padButtonName(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_X:
    case SDL_CONTROLLER_BUTTON_Y:
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return "boost";
    case SDL_CONTROLLER_BUTTON_START: return "start";
    case SDL_CONTROLLER_BUTTON_BACK: return "back";
    default: return "";
  }
}

// Takes the instance id, which stays with a device while it is connected, unlike its index in the
// device list. An id that was never opened changes nothing.
void closePad(SDL_JoystickID id) {
  for (size_t i = 0; i < pads.size(); i++) {
    if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads[i])) != id) continue;
    SDL_GameControllerClose(pads[i]);
    pads.erase(pads.begin() + long(i));
    // The erase shifts the later entries, so the loop must not go on with the old index.
    return;
  }
}

// A controller's event as the host's; false for those the game does not hear.
bool padEvent(const SDL_Event& ev, HostEvent& e) {
  switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // For an added device SDL gives a list index here; for a removed one, an instance id.
      // Neither adding a pad nor failing to open it reaches the game.
      if (SDL_GameController* c = SDL_GameControllerOpen(ev.cdevice.which)) pads.push_back(c);
      return false;
    case SDL_CONTROLLERDEVICEREMOVED:
      closePad(ev.cdevice.which);
      // The stick and trigger state is shared, so unplugging one pad lets go of everything, even
      // if another is still in use. Otherwise a trigger held at that moment would stay held.
      stick_x = stick_y = 0;
      trigger_held[0] = trigger_held[1] = false;
      e.kind = HostEvent::pad_gone;
      return true;
    case SDL_CONTROLLERAXISMOTION: {
      // The axis runs from -32768 to 32767, so the lowest value would come out just under -1
      // without the clamp.
      const double v = std::clamp(ev.caxis.value / 32767.0, -1.0, 1.0);
      const Uint8 a = ev.caxis.axis;
      if (a == SDL_CONTROLLER_AXIS_LEFTX || a == SDL_CONTROLLER_AXIS_LEFTY) {
        (a == SDL_CONTROLLER_AXIS_LEFTX ? stick_x : stick_y) = v;
        e.kind = HostEvent::pad_stick;
        // SDL reports one axis per event; the other comes from its last stored value, so the game
        // gets a full position each time.
        e.x = stick_x, e.y = stick_y;
        return true;
      }
      if (a != SDL_CONTROLLER_AXIS_TRIGGERLEFT && a != SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return false;
      bool& held = trigger_held[a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT];
      // Reports crossings of the threshold, not each movement. From rest, 9000 sends a press,
      // 12000 after it sends nothing, and 7000 sends the release. Exactly 8000 counts as let go.
      if ((ev.caxis.value > kTriggerBoost) == held) return false;
      held = !held;
      e.kind = HostEvent::pad_button, e.text = "boost", e.held = held;
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      e.text = padButtonName(ev.cbutton.button);
      if (e.text.empty()) return false;
      e.kind = HostEvent::pad_button;
      e.held = ev.type == SDL_CONTROLLERBUTTONDOWN;
      return true;
    default:
      return false;
  }
}
}  // namespace

// False for a held key's repeats, which only the editing keys take.
bool keyDown(const SDL_KeyboardEvent& key, HostEvent& e) {
  // The caller must drop e when this returns false, as alt is already filled in by then. Backspace
  // and Enter carry their meaning in kind and leave text empty.
  const SDL_Keycode k = key.keysym.sym;
  e.alt = key.keysym.mod & KMOD_ALT;
  // Editing keys repeat for the text fields; Alt+Enter is the full-screen key, not an Enter.
  if (k == SDLK_BACKSPACE) e.kind = HostEvent::backspace;
  else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !e.alt) e.kind = HostEvent::enter;
  else if (key.repeat) return false;
  else e.kind = HostEvent::key_down, e.text = SDL_GetKeyName(k);
  return true;
}

void startGamepads() {
  // Those plugged in already arrive as added devices, as later ones do.
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;
  // Calling startGamepads again is harmless: the subsystem is not initialised twice. If it cannot
  // start, the game simply gets no controller events.
  SDL_GameControllerEventState(SDL_ENABLE);
}

// Returns one event per call, so the loop calls it until it gives false. Unwanted events are
// passed over within the call and do not end it.
bool pollHostEvent(HostEvent& e, int stage_w, int stage_h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // Cleared for each SDL event, because a skipped one may have left alt or text behind. It also
    // leaves id at 0, the mouse's touch id, in the mouse cases.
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
        // SDL gives finger positions as fractions of the window, so they scale straight to the
        // stage without toStage.
        e.x = ev.tfinger.x * stage_w;
        e.y = ev.tfinger.y * stage_h;
        return true;
      case SDL_TEXTINPUT:
        e.kind = HostEvent::typed;
        e.text = ev.text.text;
        return true;
      case SDL_KEYDOWN:
        if (keyDown(ev.key, e)) return true;
        continue;
      case SDL_KEYUP:
        e.kind = HostEvent::key_up;
        e.text = SDL_GetKeyName(ev.key.keysym.sym);
        return true;
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_CONTROLLERAXISMOTION:
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (padEvent(ev, e)) return true;
        continue;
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
  // The stage size is divided by below, so it must be positive. Negative finger ids are refused:
  // -1 would come back from pollHostEvent as 0, the mouse's id.
  if (!SDL_WasInit(SDL_INIT_VIDEO) || stage_w <= 0 || stage_h <= 0 || finger < 0) return false;
  SDL_Event ev{};
  ev.type = what == PushedTouch::down ? SDL_FINGERDOWN : what == PushedTouch::up ? SDL_FINGERUP : SDL_FINGERMOTION;
  ev.tfinger.timestamp = SDL_GetTicks();
  ev.tfinger.touchId = kPushedTouchDevice;
  ev.tfinger.fingerId = finger;
  // The inverse of what pollHostEvent does: 240 on a stage 960 wide goes out as 0.25 and comes
  // back as 240. The finger id comes back one higher than it was pushed.
  ev.tfinger.x = float(stage_x / stage_w);
  ev.tfinger.y = float(stage_y / stage_h);
  ev.tfinger.pressure = what == PushedTouch::up ? 0 : 1;
  return SDL_PushEvent(&ev) == 1;
}

bool pushPointerEvent(double stage_x, double stage_y, int stage_w, int stage_h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || stage_w <= 0 || stage_h <= 0) return false;
  SDL_Window* w = focusWindow();
  // Without a window the stage size stands in, which makes the scaling 1 to 1, matching toStage
  // when it finds none.
  int ww = stage_w, wh = stage_h;
  if (w) SDL_GetWindowSize(w, &ww, &wh);
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.timestamp = SDL_GetTicks();
  ev.motion.windowID = w ? SDL_GetWindowID(w) : 0;
  // Must differ from SDL_TOUCH_MOUSEID, or pollHostEvent would drop the move as a copy of a touch.
  ev.motion.which = 0;
  ev.motion.state = SDL_GetMouseState(nullptr, nullptr);
  // Adding 0.5 rounds to the nearest window pixel. Stage x 101 of 1600 in a window 800 wide gives
  // 51, read back as 102, so positions are only as fine as the window's own pixels.
  ev.motion.x = int(stage_x * ww / stage_w + 0.5);
  ev.motion.y = int(stage_y * wh / stage_h + 0.5);
  return SDL_PushEvent(&ev) == 1;
}

bool pushKeyEvent(bool down, const std::string& name) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // Takes the names SDL_GetKeyName gives, so "Left" comes back as "Left". The modifiers stay zero,
  // so a pushed "Return" arrives as enter even while a real Alt key is down.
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

bool attachVirtualPad() {
  // One virtual pad at a time; a second attach is refused until the first is detached.
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) || virtual_pad) return false;
  virtual_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                            SDL_CONTROLLER_BUTTON_MAX, 0);
  if (virtual_index < 0) return false;
  virtual_pad = SDL_JoystickOpen(virtual_index);
  if (!virtual_pad) return false;
  // A virtual trigger's full travel is the axis's: at rest it sits at the bottom, not at 0 (half way).
  for (auto a : {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT})
    SDL_JoystickSetVirtualAxis(virtual_pad, a, -32768);
  return true;
}

bool detachVirtualPad() {
  if (!virtual_pad) return false;
  SDL_JoystickClose(virtual_pad);
  virtual_pad = nullptr;
  return SDL_JoystickDetachVirtual(virtual_index) == 0;
}

bool moveVirtualStick(double x, double y) {
  if (!virtual_pad) return false;
  // A value that is not finite becomes 0, the centre, since neither clamp nor the conversion could
  // handle it. 0.5 becomes 16384.
  auto axis = [](double v) { return Sint16(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, -1.0, 1.0) * 32767)); };
  return SDL_JoystickSetVirtualAxis(virtual_pad, SDL_CONTROLLER_AXIS_LEFTX, axis(x)) == 0 &&
         SDL_JoystickSetVirtualAxis(virtual_pad, SDL_CONTROLLER_AXIS_LEFTY, axis(y)) == 0;
}

bool pressVirtualButton(const std::string& name, bool down) {
  if (!virtual_pad) return false;
  // Triggers are axes to SDL, not buttons, so they go from one end of the axis to the other. The
  // full press passes kTriggerBoost and arrives as "boost".
  if (name == "lefttrigger" || name == "righttrigger") {
    const auto a = name == "lefttrigger" ? SDL_CONTROLLER_AXIS_TRIGGERLEFT : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    return SDL_JoystickSetVirtualAxis(virtual_pad, a, down ? 32767 : -32768) == 0;
  }
  const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
  if (b == SDL_CONTROLLER_BUTTON_INVALID) return false;
  return SDL_JoystickSetVirtualButton(virtual_pad, b, down ? 1 : 0) == 0;
}

}  // namespace vormel
