// The sound device: SDL pulls samples from the mixer on its own thread, under its own device lock,
// which the mixer also takes for every change the game makes.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/audio.h"

namespace vormel {

namespace {
struct SdlAudioDevice final : AudioDevice {
  SDL_AudioDeviceID dev = 0;
  Mixer* mixer = nullptr;
  ~SdlAudioDevice() override {
    if (!dev) return;
    SDL_CloseAudioDevice(dev);
    mixer->lock = nullptr;
    mixer->unlock = nullptr;
  }
  static void pull(void* self, Uint8* stream, int len) {
    auto* d = static_cast<SdlAudioDevice*>(self);
    d->mixer->render(reinterpret_cast<int16_t*>(stream), len / 2);
  }
};
}  // namespace

std::unique_ptr<AudioDevice> openAudioDevice(Mixer& mixer) {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "audio: %s\n", SDL_GetError());
    return nullptr;
  }
  auto d = std::make_unique<SdlAudioDevice>();
  d->mixer = &mixer;
  SDL_AudioSpec want{}, got{};
  want.freq = Audio::kRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = &SdlAudioDevice::pull;
  want.userdata = d.get();
  d->dev = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
  if (!d->dev) {
    std::fprintf(stderr, "audio device: %s\n", SDL_GetError());
    return nullptr;
  }
  const SDL_AudioDeviceID id = d->dev;
  mixer.lock = [id] { SDL_LockAudioDevice(id); };
  mixer.unlock = [id] { SDL_UnlockAudioDevice(id); };
  SDL_PauseAudioDevice(id, 0);
  return d;
}

}  // namespace vormel
