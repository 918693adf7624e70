// Control settings, the placement and showing of the on-screen controls, and their per-frame fades.
#include <algorithm>
#include <cmath>

#include "core/main.h"

namespace vormel {

void Main::readControlSettings() {
  std::string mode = getSo("control_mode");
  if (mode == "1") control_mode = 1;
  else if (mode == "2") control_mode = 2;
  else if (mode == "3") control_mode = 3;
  flipped_controls = getSo("flipped_controls") == "yes";
  // The layout recomputes the half-size from the same stage; having it now keeps the controls placed
  // even before the screens are laid out.
  // 480 / h × h may land a hair above a whole number; do not let ceil make that one unit more.
  auto whole_up = [](double v) { return std::ceil(v - 1e-9); };
  mww2 = whole_up(whole_up(pf.screen_w * force_game_scale) / 2);
  mhh2 = whole_up(whole_up(pf.screen_h * force_game_scale) / 2);
  repositionControls();
}

void Main::repositionControls() {
  bsx = mww2 - 120;
  bsy = mhh2 - 120;
  jsx = -mww2 + 90;
  jsy = mhh2 - 90;
  mmx = mww2 - 96;
  mmy = mhh2 - 96;
  if (flipped_controls) {
    bsx = -bsx;
    jsx = -jsx;
    mmx = -(mww2 - 96) - 94;
    mmy = mhh2 - 96 - 28;
  }
  boost_pad.x = bsx;
  boost_pad.y = bsy;
  joystick_base.x = joystick_knob.x = jsx;
  joystick_base.y = joystick_knob.y = jsy;
  flip_marker.x = 0;
  flip_marker.y = -mhh2 + 32;
}

void Main::showControls() {
  bool stick = control_mode == 3;
  bool pads = control_mode == 2 || control_mode == 3;
  joystick_base.visible = joystick_knob.visible = stick;
  joystick_knob.x = jsx;
  joystick_knob.y = jsy;
  boost_pad.visible = flip_marker.visible = pads;
}

void Main::clearTouchState() {
  fingers.clear();
  finger_count = 0;
  cur_finger.reset();
}

void Main::fadeControls() {
  double s = vfr;
  if (boosting) {
    boost_a = std::min(0.6, boost_a + 0.05 * s);
  } else if (boost_a != 0.3) {
    boost_a -= 0.05 * s;
    if (boost_a <= 0.3) boost_a = 0.3;
  }
  boost_pad.alpha = boost_a;

  if (snake && cur_finger) cur_finger->accel = snake->tsp > snake->fsp;
  for (size_t i = fingers.size(); i-- > 0;) {
    Finger& f = *fingers[i];
    if (f.accel) {
      f.accel_a = std::min(1.0, f.accel_a + 0.02 * s);
      f.accel_fr += 0.22 * s;
    } else if (f.accel_a > 0) {
      f.accel_a = std::max(0.0, f.accel_a - 0.03 * s);
      f.accel_fr += 0.22 * s;
    }
    if (f.dead) {
      f.dead_fr += 0.01 * s;
      f.a -= (fingers[i] == cur_finger ? 0.01 : 0.06) * s;
      if (f.a <= 0) {
        fingers[i] = fingers.back();
        fingers.pop_back();
      }
    } else {
      f.dead_fr = std::max(0.0, f.dead_fr - 0.02 * s);
      f.a = std::min(0.85, f.a + 0.03 * s);
    }
  }
  finger_count = static_cast<int>(fingers.size());
}

void Main::easeFingerArrows() {
  if (fingers.empty()) return;
  if (!snake || snake->dead) {
    fingers.clear();
    finger_count = 0;
    return;
  }
  for (auto& fp : fingers) {
    Finger& f = *fp;
    double k = std::fabs(f.xx - f.rx) + std::fabs(f.yy - f.ry) < 40 ? 0.2 : 0.6;
    f.rx += (f.xx - f.rx) * k;
    f.ry += (f.yy - f.ry) * k;
  }
}

void Main::fingerArrowPose(const Finger& f, double twang, double& x, double& y, double& ang) {
  if (f.dead) {
    double out = std::pow(f.dead_fr, 2.5) * 260;
    x = f.rx + f.avx * out;
    y = f.ry + f.avy * out;
    ang = twang;
  } else {
    x = f.rx;
    y = f.ry;
    ang = std::atan2(f.ry, f.rx);
  }
}

}  // namespace vormel
