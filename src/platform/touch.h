#pragma once
// Multi-touch input: the host calls these for every touch point's begin, move and end, with the touch's
// id and its position on the stage in pixels. On the desktop the mouse is touch 0.
#include <cstdint>
#include <functional>

namespace vormel {

struct TouchInput {
  using Handler = std::function<void(int64_t id, double x, double y)>;
  Handler began, moved, ended;
};

}  // namespace vormel
