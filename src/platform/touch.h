#pragma once
// Multi-touch input: the host calls these for every touch point's begin, move and end, with the touch's
// id and its position on the stage in pixels. On the desktop the mouse is touch 0. The same record
// carries the desktop's hovering pointer and its keys.
#include <cstdint>
#include <functional>
#include <string>

namespace vormel {

struct TouchInput {
  using Handler = std::function<void(int64_t id, double x, double y)>;
  Handler began, moved, ended;
  // The mouse moved, with or without a button held (stage pixels).
  std::function<void(double x, double y)> hovered;
  // A key went down or up, named as SDL names keys ("Left", "Space", "A", "Escape").
  std::function<void(const std::string& name, bool down)> key;
  // A game controller: its left stick (x, y from -1 to 1, y down), and its buttons as the game names
  // them ("boost", "start", "back").
  std::function<void(double x, double y)> stick;
  std::function<void(const std::string& button, bool down)> pad;
};

}  // namespace vormel
