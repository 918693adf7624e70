/*
 * Turns the embedded name text into a list in the same order; a closing backquote or two in a row
 * yields an empty name.
 */
#include "rules/bot_names.h"

#include <string_view>

#include "rules/bot_names_text.h"

namespace vormel::rules {

std::vector<std::string> botNames() {
  std::vector<std::string> names;
  std::string_view all = kBotNames;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find('`', start);
    if (end == std::string_view::npos) end = all.size();
    names.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace vormel::rules
