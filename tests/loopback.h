#pragma once
// Real loopback peers for network tests: a scripted TCP peer and a tiny HTTP server, both polled
// from the test's own thread alongside the code under test.
#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vormel::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}

// Polls every step until cond holds or the time runs out; true if cond held.
inline bool pumpUntil(const std::function<bool()>& cond, const std::vector<std::function<void()>>& steps,
                      int timeout_ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto& s : steps) s();
    if (cond()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

// Accepts connections on 127.0.0.1; each accepted connection records what it receives and sends
// exactly the chunks the test writes, one write per chunk.
struct TcpPeer {
  struct Conn {
    explicit Conn(asio::io_context& io) : sock(io) {}
    asio::ip::tcp::socket sock;
    Bytes got, out;
    bool eof = false, close_when_sent = false;
  };

  asio::io_context io;
  asio::ip::tcp::acceptor acc{io};
  std::vector<std::shared_ptr<Conn>> conns;
  std::shared_ptr<Conn> pending;

  TcpPeer() {
    asio::ip::tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
    acc.open(ep.protocol());
    acc.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acc.bind(ep);
    acc.listen();
    acc.non_blocking(true);
  }

  int port() const { return acc.local_endpoint().port(); }

  void poll() {
    for (;;) {
      auto c = std::make_shared<Conn>(io);
      asio::error_code ec;
      acc.accept(c->sock, ec);
      if (ec) break;
      c->sock.non_blocking(true);
      c->sock.set_option(asio::ip::tcp::no_delay(true));
      conns.push_back(c);
    }
    for (auto& c : conns) {
      flushOut(*c);
      if (!c->sock.is_open() || c->eof) continue;
      uint8_t buf[4096];
      for (;;) {
        asio::error_code ec;
        size_t n = c->sock.read_some(asio::buffer(buf), ec);
        if (ec) {
          if (ec != asio::error::would_block && ec != asio::error::try_again) c->eof = true;
          break;
        }
        c->got.insert(c->got.end(), buf, buf + n);
      }
    }
  }

  Conn& conn(size_t i = 0) { return *conns.at(i); }

  // What the kernel does not take at once goes out in later polls, so a big answer never blocks the test.
  void flushOut(Conn& c) {
    if (!c.sock.is_open()) return;
    while (!c.out.empty()) {
      asio::error_code ec;
      size_t n = c.sock.write_some(asio::buffer(c.out), ec);
      if (ec) {
        if (ec != asio::error::would_block && ec != asio::error::try_again) c.out.clear();
        break;
      }
      c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (c.out.empty() && c.close_when_sent) {
      asio::error_code ec;
      c.sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      c.sock.close(ec);
    }
  }

  // One chunk, written in one go when the kernel takes it.
  void send(const Bytes& chunk, size_t i = 0) {
    conn(i).out.insert(conn(i).out.end(), chunk.begin(), chunk.end());
    flushOut(conn(i));
  }
  void send(const std::string& chunk, size_t i = 0) { send(Bytes(chunk.begin(), chunk.end()), i); }

  // Orderly end once everything queued has gone out.
  void closeConn(size_t i = 0) {
    conn(i).close_when_sent = true;
    flushOut(conn(i));
  }

  // Closing with a zero linger sends a reset instead of an orderly end.
  void resetConn(size_t i = 0) {
    asio::error_code ec;
    conn(i).sock.set_option(asio::socket_base::linger(true, 0), ec);
    conn(i).sock.close(ec);
  }
};

// A port on loopback where nothing listens.
inline int deadPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
  int p = a.local_endpoint().port();
  a.close();
  return p;
}

// Serves one fixed answer per path over HTTP/1.0, closing after each response.
struct HttpServer {
  struct Route {
    std::string path;
    int status;
    std::string body;
  };
  TcpPeer tcp;
  std::vector<Route> routes;
  std::vector<std::string> requested;
  std::vector<bool> answered;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(tcp.port()); }

  void poll() {
    tcp.poll();
    answered.resize(tcp.conns.size(), false);
    for (size_t i = 0; i < tcp.conns.size(); i++) {
      if (answered[i]) continue;
      std::string req(tcp.conn(i).got.begin(), tcp.conn(i).got.end());
      if (req.find("\r\n\r\n") == std::string::npos) continue;
      answered[i] = true;
      size_t sp1 = req.find(' '), sp2 = req.find(' ', sp1 + 1);
      std::string path = req.substr(sp1 + 1, sp2 - sp1 - 1);
      requested.push_back(path);
      int status = 404;
      std::string body = "not found";
      for (auto& r : routes)
        if (r.path == path) status = r.status, body = r.body;
      std::string head = "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\n";
      head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
      tcp.send(head + body, i);
      tcp.closeConn(i);
    }
  }
};

}  // namespace vormel::testing
