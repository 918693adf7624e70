#pragma once
// The start-up art kept between runs. The generator stays the source of truth: a start with no cache,
// or with one that is stale or damaged, draws every picture and writes them all; later starts load them.
//
// File format (little-endian), read and written only by encodeArtCache and decodeArtCache:
//   "VART"  u32 format  u64 key           the key: generator version, art scale and the fonts' checksum
//   u32 pictures, then per picture:  u16 name length, name, u32 w, u32 h, zeros to a multiple of 4 bytes,
//                                    w × h u32 pixels
//   u64 checksum of every byte before it
// Pixels are premultiplied ARGB32, exactly as the generator left them.
#include <cstddef>
#include <cstdint>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace vormel {

inline constexpr size_t kArtMaxName = 0xFFFF;

struct ArtKey {
  uint64_t generator = 0;  // changes with the generator's code
  double scale = 1;        // pixels of art per pixel of the design
  uint64_t fonts = 0;      // checksum of the faces the pictures' text is drawn with
  uint64_t value() const;
};

// The pictures of the file, kept until it is written. A lent picture is not copied: its owner hands it
// back (keep) when done with it, so a first start pays nothing for the cache before its first frame.
struct ArtWriter {
  struct Picture {
    std::string name;
    Bitmap bm;
    bool waiting = false;  // lent, not handed back yet
  };
  std::vector<Picture> pictures;                     // in the order drawn
  std::map<std::string, size_t, std::less<>> names;  // index into pictures
  void add(std::string_view name, const Bitmap& bm);  // a copy; a name already written is left out
  bool lend(std::string_view name);                   // false when the name is written already
  void keep(std::string_view name, Bitmap&& bm);      // a lent picture handed back; others left alone
  // The file, piece by piece (the checksum as it goes); a lent picture never handed back is left out.
  // `out` takes (const uint8_t*, size_t) and returns false to stop.
  template <class Out>
  bool emit(const ArtKey& key, Out&& out) const;
  std::vector<uint8_t> finish(const ArtKey& key) const;
};

// The checksum below, fed in pieces.
struct ArtSum {
  uint64_t lane[4] = {1, 2, 3, 4};
  uint8_t carry[32];
  size_t held = 0, total = 0;
  void feed(const uint8_t* p, size_t n);
  uint64_t done() const;
};

struct ArtCache {
  std::map<std::string, Bitmap, std::less<>> pictures;  // read from the file
  ArtWriter writer;                                     // what this start drew
  bool on = false;      // a place to keep it was given
  bool loaded = false;  // read from a file that verified under the current key
  bool missed = false;  // something was drawn that the file did not hold, so it is written again
  std::set<std::string, std::less<>> taken;  // handed over already: asked again, they are drawn again
};

// A number for a picture's name, in its shortest exact form.
inline std::string artNumber(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The named picture from the cache (handed over: each is asked for once), or drawn by `make` and kept
// for the cache's file: copied, or when `lent` left with the caller, who hands it back (keep).
template <class Make>
Bitmap cachedArt(ArtCache& c, std::string_view name, Make&& make, bool lent = false) {
  if (c.loaded) {
    auto it = c.pictures.find(name);
    if (it != c.pictures.end()) {
      Bitmap b = std::move(it->second);
      c.taken.insert(std::string(name));
      c.pictures.erase(it);
      return b;
    }
    if (c.taken.find(name) != c.taken.end()) return make();  // the file holds it
  }
  Bitmap b = make();
  if (c.on) {
    c.missed = true;
    if (!lent || !c.writer.lend(name)) c.writer.add(name, b);
  }
  return b;
}

// 64-bit checksum for finding damage (not an adversary): four lanes over 8-byte words.
uint64_t artChecksum(const uint8_t* data, size_t n);

// The file's fields before the first picture, and those before a picture's pixels at file offset
// `offset` (its pixels' size in `pixel_bytes`), written to `to`: their length.
size_t artFileHead(const ArtKey& key, uint32_t pictures, uint8_t* to);
size_t artPictureHead(const ArtWriter::Picture& p, size_t offset, uint8_t* to, size_t& pixel_bytes);

template <class Out>
bool ArtWriter::emit(const ArtKey& key, Out&& out) const {
  uint8_t head[32 + kArtMaxName];  // one picture's fields at most: pixels go straight from the picture
  size_t offset = 0;
  ArtSum sum;
  auto send = [&](const uint8_t* p, size_t n) {
    if (n == 0) return true;
    sum.feed(p, n);
    offset += n;
    return bool(out(p, n));
  };
  uint32_t count = 0;
  for (const Picture& p : pictures) count += !p.waiting;
  if (!send(head, artFileHead(key, count, head))) return false;
  for (const Picture& p : pictures) {
    if (p.waiting) continue;
    size_t pixels = 0;
    const size_t n = artPictureHead(p, offset, head, pixels);
    if (!send(head, n) || !send(reinterpret_cast<const uint8_t*>(p.bm.px.data()), pixels)) return false;
  }
  const uint64_t s = sum.done();
  return bool(out(reinterpret_cast<const uint8_t*>(&s), sizeof s));
}

std::vector<uint8_t> encodeArtCache(const ArtKey& key, const std::map<std::string, Bitmap, std::less<>>& pictures);
// False (and `out` left empty) when the bytes are short, damaged, or made under another key.
bool decodeArtCache(const uint8_t* data, size_t n, const ArtKey& key, ArtCache& out);

// The generator's version: a hash of its sources, made by the build.
uint64_t artGeneratorVersion();

}  // namespace vormel
