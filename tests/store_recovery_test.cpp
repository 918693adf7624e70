// The settings file on disk through whole games: damage of any kind loses only the line it hit, the
// original is kept aside once, large stored numbers keep their meaning, and no failing or interrupted
// write of the disk loses the original.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_platform.h"

namespace vormel {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string replaceFirst(std::string t, const std::string& from, const std::string& to) {
  t.replace(t.find(from), from.size(), to);
  return t;
}

// A data folder that already holds a settings file when the game starts.
struct StoredGame {
  test::TestPlatform tp;
  std::unique_ptr<FileStoreProvider> stores;
  std::unique_ptr<Main> m;
  std::string file = tp.dir + "/game.store";
  // Starts the game afresh (as a new run of the app would) on a file holding `text`, or on what the
  // folder holds.
  void start(const std::optional<std::string>& text, StoreDisk* disk = nullptr) {
    m.reset();
    tp.log.lines.clear();
    if (text) writeFile(file, *text);
    stores = std::make_unique<FileStoreProvider>(tp.dir, &tp.log, disk);
    tp.pf.stores = stores.get();
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
    frames(8);
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      tp.clock.t += 16;
      tp.timer.fire();
      m->oef();
    }
  }
  // One offline game to its final screen, then long enough for the flush.
  void playOnce(int sct = 10) {
    m->playOffline();
    frames(5);
    ASSERT_TRUE(m->world.snake);
    m->world.snake->sct = sct;
    m->world.snake->fam = 0;
    m->showFinalScreen();
    frames(100);
  }
  std::map<std::string, std::string> onDisk() {
    std::map<std::string, std::string> out;
    FileStore::parse(readFile(file), out);
    return out;
  }
};

// The system's files, but one step fails the way a disk can (or the app is killed in the middle of it).
struct FaultyDisk : StoreDisk {
  std::string op, suffix;  // the step: create, write, sync, close or rename, of a file whose name ends so
  int err = ENOSPC;
  size_t partial = 0;      // write: the bytes that go before the failure
  bool kill = false;       // the app is killed in that step instead
  bool on = true;
  std::map<int, std::string> names;
  bool hit(const char* what, const std::string& path) const {
    return on && op == what && path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  }
  bool fail(const char* what, const std::string& path) {
    if (!hit(what, path)) return false;
    if (kill) std::raise(SIGKILL);
    errno = err;
    return true;
  }
  int create(const std::string& path) override {
    if (fail("create", path)) return -1;
    int fd = StoreDisk::create(path);
    names[fd] = path;
    return fd;
  }
  bool write(int fd, const char* data, size_t n) override {
    if (hit("write", names[fd])) StoreDisk::write(fd, data, std::min(partial, n));
    return !fail("write", names[fd]) && StoreDisk::write(fd, data, n);
  }
  bool sync(int fd) override { return !fail("sync", names[fd]) && StoreDisk::sync(fd); }
  bool close(int fd) override {
    bool bad = fail("close", names[fd]);
    return StoreDisk::close(fd) && !bad;
  }
  bool rename(const std::string& from, const std::string& to) override {
    return !fail("rename", from) && StoreDisk::rename(from, to);
  }
};

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const std::map<std::string, std::string> kSettings = {
    {"best_score", "50"},       {"snakercv", "12"},   {"control_mode", "3"}, {"flipped_controls", "yes"},
    {"did_rate_prompt", "1"},   {"dshrb", "1"},       {"a key=of\nours", "v\\x\r"},
    {"from a later build", "kept"},
};

TEST(StoreRecovery, EveryReadableKeySurvivesDamageAGameAndAFlush) {
  const std::string good = FileStore::serialize(kSettings);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    std::string text;
    const char* lost;  // the key whose line the damage hit, if any
    bool kept_aside;
  } cases[] = {
      {"line without =", replace("dshrb=1\n", "dshrb=1\nno equals sign here\n"), nullptr, true},
      {"unknown escape", replace("snakercv=12", "snakercv=1\\q2"), "snakercv", true},
      {"edited by hand", replace("snakercv=12", "snakercv=14"), nullptr, true},
      {"cut trailer", good.substr(0, good.rfind("end ") + 6), nullptr, true},
      {"CR LF line ends", crlf, nullptr, false},  // nothing lost in the conversion, so nothing to keep
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredGame g;
    g.start(c.text);
    std::map<std::string, std::string> want = kSettings;
    if (c.lost) want.erase(c.lost);
    if (std::string(c.what) == "edited by hand") want["snakercv"] = "14";
    // Read at start-up as if never damaged.
    EXPECT_EQ(g.m->input.control_mode, 3);
    EXPECT_TRUE(g.m->input.flipped_controls);
    g.playOnce();  // a new best, so the game writes and the store is flushed
    EXPECT_EQ(g.m->screens.final_line2, "That is your best score so far!");
    want["best_score"] = std::to_string(static_cast<long long>(g.m->world.final_score));
    EXPECT_EQ(g.onDisk(), want);
    std::string aside = g.file + ".damaged";
    EXPECT_EQ(std::filesystem::exists(aside), c.kept_aside);
    if (c.kept_aside) EXPECT_EQ(readFile(aside), c.text);
    int said = 0;
    for (auto& l : g.tp.log.lines) said += l.find("game.store.damaged") != std::string::npos;
    EXPECT_EQ(said, c.kept_aside ? 1 : 0);
    // What the game wrote verifies whole in the old reader's terms: header, lines, trailer.
    std::map<std::string, std::string> back;
    EXPECT_TRUE(FileStore::parse(readFile(g.file), back));
  }
}

TEST(StoreRecovery, TheFirstDamagedCopyIsNeverReplaced) {
  StoredGame g;
  std::string first = "vormel-store 1\nbest_score=40\nsnakercv=3\nend 2 00000000\n";
  g.start(first);
  g.playOnce(5);
  ASSERT_EQ(readFile(g.file + ".damaged"), first);
  // Damaged again later: the first copy stays, the new damage still loses nothing readable.
  std::string second = readFile(g.file);
  second.replace(second.find("snakercv=3"), 10, "snakercv=4");
  g.start(second);
  g.playOnce(10);
  EXPECT_EQ(readFile(g.file + ".damaged"), first);
  EXPECT_EQ(g.onDisk().at("snakercv"), "4");
  EXPECT_EQ(g.onDisk().at("best_score"), "133");
  EXPECT_TRUE(g.tp.log.has("an earlier copy"));
  EXPECT_FALSE(std::filesystem::exists(g.file + ".tmp"));
}

// A best length beyond any digit limit is still a number: a shorter game never replaces it.
TEST(StoreRecovery, HugeStoredBestStaysTheBest) {
  StoredGame g;
  g.start(FileStore::serialize({{"best_score", "100000000000000000000"}}));
  g.playOnce(50);
  EXPECT_EQ(g.m->screens.final_line2, "Your best length ever was 100000000000000000000");
  EXPECT_EQ(g.onDisk().at("best_score"), "100000000000000000000");
  EXPECT_FALSE(std::filesystem::exists(g.file + ".damaged"));
}

// Whatever step of a save fails, the hand-edited original stays as it was and nothing half written is
// left; the failure is logged once with its reason, the save is tried again, and once the disk works it
// goes through with the copy kept.
TEST(StoreRecovery, AFailingDiskNeverCostsTheOriginal) {
  const std::string edited = replaceFirst(FileStore::serialize(kSettings), "snakercv=12", "snakercv=14");
  struct Case {
    const char* op;
    const char* suffix;
    int err;
    bool copy_kept;  // the step comes after the copy aside is whole
  } cases[] = {
      {"create", ".damaged.tmp", EACCES, false}, {"write", ".damaged.tmp", ENOSPC, false},
      {"sync", ".damaged.tmp", EIO, false},      {"close", ".damaged.tmp", EIO, false},
      {"rename", ".damaged.tmp", EXDEV, false},  {"create", "game.store.tmp", ENOSPC, true},
      {"write", "game.store.tmp", ENOSPC, true}, {"sync", "game.store.tmp", EIO, true},
      {"rename", "game.store.tmp", EACCES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.suffix);
    FaultyDisk disk;
    disk.op = c.op, disk.suffix = c.suffix, disk.err = c.err, disk.partial = 40;
    StoredGame g;
    g.start(edited, &disk);
    g.playOnce();  // a new best: the store is written 1 s later, and again each second while it fails
    g.frames(200);
    EXPECT_EQ(readFile(g.file), edited);
    std::vector<std::string> want = {"game.store"};
    if (c.copy_kept) want.push_back("game.store.damaged");
    EXPECT_EQ(filesIn(g.tp.dir), want);
    if (c.copy_kept) EXPECT_EQ(readFile(g.file + ".damaged"), edited);
    int said = 0;
    for (auto& l : g.tp.log.lines)
      if (l.find("settings not saved") != std::string::npos) {
        said++;
        EXPECT_NE(l.find(std::strerror(c.err)), std::string::npos) << l;
      }
    EXPECT_EQ(said, 1);
    disk.on = false;  // room on the disk again
    g.frames(80);
    EXPECT_EQ(g.onDisk().at("snakercv"), "14");
    EXPECT_EQ(g.onDisk().at("best_score"), std::to_string(static_cast<long long>(g.m->world.final_score)));
    EXPECT_EQ(readFile(g.file + ".damaged"), edited);
    EXPECT_EQ(filesIn(g.tp.dir), (std::vector<std::string>{"game.store", "game.store.damaged"}));
  }
}

// The app killed while it writes the copy aside: the next run finds the original as it was, reads it,
// and keeps it whole before the first save.
TEST(StoreRecovery, AKillWhileTheCopyIsWrittenLeavesTheOriginalForTheNextRun) {
  const std::string edited = replaceFirst(FileStore::serialize(kSettings), "snakercv=12", "snakercv=14");
  for (const char* step : {"write", "sync", "rename"}) {
    SCOPED_TRACE(step);
    StoredGame g;
    writeFile(g.file, edited);
    auto killed_in_the_save = [&] {
      FaultyDisk disk;
      disk.op = step;
      disk.suffix = ".damaged.tmp";
      disk.partial = 30;
      disk.kill = true;
      g.start(std::nullopt, &disk);
      g.playOnce();
      std::exit(0);  // not reached: the save is where the kill comes
    };
    EXPECT_EXIT(killed_in_the_save(), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(readFile(g.file), edited);
    EXPECT_FALSE(std::filesystem::exists(g.file + ".damaged"));
    g.start(std::nullopt);
    EXPECT_EQ(g.m->input.control_mode, 3);
    g.playOnce();
    EXPECT_EQ(readFile(g.file + ".damaged"), edited);
    EXPECT_EQ(g.onDisk().at("snakercv"), "14");
    EXPECT_EQ(filesIn(g.tp.dir), (std::vector<std::string>{"game.store", "game.store.damaged"}));
  }
}

// An empty copy aside (what an interrupted write of an earlier build left) holds nothing: it is replaced
// by the original before the first save, not taken as the kept copy.
TEST(StoreRecovery, AnEmptyCopyAsideIsNotTakenAsTheKeptOne) {
  const std::string edited = replaceFirst(FileStore::serialize(kSettings), "snakercv=12", "snakercv=14");
  StoredGame g;
  writeFile(g.file + ".damaged", "");
  g.start(edited);
  g.playOnce();
  EXPECT_EQ(readFile(g.file + ".damaged"), edited);
  EXPECT_EQ(g.onDisk().at("snakercv"), "14");
}

}  // namespace
}  // namespace vormel
