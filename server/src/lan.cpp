/*
 * Lists the machine's IPv4 addresses and picks the one that players on the local network are
 * likeliest to reach. The interfaces are gathered first, each is then graded by name and address,
 * and the lowest grade wins. The choice is a pointer into the caller's vector, which must outlive
 * it.
 */
#include "lan.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>

namespace vormel::srv {

std::vector<NetInterface> machineInterfaces() {
  std::vector<NetInterface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test comes before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
    char ip[INET_ADDRSTRLEN] = {0};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (!inet_ntop(AF_INET, &sin->sin_addr, ip, sizeof ip)) continue;
    out.push_back({a->ifa_name ? a->ifa_name : "", ip, (a->ifa_flags & IFF_LOOPBACK) != 0});
  }
  freeifaddrs(list);
  return out;
}

bool boundToAll(const std::string& host) { return host == "0.0.0.0" || host == "::" || host == "[::]"; }

namespace {

// Lower is better; -1 never.
int rank(const NetInterface& n) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (n.loopback || std::sscanf(n.ip.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return -1;
  if (a == 169 && b == 254) return -1;  // no DHCP answer: nobody else can reach it
  // Bridges of containers and virtual machines carry private addresses nobody on the LAN sees.
  for (const char* virt : {"docker", "br-", "veth", "virbr", "vmnet", "vboxnet", "lxc", "cni", "flannel", "podman"})
    if (n.name.rfind(virt, 0) == 0) return 5;
  if (a == 192 && b == 168) return 0;
  if (a == 10) return 1;
  // The private range after 172 ends at 31, so 172.32 falls through to 3.
  if (a == 172 && b >= 16 && b < 32) return 2;
  return 3;
}

}  // namespace

const NetInterface* lanAddress(const std::vector<NetInterface>& all) {
  const NetInterface* best = nullptr;
  int best_rank = 0;
  for (const NetInterface& n : all) {
    int r = rank(n);
    if (r < 0) continue;
    // A tie keeps the interface listed first.
    if (!best || r < best_rank) {
      best = &n;
      best_rank = r;
    }
  }
  return best;
}

}  // namespace vormel::srv
