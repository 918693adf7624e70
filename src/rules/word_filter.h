#pragma once
// Nickname word filter: three downloaded word lists and the acceptability test, applied by the client
// to its login and by our server to every name and victory message it passes on.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vormel {

// Whether any of many entries occurs in a text, in one pass over the text (Aho–Corasick). Nodes are
// numbered breadth first, so a node's children are consecutive nodes, found from `first` alone.
struct SubstringMatcher {
  std::vector<uint32_t> first;  // first child of each node; node n's children end at first[n + 1]
  std::vector<uint32_t> fail;   // longest proper suffix that is also a node; top bit: an entry ends here
  std::vector<uint8_t> label;   // the byte that leads to each node
  std::array<uint32_t, 256> root_next{};
  bool empty_entry = false;     // an empty entry is in every text

  static constexpr uint32_t kHit = 0x80000000u;
  void build(const std::vector<std::string>& entries);
  uint32_t step(uint32_t s, uint8_t c) const;
  bool hit(uint32_t s) const { return fail[s] & kHit; }
};

// Equality with any of many entries, for whole words; entries that no word can equal are left out.
struct WordSet {
  std::string pool;              // entries one after another
  std::vector<uint32_t> starts;  // entry i is pool[starts[i], starts[i + 1])
  std::vector<uint32_t> slots;   // open addressing: entry index + 1, 0 when empty
  void build(const std::vector<std::string>& entries);
  // The word as it stands in `name`, lower-cased on the fly.
  bool hasLowered(const char* word, size_t n) const;
};

// The lists compiled once per download; sized to the lists it was built from, so lists changed
// since are noticed and checked the slow way.
struct WordMatcher {
  SubstringMatcher a, g;
  WordSet w;
  size_t built_a = 0, built_g = 0, built_w = 0;
  bool built = false;
};

struct WordFilters {
  std::vector<std::string> flt_a;  // substrings of the lower-cased name, blank runs collapsed
  std::vector<std::string> flt_g;  // substrings of the lower-cased name's letters and digits
  std::vector<std::string> flt_w;  // whole words of the lower-cased name
  WordMatcher matcher;
};

// Appends the entries of a filter file (LF, CR or CR LF lines; "flt_a:", "flt_g:", "flt_w:" markers)
// and compiles the lists.
void parseWordFilters(WordFilters& f, std::string_view text);
void buildWordMatcher(WordFilters& f);

// True if the name is acceptable. Text bytes are the characters (code points 0 to 255).
bool gdnm(const WordFilters& f, std::string_view name);
// The same answer by comparing the name's forms with every entry in turn: the reference the compiled
// matcher is measured and tested against.
bool gdnmScan(const WordFilters& f, std::string_view name);

}  // namespace vormel
