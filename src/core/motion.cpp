#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::updateSnakes() {}
void Main::updatePreys() {}
void Main::updateFoods() {}
void Main::ownNameFade() {}
}  // namespace vormel
