#include "core/main.h"

// Placeholder until the drawing takes it over.
namespace vormel {
void Main::beginMovingFood() {}
}  // namespace vormel
