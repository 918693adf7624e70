#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "alloc_count.h"
#include "game/main.h"
#include "platform/display_sdl.h"
#include "platform/files.h"
#include "platform/services.h"

namespace vormel {
namespace {

struct HeadlessHost {
  // Must stay declared before timer, whose initializer takes it. pf ends up holding plain
  // addresses of these members, so the host has to stay where it was built.
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{1};
  FileLog log{"/dev/null"};
  std::unique_ptr<Display> display = makeHeadlessDisplay(1280, 720);
  Platform pf;
  HeadlessHost() {
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    pf.log = &log;
    pf.display = display.get();
  }
};

// Start-up to the first frame, headless: Main, every picture, the glyph set, packing and upload.
void BM_StartUpWithAtlas(benchmark::State& state) {
  for (auto _ : state) {
    HeadlessHost h;
    Main m(h.pf, nullptr, nullptr, true, false, false, true);
    m.rootCreated();
    m.oef();
    h.display->present();
    benchmark::DoNotOptimize(m.draw.sprite_textures.data());
  }
}
BENCHMARK(BM_StartUpWithAtlas)->Unit(benchmark::kMillisecond);

// The same start with the art cache: argument 1 a later start (every picture read back); 0 a first
// start to its first frame (no file: every picture drawn and the file made), 2 the same with the file's
// write, which the host does once that frame is shown.
void BM_StartUpWithArtCache(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path() / ("vormel-bench-art-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/art.cache";
  DiskFiles files;
  auto run = [&](int mode) {
    HeadlessHost h;
    h.pf.files = &files;
    h.pf.art_cache_path = path;
    Main m(h.pf, nullptr, nullptr, true, false, false, true);
    m.rootCreated();
    m.oef();
    h.display->present();
    if (mode == 0) state.PauseTiming();
    m.writeArtCache();
    if (mode == 0) state.ResumeTiming();
    benchmark::DoNotOptimize(m.draw.sprite_textures.data());
  };
  std::filesystem::remove(path);
  run(2);  // a file for the later starts
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (mode != 1) {
      state.PauseTiming();
      std::filesystem::remove(path);
      state.ResumeTiming();
    }
    run(mode);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartUpWithArtCache)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Only the atlas: every picture drawn, packed and uploaded.
void BM_BuildTextures(benchmark::State& state) {
  HeadlessHost h;
  Main m(h.pf, nullptr, nullptr, true, false, false, true);
  for (auto _ : state) {
    // Emptied in every pass, so that no pass finds the pictures left by the one before.
    m.draw.assets.drawn.clear();
    m.buildTextures();
  }
}
BENCHMARK(BM_BuildTextures)->Unit(benchmark::kMillisecond);

// Every atlas picture as packed, cut back out of a kept copy of sheet 0 (the requests gave theirs up).
std::vector<Bitmap> packedPictures(Main& m) {
  m.draw.keep_sheets = true;
  m.buildTextures();
  const Bitmap sheet = m.sheetImage(0);
  m.draw.keep_sheets = false;
  std::vector<Bitmap> pictures(m.draw.textures.size());
  for (size_t i = 0; i < pictures.size(); i++) {
    const TextureRequest& t = *m.draw.textures[i];
    Bitmap& b = pictures[i];
    b.w = t.r.w, b.h = t.r.h;
    b.px.resize(size_t(b.w) * b.h);
    for (int y = 0; y < b.h; y++)
      std::copy_n(&sheet.px[size_t(t.r.y + y) * kSheetSize + t.r.x], b.w, &b.px[size_t(y) * b.w]);
  }
  return pictures;
}

// Only packing and uploading the atlas: the pictures are drawn once, outside the loop.
void BM_FinishTextures(benchmark::State& state) {
  HeadlessHost h;
  Main m(h.pf, nullptr, nullptr, true, false, false, true);
  const std::vector<Bitmap> pictures = packedPictures(m);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < pictures.size(); i++) m.draw.textures[i]->bm = pictures[i];
    state.ResumeTiming();
    m.finishTextures();
  }
}
BENCHMARK(BM_FinishTextures)->Unit(benchmark::kMillisecond);

// Straightening and uploading one packed sheet, as the display takes the atlas.
void BM_UploadSheet(benchmark::State& state) {
  HeadlessHost h;
  Main m(h.pf, nullptr, nullptr, true, false, false, true);
  const std::vector<Bitmap> pictures = packedPictures(m);
  std::vector<TexturePiece> pieces;
  for (size_t i = 0; i < pictures.size(); i++) {
    const TextureRequest& t = *m.draw.textures[i];
    pieces.push_back(TexturePiece{&pictures[i], t.r.x, t.r.y});
  }
  for (auto _ : state) {
    Texture* tex = h.display->createTexture(pieces, kSheetSize, kSheetSize);
    h.display->releaseTexture(tex);
  }
}
BENCHMARK(BM_UploadSheet)->Unit(benchmark::kMillisecond);

// A leaderboard's worth of text each frame: ten rows of rank, name and length, plus length and rank.
void BM_DrawTextLeaderboard(benchmark::State& state) {
  HeadlessHost h;
  Main m(h.pf, nullptr, nullptr, true, false, false, true);
  m.rootCreated();
  QuadBatch* b = h.display->addBatch(h.display->root(), m.draw.sprite_textures[0]);
  const char* names[] = {"Slithery Sam", "noodle", "Vormel Queen", "xX_long_name_of_a_player_Xx", "a",
                         "Night Train", "bob", "The Great Snake", "zz", "eater of worlds"};
  auto frame = [&] {
    // Without this the quads of all frames would pile up, and the quads counter read after the
    // loop would not be that of one frame.
    b->clear();
    for (int i = 0; i < 10; i++) {
      m.drawText(std::to_string(i + 1) + ".", b, 300, 10 + i * 16, 12, 0xFFFFFF, 0.7, 2);
      m.drawText(names[i], b, 310, 10 + i * 16, 12, 0xC080FF, 0.7, 0, 125);
      m.drawText("12345", b, 480, 10 + i * 16, 12, 0xC080FF, 0.7, 2);
    }
    m.drawText("Your length: 1234", b, 4, -36, 14, 0xFFFFFF, 1);
    m.drawText("Your rank: 17 of 523", b, 4, -18, 12, 0xFFFFFF, 0.6);
    m.drawText("Longest today: a message from the day's winner that wraps over lines", b, 4, 200, 12, 0xFFFFFF,
               1, 0, 200, true);
  };
  // One frame runs before the count is taken, so allocations made only the first time stay out of
  // allocs_per_frame.
  frame();
  size_t before = allocCount();
  for (auto _ : state) frame();
  state.counters["allocs_per_frame"] =
      benchmark::Counter(double(allocCount() - before) / double(state.iterations()));
  state.counters["quads"] = double(b->quads());
}
BENCHMARK(BM_DrawTextLeaderboard);

}  // namespace
}  // namespace vormel
