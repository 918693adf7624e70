#pragma once
// Records of the texture atlas and the glyph set.
#include <string>
#include <vector>

#include "platform/display.h"
#include "render/assets.h"

namespace vormel {

struct TextureRequest {
  Bitmap bm;        // released once copied into its sheet
  std::string art;  // the art cache's name for bm, when the cache waits for it to be handed back
  int sheet = 0;
  int inset = 0;    // pixels taken off every edge of the placed rectangle
  struct { int x = 0, y = 0, w = 0, h = 0; } r;  // where the packer put it; w 0 when it did not fit
  bool placed = false;
  Region texture;   // valid once the atlas is finished
};

struct Char {
  double w = 0;  // advance in glyph pixels
  Bitmap bm;
  int sz = 52;
  TextureRequest* t = nullptr;
  Image* ii = nullptr;
};

struct PerColor {
  int cs = 0;
  std::vector<TextureRequest*> textures, pr_textures;
  std::vector<Image*> imgs, pr_imgs;
  std::vector<double> fws, fhs, fw2s, fh2s;
  std::vector<double> pr_fws, pr_fhs, pr_fw2s, pr_fh2s;
};

constexpr int kSheetSize = 2048;
constexpr int kMaxSheet = 9;
constexpr int kPackGap = 8;

}  // namespace vormel
