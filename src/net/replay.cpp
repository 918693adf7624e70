// Replay of a recorded game: the recorded server messages go to the parser at their recorded times on a
// clock of the replay's own, and the recorded client messages do what sending them did live (pings,
// steering, boost), so the frame loop runs the game as it ran. No network is touched.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/main.h"
#include "proto/bytes.h"
#include "proto/wire.h"

namespace vormel {

namespace {

constexpr double kSpeeds[] = {0.5, 1, 2, 4, 8};
constexpr int kNormalSpeed = 1;       // index of 1x in kSpeeds
constexpr double kLeadMs = 50;        // how far ahead of the pace messages are taken, up to the next frame
constexpr double kFramelessMs = 250;  // a stretch without frame records gets a frame of the replay's own

// The title's notice for a file that stopped before its end; the log has the details.
std::string titleNotice(const RecordReader& rd) {
  if (rd.unknown_format) return "This replay has an unknown format. It played as far as it could be read.";
  switch (rd.status) {
    case RecordReader::truncated: return "This replay ends early. It played as far as it goes.";
    case RecordReader::damaged: return "This replay is damaged. It played up to the damage.";
    case RecordReader::cut: return "This replay was cut at 64 MB. It played up to the cut.";
    case RecordReader::not_a_recording: return rd.problem;
    default: return "";
  }
}

// Recorded time of the last good record, for the progress; the file is read through once more.
double recordedLength(const std::vector<uint8_t>& file) {
  RecordReader rd;
  Record r;
  double last = 0;
  if (!rd.open(file.data(), file.size())) return 0;
  while (rd.next(r)) last = std::max(last, r.t_ms);
  return last;
}

// What the login does to the screens, without a server to reach. From the title, the title zooms away
// as it does live; anywhere else (a restart, the final screen's button) the game comes back at once,
// with no title and no spinner in between.
void beginGame(Main& m, bool zoom) {
  if (m.screens.tfs) m.screens.tfs->setFocus(nullptr);
  const bool on_title = zoom && m.screens.jcfr <= 0 && m.world.dead_mtm == -1 && !m.screens.want_victory_message &&
                        !m.replay.shown;
  m.resetGame();
  m.world.dead_mtm = -1;
  m.screens.want_victory_message = false;
  m.screens.want_hide_victory = 0;
  m.clearTitleMessage();
  for (Main::Btn* b : {m.screens.playbtn, m.screens.offlinebtn, m.screens.skinbtn, m.screens.ratebtn,
                       m.screens.sharebtn, m.screens.watchbtn})
    m.disable(b);
  m.net.connecting = true;
  m.net.start_connect_mtm = m.pf.clock->now();
  m.net.my_nick = m.replay.rd.header.nick;
  if (m.replay.rd.header.protocol_version > 0) m.net.protocol_version = m.replay.rd.header.protocol_version;
  m.showGame();
  m.replay.shown = true;
  if (on_title) {
    m.draw.connect_spinner_ii->sx = m.draw.connect_spinner_ii->sy = 0.6;
    m.draw.connect_spinner_ii->alpha = 1;
    m.draw.connect_spinner_ii->visible = true;
    return;
  }
  m.screens.final_text_batch->clear();
  m.screens.final_line1.clear();
  m.screens.final_line2.clear();
  m.screens.jcfr = 1;  // as when the title has zoomed away
  m.draw.connect_spinner_ii->visible = false;
  m.draw.login_layer->visible = false;
  if (m.screens.tfs) m.screens.tfs->remove(m.screens.nick_tf);
  if (m.screens.tfs) m.screens.tfs->remove(m.screens.victory_tf);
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

void start(Main& m, bool zoom) {
  Main::Replay& r = m.replay;
  r.rd.open(r.file.data(), r.file.size());
  r.done = r.paused = r.setup_seen = r.saw_death = false;
  r.speed = kSpeeds[kNormalSpeed];
  r.notice.clear();
  r.pos = r.last_frame = r.base;
  advance(r);
  beginGame(m, zoom);
  m.log("replay: recorded time 0 is clock " + std::to_string(r.base) + " (recorded start " +
        std::to_string(r.rd.header.start_ms) + "), " + std::to_string(r.file.size()) + " bytes");
}

// A client message does here what sending it did live. A ping is answered at once: the replay has the
// server's stream already, so it never waits on one (a recording cut before the answer would otherwise
// lag the game to a stop).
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
    m.net.wfpr = false;
    m.net.last_ping_mtm = m.pf.clock->now();
  }
  if (boost >= 0) m.net.snake_md = m.net.snake_wmd = boost == 1;
}

int speedIndex(double speed) {
  int k = 0;
  for (int i = 0; i < int(std::size(kSpeeds)); i++)
    if (kSpeeds[i] <= speed) k = i;
  return k;
}

std::string clockText(double ms) {
  const long s = static_cast<long>(std::clamp(ms, 0.0, 1e9) / 1000);
  std::string sec = std::to_string(s % 60);
  return std::to_string(s / 60) + ":" + (sec.size() < 2 ? "0" : "") + sec;
}

// The badge's backdrop: the HUD panel's picture stretched by its corners around the text's box.
void fitPanel(QuadBatch& p, const QuadBatch& t) {
  p.clear();
  if (t.verts.empty() || !p.tex) return;
  float x0 = t.verts[0].x, y0 = t.verts[0].y, x1 = x0, y1 = y0;
  for (const Vertex& v : t.verts) {
    x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
    x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  }
  const double pad = 2, c = std::min(10.0, (y1 - y0 + 2 * pad) / 2), tc = 14;
  const double xs[4] = {x0 - pad, x0 - pad + c, x1 + pad - c, x1 + pad};
  const double ys[4] = {y0 - pad, y0 - pad + c, y1 + pad - c, y1 + pad};
  const Region r = wholeRegion(p.tex);
  const double us[4] = {0, tc, r.w - tc, r.w}, vs[4] = {0, tc, r.h - tc, r.h};
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      Region part{r.tex, us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]};
      p.quad(part, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j], 0, 0, 1, 0, 0x080A14, 0.72);
    }
}

}  // namespace

bool Main::replaying() const { return replay.on && !replay.done; }

void Main::showReplayNotice() {
  if (replay.notice.empty()) clearTitleMessage();
  else showTitleMessage(replay.notice);
}

bool Main::startReplay(const std::string& path) {
  Replay& r = replay;
  r.notice.clear();
  r.file.clear();
  if (!pf.files || !pf.files->read(path, rec::kMaxFile, r.file)) {
    r.notice = "Cannot read the replay file.";
    log("replay: cannot read the replay file " + path);
    showReplayNotice();
    return false;
  }
  if (!r.rd.open(r.file.data(), r.file.size())) {
    r.notice = r.rd.problem;
    log("replay: " + r.notice + " (" + path + ")");
    showReplayNotice();
    return false;
  }
  if (!r.host) {
    r.host = pf.clock;
    pf.clock = &r.clock;
    // Where the host allows, the game's clock reads what the recording's clock read, so a replay's dumps
    // line up with the live ones; it never runs backward.
    r.clock.t = std::max({r.host->now(), r.rd.header.start_ms, clock.ctm});
  }
  r.length_ms = recordedLength(r.file);
  r.last_host = r.host->now();
  r.base = r.clock.t;
  r.on = true;
  if (!r.badge_batch && draw.display && draw.stats_layer) {
    if (Texture* panel = draw.assets.getTexture("HudPanel"))
      r.badge_panel = draw.display->addBatch(draw.stats_layer, panel, Blend::normal);
    r.badge_batch = draw.display->addBatch(draw.stats_layer, atlasTexture(), Blend::normal);
  }
  start(*this, true);
  if (!r.rd.problem.empty()) log("replay: " + r.rd.problem);
  return true;
}

void Main::replayRestart() {
  if (!replay.on) return;
  log("replay: from the start");
  replay.base = replay.clock.t;
  start(*this, false);
}

bool Main::replayTakesKeys() const {
  if (!replay.on) return false;
  // Once played out, the title is the player's again: a game of their own is not cut short.
  return replay.shown || !replay.done || !(world.playing || world.single_player || net.connecting || net.ws);
}

void Main::replayKey(const std::string& name, bool down) {
  if (!replayTakesKeys() || !down) return;
  if (name == "Left") {
    replayRestart();
  } else if (name == "Escape" || name == "AC Back") {  // the phone's back action too
    if (replay.shown) replayLeave();
  } else if (replay.done) {
    return;
  } else if (name == "Space") {
    replay.paused = !replay.paused;
    log(replay.paused ? "replay: paused" : "replay: playing");
  } else if (name == "Right" || name == "Up" || name == "Down") {
    const int k = std::clamp(speedIndex(replay.speed) + (name == "Down" ? -1 : 1), 0, int(std::size(kSpeeds)) - 1);
    replay.speed = kSpeeds[k];
    log(replay.speed < 1 ? std::string("replay: speed 1/2x")
                         : "replay: speed " + std::to_string(static_cast<int>(replay.speed)) + "x");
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
  r.speed = kSpeeds[kNormalSpeed];
  r.notice = titleNotice(r.rd);
  if (!r.rd.problem.empty()) log("replay: " + r.rd.problem);
  log("replay: finished, " + std::to_string(r.rd.records) + " records");
  if (r.saw_death) {
    showReplayNotice();  // beside the final screen, which brings the title back as it did live
    return;
  }
  // Without a death message the game ends as a lost connection does, but says how the replay ended
  // (nothing, when the recording simply stops there).
  net.connected = false;
  net.connecting = false;
  resetGame();
  if (screens.jcfr <= 0) {  // still on the title: nothing to zoom back
    titleControlsBack();
    showReplayNotice();
    r.shown = false;
  }
}

void Main::replayLeave() {
  Replay& r = replay;
  log("replay: left for the title");
  r.done = true;
  r.paused = false;
  r.shown = false;
  r.notice.clear();
  net.connecting = false;
  resetGame();
  world.dead_mtm = -1;
  screens.jcfr = 0;
  screens.want_victory_message = false;
  screens.want_hide_victory = 0;
  screens.want_ad = false;
  screens.final_text_batch->clear();
  screens.final_line1.clear();
  screens.final_line2.clear();
  clearTitleMessage();
  titleBack();
  draw.login_layer->alpha = 1;
  draw.login_layer->sx = draw.login_layer->sy = 1;
  screens.nick_tf->alpha = 1;
  setFieldsFade(1 / cam.force_game_scale, 1);
}

void Main::drawReplayBadge() {
  Replay& r = replay;
  if (!r.badge_batch) return;
  const bool on = r.shown && !screens.choosing_skin;
  r.badge_batch->visible = on;
  if (r.badge_panel) r.badge_panel->visible = on;
  if (!on) return;
  for (QuadBatch* b : {r.badge_batch, r.badge_panel})
    if (b) b->x = 0, b->y = cam.mhh2 - 30 * hud.scale, b->sx = b->sy = hud.scale;  // as readable as the HUD
  const double at = std::clamp((r.done ? r.length_ms : r.pos - r.base), 0.0, r.length_ms);
  const int k = speedIndex(r.speed);
  const int key = (static_cast<int>(at / 1000) * 8 + k) * 2 + (r.paused ? 1 : 0);
  if (key == r.badge_key) return;
  r.badge_key = key;
  std::string text = "Replay";
  if (r.paused) text += "   paused";
  text += k == 0 ? "   1/2x" : "   " + std::to_string(static_cast<int>(kSpeeds[k])) + "x";
  text += "   " + clockText(at) + " / " + clockText(r.length_ms);
  r.badge_batch->clear();
  drawText(text, r.badge_batch, 0, 0, 13, 0xFFFFFF, 0.9, 1);
  if (r.badge_panel) fitPanel(*r.badge_panel, *r.badge_batch);
}

void Main::showWatchButton(bool on) {
  if (!screens.watchbtn) return;
  showBtn(screens.watchbtn, on);
  if (on) enable(screens.watchbtn);
  else disable(screens.watchbtn);
}

void Main::watchReplayClicked() {
  if (pf.record_path.empty() || replaying()) return;
  log("replay: the game just played");
  dropConnection();  // the recording ends and is written out whole
  replay.shown = true;  // straight into the game, not through the title
  if (!startReplay(pf.record_path)) replay.shown = false;
}

void Main::replayFrame() {
  Replay& r = replay;
  const double h = r.host->now();
  const double dt = std::max(0.0, h - r.last_host);
  r.last_host = h;
  if (r.done) {
    r.clock.t += dt;
    oef();
    // The title is back: from here the screens are the player's.
    if (r.shown && !world.playing && world.dead_mtm == -1 && !net.connecting && !screens.want_victory_message)
      r.shown = false;
  } else if (!r.paused) {  // paused, the world stands still; the display keeps showing the last frame
    r.pos += dt * r.speed;
    replayDeliver(r.pos);
  }
  drawReplayBadge();
}

}  // namespace vormel
