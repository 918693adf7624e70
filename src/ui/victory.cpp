// The victory message of the day's longest snake, and sharing the final length.
#include <algorithm>
#include <cmath>

#include "build_config.h"
#include "core/main.h"

namespace vormel {

void Main::showVictoryScreen() {
  victory_tf->visible = true;
  tfs->add(victory_tf);
  nick_tf->visible = false;
  for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn, sharebtn}) showBtn(b, false);
  setBtnAlpha(savemsgbtn, 1);
  showBtn(savemsgbtn, true);
  enable(savemsgbtn);
  want_victory_message = true;
}

void Main::saveMessageClicked() {
  if (savemsgbtn->disabled) return;
  disable(savemsgbtn);
  std::string text = victory_tf->text;
  if (text.size() > 140) text.resize(140);
  if (!connected) return;
  victory_sent = text;
  victory_sends++;
  log("victory message sent, " + std::to_string(text.size()) + " characters");
  sendVictoryMessage(text);
}

void Main::victoryConfirmed() {
  log("victory message taken");
  want_close_socket = true;
  want_victory_message = false;
  want_hide_victory = 1;
  hvfr = 0;
  disable(savemsgbtn);
}

// The death message: the final screen, or the confirmation of the victory message (code 2).
void Main::onlineDeath(int code) { showFinalScreen(true, code); }

void Main::victoryTaken() { victoryConfirmed(); }

void Main::victoryHiding() {
  if (want_hide_victory == 1) {
    hvfr += vfr * 0.02;
    if (hvfr < 1) {
      victory_tf->alpha = 1 - hvfr;
      setBtnAlpha(savemsgbtn, 1 - hvfr);
      return;
    }
    hvfr = 0;
    nick_tf->alpha = 0;
    nick_tf->visible = true;
    tfs->remove(victory_tf);
    tfs->add(nick_tf);
    showBtn(savemsgbtn, false);
    disable(savemsgbtn);
    for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn}) {
      setBtnAlpha(b, 0);
      showBtn(b, true);
      enable(b);
    }
    setBtnAlpha(sharebtn, 0);
    if (has_generic_share) {
      showBtn(sharebtn, true);
      enable(sharebtn);
    }
    want_hide_victory = 2;
  } else if (want_hide_victory == 2) {
    hvfr = std::min(1.0, hvfr + vfr * 0.02);
    nick_tf->alpha = hvfr;
    for (Btn* b : {playbtn, offlinebtn, skinbtn, sharebtn}) setBtnAlpha(b, hvfr);
    setBtnAlpha(ratebtn, hvfr * rate_a);
    if (hvfr >= 1) want_hide_victory = 0;
  }
}

std::string Main::shareText2(double score) {
  if (!std::isfinite(score)) score = 0;
  return "I just played Vormel and got a length of " +
         std::to_string(static_cast<long long>(std::clamp(score, -1e15, 1e15))) + "! Can you beat that? " +
         VORMEL_SITE_LINK;
}

void Main::shareClicked() {
  if (playing || sharebtn->disabled || !has_generic_share) return;
  share("I just played Vormel", shareText2(final_score));
}

}  // namespace vormel
