#pragma once
// WebSocket (RFC 6455), server side, for browsers: the opening handshake, a reader that turns received
// bytes into whole binary messages, and the framing of what the server sends. Nothing here knows the
// game: the game and probe services feed the messages to the frame reader a TCP peer's bytes go to.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bytes.h"

namespace vormel::srv::ws {

// A raw client's first frame starts with a length prefix, far below 'G' << 24, so the first byte
// alone tells an HTTP upgrade request from the game's own protocol.
inline bool looksLikeUpgrade(uint8_t first) { return first == 'G'; }

constexpr size_t kMaxHandshake = 8192;  // request line and headers

// Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64(SHA-1(key + the RFC's GUID)).
std::string acceptKey(std::string_view key);

struct Handshake {
  enum State { kIncomplete, kAccepted, kRefused } state = kIncomplete;
  size_t used = 0;       // bytes of the request, headers' blank line included
  std::string response;  // 101 Switching Protocols, or the refusal to send before closing
};

// Reads the opening request at the start of buf. A request that does not end within kMaxHandshake
// bytes, or that is not a valid GET upgrade to version 13, is refused.
Handshake readHandshake(std::string_view buf);

enum Opcode : uint8_t { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// Close codes the server sends.
enum CloseCode : uint16_t {
  kNormal = 1000,
  kProtocolError = 1002,
  kUnsupported = 1003,  // a text message: the game speaks bytes
  kPolicy = 1008,       // too many pings
  kTooBig = 1009,
};

class Reader {
 public:
  size_t max_message = 64 << 10;  // a whole message, its fragments together
  int max_pings_per_s = 10;       // beyond this in one second the peer is flooding

  struct Handlers {
    std::function<bool(const uint8_t*, size_t)> message;  // a whole binary message; false stops reading
    std::function<void(const uint8_t*, size_t)> ping;     // its payload, to be sent back in a pong
  };

  // Feeds received bytes; now_ms paces the pings. Returns 0 while the stream is good, else the code
  // to close with: the peer's own (peerClosed()) or our reason. Once it has returned a code, it
  // returns it again and reads nothing more.
  uint16_t feed(const uint8_t* data, size_t n, double now_ms, const Handlers& h);
  bool peerClosed() const { return peer_closed_; }

 private:
  uint16_t headerByte(uint8_t b, double now_ms, const Handlers& h);
  uint16_t headerDone(double now_ms);
  uint16_t controlHeader(double now_ms);
  uint16_t dataHeader();
  uint16_t frameDone(const Handlers& h);

  uint8_t head_[14] = {};
  size_t head_have_ = 0, head_need_ = 2;
  bool in_payload_ = false;
  uint8_t opcode_ = 0;
  bool fin_ = false;
  uint8_t mask_[4] = {};
  uint64_t left_ = 0;      // payload bytes of the current frame still to come
  size_t unmasked_ = 0;    // payload bytes of the current frame so far (mask position)
  Bytes msg_;              // the data message being gathered
  bool in_message_ = false;
  Bytes ctrl_;             // the control frame being read
  uint16_t stopped_ = 0;
  bool peer_closed_ = false;
  double ping_window_ms_ = -1e18;
  int pings_in_window_ = 0;
};

// Appends one unmasked, unfragmented server frame.
void appendFrame(Bytes& out, uint8_t opcode, const uint8_t* p, size_t n);
void appendClose(Bytes& out, uint16_t code);

}  // namespace vormel::srv::ws
