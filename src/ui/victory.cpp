// The victory message of the day's longest snake, and sharing the final length.
#include <algorithm>
#include <cmath>

#include "build_config.h"
#include "game/main.h"

namespace vormel {

// Swaps the title screen between its usual state and the victory message, and shares the final
// length. showVictoryScreen puts the message field and its save button in place of the nickname
// field and the title buttons, and saveMessageClicked sends the text. victoryConfirmed then sets
// want_hide_victory to 1, and victoryHiding, stepped over frames, fades the message out (1), fades
// the title back in (2) and returns to 0. Both fades share hvfr as their progress, so it must be 0
// when each begins.
void Main::showVictoryScreen() {
  playSound(sound.victory, "victory", 0.6);
  screens.victory_tf->visible = true;
  screens.tfs->add(screens.victory_tf);
  screens.nick_tf->visible = false;
  for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn, screens.sharebtn}) showBtn(b, false);
  setBtnAlpha(screens.savemsgbtn, 1);
  showBtn(screens.savemsgbtn, true);
  enable(screens.savemsgbtn);
  screens.want_victory_message = true;
}

void Main::saveMessageClicked() {
  if (screens.savemsgbtn->disabled) return;
  // Disabled before the send, so a second click stops at the check above.
  disable(screens.savemsgbtn);
  std::string text = screens.victory_tf->text;
  if (text.size() > 140) text.resize(140);
  if (!net.connected) return;
  screens.victory_sent = text;
  screens.victory_sends++;
  log("victory message sent, " + std::to_string(text.size()) + " characters");
  sendVictoryMessage(text);
}

void Main::victoryConfirmed() {
  log("victory message taken");
  net.want_close_socket = true;
  screens.want_victory_message = false;
  screens.want_hide_victory = 1;
  screens.hvfr = 0;
  disable(screens.savemsgbtn);
}

// The death message: the final screen, or the confirmation of the victory message (code 2).
void Main::onlineDeath(int code) { showFinalScreen(true, code); }

void Main::victoryTaken() { victoryConfirmed(); }

// Each fade adds vfr * 0.02 to hvfr, so at vfr 1 it takes about 50 steps.
void Main::victoryHiding() {
  if (screens.want_hide_victory == 1) {
    screens.hvfr += clock.vfr * 0.02;
    if (screens.hvfr < 1) {
      screens.victory_tf->alpha = 1 - screens.hvfr;
      setBtnAlpha(screens.savemsgbtn, 1 - screens.hvfr);
      return;
    }
    // The swap happens once the message has faded out. What comes back is set to alpha 0 before it
    // is shown, so it doesn't flash at full strength.
    screens.hvfr = 0;
    screens.nick_tf->alpha = 0;
    screens.nick_tf->visible = true;
    screens.tfs->remove(screens.victory_tf);
    screens.tfs->add(screens.nick_tf);
    showBtn(screens.savemsgbtn, false);
    disable(screens.savemsgbtn);
    for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn}) {
      setBtnAlpha(b, 0);
      showBtn(b, true);
      enable(b);
    }
    setBtnAlpha(screens.sharebtn, 0);
    if (screens.has_generic_share) {
      showBtn(screens.sharebtn, true);
      enable(screens.sharebtn);
    }
    screens.want_hide_victory = 2;
  } else if (screens.want_hide_victory == 2) {
    // Capped at 1 so the last step leaves the alphas at exactly their final values.
    screens.hvfr = std::min(1.0, screens.hvfr + clock.vfr * 0.02);
    screens.nick_tf->alpha = screens.hvfr;
    for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.sharebtn}) setBtnAlpha(b, screens.hvfr);
    // This button ends at rate_a instead of 1: with rate_a 0.5, halfway through the fade gives
    // 0.25.
    setBtnAlpha(screens.ratebtn, screens.hvfr * screens.rate_a);
    if (screens.hvfr >= 1) screens.want_hide_victory = 0;
  }
}

std::string Main::shareText2(double score) {
  // NaN would pass through the clamp, and converting it to an integer is undefined. The clamp
  // keeps huge scores within long long; the cast drops the fraction, so 12.9 reads as 12.
  if (!std::isfinite(score)) score = 0;
  return "I just played Vormel and got a length of " +
         std::to_string(static_cast<long long>(std::clamp(score, -1e15, 1e15))) + "! Can you beat that? " +
         VORMEL_SITE_LINK;
}

void Main::shareClicked() {
  if (world.playing || screens.sharebtn->disabled || !screens.has_generic_share) return;
  share("I just played Vormel", shareText2(world.final_score));
}

}  // namespace vormel
