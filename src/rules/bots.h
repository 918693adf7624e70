#pragma once
// Computer snakes: what one of them avoids, wants and heads for, decided on every behaviour pass.
#include <algorithm>
#include <cmath>
#include <optional>

namespace vormel::rules {

// The snake a computer snake hunts and, with nothing better to do, follows.
struct BotPlayer {
  double x = 0, y = 0;              // head
  double ahead_x = 0, ahead_y = 0;  // 95 units ahead of the head along its heading
  int sct = 0;
};

// One behaviour pass of computer snake `s`: avoiding, food, hunting and excitement, then the heading it
// wants (not yet brought into [0, 2pi)), or nothing when it has nowhere to go. Times are milliseconds.
//
// `s` has xx, yy, cowardice, accelerating, violent, excited, stop_violence_after_tm,
// stop_excitement_after_tm, change_target_after_mtm and has_change_target_after_mtm. `w`, the world
// around it, has:
//   now, rnd(), allow_violence_after (one time shared by all computer snakes), player (or nullptr),
//   sct(s),
//   forBodies(s, range, visit): visit(x, y, newness, player) for the body points of the other snakes
//     within range along x and y; newness counts from 1 at the newest point, player marks a player's,
//   targetGone(s), pickNearestFood(s) (true when it found one), target(s, x, y) (false without one),
//   awayFromEdge(s, a) (true with a heading back when the snake is that near the edge).
template <class S, class W>
std::optional<double> botBehaviour(S& s, W& w) {
  const double now = w.now;
  const BotPlayer* pl = w.player;

  // The nearest body point within reach is a threat; a player's two newest points never are.
  double b = s.cowardice * (s.accelerating ? 2 : 1);
  bool threat = false;
  double tx = 0, ty = 0;
  w.forBodies(s, b, [&](double px, double py, int newness, bool player) {
    if (player && newness < 3) return;
    double t = std::max(std::abs(px - s.xx), std::abs(py - s.yy));
    if (t >= b) return;
    if (!threat) {
      s.change_target_after_mtm = now + 1000 + std::trunc(w.rnd() * 500);
      s.has_change_target_after_mtm = true;
    }
    threat = true;
    b = t;
    tx = px;
    ty = py;
  });

  if ((s.has_change_target_after_mtm && now > s.change_target_after_mtm) || w.targetGone(s)) {
    if (w.pickNearestFood(s)) {
      s.change_target_after_mtm = now + 3000 + std::trunc(w.rnd() * 500);
      s.has_change_target_after_mtm = true;
    }
  }

  // Hunting: one shared delay keeps hunts apart, shorter as the player grows.
  if (s.violent) {
    if (now > s.stop_violence_after_tm || !pl) s.violent = false;
  } else if (pl && w.sct(s) > 10 && pl->sct > 7 && now > w.allow_violence_after && w.rnd() < 0.3) {
    w.allow_violence_after = now + 16000 - (pl->sct - 7) * 25.0;
    s.violent = true;
    s.stop_violence_after_tm = now + 4000 + std::floor(w.rnd() * 7500);
  }

  if (s.excited) {
    if (now > s.stop_excitement_after_tm) s.excited = false;
  } else if (w.sct(s) > 10 && w.rnd() < 0.001) {
    s.excited = true;
    s.stop_excitement_after_tm = now + 500 + std::floor(w.rnd() * 3000);
  }

  s.accelerating = s.violent || s.excited;

  double a = 0, fx = 0, fy = 0;
  if (threat) return std::atan2(s.yy - ty, s.xx - tx) - 0.26;
  if (w.awayFromEdge(s, a)) return a;
  if (s.violent && pl) return std::atan2(pl->ahead_y - s.yy, pl->ahead_x - s.xx);
  if (w.target(s, fx, fy)) return std::atan2(fy - s.yy, fx - s.xx);
  if (pl) return std::atan2(pl->y - s.yy, pl->x - s.xx);
  return std::nullopt;
}

}  // namespace vormel::rules
