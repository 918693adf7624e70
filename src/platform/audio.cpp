/*
 * Clips are appended and known by their index; play and setLoop assign them to voices, and render
 * advances those voices, sums them into a float buffer and limits the result to 16-bit samples.
 * Changes to clips, voices and the mute target sit between guard(true) and guard(false), while
 * render relies on its caller to hold the lock. A voice with a negative clip is free, and it is
 * render that frees voices as they end or fade out. writeWav shares no state with the mixer.
 */
#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace vormel {

int Mixer::addClip(std::vector<float> samples) {
  // Growing the vector can move the clips render is reading, so the append needs the lock too.
  guard(true);
  clips.push_back(std::move(samples));
  int id = static_cast<int>(clips.size()) - 1;
  guard(false);
  return id;
}

void Mixer::play(int clip, double gain, double rate) {
  // The negated tests also turn away NaN.
  if (clip < 0 || !(gain > 0) || !(rate > 0)) return;
  guard(true);
  if (clip < static_cast<int>(clips.size())) {
    // A free voice, else the one-shot nearest its end: in a burst the newest sounds win.
    Voice* v = nullptr;
    double best = -1;
    for (Voice& c : voices) {
      if (c.clip < 0) {
        v = &c;
        break;
      }
      // Loops are never taken over; when they hold all voices the new sound is dropped.
      if (c.loop) continue;
      // Progress is a fraction of the clip: 900 of 1000 samples (0.9) is replaced before 50 of 100
      // (0.5).
      double done = c.pos / std::max<size_t>(1, clips[c.clip].size());
      if (done > best) best = done, v = &c;
    }
    if (v) *v = Voice{clip, 0, std::min(rate, 8.0), float(std::min(gain, 2.0)), float(std::min(gain, 2.0)), false};
  }
  guard(false);
}

void Mixer::setLoop(int clip, double gain) {
  if (clip < 0) return;
  const float g = float(std::clamp(std::isfinite(gain) ? gain : 0.0, 0.0, 2.0));
  guard(true);
  Voice* v = nullptr;
  for (Voice& c : voices)
    if (c.loop && c.clip == clip) v = &c;
  if (v) {
    v->target = g;
  } else if (g > 0 && clip < static_cast<int>(clips.size())) {
    for (Voice& c : voices)
      if (c.clip < 0) {
        // Starts at gain 0 so render fades it in; with no free voice nothing starts.
        c = Voice{clip, 0, 1, 0, g, true};
        break;
      }
  }
  guard(false);
}

void Mixer::setMuted(bool m) {
  guard(true);
  master_target = m ? 0 : 1;
  guard(false);
}

void Mixer::render(int16_t* out, int n) {
  // About 10 ms to follow a loop's or the master's new gain, so nothing starts or stops with a click.
  constexpr float kEase = 0.0023f;
  // The limiter lets go of a peak over about a tenth of a second.
  constexpr float kRelease = 0.99977f;
  while (n > 0) {
    const int k = std::min(n, kChunk);
    std::fill(mix.begin(), mix.begin() + k, 0.0f);
    for (Voice& v : voices) {
      if (v.clip < 0) continue;
      const std::vector<float>& c = clips[v.clip];
      const size_t len = c.size();
      if (len < 2) {
        v.clip = -1;
        continue;
      }
      for (int i = 0; i < k; i++) {
        if (v.loop) {
          v.gain += (v.target - v.gain) * kEase;
          if (v.target == 0 && v.gain < 1e-4f) {
            v.clip = -1;
            break;
          }
          // Loops run at rate 1, so one subtraction is enough to wrap.
          if (v.pos >= len) v.pos -= len;
        } else if (v.pos >= len - 1) {
          v.clip = -1;
          break;
        }
        const size_t j = static_cast<size_t>(v.pos);
        const float f = float(v.pos - j);
        const float a = c[j], b = c[j + 1 < len ? j + 1 : 0];
        mix[i] += (a + (b - a) * f) * v.gain;
        v.pos += v.rate;
      }
    }
    for (int i = 0; i < k; i++) {
      master += (master_target - master) * kEase;
      float x = mix[i] * volume * master;
      // Peaks raise env at once: a sample of 1.9 is halved to 0.95, and those after it stay
      // reduced while env decays.
      env = std::max(std::fabs(x), env * kRelease);
      if (env > 0.95f) x *= 0.95f / env;
      out[i] = static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767));
    }
    out += k;
    n -= k;
  }
}

bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  auto u32 = [&](uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
  };
  auto u16 = [&](uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
  };
  const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  // The size excludes the first 8 of 44 header bytes: 3 samples give 6 data bytes and 42 here.
  u32(36 + data);
  f.write("WAVEfmt ", 8);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * 2));
  u16(2);
  u16(16);
  f.write("data", 4);
  u32(data);
  for (int16_t s : samples) u16(static_cast<uint16_t>(s));
  return static_cast<bool>(f);
}

}  // namespace vormel
