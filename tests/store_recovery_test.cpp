// The settings file on disk through whole games: damage of any kind loses only the line it hit, the
// original is kept aside once, and large stored numbers keep their meaning.
#include <gtest/gtest.h>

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

// A data folder that already holds a settings file when the game starts.
struct StoredGame {
  test::TestPlatform tp;
  std::unique_ptr<FileStoreProvider> stores;
  std::unique_ptr<Main> m;
  std::string file = tp.dir + "/game.store";
  // Starts the game afresh (as a new run of the app would) on a file holding `text`.
  void start(const std::string& text) {
    m.reset();
    tp.log.lines.clear();
    writeFile(file, text);
    stores = std::make_unique<FileStoreProvider>(tp.dir, &tp.log);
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

}  // namespace
}  // namespace vormel
