#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "build_config.h"
#include "game/main.h"
#include "platform/display_sdl.h"
#include "platform/files.h"
#include "test_platform.h"

namespace vormel {
namespace {

// Sets or clears one environment variable for the life of the object.
struct EnvVar {
  std::string name;
  std::optional<std::string> saved;
  EnvVar(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) saved = v;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~EnvVar() {
    if (saved) ::setenv(name.c_str(), saved->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// The settings of a player who ran an earlier build stay where that build kept them.
TEST(AppFiles, DefaultStoreFolderIsTheEarlierOne) {
  std::string root = test::tempDir("prefs");
  std::string home = root + "/home", xdg = root + "/xdg";
  struct Case {
    const char* xdg;  // nullptr: unset
    std::string want;
  } cases[] = {
      {xdg.c_str(), xdg + "/vormel"},
      {nullptr, home + "/.local/share/vormel"},
      {"", home + "/.local/share/vormel"},  // empty counts as unset, never the root folder
  };
  for (auto& c : cases) {
    EnvVar h("HOME", home.c_str());
    EnvVar x("XDG_DATA_HOME", c.xdg);
    SCOPED_TRACE(c.want);
    {
      FileStoreProvider earlier(c.want);
      auto s = earlier.open("game");
      s->set("best_score", "77");
      ASSERT_TRUE(s->flush());
    }
    FileStoreProvider now;
    EXPECT_EQ(now.dir, c.want);
    auto s = now.open("game");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get("best_score").value_or(""), "77");
    std::filesystem::remove_all(c.want);
  }
  std::filesystem::remove_all(root);
}

TEST(AppFiles, FontShipsInTheResourceFolder) {
  // The build copies the faces and their licence next to the executables.
  for (const char* name : {VORMEL_FONT_FILE, VORMEL_FONT_BOLD_FILE}) {
    std::vector<uint8_t> bytes = appResources()->read(name);
    ASSERT_GE(bytes.size(), 4u) << name;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 1, 0, 0})) << name;
  }
  EXPECT_FALSE(appResources()->read("LiberationSans-LICENSE.txt").empty());

  // Only plain names inside the folder.
  std::string dir = test::tempDir("res");
  std::filesystem::create_directories(dir + "/inner");
  std::ofstream(dir + "/inner/a.txt") << "a";
  std::ofstream(dir + "/.hidden") << "h";
  DirResources inner(dir + "/inner");
  EXPECT_EQ(inner.read("a.txt"), (std::vector<uint8_t>{'a'}));
  for (const char* bad : {"", "../.hidden", ".hidden", "/etc/hostname", "inner/a.txt", "missing.ttf"})
    EXPECT_TRUE(DirResources(dir).read(bad).empty()) << bad;
  std::filesystem::remove_all(dir);
}

TEST(AppFiles, GameReadsTheFontThroughThePlatform) {
  test::HeadlessGame g(640, 360);
  EXPECT_TRUE(g.m->draw.assets.font.ok());
  EXPECT_TRUE(g.m->draw.assets.bold.ok());
  EXPECT_FALSE(g.tp.log.has("cannot read the font"));

  // Without the resources the game still starts, says so, and draws no text.
  test::TestPlatform tp;
  std::string empty = test::tempDir("nores");
  DirResources none(empty);
  tp.pf.resources = &none;
  auto display = makeHeadlessDisplay(640, 360);
  tp.pf.display = display.get();
  {
    Main m(tp.pf, nullptr, nullptr, true, false, false, true);
    m.rootCreated();
    EXPECT_FALSE(m.draw.assets.font.ok());
  }
  EXPECT_TRUE(tp.log.has("cannot read the font " VORMEL_FONT_FILE));
  std::filesystem::remove_all(empty);
}

}  // namespace
}  // namespace vormel
