#pragma once
// Every message our server sends, laid out once for both ends: where each field sits, how wide it is
// and how it is scaled, by protocol version where the versions differ. The client's parser reads with
// these layouts and our server writes with them.
//
// Offsets count from the byte after the type letter. The client receives every message behind a
// 2-byte time value, so there the fields start at kFieldsAt; the server's bodies start with the
// letter. Reads past the end give 0, as every read of the byte reader does.
//
// Index: field codes and the reader and writer of one field; then one section per message: setup "a",
// rotations, head steps, fullness "h" and tail "r", snakes "s", leaderboard "l", record "m", death
// "v", pong "p", sectors "w", food "F" "b" "f", eaten food "c", prey "j" and "y".
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/bytes.h"
#include "proto/wire.h"

namespace vormel::proto {

constexpr size_t kFieldsAt = 3;  // time value and letter

// ---- field codes besides Fixed and AngleCode: each has a width, decode and encode

// A whole number; the wire keeps its low bytes (ids, whole positions, colours).
struct Whole {
  int bytes;
  constexpr uint32_t decode(uint32_t v) const { return v; }
  constexpr uint32_t encode(int64_t v) const { return static_cast<uint32_t>(v); }
};

// A count that stops at the ends of its width instead of wrapping (ranks, board lengths).
struct Count {
  int bytes;
  constexpr uint32_t decode(uint32_t v) const { return v; }
  constexpr uint32_t encode(int64_t v) const {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, maxOfBytes(bytes)));
  }
};

// A direction 0 to 9 as its ASCII digit.
struct Digit {
  int bytes = 1;
  constexpr int decode(uint32_t v) const { return static_cast<int>(v) - '0'; }
  constexpr uint32_t encode(int d) const { return static_cast<uint32_t>('0' + std::clamp(d, 0, 9)); }
};

// A short signed step: bias + step × per_unit (head and body steps).
struct Step {
  int bytes;
  double bias, per_unit;
  constexpr double decode(uint32_t v) const { return (static_cast<double>(v) - bias) / per_unit; }
  uint32_t encode(double d) const {
    return static_cast<uint32_t>(safeRound(d * per_unit + bias, 0, maxOfBytes(bytes)));
  }
};

// A position on a coarse grid: origin + step × value.
struct Grid {
  int bytes;
  double origin, step;
  constexpr double decode(uint32_t v) const { return origin + step * v; }
  uint32_t encode(double x) const {
    return static_cast<uint32_t>(safeRound((x - origin) / step, 0, maxOfBytes(bytes)));
  }
  double quant(double x) const { return decode(encode(x)); }
};

constexpr Step kHeadStep{1, kHeadStepBias, 1};  // whole units from the newest point
constexpr Step kBodyStep{1, kBodyStepBias, 2};  // half units from the previous body point
constexpr Grid kPreyGrid{2, 1, 3};              // prey movement positions
constexpr Whole kByte{1}, kId{2};

// A field: its code at an offset. A field of no bytes is absent from that layout and reads 0.
template <class Code>
struct At {
  size_t at;
  Code code;
};

// The field's value in a message as the client holds it, or in a record that starts at `o`.
template <class Code>
inline auto get(const Reader& b, const At<Code>& f, size_t o = kFieldsAt) {
  return f.code.decode(b.uint(o + f.at, f.code.bytes));
}

// A message's fixed part: the letter, then zeroed bytes that each field fills at its offset. Texts,
// rows and bodies are appended after it.
struct Placed {
  Bytes& b;
  size_t base;  // where the fields start
  template <class Code, class V>
  void put(const At<Code>& f, V v) {
    raw(f, f.code.encode(v));
  }
  // A value already in the wire's units.
  template <class Code>
  void raw(const At<Code>& f, uint32_t v) {
    uint8_t* p = b.data() + base + f.at;
    for (int i = f.code.bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
  }
};

// Room for a record of `size` bytes at the end.
inline Placed append(Bytes& b, size_t size) {
  const size_t base = b.size();
  b.resize(base + size);
  return {b, base};
}
inline Placed begin(Bytes& b, uint8_t letter, size_t size) {
  b.push_back(letter);
  return append(b, size);
}

// The bytes a layout's fields take, in the order they are listed: a layout "tiles" when each field
// starts where the one before it ends and the last ends at its size.
struct Span {
  size_t at, bytes;
};
template <class Code>
constexpr Span span(const At<Code>& f) {
  return {f.at, static_cast<size_t>(f.code.bytes)};
}
template <size_t N>
constexpr bool tiles(const std::array<Span, N>& s, size_t size) {
  size_t end = 0;
  for (const Span& f : s) {
    if (f.bytes == 0) continue;
    if (f.at != end) return false;
    end = f.at + f.bytes;
  }
  return end == size;
}

// ---- "a": the game's parameters

struct SetupMsg {
  uint32_t grd = 0, mscps = 0, sector_size = 0;
  uint32_t sectors = 0;  // per side of the arena
  double spangdv = 0, nsp1 = 0, nsp2 = 0, nsp3 = 0, mamu = 0, mamu2 = 0, cst = 0;
  bool has_protocol = false;  // the oldest servers end before it
  int protocol = 0;
};

struct SetupLayout {
  At<Whole> grd{0, {3}}, mscps{3, {2}}, sector_size{5, {2}}, sectors{7, {2}};
  At<Fixed> spangdv{9, kSetupSpangdv}, nsp1{10, kSetupNsp}, nsp2{12, kSetupNsp}, nsp3{14, kSetupNsp},
      mamu{16, kSetupMamu}, mamu2{18, kSetupMamu}, cst{20, kSetupCst};
  At<Whole> protocol{22, kByte};
  size_t size = 23;
  constexpr auto spans() const {
    return std::array{span(grd),  span(mscps), span(sector_size), span(sectors), span(spangdv), span(nsp1),
                      span(nsp2), span(nsp3),  span(mamu),        span(mamu2),   span(cst),     span(protocol)};
  }
};
inline constexpr SetupLayout kSetup{};
static_assert(tiles(kSetup.spans(), kSetup.size));

inline SetupMsg readSetup(const Reader& b) {
  const SetupLayout& L = kSetup;
  SetupMsg m;
  m.grd = get(b, L.grd);
  m.mscps = get(b, L.mscps);
  m.sector_size = get(b, L.sector_size);
  m.sectors = get(b, L.sectors);
  m.spangdv = get(b, L.spangdv);
  m.nsp1 = get(b, L.nsp1);
  m.nsp2 = get(b, L.nsp2);
  m.nsp3 = get(b, L.nsp3);
  m.mamu = get(b, L.mamu);
  m.mamu2 = get(b, L.mamu2);
  m.cst = get(b, L.cst);
  m.has_protocol = b.n > kFieldsAt + L.protocol.at;
  if (m.has_protocol) m.protocol = static_cast<int>(get(b, L.protocol));
  return m;
}

inline void writeSetup(Bytes& b, const SetupMsg& m) {
  const SetupLayout& L = kSetup;
  Placed o = begin(b, 'a', m.has_protocol ? L.size : L.protocol.at);
  o.put(L.grd, m.grd);
  o.put(L.mscps, m.mscps);
  o.put(L.sector_size, m.sector_size);
  o.put(L.sectors, m.sectors);
  o.put(L.spangdv, m.spangdv);
  o.put(L.nsp1, m.nsp1);
  o.put(L.nsp2, m.nsp2);
  o.put(L.nsp3, m.nsp3);
  o.put(L.mamu, m.mamu);
  o.put(L.mamu2, m.mamu2);
  o.put(L.cst, m.cst);
  if (m.has_protocol) o.put(L.protocol, m.protocol);
}

// ---- rotations "e", "E", "3", "4", "5": the snake, then the fields of the version's motion table (wire.h)

struct RotationLayout {
  At<Whole> id{0, kId};
  size_t motion = 2;  // where the motion fields start
};
inline constexpr RotationLayout kRotation{};

struct RotationMsg {
  uint32_t id = 0;
  bool known = false;  // the letter and length name a form of the version's table
  Motion motion;
};

inline RotationMsg readRotation(const Reader& b, int version, uint8_t letter, size_t n) {
  const MotionTable& t = rotationTable(version);
  const char* row = motionRow(t, letter, n);
  RotationMsg m;
  m.id = get(b, kRotation.id);
  m.known = row != nullptr;
  m.motion = readMotion(b, kFieldsAt + kRotation.motion, row, t);
  return m;
}

// Writes the shortest form of the version's table that carries at least what motion's has_ flags
// ask for; returns the motion bits the form carries (it may carry more), 0 when none does.
inline int writeRotation(Bytes& b, int version, const RotationMsg& m) {
  const MotionTable& t = rotationTable(version);
  const Motion& v = m.motion;
  const int bits = (v.has_dir ? kMotionDir : 0) | (v.has_ang ? kMotionAng : 0) |
                   (v.has_wang ? kMotionWang : 0) | (v.has_sp ? kMotionSp : 0);
  const MotionForm f = shortestForm(t, bits, v.dir);
  if (!f.row) return 0;
  Placed o = begin(b, f.letter, kRotation.motion);
  o.put(kRotation.id, m.id);
  Writer w{b};
  writeMotion(w, f.row, t, v.dir, v.ang, v.wang, v.sp);
  return motionBits(f.row);
}

// ---- head steps "g", "n" (growing): the new newest point; from version 3 "G", "N" give it as a step
// from the one before

struct HeadLayout {
  At<Whole> id{0, kId};
  At<Fixed> x, y, fam;                  // the point, and the fullness of a growing snake
  bool has_steps;                       // "G" and "N" are steps
  At<Step> dx{2, kHeadStep}, dy{3, kHeadStep};
  At<Fixed> step_fam{4, kFraction};
};
inline constexpr HeadLayout kHeadV2{{0, kId}, {2, kCoord5}, {5, kCoord5}, {8, kFraction}, false};
inline constexpr HeadLayout kHeadV3{{0, kId}, {2, kCoordWhole}, {4, kCoordWhole}, {6, kFraction}, true};
static_assert(tiles(std::array{span(kHeadV2.id), span(kHeadV2.x), span(kHeadV2.y), span(kHeadV2.fam)}, 11));
static_assert(tiles(std::array{span(kHeadV3.id), span(kHeadV3.x), span(kHeadV3.y), span(kHeadV3.fam)}, 9));
static_assert(tiles(std::array{span(kHeadV3.id), span(kHeadV3.dx), span(kHeadV3.dy), span(kHeadV3.step_fam)}, 7));

inline const HeadLayout& headLayout(int version) { return version >= 3 ? kHeadV3 : kHeadV2; }

struct HeadMsg {
  uint32_t id = 0;
  bool grow = false;
  bool step = false;  // x, y are a step from the newest point, not the point
  double x = 0, y = 0;
  double fam = 0;     // growing forms only
};

template <const HeadLayout& L>
HeadMsg readHeadIn(const Reader& b, uint8_t letter) {
  HeadMsg m;
  m.id = get(b, L.id);
  m.grow = letter == 'n' || letter == 'N';
  m.step = L.has_steps && (letter == 'G' || letter == 'N');
  if (m.step) {
    m.x = get(b, L.dx);
    m.y = get(b, L.dy);
    if (m.grow) m.fam = get(b, L.step_fam);
  } else {
    m.x = get(b, L.x);
    m.y = get(b, L.y);
    if (m.grow) m.fam = get(b, L.fam);
  }
  return m;
}

// The most frequent message: each version's layout is a constant of its own reader, so its offsets
// and scalings fold into the code.
inline HeadMsg readHead(const Reader& b, int version, uint8_t letter) {
  return version >= 3 ? readHeadIn<kHeadV3>(b, letter) : readHeadIn<kHeadV2>(b, letter);
}

// The form our server sends for a head at (x, y) after the newest point (prev_x, prev_y): a step when
// the version has them and the step between the two points as the client holds them fits its byte.
inline HeadMsg headForm(int version, uint32_t id, bool grow, double x, double y, double prev_x, double prev_y,
                        double fam) {
  const HeadLayout& L = headLayout(version);
  HeadMsg m{id, grow, false, x, y, fam};
  if (!L.has_steps) return m;
  const int64_t ix = L.x.code.encode(x), iy = L.y.code.encode(y);
  const int64_t dx = ix - L.x.code.encode(prev_x), dy = iy - L.y.code.encode(prev_y);
  const int64_t lo = -kHeadStepBias, hi = static_cast<int64_t>(maxOfBytes(L.dx.code.bytes)) - kHeadStepBias;
  if (dx >= lo && dx <= hi && dy >= lo && dy <= hi) {
    m.step = true;
    m.x = static_cast<double>(dx);
    m.y = static_cast<double>(dy);
  }
  return m;
}

inline void writeHead(Bytes& b, int version, const HeadMsg& m) {
  const HeadLayout& L = headLayout(version);
  const bool step = m.step && L.has_steps;
  const uint8_t letter = step ? (m.grow ? 'N' : 'G') : (m.grow ? 'n' : 'g');
  const At<Fixed>& fam = step ? L.step_fam : L.fam;
  Placed o = begin(b, letter, m.grow ? fam.at + fam.code.bytes : fam.at);
  o.put(L.id, m.id);
  if (step) {
    o.put(L.dx, m.x);
    o.put(L.dy, m.y);
  } else {
    o.put(L.x, m.x);
    o.put(L.y, m.y);
  }
  if (m.grow) o.put(fam, m.fam);
}

// ---- "h": a snake's fullness; "r": its tail point retired (older servers leave out the fullness)

struct FullnessLayout {
  At<Whole> id{0, kId};
  At<Fixed> fam{2, kFraction};
  size_t size = 5;
  size_t tail_fam_from = 4;  // a tail message this long carries the fullness
};
inline constexpr FullnessLayout kFullness{};
static_assert(tiles(std::array{span(kFullness.id), span(kFullness.fam)}, kFullness.size));

struct FullnessMsg {
  uint32_t id = 0;
  bool has_fam = false;
  double fam = 0;
};

inline FullnessMsg readFullness(const Reader& b) { return {get(b, kFullness.id), true, get(b, kFullness.fam)}; }
inline FullnessMsg readTail(const Reader& b, size_t n) {
  FullnessMsg m{get(b, kFullness.id), n >= kFullness.tail_fam_from, 0};
  if (m.has_fam) m.fam = get(b, kFullness.fam);
  return m;
}

inline void writeFullness(Bytes& b, uint8_t letter, const FullnessMsg& m) {
  Placed o = begin(b, letter, m.has_fam ? kFullness.size : kFullness.fam.at);
  o.put(kFullness.id, m.id);
  if (m.has_fam) o.put(kFullness.fam, m.fam);
}

// ---- "s": a snake enters the view with its whole body; up to 6 bytes it leaves the view instead

struct SnakeLayout {
  At<Whole> id{0, kId};
  At<AngleCode> ang{2, kAngle24};
  At<Digit> dir{5, {}};
  At<AngleCode> wang{6, kAngle24};
  At<Fixed> sp{9, kSpeed1000}, fam{11, kFraction};
  At<Whole> skin{14, kByte};
  At<Fixed> x{15, kCoord5}, y{18, kCoord5};  // the head
  At<Whole> name_len{21, kByte};
  size_t size = 22;  // then the name, then the body
  // The body from the tail: the tail point, then a step to each further point.
  At<Fixed> tail_x{0, kCoord5}, tail_y{3, kCoord5};
  size_t tail_size = 6;
  At<Step> step_x{0, kBodyStep}, step_y{1, kBodyStep};
  size_t step_size = 2;
  size_t gone_max = 6;  // an "s" this short or shorter is SnakeGone
  constexpr auto spans() const {
    return std::array{span(id), span(ang), span(dir), span(wang), span(sp),
                      span(fam), span(skin), span(x), span(y), span(name_len)};
  }
};
inline constexpr SnakeLayout kSnake{};
static_assert(tiles(kSnake.spans(), kSnake.size));
static_assert(tiles(std::array{span(kSnake.tail_x), span(kSnake.tail_y)}, kSnake.tail_size));
static_assert(tiles(std::array{span(kSnake.step_x), span(kSnake.step_y)}, kSnake.step_size));

struct SnakeMsg {
  uint32_t id = 0;
  double ang = 0;
  int dir = 0;
  double wang = 0, sp = 0, fam = 0;
  uint32_t skin = 0;
  double x = 0, y = 0;
  std::string_view name;  // cut at the end of the message
  size_t body_at = 0;     // read: where the body starts in the message
};

inline SnakeMsg readSnake(const Reader& b) {
  const SnakeLayout& L = kSnake;
  SnakeMsg m;
  m.id = get(b, L.id);
  m.ang = get(b, L.ang);
  m.dir = get(b, L.dir);
  m.wang = get(b, L.wang);
  m.sp = get(b, L.sp);
  m.fam = get(b, L.fam);
  m.skin = get(b, L.skin);
  m.x = get(b, L.x);
  m.y = get(b, L.y);
  const size_t k = get(b, L.name_len);
  m.name = b.view(kFieldsAt + L.size, k);
  m.body_at = kFieldsAt + L.size + k;
  return m;
}

// Writes the snake with the body `pts` (tail first; anything with x and y). Each step is taken from
// the point before as the client will hold it, so rounding never adds up along the body.
template <class Point>
void writeSnake(Bytes& b, const SnakeMsg& m, const Point* pts, size_t npts) {
  const SnakeLayout& L = kSnake;
  Placed o = begin(b, 's', L.size);
  o.put(L.id, m.id);
  o.put(L.ang, m.ang);
  o.put(L.dir, m.dir);
  o.put(L.wang, m.wang);
  o.put(L.sp, m.sp);
  o.put(L.fam, m.fam);
  o.put(L.skin, m.skin);
  o.put(L.x, m.x);
  o.put(L.y, m.y);
  const std::string_view name = m.name.substr(0, maxOfBytes(L.name_len.code.bytes));
  o.put(L.name_len, name.size());
  Writer{b}.text(name);
  if (npts == 0) return;
  Placed t = append(b, L.tail_size);
  t.put(L.tail_x, pts[0].x);
  t.put(L.tail_y, pts[0].y);
  double cx = L.tail_x.code.quant(pts[0].x), cy = L.tail_y.code.quant(pts[0].y);
  for (size_t i = 1; i < npts; ++i) {
    const uint32_t bx = L.step_x.code.encode(pts[i].x - cx), by = L.step_y.code.encode(pts[i].y - cy);
    b.push_back(static_cast<uint8_t>(bx));
    b.push_back(static_cast<uint8_t>(by));
    cx += L.step_x.code.decode(bx);
    cy += L.step_y.code.decode(by);
  }
}

struct SnakeGoneLayout {
  At<Whole> id{0, kId}, died{2, kByte};  // died: 1
  size_t size = 3;
};
inline constexpr SnakeGoneLayout kSnakeGone{};
static_assert(tiles(std::array{span(kSnakeGone.id), span(kSnakeGone.died)}, kSnakeGone.size));

struct SnakeGoneMsg {
  uint32_t id = 0;
  bool died = false;
};

inline SnakeGoneMsg readSnakeGone(const Reader& b) { return {get(b, kSnakeGone.id), get(b, kSnakeGone.died) == 1}; }
inline void writeSnakeGone(Bytes& b, const SnakeGoneMsg& m) {
  Placed o = begin(b, 's', kSnakeGone.size);
  o.put(kSnakeGone.id, m.id);
  o.put(kSnakeGone.died, m.died ? 1 : 0);
}

// ---- "l": the leaderboard, then its rows back to back

struct BoardLayout {
  At<Count> own{0, {1}};  // the player's row, 0 when not on the board
  At<Count> rank{1, {2}}, count{3, {2}};
  size_t size = 5;
};
struct BoardRowLayout {
  At<Count> sct{0, {2}};
  At<Fixed> fam{2, kFraction};
  At<Whole> cv{5, kByte}, name_len{6, kByte};
  size_t size = 7;  // then the name
};
inline constexpr BoardLayout kBoard{};
inline constexpr BoardRowLayout kBoardRow{};
static_assert(tiles(std::array{span(kBoard.own), span(kBoard.rank), span(kBoard.count)}, kBoard.size));
static_assert(tiles(std::array{span(kBoardRow.sct), span(kBoardRow.fam), span(kBoardRow.cv), span(kBoardRow.name_len)},
                    kBoardRow.size));

struct BoardMsg {
  int64_t own = 0, rank = 0, count = 0;
  size_t rows_at = 0;  // read: where the first row starts
};
struct BoardRowMsg {
  int64_t sct = 0;
  double fam = 0;
  int64_t cv = 0;
  std::string_view name;
};

inline BoardMsg readBoard(const Reader& b) {
  return {get(b, kBoard.own), get(b, kBoard.rank), get(b, kBoard.count), kFieldsAt + kBoard.size};
}
// The row at `o` when a whole row's fixed part is left; `o` moves on to the next row.
inline bool readBoardRow(const Reader& b, size_t& o, BoardRowMsg& r) {
  const BoardRowLayout& L = kBoardRow;
  if (o + L.size > b.n) return false;
  r.sct = get(b, L.sct, o);
  r.fam = get(b, L.fam, o);
  r.cv = get(b, L.cv, o);
  const size_t k = get(b, L.name_len, o);
  r.name = b.view(o + L.size, k);
  o += L.size + k;
  return true;
}

inline void writeBoard(Bytes& b, const BoardMsg& m) {
  Placed o = begin(b, 'l', kBoard.size);
  o.put(kBoard.own, m.own);
  o.put(kBoard.rank, m.rank);
  o.put(kBoard.count, m.count);
}
inline void writeBoardRow(Bytes& b, const BoardRowMsg& r) {
  const BoardRowLayout& L = kBoardRow;
  Placed o = append(b, L.size);
  o.put(L.sct, r.sct);
  o.put(L.fam, r.fam);
  o.put(L.cv, r.cv);
  const std::string_view name = r.name.substr(0, maxOfBytes(L.name_len.code.bytes));
  o.put(L.name_len, name.size());
  Writer{b}.text(name);
}

// ---- "m": the day's longest snake, then its name and the message its owner left

struct RecordLayout {
  At<Count> sct{0, {3}};
  At<Fixed> fam{3, kFraction};
  At<Whole> name_len{6, kByte};
  size_t size = 7;  // then the name, and the message to the end
};
inline constexpr RecordLayout kRecord{};
static_assert(tiles(std::array{span(kRecord.sct), span(kRecord.fam), span(kRecord.name_len)}, kRecord.size));

struct RecordMsg {
  int64_t sct = 0;
  double fam = 0;
  std::string_view name, message;
};

inline RecordMsg readRecord(const Reader& b) {
  const RecordLayout& L = kRecord;
  RecordMsg m;
  m.sct = get(b, L.sct);
  m.fam = get(b, L.fam);
  const size_t k = get(b, L.name_len), at = kFieldsAt + L.size;
  m.name = b.view(at, k);
  if (b.n > at + k) m.message = b.view(at + k, b.n - at - k);
  return m;
}

inline void writeRecord(Bytes& b, const RecordMsg& m) {
  const RecordLayout& L = kRecord;
  Placed o = begin(b, 'm', L.size);
  o.put(L.sct, m.sct);
  o.put(L.fam, m.fam);
  const std::string_view name = m.name.substr(0, maxOfBytes(L.name_len.code.bytes));
  o.put(L.name_len, name.size());
  Writer w{b};
  w.text(name);
  w.text(m.message);
}

// ---- "v": the player's death, by its code (2: the victory message was taken); "p": a ping's answer

struct DeathLayout {
  At<Whole> code{0, kByte};
  size_t size = 1;
};
inline constexpr DeathLayout kDeath{};

inline int readDeath(const Reader& b) { return static_cast<int>(get(b, kDeath.code)); }
inline void writeDeath(Bytes& b, int code) { begin(b, 'v', kDeath.size).put(kDeath.code, code); }
inline void writePong(Bytes& b) { begin(b, 'p', 0); }

// ---- "w": a sector left the client's area; before version 8 behind a flag (1: nothing to do) with
// 2-byte coordinates

struct SectorGoneLayout {
  At<Whole> flag, sx, sy;
  size_t size;
};
inline constexpr SectorGoneLayout kSectorGoneV8{{0, {0}}, {0, kByte}, {1, kByte}, 2};
inline constexpr SectorGoneLayout kSectorGoneV2{{0, kByte}, {1, kId}, {3, kId}, 5};
static_assert(tiles(std::array{span(kSectorGoneV8.flag), span(kSectorGoneV8.sx), span(kSectorGoneV8.sy)}, 2));
static_assert(tiles(std::array{span(kSectorGoneV2.flag), span(kSectorGoneV2.sx), span(kSectorGoneV2.sy)}, 5));

inline const SectorGoneLayout& sectorGoneLayout(int version) { return version >= 8 ? kSectorGoneV8 : kSectorGoneV2; }

struct SectorGoneMsg {
  bool skip = false;  // the flag says there is nothing to do
  uint32_t sx = 0, sy = 0;
};

inline SectorGoneMsg readSectorGone(const Reader& b, int version) {
  const SectorGoneLayout& L = sectorGoneLayout(version);
  return {get(b, L.flag) == 1, get(b, L.sx), get(b, L.sy)};
}
inline void writeSectorGone(Bytes& b, int version, const SectorGoneMsg& m) {
  const SectorGoneLayout& L = sectorGoneLayout(version);
  Placed o = begin(b, 'w', L.size);
  o.put(L.flag, m.skip ? 1 : 0);
  o.put(L.sx, m.sx);
  o.put(L.sy, m.sy);
}

// ---- "F": a sector's pellets, records back to back; "b", "f": one pellet (fast to appear, or not)

struct FoodLayout {
  At<Whole> cv{0, kByte}, x{1, kId}, y{3, kId};
  At<Fixed> sz{5, kSize5};
  size_t size = 6;
  size_t one_from = 5;  // a shorter "b" or "f" adds nothing
};
inline constexpr FoodLayout kFood{};
static_assert(tiles(std::array{span(kFood.cv), span(kFood.x), span(kFood.y), span(kFood.sz)}, kFood.size));

struct FoodMsg {
  uint32_t cv = 0;
  uint32_t x = 0, y = 0;
  double sz = 0;
};

// The pellet record at `o` (the single pellet of "b" and "f" is at kFieldsAt).
inline FoodMsg readFood(const Reader& b, size_t o = kFieldsAt) {
  return {get(b, kFood.cv, o), get(b, kFood.x, o), get(b, kFood.y, o), get(b, kFood.sz, o)};
}

inline void placeFood(Placed o, const FoodRec& f) {
  o.put(kFood.cv, f.cv);
  o.put(kFood.x, f.x);
  o.put(kFood.y, f.y);
  o.raw(kFood.sz, f.szb);
}
inline void writeFood(Bytes& b, bool fast, const FoodRec& f) { placeFood(begin(b, fast ? 'b' : 'f', kFood.size), f); }
inline void writeSectorFood(Bytes& b, const FoodRec* f, size_t n) {
  Placed o = begin(b, 'F', kFood.size * n);
  for (size_t i = 0; i < n; ++i) placeFood({b, o.base + i * kFood.size}, f[i]);
}

// ---- "c": a pellet eaten, and by which snake when one did

struct EatenLayout {
  At<Whole> x{0, kId}, y{2, kId}, eater{4, kId};
  size_t size = 6;  // without the eater: 4
};
inline constexpr EatenLayout kEaten{};
static_assert(tiles(std::array{span(kEaten.x), span(kEaten.y), span(kEaten.eater)}, kEaten.size));

struct EatenMsg {
  uint32_t x = 0, y = 0;
  bool has_eater = false;
  uint32_t eater = 0;
};

inline EatenMsg readEaten(const Reader& b, size_t n) {
  EatenMsg m{get(b, kEaten.x), get(b, kEaten.y), n > kEaten.eater.at, 0};
  if (m.has_eater) m.eater = get(b, kEaten.eater);
  return m;
}
inline void writeEaten(Bytes& b, const EatenMsg& m) {
  Placed o = begin(b, 'c', m.has_eater ? kEaten.size : kEaten.eater.at);
  o.put(kEaten.x, m.x);
  o.put(kEaten.y, m.y);
  if (m.has_eater) o.put(kEaten.eater, m.eater);
}

// ---- "j": a prey moves: its position on a grid of 3, then the motion fields of prey (wire.h)

struct PreyMoveLayout {
  At<Whole> id{0, kId};
  At<Grid> x{2, kPreyGrid}, y{4, kPreyGrid};
  size_t motion = 6;
};
inline constexpr PreyMoveLayout kPreyMoveMsg{};
static_assert(tiles(std::array{span(kPreyMoveMsg.id), span(kPreyMoveMsg.x), span(kPreyMoveMsg.y)}, kPreyMoveMsg.motion));
static_assert(kPreyMoveMsg.motion - kRotation.motion == kPreyMoveExtra);

struct PreyMoveMsg {
  uint32_t id = 0;
  double x = 0, y = 0;
  Motion motion;
};

inline PreyMoveMsg readPreyMove(const Reader& b, size_t n) {
  const MotionTable& t = preyMoveTable();
  return {get(b, kPreyMoveMsg.id), get(b, kPreyMoveMsg.x), get(b, kPreyMoveMsg.y),
          readMotion(b, kFieldsAt + kPreyMoveMsg.motion, motionRow(t, 'j', n), t)};
}
// Writes every motion field.
inline void writePreyMove(Bytes& b, const PreyMoveMsg& m) {
  Placed o = begin(b, 'j', kPreyMoveMsg.motion);
  o.put(kPreyMoveMsg.id, m.id);
  o.put(kPreyMoveMsg.x, m.x);
  o.put(kPreyMoveMsg.y, m.y);
  const MotionTable& t = preyMoveTable();
  const Motion& v = m.motion;
  const int all = kMotionDir | kMotionAng | kMotionWang | kMotionSp;
  Writer w{b};
  writeMotion(w, shortestForm(t, all, v.dir).row, t, v.dir, v.ang, v.wang, v.sp);
}

// ---- "y": 2 bytes remove a prey, 4 say which snake ate it, longer ones add it

struct PreyLayout {
  At<Whole> id{0, kId}, cv{2, kByte};
  At<Fixed> x{3, kCoord5}, y{6, kCoord5}, sz{9, kSize5};
  At<Digit> dir{10, {}};
  At<AngleCode> wang{11, kAngle24}, ang{14, kAngle24};
  At<Fixed> sp{17, kSpeed1000};
  size_t size = 19;
  At<Whole> eater{2, kId};
  size_t gone_size = 2, eaten_size = 4;
  constexpr auto spans() const {
    return std::array{span(id), span(cv), span(x), span(y), span(sz), span(dir), span(wang), span(ang), span(sp)};
  }
};
inline constexpr PreyLayout kPrey{};
static_assert(tiles(kPrey.spans(), kPrey.size));
static_assert(tiles(std::array{span(kPrey.id), span(kPrey.eater)}, kPrey.eaten_size));

struct PreyMsg {
  uint32_t id = 0, cv = 0;
  double x = 0, y = 0, sz = 0;
  int dir = 0;
  double wang = 0, ang = 0, sp = 0;
};

inline uint32_t readPreyId(const Reader& b) { return get(b, kPrey.id); }
inline uint32_t readPreyEater(const Reader& b) { return get(b, kPrey.eater); }
inline PreyMsg readPrey(const Reader& b) {
  const PreyLayout& L = kPrey;
  return {get(b, L.id), get(b, L.cv),   get(b, L.x),   get(b, L.y), get(b, L.sz),
          get(b, L.dir), get(b, L.wang), get(b, L.ang), get(b, L.sp)};
}

inline void writePrey(Bytes& b, const PreyMsg& m) {
  const PreyLayout& L = kPrey;
  Placed o = begin(b, 'y', L.size);
  o.put(L.id, m.id);
  o.put(L.cv, m.cv);
  o.put(L.x, m.x);
  o.put(L.y, m.y);
  o.put(L.sz, m.sz);
  o.put(L.dir, m.dir);
  o.put(L.wang, m.wang);
  o.put(L.ang, m.ang);
  o.put(L.sp, m.sp);
}
inline void writePreyGone(Bytes& b, uint32_t id) { begin(b, 'y', kPrey.gone_size).put(kPrey.id, id); }
inline void writePreyEaten(Bytes& b, uint32_t id, uint32_t eater) {
  Placed o = begin(b, 'y', kPrey.eaten_size);
  o.put(kPrey.id, id);
  o.put(kPrey.eater, eater);
}

}  // namespace vormel::proto
