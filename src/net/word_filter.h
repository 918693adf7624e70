#pragma once
// Nickname word filter: three downloaded word lists and the acceptability test.
#include <string>
#include <string_view>
#include <vector>

namespace vormel {

struct WordFilters {
  std::vector<std::string> flt_a;  // substrings of the lower-cased name, blank runs collapsed
  std::vector<std::string> flt_g;  // substrings of the lower-cased name's letters and digits
  std::vector<std::string> flt_w;  // whole words of the lower-cased name
};

// Appends the entries of a filter file (LF, CR or CR LF lines; "flt_a:", "flt_g:", "flt_w:" markers).
void parseWordFilters(WordFilters& f, std::string_view text);

// True if the name is acceptable. Text bytes are the characters (code points 0 to 255).
bool gdnm(const WordFilters& f, std::string_view name);

}  // namespace vormel
