#pragma once
// Framed transport: a length prefix of hbc bytes (big-endian) before every message, both ways.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"
#include "platform/platform.h"

namespace vormel {

// Payloads this long or longer are refused when sending and end the connection when announced.
constexpr uint32_t kMaxFrame = 0xFFFFFF;

// Always held by shared_ptr (make it with ZarnSocket::make): every entry point keeps the object alive
// until it returns, so an owner may drop its pointer from inside any callback.
struct ZarnSocket final : TcpListener, std::enable_shared_from_this<ZarnSocket> {
  static std::shared_ptr<ZarnSocket> make(Network* net, Log* log);
  ZarnSocket(Network* net, Log* log);
  ~ZarnSocket() override;

  std::unique_ptr<TcpSocket> sock;  // none if it could not be created
  Log* log = nullptr;
  bool connecting = false;
  bool did_connect = false;
  bool hal = false;              // subscribed to the socket's events; cleared by the first close
  int hbc = 4;                   // bytes of the frame length prefix
  std::vector<uint8_t> pba;      // received bytes not yet split into frames

  // Each callback is told which socket raised it, so owners can ignore sockets they replaced.
  std::function<void(ZarnSocket&)> onConnect;
  std::function<void(ZarnSocket&)> onClose;
  std::function<void(ZarnSocket&, const std::string&)> onError;
  // The payload is valid for the call only; copy it to keep it.
  std::function<void(ZarnSocket&, std::span<const uint8_t>)> receive;

  void connect(const std::string& host, int port);
  void sendBytes(std::span<const uint8_t> payload);
  // Text bytes are the code points U+0000 to U+00FF; they travel as UTF-8.
  void send(std::string_view text);
  void close();

  // Platform events.
  void tcpConnected() override;
  void tcpClosed() override;
  void tcpError(const std::string& what) override;
  void tcpIoError(const std::string& what) override;
  void tcpData() override;

 private:
  void closeStep();
  void failed(const std::string& what);
  void say(std::string_view line) {
    if (log) log->line(logText(line));
  }
  std::vector<uint8_t> frame_;  // reused for every outgoing frame
};

}  // namespace vormel
