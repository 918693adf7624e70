// Online steering and the client messages.
#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "game/main.h"
#include "proto/wire.h"

namespace vormel {

// Besides returning the wrapped angle, this writes the unwrapped one to the player's eang in all
// but the last case, so a call is not a pure query.
double Main::wantedAngle() {
  double a;
  if (input.control_mode == 3) {
    a = std::atan2(input.ym - input.jsy, input.xm - input.jsx);
    if (world.snake) world.snake->eang = a;
    // The knob sits 24 units from the joystick's anchor however far the pointer is; only the
    // direction counts.
    input.joystick_knob.x = input.jsx + std::cos(a) * 24;
    input.joystick_knob.y = input.jsy + std::sin(a) * 24;
  } else if (input.control_mode == 2) {
    a = input.twang;
    if (world.snake) world.snake->eang = input.twang;
  } else if (input.xm * input.xm + input.ym * input.ym > 256) {
    a = std::atan2(input.ym, input.xm);
    if (world.snake) world.snake->eang = a;
  } else {
    // Too close to the centre to tell a direction: keep heading where the server says.
    a = world.snake ? world.snake->wang : 0;
  }
  return wrap2pi(a);
}

int Main::encodeAngle(double a) const { return proto::encodeSteer(net.protocol_version, a); }

void Main::sendAngle(int code) {
  if (net.protocol_version >= 5) {
    // No type byte precedes the angle here and the cast keeps the low 8 bits, so the code must fit
    // in one byte.
    const uint8_t m[1] = {static_cast<uint8_t>(code)};
    sendBytes(m, 1);
  } else {
    // The code travels highest byte first: 0x012345 goes out as 01 23 45 after the type byte.
    const uint8_t m[4] = {proto::kSteerOld, static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 8),
                          static_cast<uint8_t>(code)};
    sendBytes(m, 4);
  }
}

void Main::sendBoost(bool on) {
  if (net.protocol_version >= 5) {
    const uint8_t m[1] = {on ? proto::kBoostOn : proto::kBoostOff};
    sendBytes(m, 1);
  } else {
    const uint8_t m[2] = {proto::kBoostOld, static_cast<uint8_t>(on ? 1 : 0)};
    sendBytes(m, 2);
  }
}

void Main::steeringStep() {
  if (!world.snake || replaying()) return;  // a replay steers by the recorded messages
  if (input.xm != net.lsxm || input.ym != net.lsym) net.want_e = true;
  // want_e stays set while the interval runs, so a movement made too early is not lost: the newest
  // position is used once the wait is over.
  if (net.want_e && clock.ctm - net.last_e_mtm > 100) {
    net.want_e = false;
    net.last_e_mtm = clock.ctm;
    net.lsxm = input.xm;
    net.lsym = input.ym;
    net.sang = encodeAngle(wantedAngle());
    // Different pointer positions can encode to the same code, and repeating it would tell the
    // server nothing new.
    if (net.sang != net.lsang) {
      net.lsang = net.sang;
      sendAngle(net.sang);
    }
  }
  // The state is compared, not the events: a short press and release may send nothing.
  if (net.snake_md != net.snake_wmd && clock.ctm - net.last_accel_mtm > 150) {
    net.snake_md = net.snake_wmd;
    net.last_accel_mtm = clock.ctm;
    sendBoost(net.snake_md);
  }
}

void Main::sendVictoryMessage(const std::string& text) {
  std::vector<uint8_t> m;
  if (net.protocol_version >= 5) m.push_back(proto::kLongPrefix);
  m.push_back(proto::kVictory);
  // The limit counts bytes; longer text is cut.
  const size_t k = std::min(text.size(), proto::kMaxVictoryText);
  m.insert(m.end(), text.begin(), text.begin() + static_cast<long>(k));
  sendBytes(m.data(), m.size());
}

}  // namespace vormel
