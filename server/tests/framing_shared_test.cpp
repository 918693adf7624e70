/*
 * Feeds hand-written byte chunks to FrameReader, checks the prefixes appendFrame writes, then
 * reads a started server's listing and the default name filters through the client's own parsers.
 * One feed can yield several frames or none, and the callback copies each payload it is given. An
 * unfinished frame stays in the reader's pending, so the order of feeds matters.
 */
#include <gtest/gtest.h>

#include "framing.h"
#include "server.h"

using namespace vormel::srv;

namespace {
struct Collect {
  std::vector<Bytes> got;
  // The returned function keeps this Collect's address, so the Collect must outlive every feed it
  // is passed to.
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
  // The first frame has a 4-byte prefix; its callback sets the width to 2, so 0 1 announces 251
  // and 0 1 announces 253. Still read at 4 bytes, 0 1 251 0 would announce 129792 bytes.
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
  // 0 0 4 0 spells 1024, exactly the payload behind the prefix, so this frame is complete.
  at_cap[0] = 0; at_cap[1] = 0; at_cap[2] = 4; at_cap[3] = 0;
  EXPECT_TRUE(edge.feed(at_cap.data(), at_cap.size(), c.fn()));
  // The failed reader delivered nothing into the shared c, so the one frame is edge's.
  EXPECT_EQ(c.got.size(), 1u);
}

TEST(Framing, AppendFrameWidths) {
  Bytes out;
  const uint8_t p[3] = {1, 2, 3};
  appendFrame(out, 2, p, 3);
  // The prefix counts the payload alone: 3, not 5.
  EXPECT_EQ(out, (Bytes{0, 3, 1, 2, 3}));
  out.clear();
  appendFrame(out, 4, p, 3);
  EXPECT_EQ(out, (Bytes{0, 0, 0, 3, 1, 2, 3}));
}

// What the web host publishes reads back through the client's own decoder.
TEST(ServerList, OurListingDecodesInTheClient) {
  ServerConfig cfg;
  cfg.port = 0;
  cfg.probe_port = -1;
  cfg.http_port = -1;
  cfg.bots = 0;
  cfg.load = 77;
  cfg.cluster = 3;
  // The largest 24-bit value and the largest byte: a field cut narrower on the way would show.
  cfg.extra_entries.push_back({"127.20.30.40", 8010, 16777215, 255});
  asio::io_context io;
  Server srv(io, cfg);
  std::string err;
  ASSERT_TRUE(srv.start(&err)) << err;
  vormel::DecodedServerList d = vormel::decodeServerList(srv.serversTxt(), VORMEL_LIST_STEP);
  ASSERT_EQ(d.servers.size(), 2u);
  EXPECT_EQ(d.servers[0].ip, "127.0.0.1");
  EXPECT_EQ(d.servers[0].po, srv.gamePort());
  EXPECT_EQ(d.servers[0].ac, 77);
  EXPECT_EQ(d.servers[0].clu, 3);
  EXPECT_EQ(d.servers[1].ip, "127.20.30.40");
  EXPECT_EQ(d.servers[1].po, 8010);
  EXPECT_EQ(d.servers[1].ac, 16777215);
  EXPECT_EQ(d.servers[1].clu, 255);
}

TEST(NameFilter, DefaultFilterFileParsesIntoAllThreeLists) {
  vormel::WordFilters f;
  vormel::parseWordFilters(f, defaultFilters());
  EXPECT_FALSE(f.flt_a.empty());
  EXPECT_FALSE(f.flt_g.empty());
  EXPECT_FALSE(f.flt_w.empty());
  EXPECT_TRUE(vormel::gdnm(f, "Noodle"));
  EXPECT_FALSE(vormel::gdnm(f, "Admin"));
}
