#pragma once
// Services of the host that the game hands on to the app entry: app lifecycle, the store's rating prompt,
// the share sheet and two full-screen ad networks. The base class is a device that has none of them; the
// desktop stand-ins below log what a phone would show and draw the rating prompt as a panel.
#include <array>
#include <functional>
#include <memory>
#include <string>

namespace vormel {

struct Display;
struct Log;

struct HostServices {
  virtual ~HostServices() = default;

  // App lifecycle: set by the game, called by the host.
  std::function<void()> activated, deactivated;
  virtual void keepAwake() {}
  virtual void fullScreen() {}
  virtual void showStats(double scale) {}

  // Rating extension.
  virtual bool rateSupported() { return false; }
  virtual void rateCreate(const std::string& store_id, const std::string& title, const std::string& message) {}
  virtual void rateTestMode() {}
  virtual void rateAutoPromptOff() {}
  virtual void rateOnInvoke() {}
  virtual void ratePrompt(const std::string& title, const std::string& message,
                          const std::array<std::string, 3>& labels) {}
  virtual void rateNow() {}
  virtual bool rateVersionRated() { return false; }
  std::function<void()> rated;  // the player chose to rate

  // Native share sheet.
  virtual bool shareSupported() { return false; }
  virtual void shareText(const std::string& text) {}

  // Advertising: the extension reports once that it is set up (true) or failed (false); networks 0 (A)
  // and 1 (B) each take an app id, A also a signature.
  virtual void adsInit(std::function<void(bool)> done) {}
  virtual void adInit(int network, const std::string& app_id, const std::string& signature) {}
  virtual bool adReady(int network) { return false; }
  virtual void adShow(int network) {}

  // Touches go to host panels above the game first: true when one took it (stage pixels).
  virtual bool touch(double x, double y) { return false; }
  // Once per displayed frame, after the game drew.
  virtual void render(double now_ms) {}
};

// The desktop stand-ins. `prompts`: a rating service exists (off in headless runs unless asked for).
std::unique_ptr<HostServices> makeDesktopHost(Display* display, Log* log, bool prompts,
                                              std::function<bool(const std::string&)> clipboard);

}  // namespace vormel
