#pragma once
// The mixer behind Audio: a fixed set of voices summed into 16-bit mono with a peak limiter, so any
// number of sounds at once never clips. It holds no SDL: the device (audio_sdl.cpp) pulls from it, and
// so does the frame loop when the output goes to a file.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vormel {

struct Mixer final : Audio {
  static constexpr int kVoices = 24;
  static constexpr int kChunk = 512;  // samples mixed per pass

  int addClip(std::vector<float> samples) override;
  void play(int clip, double gain, double rate = 1) override;
  void setLoop(int clip, double gain) override;
  void setMuted(bool m) override;
  // Mixes the next n samples into out. Allocates nothing and takes no lock of its own.
  void render(int16_t* out, int n);

  // The device's lock around every change the game makes, when a device pulls from another thread.
  std::function<void()> lock, unlock;

  struct Voice {
    int clip = -1;  // -1: free
    double pos = 0, rate = 1;
    float gain = 0, target = 0;  // loops ease from gain to target
    bool loop = false;
  };
  std::vector<std::vector<float>> clips;
  std::array<Voice, kVoices> voices{};
  std::array<float, kChunk> mix{};
  float master = 1, master_target = 1;
  float env = 0;  // the limiter's peak follower
  float volume = 0.8f;

 private:
  void guard(bool on) {
    if (on && lock) lock();
    if (!on && unlock) unlock();
  }
};

// The machine's sound device pulling from the mixer; null when none opens (the mixer then plays to
// nobody). SDL's audio subsystem is initialised here.
struct AudioDevice {
  virtual ~AudioDevice() = default;
};
std::unique_ptr<AudioDevice> openAudioDevice(Mixer& mixer);

// 16-bit PCM mono WAV; false when the file cannot be written.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples, int rate);

}  // namespace vormel
