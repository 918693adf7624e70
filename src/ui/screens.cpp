#include "core/main.h"

// Placeholders until this subsystem is built.
namespace vormel {
void Main::buildTextFields() {}
void Main::registerLifecycle() {}
void Main::buildScreens() {}
void Main::resize() {}
void Main::skinChooserFade() {}
void Main::skinChooserWave() {}
void Main::buttonFades() {}
void Main::textLimits() {}
void Main::victoryHiding() {}
void Main::titleFadeOut() {}
void Main::deathTransition() {}
}  // namespace vormel
