#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::registerTouchHandlers() {}
void Main::readControlSettings() {}
void Main::clearTouchState() {}
void Main::fadeControls() {}
}  // namespace vormel
