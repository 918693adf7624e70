#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::offlineStep() {}
}  // namespace vormel
namespace vormel {
void Main::offlineSnakeStep(Snake&) {}
}  // namespace vormel
