#pragma once
// Builds server messages byte by byte, as a server writes them (big-endian, payload without prefix).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vormel::test {

struct Msg {
  std::vector<uint8_t> b;
  explicit Msg(char type, int time = 0) : b{uint8_t(time >> 8), uint8_t(time), uint8_t(type)} {}
  Msg& u8(int v) { b.push_back(uint8_t(v)); return *this; }
  Msg& u16(int v) { u8(v >> 8); return u8(v); }
  Msg& u24(int v) { u8(v >> 16); u8(v >> 8); return u8(v); }
  Msg& bytes(std::initializer_list<int> vs) { for (int v : vs) u8(v); return *this; }
  Msg& str(const std::string& s) { for (char c : s) u8(uint8_t(c)); return *this; }
  operator std::vector<uint8_t>() const { return b; }
};

// A setup message with typical values; version < 0 leaves the version byte off (25 bytes).
inline Msg setupMsg(int version = 8, int grd = 16384, int mscps = 411, int sector = 480) {
  Msg m('a');
  m.u24(grd).u16(mscps).u16(sector).u16(130).u8(48).u16(425).u16(50).u16(1200).u16(33).u16(28).u16(430);
  if (version >= 0) m.u8(version);
  return m;
}

// A long-form snake message: head and the first body point in arena units (sent × 5), then deltas.
inline Msg snakeMsg(int id, const std::string& nick, double hx, double hy, double px, double py,
                    std::initializer_list<std::pair<int, int>> deltas = {}, int skin = 3,
                    int ang24 = 0, int wang24 = 0, int sp = 5700, int fam24 = 0) {
  Msg m('s');
  m.u16(id).u24(ang24).u8('0').u24(wang24).u16(sp).u24(fam24).u8(skin);
  m.u24(int(hx * 5)).u24(int(hy * 5)).u8(int(nick.size())).str(nick);
  m.u24(int(px * 5)).u24(int(py * 5));
  for (auto [dx, dy] : deltas) m.u8(dx).u8(dy);
  return m;
}

}  // namespace vormel::test
