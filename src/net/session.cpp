#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::loadWordFilters() {}
void Main::loadIPfile() {}
void Main::dropConnection() {}
void Main::connectionWaits() {}
void Main::livenessPing() {}
void Main::deferredClose() {}
}  // namespace vormel
