// The recording's writer when the app dies or the disk says no (what a crash leaves, a write that fails
// mid-game, a message right at the size limit), and the reader just inside and just past each limit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/recording.h"
#include "test_platform.h"

namespace vormel {
namespace {

// One file in memory. Written bytes wait in the app's buffer until a flush hands them to the system, as
// stdio's do: a crash keeps only `system`. Writes or flushes fail from a chosen call on.
struct OneFile : Files {
  std::vector<uint8_t> system, pending;
  int writes = 0, flushes = 0;
  int fail_write = 0, fail_flush = 0;  // from this call on (counted from 1); 0: never
  struct Out : OutFile {
    OneFile* f;
    bool write(const uint8_t* d, size_t n) override {
      if (f->fail_write && ++f->writes >= f->fail_write) return false;
      f->pending.insert(f->pending.end(), d, d + n);
      return true;
    }
    bool flush() override {
      if (f->fail_flush && ++f->flushes >= f->fail_flush) return false;
      if (!f->fail_flush) f->flushes++;
      f->system.insert(f->system.end(), f->pending.begin(), f->pending.end());
      f->pending.clear();
      return true;
    }
    bool close() override { return flush(); }
  };
  std::unique_ptr<OutFile> create(const std::string&) override {
    auto o = std::make_unique<Out>();
    o->f = this;
    return o;
  }
  bool read(const std::string&, size_t, std::vector<uint8_t>& out) override {
    out = system;
    return true;
  }
};

struct Read {
  RecordReader::Status status;
  size_t records = 0;
  double last_ms = -1;  // the newest record's time since the start
};

Read readBack(const std::vector<uint8_t>& file) {
  RecordReader rd;
  Record r;
  Read out{};
  if (rd.open(file.data(), file.size()))
    while (rd.next(r)) out.records++, out.last_ms = r.t_ms;
  out.status = rd.status;
  return out;
}

// A game on the writer's own: per 16 ms frame a server message and the frame record, then the drain the
// frame loop does. `check` sees the recorder after each frame.
template <class Check>
void play(Recorder& rec, OneFile& fs, double ms, Check check) {
  RecordHeader h;
  h.start_ms = 1000;
  rec.begin(fs.create("f"), h);
  const std::vector<uint8_t> msg(60, 'g');
  for (double t = 1000; t <= 1000 + ms; t += 16) {
    rec.add(rec::server, t, msg.data(), msg.size());
    rec.add(rec::frame, t + 1, nullptr, 0);
    rec.drain(t + 1);
    check(t + 1 - 1000);
  }
}

TEST(RecordingWriter, ACrashKeepsTheGameUpToItsLastSecond) {
  // The edge of the interval: nothing goes to the system just before a second has passed, all of it at.
  {
    OneFile fs;
    Recorder rec;
    rec.begin(fs.create("f"), RecordHeader{});
    const uint8_t b[3] = {1, 2, 3};
    struct Step {
      double t;
      int flushes;
    } steps[] = {{999.9, 0}, {1000, 1}, {1500, 1}, {1999.9, 1}, {2000, 2}, {2000.1, 2}, {3000, 3}};
    for (const Step& s : steps) {
      rec.add(rec::server, s.t, b, 3);
      rec.drain(s.t);
      EXPECT_EQ(fs.flushes, s.flushes) << s.t;
      EXPECT_TRUE(fs.pending.empty()) << s.t;
    }
  }
  // Five seconds of play: whenever the app dies, the file reads as cut and holds all but the last second.
  OneFile fs;
  Recorder rec;
  play(rec, fs, 5000, [&](double at) {
    Read r = readBack(fs.system);
    if (at < 1000) return;
    ASSERT_EQ(r.status, RecordReader::truncated) << at;
    ASSERT_GE(r.last_ms, at - 1000) << at;
  });
  EXPECT_LT(fs.flushes, 8);  // about once a second, not once a frame
}

TEST(RecordingWriter, AWriteOrFlushThatFailsMidGameStopsAndKeepsWhatWentBefore) {
  struct Case {
    int fail_write, fail_flush;
  } cases[] = {{3, 0}, {0, 3}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "write " << c.fail_write << " flush " << c.fail_flush);
    test::TestGame g;
    OneFile fs;
    fs.fail_write = c.fail_write, fs.fail_flush = c.fail_flush;
    g.tp.pf.files = &fs;
    g.tp.pf.record_path = "last_game.vrec";
    Main& m = *g.m;
    m.beginRecording(3);
    const std::vector<uint8_t> msg(60, 'g');
    double stopped_at = -1;
    for (int i = 0; i < 400; i++) {
      m.net.rec.add(rec::server, g.tp.clock.t, msg.data(), msg.size());
      g.frame(16);
      m.writeRecording();
      if (!m.net.rec.on && stopped_at < 0) stopped_at = g.tp.clock.t;
    }
    EXPECT_TRUE(m.net.rec.failed);
    EXPECT_GT(stopped_at, 0);
    m.resetGame();  // ends nothing more: the recording stopped
    Read r = readBack(fs.system);
    EXPECT_TRUE(r.status == RecordReader::truncated || r.status == RecordReader::not_a_recording);
    if (c.fail_write == 1) EXPECT_EQ(r.records, 0u);
    else EXPECT_GT(r.records, 60u);  // the seconds that were written read back whole
    int said = 0;
    for (auto& l : g.tp.log.lines) said += l.find("could not be written") != std::string::npos;
    EXPECT_EQ(said, 1);
  }
}

// A message that takes the file right up to 64 MB still leaves room for the record that closes it,
// whatever time has passed before that record, and the limit is not kept needlessly far off.
TEST(RecordingWriter, AMessageAtTheSizeLimitLeavesRoomForTheClosingRecord) {
  const double gaps[] = {16, 9 * 3600e3, 40 * 86400e3};
  for (double gap : gaps) {
    for (bool closed_by_end : {false, true}) {
      size_t closest = SIZE_MAX;
      for (size_t len = 100; len <= 200; len++) {
        SCOPED_TRACE(testing::Message() << "gap " << gap << " len " << len << " end " << closed_by_end);
        OneFile fs;
        Recorder rec;
        rec.begin(fs.create("f"), RecordHeader{});
        rec.drain(0.0, true);
        rec.file_bytes = rec::kMaxFile - 200;  // as if a long game had filled the file up to here
        const std::vector<uint8_t> msg(len, 'x');
        rec.add(rec::server, 16, msg.data(), msg.size());
        size_t taken = rec.on;
        if (rec.on) closest = std::min(closest, rec::kMaxFile - rec.file_bytes);
        rec.drain(16.0);
        if (!closed_by_end) {
          rec.add(rec::server, 16 + gap, msg.data(), 5);
          taken += rec.on;
        }
        const bool ends = rec.on;
        rec.end(17 + gap);
        ASSERT_LE(rec.file_bytes, rec::kMaxFile);
        Read r = readBack(fs.system);
        EXPECT_EQ(r.records, taken);
        EXPECT_EQ(r.status, ends ? RecordReader::ended : RecordReader::cut);
      }
      EXPECT_LE(closest, 32u) << gap;  // the last message taken ends within the closing record's room
    }
  }
}

// ---- the reader, just inside and just past each of its limits

std::vector<uint8_t> headerBytes() {
  OneFile fs;
  Recorder rec;
  rec.begin(fs.create("f"), RecordHeader{});
  rec.drain(0.0, true);
  return fs.system;
}

void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}

// A varint of `bytes` bytes for v (padded with continuation bytes, as a writer may).
void varint(std::vector<uint8_t>& o, uint64_t v, size_t bytes) {
  for (size_t i = 0; i + 1 < bytes; i++, v >>= 7) o.push_back(uint8_t(0x80 | (v & 0x7F)));
  o.push_back(uint8_t(v & 0x7F));
}

void record(std::vector<uint8_t>& body, uint64_t dt, size_t dt_bytes, size_t len, size_t len_bytes) {
  body.push_back(rec::server);
  varint(body, dt, dt_bytes);
  varint(body, len, len_bytes);
  body.insert(body.end(), len, 'r');
}

std::vector<uint8_t> fileOf(const std::vector<uint8_t>& body, uint32_t stated_len = 0) {
  auto f = headerBytes();
  put32(f, stated_len ? stated_len : uint32_t(body.size()));
  put32(f, rec::crc32(body.data(), body.size()));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

TEST(RecordingReader, EachLimitHoldsJustInsideAndFailsJustPast) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> file;
    RecordReader::Status status;
    size_t records;
  };
  auto chunkOf = [](size_t total) {  // a chunk body of exactly `total` bytes: a largest record, then the rest
    std::vector<uint8_t> b;
    record(b, 1, 1, rec::kMaxMessage, 4);
    record(b, 1, 1, total - b.size() - 6, 4);
    return fileOf(b);
  };
  const Case cases[] = {
      {"largest message", [] { std::vector<uint8_t> b; record(b, 1, 1, rec::kMaxMessage, 4); return fileOf(b); },
       RecordReader::truncated, 1},
      {"message one past", [] { std::vector<uint8_t> b; record(b, 1, 1, rec::kMaxMessage + 1, 4); return fileOf(b); },
       RecordReader::damaged, 0},
      {"largest chunk", [&] { return chunkOf(rec::kMaxChunk); }, RecordReader::truncated, 2},
      {"chunk one past", [&] { return chunkOf(rec::kMaxChunk + 1); }, RecordReader::damaged, 0},
      {"empty chunk", [] { return fileOf({}); }, RecordReader::damaged, 0},
      {"chunk longer than the file", [] { std::vector<uint8_t> b; record(b, 1, 1, 10, 1); return fileOf(b, 14); },
       RecordReader::truncated, 0},
      {"record longer than its chunk", [] { std::vector<uint8_t> b; record(b, 1, 1, 10, 1); b.pop_back(); return fileOf(b); },
       RecordReader::damaged, 0},
      {"six-byte time step", [] { std::vector<uint8_t> b; record(b, uint64_t(1) << 41, 6, 3, 1); return fileOf(b); },
       RecordReader::truncated, 1},
      {"seven-byte time step", [] { std::vector<uint8_t> b; record(b, 1, 7, 3, 1); return fileOf(b); },
       RecordReader::damaged, 0},
      {"header only", [] { return headerBytes(); }, RecordReader::truncated, 0},
      {"header one byte short", [] { auto h = headerBytes(); h.pop_back(); return h; }, RecordReader::truncated, 0},
      {"fixed header one byte short", [] { auto h = headerBytes(); h.resize(rec::kHeaderFixed - 1); return h; },
       RecordReader::not_a_recording, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Read r = readBack(c.file());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.records, c.records);
  }
}

}  // namespace
}  // namespace vormel
