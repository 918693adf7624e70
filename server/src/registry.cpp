/*
 * Keeps this server's entry alive in etcd and reads the entries of the others. A timer drives
 * round(), which starts renew() and read() when no earlier call is in flight; both send through
 * post(), one connection per request, and their callbacks update lease_, live and endpoint_. It
 * runs on the event loop's handlers and takes no locks. publish and watch must be set before
 * start(), which runs the first round at once.
 */
#include "registry.h"

#include <array>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vormel::srv {

using asio::ip::tcp;

namespace {

constexpr size_t kMostAnswer = 1 << 20;  // a registry answer beyond this is cut off: the list stays bounded
constexpr size_t kMostEntries = 4096;
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Server::registryFresh compares live_ms with this same clock, so it must not become the server's
// own nowMs, which counts from another origin.
double steadyMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The key one past every key that starts with the prefix, as etcd's range_end wants it.
std::string prefixEnd(std::string p) {
  while (!p.empty() && static_cast<unsigned char>(p.back()) == 0xff) p.pop_back();
  // With the default prefix the last byte '/' becomes '0', so the range ends just before
  // "/vormel/servers0". Trailing 0xff bytes are dropped first because adding one would wrap them
  // to zero.
  if (!p.empty()) p.back() = static_cast<char>(p.back() + 1);
  return p;
}

// Wants four groups of one to three digits, each at most 255. "10..0.7" fails at the second dot,
// where no digit has been seen, and "1.2.3." fails at the end for the same reason.
bool dottedIpv4(std::string_view ip) {
  int parts = 0, digits = 0, value = 0;
  for (char c : ip) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + (c - '0');
      ++digits;
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

std::string encodeEntry(const RegistryEntry& e) {
  char b[160];
  // Fields are split by spaces on reading, so their order must match decodeEntry, which also
  // refuses an ip that is not dotted IPv4.
  std::snprintf(b, sizeof b, "%s %d %d %d %d %d %lld %lld %.3f", e.ip.c_str(), e.port, e.cluster, e.weight, e.players,
                e.max_players, static_cast<long long>(e.ticks_late), static_cast<long long>(e.ticks_skipped),
                e.tick_ms);
  return b;
}

// The numbers are scanned straight into e before they are checked, so after false e may be half
// changed; read() passes a fresh one each time.
bool decodeEntry(std::string_view v, RegistryEntry& e) {
  if (v.size() > 200) return false;
  std::string s(v);
  char ip[20] = {0};
  long long late = 0, skipped = 0;
  double tick = 0;
  // The width 19 leaves room for the terminator in ip[20].
  int n = std::sscanf(s.c_str(), "%19s %d %d %d %d %d %lld %lld %lf", ip, &e.port, &e.cluster, &e.weight, &e.players,
                      &e.max_players, &late, &skipped, &tick);
  // The tick test is written as a negated range so that NaN, for which both comparisons are false,
  // is refused too.
  if (n != 9 || !dottedIpv4(ip) || e.port < 10 || e.port > 65535 || e.cluster < 0 || e.cluster > 255 || e.weight < 0 ||
      e.weight > 0xFFFFFF || !(tick >= 0 && tick < 1e6))
    return false;
  e.ip = ip;
  e.ticks_late = late;
  e.ticks_skipped = skipped;
  e.tick_ms = tick;
  return true;
}

// Bits gather in acc and leave six at a time; old bits shifted off the top are already written.
// "a" is 01100001: 011000 gives 'Y', the left-over 01 is padded to 010000 for 'Q', and the result
// is "YQ==".
std::string base64(std::string_view s) {
  std::string o;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : s) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      o += kB64[(acc >> bits) & 63];
    }
  }
  if (bits) o += kB64[(acc << (6 - bits)) & 63];
  while (o.size() % 4) o += '=';
  return o;
}

std::string unbase64(std::string_view s) {
  std::string o;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    // strchr also finds the terminating zero, so a zero byte is ruled out first; it would
    // otherwise decode as index 64.
    const char* at = c ? std::strchr(kB64, c) : nullptr;
    // '=' is not in the alphabet, so padding ends the decoding here; the fewer than eight bits
    // left over are dropped.
    if (!at) break;
    acc = (acc << 6) | static_cast<uint32_t>(at - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      o += static_cast<char>((acc >> bits) & 255);
    }
  }
  return o;
}

std::vector<std::string> jsonStrings(std::string_view json, std::string_view name, size_t most) {
  std::vector<std::string> out;
  // This is a text search, not a JSON parser: it matches only the exact form without spaces around
  // the colon, and only quoted values.
  std::string pat = "\"" + std::string(name) + "\":\"";
  for (size_t at = json.find(pat); at != std::string_view::npos && out.size() < most; at = json.find(pat, at)) {
    at += pat.size();
    size_t end = json.find('"', at);
    if (end == std::string_view::npos) break;
    out.emplace_back(json.substr(at, end - at));
    at = end;
  }
  return out;
}

// One request on a connection of its own: connect, write, read to the end.
struct Registry::Call {
  explicit Call(asio::io_context& io) : sock(io), timer(io) {}
  tcp::socket sock;
  asio::steady_timer timer;
  std::string req, resp;
  std::array<char, 4096> buf{};
  std::function<void(bool, const std::string&)> done;
  bool finished = false;
  // The timeout, a failed step and the end of the answer all come here, and the first one wins.
  // Closing the socket makes pending operations end with an error and call this again, which the
  // flag turns away, so done runs once and busy_ stays balanced.
  void finish(bool ok) {
    if (finished) return;
    finished = true;
    timer.cancel();
    std::error_code ec;
    sock.close(ec);
    size_t head = resp.find("\r\n\r\n");
    // Success needs a status line that begins with 200 and a complete header; the body is whatever
    // follows the blank line.
    bool good = ok && resp.rfind("HTTP/1.1 200", 0) == 0 && head != std::string::npos;
    done(good, good ? resp.substr(head + 4) : std::string());
  }
};

Registry::Registry(asio::io_context& io, RegistryConfig cfg) : io_(io), cfg_(std::move(cfg)), timer_(io) {}

void Registry::start() {
  // failed() divides by the number of endpoints and post() indexes them, so no round may run
  // without one.
  if (cfg_.endpoints.empty()) return;
  round();
}

void Registry::round() {
  if (stopped_) return;
  // Tested once for both calls: the one renew() starts must not keep read() out of the same round.
  if (busy_ == 0) {
    if (publish) renew();
    if (watch) read();
  }
  timer_.expires_after(std::chrono::milliseconds(cfg_.every_ms));
  timer_.async_wait([this](std::error_code ec) {
    // Cancelling the timer, or destroying it with the Registry, gives an error here, so the chain
    // ends without touching this.
    if (!ec) round();
  });
}

void Registry::failed() {
  // The next member of the registry's cluster takes the next round; a new lease is asked for there.
  endpoint_ = (endpoint_ + 1) % cfg_.endpoints.size();
}

void Registry::renew() {
  auto put = [this] {
    // Asked for only once the lease is confirmed, so the stored value is current when it is sent.
    RegistryEntry e = publish();
    std::string key = cfg_.prefix + e.ip + ":" + std::to_string(e.port);
    std::string body = "{\"key\":\"" + base64(key) + "\",\"value\":\"" + base64(encodeEntry(e)) + "\",\"lease\":\"" +
                       lease_ + "\"}";
    post("/v3/kv/put", body, [this](bool ok, const std::string&) {
      if (!ok) lease_.clear();  // the lease is gone (expired, another member): ask again
    });
  };
  // The key is tied to a lease, so the grant must be answered before the put goes out.
  if (lease_.empty()) {
    post("/v3/lease/grant", "{\"TTL\":\"" + std::to_string(cfg_.ttl_s) + "\"}", [this, put](bool ok, const std::string& b) {
      auto id = jsonStrings(b, "ID", 1);
      if (!ok || id.empty()) return failed();
      lease_ = id[0];
      put();
    });
    return;
  }
  // With the default 500 ms rounds and a TTL of 2 s, about three renewals may be missed before the
  // entry lapses.
  post("/v3/lease/keepalive", "{\"ID\":\"" + lease_ + "\"}", [this, put](bool ok, const std::string& b) {
    // An expired lease comes back without a TTL.
    if (!ok || jsonStrings(b, "TTL", 1).empty()) {
      lease_.clear();
      // Only a failed call moves to the next member; an expired lease is asked for anew from the
      // same one.
      if (!ok) failed();
      return;
    }
    put();
  });
}

void Registry::read() {
  std::string body = "{\"key\":\"" + base64(cfg_.prefix) + "\",\"range_end\":\"" + base64(prefixEnd(cfg_.prefix)) + "\"}";
  post("/v3/kv/range", body, [this](bool ok, const std::string& b) {
    if (!ok) return failed();
    // Cleared only after a good answer: a failed read keeps the old list and its time, and
    // registryFresh lets it age out.
    live.clear();
    for (const std::string& v : jsonStrings(b, "value", kMostEntries)) {
      RegistryEntry e;
      if (decodeEntry(unbase64(v), e)) live.push_back(e);
    }
    live_ms = steadyMs();
  });
}

void Registry::post(const std::string& path, const std::string& body,
                    std::function<void(bool, const std::string&)> done) {
  const std::string& ep = cfg_.endpoints[endpoint_];
  size_t colon = ep.rfind(':');
  std::error_code ec;
  auto addr = asio::ip::make_address(ep.substr(0, colon), ec);
  int port = colon == std::string::npos ? 0 : std::atoi(ep.c_str() + colon + 1);
  // busy_ has not been raised yet, so done is called directly and not through the wrapper that
  // lowers it. Only numeric addresses get past make_address; names are not looked up.
  if (ec || port <= 0 || port > 65535) return done(false, {});
  auto c = std::make_shared<Call>(io_);
  // The handler shares ownership of the alive flag, so it can be read after the Registry is gone;
  // this may be used only once it has been checked.
  c->done = [this, alive = alive_, done = std::move(done)](bool ok, const std::string& b) {
    if (!*alive) return;  // the server went while the call was out
    --busy_;
    if (!stopped_) done(ok, b);
  };
  ++busy_;
  c->req = "POST " + path + " HTTP/1.1\r\nHost: " + ep + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  // A member that does not answer within a second is as good as gone.
  c->timer.expires_after(std::chrono::seconds(1));
  // Each pending handler holds c, which keeps the socket and buffers alive until the last one has
  // run.
  c->timer.async_wait([c](std::error_code e) {
    if (!e) c->finish(false);
  });
  c->sock.async_connect({addr, static_cast<unsigned short>(port)}, [c](std::error_code e) {
    if (e) return c->finish(false);
    asio::async_write(c->sock, asio::buffer(c->req), [c](std::error_code e2, size_t) {
      if (e2) return c->finish(false);
      auto more = std::make_shared<std::function<void()>>();
      *more = [c, more] {
        c->sock.async_read_some(asio::buffer(c->buf), [c, more](std::error_code e3, size_t n) {
          c->resp.append(c->buf.data(), n);
          if (e3 || c->resp.size() > kMostAnswer) {
            // The request asks for Connection: close, so end of file is the normal end. An
            // oversized answer arrives here without an error and therefore counts as failed.
            c->finish(e3 == asio::error::eof);
            *more = nullptr;  // ends the cycle of the handler holding itself
            return;
          }
          (*more)();
        });
      };
      (*more)();
    });
  });
}

void Registry::stop() {
  if (stopped_) return;
  // Set before the cancel, because a timer handler already queued still runs and round() must then
  // do nothing.
  stopped_ = true;
  timer_.cancel();
  if (lease_.empty() || cfg_.endpoints.empty()) return;
  // Revoked, the entry goes at once instead of at the lease's end; the answer is not waited for.
  post("/v3/lease/revoke", "{\"ID\":\"" + lease_ + "\"}", [](bool, const std::string&) {});
}

}  // namespace vormel::srv
