/*
 * Turns the list of game servers into one line of letters and checks nicknames against word lists.
 * The encoder's shift runs on from one entry to the next, so a reader has to decode from the start
 * with the same step. A NameFilter needs its lists filled before gdnm can match a word; with empty
 * lists just the digit rule can refuse a name.
 */
#include "shared_seam.h"

#include <cstdio>

namespace vormel::srv {

std::string encodeServerList(const std::vector<ListEntry>& entries, int step, char flag) {
  std::string out(1, flag);
  long k = 0;
  auto nib = [&](int v) {
    // With step 7 the second nibble is shifted by 7, so 15 becomes 22, the letter 'w'. A negative
    // step can leave a negative remainder, which the next line brings back into 0..25.
    long c = (static_cast<long>(v) + k) % 26;
    if (c < 0) c += 26;
    out.push_back(static_cast<char>('a' + c));
    k += step;
  };
  auto byte = [&](uint32_t b) { nib((b >> 4) & 15); nib(b & 15); };
  for (const auto& e : entries) {
    // Parts that do not parse stay 0, so a bad address still fills its eight letters and the
    // fields after it keep their place.
    unsigned a[4] = {0, 0, 0, 0};
    std::sscanf(e.ip.c_str(), "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
    for (unsigned v : a) byte(v & 255);
    uint32_t port = static_cast<uint32_t>(e.po - 10) & 0xFFFFFF;
    byte(port >> 16); byte(port >> 8); byte(port);
    uint32_t ac = static_cast<uint32_t>(e.ac) & 0xFFFFFF;
    byte(ac >> 16); byte(ac >> 8); byte(ac);
    byte(static_cast<uint32_t>(e.clu) & 255);
  }
  return out;
}

void NameFilter::load(std::string_view text) {
  if (text.empty()) return;
  std::vector<std::string>* cur = &flt_a;
  size_t i = 0;
  while (i <= text.size()) {
    size_t j = text.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    i = j + 1;
    if (line.empty()) continue;
    if (line.find("flt_a:") != std::string_view::npos) cur = &flt_a;
    else if (line.find("flt_g:") != std::string_view::npos) cur = &flt_g;
    else if (line.find("flt_w:") != std::string_view::npos) cur = &flt_w;
    else cur->emplace_back(line);
  }
}

static bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
static char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c); }

bool NameFilter::gdnm(std::string_view name) const {
  // "A--b  C" gives "a--b c" in collapsed, "abc" in letters and "a b c" in words.
  std::string collapsed, letters, words;
  int digits = 0;
  bool prev_blank = false, prev_other = false;
  for (unsigned char c : name) {
    if (c == ' ') {
      if (!prev_blank) collapsed.push_back(' ');
      prev_blank = true;
    } else {
      collapsed.push_back(lower(c));
      prev_blank = false;
    }
    if (isAlnum(c)) {
      letters.push_back(lower(c));
      words.push_back(lower(c));
      prev_other = false;
      if (c >= '0' && c <= '9') {
        if (++digits >= 7) return false;
      } else {
        // A letter ends the run, but a blank or a sign does not: "12-34 567" counts seven digits
        // and is refused.
        digits = 0;
      }
    } else {
      if (!prev_other) words.push_back(' ');
      prev_other = true;
    }
  }
  for (auto it = flt_a.rbegin(); it != flt_a.rend(); ++it)
    if (collapsed.find(*it) != std::string::npos) return false;
  for (auto it = flt_g.rbegin(); it != flt_g.rend(); ++it)
    if (letters.find(*it) != std::string::npos) return false;
  size_t i = 0;
  while (i <= words.size()) {
    size_t j = words.find(' ', i);
    if (j == std::string::npos) j = words.size();
    std::string_view w(words.data() + i, j - i);
    i = j + 1;
    if (w.empty()) continue;
    for (auto it = flt_w.rbegin(); it != flt_w.rend(); ++it)
      if (w == *it) return false;
  }
  return true;
}

}  // namespace vormel::srv
