#include "app/game_snake.h"

#include "build_config.h"

namespace vormel {

const char* const GameSnake::textTutorial =
    "1. Type in your nickname.\n"
    "2. Tap any where on the screen to drive the worm \n"
    "3. Avoid bigger worms to save your self \n"
    "4. Eat dots and small worms to get you bigger! \n"
    "5 Good luck have fun!";
const char* const GameSnake::textRateMe =
    "Thank you so much for playing! Would you please rate our game in the Play Store? It would mean a lot to "
    "us!";

std::string GameSnake::tutorialText(int control_mode) {
  std::string t = textTutorial;
  if (control_mode != Main::pointer_mode) return t;
  const std::string tap = "2. Tap any where on the screen to drive the worm \n";
  const size_t at = t.find(tap);
  if (at != std::string::npos) t.replace(at, tap.size(), "2. Point with the mouse where the worm should go; hold the button to boost \n");
  return t;
}

GameSnake::GameSnake(Platform& p) : GameSnake(p, VORMEL_FINAL_BUILD, VORMEL_IS_ANDROID, VORMEL_IS_KINDLE, VORMEL_HAS_ADS) {}

GameSnake::GameSnake(Platform& p, bool final_build_, bool is_android_, bool is_kindle_, bool has_ads_) : pf(p) {
  host = pf.host;
  if (!host) {
    own_host = std::make_unique<HostServices>();
    host = own_host.get();
  }
  // Put on the stage: the loading text.
  if (pf.text_fields) {
    loading = pf.text_fields->create();
    loading->editable = false;
    loading->centred = true;
    loading->tw = 50, loading->th = 20;
    loading->size = 12;
    loading->scale = 10;
    loading->text = "Loading!";
    pf.text_fields->add(loading);
  }
  // The build flags, kept here and handed to the game.
  final_build = final_build_;
  is_android = is_android_;
  is_kindle = is_kindle_;
  has_ads = has_ads_;
  // The one game object.
  main = std::make_unique<Main>(pf, nullptr, this, has_ads, is_android, is_kindle, final_build);
  // The loading text centred, now that the screen's size is known.
  if (loading) {
    loading->x = (pf.screen_w - 500) / 2.0;
    loading->y = (pf.screen_h - 200) / 2.0;
  }
  // Display ready: the rating prompt may show, the loading text goes.
  main->ready = [this] {
    showAlertReview(true);
    removeLoading();
  };
  // Whether the rating prompt was shown already, from the store.
  has_rate_box = false;
  did_rate_prompt = false;
  if (pf.stores) store = pf.stores->open("game");
  if (store) {
    auto v = store->get("did_rate_prompt");
    if (v && *v == "1") did_rate_prompt = true;
  }
  // The store's rating prompt, with the store's own wording; without one there is nothing to prompt.
  if (host->rateSupported()) {
    has_rate_box = true;
    if (is_android)
      host->rateCreate("", "rate Vormel",
                       "Thank you so much for playing! Would you please rate our game in the Play Store? It would "
                       "mean a lot to us!");
    else
      host->rateCreate(VORMEL_STORE_ID, "rate Vormel",
                       "Thank you so much for playing! Would you please rate our game in the App Store? It would "
                       "mean a lot to us!");
    if (!final_build) host->rateTestMode();
    host->rateAutoPromptOff();
    if (!main->is_mac) host->rateOnInvoke();
  } else {
    did_rate_prompt = true;
  }
  // No per-frame work of the host's own.
  main->external_oef = [] {};
  // Sharing: the host's share sheet, and always in test builds.
  if (host->shareSupported()) has_viral = has_generic_share = main->screens.has_generic_share = true;
  if (!final_build) has_generic_share = main->screens.has_generic_share = true;
  // The game's hooks into the host's services.
  main->rateMe = [this](const std::string& what) { rateMeHook(what); };
  main->showAd = [this] { showAdHook(); };
  main->share = [this](const std::string& a, const std::string& b) { shareHook(a, b); };
  // Test builds ask the host for its statistics overlay, larger on phones.
  if (!final_build) host->showStats(main->is_mac ? 1.75 : 3.5);
  // Full screen, as a game of one finger wants.
  host->fullScreen();
  // The ad manager; both networks are set up once it is ready.
  host->adsInit([this](bool) { adsManagerComplete(); });
}

void GameSnake::adsManagerComplete() {
  if (!ad_a) {
    host->adInit(0, VORMEL_AD_ID_1, VORMEL_AD_SIG_1);
    ad_a = true;
  }
  if (!ad_b) {
    host->adInit(1, VORMEL_AD_ID_2, "");
    ad_b = true;
  }
}

void GameSnake::removeLoading() {
  if (loading && pf.text_fields) {
    loading->text.clear();
    loading->visible = false;
    pf.text_fields->remove(loading);
  }
  host->rated = [this] { rated(); };
}

void GameSnake::rated() {
  did_rate_prompt = true;
  if (store) {
    store->set("did_rate_prompt", "1");
    store->flush();
  }
}

void GameSnake::showAlertReview(bool tutorial) {
  if (did_rate_prompt) return;
  if (tutorial)
    host->ratePrompt("Tutorial!", tutorialText(main->storedControlMode()), {"5 Stars for this guide", "Okay", "Later"});
  else
    host->ratePrompt("Rate Me", textRateMe, {"Rate", "Okay", "Later"});
}

void GameSnake::showAdHook() {
  if (main->world.final_score > 100 && has_ads && has_rate_box && !did_rate_prompt && main->getSo("dshrb") != "1" &&
      !host->rateVersionRated()) {
    main->setSo("dshrb", "1");
    showAlertReview(false);
  }
  if (!has_ads) return;
  count++;
  if (count % RATE_NETWORK_A == 0 && ad_a && host->adReady(0)) host->adShow(0);
  if (count % RATE_NETWORK_B == 0 && ad_b && host->adReady(1)) host->adShow(1);
}

void GameSnake::shareHook(const std::string& first, const std::string& second) {
  if (!has_viral || !has_generic_share) return;
  host->shareText(first + " " + second + " " + VORMEL_STORE_LINK);
}

void GameSnake::rateMeHook(const std::string& what) {
  if (what == "rate") host->rateNow();
}

}  // namespace vormel
