#include <cmath>

#include "core/main.h"

// Stand-ins for the title flow until it lands; each does only what offline play relies on.
namespace vormel {

void Main::showFinalScreen() {
  if (snake) final_score = std::floor(displayedLength(snake->sct, snake->fam));
  dead_mtm = ctm;
}
}  // namespace vormel
