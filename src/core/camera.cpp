#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::buildLayers() {}
void Main::updateCamera() {}
}  // namespace vormel
