#pragma once
// The client's server and cluster records, made from the list file (proto/server_list.h).
#include <memory>
#include <string>
#include <vector>

#include "proto/server_list.h"

namespace vormel {

struct ZarnSocket;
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
