#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::clearFoodBatches() {}
void Main::clearWorldDrawing() {}
void Main::moveMinimapMarker() {}
void Main::drawWorld() {}
}  // namespace vormel
namespace vormel {
void Main::settleFood(Food&) {}
void Main::unlinkFood(Food&) {}
void Main::queueMovingFood(const Food&) {}
void Main::queueMovingPrey(const Prey&) {}
}  // namespace vormel
