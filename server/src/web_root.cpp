/*
 * Turns requests for /play and below into an HTTP head and a shared body, read from one folder on
 * disk. A target is percent-decoded, checked segment by segment, resolved to a real path and
 * compared with the folder before a file is read. Loaded files stay in a map keyed by real path,
 * and their time and size are checked again on later requests, so an edited file is picked up
 * without a restart. Large bodies are compressed on other threads, and a later request collects
 * the result.
 */
#include "web_root.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vormel::srv {

namespace {

constexpr int64_t kMaxFile = 64 << 20;      // larger files are not the game's
constexpr size_t kMaxCached = 256u << 20;  // past this the cache starts again empty
constexpr size_t kCompressInline = 64 << 10;  // a few milliseconds of deflate

// Resolves links and dots through the file system, so the path must exist; a failure gives an
// empty string, which answer() turns into a 404.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return {};
  return buf;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A % needs two hex digits: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%4" or "%zz" fails the
// whole target and leaves a partial result in out.
bool percentDecode(std::string_view s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out->push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Matches the end of the name, so "a.js.map" gets the type of .map and not that of .js.
const char* typeOf(std::string_view name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".wasm", "application/wasm"},          {".data", "application/octet-stream"},
      {".css", "text/css; charset=utf-8"},    {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},  {".png", "image/png"},
      {".svg", "image/svg+xml"},              {".ico", "image/x-icon"},
      {".webmanifest", "application/manifest+json"}, {".map", "application/json"},
  };
  for (const auto& [ext, type] : kTypes) {
    std::string_view e(ext);
    if (name.size() >= e.size() && name.substr(name.size() - e.size()) == e) return type;
  }
  return "application/octet-stream";
}

bool compressible(std::string_view type) { return type.substr(0, 6) != "image/" || type == "image/svg+xml"; }

// Null means the file could not be opened; an empty file gives an empty string, which still counts
// as loaded.
std::shared_ptr<const std::string> readWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return nullptr;
  std::ostringstream ss;
  ss << f.rdbuf();
  return std::make_shared<const std::string>(ss.str());
}

std::shared_ptr<const std::string> gzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits asks zlib for a gzip wrapper, which is what Content-Encoding:
  // gzip announces.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
  // deflateBound allows for the worst case, so a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) return nullptr;
  return std::make_shared<const std::string>(std::move(out));
}

bool statFile(const std::string& path, struct stat* st) {
  return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

int64_t mtimeNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Starts behind the first line break, so the request line is not taken for a header. The first
// match wins, and a missing header looks the same as an empty one.
std::string headerValue(std::string_view request, std::string_view name) {
  size_t at = request.find("\r\n");
  while (at != std::string_view::npos && at + 2 < request.size()) {
    size_t start = at + 2;
    at = request.find("\r\n", start);
    std::string_view line = request.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    size_t colon = line.find(':');
    // Without a colon the position is npos, which differs from the name's length, so such lines
    // are skipped here too.
    if (colon != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < colon && same; ++i)
      same = std::tolower(static_cast<unsigned char>(line[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (!same) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return std::string(v);
  }
  return {};
}

std::string plainHead(const char* status, const char* extra) {
  return std::string("HTTP/1.1 ") + status + "\r\n" + extra +
         "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

std::string defaultWebRoot() {
  // The server is build/server/vormel_server; the browser build goes to build/web.
  std::string exe = realPath("/proc/self/exe");
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  return exe.substr(0, slash) + "/../web";
}

WebRoot::WebRoot(std::string dir) {
  if (dir.empty()) return;
  struct stat st {};
  std::string real = realPath(dir);
  // Kept in resolved form because answer() compares resolved file paths with it as a prefix.
  if (!real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) dir_ = real;
}

bool playPath(std::string_view target, std::string* rel) {
  std::string path;
  // Decoding comes before the split, so "%2e%2e" is seen as ".." and "%2F" separates segments like
  // a plain slash.
  if (!percentDecode(target, &path)) return false;
  if (path.substr(0, 6) != "/play/") return false;
  rel->clear();
  size_t at = 6;
  // Empty segments are dropped: "/play/a//b/" becomes "a/b", and "/play/" alone gives an empty
  // rel, meaning the folder itself.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string_view seg = std::string_view(path).substr(at, slash - at);
    // No dots (hidden files, "." and ".." alike), no backslashes or NULs from an encoding.
    if (!seg.empty() && (seg.front() == '.' || seg.find('\\') != std::string_view::npos ||
                         seg.find('\0') != std::string_view::npos))
      return false;
    if (!seg.empty()) {
      if (!rel->empty()) rel->push_back('/');
      rel->append(seg);
    }
    at = slash + 1;
  }
  return true;
}

bool acceptsGzip(std::string_view request) {
  std::string v = headerValue(request, "Accept-Encoding");
  size_t at = 0;
  while (at <= v.size()) {
    size_t comma = v.find(',', at);
    if (comma == std::string::npos) comma = v.size();
    std::string item = v.substr(at, comma - at);
    at = comma + 1;
    size_t semi = item.find(';');
    std::string token = item.substr(0, semi);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    // In "br, gzip;q=0.5" the second item gives the token "gzip" and the weight 0.5, so gzip is
    // taken.
    if (token != "gzip") continue;
    // "gzip;q=0" refuses it
    size_t q = item.find("q=", semi == std::string::npos ? item.size() : semi);
    return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
  }
  return false;
}

// The pointer refers into cache_ and holds only until a later load(), which may replace or clear
// entries.
WebRoot::File* WebRoot::load(const std::string& real, std::string_view type) {
  struct stat st {};
  if (!statFile(real, &st) || st.st_size > kMaxFile) return nullptr;
  File& f = cache_[real];
  if (f.body && f.mtime_ns == mtimeNs(st) && f.size == st.st_size) return &f;
  // The old copy leaves the count before the entry is reset, or the total would grow with every
  // change of the file.
  if (f.body) cached_bytes_ -= f.body->size() + (f.gz ? f.gz->size() : 0);
  f = File{};
  if (cached_bytes_ > kMaxCached) {
    cache_.clear();
    cached_bytes_ = 0;
  }
  // Looked up again because the clear() above would leave f dangling.
  File& g = cache_[real];
  g.body = readWhole(real);
  if (!g.body) {
    cache_.erase(real);
    return nullptr;
  }
  // These values come from the stat made before the read, so a file changed in between no longer
  // matches on the next request and is read again.
  g.mtime_ns = mtimeNs(st);
  g.size = st.st_size;
  // A compressed copy made by the build is taken when it is as new as the file; else one is made once.
  struct stat gst {};
  if (statFile(real + ".gz", &gst) && mtimeNs(gst) >= g.mtime_ns) g.gz = readWhole(real + ".gz");
  else if (compressible(type) && g.body->size() > kCompressInline)
    g.gz_job = std::async(std::launch::async, [body = g.body] { return gzip(*body); });
  else if (compressible(type) && g.body->size() > 256) g.gz = gzip(*g.body);
  if (g.gz && g.gz->size() >= g.body->size()) g.gz.reset();
  cached_bytes_ += g.body->size() + (g.gz ? g.gz->size() : 0);
  return &g;
}

void WebRoot::takeCompressed(File& f) {
  // Polls without waiting. get() leaves the future invalid, so the compressed size is counted only
  // once.
  if (!f.gz_job.valid() || f.gz_job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  f.gz = f.gz_job.get();
  if (f.gz && f.gz->size() >= f.body->size()) f.gz.reset();
  if (f.gz) cached_bytes_ += f.gz->size();
}

void WebRoot::waitForCompression() {
  for (auto& [path, f] : cache_)
    if (f.gz_job.valid()) f.gz_job.wait();
}

bool WebRoot::answer(std::string_view path, std::string_view request, bool head_only, WebAnswer* out) {
  if (path == "/play") {
    // The slash at the end lets relative links in the page resolve below /play/.
    out->head = plainHead("301 Moved Permanently", "Location: /play/\r\n");
    out->body.reset();
    return true;
  }
  if (path.substr(0, 6) != "/play/") return false;
  out->body.reset();
  std::string rel;
  std::string real;
  if (enabled() && playPath(path, &rel)) {
    real = realPath(dir_ + "/" + rel);
    struct stat st {};
    // A folder stands for its index.html, resolved again so that the check below sees where a link
    // leads. That check includes the slash after the folder: with /srv/web, the path /srv/web2/a
    // does not pass.
    if (!real.empty() && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) real = realPath(real + "/index.html");
    // Symbolic links are followed only while they stay inside the folder.
    if (real.size() <= dir_.size() + 1 || real.compare(0, dir_.size() + 1, dir_ + "/") != 0) real.clear();
  }
  const char* type = typeOf(real);
  File* f = real.empty() ? nullptr : load(real, type);
  if (f) takeCompressed(*f);
  if (!f) {
    static const std::string kNotFound = "not found\n";
    out->head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                std::to_string(kNotFound.size()) + "\r\nConnection: close\r\n\r\n";
    if (!head_only) out->body = std::make_shared<const std::string>(kNotFound);
    return true;
  }
  bool gz = f->gz && acceptsGzip(request);
  // The two bodies differ in their bytes and so need different tags: time 5 and size 300 give
  // "5-300" plain and "5-300g" compressed.
  std::string etag = "\"" + std::to_string(f->mtime_ns) + "-" + std::to_string(f->size) + (gz ? "g" : "") + "\"";
  if (headerValue(request, "If-None-Match") == etag) {
    out->head = "HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    return true;
  }
  const auto& body = gz ? f->gz : f->body;
  out->head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
              "\r\nContent-Length: " + std::to_string(body->size()) +
              (gz ? "\r\nContent-Encoding: gzip" : "") +
              "\r\nVary: Accept-Encoding\r\nETag: " + etag +
              "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  // HEAD gets the same head, with the length the body would have, but no body.
  if (!head_only) out->body = body;
  return true;
}

}  // namespace vormel::srv
