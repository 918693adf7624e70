// The art cache against the generator: what a warm start loads is what a fresh start draws, and a cache
// that is stale or damaged is drawn afresh and written again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/main.h"
#include "platform/display_sdl.h"
#include "platform/files.h"
#include "render/art_cache.h"
#include "test_platform.h"

namespace vormel {
namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// What a start-up made: the packed atlas sheet, the text fields' backdrops and the title as shown.
struct Start {
  Bitmap sheet, nick, victory, title;
  bool warned = false, art_logged = false;  // the cache was refused; anything about the cache logged
};

Start start(const std::string& cache_path) {
  test::TestPlatform tp;
  DiskFiles files;
  tp.pf.files = &files;
  tp.pf.art_cache_path = cache_path;
  auto display = makeHeadlessDisplay(640, 360);
  tp.pf.display = display.get();
  auto m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
  m->draw.keep_sheets = true;
  m->rootCreated();
  tp.clock.t += 16;
  m->oef();
  m->writeArtCache();  // as the host does once the frame is shown
  Start s;
  s.sheet = m->sheetImage(0);
  s.nick = m->screens.nick_tf->backdrop;
  s.victory = m->screens.victory_tf->backdrop;
  EXPECT_TRUE(display->capture(s.title));
  s.warned = tp.log.has("stale or damaged");
  s.art_logged = tp.log.has("art cache");
  return s;
}

void expectSame(const Start& a, const Start& b, const char* what) {
  EXPECT_TRUE(a.sheet.px == b.sheet.px) << what << ": atlas sheet";
  EXPECT_TRUE(a.nick.px == b.nick.px && a.nick.w == b.nick.w) << what << ": nickname backdrop";
  EXPECT_TRUE(a.victory.px == b.victory.px && a.victory.w == b.victory.w) << what << ": victory backdrop";
  EXPECT_TRUE(a.title.px == b.title.px) << what << ": title screen";
}

TEST(ArtCache, LaterStartsLoadWhatTheGeneratorDrawsAndBadFilesAreDrawnAfresh) {
  const std::string dir = test::tempDir("art");
  const std::string path = dir + "/art.cache";
  const Start fresh = start("");  // no cache at all: the generator alone
  const Start cold = start(path);
  const std::vector<uint8_t> written = fileBytes(path);
  ASSERT_GT(written.size(), 1000u);
  expectSame(fresh, cold, "first start");
  const auto stamp = std::filesystem::last_write_time(path);

  const Start warm = start(path);
  expectSame(fresh, warm, "warm start");
  EXPECT_EQ(std::filesystem::last_write_time(path), stamp) << "a cache that served is not written again";
  EXPECT_FALSE(cold.art_logged);
  EXPECT_FALSE(warm.art_logged);

  // Damaged (a flipped pixel, a cut-off file, rubbish), and stale (made under another generator).
  std::vector<uint8_t> flipped = written;
  flipped[flipped.size() / 2] ^= 0x10;
  std::vector<uint8_t> cut(written.begin(), written.begin() + static_cast<long>(written.size() / 3));
  std::vector<uint8_t> stale;
  {
    std::map<std::string, Bitmap, std::less<>> pictures;
    ArtKey key;
    pictures["ImageLogin"] = Bitmap{2, 1, {0xFF00FF00u, 0xFF0000FFu}};
    key.generator = artGeneratorVersion() ^ 1;
    stale = encodeArtCache(key, pictures);
  }
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } bad[] = {{"flipped byte", flipped}, {"cut short", cut}, {"rubbish", {'V', 'A', 'R', 'T', 1, 2, 3}}, {"stale", stale}};
  for (const auto& b : bad) {
    writeBytes(path, b.bytes);
    const Start again = start(path);
    expectSame(fresh, again, b.what);
    EXPECT_TRUE(again.warned) << b.what;
    EXPECT_TRUE(fileBytes(path) == written) << b.what << ": the cache is written whole again";
  }
  std::filesystem::remove_all(dir);
}

TEST(ArtCache, CodecRoundTripsAndRefusesWhatDoesNotVerify) {
  ArtKey key;
  key.generator = 7, key.fonts = 9;
  std::map<std::string, Bitmap, std::less<>> pictures;
  pictures["odd"] = Bitmap{3, 1, {1, 2, 3}};
  pictures["empty"] = Bitmap{};
  pictures["x"] = Bitmap{1, 2, {0xFFFFFFFFu, 0x80402010u}};
  const std::vector<uint8_t> bytes = encodeArtCache(key, pictures);
  ArtCache back;
  ASSERT_TRUE(decodeArtCache(bytes.data(), bytes.size(), key, back));
  ASSERT_EQ(back.pictures.size(), 3u);
  for (const auto& [name, bm] : pictures) {
    EXPECT_EQ(back.pictures[name].w, bm.w) << name;
    EXPECT_TRUE(back.pictures[name].px == bm.px) << name;
  }
  // Every shorter prefix, and any other key or scale, fails without a picture left behind.
  for (size_t n = 0; n < bytes.size(); n++) {
    ArtCache part;
    EXPECT_FALSE(decodeArtCache(bytes.data(), n, key, part)) << n;
    EXPECT_TRUE(part.pictures.empty()) << n;
  }
  ArtKey other = key;
  other.scale = 2;
  EXPECT_FALSE(decodeArtCache(bytes.data(), bytes.size(), other, back));
  EXPECT_TRUE(back.pictures.empty());
}

// Lent pictures are written as if copied; one never handed back is left out, and the file still verifies.
TEST(ArtCache, LentPicturesAreWrittenOnceHandedBack) {
  ArtKey key;
  key.generator = 7;
  std::map<std::string, Bitmap, std::less<>> pictures;
  pictures["a"] = Bitmap{3, 1, {1, 2, 3}};
  pictures["b"] = Bitmap{1, 2, {4, 5}};
  ArtWriter w;
  EXPECT_TRUE(w.lend("a"));
  w.add("b", pictures["b"]);
  EXPECT_TRUE(w.lend("lost"));
  EXPECT_FALSE(w.lend("b"));
  Bitmap a = pictures["a"];
  w.keep("a", std::move(a));
  w.keep("b", Bitmap{1, 1, {9}});  // not lent: the copy stays
  const std::vector<uint8_t> bytes = w.finish(key);
  EXPECT_TRUE(bytes == encodeArtCache(key, pictures));
  ArtCache back;
  ASSERT_TRUE(decodeArtCache(bytes.data(), bytes.size(), key, back));
  EXPECT_EQ(back.pictures.size(), 2u);
}

TEST(ArtCache, AFolderInThePlaceOfTheFileIsNotRead) {
  // A folder opens as a file would and its size reads as huge: it must not be taken for an empty file.
  const std::string dir = ::testing::TempDir() + "art_cache_folder";
  std::filesystem::create_directories(dir);
  DiskFiles files;
  std::vector<uint8_t> out{1, 2, 3};
  EXPECT_FALSE(files.read(dir, size_t(1) << 28, out));
  EXPECT_TRUE(out.empty());
  Start s = start(dir);  // a start with the cache path taken by a folder draws the art as usual
  EXPECT_GT(s.sheet.w, 0);
}

}  // namespace
}  // namespace vormel
