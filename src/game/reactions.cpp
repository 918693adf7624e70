// What the game does about a server message besides the world it changes: the parser records what
// happened and this answers, within the same message and in the order the handlers saw it.
#include "game/main.h"

namespace vormel {

void Main::reactToMessage(const MessageEvents& ev) {
  if (ev.started) showControls();
  if (ev.ate) eatSound(ev.eat_size);
  if (ev.died) {
    if (ev.death_code == 2) victoryTaken();
    // Also before the server described our snake: the game ends all the same, with length 0.
    else onlineDeath(ev.death_code);
  }
}

}  // namespace vormel
