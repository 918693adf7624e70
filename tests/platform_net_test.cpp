// The platform's TCP socket and HTTP GET against real loopback peers.
#include <gtest/gtest.h>

#include "loopback.h"
#include "platform/net.h"

namespace vormel {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::pumpUntil;

// Writes each callback down as one word, so a test can compare the whole sequence with ==. sock
// must be set before data arrives, because tcpData() reads through it.
struct Recorder : TcpListener {
  std::vector<std::string> events;
  Bytes data;
  TcpSocket* sock = nullptr;
  std::function<void()> on_data;
  void tcpConnected() override { events.push_back("connected"); }
  void tcpClosed() override { events.push_back("closed"); }
  void tcpError(const std::string&) override { events.push_back("error"); }
  void tcpIoError(const std::string&) override { events.push_back("ioerror"); }
  void tcpData() override {
    events.push_back("data");
    sock->read(data);
    // Runs last, since the handler may close or even destroy the socket; nothing here touches sock
    // after it.
    if (on_data) on_data();
  }
};

struct TcpFixture : ::testing::Test {
  std::unique_ptr<Network> net = makeAsioNetwork();
  testing::TcpPeer peer;
  Recorder rec;
  // Declared after net and rec, so it is destroyed before them: the network and the listener both
  // outlive the socket.
  std::unique_ptr<TcpSocket> s = net->createSocket();

  // Polls the client's network and the peer in turn, so a test can wait on either end without a
  // thread of its own.
  bool pump(const std::function<bool()>& cond, int ms = 3000) {
    return pumpUntil(cond, {[&] { net->poll(); }, [&] { peer.poll(); }}, ms);
  }
  // Sets the listener before connect() so that no event is missed, then waits for both sides: the
  // client's event alone would not prove that the peer has a connection to use.
  void open() {
    rec.sock = s.get();
    s->setListener(&rec);
    s->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(pump([&] { return !rec.events.empty() && !peer.conns.empty(); }));
    ASSERT_EQ(rec.events, std::vector<std::string>{"connected"});
  }
  // Lets stray events arrive, if any would.
  void settle() { pump([] { return false; }, 60); }
};

TEST_F(TcpFixture, ExchangesBytesBothWaysAndReportsThePeersEnd) {
  open();
  Bytes frame = bytes({0, 0, 0, 1, 'p'});
  ASSERT_TRUE(s->write(frame.data(), frame.size()));
  ASSERT_TRUE(s->flush());
  ASSERT_TRUE(pump([&] { return peer.conn().got.size() == 5; }));
  EXPECT_EQ(peer.conn().got, frame);

  peer.send(bytes({1, 2, 3}));
  // The first send is read before the second goes out, so the final 1, 2, 3, 4 also shows that
  // read() appends to data and does not replace it.
  ASSERT_TRUE(pump([&] { return rec.data.size() == 3; }));
  peer.send(bytes({4}));
  ASSERT_TRUE(pump([&] { return rec.data.size() == 4; }));
  EXPECT_EQ(rec.data, bytes({1, 2, 3, 4}));

  peer.closeConn();
  ASSERT_TRUE(pump([&] { return rec.events.back() == "closed"; }));
  settle();
  // Counts only "closed" and not the whole list, because TCP may split or join bytes and so change
  // the number of "data" events.
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "closed"), 1);
  EXPECT_FALSE(s->isOpen());
  EXPECT_FALSE(s->write(frame.data(), frame.size()));
  EXPECT_FALSE(s->flush());
}

TEST_F(TcpFixture, ConnectFailuresArriveLaterAsError) {
  struct Case {
    std::string host;
    int port;
  };
  // A port where nobody listens, a host that is no address, a port above 65535 and an empty host:
  // all four must take the same route to the listener.
  for (const Case& c : {Case{"127.0.0.1", testing::deadPort()}, Case{"not.an.address", 80},
                        Case{"127.0.0.1", 70000}, Case{"", 1}}) {
    auto sock = net->createSocket();
    Recorder r;
    r.sock = sock.get();
    sock->setListener(&r);
    sock->connect(c.host, c.port);
    // Even a bad argument that could be spotted at once has to wait for a later poll, so a caller
    // never gets a callback while still inside connect().
    EXPECT_TRUE(r.events.empty()) << "reported from inside connect() for " << c.host;
    ASSERT_TRUE(pump([&] { return !r.events.empty(); })) << c.host;
    settle();
    EXPECT_EQ(r.events, std::vector<std::string>{"error"}) << c.host << ":" << c.port;
  }
}

TEST_F(TcpFixture, ResetByPeerIsAnIoError) {
  open();
  peer.resetConn();
  // open() leaves "connected" as the first entry, so a second entry is the first news of the
  // reset. An orderly end gives "closed" instead, and the two must not both come.
  ASSERT_TRUE(pump([&] { return rec.events.size() > 1; }));
  settle();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "ioerror"}));
}

TEST_F(TcpFixture, WritesBeforeTheConnectionIsOpenFail) {
  uint8_t b = 1;
  EXPECT_FALSE(s->write(&b, 1));
  EXPECT_FALSE(s->flush());
}

TEST_F(TcpFixture, NoEventAfterCloseOrDestructionFromInsideAHandler) {
  open();
  // The socket closes while its own data event is being delivered. The byte and the peer's end
  // that follow must then add nothing to the events.
  rec.on_data = [&] { s->close(); };
  peer.send(bytes({1, 2}));
  ASSERT_TRUE(pump([&] { return rec.data.size() == 2; }));
  peer.send(bytes({3}));
  peer.closeConn();
  settle();
  EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "data"}));

  // Dropping the socket inside its own data event.
  testing::TcpPeer peer2;
  Recorder r2;
  auto s2 = net->createSocket();
  r2.sock = s2.get();
  // Destroys the socket while its call to tcpData() is still on the stack, so the socket must not
  // use its members once the listener returns.
  r2.on_data = [&] { s2.reset(); };
  s2->setListener(&r2);
  s2->connect("127.0.0.1", peer2.port());
  // Calls pumpUntil directly because the fixture's pump() polls peer and not peer2.
  ASSERT_TRUE(pumpUntil([&] { return !peer2.conns.empty() && !r2.events.empty(); },
                        {[&] { net->poll(); }, [&] { peer2.poll(); }}));
  peer2.send(bytes({9}));
  ASSERT_TRUE(pumpUntil([&] { return !s2; }, {[&] { net->poll(); }, [&] { peer2.poll(); }}));
  peer2.send(bytes({10}));
  pumpUntil([] { return false; }, {[&] { net->poll(); }, [&] { peer2.poll(); }}, 60);
  EXPECT_EQ(r2.events, (std::vector<std::string>{"connected", "data"}));
}

TEST_F(TcpFixture, LargeWritesArriveWhole) {
  open();
  // 3 << 20 is 3,145,728 bytes, more than a socket usually takes at once, so the rest has to go
  // out during later polls. The values repeat only every 256 bytes, which makes most lost or
  // swapped pieces show.
  Bytes big(3 << 20);
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(s->write(big.data(), big.size()));
  ASSERT_TRUE(s->flush());
  ASSERT_TRUE(pump([&] { return peer.conn().got.size() == big.size(); }, 10000));
  EXPECT_EQ(peer.conn().got, big);
}

struct HttpFixture : ::testing::Test {
  std::unique_ptr<Http> http = makeCurlHttp();
  testing::HttpServer server;
  std::vector<std::string> done, failed;

  // Returns the request's id, which cancel() takes. Either callback only stores its text, so the
  // tests read the outcome from done and failed.
  uint64_t get(const std::string& path, size_t max = kMaxDownloadBytes) {
    return http->get(
        server.base() + path, [&](const std::string& b) { done.push_back(b); },
        [&](const std::string& e) { failed.push_back(e); }, max);
  }
  bool pump(const std::function<bool()>& cond, int ms = 5000) {
    return pumpUntil(cond, {[&] { http->poll(); }, [&] { server.poll(); }}, ms);
  }
  bool finished() { return done.size() + failed.size() > 0; }
};

TEST_F(HttpFixture, DownloadsATextFile) {
  server.routes.push_back({"/servers.txt", 200, "abcdef\nxyz"});
  get("/servers.txt");
  EXPECT_FALSE(finished());  // never inside get()
  ASSERT_TRUE(pump([&] { return finished(); }));
  EXPECT_EQ(done, std::vector<std::string>{"abcdef\nxyz"});
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(server.requested, std::vector<std::string>{"/servers.txt"});
}

TEST_F(HttpFixture, FailuresCarryTheirProperties) {
  server.routes.push_back({"/gone.txt", 500, "oops"});
  get("/missing.txt");
  ASSERT_TRUE(pump([&] { return finished(); }));
  get("/gone.txt");
  // Requests run one after another here, so the index in failed tells which request it belongs to.
  ASSERT_TRUE(pump([&] { return failed.size() == 2; }));
  ASSERT_TRUE(done.empty());
  EXPECT_NE(failed[0].find("status=404"), std::string::npos) << failed[0];
  EXPECT_NE(failed[1].find("status=500"), std::string::npos) << failed[1];

  // No server answers on this port, so there is no HTTP status to report and the text carries a
  // kind instead.
  http->get("http://127.0.0.1:" + std::to_string(testing::deadPort()) + "/x", [&](auto& b) { done.push_back(b); },
            [&](auto& e) { failed.push_back(e); });
  ASSERT_TRUE(pump([&] { return failed.size() == 3; }));
  EXPECT_NE(failed[2].find("kind=io_error"), std::string::npos) << failed[2];
}

TEST_F(HttpFixture, OversizedDownloadsFail) {
  // 5 << 20 is 5,242,880 bytes, above the default limit. The limit itself is still allowed: 1000
  // bytes pass with a maximum of 1000 and fail with 999.
  server.routes.push_back({"/big.txt", 200, std::string(5 << 20, 'a')});
  server.routes.push_back({"/edge.txt", 200, std::string(1000, 'b')});
  get("/big.txt");
  get("/edge.txt", 1000);
  get("/edge.txt", 999);
  ASSERT_TRUE(pump([&] { return done.size() + failed.size() == 3; }, 10000));
  ASSERT_EQ(done.size(), 1u);
  // The three may finish in any order; the length shows that the one success is the request with
  // the exact limit.
  EXPECT_EQ(done[0].size(), 1000u);
  ASSERT_EQ(failed.size(), 2u);
  for (auto& f : failed) EXPECT_NE(f.find("kind=too_large"), std::string::npos) << f;
}

TEST_F(HttpFixture, CancelledRequestsStaySilent) {
  server.routes.push_back({"/a", 200, "A"});
  server.routes.push_back({"/b", 200, "B"});
  uint64_t a = get("/a");
  get("/b");
  // Cancelled before the first poll, while both are pending. The answer to /b then proves that
  // requests were being served, and the extra 100 ms gives a late answer to /a time to appear.
  http->cancel(a);
  ASSERT_TRUE(pump([&] { return finished(); }));
  pump([] { return false; }, 100);
  EXPECT_EQ(done, std::vector<std::string>{"B"});
}

}  // namespace
}  // namespace vormel
