#pragma once
// The nicknames of computer snakes, one list for the offline world and our server.
#include <string>
#include <vector>

namespace vormel::rules {

// resources/bot_names.txt, embedded at configure time, split at its backquotes.
std::vector<std::string> botNames();

}  // namespace vormel::rules
