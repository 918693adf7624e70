#pragma once
// The picture catalogue: our own art, drawn on the canvas the first time a picture is asked for.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/display.h"
#include "render/art_cache.h"
#include "render/font.h"

namespace vormel {

struct Assets {
  Display* display = nullptr;  // for getTexture
  Font font;                   // "Arial": the embedded regular face
  Font bold;                   // labels and the logo
  std::map<std::string, Bitmap> drawn;
  std::map<std::string, Texture*> textures;
  ArtCache* cache = nullptr;  // pictures kept from an earlier start

  // Loads the two faces; false when the regular one is missing (text then draws nothing).
  bool loadFonts(std::vector<uint8_t> regular, std::vector<uint8_t> bold_face);
  // A fresh copy of the named picture on every call; an empty bitmap for an unknown name.
  Bitmap bitmap(const std::string& name);
  // A standalone texture of the picture, made on first use and kept.
  Texture* getTexture(const std::string& name);
  const Bitmap& master(const std::string& name);
};

// Every name the catalogue answers (the font aside).
extern const char* const kAssetNames[];
extern const int kAssetCount;

// The picture itself; also used by tests.
Bitmap drawAsset(const std::string& name, const Font& regular, const Font& bold);

}  // namespace vormel
