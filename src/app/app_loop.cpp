// The desktop host: the command line, one run of the client (the platform it fills, the start-up and
// the frame loop), and the automation script that drives the game as a player would.
//
// Index of this file:
//   helpers           numbers and files
//   command line      one table row per flag, parseOptions and the usage over the table
//   one run           AppRun: the services, the display and the game it owns, in build order
//   start-up          the steps in the order runApp calls them (the audio's pull beside its opening)
//   frame loop        runFrames: services, script, host events, one frame, present, audio, trace, pace
//   automation        the script's commands as touches, keys, the pointer and a game controller
//   host events       the window's events as the game's touches, keys, text and controller
//   frame's end       present, stage size, trace, pacing, and the run's finish
//   input routing     what the host's panels and the text fields take before the game does
//   runApp            the run from its first step to its last
#include "app/app_loop.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "app/automation.h"
#include "app/game_snake.h"
#include "app/pacing.h"
#include "build_config.h"
#include "game/main.h"
#include "platform/audio.h"
#include "platform/display_sdl.h"
#include "platform/events_sdl.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/net.h"
#include "platform/services.h"
#include "platform/text_fields.h"
#include "platform/touch.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/web.h"
#endif

namespace vormel {

// ---- helpers

namespace {
bool toNumber(const std::string& s, double& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return static_cast<bool>(f);
}
}  // namespace

// ---- command line

namespace {

// The command line, one row per flag: its name, the form of its value, what it does and how it is kept.
enum class FlagKind {
  on,      // no value: sets a switch
  text,    // the value as given
  number,  // a finite number in a range, stored by a function
  size,    // WxH, 16 to 16384 each
};

// The numbers a flag accepts, as a help line or an error says them.
struct NumberRange {
  const char* what;
  bool (*ok)(double);
};
constexpr NumberRange kAboveZero{"above 0", [](double v) { return v > 0; }};
constexpr NumberRange kZeroOrMore{"of 0 or more", [](double v) { return v >= 0; }};
constexpr NumberRange kPort{"from 1 to 65535", [](double v) { return v >= 1 && v <= 65535; }};

struct FlagRow {
  const char* name;
  const char* arg;  // the value's form; "" for a switch
  const char* help;
  FlagKind kind;
  bool AppOptions::*on = nullptr;
  std::string AppOptions::*text = nullptr;
  const NumberRange* range = nullptr;
  void (*store)(AppOptions&, double) = nullptr;
};

constexpr FlagRow switchFlag(const char* name, const char* help, bool AppOptions::*on) {
  return {name, "", help, FlagKind::on, on};
}
constexpr FlagRow textFlag(const char* name, const char* arg, const char* help, std::string AppOptions::*text) {
  return {name, arg, help, FlagKind::text, nullptr, text};
}
constexpr FlagRow numberFlag(const char* name, const char* arg, const char* help, const NumberRange& range,
                             void (*store)(AppOptions&, double)) {
  return {name, arg, help, FlagKind::number, nullptr, nullptr, &range, store};
}

constexpr FlagRow kFlags[] = {
    switchFlag("--headless", "no window; offscreen software rendering", &AppOptions::headless),
    {"--size", "WxH", "stage size in pixels (default 1280x720)", FlagKind::size},
    numberFlag("--dpi", "N", "screen dots per inch, which decides phone or tablet (default: the screen's own)",
               kAboveZero, [](AppOptions& o, double v) { o.dpi = v; }),
    textFlag("--web-host", "URL", "base URL of the web host (default: the build setting)", &AppOptions::web_host),
    numberFlag("--probe-port", "N", "cluster ping port (default 81)", kPort,
               [](AppOptions& o, double v) { o.probe_port = static_cast<int>(v); }),
    textFlag("--data-dir", "DIR", "folder of the settings store (default: the platform's per-user folder)",
             &AppOptions::data_dir),
    numberFlag("--seed", "N", "random seed (default: from the time)", kZeroOrMore, [](AppOptions& o, double v) {
      // 2^64 and above would not convert; they all become the largest seed.
      o.seed = v < 18446744073709551616.0 ? static_cast<unsigned long long>(v) : ~0ull;
      o.has_seed = true;
    }),
    numberFlag("--step-ms", "MS", "virtual clock: each frame advances the wall clock by MS", kAboveZero,
               [](AppOptions& o, double v) { o.step_ms = v; }),
    textFlag("--script", "FILE", "automation script: one 'at MS COMMAND' a line", &AppOptions::script),
    numberFlag("--quit-after-ms", "MS", "quit after this much (virtual or real) time", kZeroOrMore,
               [](AppOptions& o, double v) { o.quit_after_ms = v; }),
    textFlag("--screenshot", "FILE", "PNG of the last frame, written on quit", &AppOptions::screenshot),
    textFlag("--log", "FILE", "debug log (default stderr)", &AppOptions::log),
    textFlag("--trace", "FILE", "one JSON line per frame", &AppOptions::trace),
    textFlag("--atlas", "FILE", "PNG of the texture atlas's first sheet", &AppOptions::atlas),
    switchFlag("--prompts", "the desktop stand-in of the rating service, for tests of the prompts",
               &AppOptions::prompts),
    textFlag("--audio-out", "FILE", "WAV of everything the mixer produced; the mixer follows the frame clock",
             &AppOptions::audio_out),
    textFlag("--record", "FILE", "where online games are recorded (default: last_game.vrec in the data folder)",
             &AppOptions::record),
    textFlag("--replay", "FILE", "plays a recording back instead of going online", &AppOptions::replay),
    switchFlag("--help", "prints this usage and quits", &AppOptions::help),
};

const FlagRow* findFlag(const std::string& name) {
  for (const FlagRow& f : kFlags)
    if (name == f.name) return &f;
  return nullptr;
}

bool readSize(const std::string& v, AppOptions& o, std::string& error) {
  int w = 0, h = 0;
  if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 16 || h < 16 || w > 16384 || h > 16384) {
    error = "--size needs WxH, got " + v;
    return false;
  }
  o.width = w;
  o.height = h;
  o.size_given = true;
  return true;
}

bool applyFlag(const FlagRow& f, const std::string& v, AppOptions& o, std::string& error) {
  double d = 0;
  switch (f.kind) {
    case FlagKind::on:
      o.*f.on = true;
      return true;
    case FlagKind::text:
      o.*f.text = v;
      return true;
    case FlagKind::size:
      return readSize(v, o, error);
    case FlagKind::number:
      if (!toNumber(v, d)) {
        error = std::string(f.name) + " needs a number, got " + v;
        return false;
      }
      if (!f.range->ok(d)) {
        error = std::string(f.name) + " needs a number " + f.range->what + ", got " + v;
        return false;
      }
      f.store(o, d);
      return true;
  }
  return false;
}

}  // namespace

std::string usageText() {
  std::string out = "usage: vormel [FLAG]...\n";
  for (const FlagRow& f : kFlags) {
    std::string head = std::string("  ") + f.name + (*f.arg ? std::string(" ") + f.arg : std::string());
    if (head.size() < 24) head.resize(24, ' ');
    else head += "  ";
    out += head + f.help + "\n";
  }
  return out;
}

bool parseOptions(const std::vector<std::string>& args, AppOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); i++) {
    const FlagRow* f = findFlag(args[i] == "-h" ? std::string("--help") : args[i]);
    if (!f) {
      error = "unknown flag " + args[i];
      return false;
    }
    std::string value;
    if (f->kind != FlagKind::on) {
      if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (!applyFlag(*f, value, o, error)) return false;
  }
  return true;
}

// ---- one run

namespace {

// One run of the client. Members are built in declaration order and torn down in reverse, so the game
// goes before the host, display and services it holds pointers to.
struct AppRun {
  explicit AppRun(const AppOptions& opts);

  // Start-up, in order.
  void replaySize();  // a replay shows the recorded screen size unless --size says otherwise
  void fillPlatform();
  void loadScript();
  void openTrace();
  bool openDisplay();
  void buildOverlays();  // text fields and the host's panels above the display list
  void startGame();
  void writeAtlas();
  // The frame loop and its steps, in order.
  void runFrames();
  bool runFrame();  // false: the run ends
  void pollServices();
  void runScript(double elapsed);
  void runCommand(const ScriptCommand& c);
  void touchCommand(const ScriptCommand& c);
  void fingerCommand(const ScriptCommand& c);
  void keyCommand(const ScriptCommand& c);
  void pointerCommand(const ScriptCommand& c);
  void padCommand(const ScriptCommand& c);
  void padGone();  // a controller unplugged lets go of its stick and buttons
  void virtualPad(const std::string& what, double x, double y, const std::string& button);
  void pollHostEvents();
  void hostEvent(const HostEvent& ev);
  void presentFrame();
  void followStageSize();
  void openAudio();
  void renderAudio();
  void writeTrace();
  void paceFrame();
  void finish();
  // Touches go to the host's panels first, then to the text fields, then to the game; a touch that one
  // of them took is theirs until it ends.
  bool isTaken(int64_t id) const;
  void touchDown(int64_t id, double x, double y);
  void touchMove(int64_t id, double x, double y);
  void touchUp(int64_t id, double x, double y);
  void pointerMove(double x, double y);
  // Every key, from the window or the script, comes through here: the host's own (full screen) first,
  // then the game's.
  void keyEvent(const std::string& name, bool down, bool alt);
  void toBackground();
  void toForeground();

  AppOptions o;
  FileLog log;
  RealClock real_clock;
  VirtualClock virtual_clock;
  Clock& clock;
  QueueTimer timer;
  SeededRandom random;
  FileStoreProvider stores;
  DiskFiles files;
  std::unique_ptr<Network> net;
  std::unique_ptr<Http> http;
  Platform pf;
  TouchInput touch;
  std::vector<ScriptCommand> script;
  std::ofstream trace;
  std::unique_ptr<Display> display;
  TextFields text_fields;
  std::unique_ptr<TextFieldRenderer> overlay;
  std::unique_ptr<HostServices> host;
  Mixer mixer;
  std::unique_ptr<AudioDevice> audio_device;
  std::vector<int16_t> audio_samples;  // --audio-out
  long long audio_rendered = 0;
  std::optional<GameSnake> game;
  Main* m = nullptr;
  std::vector<int64_t> taken;
  double start = 0;
  size_t next_cmd = 0;
  bool quit = false;
  std::chrono::steady_clock::time_point epoch;
  FramePacer pacer;
};

uint64_t runSeed(const AppOptions& o) {
  return o.has_seed ? o.seed : static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

AppRun::AppRun(const AppOptions& opts)
    : o(opts),
      log(o.log),
      clock(o.step_ms > 0 ? static_cast<Clock&>(virtual_clock) : real_clock),
      timer(clock),
      random(runSeed(o)),
      stores(o.data_dir, &log),
#ifdef __EMSCRIPTEN__
      net(makeWebSocketNetwork()),
      http(makeFetchHttp()) {}
#else
      net(makeAsioNetwork()),
      http(makeCurlHttp()) {}
#endif

// ---- start-up

void AppRun::replaySize() {
  if (o.replay.empty() || o.size_given) return;
  std::vector<uint8_t> head;
  RecordReader rd;
  if (!files.read(o.replay, 128, head) || !rd.open(head.data(), head.size())) return;
  if (rd.header.screen_w >= 16 && rd.header.screen_h >= 16) o.width = rd.header.screen_w, o.height = rd.header.screen_h;
}

void AppRun::fillPlatform() {
  pf.clock = &clock;
  pf.timer = &timer;
  pf.random = &random;
  pf.log = &log;
  pf.stores = &stores;
  pf.net = net.get();
  pf.http = http.get();
  pf.screen_w = o.width;
  pf.screen_h = o.height;
  pf.dpi = o.dpi > 0 ? o.dpi : 160;
  pf.web_host = o.web_host.empty() ? VORMEL_WEB_HOST : o.web_host;
  pf.probe_port = o.probe_port;
  pf.prompts = o.prompts;
  pf.headless = o.headless;
  pf.touch = &touch;
  pf.has_mouse = !o.headless;
  pf.files = &files;
#ifdef __EMSCRIPTEN__
  // Outside the stored folder: the browser's storage would take the growing recording again each second.
  pf.record_path = o.record.empty() ? "/last_game.vrec" : o.record;
#else
  pf.record_path = o.record.empty() ? stores.dir + "/last_game.vrec" : o.record;
  pf.art_cache_path = stores.dir + "/art.cache";
#endif
}

// Headless runs open no device; with --audio-out the mixer is pulled by the frame clock instead, so a
// scripted run on the virtual clock gives the same file every time.
void AppRun::openAudio() {
  if (!o.audio_out.empty()) {
    pf.audio = &mixer;
    audio_samples.reserve(size_t(Audio::kRate) * 60);
    return;
  }
  if (o.headless) return;
  audio_device = openAudioDevice(mixer);
  pf.audio = &mixer;
}

void AppRun::renderAudio() {
  if (o.audio_out.empty()) return;
  const long long due = static_cast<long long>((clock.now() - start) * Audio::kRate / 1000);
  if (due <= audio_rendered) return;
  const size_t at = audio_samples.size();
  audio_samples.resize(at + size_t(due - audio_rendered));
  mixer.render(audio_samples.data() + at, static_cast<int>(due - audio_rendered));
  audio_rendered = due;
}

void AppRun::loadScript() {
  if (o.script.empty()) return;
  std::ifstream f(o.script, std::ios::binary);
  if (!f) {
    log.line("cannot read script " + o.script);
    return;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  std::vector<std::string> errors;
  script = parseScript(ss.str(), errors);
  for (auto& e : errors) log.line(e);
}

void AppRun::openTrace() {
  if (!o.trace.empty()) trace.open(o.trace, std::ios::binary);
}

bool AppRun::openDisplay() {
  display = o.headless ? makeHeadlessDisplay(o.width, o.height) : makeWindowDisplay(o.width, o.height, "Vormel");
  if (!display) return false;
  pf.display = display.get();
#ifdef __EMSCRIPTEN__
  // SDL learns of a touch screen only at its first touch; the page knows at once.
  pf.has_touch = pageHasTouch();
  pf.has_mouse = pageHasHoverPointer();
#else
  if (!o.headless) pf.has_touch = hasTouchScreen();
#endif
  if (!o.headless) startGamepads();
  if (!o.headless)
    log.line("display: vsync " + std::string(display->vsynced() ? "on" : "off") + ", " +
             std::to_string(static_cast<int>(FramePacer::rateOf(display->refreshHz()))) + " Hz (reported " +
             std::to_string(static_cast<int>(std::clamp(display->refreshHz(), 0.0, 1e6))) + ")");
  return true;
}

void AppRun::buildOverlays() {
#ifdef __EMSCRIPTEN__
  // The page's own inputs bring up the phone's keyboard themselves.
  overlay = makeInputRenderer(display.get(), &text_fields);
  text_fields.renderer = overlay.get();
#else
  overlay = makeOverlayRenderer(display.get());
  text_fields.renderer = overlay.get();
  text_fields.editing = [](bool on) { setTextInput(on); };
#endif
  pf.text_fields = &text_fields;
  // Headless runs have no rating service unless asked for, so no prompt covers the title.
#ifdef __EMSCRIPTEN__
  // A browser has no app store to rate in: no prompt unless asked for.
  host = makeDesktopHost(display.get(), &log, o.prompts, std::function<bool(const std::string&)>());
#else
  host = makeDesktopHost(display.get(), &log, o.prompts || !o.headless,
                         o.headless ? std::function<bool(const std::string&)>() : setClipboardText);
#endif
  pf.host = host.get();
}

void AppRun::startGame() {
  pf.defer_downloads = !o.replay.empty();  // a replay needs no network
  game.emplace(pf);
  m = game->main.get();
  if (!o.replay.empty()) m->ready = [g = &*game] { g->removeLoading(); };  // no tutorial over a replay
  m->draw.keep_sheets = !o.atlas.empty();
  m->rootCreated();
  if (!o.replay.empty()) m->startReplay(o.replay);
}

void AppRun::writeAtlas() {
  if (!o.atlas.empty() && !writePng(o.atlas, m->sheetImage(0)))
    log.line("cannot write atlas " + o.atlas);
}

// ---- frame loop

void AppRun::runFrames() {
  start = clock.now();
  epoch = std::chrono::steady_clock::now();
#ifdef __EMSCRIPTEN__
  // The page's animation frames drive the loop; a hidden page gets none, so the lifecycle comes at once.
  onPageHidden([this](bool hidden) {
    if (hidden) {
      toBackground();
      if (stores.opened.count("game")) stores.opened["game"]->flush();
      saveStoredFolder();
    } else {
      toForeground();
    }
  });
  runOnAnimationFrames([this, first = true]() mutable {
    const bool go = runFrame();
    if (first) notePageEvent("first_frame");
    first = false;
    return go;
  });
#else
  while (runFrame()) {
  }
#endif
}

bool AppRun::runFrame() {
  pollServices();
  const double elapsed = clock.now() - start;
  runScript(elapsed);
  pollHostEvents();
  if (quit) return false;
  if (o.quit_after_ms >= 0 && elapsed >= o.quit_after_ms) return false;
  if (m->replay.on) m->replayFrame();
  else m->oef();
  presentFrame();
  if (display->quit_requested) return false;
  followStageSize();
  renderAudio();
  writeTrace();
  m->sound.played_count = 0;
  m->writeRecording();  // after the frame is shown, in the time the loop waits anyway
  m->writeArtCache();   // the same: a first start's art, once its title is up
  paceFrame();
  return !quit;
}

void AppRun::pollServices() {
  net->poll();
  http->poll();
  timer.fire();
}

void AppRun::runScript(double elapsed) {
  while (next_cmd < script.size() && script[next_cmd].at <= elapsed) runCommand(script[next_cmd++]);
}

// ---- automation

void AppRun::runCommand(const ScriptCommand& c) {
  if (c.verb == "quit") {
    quit = true;
  } else if (c.verb == "screenshot" && !c.args.empty()) {
    if (!display->screenshot(c.args[0])) log.line("cannot write screenshot " + c.args[0]);
  } else if (c.verb == "down" || c.verb == "move" || c.verb == "up" || c.verb == "tap") {
    touchCommand(c);
  } else if (c.verb == "finger") {
    fingerCommand(c);
  } else if (c.verb == "key") {
    keyCommand(c);
  } else if (c.verb == "pointer") {
    pointerCommand(c);
  } else if (c.verb == "pad") {
    padCommand(c);
  } else if (c.verb == "type") {
    if (!text_fields.focus()) log.line("type: no text field has the focus (tap one first)");
    text_fields.typeText(c.args.empty() ? std::string() : c.args[0]);
  } else if (c.verb == "background") {
    toBackground();
  } else if (c.verb == "foreground") {
    toForeground();
  } else if (c.verb == "dump" && !c.args.empty()) {
    if (!writeFile(c.args[0], dumpJson(*m))) log.line("cannot write dump " + c.args[0]);
  } else {
    log.line("script command not available yet: " + c.verb);
  }
}

// Touches: id and stage pixels; a tap is touch 0 going down and up at once.
void AppRun::touchCommand(const ScriptCommand& c) {
  double id = 0, x = 0, y = 0;
  size_t k = c.verb == "tap" ? 0 : 1;
  bool ok = c.args.size() >= k + 2 && (k == 0 || toNumber(c.args[0], id)) && toNumber(c.args[k], x) &&
            toNumber(c.args[k + 1], y) && std::fabs(id) < 9e15;
  if (!ok) log.line("bad touch command at line " + std::to_string(c.line));
  else if (c.verb == "down") touchDown(static_cast<int64_t>(id), x, y);
  else if (c.verb == "move") touchMove(static_cast<int64_t>(id), x, y);
  else if (c.verb == "up") touchUp(static_cast<int64_t>(id), x, y);
  else if (c.verb == "tap") {
    touchDown(0, x, y);
    touchUp(0, x, y);
  }
}

namespace {
std::string upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
}  // namespace

// `finger DOWN|MOVE|UP ID X Y`: a touch screen's finger. The window gets it through SDL's own queue, so
// it takes the path a real touch takes; headless, it goes straight in as that path would hand it on.
void AppRun::fingerCommand(const ScriptCommand& c) {
  double id = 0, x = 0, y = 0;
  const std::string what = c.args.empty() ? std::string() : upper(c.args[0]);
  bool ok = c.args.size() >= 4 && (what == "DOWN" || what == "MOVE" || what == "UP") && toNumber(c.args[1], id) &&
            toNumber(c.args[2], x) && toNumber(c.args[3], y) && id >= 0 && id < 1e15;
  if (!ok) {
    log.line("bad finger command at line " + std::to_string(c.line));
    return;
  }
  const auto finger = static_cast<int64_t>(id);
  if (!o.headless) {
    const PushedTouch p = what == "DOWN" ? PushedTouch::down : what == "UP" ? PushedTouch::up : PushedTouch::move;
    if (!pushFingerEvent(p, finger, x, y, display->w, display->h)) log.line("finger: SDL did not take the event");
    return;
  }
  // The window's finger ids count from 1 (the mouse is 0).
  if (what == "DOWN") touchDown(finger + 1, x, y);
  else if (what == "MOVE") touchMove(finger + 1, x, y);
  else touchUp(finger + 1, x, y);
}

// `key DOWN|UP NAME`, NAME as SDL names the key ("Left", "Space", "A", "F11").
void AppRun::keyCommand(const ScriptCommand& c) {
  const std::string what = c.args.empty() ? std::string() : upper(c.args[0]);
  if (c.args.size() < 2 || (what != "DOWN" && what != "UP")) {
    log.line("bad key command at line " + std::to_string(c.line));
    return;
  }
  std::string name = c.args[1];
  for (size_t i = 2; i < c.args.size(); i++) name += " " + c.args[i];  // "Keypad Enter"
  if (!o.headless) {
    if (!pushKeyEvent(what == "DOWN", name)) log.line("key: no key named " + name);
    return;
  }
  keyEvent(name, what == "DOWN", false);
}

// `pointer X Y`: the mouse moves there (stage pixels) with no button held.
void AppRun::pointerCommand(const ScriptCommand& c) {
  double x = 0, y = 0;
  if (c.args.size() < 2 || !toNumber(c.args[0], x) || !toNumber(c.args[1], y)) {
    log.line("bad pointer command at line " + std::to_string(c.line));
    return;
  }
  if (!o.headless) {
    if (!pushPointerEvent(x, y, display->w, display->h)) log.line("pointer: SDL did not take the event");
    return;
  }
  pointerMove(x, y);
}

// `pad attach|detach`, `pad stick X Y` (-1 to 1, y down), `pad DOWN|UP BUTTON` (SDL's names: "a", "start",
// "back", "righttrigger"). The window plugs in a virtual controller that SDL treats as a real one;
// headless, the game hears what the window's path would hand it.
void AppRun::padCommand(const ScriptCommand& c) {
  const std::string what = c.args.empty() ? std::string() : upper(c.args[0]);
  double x = 0, y = 0;
  const bool stick = what == "STICK" && c.args.size() >= 3 && toNumber(c.args[1], x) && toNumber(c.args[2], y);
  const bool button = (what == "DOWN" || what == "UP") && c.args.size() >= 2;
  if (!stick && !button && what != "ATTACH" && what != "DETACH") {
    log.line("bad pad command at line " + std::to_string(c.line));
    return;
  }
  if (!o.headless) {
    virtualPad(what, x, y, button ? c.args[1] : std::string());
    return;
  }
  if (stick && touch.stick) touch.stick(std::clamp(x, -1.0, 1.0), std::clamp(y, -1.0, 1.0));
  if (what == "DETACH") padGone();
  if (button && touch.pad) {
    const std::string& b = c.args[1];
    touch.pad(b == "start" ? "start" : b == "back" ? "back" : "boost", what == "DOWN");
  }
}

void AppRun::virtualPad(const std::string& what, double x, double y, const std::string& button) {
  bool ok = false;
  if (what == "ATTACH") ok = attachVirtualPad();
  else if (what == "DETACH") ok = detachVirtualPad();
  else if (what == "STICK") ok = moveVirtualStick(x, y);
  else ok = pressVirtualButton(button, what == "DOWN");
  if (!ok) log.line("pad: SDL did not take " + what);
}

void AppRun::padGone() {
  if (touch.stick) touch.stick(0, 0);
  if (touch.pad) touch.pad("boost", false);
}

// ---- host events

void AppRun::pollHostEvents() {
  HostEvent ev;
  while (!o.headless && pollHostEvent(ev, display->w, display->h)) hostEvent(ev);
}

void AppRun::hostEvent(const HostEvent& ev) {
  switch (ev.kind) {
    case HostEvent::quit: quit = true; break;
    case HostEvent::touch_down: touchDown(ev.id, ev.x, ev.y); break;
    case HostEvent::touch_move: touchMove(ev.id, ev.x, ev.y); break;
    case HostEvent::touch_up: touchUp(ev.id, ev.x, ev.y); break;
    case HostEvent::pointer:
      pointerMove(ev.x, ev.y);
      if (ev.held) touchMove(ev.id, ev.x, ev.y);
      break;
    case HostEvent::key_down: keyEvent(ev.text, true, ev.alt); break;
    case HostEvent::key_up: keyEvent(ev.text, false, ev.alt); break;
    case HostEvent::typed: text_fields.typeText(ev.text); break;
    case HostEvent::backspace: text_fields.backspace(); break;
    case HostEvent::enter: text_fields.enter(); break;
    case HostEvent::background: toBackground(); break;
    case HostEvent::foreground: toForeground(); break;
    case HostEvent::pad_stick:
      if (touch.stick) touch.stick(ev.x, ev.y);
      break;
    case HostEvent::pad_button:
      if (touch.pad) touch.pad(ev.text, ev.held);
      break;
    case HostEvent::pad_gone: padGone(); break;
    default: break;
  }
}

// ---- frame's end

// In the background nothing is drawn; the frame loop stops at its own gate.
void AppRun::presentFrame() {
  if (m->clock.rendering_paused) return;
  text_fields.render(clock.now());
  host->render(clock.now());
  display->present();
}

// The window was resized or went full screen: the game lays itself out for the new stage.
void AppRun::followStageSize() {
  if (display->w == pf.screen_w && display->h == pf.screen_h) return;
  pf.screen_w = display->w;
  pf.screen_h = display->h;
  m->stageResized();
}

void AppRun::writeTrace() {
  if (trace.is_open()) trace << traceLine(*m);
}

void AppRun::paceFrame() {
  if (o.step_ms > 0) {
    virtual_clock.t += o.step_ms;
    return;
  }
#ifdef __EMSCRIPTEN__
  return;  // the browser's animation frames pace the loop
#endif
  // The display's own rate (60 when it is unknown, as headless); a present that waited for vsync
  // needs no sleep on top.
  using Ms = std::chrono::duration<double, std::milli>;
  const double now = Ms(std::chrono::steady_clock::now() - epoch).count();
  const double due = pacer.after(now, display->vsynced(), display->refreshHz());
  if (due > now) std::this_thread::sleep_until(epoch + std::chrono::duration_cast<std::chrono::steady_clock::duration>(Ms(due)));
}

void AppRun::finish() {
  if (!o.audio_out.empty() && !writeWav(o.audio_out, audio_samples, Audio::kRate))
    log.line("cannot write audio " + o.audio_out);
  if (!o.screenshot.empty() && !display->screenshot(o.screenshot)) log.line("cannot write screenshot " + o.screenshot);
  if (stores.opened.count("game")) stores.opened["game"]->flush();
  m->writeArtCache();
  m->endRecording();
}

// ---- input routing

bool AppRun::isTaken(int64_t id) const { return std::find(taken.begin(), taken.end(), id) != taken.end(); }

void AppRun::touchDown(int64_t id, double x, double y) {
  taken.erase(std::remove(taken.begin(), taken.end(), id), taken.end());
  if (host->touch(x, y) || text_fields.touch(x, y)) {
    taken.push_back(id);
    return;
  }
  if (touch.began) touch.began(id, x, y);
}

void AppRun::touchMove(int64_t id, double x, double y) {
  if (!isTaken(id) && touch.moved) touch.moved(id, x, y);
}

void AppRun::touchUp(int64_t id, double x, double y) {
  if (isTaken(id)) {
    taken.erase(std::remove(taken.begin(), taken.end(), id), taken.end());
    return;
  }
  if (touch.ended) touch.ended(id, x, y);
}

void AppRun::pointerMove(double x, double y) {
  if (touch.hovered) touch.hovered(x, y);
}

void AppRun::keyEvent(const std::string& name, bool down, bool alt) {
  if (down && (name == "F11" || (alt && (name == "Return" || name == "Keypad Enter")))) {
    display->toggleFullScreen();
    return;
  }
  if (touch.key) touch.key(name, down);
}

void AppRun::toBackground() {
  if (host->deactivated) host->deactivated();
}

void AppRun::toForeground() {
  if (host->activated) host->activated();
}

}  // namespace

// ---- runApp

int runApp(const AppOptions& o) {
#ifdef __EMSCRIPTEN__
  // The run outlives this call: the page's frames go on after it returns.
  auto* app = new AppRun(o);
#else
  auto owned = std::make_unique<AppRun>(o);
  AppRun* app = owned.get();
#endif
  app->replaySize();
  app->fillPlatform();
  app->loadScript();
  app->openTrace();
  if (!app->openDisplay()) return 1;
  app->buildOverlays();
  app->openAudio();
  app->startGame();
  app->writeAtlas();
  app->runFrames();
#ifndef __EMSCRIPTEN__
  app->finish();
#endif
  return 0;
}

}  // namespace vormel
