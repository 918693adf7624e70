// Online steering and the client messages.
#include <algorithm>
#include <cmath>

#include "core/main.h"
#include "core/util.h"
#include "proto/wire.h"

namespace vormel {

double Main::wantedAngle() {
  double a;
  if (control_mode == 3) {
    a = std::atan2(ym - jsy, xm - jsx);
    if (snake) snake->eang = a;
    joystick_knob.x = jsx + std::cos(a) * 24;
    joystick_knob.y = jsy + std::sin(a) * 24;
  } else if (control_mode == 2) {
    a = twang;
    if (snake) snake->eang = twang;
  } else if (xm * xm + ym * ym > 256) {
    a = std::atan2(ym, xm);
    if (snake) snake->eang = a;
  } else {
    // Too close to the centre to tell a direction: keep heading where the server says.
    a = snake ? snake->wang : 0;
  }
  return wrap2pi(a);
}

int Main::encodeAngle(double a) const { return proto::encodeSteer(protocol_version, a); }

void Main::sendAngle(int code) {
  if (protocol_version >= 5) {
    const uint8_t m[1] = {static_cast<uint8_t>(code)};
    sendBytes(m, 1);
  } else {
    const uint8_t m[4] = {proto::kSteerOld, static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
                          static_cast<uint8_t>(code)};
    sendBytes(m, 4);
  }
}

void Main::sendBoost(bool on) {
  if (protocol_version >= 5) {
    const uint8_t m[1] = {on ? proto::kBoostOn : proto::kBoostOff};
    sendBytes(m, 1);
  } else {
    const uint8_t m[2] = {proto::kBoostOld, static_cast<uint8_t>(on ? 1 : 0)};
    sendBytes(m, 2);
  }
}

void Main::steeringStep() {
  if (!snake) return;
  if (xm != lsxm || ym != lsym) want_e = true;
  if (want_e && ctm - last_e_mtm > 100) {
    want_e = false;
    last_e_mtm = ctm;
    lsxm = xm;
    lsym = ym;
    sang = encodeAngle(wantedAngle());
    if (sang != lsang) {
      lsang = sang;
      sendAngle(sang);
    }
  }
  // The state is compared, not the events: a short press and release may send nothing.
  if (snake_md != snake_wmd && ctm - last_accel_mtm > 150) {
    snake_md = snake_wmd;
    last_accel_mtm = ctm;
    sendBoost(snake_md);
  }
}

void Main::sendVictoryMessage(const std::string& text) {
  std::vector<uint8_t> m;
  if (protocol_version >= 5) m.push_back(proto::kLongPrefix);
  m.push_back(proto::kVictory);
  const size_t k = std::min(text.size(), proto::kMaxVictoryText);
  m.insert(m.end(), text.begin(), text.begin() + static_cast<long>(k));
  sendBytes(m.data(), m.size());
}

}  // namespace vormel
