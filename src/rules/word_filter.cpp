#include "rules/word_filter.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vormel {

namespace {
bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Lower case of the code points 0 to 255 (ASCII and Latin-1 capitals).
char lower(char ch) {
  auto c = static_cast<unsigned char>(ch);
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
    start = end + 1;
    if (line.empty()) continue;
    if (line.find("flt_a:") != std::string_view::npos) cur = &f.flt_a;
    else if (line.find("flt_g:") != std::string_view::npos) cur = &f.flt_g;
    else if (line.find("flt_w:") != std::string_view::npos) cur = &f.flt_w;
    else cur->emplace_back(line);
  }
  buildWordMatcher(f);
}

void SubstringMatcher::build(const std::vector<std::string>& entries) {
  first.clear();
  fail.clear();
  label.clear();
  root_next.fill(0);
  empty_entry = false;
  std::vector<std::string_view> e;
  e.reserve(entries.size());
  for (const std::string& s : entries) {
    if (s.empty()) empty_entry = true;
    else e.emplace_back(s);
  }
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());

  // Level by level from the sorted entries: a node is the run of entries that share its prefix, and
  // its children split that run by the next byte. An entry that is a prefix of the run sorts first.
  struct Run {
    uint32_t lo, hi;
  };
  label.push_back(0);
  fail.push_back(0);
  std::vector<Run> level = {{0, static_cast<uint32_t>(e.size())}}, below;
  uint32_t next_id = 1;
  for (size_t depth = 0; !level.empty(); depth++) {
    below.clear();
    for (Run r : level) {
      first.push_back(next_id);
      // Where an entry ends nothing longer matters: any text that gets further has matched already.
      if (depth > 0 && e[r.lo].size() == depth) continue;
      for (uint32_t i = r.lo; i < r.hi;) {
        const char c = e[i][depth];
        uint32_t j = i + 1;
        while (j < r.hi && e[j][depth] == c) j++;
        label.push_back(static_cast<uint8_t>(c));
        fail.push_back(e[i].size() == depth + 1 ? kHit : 0);
        below.push_back({i, j});
        next_id++;
        i = j;
      }
    }
    level.swap(below);
  }
  first.push_back(next_id);
  for (uint32_t v = first[0]; v < first[1]; v++) root_next[label[v]] = v;
  // Breadth first, so every shorter node's link is known before it is needed.
  for (uint32_t u = 0; u + 1 < first.size(); u++)
    for (uint32_t v = first[u]; v < first[u + 1]; v++) {
      uint32_t to = u == 0 ? 0 : step(fail[u] & ~kHit, label[v]);
      fail[v] |= to | (fail[to] & kHit);
    }
}

uint32_t SubstringMatcher::step(uint32_t s, uint8_t c) const {
  while (s != 0) {
    const uint32_t b = first[s], n = first[s + 1] - b;
    if (n) {
      const void* at = std::memchr(label.data() + b, c, n);
      if (at) return b + static_cast<uint32_t>(static_cast<const uint8_t*>(at) - (label.data() + b));
    }
    s = fail[s] & ~kHit;
  }
  return root_next[c];
}

namespace {
uint64_t hashLowered(const char* p, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; i++) {
    h ^= static_cast<unsigned char>(lower(p[i]));
    h *= 1099511628211ull;
  }
  return h;
}
}  // namespace

void WordSet::build(const std::vector<std::string>& entries) {
  pool.clear();
  starts.clear();
  slots.clear();
  for (const std::string& s : entries) {
    // Words are runs of lower-case letters and digits; an entry of anything else can equal none.
    bool word = !s.empty();
    for (char ch : s) word = word && ((ch >= 'a' && ch <= 'z') || isDigit(static_cast<unsigned char>(ch)));
    if (!word) continue;
    starts.push_back(static_cast<uint32_t>(pool.size()));
    pool += s;
  }
  const size_t count = starts.size();
  starts.push_back(static_cast<uint32_t>(pool.size()));
  if (count == 0) return;
  size_t size = 16;
  while (size < 2 * count) size *= 2;
  slots.assign(size, 0);
  for (size_t i = 0; i < count; i++) {
    size_t k = hashLowered(pool.data() + starts[i], starts[i + 1] - starts[i]) & (size - 1);
    while (slots[k]) k = (k + 1) & (size - 1);
    slots[k] = static_cast<uint32_t>(i + 1);
  }
}

bool WordSet::hasLowered(const char* word, size_t n) const {
  if (slots.empty()) return false;
  const size_t mask = slots.size() - 1;
  for (size_t k = hashLowered(word, n) & mask; slots[k]; k = (k + 1) & mask) {
    const uint32_t i = slots[k] - 1, b = starts[i];
    if (starts[i + 1] - b != n) continue;
    size_t j = 0;
    while (j < n && lower(word[j]) == pool[b + j]) j++;
    if (j == n) return true;
  }
  return false;
}

void buildWordMatcher(WordFilters& f) {
  WordMatcher& m = f.matcher;
  m.a.build(f.flt_a);
  m.g.build(f.flt_g);
  m.w.build(f.flt_w);
  m.built_a = f.flt_a.size();
  m.built_g = f.flt_g.size();
  m.built_w = f.flt_w.size();
  m.built = true;
}

namespace {

// Seven digits with no other letter between them, however they are spaced.
bool hasTelephoneNumber(std::string_view name) {
  int digits = 0;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (isDigit(c)) {
      if (++digits >= 7) return true;
    } else if (isAsciiLetter(c)) {
      digits = 0;
    }
  }
  return false;
}

// The answer when the compiled matcher cannot give it: no lists at all (none downloaded yet, or an empty
// file), where no entry can match and only the telephone rule is left; or lists changed since compiled.
std::optional<bool> answerWithoutMatcher(const WordFilters& f, std::string_view name) {
  if (f.flt_a.empty() && f.flt_g.empty() && f.flt_w.empty()) return !hasTelephoneNumber(name);
  const WordMatcher& m = f.matcher;
  if (!m.built || m.built_a != f.flt_a.size() || m.built_g != f.flt_g.size() || m.built_w != f.flt_w.size())
    return gdnmScan(f, name);
  return std::nullopt;
}

}  // namespace

// The three forms of the name are never built: each byte goes straight to the matcher of its form.
bool gdnm(const WordFilters& f, std::string_view name) {
  if (const std::optional<bool> q = answerWithoutMatcher(f, name)) return *q;
  const WordMatcher& m = f.matcher;
  if (m.a.empty_entry || m.g.empty_entry) return false;
  uint32_t sa = 0, sg = 0;
  bool prev_blank = false;
  int digits = 0;
  size_t word_at = 0;
  bool in_word = false;
  for (size_t i = 0; i < name.size(); i++) {
    const char ch = name[i];
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      if (!prev_blank) sa = m.a.step(sa, ' ');
      prev_blank = true;
    } else {
      sa = m.a.step(sa, static_cast<uint8_t>(lower(ch)));
      prev_blank = false;
    }
    if (m.a.hit(sa)) return false;
    if (isAsciiLetter(c) || isDigit(c)) {
      if (isDigit(c)) {
        if (++digits >= 7) return false;  // a telephone number, however it is spaced
      } else {
        digits = 0;
      }
      sg = m.g.step(sg, static_cast<uint8_t>(lower(ch)));
      if (m.g.hit(sg)) return false;
      if (!in_word) word_at = i;
      in_word = true;
    } else if (in_word) {
      if (m.w.hasLowered(name.data() + word_at, i - word_at)) return false;
      in_word = false;
    }
  }
  return !(in_word && m.w.hasLowered(name.data() + word_at, name.size() - word_at));
}

bool gdnmScan(const WordFilters& f, std::string_view name) {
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
        digits = 0;
      }
    } else {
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
