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

struct ArtKey {
  uint64_t generator = 0;  // changes with the generator's code
  double scale = 1;        // pixels of art per pixel of the design
  uint64_t fonts = 0;      // checksum of the faces the pictures' text is drawn with
  uint64_t value() const;
};

// The file written picture by picture as the art is drawn, so no picture is held twice meanwhile.
struct ArtWriter {
  ArtWriter();
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  std::set<std::string, std::less<>> names;
  void add(std::string_view name, const Bitmap& bm);  // a name already written is left out
  std::vector<uint8_t> finish(const ArtKey& key);     // the key and count in place, the checksum after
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
// for the cache's file.
template <class Make>
Bitmap cachedArt(ArtCache& c, std::string_view name, Make&& make) {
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
    c.writer.add(name, b);
  }
  return b;
}

// 64-bit checksum for finding damage (not an adversary): four lanes over 8-byte words.
uint64_t artChecksum(const uint8_t* data, size_t n);

std::vector<uint8_t> encodeArtCache(const ArtKey& key, const std::map<std::string, Bitmap, std::less<>>& pictures);
// False (and `out` left empty) when the bytes are short, damaged, or made under another key.
bool decodeArtCache(const uint8_t* data, size_t n, const ArtKey& key, ArtCache& out);

// The generator's version: a hash of its sources, made by the build.
uint64_t artGeneratorVersion();

}  // namespace vormel
