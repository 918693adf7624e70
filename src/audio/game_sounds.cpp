// When the game makes its sounds: eating, boosting, the player's death, buttons and the victory.
#include <algorithm>
#include <cmath>

#include "audio/sounds.h"
#include "game/main.h"

namespace vormel {

void Main::buildSounds() {
  sound.muted = getSo("sound") == "off";
  if (!pf.audio) return;
  sound.eat = pf.audio->addClip(sounds::eat());
  sound.boost = pf.audio->addClip(sounds::boost());
  sound.death = pf.audio->addClip(sounds::death());
  sound.click = pf.audio->addClip(sounds::click());
  sound.victory = pf.audio->addClip(sounds::victory());
  pf.audio->setMuted(sound.muted);
}

void Main::playSound(int clip, const char* name, double gain, double rate) {
  if (sound.played_count < static_cast<int>(sound.played.size())) sound.played[sound.played_count++] = name;
  if (pf.audio && clip >= 0) pf.audio->play(clip, gain, rate);
}

void Main::eatSound(double sz) {
  // A storm of pellets is a few blips a frame, not dozens: the mixer's limiter does the rest.
  if (sound.eats >= 3 || !std::isfinite(sz)) return;
  sound.eats++;
  const double k = std::clamp(sz / 16, 0.0, 1.5);
  // Small pellets chirp high, big ones bloop low and a little louder.
  playSound(sound.eat, "eat", 0.22 + 0.18 * k, 1.45 - 0.55 * k);
}

void Main::soundStep() {
  sound.eats = 0;
  const Snake* s = world.snake.get();
  const bool on = s && !s->dead && world.playing && !screens.choosing_skin && s->tsp > s->fsp;
  const double g = on ? 0.3 : 0;
  if (g == sound.boost_gain) return;
  sound.boost_gain = g;
  if (on && sound.played_count < static_cast<int>(sound.played.size())) sound.played[sound.played_count++] = "boost";
  if (pf.audio && sound.boost >= 0) pf.audio->setLoop(sound.boost, g);
}

void Main::setMuted(bool muted) {
  sound.muted = muted;
  setSo("sound", muted ? "off" : "on");
  if (pf.audio) pf.audio->setMuted(muted);
}

}  // namespace vormel
