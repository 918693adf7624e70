// Touch handlers: boost and flip buttons, the steering touch of each control mode, the touch regions of
// screen buttons and the double tap.
#include <cmath>

#include "game/main.h"
#include "platform/touch.h"

namespace vormel {

namespace {
// Put in place of the last tap's position, it lies so far off the stage that startTouch's 92-unit
// distance test cannot pass.
constexpr double kNoTap = 2147483647;

// Rounds to the nearest multiple of 3, halves upward: 100 gives 99, 101 gives 102.
double round3(double v) { return std::floor(v / 3 + 0.5) * 3; }

bool playerAlive(const Main& m) { return m.world.snake && !m.world.snake->dead; }

// A button may disable or destroy itself from its own callback, which drops its region and may free the
// callback: call a copy of both.
void fire(std::function<void(Main::TouchRegion&)> Main::TouchButton::*op, const Main::TouchRegion& r) {
  if (!r.btn) return;
  auto fn = r.btn->*op;
  Main::TouchRegion copy = r;
  if (fn) fn(copy);
}

// The result points into the vector, so adding or erasing a region can invalidate it.
Main::TouchRegion* findRegion(std::vector<Main::TouchRegion>& regions, const Main::TouchButton* b) {
  for (auto& r : regions)
    if (r.btn == b) return &r;
  return nullptr;
}
}  // namespace

// The handlers capture this, so they must not be called once this Main is gone.
void Main::registerTouchHandlers() {
  if (!pf.touch) return;
  pf.touch->began = [this](int64_t id, double x, double y) { startTouch(id, x, y); };
  pf.touch->moved = [this](int64_t id, double x, double y) { trackTouch(id, x, y); };
  pf.touch->ended = [this](int64_t id, double x, double y) { endTouch(id, x, y); };
  pf.touch->hovered = [this](double x, double y) { pointerMoved(x, y); };
  pf.touch->key = [this](const std::string& name, bool down) { keyEvent(name, down); };
  pf.touch->stick = [this](double x, double y) { padStick(x, y); };
  pf.touch->pad = [this](const std::string& button, bool down) { padButton(button, down); };
}

// A button has at most one region. Updating the rectangle in place keeps its touch id and its
// place in the search order.
void Main::setTouchRegion(TouchButton& b, const TouchRect& r) {
  if (TouchRegion* reg = findRegion(input.touch_regions, &b)) {
    reg->rect = r;
    return;
  }
  TouchRegion reg;
  // The region keeps only a pointer: a button must be dropped with clearTouchRegion before it is
  // destroyed.
  reg.btn = &b;
  reg.rect = r;
  input.touch_regions.push_back(reg);
}

void Main::clearTouchRegion(TouchButton& b) {
  for (size_t i = 0; i < input.touch_regions.size(); i++)
    if (input.touch_regions[i].btn == &b) {
      input.touch_regions.erase(input.touch_regions.begin() + static_cast<long>(i));
      return;
    }
}

// Tests run in order of precedence, and the boost pad, flip marker and mouse boost each consume
// the touch. A steering touch does not return, so it can still press a button or complete a double
// tap.
void Main::startTouch(int64_t id, double stage_x, double stage_y) {
  if (is_mac) {
    stage_x *= 2;
    stage_y *= 2;
  }
  double x = stage_x * cam.force_game_scale, y = stage_y * cam.force_game_scale;
  // Platforms reuse the ids of ended touches (the mouse is always 0): a region that an earlier touch with
  // this id went down on must not follow this one.
  for (auto& r : input.touch_regions)
    if (r.id == id) r.id = -1;

  if (clock.ccfr < 8) return;

  bool in_game = !screens.choosing_skin && playerAlive(*this);
  if ((input.control_mode == 2 || input.control_mode == 3) && in_game) {
    // Touches count from the stage's corner, controls from its centre. With mww2 at 400, bsx is
    // 280 and the pad sits at x 680, so a touch at x 560 on the same height is 120 away and
    // boosts.
    if (std::hypot(x - (cam.mww2 + input.bsx), y - (cam.mhh2 + input.bsy)) < 140) {
      input.boosting = true;
      // The pad takes over the boost; otherwise lifting the steering touch would switch it off as
      // a double tap's.
      input.double_tap_accel = false;
      setAcceleration(true);
      input.boost_touch_id = id;
      return;
    }
    if (std::hypot(x - cam.mww2, y - 32) < 40) {
      input.flipped_controls = !input.flipped_controls;
      setSo("flipped_controls", input.flipped_controls ? "yes" : "no");
      input.locu_mtm = 0;
      repositionControls();
      return;
    }
  }

  // Pointer mode: the mouse's button is the boost; where it points steers, as a hovering pointer does.
  if (input.control_mode == pointer_mode && in_game && id == 0) {
    input.xm = round3(x) - cam.mww2;
    input.ym = round3(y) - cam.mhh2;
    input.boosting = true;
    input.double_tap_accel = false;
    setAcceleration(true);
    input.boost_touch_id = id;
    return;
  }

  // One live finger blocks further touches from here on, buttons included. Dead ones are only
  // fading out and do not count.
  for (auto& f : input.fingers)
    if (!f->dead) return;

  if (in_game) {
    if (input.control_mode == 2) {
      auto f = std::make_shared<Finger>();
      f->avx = std::cos(input.twang);
      f->avy = std::sin(input.twang);
      // The arrow starts on the present heading, not under the finger, so touching down hardly
      // turns the snake. With twang 0 and both scales 1 it starts at (39, 0).
      double reach = world.snake->sc * cam.gsc * 39;
      f->xx = f->avx * reach;
      f->yy = f->avy * reach;
      f->rx = f->ofx = f->xx;
      f->ry = f->ofy = f->yy;
      f->sx = x - cam.mww2;
      f->sy = y - cam.mhh2;
      f->touch_id = id;
      input.fingers.push_back(f);
      input.finger_count = static_cast<int>(input.fingers.size());
      // Shared ownership keeps cur_finger valid after fadeControls removes the faded arrow from
      // the list.
      input.cur_finger = f;
      input.had_fingers = true;
      input.xm = round3(f->xx);
      input.ym = round3(f->yy);
      input.twang = std::atan2(input.ym, input.xm);
    } else if (!input.control_touch_down) {
      // Outside mode 2 the first touch steers until it is lifted; later ones leave the control
      // point alone.
      input.xm = round3(x) - cam.mww2;
      input.ym = round3(y) - cam.mhh2;
      input.control_touch_down = true;
      input.control_touch_id = id;
    }
  }

  // Buttons are searched from the last region; walk them last to first so that, among regions made now,
  // the button registered first lands last and wins.
  for (size_t i = input.touch_buttons.size(); i-- > 0;) {
    TouchButton* b = input.touch_buttons[i];
    if (!b || b->disabled || !b->bounds) continue;
    TouchRect r = b->bounds();
    double p = b->touch_padding;
    // Padding grows every side: a width of 100 with padding 10 becomes 120, starting 10 further
    // left.
    setTouchRegion(*b, TouchRect{r.x - p, r.y - p, r.w + 2 * p, r.h + 2 * p});
  }

  double now = pf.clock->now();
  for (size_t i = input.touch_regions.size(); i-- > 0;) {
    TouchRegion& r = input.touch_regions[i];
    if (!r.rect.contains(x, y)) continue;
    r.start_tm = now;
    r.id = id;
    r.xx = r.lx = x;
    r.yy = r.ly = y;
    r.vx = r.vy = 0;
    r.inside = true;
    fire(&TouchButton::touchDown, r);
    // A touch that lands on a button is not recorded as a tap.
    return;
  }

  // Time and both axes must be close: a tap at 1000 pairs with one at 1399, but not with one at
  // 1400.
  if ((net.connected || world.single_player) && now - input.last_touch_mtm < 400 && std::fabs(x - input.ltxx) < 92 &&
      std::fabs(y - input.ltyy) < 92) {
    input.double_tap_accel = true;
    setAcceleration(true);
  }
  input.last_touch_mtm = now;
  input.ltxx = x;
  input.ltyy = y;
}

void Main::trackTouch(int64_t id, double stage_x, double stage_y) {
  if (is_mac) {
    stage_x *= 2;
    stage_y *= 2;
  }
  double x = stage_x * cam.force_game_scale, y = stage_y * cam.force_game_scale;
  // A drag of more than 40 on either axis stops this touch from being the first half of a double
  // tap.
  if (std::fabs(x - input.ltxx) > 40 || std::fabs(y - input.ltyy) > 40) input.ltxx = input.ltyy = kNoTap;
  if (input.boosting && id == input.boost_touch_id) return;

  if (input.control_mode == 2) {
    for (auto& f : input.fingers) {
      if (f->dead || f->touch_id != id) continue;
      // The arrow moves by the finger's travel since touchdown: ofx 39, sx 100 and a finger now at
      // 130 give 69.
      f->xx = f->ofx + (x - cam.mww2) - f->sx;
      f->yy = f->ofy + (y - cam.mhh2) - f->sy;
      input.xm = round3(f->xx);
      input.ym = round3(f->yy);
      if (f == input.cur_finger) input.twang = std::atan2(input.ym, input.xm);
    }
  } else if (input.control_touch_down && id == input.control_touch_id) {
    input.xm = round3(x) - cam.mww2;
    input.ym = round3(y) - cam.mhh2;
    if (input.control_mode == 3) {
      double a = std::atan2(input.ym - input.jsy, input.xm - input.jsx);
      // The knob shows direction only, always 24 units from its base however far the finger is.
      input.joystick_knob.x = input.jsx + 24 * std::cos(a);
      input.joystick_knob.y = input.jsy + 24 * std::sin(a);
    }
  }

  for (size_t i = 0; i < input.touch_regions.size(); i++) {
    TouchRegion& r = input.touch_regions[i];
    if (r.id != id) continue;
    // Taken before the position is updated, so the callback gets the previous move's step: for
    // 100, 110, 125 the second move reports 10.
    r.vx = r.xx - r.lx;
    r.vy = r.yy - r.ly;
    r.lx = r.xx;
    r.ly = r.yy;
    r.xx = x;
    r.yy = y;
    r.inside = r.rect.contains(x, y);
    fire(&TouchButton::touchMove, r);
  }
}

void Main::endTouch(int64_t id, double stage_x, double stage_y) {
  if (is_mac) {
    stage_x *= 2;
    stage_y *= 2;
  }
  double x = stage_x * cam.force_game_scale, y = stage_y * cam.force_game_scale;
  if (input.boosting && id == input.boost_touch_id) {
    input.boosting = false;
    setAcceleration(false);
    return;
  }
  if (input.control_touch_down && id == input.control_touch_id) {
    input.control_touch_down = false;
    // In the modes with a control touch, a double tap's boost lasts until that touch lifts.
    if (input.double_tap_accel) {
      input.double_tap_accel = false;
      setAcceleration(false);
    }
    return;
  }
  for (auto& f : input.fingers)
    if (!f->dead && f->touch_id == id) {
      // Marking it dead lets a new finger steer at once, while the arrow flies off along the
      // heading saved here.
      f->dead = true;
      f->avx = std::cos(input.twang);
      f->avy = std::sin(input.twang);
    }

  bool stopped = false;
  for (size_t i = input.touch_regions.size(); i-- > 0;) {
    if (i >= input.touch_regions.size()) continue;  // a callback dropped regions
    TouchRegion& r = input.touch_regions[i];
    if (r.id != id) continue;
    // Copied before the callback, which may erase the region r refers to; the button is then
    // looked up afresh.
    TouchButton* b = r.btn;
    if (r.rect.contains(x, y)) {
      r.inside = true;
      fire(&TouchButton::touchUp, r);
      if (TouchRegion* still = findRegion(input.touch_regions, b)) still->inside = false;
      stopped = true;
      break;
    }
    r.inside = false;
    // A release outside still reaches the button, with inside false to tell it from a press.
    fire(&TouchButton::touchUp, r);
  }
  // Ends a double tap's boost when neither the control touch nor a button took the release, as in
  // mode 2.
  if (!stopped && net.snake_wmd && input.double_tap_accel) {
    input.double_tap_accel = false;
    setAcceleration(false);
  }
}

}  // namespace vormel
