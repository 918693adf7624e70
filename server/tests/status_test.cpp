// The status document and the web host that serves it next to the client's two files.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "status.h"

using namespace vormel::srv;
using asio::ip::tcp;

namespace {

// Undoes jsonText, for the escapes it writes.
std::string unescape(const std::string& j) {
  std::string out;
  // The text must still carry its surrounding quotes; the loop below runs from 1 to just before
  // the last character, so neither quote reaches the result.
  EXPECT_TRUE(j.size() >= 2 && j.front() == '"' && j.back() == '"') << j;
  for (size_t i = 1; i + 1 < j.size(); ++i) {
    if (j[i] != '\\') {
      out += j[i];
      continue;
    }
    char e = j[++i];
    if (e == 'u') {
      out += static_cast<char>(std::stoi(j.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += e;
    }
  }
  return out;
}

// The numbers of every "body" array of a status document.
std::vector<std::vector<long>> bodies(const std::string& json) {
  std::vector<std::vector<long>> out;
  // The key with its colon and bracket is 8 characters long, hence the at + 8 below, which lands
  // on the first number or, for an empty array, on the closing bracket.
  for (size_t at = json.find("\"body\":["); at != std::string::npos; at = json.find("\"body\":[", at + 1)) {
    std::vector<long> v;
    const char* p = json.c_str() + at + 8;
    while (*p != ']') {
      char* end = nullptr;
      v.push_back(std::strtol(p, &end, 10));
      // Steps over a comma but stays on the bracket, which ends the loop. The array may hold only
      // whole numbers split by commas, as nothing else is skipped here.
      p = *end == ',' ? end + 1 : end;
    }
    out.push_back(v);
  }
  return out;
}

// The server on its own thread, as in production; requests come from plain blocking sockets.
struct Running {
  // Declared first and so destroyed last: the server is built on this context and has to go before
  // it.
  asio::io_context io;
  std::unique_ptr<Server> srv;
  std::thread th;
  explicit Running(int bots) {
    ServerConfig cfg;
    cfg.port = 0;
    cfg.probe_port = -1;
    // Port 0 lets the system pick a free one, so tests ask port() for the number instead of
    // assuming it.
    cfg.http_port = 0;
    cfg.bots = bots;
    cfg.seed = 5;
    srv = std::make_unique<Server>(io, cfg);
    std::string err;
    EXPECT_TRUE(srv->start(&err)) << err;
    th = std::thread([this] { io.run(); });
  }
  ~Running() {
    // Stopping is posted so that it runs on the server's own thread, not beside its handlers. The
    // join then waits for run() to return before any member is destroyed.
    asio::post(io, [this] { srv->stop(); });
    th.join();
  }
  int port() const { return srv->httpPort(); }
};

// Sends one request on a fresh connection and returns headers and body together, or an empty
// string if connecting fails.
std::string get(int port, const std::string& path) {
  asio::io_context io;
  tcp::socket s(io);
  std::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return {};
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(s, asio::buffer(req), ec);
  std::string resp;
  std::array<char, 65536> buf;
  // Reads until an error, normally end of file, so the answer counts as complete only once the
  // server closes the connection. Bytes are appended before the error is checked.
  for (;;) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    resp.append(buf.data(), n);
    if (ec) break;
  }
  return resp;
}

std::string bodyOf(const std::string& resp) {
  size_t at = resp.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : resp.substr(at + 4);
}

// Takes a copy, so sorting leaves the caller's samples alone. With 200 samples and q = 0.5 it
// picks index 100; the min keeps q = 1 on the last element.
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

}  // namespace

TEST(StatusJson, EveryByteOfATextComesOutPrintableAndComesBack) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Bob", "\"Bob\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"\xe9\xff", "\"\\u00e9\\u00ff\""},  // Latin-1 bytes as their code points
      {"\"\\", "\"\\\"\\\\\""},
      {"<img src=x onerror=alert(1)>", "\"\\u003cimg src=x onerror=alert(1)\\u003e\""},
      {"a&b\x7f\n", "\"a\\u0026b\\u007f\\u000a\""},
  };
  for (const auto& c : cases) {
    std::string o;
    jsonText(o, c.in);
    EXPECT_EQ(o, c.out);
  }
  std::string all;
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string o;
  jsonText(o, all);
  // Bytes from 0x80 up fail this whether char is signed (negative) or unsigned (above 0x7F).
  for (char ch : o) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
  EXPECT_EQ(unescape(o), all);
}

TEST(StatusJson, BodiesAreThinnedToTheMapsPointsWithTailAndHead) {
  World w(Params{}, 9, 0);
  std::vector<Pt> pts;
  // Points run from x = 1000 to 30990, 10 apart, and the head sits one step further at 31000, so
  // tail, newest point and head can be told apart by x alone.
  for (int i = 0; i < 3000; ++i) pts.push_back({1000.0 + i * 10, 2000.0});
  Snake* big = w.addSnake(w.allocId(), 1000 + 3000 * 10, 2000, 0, 0, pts);
  big->nick = "<b>big</b>";
  Snake* small = w.addSnake(w.allocId(), 5000, 5000, 15, 0, {{4958, 5000}, {5000, 5000}});
  small->bot = true;
  ServerStats st;
  StatusHost h;
  std::string json = buildStatusJson(w, st, h);
  auto b = bodies(json);
  ASSERT_EQ(b.size(), 2u);
  // Two numbers per point, with the head counted within the limit.
  EXPECT_EQ(b[0].size(), 2 * kStatusBodyPoints);
  EXPECT_EQ(b[0][0], 1000);                          // the tail
  EXPECT_EQ(b[0][b[0].size() - 4], 1000 + 2999 * 10);  // the newest point
  EXPECT_EQ(b[0][b[0].size() - 2], 1000 + 3000 * 10);  // the head
  // Strictly rising x shows that thinning keeps the order and repeats no point.
  for (size_t i = 2; i < b[0].size(); i += 2) EXPECT_GT(b[0][i], b[0][i - 2]);
  // Too short to thin: both points appear, then the head, which here equals the newest point.
  EXPECT_EQ(b[1], (std::vector<long>{4958, 5000, 5000, 5000, 5000, 5000}));
  EXPECT_NE(json.find("\"name\":\"\\u003cb\\u003ebig\\u003c/b\\u003e\""), std::string::npos);
  EXPECT_NE(json.find("\"players\":1,\"bots\":1"), std::string::npos);
  // Skin 15 starts with colour 0 of the table.
  EXPECT_NE(json.find("\"skin\":15,\"colour\":\"#c080ff\""), std::string::npos);
  EXPECT_EQ(json.find("NaN"), std::string::npos);
}

// A public server can keep where everyone is to itself: coarse gives each snake as the middle of the
// square (a sixteenth of the arena wide) its head is in, off gives no snake at all; the players are
// listed by name apart from the computer snakes in every mode.
TEST(StatusJson, TheMapOnCoarseOrOffAndThePlayersApart) {
  World w(Params{}, 9, 0);  // radius 16384: squares of 2048
  Snake* pl = w.addSnake(w.allocId(), 5000, 7000, 0, 0, {{4900, 7000}, {4958, 7000}, {5000, 7000}});
  pl->nick = "Ann";
  Snake* bot = w.addSnake(w.allocId(), 9000, 100, 3, 0, {{8958, 100}, {9000, 100}});
  bot->bot = true;
  bot->nick = "Robo";
  ServerStats st;
  struct Case {
    StatusMap map;
    const char* name;
    std::vector<std::vector<long>> bodies;
  } cases[] = {
      {StatusMap::kOn, "on", {{4900, 7000, 4958, 7000, 5000, 7000, 5000, 7000}, {8958, 100, 9000, 100, 9000, 100}}},
      {StatusMap::kCoarse, "coarse", {{5120, 7168}, {9216, 1024}}},
      {StatusMap::kOff, "off", {}},
  };
  for (const Case& c : cases) {
    StatusHost h;
    h.map = c.map;
    std::string json = buildStatusJson(w, st, h);
    EXPECT_EQ(bodies(json), c.bodies) << c.name;
    EXPECT_NE(json.find(std::string("\"map\":\"") + c.name + "\""), std::string::npos) << c.name;
    EXPECT_NE(json.find("\"players\":[{\"name\":\"Ann\","), std::string::npos) << c.name;
    size_t list = json.find("\"players\":["), end = json.find(']', list);
    EXPECT_EQ(json.substr(list, end - list).find("Robo"), std::string::npos) << "no computer snake among the players";
    if (c.map == StatusMap::kOff) EXPECT_EQ(json.find("5000"), std::string::npos) << "no position at all";
  }
}

TEST(StatusJson, TickTimesAndRatesOfTheLastMinute) {
  World w(Params{}, 9, 0);
  ServerStats st;
  for (int i = 0; i < 10000; ++i) st.addTick(i < 9990 ? 0.5 : 3.0);
  for (size_t i = 0; i < ServerStats::kTickWindow; ++i) st.addTick(i % 2 ? 1.0 : 2.0);
  st.sample(0);
  st.msgs_sent = 3000;
  st.bytes_sent = 90000;
  StatusHost h;
  h.now_ms = 1500;
  h.ticks_skipped = 4;
  h.ticks_late = 9;
  std::string json = buildStatusJson(w, st, h);
  // The old 3 ms ticks left the minute's window; half the new ones are 2 ms.
  EXPECT_NE(json.find("\"tick_ms_median\":2,\"tick_ms_worst\":2,"), std::string::npos) << json.substr(0, 200);
  EXPECT_NE(json.find("\"ticks_late\":9,\"ticks_skipped\":4,\"messages_per_s\":2000,\"bytes_per_s\":60000,"), std::string::npos)
      << json.substr(0, 200);
}

TEST(StatusServer, BuiltAtMostTwiceASecondHoweverManyAsk) {
  Running r(4);
  // Ten clients ask three times each, one request right after the other.
  std::vector<std::vector<std::string>> got(10);
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> askers;
  for (auto& g : got)
    askers.emplace_back([&r, &g] {
      for (int k = 0; k < 3; ++k) {
        std::string resp = get(r.port(), "/status.json");
        EXPECT_EQ(resp.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << resp.substr(0, 100);
        std::string b = bodyOf(resp);
        // Documents are told apart by the text before "ticks_skipped" alone; the rates after it
        // have no say.
        g.push_back(b.substr(0, b.find(",\"ticks_skipped\"")));
      }
    });
  for (auto& t : askers) t.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::set<std::string> built;
  for (const auto& g : got) {
    // Asking again at once waits for the next status instead of getting the same one.
    EXPECT_EQ(std::set<std::string>(g.begin(), g.end()).size(), 3u);
    built.insert(g.begin(), g.end());
  }
  // One build per interval, plus the one that answers the first request.
  EXPECT_LE(static_cast<double>(built.size()), secs / (kStatusEveryMs / 1000) + 1);
  // Three different documents per client span two full intervals; the 0.95 allows for timer slack.
  EXPECT_GE(secs, 2 * kStatusEveryMs / 1000 * 0.95);
  EXPECT_LT(secs, 3.0);
}

// Fifty tabs polling the status as fast as they can leave the client's list download as quick as it was:
// the status is shared, and the pollers are held to its pace.
TEST(StatusServer, ListStaysQuickWhileFiftyPollersHammerTheStatus) {
  Running r(150);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string list = bodyOf(get(r.port(), "/servers.txt"));
  ASSERT_FALSE(list.empty());
  // Each time covers connecting, the request and reading to the end. Comparing with the first
  // download also shows that load does not alter the list.
  auto timeList = [&](int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
      auto t = std::chrono::steady_clock::now();
      std::string b = bodyOf(get(r.port(), "/servers.txt"));
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
      EXPECT_EQ(b, list);
    }
    return ms;
  };
  std::vector<double> quiet = timeList(200);
  std::atomic<bool> stop{false};
  std::atomic<long> polls{0};
  std::vector<std::thread> pollers;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i)
    pollers.emplace_back([&] {
      while (!stop) polls += !bodyOf(get(r.port(), "/status.json")).empty();
    });
  // Gives the pollers time to get going, so that the timing below runs under load.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> busy = timeList(300);
  stop = true;
  for (auto& t : pollers) t.join();
  // Taken after the joins, so the span also covers the requests that were still waiting when stop
  // was set.
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double q50 = percentile(quiet, 0.5), b50 = percentile(busy, 0.5), b95 = percentile(busy, 0.95);
  std::printf("servers.txt: quiet median %.3f ms; with 50 pollers (%.0f status answers/s) median %.3f ms, "
              "p95 %.3f ms: %.2fx the quiet median\n", q50, polls / secs, b50, b95, b50 / q50);
  EXPECT_GE(polls.load(), 50);
  // Each poller gets one answer per interval, with two to spare for the start and the finish.
  EXPECT_LE(static_cast<double>(polls.load()), 50 * (secs / (kStatusEveryMs / 1000) + 2));
  // The fixed part keeps tiny medians from failing on noise: a quiet 0.2 ms allows 1.1 ms.
  EXPECT_LT(b50, 3 * q50 + 0.5);
  EXPECT_LT(b95, 3 * percentile(quiet, 0.95) + 2.0);
}
