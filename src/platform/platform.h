#pragma once
// The narrow services the game receives from its host. Game code reaches the machine only through these.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vormel {

// Wall clock in milliseconds.
struct Clock {
  virtual ~Clock() = default;
  virtual double now() = 0;
};

// One-shot timers, fired by the event loop between frames.
struct Timer {
  virtual ~Timer() = default;
  virtual void once(double delay_ms, std::function<void()> fn) = 0;
};

// Uniform random numbers in [0, 1).
struct Random {
  virtual ~Random() = default;
  virtual double next() = 0;
};

// Debug log: plain lines, no levels.
struct Log {
  virtual ~Log() = default;
  virtual void line(std::string_view text) = 0;
};

// Log lines carry bytes from servers and downloads: every byte outside 32 to 126 is written as \xHH,
// so no line can end early, forge another or reach a terminal as an escape sequence.
inline std::string logText(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 32 && c <= 126) {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A persistent key-value store of texts. A store that cannot be read behaves as empty.
struct Store {
  virtual ~Store() = default;
  virtual std::optional<std::string> get(const std::string& key) = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
  virtual bool flush() = 0;
};

struct StoreProvider {
  virtual ~StoreProvider() = default;
  // None when the store cannot be opened at all.
  virtual std::unique_ptr<Store> open(const std::string& name) = 0;
};

// A file written front to back (game recordings).
struct OutFile {
  virtual ~OutFile() = default;
  virtual bool write(const uint8_t* data, size_t n) = 0;  // false when not every byte went
  // Hands what was written to the system, so it outlives a crash of the app; false when it would not.
  virtual bool flush() { return true; }
  virtual bool close() = 0;
};

// Files the game names itself (recordings of games).
struct Files {
  virtual ~Files() = default;
  virtual std::unique_ptr<OutFile> create(const std::string& path) = 0;  // null when it cannot be made
  // At most max_bytes of the file into out; false when it cannot be read at all.
  virtual bool read(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out) = 0;
};

// Read-only files that ship with the app (the font), as a phone package holds them.
struct Resources {
  virtual ~Resources() = default;
  // Empty when the resource is missing or cannot be read.
  virtual std::vector<uint8_t> read(const std::string& name) = 0;
};

// The app's own resources, from the folder next to the executable (files.cpp).
Resources* appResources();

// Sound out: mono clips registered once, then started by the game. Calls never block on the device
// beyond its own short lock, and a device that cannot play simply stays silent.
struct Audio {
  static constexpr int kRate = 44100;  // samples a second of every clip
  virtual ~Audio() = default;
  // Takes a clip (samples in -1..1); returns its id for play and setLoop.
  virtual int addClip(std::vector<float> samples) = 0;
  // One playing of the clip; rate 2 plays it an octave up and twice as fast.
  virtual void play(int clip, double gain, double rate = 1) = 0;
  // The clip's one looping voice eases to this gain; 0 fades it out and ends it.
  virtual void setLoop(int clip, double gain) = 0;
  virtual void setMuted(bool muted) = 0;
};

struct Display;       // display list, display.h
struct Network;       // TCP sockets, net.h
struct Http;          // HTTP GET, net.h
struct TextFields;    // native text-field overlay, text_fields.h
struct HostServices;  // ads, rating, share, clipboard, host.h
struct TouchInput;    // multi-touch, pointer and key handlers, touch.h

// Everything the game is handed at construction. Pointers are owned by the host and outlive Main.
struct Platform {
  Clock* clock = nullptr;
  Timer* timer = nullptr;
  Random* random = nullptr;
  Log* log = nullptr;
  StoreProvider* stores = nullptr;
  Resources* resources = appResources();
  Display* display = nullptr;
  Network* net = nullptr;
  Http* http = nullptr;
  TextFields* text_fields = nullptr;
  HostServices* host = nullptr;
  TouchInput* touch = nullptr;
  Audio* audio = nullptr;  // none: no sound
  Files* files = nullptr;
  std::string record_path;  // where online games are recorded; empty: they are not
  std::string art_cache_path;  // where the start-up art is kept between runs; empty: drawn at every start
  // Screen facts the game asks for at start-up.
  int screen_w = 1280, screen_h = 720;
  double dpi = 160;
  bool has_mouse = false;  // a pointer that hovers: the desktop window
  bool has_touch = true;   // a touch screen (the automation's touches count as one)
  std::string os_version = "Linux";
  // Host configuration from the command line.
  std::string web_host;
  int probe_port = 81;
  bool prompts = false;  // desktop stand-in of the rating service (headless runs have none)
  bool defer_downloads = false;  // a replay: no download until the player asks to play online
  bool headless = true;
};

}  // namespace vormel
