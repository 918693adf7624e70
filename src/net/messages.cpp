#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::gotPacket(const uint8_t*, size_t) {}
}  // namespace vormel
