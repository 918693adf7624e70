// Control settings, the boost wish, the placement and showing of the on-screen controls, and their
// per-frame fades.
#include <algorithm>
#include <cmath>

#include "game/main.h"

namespace vormel {

int Main::storedControlMode() {
  std::string mode = getSo("control_mode");
  if (mode == "1") return 1;
  if (mode == "2") return 2;
  if (mode == "3") return 3;
  if (mode == "4") return pointer_mode;
  // Unset, a desktop with a mouse and no touch screen steers by the pointer.
  if (mode.empty() && pf.has_mouse && !pf.has_touch) return pointer_mode;
  return input.control_mode;
}

void Main::readControlSettings() {
  input.control_mode = storedControlMode();
  input.flipped_controls = getSo("flipped_controls") == "yes";
  // The layout recomputes the half-size from the same stage; having it now keeps the controls placed
  // even before the screens are laid out.
  // 480 / h × h may land a hair above a whole number; do not let ceil make that one unit more.
  auto whole_up = [](double v) { return std::ceil(v - 1e-9); };
  cam.mww2 = whole_up(whole_up(pf.screen_w * cam.force_game_scale) / 2);
  cam.mhh2 = whole_up(whole_up(pf.screen_h * cam.force_game_scale) / 2);
  repositionControls();
}

void Main::repositionControls() {
  input.bsx = cam.mww2 - 120;
  input.bsy = cam.mhh2 - 120;
  input.jsx = -cam.mww2 + 90;
  input.jsy = cam.mhh2 - 90;
  input.mmx = cam.mww2 - 96;
  input.mmy = cam.mhh2 - 96;
  if (input.flipped_controls) {
    input.bsx = -input.bsx;
    input.jsx = -input.jsx;
    input.mmx = -(cam.mww2 - 96) - 94;
    input.mmy = cam.mhh2 - 96 - 28;
  }
  input.boost_pad.x = input.bsx;
  input.boost_pad.y = input.bsy;
  input.joystick_base.x = input.joystick_knob.x = input.jsx;
  input.joystick_base.y = input.joystick_knob.y = input.jsy;
  input.flip_marker.x = 0;
  input.flip_marker.y = -cam.mhh2 + 32;
}

void Main::showControls() {
  bool stick = input.control_mode == 3;
  bool pads = input.control_mode == 2 || input.control_mode == 3;
  input.joystick_base.visible = input.joystick_knob.visible = stick;
  input.joystick_knob.x = input.jsx;
  input.joystick_knob.y = input.jsy;
  input.boost_pad.visible = input.flip_marker.visible = pads;
  // The snake starts toward where the pointer already is.
  if (input.control_mode == pointer_mode && input.has_pointer) {
    input.xm = std::floor(input.pointer_x / 3 + 0.5) * 3 - cam.mww2;
    input.ym = std::floor(input.pointer_y / 3 + 0.5) * 3 - cam.mhh2;
  }
}

void Main::setAcceleration(bool on) {
  if (screens.choosing_skin) return;
  if (world.single_player && world.snake) world.snake->accelerating = on;
  net.snake_wmd = on;
}

void Main::fadeControls() {
  double s = clock.vfr;
  if (input.boosting) {
    input.boost_a = std::min(0.6, input.boost_a + 0.05 * s);
  } else if (input.boost_a != 0.3) {
    input.boost_a -= 0.05 * s;
    if (input.boost_a <= 0.3) input.boost_a = 0.3;
  }
  input.boost_pad.alpha = input.boost_a;

  if (world.snake && input.cur_finger) input.cur_finger->accel = world.snake->tsp > world.snake->fsp;
  for (size_t i = input.fingers.size(); i-- > 0;) {
    Finger& f = *input.fingers[i];
    if (f.accel) {
      f.accel_a = std::min(1.0, f.accel_a + 0.02 * s);
      f.accel_fr += 0.22 * s;
    } else if (f.accel_a > 0) {
      f.accel_a = std::max(0.0, f.accel_a - 0.03 * s);
      f.accel_fr += 0.22 * s;
    }
    if (f.dead) {
      f.dead_fr += 0.01 * s;
      f.a -= (input.fingers[i] == input.cur_finger ? 0.01 : 0.06) * s;
      if (f.a <= 0) {
        input.fingers[i] = input.fingers.back();
        input.fingers.pop_back();
      }
    } else {
      f.dead_fr = std::max(0.0, f.dead_fr - 0.02 * s);
      f.a = std::min(0.85, f.a + 0.03 * s);
    }
  }
  input.finger_count = static_cast<int>(input.fingers.size());
}

void Main::easeFingerArrows() {
  if (input.fingers.empty()) return;
  if (!world.snake || world.snake->dead) {
    input.fingers.clear();
    input.finger_count = 0;
    return;
  }
  for (auto& fp : input.fingers) {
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
