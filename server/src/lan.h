#pragma once
// The address a server bound to all interfaces lists for its players: the machine's own on the
// local network, never loopback, which would send every other machine to itself.
#include <functional>
#include <string>
#include <vector>

namespace vormel::srv {

struct NetInterface {
  std::string name;  // eth0, wlan0, ...
  std::string ip;    // IPv4, dotted
  bool loopback = false;
};

// The IPv4 addresses of the interfaces that are up.
std::vector<NetInterface> machineInterfaces();

bool boundToAll(const std::string& host);

// The best address for players on the local network, or nullptr when there is none: private ranges
// first, then any other; loopback, link-local and container bridges last or never.
const NetInterface* lanAddress(const std::vector<NetInterface>& all);

}  // namespace vormel::srv
