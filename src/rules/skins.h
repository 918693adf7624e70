#pragma once
// The 26-colour table and the skin patterns: what a skin id means, to the drawing, the world model and
// our server alike.
#include <vector>

namespace vormel {

constexpr int kColorCount = 26;
constexpr int kMaxSkin = 38;

extern const int kColorTable[kColorCount][3];

// Pattern of every skin id 0..38, head first.
std::vector<std::vector<int>> buildSkinPatterns();

// 24-bit arrow colour for colour index cv: each channel 64 + 0.75 x table channel, rounded half up.
int arrowColorOf(int cv);

}  // namespace vormel
