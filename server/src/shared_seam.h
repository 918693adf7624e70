#pragma once
// The server-list encoding and the nickname filter are shared with the client. Until the
// client's network code provides them, the server keeps its own copies behind these names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vormel::srv {

struct ListEntry {
  std::string ip;      // dotted IPv4
  int po = 0;          // game port
  int ac = 0;          // published load count, 0..16777215
  int clu = 0;         // cluster number, 0..255
};

// The scrambled one-line list: flag character, then 22 letters per server.
std::string encodeServerList(const std::vector<ListEntry>& entries, int step, char flag = 'a');

struct NameFilter {
  std::vector<std::string> flt_a, flt_g, flt_w;
  void load(std::string_view text);
  // True when the name is acceptable.
  bool gdnm(std::string_view name) const;
};

}  // namespace vormel::srv
