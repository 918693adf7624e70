/*
 * Packs named bitmaps into one checksummed byte stream and unpacks them again. ArtWriter collects
 * the pictures, and its finish runs emit, which takes the fields from artFileHead and
 * artPictureHead and the closing sum from ArtSum. decodeArtCache goes the other way: checksum,
 * format and key first, then one readPicture per entry, reading through In. Both directions must
 * agree on field order and padding, and ArtSum must give one result however its input is split.
 */
#include "render/art_cache.h"

#include <algorithm>
#include <cstring>

#include "art_version.h"
#include "platform/canvas.h"

namespace vormel {

namespace {

constexpr char kMagic[4] = {'V', 'A', 'R', 'T'};
constexpr uint32_t kFormat = 1;

// Order matters: each round multiplies and rotates what came before. A change here alters keys and
// checksums alike, so existing files stop decoding.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v * 0x9E3779B97F4A7C15ull;
  h = (h << 29 | h >> 35) * 0xBF58476D1CE4E5B9ull;
  return h;
}

// Reads that fail once past the end, and stay failed.
struct In {
  const uint8_t* p;
  size_t n, at = 0;
  bool ok = true;
  bool raw(void* out, size_t k) {
    // Subtracting keeps the test free of overflow for a large k; it relies on at not being past n
    // here.
    if (!ok || n - at < k) return ok = false;
    std::memcpy(out, p + at, k);
    at += k;
    return true;
  }
  // A failed read yields a zero value, so callers can take several fields and test ok once
  // afterwards.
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
  // Same padding as artPictureHead: after a 20-byte file head and a five-letter name the fields
  // end at 35, and the pixels start at 36. This step may pass the end, so the room is checked
  // again.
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

// Full 32-byte blocks go to the lanes and the rest waits in carry. Feeding 40 and then 30 bytes
// hashes one block and holds 8; the second call takes 24 to complete another block and holds 6.
void ArtSum::feed(const uint8_t* p, size_t n) {
  total += n;
  auto block = [this](const uint8_t* b) {
    for (int k = 0; k < 4; k++) {
      uint64_t v;
      std::memcpy(&v, b + 8 * k, 8);
      lane[k] = mix(lane[k], v);
    }
  };
  if (held) {
    const size_t k = std::min(n, 32 - held);
    std::memcpy(carry + held, p, k);
    held += k, p += k, n -= k;
    if (held < 32) return;
    block(carry);
    held = 0;
  }
  for (; n >= 32; p += 32, n -= 32) block(p);
  std::memcpy(carry, p, n);
  held = n;
}

uint64_t ArtSum::done() const {
  uint64_t h = mix(0, total);
  for (size_t i = 0; i < held; i++) h = mix(h, carry[i]);
  for (uint64_t l : lane) h = mix(h, l);
  return h;
}

uint64_t artChecksum(const uint8_t* data, size_t n) {
  ArtSum s;
  s.feed(data, n);
  return s.done();
}

void ArtWriter::add(std::string_view name, const Bitmap& bm) {
  name = name.substr(0, kArtMaxName);
  if (!names.emplace(name, pictures.size()).second) return;
  pictures.push_back(Picture{std::string(name), bm, false});
}

// Reserves the slot at once, so file order follows the calls to lend, not to keep.
bool ArtWriter::lend(std::string_view name) {
  name = name.substr(0, kArtMaxName);
  if (!names.emplace(name, pictures.size()).second) return false;
  pictures.push_back(Picture{std::string(name), Bitmap{}, true});
  return true;
}

void ArtWriter::keep(std::string_view name, Bitmap&& bm) {
  const auto it = names.find(name.substr(0, kArtMaxName));
  if (it == names.end() || !pictures[it->second].waiting) return;
  pictures[it->second].bm = std::move(bm);
  pictures[it->second].waiting = false;
}

size_t artFileHead(const ArtKey& key, uint32_t pictures, uint8_t* to) {
  const uint64_t k = key.value();
  std::memcpy(to, kMagic, 4);
  std::memcpy(to + 4, &kFormat, 4);
  std::memcpy(to + 8, &k, 8);
  std::memcpy(to + 16, &pictures, 4);
  return 20;
}

// The offset must be the true file position, or the padding misaligns the pixels. A pixel count
// that disagrees with w × h is written as a 0 × 0 picture without pixels.
size_t artPictureHead(const ArtWriter::Picture& p, size_t offset, uint8_t* to, size_t& pixel_bytes) {
  const size_t px = size_t(p.bm.w > 0 ? p.bm.w : 0) * size_t(p.bm.h > 0 ? p.bm.h : 0);
  const bool whole = p.bm.px.size() == px;  // every target is little-endian (display.h holds it)
  const uint16_t len = uint16_t(std::min(p.name.size(), kArtMaxName));
  const uint32_t w = whole ? uint32_t(p.bm.w) : 0, h = whole ? uint32_t(p.bm.h) : 0;
  size_t at = 0;
  auto put = [&](const void* v, size_t n) {
    std::memcpy(to + at, v, n);
    at += n;
  };
  put(&len, 2), put(p.name.data(), len), put(&w, 4), put(&h, 4);
  while ((offset + at) % 4) to[at++] = 0;  // pixels start 4-aligned in the file
  pixel_bytes = whole ? px * 4 : 0;
  return at;
}

std::vector<uint8_t> ArtWriter::finish(const ArtKey& key) const {
  std::vector<uint8_t> bytes;
  emit(key, [&](const uint8_t* p, size_t n) {
    bytes.insert(bytes.end(), p, p + n);
    return true;
  });
  return bytes;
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
  // The sum is checked before the other fields are used; In then starts past the magic and stops
  // before the sum.
  if (sum != artChecksum(data, n - 8)) return false;
  In in{data, n - 8, 4};
  if (in.get<uint32_t>() != kFormat || in.get<uint64_t>() != key.value()) return false;
  const uint32_t pictures = in.get<uint32_t>();
  for (uint32_t i = 0; i < pictures && in.ok; i++)
    if (!readPicture(in, out)) in.ok = false;
  // Leftover bytes count as damage too, and a failure part way drops the pictures already read.
  if (!in.ok || in.at != in.n) {
    out.pictures.clear();
    return false;
  }
  return true;
}

uint64_t artGeneratorVersion() { return mix(VORMEL_ART_GENERATOR, canvasBackendVersion()); }

}  // namespace vormel
