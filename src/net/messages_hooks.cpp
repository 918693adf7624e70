#include <cmath>

#include "core/main.h"

// Placeholders for calls into subsystems that are not built yet.
namespace vormel {
void Main::onlineDeath(int code) {
  final_score = snake ? std::floor(displayedLength(snake->sct, snake->fam)) : 0;
  dead_mtm = pf.clock->now();
  if (code != 1) want_close_socket = true;
}
void Main::victoryTaken() { want_close_socket = true; }
}  // namespace vormel
