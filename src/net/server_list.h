#pragma once
// The scrambled server list file and the client's server and cluster records.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build_config.h"

namespace vormel {

struct ZarnSocket;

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

struct ClusterRec;

struct ServerRec {
  std::string ip;
  int po = 0;
  int ac = 0;
  int wg = 0;  // ac + 5
  int clu = 0;
  ClusterRec* cluo = nullptr;
  double ptm = 9999999;  // the cluster's ping figure at the last choice
  double ptv = 0;        // upper end of the share of [0, 1) at the last draw
  bool tainted = false;  // failed to connect in time once; kept for the run
};

struct ClusterRec {
  int clu = 0;
  std::vector<ServerRec*> sos;
  double swg = 0;
  std::vector<std::string> sis;  // distinct addresses
  std::vector<double> ptms;      // round-trip times, at most 3
  std::shared_ptr<ZarnSocket> ps;
  double stm = 0;
};

}  // namespace vormel
