// The name filter and the log lines it causes, through real loopback peers: the filter file comes from
// a web host, the leaderboards from a game server.
#include <gtest/gtest.h>

#include "loopback.h"
#include "proto/server_list.h"
#include "test_platform.h"
#include "wire.h"

namespace vormel {
namespace {

using testing::Bytes;
using test::Msg;

struct FilterGame : ::testing::Test {
  std::unique_ptr<Network> net = makeAsioNetwork();
  std::unique_ptr<Http> http = makeCurlHttp();
  testing::HttpServer web;
  testing::TcpPeer server;
  test::TestPlatform tp;
  std::unique_ptr<Main> m;
  size_t read = 0;

  void start(const std::string& filters) {
    web.routes.push_back({"/filters.txt", 200, filters});
    tp.clock.t = 5000;
    tp.pf.net = net.get();
    tp.pf.http = http.get();
    tp.pf.web_host = web.base();
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
    ASSERT_TRUE(pump([&] { return !m->net.word_filters.flt_w.empty(); }, 10000));
    m->gotIPfile(encodeServerList({{"127.0.0.1", server.port(), 100, 1}}, true));
    m->net.nickFieldText = [] { return std::string("me"); };
    m->connect();
    ASSERT_TRUE(pump([&] { return !server.conns.empty() && server.conn().got.size() >= 4 + 3; }));
    send(test::setupMsg(8), 4);
    send(test::snakeMsg(1, "", 1000, 1000, 990, 1000), 2);
    ASSERT_TRUE(pump([&] { return m->world.snake != nullptr; }));
  }
  void poll() {
    net->poll();
    http->poll();
    web.poll();
    server.poll();
  }
  bool pump(const std::function<bool()>& cond, int ms = 3000) {
    return testing::pumpUntil(cond, {[&] { poll(); }}, ms);
  }
  void send(const Msg& x, int hbc = 2) {
    Bytes chunk;
    for (int i = hbc - 1; i >= 0; i--) chunk.push_back(uint8_t(x.b.size() >> (8 * i)));
    chunk.insert(chunk.end(), x.b.begin(), x.b.end());
    server.send(chunk);
  }
  // A leaderboard of the given names, the player ranked first.
  static Msg board(const std::vector<std::string>& names) {
    Msg l('l');
    l.u8(0).u16(1).u16(100);
    for (auto& n : names) l.u16(10).u24(0).u8(1).u8(int(n.size())).str(n);
    return l;
  }
  std::vector<std::string> shownNames() {
    m->layOutHudBoards();  // as the next frame does
    std::vector<std::string> out;
    for (auto& t : m->hud.highscore_texts)
      if (t.x == 0) out.push_back(t.text);  // the name column
    return out;
  }
  int linesWith(std::string_view s) {
    int n = 0;
    for (auto& l : tp.log.lines) n += l.find(s) != std::string::npos;
    return n;
  }
};

// A filter file of the size the download allows at most, with the entries that matter at its ends.
std::string bigFilterFile() {
  std::string f = "flt_a:\nrude word\n";
  uint64_t x = 88172645463325252ull;
  auto word = [&] {
    std::string w;
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    int len = 5 + int(x % 8);
    for (int i = 0; i < len; i++) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      w += char('a' + x % 26);
    }
    return w;
  };
  while (f.size() < 1200000) f += word() + " " + word() + "\n";
  f += "flt_g:\n";
  while (f.size() < 2400000) f += word() + word() + "\n";
  f += "badguy\nflt_w:\n";
  while (f.size() < 3600000) f += word() + "\n";
  return f + "bad\n";
}

TEST_F(FilterGame, BigFileFiltersLeaderboardsAndTheLogStaysClean) {
  const std::string file = bigFilterFile();
  start(file);
  WordFilters reference;
  parseWordFilters(reference, file);
  const std::vector<std::string> names = {
      "Bad.Guy",             // a whole word of flt_w
      "b.a.d.g.u.y",         // flt_g on the letters
      "RUDE   word",         // flt_a once blanks collapse
      "bad\nfiltered forged line",
      "\x1b[2J\x1b[31m bad\r",  // terminal escapes in a rejected name
      "Noodle", "badly", "\xC9clair", "x", "ok 123456",
  };
  // Fifty leaderboards in one second: the filtered names are dropped from the board each time, and
  // the log holds a few of them and then one count.
  for (int i = 0; i < 50; i++) send(board(names));
  const auto& rate = m->net.log_rates[Main::filtered_log];
  ASSERT_TRUE(pump([&] { return rate.shown + rate.dropped == 250; }));
  std::vector<std::string> want;
  for (auto& n : names) want.push_back(gdnmScan(reference, n) ? n : std::string());
  EXPECT_EQ(shownNames(), want);
  EXPECT_EQ(want, (std::vector<std::string>{"", "", "", "", "", "Noodle", "badly", "\xC9clair", "x", "ok 123456"}));
  EXPECT_EQ(linesWith("filtered "), 5);
  EXPECT_TRUE(tp.log.has("filtered bad\\x0afiltered forged line"));
  EXPECT_TRUE(tp.log.has("filtered \\x1b[2J\\x1b[31m bad\\x0d"));
  tp.clock.t += 1000;
  m->oef();
  EXPECT_EQ(linesWith("245 more filtered lines in that second left out"), 1);
  for (auto& l : tp.log.lines)
    for (unsigned char c : l) EXPECT_TRUE(c >= 32 && c <= 126) << l;
  // A new second logs again.
  send(board({"bad"}));
  ASSERT_TRUE(pump([&] { return linesWith("filtered bad") == 2; }));
}

// The compiled matcher gives the answers of the plain scan on lists full of near misses: entries that
// are prefixes and suffixes of one another, capitals, Latin-1, blanks, digits and empty entries.
TEST(WordMatcher, SameAnswersAsTheScan) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  const std::string alphabet = "abcAB1 2.-\xC9\xE9  ";
  auto text = [&](int max) {
    std::string s;
    for (int n = int(next() % max); n > 0; n--) s += alphabet[next() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 40; round++) {
    WordFilters f;
    std::string file = "flt_a:\n";
    for (int i = 0; i < 30; i++) file += text(5) + "\n";
    file += "flt_g:\n";
    for (int i = 0; i < 30; i++) file += text(6) + "\n";
    file += "flt_w:\n";
    for (int i = 0; i < 30; i++) file += text(4) + "\n";
    parseWordFilters(f, file);
    if (round % 10 == 9) {
      (round % 20 == 9 ? f.flt_a : f.flt_w).push_back("");  // only by hand: files never give one
      buildWordMatcher(f);
    }
    for (int i = 0; i < 400; i++) {
      std::string name = text(14);
      ASSERT_EQ(gdnm(f, name), gdnmScan(f, name)) << "round " << round << " name '" << name << "'";
    }
  }
  // Lists changed after the download are still honoured.
  WordFilters f;
  parseWordFilters(f, "flt_w:\nbad\n");
  f.flt_w.push_back("worse");
  EXPECT_FALSE(gdnm(f, "Worse.Guy"));
}

}  // namespace
}  // namespace vormel
