#pragma once
// The game's sounds, synthesised at start-up like its pictures: no sample files. Mono, -1..1, at
// Audio::kRate samples a second.
#include <vector>

namespace vormel::sounds {

std::vector<float> eat();      // a short bubbly blip; the game pitches it by the pellet's size
std::vector<float> boost();    // a soft airy loop, seamless end to start
std::vector<float> death();    // a falling wobble and a soft thud
std::vector<float> click();    // a button's tick
std::vector<float> victory();  // a rising arpeggio with a bright tail

}  // namespace vormel::sounds
