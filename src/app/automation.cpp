/*
 * Turns a text script into time-ordered commands, and writes the client's state out as JSON. The
 * parser keeps going past bad lines, collecting a message for each, so one call can return both
 * commands and errors. Both JSON writers only read Main and append to a single string through a
 * small object writer, which places commas and hands values to the number and text helpers. The
 * full dump covers settings, leaderboard and snakes, while the trace is a short record of one
 * moment. Each of the two results is one JSON object ending in a newline, so outputs can be
 * appended to a file and read line by line.
 */
#include "app/automation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "game/main.h"

namespace vormel {

std::vector<ScriptCommand> parseScript(const std::string& text, std::vector<std::string>& errors) {
  std::vector<ScriptCommand> out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    // getline leaves the carriage return of a CRLF file in place, and it would otherwise end up in
    // the text of a `type` command.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    std::istringstream ls(line.substr(i));
    std::string at, ms, verb;
    ls >> at >> ms >> verb;
    double t = 0;
    auto [p, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), t);
    // The time must use up its whole word, so "250ms" is refused while "250" and "2.5e2" both give
    // 250. from_chars also accepts "inf" and "nan", and a NaN time would break the ordering the
    // sort below relies on.
    if (at != "at" || ec != std::errc() || p != ms.data() + ms.size() || verb.empty() || !std::isfinite(t)) {
      errors.push_back("script line " + std::to_string(n) + " not understood: " + line);
      continue;
    }
    ScriptCommand c;
    c.at = t;
    c.verb = verb;
    c.line = n;
    if (verb == "type") {
      std::string rest;
      std::getline(ls, rest);
      // Only the one separating space goes, so further leading spaces are typed as written. An
      // argument is pushed even when nothing follows, so args[0] exists for every `type`.
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      c.args.push_back(rest);
    } else {
      std::string w;
      while (ls >> w) c.args.push_back(w);
    }
    out.push_back(std::move(c));
  }
  // Commands run in time order; lines with the same time keep their order.
  std::stable_sort(out.begin(), out.end(), [](const ScriptCommand& a, const ScriptCommand& b) { return a.at < b.at; });
  return out;
}

// JSON has no NaN or infinity, so those become null and readers must accept null for any number.
void jsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end comes from r.ptr. The longest shortest-form
  // double takes 24 characters, which fits the buffer.
  out.append(buf, r.ptr);
}

void jsonText(std::string& out, const std::string& bytes) {
  out += '"';
  // The unsigned type keeps bytes from 0x80 up from turning negative and matching the control
  // character test.
  for (unsigned char c : bytes) {
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      out += b;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {  // byte 0x80..0xFF as code point U+0080..U+00FF
      // Byte 0xE9 becomes 0xC3 0xA9, the UTF-8 form of U+00E9. Input that is already UTF-8
      // therefore comes out as one character per byte.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  out += '"';
}

namespace {
// Writes straight into the caller's string, so a nested object or array goes in right after key().
// There is no destructor to close the brace: end() must be called once, after the last member.
// Keys are not escaped and must be plain literals.
struct Obj {
  std::string& o;
  bool first = true;
  explicit Obj(std::string& out) : o(out) { o += '{'; }
  void key(const char* k) {
    if (!first) o += ',';
    first = false;
    o += '"';
    o += k;
    o += "\":";
  }
  void num(const char* k, double v) { key(k), jsonNumber(o, v); }
  void integer(const char* k, long long v) { key(k), o += std::to_string(v); }
  void boolean(const char* k, bool v) { key(k), o += v ? "true" : "false"; }
  void text(const char* k, const std::string& v) { key(k), jsonText(o, v); }
  void end() { o += '}'; }
};
}  // namespace

std::string dumpJson(const Main& m) {
  std::string out;
  Obj d(out);
  d.num("ctm", m.clock.ctm);
  d.num("fr", m.clock.fr);
  d.num("view_xx", m.cam.view_xx);
  d.num("view_yy", m.cam.view_yy);
  d.num("gsc", m.cam.gsc);
  d.boolean("playing", m.world.playing);
  d.boolean("connected", m.net.connected);
  d.boolean("connecting", m.net.connecting);
  d.boolean("single_player", m.world.single_player);
  d.boolean("choosing_skin", m.screens.choosing_skin);
  d.integer("protocol_version", m.net.protocol_version);
  d.num("grd", m.world.grd);
  d.num("lag_mult", m.clock.lag_mult);
  d.boolean("lagging", m.clock.lagging);
  d.num("etm", m.clock.etm);
  d.integer("rank", m.hud.rank);
  d.integer("snake_count", m.hud.snake_count);
  d.num("final_score", m.world.final_score);
  d.num("jcfr", m.screens.jcfr);
  d.num("dead_mtm", m.world.dead_mtm);
  d.integer("control_mode", m.input.control_mode);
  d.boolean("flipped_controls", m.input.flipped_controls);
  d.num("xm", m.input.xm);
  d.num("ym", m.input.ym);
  d.boolean("snake_wmd", m.net.snake_wmd);
  d.boolean("muted", m.sound.muted);
  d.text("my_nick", m.net.my_nick);
  d.text("title_message", m.screens.title_message);
  d.text("nick_field", m.nickText());
  d.boolean("waiting_to_play", m.waitingToPlay());
  // The field is one less than the count, so -1 prints as 0.
  d.integer("foods", m.world.foods_cm1 + 1);
  d.integer("preys", m.world.preys_cm1 + 1);
  d.num("mscps", m.world.mscps);
  // The server's leaderboard as drawn: each row a name and a length (offline play's board is left out).
  d.key("leaderboard");
  out += '[';
  const int board_rows = m.world.single_player ? 0 : m.hud.rows.board_count;
  for (int i = 0; i < board_rows; i++) {
    const Main::HudRow& row = m.hud.rows.board[static_cast<size_t>(i)];
    if (i) out += ',';
    Obj r(out);
    r.text("name", row.name);
    r.integer("length", row.length);
    r.end();
  }
  out += ']';
  d.key("snakes");
  out += '[';
  bool first = true;
  // Runs from the last snake to the first. The size is cast before subtracting, so an empty list
  // starts at -1 and skips the loop instead of wrapping around.
  for (int i = static_cast<int>(m.world.snakes.size()) - 1; i >= 0; i--) {
    const Snake& s = *m.world.snakes[i];
    if (!first) out += ',';
    first = false;
    Obj e(out);
    e.integer("id", s.id);
    e.text("nick", s.nick);
    e.num("xx", s.xx);
    e.num("yy", s.yy);
    e.num("fx", s.fx);
    e.num("fy", s.fy);
    e.num("ang", s.ang);
    e.num("wang", s.wang);
    e.integer("dir", s.dir);
    e.num("sp", s.sp);
    e.integer("sct", s.sct);
    e.num("fam", s.fam);
    e.integer("rcv", s.rcv);
    e.boolean("dead", s.dead);
    e.integer("points", static_cast<long long>(s.pts.size()));
    // Compares addresses, not ids; with no own snake the pointer is null and every entry says
    // false.
    e.boolean("own", m.world.snake.get() == &s);
    e.end();
  }
  out += ']';
  d.end();
  out += '\n';
  return out;
}

// The head and sfx keys are left out when there is no own snake or no sound, so readers must not
// expect them on every line. Main is const here, so the list of played sounds is not cleared by
// this call.
std::string traceLine(const Main& m) {
  std::string out;
  Obj d(out);
  d.num("ctm", m.clock.ctm);
  d.num("fr", m.clock.fr);
  d.num("vfr", m.clock.trace_vfr);
  d.num("lag_mult", m.clock.lag_mult);
  d.num("view_xx", m.cam.view_xx);
  d.num("view_yy", m.cam.view_yy);
  if (m.world.snake) {
    d.num("head_x", m.world.snake->xx + m.world.snake->fx);
    d.num("head_y", m.world.snake->yy + m.world.snake->fy);
  }
  // The sounds the game started since the last line.
  if (m.sound.played_count > 0) {
    d.key("sfx");
    out += '[';
    for (int i = 0; i < m.sound.played_count; i++) {
      if (i) out += ',';
      jsonText(out, m.sound.played[i]);
    }
    out += ']';
  }
  d.end();
  out += '\n';
  return out;
}

}  // namespace vormel
