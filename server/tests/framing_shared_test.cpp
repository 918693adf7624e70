#include <gtest/gtest.h>

#include "framing.h"
#include "shared_seam.h"

using namespace vormel::srv;

namespace {
struct Collect {
  std::vector<Bytes> got;
  std::function<bool(const uint8_t*, size_t)> fn() {
    return [this](const uint8_t* p, size_t n) {
      got.emplace_back(p, p + n);
      return true;
    };
  }
};
}  // namespace

TEST(Framing, ReassemblesHalfFramesAndSkipsEmptyOnes) {
  FrameReader fr;
  Collect c;
  Bytes chunk = {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 2, 'x', 'y', 0, 0, 0, 4, '1'};
  ASSERT_TRUE(fr.feed(chunk.data(), chunk.size(), c.fn()));
  ASSERT_EQ(c.got.size(), 2u);
  EXPECT_EQ(c.got[0], (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(c.got[1], (Bytes{'x', 'y'}));
  Bytes rest = {'2', '3', '4', 0, 0};  // completes the third, then half a prefix
  ASSERT_TRUE(fr.feed(rest.data(), rest.size(), c.fn()));
  ASSERT_EQ(c.got.size(), 3u);
  EXPECT_EQ(c.got[2], (Bytes{'1', '2', '3', '4'}));
  EXPECT_EQ(fr.pending.size(), 2u);
}

TEST(Framing, WidthChangeAppliesToTheNextFrameOfTheSameChunk) {
  FrameReader fr;
  std::vector<Bytes> got;
  Bytes chunk = {0, 0, 0, 1, 's', 0, 1, 251, 0, 1, 253};
  fr.feed(chunk.data(), chunk.size(), [&](const uint8_t* p, size_t n) {
    got.emplace_back(p, p + n);
    fr.width = 2;
    return true;
  });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], (Bytes{251}));
  EXPECT_EQ(got[2], (Bytes{253}));
}

TEST(Framing, OversizedPrefixFailsAtOnce) {
  FrameReader fr;
  Collect c;
  Bytes chunk = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(fr.feed(chunk.data(), chunk.size(), c.fn()));
  EXPECT_TRUE(fr.pending.empty());
  Bytes more = {0, 0, 0, 1, 'a'};
  EXPECT_FALSE(fr.feed(more.data(), more.size(), c.fn()));  // stays failed
  EXPECT_TRUE(c.got.empty());
  FrameReader edge;
  Bytes at_cap(4 + 1024, 'z');
  at_cap[0] = 0; at_cap[1] = 0; at_cap[2] = 4; at_cap[3] = 0;
  EXPECT_TRUE(edge.feed(at_cap.data(), at_cap.size(), c.fn()));
  EXPECT_EQ(c.got.size(), 1u);
}

TEST(Framing, AppendFrameWidths) {
  Bytes out;
  const uint8_t p[3] = {1, 2, 3};
  appendFrame(out, 2, p, 3);
  EXPECT_EQ(out, (Bytes{0, 3, 1, 2, 3}));
  out.clear();
  appendFrame(out, 4, p, 3);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 3, 1, 2, 3}));
}

// The list as a client decodes it: nibble = (code − 97 − (i − 1) × step) mod 26.
static std::vector<ListEntry> decodeList(const std::string& s, int step) {
  std::vector<int> bytes;
  auto nib = [&](size_t j) {
    long v = (static_cast<long>(s[j]) - 97 - static_cast<long>(j - 1) * step) % 26;
    return v < 0 ? v + 26 : v;
  };
  for (size_t i = 1; i + 1 < s.size(); i += 2) bytes.push_back(static_cast<int>(16 * nib(i) + nib(i + 1)));
  std::vector<ListEntry> out;
  for (size_t r = 0; r + 11 <= bytes.size(); r += 11) {
    const int* b = &bytes[r];
    ListEntry e;
    e.ip = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
    e.po = ((b[4] << 16) | (b[5] << 8) | b[6]) + 10;
    e.ac = (b[7] << 16) | (b[8] << 8) | b[9];
    e.clu = b[10];
    out.push_back(e);
  }
  return out;
}

TEST(ServerList, EncodesWhatClientsDecode) {
  std::vector<ListEntry> in = {{"127.0.0.1", 8481, 100, 0}, {"10.20.30.40", 8010, 16777215, 255}};
  for (int step : {0, 7, 25, 1000}) {
    std::string s = encodeServerList(in, step);
    ASSERT_EQ(s.size(), 1 + 22 * in.size());
    EXPECT_EQ(s[0], 'a');
    for (char ch : s) EXPECT_TRUE(ch >= 'a' && ch <= 'z');
    auto out = decodeList(s, step);
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(out[i].ip, in[i].ip);
      EXPECT_EQ(out[i].po, in[i].po);
      EXPECT_EQ(out[i].ac, in[i].ac);
      EXPECT_EQ(out[i].clu, in[i].clu);
    }
  }
}

TEST(NameFilter, Rules) {
  NameFilter f;
  f.load("x\r\nflt_w:\r\nbad\r\nflt_g:\nbadguy\n\nflt_a:\nfoo  bar\nBIG\n");
  EXPECT_EQ(f.flt_a, (std::vector<std::string>{"x", "foo  bar", "BIG"}));
  EXPECT_EQ(f.flt_w, (std::vector<std::string>{"bad"}));
  EXPECT_EQ(f.flt_g, (std::vector<std::string>{"badguy"}));
  struct Case {
    const char* name;
    bool ok;
  };
  const Case cases[] = {
      {"abc1234567", false}, {"12-34-56-7", false}, {"123456a7", true},
      {"Bad.Guy", false},    {"Bad Guy", false},    {"b.a.d.g.u.y", false},
      {"Max", false},        {"foo  bar", true},    {"big", true},
      {"Noodle", true},      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(f.gdnm(c.name), c.ok) << c.name;
  NameFilter w;
  w.load("flt_w:\nbad\n");
  EXPECT_FALSE(w.gdnm("Bad.Guy"));
  EXPECT_TRUE(w.gdnm("Badguy"));
}
