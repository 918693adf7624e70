/*
 * Server side of the WebSocket protocol: it answers the opening HTTP request, then reads client
 * frames and builds server frames. Reader is a state machine that takes input in pieces of any
 * size, gathering header bytes first, then unmasking the payload, and acting once a frame is
 * complete. Its steps return 0 to go on or a close code, and the first such code stops the reader
 * for good. Control frames and messages use separate buffers, so a ping between the parts of a
 * message leaves that message intact.
 */
#include "websocket.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace vormel::srv::ws {

namespace {

// Fixed by the protocol: clients compute the same digest with it, so another value would make them
// reject the handshake.
constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& ch : r) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return r;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A comma-separated header value holding the token, in any case ("keep-alive, Upgrade").
bool hasToken(std::string_view value, std::string_view token) {
  // Only the value is lowered, so callers must pass the token in lower case.
  std::string v = lower(value);
  size_t at = 0;
  while (at <= v.size()) {
    size_t comma = v.find(',', at);
    if (comma == std::string::npos) comma = v.size();
    if (trim(std::string_view(v).substr(at, comma - at)) == token) return true;
    at = comma + 1;
  }
  return false;
}

// 16 bytes in base64: 22 characters of the alphabet and "==".
bool goodKey(std::string_view k) {
  if (k.size() != 24 || k.substr(22) != "==") return false;
  return std::all_of(k.begin(), k.begin() + 22, [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/';
  });
}

struct Request {
  bool get = false;
  std::string upgrade, connection, key, version, host;
};

Request parseRequest(std::string_view head) {
  Request r;
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // "GET target HTTP/1.1" (or a later 1.x)
  size_t sp1 = line.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Needs a target that is not empty, and refuses HTTP/1.0. The npos test comes before sp2 is used
  // as an offset.
  r.get = line.substr(0, sp1) == "GET" && sp2 != std::string_view::npos && sp2 > sp1 + 1 &&
          line.substr(sp2 + 1).substr(0, 7) == "HTTP/1." && line.substr(sp2 + 1) != "HTTP/1.0";
  while (eol != std::string_view::npos && eol + 2 < head.size()) {
    size_t start = eol + 2;
    eol = head.find("\r\n", start);
    std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    size_t colon = h.find(':');
    // A line without a colon is skipped, not refused. A repeated header keeps its last value.
    if (colon == std::string_view::npos) continue;
    std::string name = lower(trim(h.substr(0, colon)));
    std::string value(trim(h.substr(colon + 1)));
    if (name == "upgrade") r.upgrade = value;
    else if (name == "connection") r.connection = value;
    else if (name == "sec-websocket-key") r.key = value;
    else if (name == "sec-websocket-version") r.version = value;
    else if (name == "host") r.host = value;
  }
  return r;
}

std::string refusal(const char* status, const char* extra) {
  return std::string("HTTP/1.1 ") + status + "\r\n" + extra +
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

std::string acceptKey(std::string_view key) {
  std::string in(key);
  in += kGuid;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), md, &len, EVP_sha1(), nullptr);
  // A SHA-1 digest of 20 bytes becomes 28 characters and a NUL, which fits. A digest of 64 bytes
  // would need 88 characters, so a change of hash needs a larger buffer.
  unsigned char out[64] = {};
  int n = EVP_EncodeBlock(out, md, static_cast<int>(len));
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(std::max(n, 0)));
}

Handshake readHandshake(std::string_view buf) {
  Handshake hs;
  // The blank line must end within the first kMaxHandshake bytes; until that many have arrived, hs
  // goes back without a response.
  size_t end = buf.substr(0, kMaxHandshake).find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (buf.size() >= kMaxHandshake) {
      hs.state = Handshake::kRefused;
      hs.response = refusal("431 Request Header Fields Too Large", "");
    }
    return hs;
  }
  // Counts the blank line too, so bytes past this point already belong to the first frames.
  hs.used = end + 4;
  Request r = parseRequest(buf.substr(0, end + 2));
  hs.state = Handshake::kRefused;
  if (!r.get || r.host.empty() || !hasToken(r.upgrade, "websocket") || !hasToken(r.connection, "upgrade") ||
      !goodKey(r.key)) {
    hs.response = refusal("400 Bad Request", "");
  } else if (r.version != "13") {
    hs.response = refusal("426 Upgrade Required", "Sec-WebSocket-Version: 13\r\n");
  } else {
    hs.state = Handshake::kAccepted;
    hs.response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: " + acceptKey(r.key) + "\r\n\r\n";
  }
  return hs;
}

// ---- reader ----

uint16_t Reader::feed(const uint8_t* data, size_t n, double now_ms, const Handlers& h) {
  size_t i = 0;
  while (!stopped_ && i < n) {
    if (!in_payload_) {
      stopped_ = headerByte(data[i++], now_ms, h);
      continue;
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(left_, n - i));
    Bytes& to = opcode_ >= kClose ? ctrl_ : msg_;
    // The mask position counts from the start of the frame, not of this piece: if 5 bytes came
    // earlier, the next one uses mask_[1].
    for (size_t k = 0; k < take; ++k) to.push_back(data[i + k] ^ mask_[(unmasked_ + k) & 3]);
    unmasked_ += take;
    left_ -= take;
    i += take;
    if (left_ == 0) stopped_ = frameDone(h);
  }
  return stopped_;
}

uint16_t Reader::headerByte(uint8_t b, double now_ms, const Handlers& h) {
  head_[head_have_++] = b;
  if (head_have_ == 2) {
    // Every client frame is masked; the mask's 4 bytes follow the length.
    if (!(head_[1] & 0x80)) return kProtocolError;
    uint8_t len7 = head_[1] & 0x7F;
    // The second byte settles the header's full size: 6 bytes for a short length, 8 for 126 and 14
    // for 127.
    head_need_ = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + 4;
  }
  if (head_have_ < head_need_) return 0;
  uint16_t code = headerDone(now_ms);
  // An empty frame has no payload byte to wait for, so it is finished here; otherwise it would sit
  // until more input came.
  if (!code && left_ == 0) code = frameDone(h);
  return code;
}

uint16_t Reader::headerDone(double now_ms) {
  fin_ = head_[0] & 0x80;
  opcode_ = head_[0] & 0x0F;
  if (head_[0] & 0x70) return kProtocolError;  // no extension was agreed
  uint64_t len = head_[1] & 0x7F;
  size_t at = 2;
  if (len >= 126) {
    size_t bytes = len == 126 ? 2 : 8;
    len = 0;
    for (size_t k = 0; k < bytes; ++k) len = (len << 8) | head_[at + k];
    at += bytes;
    // A 64-bit length must have its top bit clear.
    if (len >> 63) return kProtocolError;
  }
  std::copy(head_ + at, head_ + at + 4, mask_);
  head_have_ = 0;
  head_need_ = 2;
  left_ = len;
  unmasked_ = 0;
  uint16_t code = opcode_ >= kClose ? controlHeader(now_ms) : dataHeader();
  in_payload_ = code == 0;
  return code;
}

uint16_t Reader::controlHeader(double now_ms) {
  if (opcode_ > kPong || !fin_ || left_ > 125) return kProtocolError;
  if (opcode_ == kPing) {
    // The window opens with a ping and lasts a second; one ping more than max_pings_per_s within
    // it ends the connection.
    if (now_ms - ping_window_ms_ >= 1000) {
      ping_window_ms_ = now_ms;
      pings_in_window_ = 0;
    }
    if (++pings_in_window_ > max_pings_per_s) return kPolicy;
  }
  ctrl_.clear();
  return 0;
}

uint16_t Reader::dataHeader() {
  if (opcode_ > kBinary) return kProtocolError;
  // A continuation needs an open message, and a new message may not start inside one.
  if ((opcode_ == kContinuation) != in_message_) return kProtocolError;
  if (opcode_ == kText) return kUnsupported;
  if (opcode_ == kBinary) {
    in_message_ = true;
    msg_.clear();
  }
  // Checked before any payload is stored. Comparing with the room left avoids a sum that could
  // overflow: with a limit of 1000 and 900 bytes held, a frame of 100 passes and 101 fails.
  if (left_ > max_message - msg_.size()) return kTooBig;
  return 0;
}

static bool goodCloseCode(uint16_t c) {
  return (c >= 1000 && c <= 1003) || (c >= 1007 && c <= 1011) || (c >= 3000 && c <= 4999);
}

uint16_t Reader::frameDone(const Handlers& h) {
  in_payload_ = false;
  if (opcode_ == kPing) {
    if (h.ping) h.ping(ctrl_.data(), ctrl_.size());
    return 0;
  }
  if (opcode_ == kPong) return 0;
  if (opcode_ == kClose) {
    // Set even when the close code turns out to be bad, since the peer's close frame has arrived
    // either way.
    peer_closed_ = true;
    if (ctrl_.empty()) return kNormal;
    if (ctrl_.size() < 2) return kProtocolError;
    // High byte first: 0x03 0xE8 is 1000. Any reason text behind the code is ignored.
    uint16_t code = static_cast<uint16_t>(ctrl_[0] << 8 | ctrl_[1]);
    return goodCloseCode(code) ? code : static_cast<uint16_t>(kProtocolError);
  }
  if (!fin_) return 0;
  in_message_ = false;
  // The handler must copy what it keeps, as the buffer is emptied right after. Returning false
  // closes with kPolicy.
  bool ok = !h.message || h.message(msg_.data(), msg_.size());
  // A long message's room is given back: a connection holds only what its next message needs.
  if (msg_.capacity() > 4096) Bytes().swap(msg_);
  else msg_.clear();
  return ok ? 0 : kPolicy;
}

// ---- writer ----

void appendFrame(Bytes& out, uint8_t opcode, const uint8_t* p, size_t n) {
  // The top bit marks a complete message, as frames are not split here. p must not point into out,
  // which may reallocate while growing.
  out.push_back(static_cast<uint8_t>(0x80 | opcode));
  if (n < 126) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n < 65536) {
    // A length of 300 is written as 126, 0x01, 0x2C.
    out.push_back(126);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(127);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> s));
  }
  out.insert(out.end(), p, p + n);
}

void appendClose(Bytes& out, uint16_t code) {
  const uint8_t body[2] = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  appendFrame(out, kClose, body, 2);
}

}  // namespace vormel::srv::ws
