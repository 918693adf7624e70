/*
 * Converts server records to and from text: one flag letter, then 22 letters per record, two for
 * each of its 11 numbers. Decoding and encoding both advance a running shift after each letter and
 * carry it across records. The two must therefore use steps equal modulo 26 and visit the letters
 * in the same order.
 */
#include "proto/server_list.h"

#include <algorithm>
#include <charconv>

namespace vormel {

namespace {
// The remainder keeps its sign, so a negative one is lifted into 0..25: 'c' at k = 25 gives -23,
// hence 3.
int nibbleAt(unsigned char c, uint64_t k) {
  int v = (static_cast<int>(c) - 97 - static_cast<int>(k % 26)) % 26;
  return v < 0 ? v + 26 : v;
}

// Consumes one number and its dot from the caller's view, so successive calls read successive
// parts. A missing or int-overflowing number gives 0, but 300 gives 255.
int ipPart(std::string_view& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  s.remove_prefix(static_cast<size_t>(p - s.data()));
  if (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return ec == std::errc() ? std::clamp(v, 0, 255) : 0;
}
}  // namespace

DecodedServerList decodeServerList(std::string_view text, int step) {
  DecodedServerList out;
  if (text.empty()) return out;
  out.allow_ads = text[0] == 'a';
  std::string_view data = text.substr(1);
  // The division drops a trailing partial record, keeping the indexes below within data.
  const size_t records = data.size() / 22;
  out.servers.reserve(records);
  const uint64_t s = static_cast<uint64_t>(((step % 26) + 26) % 26);
  uint64_t k = 0;
  for (size_t r = 0; r < records; r++) {
    int b[11];
    for (int i = 0; i < 11; i++) {
      size_t at = r * 22 + static_cast<size_t>(i) * 2;
      int hi = nibbleAt(static_cast<unsigned char>(data[at]), k);
      k += s;
      int lo = nibbleAt(static_cast<unsigned char>(data[at + 1]), k);
      k += s;
      b[i] = hi * 16 + lo;  // nibbles above 15 give bytes above 255, taken as they come
    }
    ListedServer v;
    v.ip = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
    v.po = b[4] * 65536 + b[5] * 256 + b[6] + 10;
    v.ac = b[7] * 65536 + b[8] * 256 + b[9];
    v.clu = b[10];
    out.servers.push_back(std::move(v));
  }
  return out;
}

std::string encodeServerList(const std::vector<ListedServer>& servers, bool allow_ads, int step) {
  std::string out(1, allow_ads ? 'a' : 'b');
  out.reserve(1 + servers.size() * 22);
  const uint64_t s = static_cast<uint64_t>(((step % 26) + 26) % 26);
  uint64_t k = 0;
  auto put = [&](int nibble) {
    out.push_back(static_cast<char>('a' + (nibble + static_cast<int>(k % 26)) % 26));
    k += s;
  };
  for (const ListedServer& v : servers) {
    std::string_view ip = v.ip;
    int port = std::clamp(v.po - 10, 0, 0xFFFFFF), ac = std::clamp(v.ac, 0, 0xFFFFFF);
    // Braced initialisers run left to right, which the ipPart calls rely on. A po of 8090 is
    // stored as 8080: bytes 0, 31, 144.
    int b[11] = {ipPart(ip), ipPart(ip), ipPart(ip), ipPart(ip), port >> 16, (port >> 8) & 255, port & 255,
                 ac >> 16, (ac >> 8) & 255, ac & 255, std::clamp(v.clu, 0, 255)};
    for (int x : b) {
      put(x >> 4);
      put(x & 15);
    }
  }
  return out;
}

}  // namespace vormel
