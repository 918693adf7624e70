#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::clearFoodBatches() {}
void Main::clearWorldDrawing() {}
void Main::moveMinimapMarker() {}
void Main::drawWorld() {}
}  // namespace vormel
