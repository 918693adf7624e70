#pragma once
// The desktop event loop: flags, platform services, Main, automation.
#include <string>
#include <vector>

namespace vormel {

struct AppOptions {
  bool headless = false;
  int width = 1280, height = 720;
  double dpi = 0;  // 0: the screen's own
  std::string web_host;
  int probe_port = 81;
  std::string data_dir;
  unsigned long long seed = 0;
  bool has_seed = false;
  double step_ms = 0;  // 0: real clock
  std::string script;
  double quit_after_ms = -1;
  std::string screenshot;
  std::string log;
  std::string trace;
  std::string atlas;
  bool prompts = false;
  std::string audio_out;  // WAV of everything the mixer produced; the mixer then follows the frame clock
  bool size_given = false;
  std::string record;  // where online games are recorded (default: last_game.vrec in the data folder)
  std::string replay;  // a recording to play back instead of going online
  bool help = false;   // --help: print the usage and quit
};

// Parses argv; returns false with a message in `error` on a bad flag.
bool parseOptions(const std::vector<std::string>& args, AppOptions& o, std::string& error);

// The usage: one line per flag, from the same table the parser reads.
std::string usageText();

// Runs the client until it quits; returns the process exit code.
int runApp(const AppOptions& o);

}  // namespace vormel
