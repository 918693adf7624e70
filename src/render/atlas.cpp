#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::createDisplay() {}
void Main::buildTextures() {}
}  // namespace vormel
