#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::steeringStep() {}
double Main::wantedAngle() { return snake ? snake->wang : 0; }
}  // namespace vormel
