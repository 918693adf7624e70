#pragma once
// The network records Main holds.
#include <cstdint>
#include <span>
#include <string_view>

#include "net/server_list.h"
#include "net/zarn_socket.h"
#include "platform/net.h"
#include "rules/word_filter.h"

namespace vormel {

// A running download, cancelled when its holder goes away so no callback outlives the game.
struct Download {
  Http* http = nullptr;
  uint64_t id = 0;
  Download() = default;
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;
  ~Download() { cancel(); }
  void cancel() {
    if (http && id) http->cancel(id);
    id = 0;
  }
};

}  // namespace vormel
