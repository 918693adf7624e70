#pragma once
// The scrambled server list file: what our web host serves and the client reads.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"

namespace vormel {

// One record of the list file, as written and read.
struct ListedServer {
  std::string ip;  // four decimal numbers joined by "."
  int po = 0;      // game port (the file holds po - 10)
  int ac = 0;      // published count; the larger, the more often drawn
  int clu = 0;     // cluster number
};

struct DecodedServerList {
  bool allow_ads = false;
  std::vector<ListedServer> servers;
};

// Every data character carries 4 bits, shifted by a step that grows by `step` per character.
DecodedServerList decodeServerList(std::string_view text, int step = VORMEL_LIST_STEP);

// The inverse, for the list's producer and tests. Addresses must be dotted IPv4 text, po - 10 and ac
// must fit in 3 bytes and clu in one; out-of-range values are clamped to what the record can hold.
std::string encodeServerList(const std::vector<ListedServer>& servers, bool allow_ads,
                             int step = VORMEL_LIST_STEP);

}  // namespace vormel
