// Outside input of the network layer: framed bytes in arbitrary chunks, the server list and the filter
// file, whose compiled matcher must agree with the plain scan.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/zarn_socket.h"
#include "proto/server_list.h"
#include "rules/word_filter.h"

using namespace vormel;

namespace {
struct SliceSocket : TcpSocket {
  const uint8_t* p = nullptr;
  size_t n = 0;
  void setListener(TcpListener*) override {}
  void connect(const std::string&, int) override {}
  size_t read(std::vector<uint8_t>& out) override {
    out.insert(out.end(), p, p + n);
    return n;
  }
  bool write(const uint8_t*, size_t) override { return true; }
  bool flush() override { return true; }
  void close() override {}
  bool isOpen() const override { return true; }
};
struct SliceNet : Network {
  SliceSocket* last = nullptr;
  std::unique_ptr<TcpSocket> createSocket() override {
    auto s = std::make_unique<SliceSocket>();
    last = s.get();
    return s;
  }
  void poll() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  DecodedServerList list = decodeServerList(text);
  (void)list;
  // The compiled filter answers as the plain scan does, on names made of the file's own bytes.
  WordFilters f;
  parseWordFilters(f, text);
  for (std::string_view name : {text.substr(0, 64), text.substr(size > 48 ? size - 48 : 0)})
    if (gdnm(f, name) != gdnmScan(f, name)) std::abort();

  // Chunks cut where the input says; receive switches the prefix width and sometimes closes.
  SliceNet net;
  auto z = ZarnSocket::make(&net, nullptr);
  z->receive = [](ZarnSocket& s, std::span<const uint8_t> m) {
    if (m[0] & 1) s.hbc = 1 + (m[0] >> 1) % 4;
    if (m[0] == 0xFF) s.close();
  };
  size_t off = 0;
  while (off < size && z->hal) {
    size_t step = 1 + data[off] % 97;
    if (off + step > size) step = size - off;
    net.last->p = data + off;
    net.last->n = step;
    z->tcpData();
    off += step;
  }
  return 0;
}
