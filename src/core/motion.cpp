#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::updateSnakes() {}
void Main::updatePreys() {}
void Main::updateFoods() {}
void Main::ownNameFade() {}
void Main::advanceSnake(Snake&, double, double, bool) {}
void Main::correctHeading(Snake&, double) {}
bool Main::retireTail(Snake&) { return false; }
void Main::killSnake(Snake&) {}
void Main::removeSnakeNow(Snake&) {}
void Main::addEasing(SnakePoint&, double, double, int) {}
void Main::correctPreyPosition(Prey&, double, double) {}
void Main::insertLocalPoint(Snake&) {}
}  // namespace vormel
