// Stand-ins for callees that other subsystems provide, until they land.
#include <cmath>

#include "core/main.h"

namespace vormel {

void Main::playOffline() {
  resetGame();
  playing = true;
  single_player = true;
  if (mscps == 0) setMscps(300);
  std::vector<PointPtr> pts;
  for (int i = 0; i < 3; i++) {
    auto p = std::make_unique<SnakePoint>();
    p->xx = grd - 42 * (3 - i);
    p->yy = grd;
    pts.push_back(std::move(p));
  }
  snake = newSnake(1, grd, grd, 0, 0, &pts);
  snake->nick = my_nick;
  setCameraStart(grd, grd);
  showGame();
}

void Main::sendVictoryMessage(const std::string&) {}

}  // namespace vormel
