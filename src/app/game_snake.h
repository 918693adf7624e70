#pragma once
// The app entry: build flags, the one Main, and the host's ads, rating prompt and share sheet behind
// Main's hooks.
#include <memory>
#include <string>

#include "game/main.h"
#include "platform/host.h"

namespace vormel {

struct GameSnake {
  // Build flags from the build settings.
  explicit GameSnake(Platform& pf);
  GameSnake(Platform& pf, bool final_build, bool is_android, bool is_kindle, bool has_ads);
  GameSnake(const GameSnake&) = delete;
  GameSnake& operator=(const GameSnake&) = delete;

  Platform& pf;
  HostServices* host = nullptr;
  std::unique_ptr<HostServices> own_host;  // a device without services, when the host gave none
  bool final_build = true, is_android = false, is_kindle = false, has_ads = true;
  std::unique_ptr<Main> main;
  std::unique_ptr<Store> store;  // our own handle on "game"
  TextField* loading = nullptr;

  bool has_rate_box = false, did_rate_prompt = false;
  bool has_viral = false, has_generic_share = false;
  int count = 0;
  static constexpr int RATE_NETWORK_A = 2;
  static constexpr int RATE_NETWORK_B = 1;
  bool ad_a = false, ad_b = false;  // the networks' managers exist
  static const char* const textTutorial;
  static const char* const textRateMe;
  // The tutorial as the control mode steers: the touch modes' text, or the pointer's own second step.
  static std::string tutorialText(int control_mode);

  void showAlertReview(bool tutorial = true);
  void removeLoading();
  void rated();
  void adsManagerComplete();
  // The hooks of Main.
  void showAdHook();
  void shareHook(const std::string& first, const std::string& second);
  void rateMeHook(const std::string& what);
};

}  // namespace vormel
