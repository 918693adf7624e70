// Blocking loopback sockets for the server's connection tests, and whether the server has ended one.
#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <memory>
#include <thread>

namespace vormel::srv::test {

// A blocking socket to our server, from a loopback address of its own when `from` is given.
inline std::unique_ptr<asio::ip::tcp::socket> open(asio::io_context& io, int port, const char* from = nullptr) {
  auto s = std::make_unique<asio::ip::tcp::socket>(io);
  s->open(asio::ip::tcp::v4());
  if (from) s->bind({asio::ip::make_address(from), 0});
  s->connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  return s;
}

// Whether the server has ended the socket within ms of real time (reading whatever it sent).
inline bool endedWithin(asio::ip::tcp::socket& s, int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  s.non_blocking(true);
  std::array<char, 4096> buf;
  while (std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    s.read_some(asio::buffer(buf), ec);
    if (ec && ec != asio::error::would_block) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace vormel::srv::test
