#include "platform/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vormel {

double RealClock::now() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void QueueTimer::once(double delay_ms, std::function<void()> fn) {
  pending.emplace_back(clock.now() + delay_ms, std::move(fn));
}

void QueueTimer::fire() {
  double now = clock.now();
  for (size_t i = 0; i < pending.size();) {
    if (pending[i].first <= now) {
      auto fn = std::move(pending[i].second);
      pending.erase(pending.begin() + static_cast<long>(i));
      fn();  // may add timers; restart the scan safely
      i = 0;
      now = clock.now();
    } else {
      i++;
    }
  }
}

double SeededRandom::next() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); }

FileLog::FileLog(const std::string& path) {
  if (!path.empty()) {
    f = std::fopen(path.c_str(), "w");
    own = f != nullptr;
  }
  if (!f) f = stderr;
}

FileLog::~FileLog() {
  if (own) std::fclose(f);
}

void FileLog::line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

// ---- store

namespace {
const char* kHeader = "vormel-store 1";

uint32_t fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string escape(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '\\') o += "\\\\";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '=') o += "\\e";
    else o += static_cast<char>(c);
  }
  return o;
}

bool unescape(const std::string& s, std::string& o) {
  o.clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\') {
      o += s[i];
      continue;
    }
    if (++i >= s.size()) return false;
    switch (s[i]) {
      case '\\': o += '\\'; break;
      case 'n': o += '\n'; break;
      case 'r': o += '\r'; break;
      case 'e': o += '='; break;
      default: return false;
    }
  }
  return true;
}
}  // namespace

std::string FileStore::serialize(const std::map<std::string, std::string>& data) {
  std::string body;
  for (auto& [k, v] : data) body += escape(k) + "=" + escape(v) + "\n";
  char trailer[64];
  std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", data.size(), fnv1a(body));
  return std::string(kHeader) + "\n" + body + trailer;
}

bool FileStore::parse(const std::string& raw, std::map<std::string, std::string>& out) {
  out.clear();
  // Values escape CR, so a CR before LF can only come from a line-end conversion: undo it.
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];

  // Every clean line counts, wherever it stands; a last line with no line end may be cut and is left out.
  bool clean = true;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string_view line(text.data() + at, nl - at);
    size_t eq = line.find('=');
    std::string k, v;
    if (eq != std::string_view::npos && unescape(std::string(line.substr(0, eq)), k) &&
        unescape(std::string(line.substr(eq + 1)), v))
      out[k] = v;
    else if (at != 0 && nl + 1 != text.size())
      clean = false;  // neither the header nor the trailer, which are checked below
  }

  // Trusted whole only with its header, a trailer that ends the file, and the count and checksum right.
  std::string head = std::string(kHeader) + "\n";
  if (!clean || text.compare(0, head.size(), head) != 0) return false;
  size_t end_at = text.rfind("end ");
  if (end_at == std::string::npos || end_at < head.size()) return false;
  if (end_at != head.size() && text[end_at - 1] != '\n') return false;
  if (text.find('\n', end_at) != text.size() - 1) return false;
  size_t count = 0;
  unsigned int sum = 0;
  if (std::sscanf(text.c_str() + end_at, "end %zu %x", &count, &sum) != 2) return false;
  if (sum != fnv1a(text.substr(head.size(), end_at - head.size()))) return false;
  return out.size() == count;
}

FileStore::FileStore(std::string p, Log* l) : path(std::move(p)), log(l) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  if (!parse(text, data) && !text.empty()) unverified = std::move(text);
}

std::optional<std::string> FileStore::get(const std::string& key) {
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  return it->second;
}

void FileStore::set(const std::string& key, const std::string& value) {
  data[key] = value;
  dirty = true;
}

namespace {
bool writeAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

// One copy only: the first damage seen is the one worth keeping, later damage never replaces it.
void FileStore::keepDamaged() {
  std::string aside = path + ".damaged";
  std::string name = fileNameOf(path);
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (errno != EEXIST) return;  // try again at the next flush
    if (log) log->line("settings file " + name + " did not verify; an earlier copy stays in " + name + ".damaged");
    unverified.clear();
    return;
  }
  bool ok = writeAll(fd, unverified) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(aside.c_str());
    return;
  }
  if (log) log->line("settings file " + name + " did not verify; what it held is kept in " + name + ".damaged");
  unverified.clear();
}

bool FileStore::flush() {
  if (!unverified.empty()) {
    keepDamaged();
    if (!unverified.empty()) return false;  // never write over the only copy
  }
  std::string text = serialize(data);
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  if (!writeAll(fd, text)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename is only durable once the folder's entry is on disk too.
  int dfd = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  dirty = false;
  return true;
}

FileStoreProvider::FileStoreProvider(std::string d, Log* l) : dir(d.empty() ? defaultDir() : std::move(d)), log(l) {}

std::string FileStoreProvider::defaultDir() {
  // The folder a phone gives the app. With no organisation level SDL's Linux path is the one earlier
  // builds used ($XDG_DATA_HOME/vormel or ~/.local/share/vormel), so existing settings stay where they are.
  // SDL takes an empty XDG_DATA_HOME for the root folder; the XDG rule is to treat it as unset.
  const char* x = std::getenv("XDG_DATA_HOME");
  bool empty_xdg = x && !*x;
  if (!empty_xdg)
    if (char* pref = SDL_GetPrefPath("", "vormel")) {
      std::string dir = pref;
      SDL_free(pref);
      while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
      return dir;
    }
  // Built by hand when SDL cannot make the folder, so opening then fails as it always did.
  if (x && *x) return std::string(x) + "/vormel";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/vormel";
  return ".";
}

std::unique_ptr<Store> FileStoreProvider::open(const std::string& name) {
  // Store names are ours, never outside input; keep them to a plain file name all the same.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return nullptr;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) return nullptr;
  auto& backing = opened[name];
  if (!backing) backing = std::make_shared<FileStore>(dir + "/" + name + ".store", log);
  struct Handle : Store {
    std::shared_ptr<FileStore> b;
    std::optional<std::string> get(const std::string& k) override { return b->get(k); }
    void set(const std::string& k, const std::string& v) override { b->set(k, v); }
    bool flush() override { return b->flush(); }
  };
  auto h = std::make_unique<Handle>();
  h->b = backing;
  return h;
}

}  // namespace vormel
