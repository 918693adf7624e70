#include <cmath>

#include "core/main.h"

// Stand-ins for the title flow and the bitmap text until those land; each does only what offline play
// relies on.
namespace vormel {

void Main::showGame() { jcfr = 0; }

void Main::showFinalScreen() {
  if (snake) final_score = std::floor(displayedLength(snake->sct, snake->fam));
  dead_mtm = ctm;
}

// The rows are kept in fake_rows; they reach highscore_batch once the text routine exists.
void Main::drawFakeTop() {}

}  // namespace vormel
