#include "platform/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

FileStore::FileStore(std::string p, Log* l, StoreDisk* d)
    : path(std::move(p)), log(l), disk(d ? d : &StoreDisk::system()) {
  std::string text;
  if (!disk->read(path, text)) return;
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

// ---- the store's files

bool StoreDisk::read(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

bool StoreDisk::size(const std::string& path, size_t& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out = static_cast<size_t>(st.st_size);
  return true;
}

int StoreDisk::create(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }

bool StoreDisk::write(int fd, const char* data, size_t n) {
  size_t off = 0;
  while (off < n) {
    ssize_t k = ::write(fd, data + off, n - off);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (k == 0) errno = ENOSPC;
      return false;
    }
    off += static_cast<size_t>(k);
  }
  return true;
}

bool StoreDisk::sync(int fd) { return ::fsync(fd) == 0; }
bool StoreDisk::close(int fd) { return ::close(fd) == 0; }
bool StoreDisk::rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}
void StoreDisk::remove(const std::string& path) { ::unlink(path.c_str()); }

void StoreDisk::syncFolder(const std::string& dir) {
  // A rename is only durable once the folder's entry is on disk too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

StoreDisk& StoreDisk::system() {
  static StoreDisk disk;
  return disk;
}

namespace {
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

bool FileStore::failed(const std::string& why) {
  if (log && !failure_said) log->line("settings not saved: " + why);
  failure_said = true;
  return false;
}

// Written whole under a temporary name, synced, then renamed over the target: a stop at any point leaves
// the target as it was or whole, and at worst a stray temporary file that the next save replaces.
bool FileStore::replaceWith(const std::string& target, const std::string& text) {
  const std::string tmp = target + ".tmp";
  auto fail = [&](const char* step) {
    const std::string why = fileNameOf(tmp) + ": " + step + ": " + std::strerror(errno);
    disk->remove(tmp);
    return failed(why);
  };
  int fd = disk->create(tmp);
  if (fd < 0) return fail("cannot create");
  if (!disk->write(fd, text.data(), text.size())) {
    int e = errno;
    disk->close(fd);
    errno = e;
    return fail("cannot write");
  }
  if (!disk->sync(fd)) {
    int e = errno;
    disk->close(fd);
    errno = e;
    return fail("cannot sync");
  }
  if (!disk->close(fd)) return fail("cannot close");
  if (!disk->rename(tmp, target)) return fail(("cannot rename to " + fileNameOf(target)).c_str());
  disk->syncFolder(folderOf(target));
  return true;
}

// One copy only: the first damage seen is the one worth keeping, later damage never replaces it.
bool FileStore::keepDamaged() {
  const std::string aside = path + ".damaged";
  const std::string name = fileNameOf(path);
  size_t kept = 0;
  // An empty copy holds nothing of the player's (an interrupted write of an earlier build left it): it
  // is replaced like a missing one.
  if (disk->size(aside, kept) && kept > 0) {
    if (log) log->line("settings file " + name + " did not verify; an earlier copy stays in " + name + ".damaged");
    unverified.clear();
    return true;
  }
  if (!replaceWith(aside, unverified)) return false;
  if (log) log->line("settings file " + name + " did not verify; what it held is kept in " + name + ".damaged");
  unverified.clear();
  return true;
}

bool FileStore::flush() {
  // Never written over while it is the only copy of what it held.
  if (!unverified.empty() && !keepDamaged()) return false;
  if (!replaceWith(path, serialize(data))) return false;
  dirty = false;
  failure_said = false;
  return true;
}

FileStoreProvider::FileStoreProvider(std::string d, Log* l, StoreDisk* k)
    : dir(d.empty() ? defaultDir() : std::move(d)), log(l), disk(k) {}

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
  if (!backing) backing = std::make_shared<FileStore>(dir + "/" + name + ".store", log, disk);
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
