#include "render/art_cache.h"

#include <cstring>

#include "art_version.h"
#include "platform/canvas.h"

namespace vormel {

namespace {

constexpr char kMagic[4] = {'V', 'A', 'R', 'T'};
constexpr uint32_t kFormat = 1;
constexpr size_t kMaxName = 0xFFFF;
constexpr size_t kKeyAt = 8, kCountAt = 16, kHeader = 20;

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v * 0x9E3779B97F4A7C15ull;
  h = (h << 29 | h >> 35) * 0xBF58476D1CE4E5B9ull;
  return h;
}

struct Out {
  std::vector<uint8_t>& b;
  void raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  template <class T>
  void put(T v) {
    raw(&v, sizeof v);  // every target is little-endian (display.h holds it)
  }
  void pad() { b.resize((b.size() + 3) & ~size_t(3)); }  // pixels start 4-aligned in the file
  void name(std::string_view s) {
    put(uint16_t(s.size()));
    raw(s.data(), s.size());
  }
};

// Reads that fail once past the end, and stay failed.
struct In {
  const uint8_t* p;
  size_t n, at = 0;
  bool ok = true;
  bool raw(void* out, size_t k) {
    if (!ok || n - at < k) return ok = false;
    std::memcpy(out, p + at, k);
    at += k;
    return true;
  }
  template <class T>
  T get() {
    T v{};
    raw(&v, sizeof v);
    return v;
  }
  std::string name() {
    const uint16_t k = get<uint16_t>();
    if (!ok || n - at < k) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p + at), k);
    at += k;
    return s;
  }
};

bool readPicture(In& in, ArtCache& out) {
  std::string name = in.name();
  Bitmap bm;
  const uint32_t w = in.get<uint32_t>(), h = in.get<uint32_t>();
  // Only what the rest of the file can hold: a damaged size never asks for more memory than that.
  if (!in.ok || w > 1 << 15 || h > 1 << 15 || uint64_t(w) * h * 4 > in.n - in.at) return false;
  in.at = (in.at + 3) & ~size_t(3);
  if (in.at > in.n || uint64_t(w) * h * 4 > in.n - in.at) return false;
  bm.w = int(w), bm.h = int(h);
  // Straight from the file's bytes, which are 4-aligned in memory as in the file: no zero fill first.
  const size_t px = size_t(w) * h;
  if (reinterpret_cast<uintptr_t>(in.p + in.at) % alignof(uint32_t) == 0) {
    const auto* from = reinterpret_cast<const uint32_t*>(in.p + in.at);
    bm.px.assign(from, from + px);
    in.at += px * 4;
  } else {
    bm.px.resize(px);
    in.raw(bm.px.data(), px * 4);
  }
  out.pictures.insert_or_assign(std::move(name), std::move(bm));
  return true;
}

}  // namespace

uint64_t ArtKey::value() const {
  uint64_t s;
  std::memcpy(&s, &scale, sizeof s);
  return mix(mix(mix(mix(0, generator), s), fonts), kFormat);
}

uint64_t artChecksum(const uint8_t* data, size_t n) {
  uint64_t lane[4] = {1, 2, 3, 4};
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    for (int k = 0; k < 4; k++) {
      uint64_t v;
      std::memcpy(&v, data + i + 8 * k, 8);
      lane[k] = mix(lane[k], v);
    }
  }
  uint64_t h = mix(0, n);
  for (; i < n; i++) h = mix(h, data[i]);
  for (uint64_t l : lane) h = mix(h, l);
  return h;
}

ArtWriter::ArtWriter() : bytes(kHeader, 0) { std::memcpy(bytes.data(), kMagic, 4); }

void ArtWriter::add(std::string_view name, const Bitmap& bm) {
  name = name.substr(0, kMaxName);
  if (!names.emplace(name).second) return;
  Out o{bytes};
  o.name(name);
  const size_t px = size_t(bm.w > 0 ? bm.w : 0) * size_t(bm.h > 0 ? bm.h : 0);
  const bool whole = bm.px.size() == px;
  o.put(uint32_t(whole ? bm.w : 0));
  o.put(uint32_t(whole ? bm.h : 0));
  o.pad();
  if (whole) o.raw(bm.px.data(), px * 4);
  count++;
}

std::vector<uint8_t> ArtWriter::finish(const ArtKey& key) {
  const uint32_t format = kFormat;
  const uint64_t k = key.value();
  std::memcpy(bytes.data() + 4, &format, 4);
  std::memcpy(bytes.data() + kKeyAt, &k, 8);
  std::memcpy(bytes.data() + kCountAt, &count, 4);
  const uint64_t sum = artChecksum(bytes.data(), bytes.size());
  Out{bytes}.put(sum);
  return std::move(bytes);
}

std::vector<uint8_t> encodeArtCache(const ArtKey& key, const std::map<std::string, Bitmap, std::less<>>& pictures) {
  ArtWriter w;
  for (const auto& [name, bm] : pictures) w.add(name, bm);
  return w.finish(key);
}

bool decodeArtCache(const uint8_t* data, size_t n, const ArtKey& key, ArtCache& out) {
  out.pictures.clear();
  if (!data || n < 4 + 4 + 8 + 8 || std::memcmp(data, kMagic, 4) != 0) return false;
  uint64_t sum;
  std::memcpy(&sum, data + n - 8, 8);
  if (sum != artChecksum(data, n - 8)) return false;
  In in{data, n - 8, 4};
  if (in.get<uint32_t>() != kFormat || in.get<uint64_t>() != key.value()) return false;
  const uint32_t pictures = in.get<uint32_t>();
  for (uint32_t i = 0; i < pictures && in.ok; i++)
    if (!readPicture(in, out)) in.ok = false;
  if (!in.ok || in.at != in.n) {
    out.pictures.clear();
    return false;
  }
  return true;
}

uint64_t artGeneratorVersion() { return mix(VORMEL_ART_GENERATOR, canvasBackendVersion()); }

}  // namespace vormel
