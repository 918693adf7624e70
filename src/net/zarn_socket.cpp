/*
 * Carries whole messages over a TCP byte stream by putting a length before each one. Outgoing
 * payloads are framed, written and flushed at once; incoming bytes gather in a buffer until
 * complete frames can be handed to the receive callback. Closing, failing and a remote close all
 * end in the same step, which resets the state, unsubscribes and reports through onClose.
 */
#include "net/zarn_socket.h"

#include <algorithm>

#include "proto/framing.h"

namespace vormel {

// The listener is attached after construction because the events call shared_from_this, which
// needs an owning shared_ptr to exist.
std::shared_ptr<ZarnSocket> ZarnSocket::make(Network* net, Log* log) {
  auto z = std::make_shared<ZarnSocket>(net, log);
  if (z->sock) {
    z->sock->setListener(z.get());
    z->hal = true;
  }
  return z;
}

ZarnSocket::ZarnSocket(Network* net, Log* l) : log(l) {
  onConnect = [](ZarnSocket& z) { z.say("need to override onConnect() function in a ZarnSocket"); };
  onClose = [](ZarnSocket& z) { z.say("need to override onClose() function in a ZarnSocket"); };
  onError = [](ZarnSocket& z, const std::string&) { z.say("need to override onError() function in a ZarnSocket"); };
  receive = [](ZarnSocket&, std::span<const uint8_t>) {};
  if (net) sock = net->createSocket();
  if (!sock) say("what the...");
}

ZarnSocket::~ZarnSocket() {
  // Detaching first keeps the close from calling back into an object that is being destroyed.
  if (sock) {
    sock->setListener(nullptr);
    sock->close();
  }
}

void ZarnSocket::connect(const std::string& host, int port) {
  connecting = true;
  if (sock) sock->connect(host, port);
}

void ZarnSocket::sendBytes(std::span<const uint8_t> payload) {
  size_t n = payload.size();
  // With w = 2, 65536 shifted by 16 leaves 1 and is refused. Four bytes skip the shift, which
  // would be undefined where size_t has 32 bits.
  int w = std::clamp(hbc, 1, 4);
  // A length that does not fit the prefix would desynchronise the stream, so it is refused too.
  if (n >= kMaxFrame || (w < 4 && n >> (8 * w)) != 0) {
    say("tried sending invalid packet; length is too long;  " + std::to_string(n));
    return;
  }
  if (!sock) return;
  auto keep = shared_from_this();
  frame_.clear();
  proto::appendFrame(frame_, w, payload.data(), n);
  // A failed write or flush closes the socket, so onClose can run before sendBytes returns.
  if (!sock->write(frame_.data(), frame_.size()) || !sock->flush()) close();
}

void ZarnSocket::send(std::string_view text) {
  std::vector<uint8_t> utf8;
  utf8.reserve(text.size() * 2);
  // 0xE9 becomes C3 A9, so the payload can be up to twice the text's length.
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      utf8.push_back(c);
    } else {
      utf8.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
  }
  sendBytes(utf8);
}

void ZarnSocket::closeStep() {
  connecting = false;
  did_connect = false;
  if (hal) {
    hal = false;
    if (sock) sock->setListener(nullptr);
  }
  onClose(*this);
}

void ZarnSocket::close() {
  // onClose may drop the owner's last pointer, and the socket is still needed after it.
  auto keep = shared_from_this();
  connecting = false;
  did_connect = false;
  closeStep();
  if (sock) sock->close();
}

void ZarnSocket::failed(const std::string& what) {
  auto keep = shared_from_this();
  connecting = false;
  did_connect = false;
  // onError comes before onClose, so an owner sees the reason first.
  onError(*this, what);
  if (sock) sock->close();
  closeStep();
}

void ZarnSocket::tcpConnected() {
  auto keep = shared_from_this();
  connecting = false;
  did_connect = true;
  onConnect(*this);
}

void ZarnSocket::tcpClosed() {
  auto keep = shared_from_this();
  closeStep();
}

void ZarnSocket::tcpError(const std::string& what) { failed(what); }
void ZarnSocket::tcpIoError(const std::string& what) { failed(what); }

void ZarnSocket::tcpData() {
  auto keep = shared_from_this();
  if (!sock || sock->read(pba) == 0) return;
  // A receive may switch the prefix width mid-chunk, and closing from inside it delivers nothing more.
  const proto::FrameSplit r = proto::splitFrames(
      pba.data(), pba.size(), kMaxFrame - 1, [this] { return std::clamp(hbc, 1, 4); },
      [this](const uint8_t* p, size_t len) {
        receive(*this, std::span<const uint8_t>(p, len));
        return hal;
      });
  if (r.too_long) {
    say("received invalid packet; length is too long;  " + std::to_string(r.bad_len));
    pba.clear();
    close();
    return;
  }
  if (r.stopped) {
    pba.clear();
    return;
  }
  // The bytes of an unfinished frame stay at the front until more data arrives.
  if (r.used > 0) pba.erase(pba.begin(), pba.begin() + static_cast<std::ptrdiff_t>(r.used));
}

}  // namespace vormel
