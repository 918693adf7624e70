// Server list decoding and encoding, and the server choice over clusters.
#include <gtest/gtest.h>

#include <map>

#include "net/server_list.h"
#include "test_platform.h"

namespace vormel {
namespace {

// Written straight from the file format, independently of the encoder under test.
std::string scramble(char flag, const std::vector<int>& bytes, int step) {
  std::string s(1, flag);
  // The shift k grows by step after every nibble and carries on across records, so what a letter
  // means depends on its position. The flag letter itself is not shifted.
  long k = 0;
  for (int b : bytes)
    for (int nib : {b >> 4, b & 15}) {
      // Adding 26 before the second remainder handles negative shifts: nibble 1 with k = -3 gives
      // -2, then 24, which is 'y'.
      s.push_back(static_cast<char>('a' + ((nib + k) % 26 + 26) % 26));
      k += step;
    }
  return s;
}

TEST(ServerListFile, DecodesRecordsAndIgnoresPartialOnes) {
  // A record is 11 bytes, so 22 letters after the flag: four address bytes, three for the port,
  // three for ac and one for clu. The decoder adds 10 to the stored port: 0x001F40 is 8000, read
  // as 8010.
  std::vector<int> rec = {10, 0, 0, 1, 0x00, 0x1F, 0x40, 0x00, 0x01, 0x00, 7};
  std::string one = scramble('a', rec, VORMEL_LIST_STEP);
  ASSERT_EQ(one.size(), 23u);
  DecodedServerList d = decodeServerList(one);
  EXPECT_TRUE(d.allow_ads);
  ASSERT_EQ(d.servers.size(), 1u);
  EXPECT_EQ(d.servers[0].ip, "10.0.0.1");
  EXPECT_EQ(d.servers[0].po, 8010);
  EXPECT_EQ(d.servers[0].ac, 256);
  EXPECT_EQ(d.servers[0].clu, 7);

  struct Case {
    size_t data_chars;
    size_t servers;
  };
  std::vector<int> two = rec;
  two.insert(two.end(), rec.begin(), rec.end());
  std::string full = scramble('q', two, VORMEL_LIST_STEP) + "abc";
  // Lengths on both sides of a record's end: 21 and 43 letters are one short and lose that record,
  // while 47 leaves three letters over, which are ignored.
  for (Case c : {Case{0, 0}, Case{21, 0}, Case{22, 1}, Case{43, 1}, Case{44, 2}, Case{47, 2}}) {
    DecodedServerList p = decodeServerList(full.substr(0, 1 + c.data_chars));
    EXPECT_EQ(p.servers.size(), c.servers) << c.data_chars;
    EXPECT_FALSE(p.allow_ads);
  }
  EXPECT_EQ(decodeServerList("").servers.size(), 0u);
}

TEST(ServerListFile, NibblesAboveFifteenGiveLargeBytes) {
  // 'u' with no shift is nibble 20: the byte 20 * 16 + 0 = 320.
  std::string s = "a" + std::string("ua") + std::string(20, 'a');
  DecodedServerList d = decodeServerList(s, 0);
  ASSERT_EQ(d.servers.size(), 1u);
  EXPECT_EQ(d.servers[0].ip, "320.0.0.0");
  EXPECT_EQ(d.servers[0].po, 10);
}

TEST(ServerListFile, EncodingIsTheInverseForAnyStep) {
  // The second entry fills its fields: 16777215 is the largest three-byte value, and the port can
  // be 10 higher because 10 is taken off before storing.
  std::vector<ListedServer> in = {{"127.0.0.1", 8010, 0, 0},
                                  {"192.168.250.3", 16777215 + 10, 16777215, 255},
                                  {"1.2.3.4", 443, 21, 3}};
  // Shifts count modulo 26, so 26 acts like 0 and 100 like 22; -3 makes the shift run backwards.
  for (int step : {VORMEL_LIST_STEP, 0, 1, 25, 26, 100, -3}) {
    std::string text = encodeServerList(in, step % 2 == 0, step);
    EXPECT_EQ(text.size(), 1 + 22 * in.size());
    for (char c : text) EXPECT_TRUE(c >= 'a' && c <= 'z');
    DecodedServerList d = decodeServerList(text, step);
    EXPECT_EQ(d.allow_ads, step % 2 == 0);
    ASSERT_EQ(d.servers.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) {
      EXPECT_EQ(d.servers[i].ip, in[i].ip) << step;
      EXPECT_EQ(d.servers[i].po, in[i].po) << step;
      EXPECT_EQ(d.servers[i].ac, in[i].ac) << step;
      EXPECT_EQ(d.servers[i].clu, in[i].clu) << step;
    }
  }
  std::vector<int> rec = {1, 2, 3, 4, 0, 1, 0xB1, 0, 0, 21, 3};
  // A round trip would still pass if encoder and decoder shared a mistake, so one record is also
  // compared with the independent scramble. Port 443 is stored as 433, which is 0x01B1.
  EXPECT_EQ(encodeServerList({in[2]}, false, 5), scramble('b', rec, 5));
}

// A game with no sockets: probes stay inert, so cluster times are set by hand.
struct Choice : ::testing::Test {
  test::TestGame g{false};
  Main& m = *g.m;
  void load(const std::vector<ListedServer>& list) {
    m.gotIPfile(encodeServerList(list, true));
    ASSERT_EQ(m.net.sos.size(), list.size());
  }
  ServerRec* byPort(int po) {
    for (auto& s : m.net.sos)
      if (s->po == po) return s.get();
    return nullptr;
  }
};

TEST_F(Choice, BuildsClustersWithDistinctAddresses) {
  load({{"1.1.1.1", 100, 0, 2}, {"1.1.1.2", 101, 10, 2}, {"1.1.1.1", 102, 20, 2}, {"2.2.2.2", 103, 1, 0}});
  EXPECT_TRUE(m.net.allow_ads);
  ASSERT_EQ(m.net.clus.size(), 3u);
  EXPECT_EQ(m.net.clus[1], nullptr);
  EXPECT_EQ(m.net.clus[2]->sos.size(), 3u);
  // A server weighs ac + 5, so one with ac 0 can still be drawn.
  EXPECT_EQ(m.net.clus[2]->swg, 5 + 15 + 25);
  EXPECT_EQ(m.net.clus[2]->sis, (std::vector<std::string>{"1.1.1.1", "1.1.1.2"}));
  EXPECT_EQ(m.net.clus[0]->sis, std::vector<std::string>{"2.2.2.2"});
  EXPECT_EQ(m.net.sos[1]->wg, 15);
  EXPECT_EQ(m.net.sos[1]->cluo, m.net.clus[2].get());
  EXPECT_TRUE(m.net.clus[2]->ps && m.net.clus[0]->ps);  // one probe per cluster, inert here
}

TEST_F(Choice, BestPingFigureWinsAndTiesGoToTheHigherCluster) {
  load({{"1.1.1.1", 100, 0, 1}, {"2.2.2.2", 200, 0, 2}, {"3.3.3.3", 300, 0, 3}, {"5.5.5.5", 500, 0, 5},
        {"6.6.6.6", 600, 0, 6}});
  m.net.clus[1]->ptms = {80};
  m.net.clus[2]->ptms = {100, 60, 90};
  g.tp.log.lines.clear();
  // The times 100, 60 and 90 give 77.5, which is neither their minimum nor their mean of 83.3, and
  // it beats the 80 of cluster 1.
  EXPECT_EQ(m.chooseServer(), byPort(200));
  EXPECT_TRUE(g.tp.log.has("cluster 2 ping time: 77.5"));
  EXPECT_TRUE(g.tp.log.has("cluster 1 ping time: 80"));
  EXPECT_TRUE(g.tp.log.has("using fbso"));
  EXPECT_EQ(g.tp.log.lines.back(), "connection to 2.2.2.2 on port 200 (cluster 2)");
  EXPECT_EQ(byPort(100)->ptm, 80);
  EXPECT_EQ(byPort(200)->ptm, 77.5);
  EXPECT_EQ(byPort(600)->ptm, 9999999);

  m.net.clus[3]->ptms = {50};
  m.net.clus[5]->ptms = {50, 50};
  EXPECT_EQ(m.chooseServer(), byPort(500));
}

TEST_F(Choice, WeightedDrawsFollowTheWeights) {
  load({{"1.1.1.1", 100, 0, 1}, {"1.1.1.2", 101, 10, 1}, {"9.9.9.9", 900, 1000, 0}});
  m.net.clus[1]->ptms = {20};
  m.net.clus[0]->ptms = {30};
  std::map<int, int> n;
  const int draws = 8000;
  for (int i = 0; i < draws; i++) n[m.chooseServer()->po]++;
  // Server 900 weighs 1005 but sits in the slower cluster. Weights count only inside the chosen
  // cluster, where 5 and 15 give a quarter and three quarters.
  EXPECT_EQ(n[900], 0);
  EXPECT_NEAR(n[100] / double(draws), 0.25, 0.025);
  EXPECT_NEAR(n[101] / double(draws), 0.75, 0.025);
  EXPECT_EQ(m.net.clus[1]->sos.back()->ptv, 1);

  byPort(101)->tainted = true;
  for (int i = 0; i < 50; i++) EXPECT_EQ(m.chooseServer(), byPort(100));
}

TEST_F(Choice, TaintedOrUnmeasuredFallsBackToTheLowestPortAboveTheCount) {
  // No times at all: the lowest-port untainted server with ac above 20.
  load({{"1.1.1.1", 300, 50, 1}, {"1.1.1.2", 200, 21, 1}, {"1.1.1.3", 100, 20, 2}, {"1.1.1.4", 250, 99, 2}});
  // Port 100 is lower, but its ac of exactly 20 is not above 20, so 200 with 21 is taken.
  for (int i = 0; i < 20; i++) EXPECT_EQ(m.chooseServer(), byPort(200));
  EXPECT_EQ(byPort(100)->ptm, 9999999);
  for (size_t i = 1; i < m.net.sos.size(); i++) EXPECT_LE(m.net.sos[i - 1]->po, m.net.sos[i]->po);  // sorted by port
  byPort(200)->tainted = true;
  EXPECT_EQ(m.chooseServer(), byPort(250));

  // A tainted single server in the best cluster makes every draw fail; the fallback then prefers an
  // untainted server no worse than the random pick, or keeps the pick itself.
  load({{"1.1.1.1", 300, 50, 1}, {"1.1.1.2", 200, 10, 2}, {"1.1.1.3", 100, 30, 3}});
  m.net.clus[2]->ptms = {10};
  m.net.clus[1]->ptms = {90};
  byPort(200)->tainted = true;
  std::map<int, int> n;
  // Each server is the random pick about a third of the time. Picking 100, which has no time,
  // moves on to 300 with its 90; picking 300 or 200 keeps that server. So 300 gets about two
  // thirds.
  for (int i = 0; i < 300; i++) n[m.chooseServer()->po]++;
  EXPECT_EQ(n[100], 0);
  EXPECT_NEAR(n[200] / 300.0, 1 / 3.0, 0.1);  // drawn 200 first: nothing beats its figure
  EXPECT_EQ(n[200] + n[300], 300);

  // Everything tainted: the random pick itself.
  for (auto& s : m.net.sos) s->tainted = true;
  // The clear is needed for the size check below: reading n[100] above inserted that key with a
  // count of 0, so the old map would already hold three keys.
  n.clear();
  for (int i = 0; i < 300; i++) n[m.chooseServer()->po]++;
  EXPECT_EQ(n.size(), 3u);
}

}  // namespace
}  // namespace vormel
