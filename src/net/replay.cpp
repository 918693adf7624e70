// Replay of a recorded game: the recorded server messages go to the parser at their recorded times on a
// clock of the replay's own, and the recorded client messages do what sending them did live (pings,
// steering, boost), so the frame loop runs the game as it ran. No network is touched.
#include <algorithm>
#include <cmath>

#include "game/main.h"
#include "proto/bytes.h"
#include "proto/wire.h"

namespace vormel {

namespace {

constexpr double kMaxSpeed = 8;
constexpr double kLeadMs = 50;        // how far ahead of the pace messages are taken, up to the next frame
constexpr double kFramelessMs = 250;  // a stretch without frame records gets a frame of the replay's own

void showNotice(Main& m) {
  if (m.replay.notice.empty() || !m.screens.final_text_batch) return;
  m.drawText(m.replay.notice, m.screens.final_text_batch, 0, 175, 13, 0xFFB080, 1, 1);
}

// What a tap on Play Online and the login do to the screens, without a server to reach.
void beginGame(Main& m) {
  if (m.screens.tfs) m.screens.tfs->setFocus(nullptr);
  const bool on_title = m.screens.jcfr <= 0 && m.world.dead_mtm == -1 && !m.screens.want_victory_message;
  m.resetGame();
  if (!on_title) {
    // A restart from within the game or its final screen: the title comes back at once.
    m.world.dead_mtm = -1;
    m.screens.jcfr = 0;
    m.screens.want_victory_message = false;
    m.screens.want_hide_victory = 0;
    m.titleBack();
    m.draw.login_layer->alpha = 1;
    m.draw.login_layer->sx = m.draw.login_layer->sy = 1;
    m.screens.nick_tf->alpha = 1;
    m.setFieldsFade(1 / m.cam.force_game_scale, 1);
  }
  for (Main::Btn* b : {m.screens.playbtn, m.screens.offlinebtn, m.screens.skinbtn, m.screens.ratebtn, m.screens.sharebtn})
    m.disable(b);
  m.draw.connect_spinner_ii->sx = m.draw.connect_spinner_ii->sy = 0.6;
  m.draw.connect_spinner_ii->alpha = 1;
  m.draw.connect_spinner_ii->visible = true;
  m.net.connecting = true;
  m.net.start_connect_mtm = m.pf.clock->now();
  m.net.my_nick = m.replay.rd.header.nick;
  if (m.replay.rd.header.protocol_version > 0) m.net.protocol_version = m.replay.rd.header.protocol_version;
  m.showGame();
}

void advance(Main::Replay& r) {
  r.has_next = r.rd.next(r.next) || r.rd.status == RecordReader::ended || r.rd.status == RecordReader::cut;
}

// The final screen has played out and the title is back: the replay is over.
void checkOver(Main& m) {
  if (!m.replay.done && m.replay.saw_death && !m.world.playing && m.world.dead_mtm == -1 &&
      !m.screens.want_victory_message && !m.net.want_close_socket)
    m.replayEnd();
}

void start(Main& m) {
  Main::Replay& r = m.replay;
  r.rd.open(r.file.data(), r.file.size());
  r.done = r.paused = r.setup_seen = r.saw_death = false;
  r.speed = 1;
  r.pos = r.last_frame = r.base;
  advance(r);
  beginGame(m);
  m.log("replay: recorded time 0 is clock " + std::to_string(r.base) + " (recorded start " +
        std::to_string(r.rd.header.start_ms) + "), " + std::to_string(r.file.size()) + " bytes");
}

// A client message does here what sending it did live.
void playClient(Main& m, const Record& rec) {
  if (!m.replay.setup_seen || rec.len == 0) return;  // the login, before the setup message
  const proto::Reader b{rec.data, rec.len};
  const uint32_t c = b.b(0);
  double angle = -1;
  int boost = -1;
  bool ping = false;
  if (m.net.protocol_version >= 5) {
    if (rec.len == 1 && c < proto::kSteerSteps) angle = proto::decodeSteerByte(c);
    else if (rec.len == 1 && c == proto::kPing) ping = true;
    else if (rec.len == 1 && (c == proto::kBoostOn || c == proto::kBoostOff)) boost = c == proto::kBoostOn;
  } else {
    if (rec.len == 4 && c == proto::kSteerOld) angle = proto::decodeSteer24(b.u24(1));
    else if (rec.len == 1 && c == proto::kPingOld) ping = true;
    else if (rec.len == 2 && c == proto::kBoostOld) boost = b.b(1) != 0;
  }
  if (angle >= 0 && m.world.snake) m.world.snake->eang = angle;
  if (ping) {
    m.net.wfpr = true;
    m.net.last_ping_mtm = m.pf.clock->now();
  }
  if (boost >= 0) m.net.snake_md = m.net.snake_wmd = boost == 1;
}

}  // namespace

bool Main::replaying() const { return replay.on && !replay.done; }

bool Main::startReplay(const std::string& path) {
  Replay& r = replay;
  r.notice.clear();
  r.file.clear();
  if (!pf.files || !pf.files->read(path, rec::kMaxFile, r.file)) {
    r.notice = "Cannot read the replay file " + path + ".";
    log("replay: " + r.notice);
    showNotice(*this);
    return false;
  }
  if (!r.rd.open(r.file.data(), r.file.size())) {
    r.notice = r.rd.problem;
    log("replay: " + r.notice + " (" + path + ")");
    showNotice(*this);
    return false;
  }
  if (!r.host) {
    r.host = pf.clock;
    pf.clock = &r.clock;
    // Where the host allows, the game's clock reads what the recording's clock read, so a replay's dumps
    // line up with the live ones; it never runs backward.
    r.clock.t = std::max({r.host->now(), r.rd.header.start_ms, clock.ctm});
  }
  r.last_host = r.host->now();
  r.base = r.clock.t;
  r.on = true;
  start(*this);
  if (!r.rd.problem.empty()) {
    r.notice = r.rd.problem;
    log("replay: " + r.notice);
    showNotice(*this);
  }
  return true;
}

void Main::replayRestart() {
  if (!replay.on) return;
  log("replay: from the start");
  replay.base = replay.clock.t;
  start(*this);
}

void Main::replayKey(const std::string& name, bool down) {
  if (!replay.on || !down) return;
  if (name == "Left") {
    // Once played out, the title is the player's again: a game of their own is not cut short.
    if (!replay.done || !(world.playing || world.single_player || net.connecting || net.ws)) replayRestart();
  } else if (replay.done) {
    return;
  } else if (name == "Space") {
    replay.paused = !replay.paused;
    log(replay.paused ? "replay: paused" : "replay: playing");
  } else if (name == "Right") {
    replay.speed = std::min(kMaxSpeed, replay.speed * 2);
    log("replay: speed " + std::to_string(static_cast<int>(replay.speed)) + "x");
  }
}

void Main::replayDeliver(double until) {
  Replay& r = replay;
  while (r.has_next && !r.done) {
    const Record rec = r.next;
    const double t = r.base + rec.t_ms;
    if (rec.kind == rec::end || rec.kind == rec::cut) {
      if (t <= until) r.has_next = false;
      break;
    }
    if (rec.kind == rec::frame) {
      if (t > until) break;
      r.clock.t = std::max(r.clock.t, t);
      r.last_frame = r.clock.t;
      advance(r);
      // What this frame sent (steering, ping) was decided inside it, before it moved the snakes.
      while (r.has_next && r.next.kind == rec::client) {
        playClient(*this, r.next);
        advance(r);
      }
      oef();
      checkOver(*this);
      continue;
    }
    // Every message that had come before the next frame ran is in before it runs, as it was live.
    if (t > until + kLeadMs) break;
    r.clock.t = std::max(r.clock.t, t);
    if (rec.kind == rec::server) {
      if (rec.len >= 3 && rec.data[2] == 'a') r.setup_seen = true;
      if (rec.len >= 3 && rec.data[2] == 'v' && (rec.len < 4 || rec.data[3] != 2)) r.saw_death = true;
      gotPacket(rec.data, rec.len);
    } else {
      playClient(*this, rec);
    }
    advance(r);
  }
  if (!r.has_next) replayEnd();
  // A recording without frame records for a while still gets frames.
  if (!r.done && until - r.last_frame > kFramelessMs) {
    r.clock.t = std::max(r.clock.t, until);
    r.last_frame = r.clock.t - kFramelessMs;  // and one on every step after it, until recorded ones come
    oef();
    checkOver(*this);
  }
}

void Main::replayEnd() {
  Replay& r = replay;
  if (r.done) return;
  r.done = true;
  r.paused = false;
  r.speed = 1;
  if (r.rd.problem != r.notice) r.notice = r.rd.problem;
  // Without a death message the game ends as a lost connection does: the title comes back.
  if (!r.saw_death) {
    net.connected = false;
    resetGame();
  }
  if (!r.notice.empty()) {
    log("replay: " + r.notice);
    showNotice(*this);
  }
  log("replay: finished, " + std::to_string(r.rd.records) + " records");
}

void Main::replayFrame() {
  Replay& r = replay;
  const double h = r.host->now();
  const double dt = std::max(0.0, h - r.last_host);
  r.last_host = h;
  if (r.done) {
    r.clock.t += dt;
    oef();
    return;
  }
  if (r.paused) return;  // the world stands still; the display keeps showing the last frame
  r.pos += dt * r.speed;
  replayDeliver(r.pos);
}

}  // namespace vormel
