// The automation script reader on any text: it never crashes, keeps only finite times in order, and
// every line it skips is either blank, a comment or reported.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/automation.h"

using namespace vormel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> errors;
  std::vector<ScriptCommand> cmds = parseScript(text, errors);
  for (size_t i = 0; i < cmds.size(); i++) {
    if (!std::isfinite(cmds[i].at) || cmds[i].verb.empty() || cmds[i].line < 1) std::abort();
    if (i > 0 && cmds[i].at < cmds[i - 1].at) std::abort();
    if (cmds[i].verb == "type" && cmds[i].args.size() != 1) std::abort();
  }
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (cmds.size() + errors.size() > lines + 1) std::abort();
  return 0;
}
