/*
 * Writes timed messages to a file and reads them back from memory. On the writing side begin puts
 * a header into the buffer, add appends records to an open chunk, drain seals it and at intervals
 * writes the buffer out, and end adds a closing record. A chunk carries its length and CRC-32, so
 * the reader checks it whole before handing out its records. A record stores the time since the
 * one before, so both sides keep a running tick count. Reading is open, then next until it returns
 * false; status and problem then tell why.
 */
#include "net/recording.h"

#include <array>
#include <cmath>
#include <cstring>

namespace vormel {

namespace rec {

namespace {
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();
}  // namespace

// The inversion on entry undoes the one on exit, so a result can be passed back as crc to go on
// with the next piece; add does this with a record's head and data.
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < n; i++) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace rec

namespace {

constexpr uint8_t kMagic[4] = {'V', 'R', 'E', 'C'};
constexpr size_t kChunkHead = 8;   // body length, CRC-32 of the body
// Room kept for the cut or end record: a chunk of its own, the kind, the longest time step, length 0.
constexpr size_t kTail = kChunkHead + 1 + 10 + 1;

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
// A 64-bit value takes up to 10 bytes, which out must have room for.
size_t putVarint(uint8_t* out, uint64_t v) {
  size_t n = 0;
  while (v >= 0x80) out[n++] = uint8_t(v | 0x80), v >>= 7;
  out[n++] = uint8_t(v);
  return n;
}

void put32(uint8_t* o, uint32_t v) {
  o[0] = uint8_t(v >> 24), o[1] = uint8_t(v >> 16), o[2] = uint8_t(v >> 8), o[3] = uint8_t(v);
}

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

uint64_t ticksOf(double t_ms, double start_ms) {
  double d = (t_ms - start_ms) * rec::kTicksPerMs;
  if (!(d > 0)) return 0;
  return d >= 1e15 ? uint64_t(1e15) : uint64_t(std::llround(d));
}

std::string clockText(double ms) {
  long s = long(std::floor(ms / 1000));
  return std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") + std::to_string(s % 60);
}

}  // namespace

// ---- writer

void Recorder::begin(std::unique_ptr<OutFile> f, const RecordHeader& h) {
  file = std::move(f);
  header = h;
  if (header.nick.size() > 24) header.nick.resize(24);
  buf.clear();
  buf.reserve(rec::kBuffer);
  // Bytes 4-5 are the format and 6-7 the length of what follows, both high byte first. The 15 are
  // protocol 1, screen 4, skin 1, start time 8 and nick length 1; with a nick of at most 24 bytes
  // the sum stays within 39 and fits the low byte.
  const uint8_t fixed[] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], 0, uint8_t(rec::kFormat), 0,
                           uint8_t(15 + header.nick.size())};
  buf.insert(buf.end(), fixed, fixed + sizeof fixed);
  buf.push_back(uint8_t(header.protocol_version));
  buf.push_back(uint8_t(header.screen_w >> 8)), buf.push_back(uint8_t(header.screen_w));
  buf.push_back(uint8_t(header.screen_h >> 8)), buf.push_back(uint8_t(header.screen_h));
  buf.push_back(uint8_t(header.skin));
  uint64_t bits = 0;
  std::memcpy(&bits, &header.start_ms, 8);
  for (int i = 7; i >= 0; i--) buf.push_back(uint8_t(bits >> (8 * i)));
  buf.push_back(uint8_t(header.nick.size()));
  buf.insert(buf.end(), header.nick.begin(), header.nick.end());
  header_at = 0;
  chunk_at = SIZE_MAX;
  file_bytes = buf.size();
  last_ticks = 0;
  written_ms = h.start_ms;
  cut = failed = reported = false;
  on = file != nullptr;
}

void Recorder::setProtocol(int v) {
  header.protocol_version = v;
  // The header can be patched while it still waits in buf; writeOut sets header_at to SIZE_MAX,
  // and from then on the file keeps the version it was written with.
  if (header_at != SIZE_MAX) buf[header_at + rec::kHeaderFixed] = uint8_t(v);
}

void Recorder::openChunk() {
  if (chunk_at != SIZE_MAX) return;
  chunk_at = buf.size();
  buf.insert(buf.end(), kChunkHead, 0);
  file_bytes += kChunkHead;
}

void Recorder::closeChunk() {
  if (chunk_at == SIZE_MAX) return;
  const size_t body = buf.size() - chunk_at - kChunkHead;
  // The reader takes a chunk of length 0 for damage, so an empty one is taken back.
  if (body == 0) {
    buf.resize(chunk_at);
    file_bytes -= kChunkHead;
  } else {
    put32(&buf[chunk_at], uint32_t(body));
    put32(&buf[chunk_at + 4], rec::crc32(&buf[chunk_at + kChunkHead], body));
  }
  chunk_at = SIZE_MAX;
}

// Callers close the chunk first: closeChunk fills in its length and checksum, and an open chunk_at
// would point into a cleared buffer. On failure the recorder is already stopped when this returns.
bool Recorder::writeOut() {
  header_at = SIZE_MAX;
  if (buf.empty()) return true;
  // Flushed at once: what the file took is then the system's, and a crash of the app keeps it.
  const bool ok = file && file->write(buf.data(), buf.size()) && file->flush();
  buf.clear();
  if (!ok) {
    failed = true;
    stop();
  }
  return ok;
}

void Recorder::stop() {
  on = false;
  buf.clear();
  chunk_at = header_at = SIZE_MAX;
  if (file) file->close();
  file.reset();
}

void Recorder::add(uint8_t kind, double t_ms, const uint8_t* data, size_t len) {
  if (!on) return;
  if (len > rec::kMaxMessage) len = rec::kMaxMessage;
  // Time never runs backwards: a record stamped earlier than the last one gets a step of 0, where
  // the unsigned dt would otherwise wrap.
  const uint64_t ticks = std::max(last_ticks, ticksOf(t_ms, header.start_ms));
  const uint64_t dt = ticks - last_ticks;
  uint8_t head[1 + 10 + 10];
  head[0] = kind;
  size_t hn = 1;
  hn += putVarint(head + hn, dt);
  hn += putVarint(head + hn, len);
  const size_t size = hn + len;
  const bool marker = kind == rec::cut || kind == rec::end;
  // Room for the cut record is held back under the limit. The markers skip this test, so the
  // nested add cannot come back here.
  if (!marker && file_bytes + size + kChunkHead + kTail > rec::kMaxFile) {
    // The limit: a cut record says so, and the recording stops here.
    add(rec::cut, t_ms, nullptr, 0);
    cut = true;
    closeChunk();
    if (writeOut()) stop();
    return;
  }
  last_ticks = ticks;
  // The buffer must not outgrow its reserved capacity, so it is written out first when the record
  // and a possible new chunk head do not fit.
  if (buf.size() + size + kChunkHead > buf.capacity()) {
    closeChunk();
    if (!writeOut()) return;
  }
  if (size + kChunkHead > buf.capacity()) {
    // Larger than the buffer: a chunk of its own, written at once.
    uint8_t ch[kChunkHead];
    put32(ch, uint32_t(size));
    put32(ch + 4, rec::crc32(data, len, rec::crc32(head, hn)));
    if (!file->write(ch, kChunkHead) || !file->write(head, hn) || !file->write(data, len) || !file->flush()) {
      failed = true;
      stop();
      return;
    }
    file_bytes += kChunkHead + size;
    return;
  }
  openChunk();
  buf.insert(buf.end(), head, head + hn);
  if (len) buf.insert(buf.end(), data, data + len);
  file_bytes += size;
}

void Recorder::drain(double t_ms, bool all) {
  if (!on) return;
  closeChunk();
  if (all || buf.size() >= rec::kWriteAt || t_ms - written_ms >= rec::kFlushMs) {
    written_ms = t_ms;
    writeOut();
  }
}

void Recorder::end(double t_ms) {
  if (!on) return;
  add(rec::end, t_ms, nullptr, 0);
  closeChunk();
  if (!writeOut()) return;
  // A failed write inside add has already stopped the recorder and left file null, hence the test.
  if (file && !file->close()) failed = true;
  file.reset();
  on = false;
}

// ---- reader

void RecordReader::fail(Status s, const std::string& why) {
  status = s;
  const std::string at = " after " + clockText(double(ticks) / rec::kTicksPerMs);
  switch (s) {
    case cut: problem = "The recording was cut at 64 MB" + at + "."; break;
    case truncated: problem = "The replay file ends early" + at + ": replayed as far as it goes."; break;
    case damaged: problem = "The replay file is damaged" + at + " (" + why + "): replayed up to there."; break;
    case not_a_recording: problem = why; break;
    default: break;
  }
  if (unknown_format && s != not_a_recording)
    problem = "Replay format " + std::to_string(header.format) + " is unknown here (this client reads " +
              std::to_string(rec::kFormat) + "). " + problem;
}

// Keeps the pointer without copying, so the bytes must outlive the reader and the records it
// gives.
bool RecordReader::open(const uint8_t* data, size_t size) {
  p = data;
  n = size;
  pos = chunk_end = 0;
  ticks = 0;
  records = 0;
  header = RecordHeader{};
  unknown_format = false;
  problem.clear();
  status = not_a_recording;
  if (n < rec::kHeaderFixed || std::memcmp(p, kMagic, 4) != 0) {
    fail(not_a_recording, n == 0 ? "The replay file is empty." : "This is not a replay file.");
    return false;
  }
  header.format = p[4] << 8 | p[5];
  const size_t hl = size_t(p[6] << 8 | p[7]);
  unknown_format = header.format != rec::kFormat;
  // A header cut short reads as zeros, like a short message.
  auto b = [&](size_t o) -> uint32_t { return o < hl && rec::kHeaderFixed + o < n ? p[rec::kHeaderFixed + o] : 0u; };
  header.protocol_version = int(b(0));
  header.screen_w = int(b(1) << 8 | b(2));
  header.screen_h = int(b(3) << 8 | b(4));
  header.skin = int(b(5));
  uint64_t bits = 0;
  for (size_t i = 0; i < 8; i++) bits = bits << 8 | b(6 + i);
  double start = 0;
  std::memcpy(&start, &bits, 8);
  header.start_ms = std::isfinite(start) ? start : 0;
  const size_t nl = std::min<size_t>(b(14), 24);
  for (size_t i = 0; i < nl && 15 + i < hl; i++) header.nick.push_back(char(b(15 + i)));
  // The stored length decides where the chunks start, so a header longer than the fields read here
  // is skipped whole.
  pos = rec::kHeaderFixed + hl;
  if (pos > n) {
    pos = n;
    fail(truncated, "");
    return false;
  }
  chunk_end = pos;
  status = reading;
  if (unknown_format) fail(reading, "");
  return true;
}

// The cut and end records fill r too but give false, so a caller looping on the result sees just
// the messages and frames.
bool RecordReader::next(Record& r) {
  if (status != reading) return false;
  while (pos >= chunk_end) {
    // Even a file that stops exactly between two chunks is truncated, as an end record would have
    // finished the reading before this point.
    if (pos >= n || n - pos < kChunkHead) {
      fail(truncated, "");
      return false;
    }
    const uint32_t len = get32(p + pos), crc = get32(p + pos + 4);
    if (len == 0 || len > rec::kMaxChunk) {
      fail(damaged, "a chunk of " + std::to_string(len) + " bytes");
      return false;
    }
    if (len > n - pos - kChunkHead) {
      fail(truncated, "");
      return false;
    }
    if (rec::crc32(p + pos + kChunkHead, len) != crc) {
      fail(damaged, "checksum");
      return false;
    }
    pos += kChunkHead;
    chunk_end = pos + len;
  }
  auto varint = [&](uint64_t& v) {
    v = 0;
    // Six bytes, or 42 bits, are the most taken; a longer number makes the record count as
    // damaged.
    for (int shift = 0; shift < 42; shift += 7) {
      if (pos >= chunk_end) return false;
      const uint8_t c = p[pos++];
      v |= uint64_t(c & 0x7F) << shift;
      if (!(c & 0x80)) return true;
    }
    return false;
  };
  const uint8_t kind = p[pos++];
  uint64_t dt = 0, len = 0;
  if (kind != rec::server && kind != rec::client && kind != rec::frame && kind != rec::cut && kind != rec::end) {
    fail(damaged, "record kind " + std::to_string(kind));
    return false;
  }
  if (!varint(dt) || !varint(len) || len > rec::kMaxMessage || len > chunk_end - pos) {
    fail(damaged, "a record's length");
    return false;
  }
  ticks += std::min<uint64_t>(dt, uint64_t(1) << 40);
  r.kind = kind;
  r.t_ms = double(ticks) / rec::kTicksPerMs;
  r.data = p + pos;
  r.len = size_t(len);
  pos += size_t(len);
  records++;
  if (kind == rec::cut) {
    fail(cut, "");
    return false;
  }
  if (kind == rec::end) {
    status = ended;
    if (!unknown_format) problem.clear();
    return false;
  }
  return true;
}

}  // namespace vormel
