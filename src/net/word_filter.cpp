/*
 * Loads three word lists from one text and tests names against them. parseWordFilters appends to
 * the list chosen by the latest marker line, and gdnm reduces a name in one pass to three
 * lower-cased forms, one for each list. Entries are stored as written and never lower-cased, so
 * they must already be lower case to match.
 */
#include "net/word_filter.h"

namespace vormel {

namespace {
bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Lower case of the code points 0 to 255 (ASCII and Latin-1 capitals).
char lower(char ch) {
  auto c = static_cast<unsigned char>(ch);
  // Capitals lie 32 below their small letters, so 0xC9 becomes 0xE9. 0xD7 is the multiplication
  // sign and has no lower case.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c = static_cast<unsigned char>(c + 32);
  return static_cast<char>(c);
}

bool containsAny(const std::string& hay, const std::vector<std::string>& list) {
  for (size_t i = list.size(); i-- > 0;)
    if (hay.find(list[i]) != std::string::npos) return true;
  return false;
}
}  // namespace

void parseWordFilters(WordFilters& f, std::string_view text) {
  if (text.empty()) return;
  std::vector<std::string>* cur = &f.flt_a;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // CR LF yields an empty line between its two characters, which the next test skips.
    start = end + 1;
    if (line.empty()) continue;
    // A marker counts anywhere in the line, and the rest of that line is dropped. Entries ahead of
    // the first marker go to flt_a.
    if (line.find("flt_a:") != std::string_view::npos) cur = &f.flt_a;
    else if (line.find("flt_g:") != std::string_view::npos) cur = &f.flt_g;
    else if (line.find("flt_w:") != std::string_view::npos) cur = &f.flt_w;
    else cur->emplace_back(line);
  }
}

bool gdnm(const WordFilters& f, std::string_view name) {
  std::string collapsed, letters, words;
  collapsed.reserve(name.size());
  letters.reserve(name.size());
  words.reserve(name.size() + 1);
  bool prev_blank = false, prev_other = false;
  int digits = 0;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      if (!prev_blank) collapsed.push_back(' ');
      prev_blank = true;
    } else {
      collapsed.push_back(lower(ch));
      prev_blank = false;
    }
    if (isAsciiLetter(c) || isDigit(c)) {
      letters.push_back(lower(ch));
      words.push_back(lower(ch));
      prev_other = false;
      if (isDigit(c)) {
        if (++digits >= 7) return false;  // a telephone number, however it is spaced
      } else {
        // Only a letter restarts the count; separators leave it alone, so "555-12 34" reaches
        // seven and is refused even with empty lists.
        digits = 0;
      }
    } else {
      // A run of other characters becomes one space, so "a.-b" gives the words "a" and "b", while
      // letters holds "ab".
      if (!prev_other) words.push_back(' ');
      prev_other = true;
    }
  }
  if (containsAny(collapsed, f.flt_a)) return false;
  if (containsAny(letters, f.flt_g)) return false;
  if (!f.flt_w.empty()) {
    size_t start = 0;
    while (start <= words.size()) {
      size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      std::string_view piece(words.data() + start, end - start);
      for (size_t i = f.flt_w.size(); i-- > 0;)
        if (!piece.empty() && piece == f.flt_w[i]) return false;
      start = end + 1;
    }
  }
  return true;
}

}  // namespace vormel
