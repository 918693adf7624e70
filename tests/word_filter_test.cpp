// The nickname filter: file parsing and the acceptability test.
#include <gtest/gtest.h>

#include "rules/word_filter.h"

namespace vormel {
namespace {

TEST(WordFilter, ParsesSectionsLineEndingsAndMarkerPrecedence) {
  WordFilters f;
  parseWordFilters(f, "x\r\nflt_w:\r\ny");
  EXPECT_EQ(f.flt_a, std::vector<std::string>{"x"});
  EXPECT_EQ(f.flt_w, std::vector<std::string>{"y"});

  WordFilters g;
  parseWordFilters(g,
                   "a1\rflt_g:\n\n g1 \nflt_w: ignored text\nW1\nflt_w:flt_g:\ng2\nflt_g:flt_a:\na2\r\r\n");
  EXPECT_EQ(g.flt_a, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(g.flt_g, (std::vector<std::string>{" g1 ", "g2"}));  // kept untrimmed
  EXPECT_EQ(g.flt_w, std::vector<std::string>{"W1"});             // kept as written

  parseWordFilters(g, "");  // nothing happens
  parseWordFilters(g, "a3");  // appends, starting again at flt_a
  EXPECT_EQ(g.flt_a.back(), "a3");
}

TEST(WordFilter, AcceptsOrRejectsNames) {
  WordFilters f;
  parseWordFilters(f, "flt_a:\nrude word\ntwo  blanks\nflt_g:\nbadguy\nflt_w:\nbad\nBig\n");
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"abc1234567", false},           // seven digits in a row
      {"12-34-56-7", false},           // seven digits, no letter between them
      {"123456a7", true},              // the letter resets the count
      {"123456", true},
      {"Bad.Guy", false},              // words: bad, guy
      {"Badguy", false},               // flt_g: letters form "badguy"
      {"Bad Guy", false},
      {"b.a.d.g.u.y", false},
      {"badg uy!", false},
      {"bad", false},
      {"..bad..", false},
      {"badly", true},                 // not a whole word, and not the flt_g entry
      {"RUDE    Word", false},         // blank runs collapse
      {"rude\tword", true},            // a tab is not a blank
      {"two  blanks", true},           // an entry with two blanks never matches
      {"big", true},                   // an entry with a capital never matches
      {"", true},
      {"\xC9vil", true},
  };
  for (const Case& c : cases) EXPECT_EQ(gdnm(f, c.name), c.ok) << c.name;

  // No lists: the quick answer (no entries, only the telephone rule) agrees with the reference scan.
  WordFilters none;
  for (const char* name : {"Bad.Guy", "call 555 1234567", "12 34 56 7", "123456x7", "123456!7", "", "1234567"})
    EXPECT_EQ(gdnm(none, name), gdnmScan(none, name)) << name;
  EXPECT_TRUE(gdnm(none, "Bad.Guy"));
  EXPECT_FALSE(gdnm(none, "call 555 1234567"));
}

}  // namespace
}  // namespace vormel
