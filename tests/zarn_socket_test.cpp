// The framed transport against a scripted loopback peer.
#include <gtest/gtest.h>

#include "loopback.h"
#include "net/zarn_socket.h"

namespace vormel {
namespace {

using testing::Bytes;
using testing::bytes;

// Copies each line, since a string_view doesn't keep its text alive after the call.
struct VecLog : Log {
  std::vector<std::string> lines;
  void line(std::string_view t) override { lines.emplace_back(t); }
};

// Members are destroyed in reverse order, so z goes before the log and the network it was given
// pointers to. Keep z declared after both.
struct ZarnFixture : ::testing::Test {
  std::unique_ptr<Network> net = makeAsioNetwork();
  testing::TcpPeer peer;
  VecLog log;
  std::shared_ptr<ZarnSocket> z = ZarnSocket::make(net.get(), &log);
  std::vector<Bytes> got;
  std::vector<std::string> events;

  // Tests that replace z call this again by hand, because the callbacks belong to the socket
  // object and a new one starts with the defaults.
  void SetUp() override {
    z->receive = [&](ZarnSocket&, std::span<const uint8_t> p) { got.emplace_back(p.begin(), p.end()); };
    z->onConnect = [&](ZarnSocket&) { events.push_back("connect"); };
    z->onClose = [&](ZarnSocket&) { events.push_back("close"); };
    z->onError = [&](ZarnSocket&, const std::string&) { events.push_back("error"); };
  }
  // Both ends run on this thread, so both must be polled or one side would wait for the other
  // until the time runs out.
  bool pump(const std::function<bool()>& cond, int ms = 3000) {
    return testing::pumpUntil(cond, {[&] { net->poll(); }, [&] { peer.poll(); }}, ms);
  }
  // The condition is never true, so this polls for the full 60 ms. Tests use it to give unwanted
  // late events a chance to turn up.
  void settle() { pump([] { return false; }, 60); }
  // Needs an empty events list, as it expects exactly one "connect". It waits for both ends
  // because the client may report its connection before the peer has accepted it. A failed ASSERT
  // here leaves only open, not the calling test.
  void open() {
    z->connect("127.0.0.1", peer.port());
    EXPECT_TRUE(z->connecting);
    ASSERT_TRUE(pump([&] { return !events.empty() && !peer.conns.empty(); }));
    ASSERT_EQ(events, std::vector<std::string>{"connect"});
    EXPECT_TRUE(z->did_connect);
    EXPECT_FALSE(z->connecting);
  }
};

// left_in_buffer counts prefix bytes as well. In the second case the first chunk has 16 bytes:
// frames of 5 and 6 are used up, and 0, 0, 0, 3, 'd' remain, which makes 5. Empty frames use up
// their prefix but never reach receive.
TEST_F(ZarnFixture, ReassemblesFramesAcrossChunks) {
  struct Step {
    Bytes chunk;
    size_t frames_so_far;
    size_t left_in_buffer;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Bytes> want;
  };
  const std::vector<Case> cases = {
      {"one frame", {{bytes({0, 0, 0, 3, 0x61, 0x62, 0x63}), 1, 0}}, {bytes({0x61, 0x62, 0x63})}},
      {"two and a half frames",
       {{bytes({0, 0, 0, 1, 'a', 0, 0, 0, 2, 'b', 'c', 0, 0, 0, 3, 'd'}), 2, 5}, {bytes({'e', 'f'}), 3, 0}},
       {bytes({'a'}), bytes({'b', 'c'}), bytes({'d', 'e', 'f'})}},
      {"chunk ends inside a prefix",
       {{bytes({0, 0, 0, 1, 'a', 0, 0}), 1, 2}, {bytes({0}), 1, 3}, {bytes({2, 'x', 'y'}), 2, 0}},
       {bytes({'a'}), bytes({'x', 'y'})}},
      {"zero-length frames are consumed",
       {{bytes({0, 0, 0, 0, 0, 0, 0, 1, 'q', 0, 0, 0, 0}), 1, 0}, {bytes({0, 0, 0, 0}), 1, 0}},
       {bytes({'q'})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    events.clear();
    // Drops the previous case's connection, so that open waits for the new one and send doesn't
    // use the old one.
    peer.conns.clear();
    z = ZarnSocket::make(net.get(), &log);
    SetUp();
    open();
    for (const Step& s : c.steps) {
      peer.send(s.chunk);
      // Waiting after each send keeps TCP from joining two steps into one chunk, which would hide
      // the split being tested.
      ASSERT_TRUE(pump([&] { return got.size() == s.frames_so_far && z->pba.size() == s.left_in_buffer; }))
          << "frames " << got.size() << " buffer " << z->pba.size();
    }
    EXPECT_EQ(got, c.want);
  }
}

// hbc must be read afresh for each frame. If the parser kept four bytes, it would take 0, 2, 'b',
// 'c' as a length of 156259 and wait, leaving got at one frame.
TEST_F(ZarnFixture, PrefixSwitchAppliesToTheNextFrameOfTheSameChunk) {
  z->receive = [&](ZarnSocket& s, std::span<const uint8_t> p) {
    got.emplace_back(p.begin(), p.end());
    if (got.size() == 1) s.hbc = 2;
  };
  open();
  peer.send(bytes({0, 0, 0, 1, 'a', 0, 2, 'b', 'c', 0, 1, 'd'}));
  ASSERT_TRUE(pump([&] { return got.size() == 3; }));
  EXPECT_EQ(got, (std::vector<Bytes>{bytes({'a'}), bytes({'b', 'c'}), bytes({'d'})}));
  EXPECT_TRUE(z->pba.empty());
}

TEST_F(ZarnFixture, SendWritesOnePrefixedFramePerCall) {
  open();
  Bytes abc = bytes({1, 2, 3});
  z->sendBytes(abc);
  z->hbc = 2;
  z->sendBytes(abc);
  z->hbc = 1;
  z->send("h\xe9");  // code point U+00E9 travels as UTF-8
  // The sizes are prefix plus payload: 4 + 3, 2 + 3 and 1 + 3. The last payload is three bytes for
  // two characters, so the prefix counts encoded bytes.
  ASSERT_TRUE(pump([&] { return peer.conn().got.size() == 7 + 5 + 4; }));
  EXPECT_EQ(peer.conn().got, bytes({0, 0, 0, 3, 1, 2, 3, 0, 3, 1, 2, 3, 3, 'h', 0xC3, 0xA9}));

  // Too long for the limit, or for a narrow prefix: refused with a log line, the connection stays.
  z->sendBytes(Bytes(kMaxFrame));
  z->sendBytes(Bytes(256));
  z->hbc = 4;
  z->sendBytes(bytes({9}));
  // These five bytes arriving straight after the first 16 show that nothing of the refused frames
  // was written, not even a prefix.
  ASSERT_TRUE(pump([&] { return peer.conn().got.size() == 16 + 5; }));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"tried sending invalid packet; length is too long;  16777215",
                                                 "tried sending invalid packet; length is too long;  256"}));
  EXPECT_TRUE(z->did_connect);
  EXPECT_EQ(events, std::vector<std::string>{"connect"});
}

TEST_F(ZarnFixture, CloseRunsOnCloseSynchronouslyEveryTimeAndStopsDelivery) {
  open();
  z->close();
  // There is no pump between close and this check, so onClose has to run inside close itself.
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "close"}));
  EXPECT_FALSE(z->hal);
  EXPECT_FALSE(z->did_connect);
  z->close();
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "close", "close"}));
  peer.send(bytes({0, 0, 0, 1, 'x'}));
  settle();
  EXPECT_TRUE(got.empty());
}

TEST_F(ZarnFixture, CloseInsideReceiveDropsTheRestOfTheChunkAndTheOwnersPointer) {
  // The owner resets and drops the socket from onClose, itself called from inside receive.
  std::weak_ptr<ZarnSocket> weak = z;
  z->receive = [&](ZarnSocket& s, std::span<const uint8_t> p) {
    got.emplace_back(p.begin(), p.end());
    s.close();
  };
  // The first call empties z and closes the same socket again. That runs this callback a second
  // time, where z is already null, and so the recursion ends after two "close" events.
  z->onClose = [&](ZarnSocket& s) {
    events.push_back("close");
    auto held = std::move(z);  // the reset drops the socket, then closes it again
    if (held) held->close();
  };
  open();
  peer.send(bytes({0, 0, 0, 1, 'a', 0, 0, 0, 1, 'b', 0, 0, 0, 1, 'c'}));
  // z is null by now, so the wait goes through weak. Expiry shows that no pending network
  // operation keeps the socket alive for good.
  ASSERT_TRUE(pump([&] { return weak.expired(); }));
  settle();
  EXPECT_EQ(got, std::vector<Bytes>{bytes({'a'})});
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "close", "close"}));
}

TEST_F(ZarnFixture, ErrorsReportOnErrorThenOnClose) {
  // Refused connection.
  z->connect("127.0.0.1", testing::deadPort());
  ASSERT_TRUE(pump([&] { return events.size() >= 2; }));
  // The wait above ends as soon as two events are there; settling afterwards would expose a
  // repeated error or close.
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"error", "close"}));
  EXPECT_FALSE(z->connecting);

  // Reset of an established connection.
  events.clear();
  z = ZarnSocket::make(net.get(), &log);
  SetUp();
  open();
  peer.resetConn();
  ASSERT_TRUE(pump([&] { return events.size() >= 3; }));
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "error", "close"}));

  // The peer's orderly end.
  events.clear();
  // The old connection has to go first, or open would find the list non-empty and not wait for the
  // new one.
  peer.conns.clear();
  z = ZarnSocket::make(net.get(), &log);
  SetUp();
  open();
  peer.closeConn();
  ASSERT_TRUE(pump([&] { return events.size() >= 2; }));
  settle();
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "close"}));
}

TEST_F(ZarnFixture, AnnouncedFrameBeyondTheLimitClosesTheConnection) {
  open();
  // The second prefix reads 0x01000000, or 16777216, one more than kMaxFrame. The length alone is
  // enough to close, without waiting for the payload, while the complete frame before it is still
  // delivered.
  peer.send(bytes({0, 0, 0, 1, 'a', 0x01, 0x00, 0x00, 0x00, 'b'}));
  ASSERT_TRUE(pump([&] { return events.size() >= 2; }));
  EXPECT_EQ(got, std::vector<Bytes>{bytes({'a'})});
  EXPECT_EQ(events, (std::vector<std::string>{"connect", "close"}));
  EXPECT_EQ(log.lines, std::vector<std::string>{"received invalid packet; length is too long;  16777216"});
  EXPECT_TRUE(z->pba.empty());
  ASSERT_TRUE(pump([&] { return peer.conn().eof; }));
}

TEST_F(ZarnFixture, WriteFailureClosesThroughClose) {
  // Not connected yet: the write fails and the owner hears only onClose.
  z->sendBytes(bytes({1}));
  // Checked without pumping: the failed write closes the socket before sendBytes returns.
  EXPECT_EQ(events, std::vector<std::string>{"close"});
  EXPECT_FALSE(z->hal);
}

TEST_F(ZarnFixture, DefaultCallbacksLogAndTellWhichSocket) {
  auto d = ZarnSocket::make(net.get(), &log);
  d->connect("127.0.0.1", testing::deadPort());
  ASSERT_TRUE(pump([&] { return log.lines.size() >= 2; }));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"need to override onError() function in a ZarnSocket",
                                                 "need to override onClose() function in a ZarnSocket"}));
  log.lines.clear();
  auto d2 = ZarnSocket::make(net.get(), &log);
  ZarnSocket* seen = nullptr;
  d2->onClose = [&](ZarnSocket& s) { seen = &s; };
  d2->connect("127.0.0.1", peer.port());
  ASSERT_TRUE(pump([&] { return !log.lines.empty(); }));
  EXPECT_EQ(log.lines, std::vector<std::string>{"need to override onConnect() function in a ZarnSocket"});
  // onClose runs within this call, so seen is already set when it is compared.
  d2->close();
  EXPECT_EQ(seen, d2.get());
}

// When createSocket returns null, connect logs one line and leaves connecting set. Unlike a failed
// write on a real socket, sendBytes then does nothing and onClose isn't called.
TEST(ZarnSocketInert, WithoutAPlatformSocketNothingHappens) {
  struct NoSockets : Network {
    std::unique_ptr<TcpSocket> createSocket() override { return nullptr; }
    void poll() override {}
  } none;
  VecLog log;
  auto z = ZarnSocket::make(&none, &log);
  int closes = 0;
  z->onClose = [&](ZarnSocket&) { closes++; };
  z->connect("127.0.0.1", 1);
  z->sendBytes(bytes({1}));
  EXPECT_TRUE(z->connecting);
  EXPECT_FALSE(z->hal);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"what the..."});
}

}  // namespace
}  // namespace vormel
