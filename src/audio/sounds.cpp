#include "audio/sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/platform.h"
#include "proto/numeric.h"

namespace vormel::sounds {

namespace {
constexpr double kRate = Audio::kRate;
constexpr double k2Pi = proto::kPi2;

int samplesFor(double seconds) { return static_cast<int>(seconds * kRate); }

// A fixed noise source, so every start makes the same sounds.
struct Noise {
  uint32_t s = 0x9E3779B9u;
  float next() {
    s = s * 1664525u + 1013904223u;
    return float(s >> 8) / float(1 << 23) - 1.0f;
  }
};

// Attack then exponential decay; t in seconds.
double envelope(double t, double attack, double decay) {
  if (t < attack) return t / attack;
  return std::exp(-(t - attack) / decay);
}

void normalise(std::vector<float>& v, float peak) {
  float m = 0;
  for (float x : v) m = std::max(m, std::fabs(x));
  if (m > 0)
    for (float& x : v) x *= peak / m;
}
}  // namespace

std::vector<float> eat() {
  // A sine gliding up a fifth with a touch of its octave: a "bloop" that stays pleasant when repeated.
  std::vector<float> v(samplesFor(0.075));
  double ph = 0;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / kRate, k = t / 0.075;
    double f = 520 * (1 + 0.5 * std::sqrt(k));
    ph += k2Pi * f / kRate;
    double e = envelope(t, 0.004, 0.022);
    v[i] = float(e * (std::sin(ph) + 0.25 * std::sin(2 * ph)));
  }
  normalise(v, 0.9f);
  return v;
}

std::vector<float> boost() {
  // Band-passed noise with a slow swell; the last 80 ms are blended into the first so the loop has no seam.
  const int len = samplesFor(1.2), fade = samplesFor(0.08);
  std::vector<float> raw(len + fade);
  Noise n;
  double lp1 = 0, lp2 = 0, ph = 0;
  for (size_t i = 0; i < raw.size(); i++) {
    double x = n.next();
    lp1 += (x - lp1) * 0.12;   // about 900 Hz
    lp2 += (lp1 - lp2) * 0.03;  // and the body under it
    ph += k2Pi * 110 / kRate;
    double swell = 0.8 + 0.2 * std::sin(k2Pi * 2.5 * i / len);
    raw[i] = float(swell * ((lp1 - lp2) * 1.6 + 0.12 * std::sin(ph)));
  }
  std::vector<float> v(raw.begin(), raw.begin() + len);
  for (int i = 0; i < fade; i++) {
    double a = double(i) / fade;
    v[i] = float(raw[len + i] * (1 - a) + raw[i] * a);
  }
  normalise(v, 0.5f);
  return v;
}

std::vector<float> death() {
  // A wobbling tone falling two octaves, over a low thud with some grit.
  std::vector<float> v(samplesFor(0.9));
  Noise n;
  double ph = 0, thud = 0, lp = 0;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / kRate;
    double f = 440 * std::pow(0.25, t / 0.9) * (1 + 0.04 * std::sin(k2Pi * 9 * t));
    ph += k2Pi * f / kRate;
    thud += k2Pi * (70 - 30 * t) / kRate;
    lp += (n.next() - lp) * 0.05;
    double tone = std::sin(ph) + 0.3 * std::sin(3 * ph);
    v[i] = float(envelope(t, 0.01, 0.35) * tone * 0.6 + envelope(t, 0.005, 0.12) * (std::sin(thud) + lp * 2));
  }
  normalise(v, 0.9f);
  return v;
}

std::vector<float> click() {
  std::vector<float> v(samplesFor(0.03));
  Noise n;
  double ph = 0;
  for (size_t i = 0; i < v.size(); i++) {
    double t = i / kRate;
    ph += k2Pi * 1800 / kRate;
    v[i] = float(envelope(t, 0.001, 0.006) * (std::sin(ph) * 0.8 + n.next() * 0.2));
  }
  normalise(v, 0.7f);
  return v;
}

std::vector<float> victory() {
  // C major rising, each note a bell (a sine and a slightly sharp partial), the last one held.
  const double notes[] = {523.25, 659.25, 783.99, 1046.5};
  const double step = 0.14;
  std::vector<float> v(samplesFor(1.6));
  for (int k = 0; k < 4; k++) {
    const double start = k * step, decay = k == 3 ? 0.45 : 0.16;
    double ph = 0, ph2 = 0;
    for (size_t i = static_cast<size_t>(start * kRate); i < v.size(); i++) {
      double t = i / kRate - start;
      ph += k2Pi * notes[k] / kRate;
      ph2 += k2Pi * notes[k] * 2.01 / kRate;
      v[i] += float(envelope(t, 0.005, decay) * (std::sin(ph) + 0.3 * std::sin(ph2)));
    }
  }
  normalise(v, 0.8f);
  return v;
}

}  // namespace vormel::sounds
