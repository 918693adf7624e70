#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::steeringStep() {}
}  // namespace vormel
