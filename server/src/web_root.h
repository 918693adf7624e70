#pragma once
// The browser build of the game, served by the web host at /play/ from a folder on disk. Only
// regular files inside the folder are served: a path that leads out of it, by dots (plain or
// encoded), a backslash, a hidden name or a symbolic link, is not found.
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vormel::srv {

// The folder given at start-up, or the web build beside this executable's build tree.
std::string defaultWebRoot();

// One answer of the web host: its head, and the body sent after it (shared, not copied).
struct WebAnswer {
  std::string head;
  std::shared_ptr<const std::string> body;
};

class WebRoot {
 public:
  // An empty or missing folder serves nothing: /play/ is then 404 like any unknown path.
  explicit WebRoot(std::string dir = {});
  bool enabled() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }

  // The answer for a GET or HEAD of path (the request target without its query), or false when the
  // path is not the game's (/play or below). request is the whole request, for its headers.
  bool answer(std::string_view path, std::string_view request, bool head_only, WebAnswer* out);
  // Until every compression under way has finished (tests).
  void waitForCompression();

 private:
  struct File {
    int64_t mtime_ns = -1;
    int64_t size = -1;
    std::shared_ptr<const std::string> body, gz;
    // A large file is compressed on a thread of its own, so the event loop never waits for it; until
    // then it goes out as it is.
    std::future<std::shared_ptr<const std::string>> gz_job;
  };
  File* load(const std::string& real, std::string_view type);
  void takeCompressed(File& f);

  std::string dir_;  // the folder's real path, no trailing slash
  std::map<std::string, File> cache_;
  size_t cached_bytes_ = 0;
};

// The target of a request under /play/ as a relative path inside the folder, or false when it
// could lead out of it. Exposed for the tests.
bool playPath(std::string_view target, std::string* rel);

// Whether the request's Accept-Encoding takes gzip.
bool acceptsGzip(std::string_view request);

}  // namespace vormel::srv
