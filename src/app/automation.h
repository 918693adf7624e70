#pragma once
// Automation: the script reader, the state dump and the per-frame trace that tools drive the client with.
#include <string>
#include <vector>

namespace vormel {

struct Main;

struct ScriptCommand {
  double at = 0;
  std::string verb;
  std::vector<std::string> args;  // words after the verb; for `type`, args[0] is the rest of the line
  int line = 0;
};

// Parses "at MS COMMAND ..." lines; blank lines and lines starting with # are skipped; bad lines are
// returned in `errors` as messages.
std::vector<ScriptCommand> parseScript(const std::string& text, std::vector<std::string>& errors);

// JSON helpers: shortest round-trip numbers, texts as code points U+0000..U+00FF.
void jsonNumber(std::string& out, double v);
void jsonText(std::string& out, const std::string& bytes);

std::string dumpJson(const Main& m);
std::string traceLine(const Main& m);

}  // namespace vormel
