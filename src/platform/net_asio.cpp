// TCP sockets on standalone Asio, driven by io_context::poll() from the one event loop.
#include <asio.hpp>

#include <array>

#include "platform/net.h"

namespace vormel {
namespace {

// Unread input beyond this pauses reading until the owner takes it.
constexpr size_t kInboxCap = 1u << 20;
// A peer that stops reading cannot make us queue without end.
constexpr size_t kOutboxCap = 32u << 20;

// Moves forward only, and closed is final: a socket is never reused. Handlers check the state when
// they run, because the connection may have been closed while they were pending.
enum class TcpState { idle, connecting, open, closed };

// Shared with the pending handlers, so it outlives the owner's handle until they have run.
struct Conn : std::enable_shared_from_this<Conn> {
  explicit Conn(asio::io_context& io) : io(io), sock(io) {}
  asio::io_context& io;
  asio::ip::tcp::socket sock;
  TcpListener* listener = nullptr;
  TcpState state = TcpState::idle;
  std::vector<uint8_t> inbox, outbox, inflight;
  std::array<uint8_t, 64 * 1024> rbuf{};
  bool reading = false, writing = false;

  // Closing makes pending operations finish on a later poll(), where their handlers see closed and
  // return silently. inflight is left alone, since an unfinished async_write may still refer to
  // it.
  void shut() {
    state = TcpState::closed;
    listener = nullptr;
    asio::error_code ec;
    sock.close(ec);
    inbox.clear();
    outbox.clear();
  }

  // Ends the connection and returns the listener that should hear of it.
  TcpListener* fail() {
    // Copied first, as shut() clears it. The event then goes out on an already closed connection,
    // so the listener may destroy the socket.
    TcpListener* l = listener;
    shut();
    return l;
  }

  // Keeps at most one read pending. The cap is checked before a read, so the inbox can pass it by
  // up to one rbuf: with 1048575 bytes held, 65536 more may still arrive.
  void startRead() {
    if (reading || state != TcpState::open || inbox.size() >= kInboxCap) return;
    reading = true;
    sock.async_read_some(asio::buffer(rbuf), [self = shared_from_this()](asio::error_code ec, size_t n) {
      self->reading = false;
      if (self->state != TcpState::open) return;
      if (ec) {
        bool eof = ec == asio::error::eof;
        std::string what = ec.message();
        // fail() has emptied the inbox by now, so bytes not taken before tcpClosed arrives are
        // gone.
        if (TcpListener* l = self->fail()) eof ? l->tcpClosed() : l->tcpIoError(what);
        return;
      }
      self->inbox.insert(self->inbox.end(), self->rbuf.begin(), self->rbuf.begin() + n);
      if (self->listener) self->listener->tcpData();
      // Does nothing if the listener closed the socket or its read() already started the next one.
      self->startRead();
    });
  }

  void startWrite() {
    if (writing || outbox.empty() || state != TcpState::open) return;
    // The bytes being sent need a buffer that stays put, while write() may grow outbox at any
    // time.
    inflight.swap(outbox);
    outbox.clear();
    writing = true;
    asio::async_write(sock, asio::buffer(inflight), [self = shared_from_this()](asio::error_code ec, size_t) {
      self->writing = false;
      self->inflight.clear();
      if (self->state != TcpState::open) return;
      if (ec) {
        std::string what = ec.message();
        if (TcpListener* l = self->fail()) l->tcpIoError(what);
        return;
      }
      self->startWrite();
    });
  }
};

struct AsioTcpSocket final : TcpSocket {
  explicit AsioTcpSocket(asio::io_context& io) : c(std::make_shared<Conn>(io)) {}
  ~AsioTcpSocket() override { c->shut(); }

  std::shared_ptr<Conn> c;

  void setListener(TcpListener* l) override {
    if (c->state != TcpState::closed) c->listener = l;
  }

  void connect(const std::string& ipv4, int port) override {
    asio::error_code ec;
    asio::ip::address_v4 addr = asio::ip::make_address_v4(ipv4, ec);
    // A second connect() on a connecting or open socket also ends the connection already there,
    // through fail() in the posted handler.
    if (c->state != TcpState::idle || ec || port < 0 || port > 65535) {
      std::string what = c->state != TcpState::idle ? "connect called twice"
                                                    : "invalid address " + ipv4 + ":" + std::to_string(port);
      if (c->state == TcpState::idle) c->state = TcpState::connecting;
      // The outcome is always reported later, never from inside connect().
      asio::post(c->io, [self = c, what] {
        if (self->state == TcpState::closed) return;
        if (TcpListener* l = self->fail()) l->tcpError(what);
      });
      return;
    }
    c->state = TcpState::connecting;
    asio::ip::tcp::endpoint ep(addr, static_cast<unsigned short>(port));
    std::string where = ipv4 + ":" + std::to_string(port);
    c->sock.async_connect(ep, [self = c, where](asio::error_code ec) {
      if (self->state != TcpState::connecting) return;
      if (ec) {
        if (TcpListener* l = self->fail()) l->tcpError("connect " + where + ": " + ec.message());
        return;
      }
      self->state = TcpState::open;
      asio::error_code ignored;
      self->sock.set_option(asio::ip::tcp::no_delay(true), ignored);
      // Without this, write_some in flush() could block the event loop.
      self->sock.non_blocking(true, ignored);
      if (self->listener) self->listener->tcpConnected();
      self->startRead();
    });
  }

  size_t read(std::vector<uint8_t>& out) override {
    size_t n = c->inbox.size();
    out.insert(out.end(), c->inbox.begin(), c->inbox.end());
    c->inbox.clear();
    c->startRead();
    return n;
  }

  bool write(const uint8_t* data, size_t n) override {
    if (c->state != TcpState::open) return false;
    // Bytes already handed to async_write count too: with 20 MiB in flight and 10 MiB queued, 2
    // MiB more fit but 3 MiB are refused whole.
    if (c->outbox.size() + c->inflight.size() + n > kOutboxCap) return false;
    c->outbox.insert(c->outbox.end(), data, data + n);
    return true;
  }

  bool flush() override {
    if (c->state != TcpState::open) return false;
    // A direct send now could cut into the running async_write; its handler sends outbox when it
    // is done.
    if (c->writing || c->outbox.empty()) return true;
    // Try the send right away so a frame leaves now, in one write; only the rest waits for poll().
    asio::error_code ec;
    size_t n = c->sock.write_some(asio::buffer(c->outbox), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      n = 0;
    } else if (ec) {
      c->shut();
      return false;
    }
    // If 600 of 1000 bytes went out, the other 400 stay in order and go to startWrite().
    c->outbox.erase(c->outbox.begin(), c->outbox.begin() + static_cast<std::ptrdiff_t>(n));
    c->startWrite();
    return true;
  }

  void close() override { c->shut(); }

  bool isOpen() const override { return c->state == TcpState::open; }
};

struct AsioNetwork final : Network {
  // Each Conn holds a reference to io, so the sockets must be destroyed before the network.
  asio::io_context io{1};

  std::unique_ptr<TcpSocket> createSocket() override { return std::make_unique<AsioTcpSocket>(io); }

  void poll() override {
    // io stops once it runs out of work, and its poll() would then run nothing until restarted.
    if (io.stopped()) io.restart();
    io.poll();
  }
};

}  // namespace

std::unique_ptr<Network> makeAsioNetwork() { return std::make_unique<AsioNetwork>(); }

}  // namespace vormel
