// Desktop input beyond the touches: the hovering pointer of mode 4 and the keyboard. Keys arrive by the
// names SDL gives them, from the window and from the automation script alike.
#include <cmath>

#include "core/util.h"
#include "game/main.h"

namespace vormel {

namespace {
double round3(double v) { return std::floor(v / 3 + 0.5) * 3; }

bool playerAlive(const Main& m) { return m.world.snake && !m.world.snake->dead; }

// How far out the keys put the control point: far enough that mode 1's dead zone never swallows it.
constexpr double kKeyReach = 200;
}  // namespace

void Main::pointerMoved(double stage_x, double stage_y) {
  if (is_mac) {
    stage_x *= 2;
    stage_y *= 2;
  }
  input.has_pointer = true;
  input.pointer_x = stage_x * cam.force_game_scale;
  input.pointer_y = stage_y * cam.force_game_scale;
  if (input.control_mode != pointer_mode || clock.ccfr < 8 || screens.choosing_skin || !playerAlive(*this)) return;
  input.xm = round3(input.pointer_x) - cam.mww2;
  input.ym = round3(input.pointer_y) - cam.mhh2;
}

void Main::keyEvent(const std::string& name, bool down) {
  // A replay answers to its own keys; once it has played out, a game of the player's own steers as usual.
  if (replayTakesKeys()) {
    replayKey(name, down);
    return;
  }
  if (name == "Left" || name == "A") {
    input.key_left = down;
  } else if (name == "Right" || name == "D") {
    input.key_right = down;
  } else if (name == "Up" || name == "W" || name == "Space") {
    holdBoost(input.key_boost, down);
  } else if ((name == "Escape" || name == "AC Back") && down) {
    // The phone's back action is its Esc.
    if (waitingToPlay()) cancelConnecting();
    else leaveGame();
  }
}

double Main::controlAngle() const {
  if (input.control_mode == 2) return input.twang;
  if (input.control_mode == 3) return std::atan2(input.ym - input.jsy, input.xm - input.jsx);
  if (input.xm * input.xm + input.ym * input.ym > 256) return std::atan2(input.ym, input.xm);
  return world.snake ? world.snake->wang : 0;
}

void Main::steerAt(double a) {
  const double c = std::cos(a) * kKeyReach, s = std::sin(a) * kKeyReach;
  if (input.control_mode == 3) {
    input.xm = input.jsx + c;
    input.ym = input.jsy + s;
  } else {
    input.xm = c;
    input.ym = s;
  }
  if (input.control_mode == 2) input.twang = a;
}

void Main::holdBoost(bool& held, bool down) {
  if (down == held) return;
  held = down;
  if (down && playerAlive(*this)) setAcceleration(true);
  // A held boost pad, mouse button, key or controller button keeps boosting.
  else if (!down && !input.boosting && !input.double_tap_accel && !input.key_boost && !input.pad_boost)
    setAcceleration(false);
}

// A stick rests a little off its centre; within this much of it, it steers nothing.
constexpr double kStickDeadZone = 0.3;

void Main::padStick(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  input.pad_steering = x * x + y * y > kStickDeadZone * kStickDeadZone;
  if (input.pad_steering) input.pad_ang = wrap2pi(std::atan2(y, x));
}

void Main::padButton(const std::string& button, bool down) {
  if (replay.on) {
    // A replay hears the pad as its keys: boost pauses, back leaves.
    if (button == "boost") keyEvent("Space", down);
    else if (button == "back") keyEvent("Escape", down);
    return;
  }
  if (button == "boost") {
    holdBoost(input.pad_boost, down);
  } else if (button == "back") {
    keyEvent("Escape", down);
  } else if (button == "start" && down && !screens.choosing_skin && !waitingToPlay()) {
    // The title's Play Online; after a game, once the final screen is back, the next game.
    if (screens.playbtn && !screens.playbtn->disabled) playOnlineClicked();
  }
}

void Main::keySteer() {
  if (input.pad_steering && !screens.choosing_skin && playerAlive(*this)) {
    input.key_turning = false;
    steerAt(input.pad_ang);
    return;
  }
  const int turn = (input.key_right ? 1 : 0) - (input.key_left ? 1 : 0);
  if (turn == 0 || screens.choosing_skin || !playerAlive(*this)) {
    input.key_turning = false;
    return;
  }
  if (!input.key_turning) input.key_ang = controlAngle();
  input.key_turning = true;
  // vfr is the frame's step in 8 ms ticks, so the turn keeps the game's pace (and offline's 1.3).
  input.key_ang = wrap2pi(input.key_ang + turn * key_turn_rate * clock.vfr * 8 / 1000);
  steerAt(input.key_ang);
}

void Main::leaveGame() {
  if (!world.playing || world.dead_mtm != -1 || screens.choosing_skin || !playerAlive(*this)) return;
  log("left the game by key");
  screens.left_by_key = true;
  // As a lost connection: the connection closes, the world goes, and the title comes back.
  resetGame();
}

bool Main::tooShortToBoost() const {
  const Snake* s = world.snake.get();
  // A two-point snake boosts only while one boost step's fullness is left.
  return s && s->sct <= 2 && s->fam < 0.16 * fmltsAt(s->sct);
}

}  // namespace vormel
