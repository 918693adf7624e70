#pragma once
// The two display backends. Neither header pulls in SDL.
#include <memory>
#include <string>
#include <vector>

#include "platform/display.h"

namespace vormel {

// A resizable window with SDL's GPU renderer (software when no GPU), vsync on. Null when no window can
// be opened; the reason goes to stderr. SDL's video subsystem is initialised here.
std::unique_ptr<Display> makeWindowDisplay(int w, int h, const std::string& title);

// Offscreen software rendering into memory; needs no display server.
std::unique_ptr<Display> makeHeadlessDisplay(int w, int h);

// The pixels both backends upload for createTexture(pieces, w, h): straight alpha, transparent pixels in
// their neighbours' colour (for filtering), transparent black outside the pieces.
std::vector<uint32_t> texturePixels(const std::vector<TexturePiece>& pieces, int w, int h);

}  // namespace vormel
