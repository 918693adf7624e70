// Game recordings: the writer and reader round trip, the 64 MB cut, damaged files, and replays of the
// committed recording of our server through the game (keys, the end, what a bad file says).
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/files.h"
#include "proto/wire.h"
#include "test_platform.h"

namespace vormel {
namespace {

// Files in memory; a file can be told to refuse writes.
struct MemFiles : Files {
  std::map<std::string, std::vector<uint8_t>> data;
  bool refuse = false;
  bool keep = true;  // false: count bytes only
  // Bytes accepted by write(), counted also when keep is false, so a long recording can be
  // measured without being stored.
  size_t written = 0;
  struct Out : OutFile {
    MemFiles* fs;
    // Points into the map. Inserting other paths does not move a std::map's values, so it holds as
    // long as the entry is not erased.
    std::vector<uint8_t>* v;
    bool write(const uint8_t* d, size_t n) override {
      if (fs->refuse) return false;
      fs->written += n;
      if (fs->keep) v->insert(v->end(), d, d + n);
      return true;
    }
    bool close() override { return true; }
  };
  std::unique_ptr<OutFile> create(const std::string& path) override {
    auto o = std::make_unique<Out>();
    o->fs = this;
    o->v = &data[path];
    // Creating an existing path empties it first, as opening a file for writing does.
    o->v->clear();
    return o;
  }
  bool read(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out) override {
    auto it = data.find(path);
    if (it == data.end()) return false;
    // A file longer than max_bytes is cut to that length and still counts as read.
    out.assign(it->second.begin(), it->second.begin() + long(std::min(max_bytes, it->second.size())));
    return true;
  }
};

// Bytes step by 7 and wrap at 256: seed 3 gives 3, 10, 17. Neighbours differ, so a shifted or lost
// byte shows up in a comparison.
std::vector<uint8_t> message(size_t n, uint8_t seed) {
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; i++) m[i] = uint8_t(seed + i * 7);
  return m;
}

struct Rec {
  uint8_t kind;
  double t;
  std::vector<uint8_t> bytes;
};

// Copies every record out, and leaves rd to the caller, who checks its status, problem and header
// afterwards. If open() refuses the file, the list is empty.
std::vector<Rec> readAll(const std::vector<uint8_t>& file, RecordReader& rd) {
  std::vector<Rec> out;
  Record r;
  if (rd.open(file.data(), file.size()))
    while (rd.next(r)) out.push_back({r.kind, r.t_ms, std::vector<uint8_t>(r.data, r.data + r.len)});
  return out;
}

// A recording of `count` mixed records, a drain every few, closed with the end record.
std::vector<uint8_t> sample(MemFiles& fs, std::vector<Rec>* wrote = nullptr, int count = 60) {
  Recorder rec;
  RecordHeader h;
  h.screen_w = 2400, h.screen_h = 1080, h.skin = 17, h.nick = "Nick with spaces \xE9", h.start_ms = 5000.25;
  rec.begin(fs.create("f"), h);
  for (int i = 0; i < count; i++) {
    const uint8_t kind = i % 5 == 4 ? rec::frame : i % 3 == 2 ? rec::client : rec::server;
    const auto m = kind == rec::frame ? std::vector<uint8_t>() : message(size_t(i * 13 % 200), uint8_t(i));
    const double t = 5000.25 + i * 4.5;
    rec.add(kind, t, m.data(), m.size());
    if (wrote) wrote->push_back({kind, t - 5000.25, m});
    if (i == 3) rec.setProtocol(8);
    if (i % 7 == 6) rec.drain(t, i % 14 == 13);
  }
  rec.end(5000.25 + count * 4.5);
  return fs.data["f"];
}

TEST(Recording, RoundTripKeepsHeaderKindsTimesAndBytes) {
  MemFiles fs;
  std::vector<Rec> wrote;
  auto file = sample(fs, &wrote);
  RecordReader rd;
  auto got = readAll(file, rd);
  EXPECT_EQ(rd.status, RecordReader::ended);
  EXPECT_TRUE(rd.problem.empty());
  EXPECT_EQ(rd.header.format, rec::kFormat);
  EXPECT_EQ(rd.header.protocol_version, 8);  // set before the header was written
  EXPECT_EQ(rd.header.screen_w, 2400);
  EXPECT_EQ(rd.header.screen_h, 1080);
  EXPECT_EQ(rd.header.skin, 17);
  EXPECT_EQ(rd.header.nick, "Nick with spaces \xE9");
  EXPECT_EQ(rd.header.start_ms, 5000.25);
  ASSERT_EQ(got.size(), wrote.size());
  for (size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i].kind, wrote[i].kind) << i;
    // Record times may be rounded a little in the file, whereas start_ms above must come back
    // exactly.
    EXPECT_NEAR(got[i].t, wrote[i].t, 0.001) << i;
    EXPECT_EQ(got[i].bytes, wrote[i].bytes) << i;
  }
}

TEST(Recording, AMessageLargerThanTheBufferAndAnEmptyOneRoundTrip) {
  MemFiles fs;
  Recorder rec;
  rec.begin(fs.create("f"), RecordHeader{});
  // 12,345 bytes more than the buffer's size, so this message cannot simply wait in it. The small
  // one added after it checks that order is kept.
  const auto huge = message(rec::kBuffer + 12345, 3);
  // A null pointer is fine with length 0 and must still give a record.
  rec.add(rec::server, 1, nullptr, 0);
  rec.add(rec::server, 2, huge.data(), huge.size());
  rec.add(rec::client, 3, huge.data(), 5);
  rec.end(4);
  RecordReader rd;
  auto got = readAll(fs.data["f"], rd);
  EXPECT_EQ(rd.status, RecordReader::ended);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].bytes.empty());
  EXPECT_EQ(got[1].bytes, huge);
  EXPECT_EQ(got[2].bytes, std::vector<uint8_t>(huge.begin(), huge.begin() + 5));
}

TEST(Recording, MessagesCostNoAllocationAndTheBufferIsWrittenBetweenFrames) {
  MemFiles fs;
  fs.keep = false;
  Recorder rec;
  rec.begin(fs.create("f"), RecordHeader{});
  const uint8_t* at = rec.buf.data();
  const size_t cap = rec.buf.capacity();
  const auto m = message(40, 1);
  for (int i = 0; i < 100000; i++) {
    rec.add(rec::server, i * 0.1, m.data(), m.size());
    if (i % 20 == 19) rec.drain(i * 0.1);
  }
  EXPECT_EQ(rec.buf.data(), at);  // never grown: no allocation for any message
  EXPECT_EQ(rec.buf.capacity(), cap);
  EXPECT_GT(fs.written, size_t(4) << 20);  // most of it is in the file already, in 64 KB writes
  EXPECT_LT(rec.buf.size(), rec::kWriteAt + 1024);
}

TEST(Recording, IsCutAt64MBAndTheCutIsMarked) {
  MemFiles fs;
  Recorder rec;
  rec.begin(fs.create("f"), RecordHeader{});
  const auto m = message(60000, 9);
  int added = 0;
  while (rec.on) {
    rec.add(rec::server, added * 10.0, m.data(), m.size());
    added++;
    rec.drain(added * 10.0);
  }
  EXPECT_TRUE(rec.cut);
  rec.add(rec::server, 1e9, m.data(), m.size());  // after the cut nothing more is taken
  rec.end(1e9);
  const auto& file = fs.data["f"];
  EXPECT_LE(file.size(), rec::kMaxFile);
  EXPECT_GT(file.size(), rec::kMaxFile - 70000);
  RecordReader rd;
  auto got = readAll(file, rd);
  EXPECT_EQ(rd.status, RecordReader::cut);
  EXPECT_NE(rd.problem.find("cut at 64 MB"), std::string::npos) << rd.problem;
  EXPECT_EQ(int(got.size()), added - 1);
}

TEST(Recording, AFileThatWillNotTakeTheBytesStopsTheRecording) {
  MemFiles fs;
  Recorder rec;
  rec.begin(fs.create("f"), RecordHeader{});
  fs.refuse = true;
  const auto m = message(100, 1);
  rec.add(rec::server, 1, m.data(), m.size());
  rec.drain(1, true);
  EXPECT_TRUE(rec.failed);
  EXPECT_FALSE(rec.on);
  rec.add(rec::server, 2, m.data(), m.size());
  rec.end(3);
}

TEST(Recording, DamagedFilesReadWhatCameBeforeAndSayWhy) {
  MemFiles fs;
  std::vector<Rec> wrote;
  const auto file = sample(fs, &wrote, 200);
  RecordReader whole;
  const size_t total = readAll(file, whole).size();
  // Cut anywhere: never more than was written, always a fault but at the very end.
  for (size_t n = 0; n < file.size(); n++) {
    std::vector<uint8_t> cut(file.begin(), file.begin() + long(n));
    RecordReader rd;
    auto got = readAll(cut, rd);
    ASSERT_LE(got.size(), total) << n;
    for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i].bytes, wrote[i].bytes) << n;
    // A piece too short to be recognised is not_a_recording, a longer one is truncated. No
    // shortened file may pass as ended, even if only the last byte is gone.
    ASSERT_TRUE(rd.status == RecordReader::truncated || rd.status == RecordReader::not_a_recording) << n;
    ASSERT_FALSE(rd.problem.empty()) << n;
  }
  // A flipped byte anywhere: the header's fields may read differently, but no record that is read is
  // anything but what was written; from the first chunk on every flip is found.
  const size_t header_end = rec::kHeaderFixed + (size_t(file[6]) << 8 | file[7]);
  // header_end adds the fixed part and the big-endian length in bytes 6 and 7: values 1 and 2
  // there would mean 258 more bytes.
  for (size_t i = 0; i < file.size(); i++) {
    // Flips the lowest bit, the highest bit and all eight bits of the byte.
    for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      auto bad = file;
      bad[i] ^= mask;
      RecordReader rd;
      auto got = readAll(bad, rd);
      // The bytes are compared only for flips behind the header.
      for (size_t k = 0; k < got.size() && i >= header_end; k++) ASSERT_EQ(got[k].bytes, wrote[k].bytes) << i;
      if (i >= header_end) {
        ASSERT_NE(rd.status, RecordReader::ended) << i;
        ASSERT_FALSE(rd.problem.empty()) << i;
      }
    }
  }
}

TEST(Recording, AnUnknownFormatIsSaidAndReadAsFarAsItGoes) {
  MemFiles fs;
  auto file = sample(fs);
  // Byte 5 holds the format number, which the problem text repeats. The records themselves are
  // unharmed, so all 60 are still expected.
  file[5] = 9;
  RecordReader rd;
  auto got = readAll(file, rd);
  EXPECT_TRUE(rd.unknown_format);
  EXPECT_EQ(got.size(), 60u);
  EXPECT_NE(rd.problem.find("format 9 is unknown"), std::string::npos) << rd.problem;
  for (auto text : {std::string(""), std::string("VREX...."), std::string("hello, world")}) {
    RecordReader other;
    std::vector<uint8_t> b(text.begin(), text.end());
    EXPECT_FALSE(other.open(b.data(), b.size()));
    EXPECT_EQ(other.status, RecordReader::not_a_recording);
    EXPECT_FALSE(other.problem.empty());
  }
}

// ---- through the game

const std::string kCommitted = std::string(VORMEL_SOURCE_DIR) + "/tests/data/own_server.vrec";

struct ReplayGame : ::testing::Test {
  test::HeadlessGame g{1280, 720};
  DiskFiles disk;
  MemFiles mem;
  // Bound to the game inside g, so g has to be declared before it.
  Main& m = *g.m;
  // Call before startReplay(), which reads the file through the platform's files. A second call
  // replaces the earlier file under the same name.
  void useMemory(std::vector<uint8_t> file) {
    mem.data["r.vrec"] = std::move(file);
    g.tp.pf.files = &mem;
  }
  std::vector<uint8_t> committed() {
    std::vector<uint8_t> b;
    EXPECT_TRUE(disk.read(kCommitted, rec::kMaxFile, b));
    return b;
  }
  void frames(int n, double ms = 16) {
    // The test clock moves first and the frame then sees the new time, so 400 frames pass 6.4
    // seconds of game time without waiting.
    for (int i = 0; i < n; i++) {
      g.tp.clock.t += ms;
      m.replayFrame();
    }
  }
  // Returns the number of frames played. The cap of 20,000 frames, 320 seconds of game time, stops
  // a replay that never finishes.
  int playUntilDone(int cap = 20000) {
    int i = 0;
    for (; i < cap && !m.replay.done; i++) frames(1);
    return i;
  }
};

TEST_F(ReplayGame, TheCommittedRecordingPlaysToTheTitleWithoutANetwork) {
  g.tp.pf.files = &disk;
  ASSERT_TRUE(m.startReplay(kCommitted));
  EXPECT_TRUE(m.net.connecting);
  EXPECT_EQ(m.net.my_nick, m.replay.rd.header.nick);
  // Gathered over all frames, because these states hold only during play and are gone once the
  // title is back.
  bool played = false, own = false, hud = false;
  for (int i = 0; i < 4000 && !m.replay.done; i++) {
    frames(1);
    played |= m.world.playing && m.net.connected;
    own |= m.world.snake != nullptr;
    hud |= m.hud.rank > 0;
  }
  EXPECT_TRUE(played && own && hud);
  EXPECT_TRUE(m.replay.done);
  EXPECT_EQ(m.net.protocol_version, m.replay.rd.header.protocol_version);
  EXPECT_TRUE(m.replay.notice.empty()) << m.replay.notice;
  EXPECT_TRUE(g.tp.log.has("replay: finished"));
  frames(400);  // the title comes back and the clock runs on
  EXPECT_FALSE(m.world.playing);
  EXPECT_FALSE(m.replaying());
  EXPECT_EQ(m.getSo("best_score"), "");
}

TEST_F(ReplayGame, SpacePausesRightDoublesUpToEightLeftRestarts) {
  useMemory(committed());
  ASSERT_TRUE(m.startReplay("r.vrec"));
  frames(120);
  // The number of records read so far serves as the measure of progress in this test.
  const size_t at = m.replay.rd.records;
  const double fr = m.clock.fr;
  m.replayKey("Space", true);
  // Only the press may toggle the pause. If the release did too, the replay would run on and the
  // checks below would fail.
  m.replayKey("Space", false);
  frames(60);
  EXPECT_EQ(m.replay.rd.records, at);
  EXPECT_EQ(m.clock.fr, fr);  // the world stands still
  m.replayKey("Space", true);
  frames(60);
  const size_t normal = m.replay.rd.records - at;
  EXPECT_GT(normal, 0u);
  // Three presses go 2, 4, 8 and the other two must leave the speed at 8.
  for (int i = 0; i < 5; i++) m.replayKey("Right", true);
  EXPECT_EQ(m.replay.speed, 8);
  const size_t before = m.replay.rd.records;
  frames(60);
  // Eight times the speed is checked as more than four times the records, since a recording's
  // messages are not evenly spread in time.
  EXPECT_GT(m.replay.rd.records - before, 4 * normal);
  // Starts over: normal speed, hardly any records read, and the game connecting again just as
  // after startReplay().
  m.replayKey("Left", true);
  EXPECT_EQ(m.replay.speed, 1);
  EXPECT_LT(m.replay.rd.records, 3u);
  EXPECT_FALSE(m.world.playing);
  EXPECT_TRUE(m.net.connecting);
  playUntilDone();
  EXPECT_TRUE(m.replay.done);
  EXPECT_TRUE(m.replay.notice.empty());
}

// The committed game with a death at its middle, then three seconds of pings the server never answered
// (the stream was cut there); `kept` is the file up to the death's chunk, `all` the whole rewrite.
struct DeathThenSilence {
  std::vector<uint8_t> kept, all;
};
DeathThenSilence deathThenSilence(const std::vector<uint8_t>& good) {
  RecordReader rd;
  auto recs = readAll(good, rd);
  MemFiles fs;
  Recorder out;
  out.begin(fs.create("d"), rd.header);
  out.setProtocol(rd.header.protocol_version);
  const double t0 = rd.header.start_ms;
  size_t i = 0;
  for (; i < recs.size() / 2; i++) out.add(recs[i].kind, t0 + recs[i].t, recs[i].bytes.data(), recs[i].bytes.size());
  const double at = recs[i].t;
  const uint8_t death[] = {0, 0, 'v', 0};
  out.add(rec::server, t0 + at, death, sizeof death);
  out.drain(t0 + at, true);
  DeathThenSilence d;
  d.kept = fs.data["d"];
  const uint8_t ping = proto::kPing;
  for (int k = 1; k < 200; k++) {
    out.add(rec::frame, t0 + at + 16 * k, nullptr, 0);
    if (k % 19 == 0) out.add(rec::client, t0 + at + 16 * k, &ping, 1);
  }
  out.end(t0 + at + 3200);
  d.all = fs.data["d"];
  return d;
}

// Every way a replay can end short: the title comes back on time with the replay's own notice (never
// "Connection lost"), and the keys work on the way there and after.
TEST_F(ReplayGame, AReplayThatEndsShortSaysSoAndGivesTheTitleBackOnTime) {
  const auto good = committed();
  std::vector<uint8_t> flipped = good;
  flipped[good.size() / 2] ^= 0x20;
  std::vector<uint8_t> other_format = good;
  other_format[5] = 7;
  const auto dead = deathThenSilence(good);
  // Cut inside the records after the death, as a kill leaves a file that was being written.
  const std::vector<uint8_t> dead_cut(dead.all.begin(), dead.all.begin() + long(dead.kept.size() + 40));
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* says;  // on the title, empty: nothing
    bool death;
  } cases[] = {
      {"cut mid-record", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), "ends early", false},
      {"flipped byte", flipped, "damaged", false},
      {"unknown format", other_format, "unknown format", false},
      {"unanswered pings after the death", dead.all, "", true},
      {"cut after the death", dead_cut, "ends early", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    useMemory(c.file);
    ASSERT_TRUE(m.startReplay("r.vrec"));
    bool died = false;
    int i = 0;
    for (; i < 20000 && !m.replay.done; i++) {
      frames(1);
      died |= m.world.dead_mtm != -1;
    }
    ASSERT_TRUE(m.replay.done);
    EXPECT_EQ(died, c.death);
    EXPECT_EQ(m.clock.lag_mult, 1);  // a replay never waits on the server it recorded
    // Back to the title within the death fade's time, and it says how the replay ended.
    auto titleBack = [&] { return !m.world.playing && m.world.dead_mtm == -1 && m.screens.jcfr <= 0; };
    for (i = 0; i < 600 && !titleBack(); i++) frames(1);
    EXPECT_LT(i, 400);
    EXPECT_FALSE(m.world.playing);
    EXPECT_TRUE(m.draw.login_layer->visible);
    EXPECT_FALSE(m.screens.playbtn->disabled);
    EXPECT_EQ(m.screens.title_message.find("Connection lost"), std::string::npos);
    if (*c.says) EXPECT_NE(m.screens.title_message.find(c.says), std::string::npos) << m.screens.title_message;
    else EXPECT_EQ(m.screens.title_message, "");
    frames(60);
    EXPECT_EQ(m.screens.title_message.find("Connection lost"), std::string::npos);
    // Left plays it again, straight into the game.
    m.keyEvent("Left", true);
    EXPECT_TRUE(m.replaying());
    EXPECT_FALSE(m.draw.login_layer->visible);
    EXPECT_FALSE(m.draw.connect_spinner_ii->visible);
  }
}

TEST_F(ReplayGame, KeysWorkOnTheFinalScreenOfAReplayCutAfterTheDeath) {
  const auto dead = deathThenSilence(committed());
  useMemory(std::vector<uint8_t>(dead.all.begin(), dead.all.begin() + long(dead.kept.size() + 40)));
  ASSERT_TRUE(m.startReplay("r.vrec"));
  for (int i = 0; i < 20000 && m.world.dead_mtm == -1; i++) frames(1);
  ASSERT_NE(m.world.dead_mtm, -1);
  frames(10);
  m.keyEvent("Left", true);  // the final screen of a replay: from the start, no title, no spinner
  EXPECT_EQ(m.world.dead_mtm, -1);
  EXPECT_LT(m.replay.rd.records, 3u);
  EXPECT_FALSE(m.draw.login_layer->visible);
  EXPECT_FALSE(m.draw.connect_spinner_ii->visible);
  frames(200);
  EXPECT_TRUE(m.world.playing);
  EXPECT_FALSE(m.draw.login_layer->visible);
  m.keyEvent("Escape", true);  // and out to a working title at once
  EXPECT_FALSE(m.replaying());
  EXPECT_FALSE(m.world.playing);
  EXPECT_TRUE(m.draw.login_layer->visible);
  EXPECT_EQ(m.draw.login_layer->alpha, 1);
  EXPECT_FALSE(m.screens.playbtn->disabled);
  EXPECT_EQ(m.screens.title_message, "");
  frames(100);
  EXPECT_FALSE(m.world.playing);
  EXPECT_EQ(m.screens.title_message, "");
}

TEST_F(ReplayGame, AFileThatCannotPlaySaysSoOnTheTitle) {
  struct Case {
    std::vector<uint8_t> file;
    const char* says;
  } cases[] = {
      {std::vector<uint8_t>{'n', 'o', 'p', 'e', 0, 1, 0, 0}, "not a replay file"},
      {{}, "empty"},
  };
  for (auto& c : cases) {
    useMemory(c.file);
    g.tp.log.lines.clear();
    EXPECT_FALSE(m.startReplay("r.vrec")) << c.says;
    EXPECT_NE(m.screens.title_message.find(c.says), std::string::npos) << m.screens.title_message;
    EXPECT_TRUE(g.tp.log.has(c.says)) << c.says;
  }
  g.tp.pf.files = &mem;
  EXPECT_FALSE(m.startReplay("missing.vrec"));
  EXPECT_NE(m.screens.title_message.find("Cannot read"), std::string::npos);
  EXPECT_TRUE(g.tp.log.has("missing.vrec"));
}

// The final screen of an online game offers the game just recorded; it plays straight away, and its own
// final screen offers neither sharing nor another replay.
TEST_F(ReplayGame, WatchReplayOnTheFinalScreenPlaysTheGameJustRecorded) {
  g.tp.pf.files = &mem;
  g.tp.pf.record_path = "last_game.vrec";
  m.screens.has_generic_share = true;
  g.tp.clock.t = 1000;
  m.beginRecording(3);
  const uint8_t login[] = {'s', 7, 3};
  m.sendBytes(login, sizeof login);
  const std::vector<uint8_t> setup = {0, 0, 'a', 0, 0x40, 0, 1, 0x9b, 1, 0xe0, 0, 0x82, 48, 1, 0xa9, 0, 0x32,
                                      4, 0xb0, 0, 0x21, 0, 0x1c, 1, 0xae, 8};
  m.gotPacket(setup.data(), setup.size());
  for (int i = 0; i < 60; i++) {
    g.tp.clock.t += 16;
    m.oef();
  }
  const uint8_t death[] = {0, 0, 'v', 0};
  m.gotPacket(death, sizeof death);
  EXPECT_TRUE(m.screens.watchbtn->holder->visible);
  EXPECT_FALSE(m.screens.watchbtn->disabled);
  EXPECT_TRUE(m.screens.sharebtn->holder->visible);
  m.screens.watchbtn->clicked();
  ASSERT_TRUE(m.replaying());
  EXPECT_FALSE(m.net.rec.on);  // the live recording ended whole before it was read
  EXPECT_FALSE(m.draw.login_layer->visible);
  EXPECT_FALSE(m.draw.connect_spinner_ii->visible);
  EXPECT_TRUE(m.replay.badge_batch->visible);
  bool played = false;
  for (int i = 0; i < 400 && m.world.dead_mtm == -1; i++) {
    frames(1);
    played |= m.world.playing && m.net.connected;
  }
  EXPECT_TRUE(played);
  ASSERT_NE(m.world.dead_mtm, -1);  // the recorded death: a final screen of the replay's own
  EXPECT_FALSE(m.screens.sharebtn->holder->visible);
  EXPECT_TRUE(m.screens.sharebtn->disabled);
  EXPECT_FALSE(m.screens.watchbtn->holder->visible);
  playUntilDone();
  for (int i = 0; i < 400 && m.replay.shown; i++) frames(1);
  EXPECT_FALSE(m.replay.shown);
  EXPECT_FALSE(m.replay.badge_batch->visible);
  EXPECT_EQ(m.screens.title_message, "");
  EXPECT_EQ(m.getSo("best_score"), "0");  // the live game's, not written again by the replay
}

// An online game's stream goes to the recording: the login, the server's messages, the frames, the end.
TEST(Recording, AnOnlineGameIsRecordedThroughTheFiles) {
  test::TestGame g;
  MemFiles fs;
  g.tp.pf.files = &fs;
  g.tp.pf.record_path = "last_game.vrec";
  Main& m = *g.m;
  m.net.my_nick = "Tester";
  // Becomes the recording's start, so the packet at 1010 is read back at 10 ms, and the frame 16
  // ms later at 26.
  g.tp.clock.t = 1000;
  m.beginRecording(5);
  const uint8_t login[] = {'s', 7, 5};
  m.sendBytes(login, sizeof login);
  std::vector<uint8_t> setup = {0, 0, 'a', 0, 0x40, 0, 1, 0x9b, 1, 0xe0, 0, 0x82, 48, 1, 0xa9, 0, 0x32,
                                4, 0xb0, 0, 0x21, 0, 0x1c, 1, 0xae, 8};
  g.tp.clock.t = 1010;
  m.gotPacket(setup.data(), setup.size());
  g.frame(16);
  m.writeRecording();
  m.resetGame();  // the game is over: the recording ends
  EXPECT_FALSE(m.net.rec.on);
  RecordReader rd;
  auto got = readAll(fs.data["last_game.vrec"], rd);
  EXPECT_EQ(rd.status, RecordReader::ended);
  EXPECT_EQ(rd.header.nick, "Tester");
  EXPECT_EQ(rd.header.skin, 5);
  EXPECT_EQ(rd.header.protocol_version, 8);
  EXPECT_EQ(rd.header.start_ms, 1000);
  // More records may follow; only the first three and their order are fixed.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0].kind, rec::client);
  EXPECT_EQ(got[1].kind, rec::server);
  EXPECT_EQ(got[1].bytes, setup);
  EXPECT_NEAR(got[1].t, 10, 0.001);
  EXPECT_EQ(got[2].kind, rec::frame);
  EXPECT_NEAR(got[2].t, 26, 0.001);
}

}  // namespace
}  // namespace vormel
