#pragma once
// When the next frame may start: the display's own rate, by vsync where presenting waits for it, by
// sleeping where it does not (headless, no vsync, or a vsync that does not block).

namespace vormel {

struct FramePacer {
  double hz = 0;               // the rate paced to; 0 until the first frame
  bool vsync_paces = true;     // presenting was seen to wait for the display
  int short_gaps = 0;          // frames in a row that came much faster than the display's rate
  double last_ms = -1;         // when the previous frame ended
  double next_ms = 0;          // sleep pacing: when the next frame is due
  static constexpr int kShortGapsToDistrust = 30;

  static double rateOf(double display_hz) {
    // Unknown (0, NaN) or absurd rates pace at 60, as most displays run.
    return display_hz >= 20 && display_hz <= 1000 ? display_hz : 60;
  }

  // Called when a frame has been presented at `now_ms`; returns when the next frame may start
  // (`now_ms` for at once).
  double after(double now_ms, bool vsync, double display_hz) {
    const double rate = rateOf(display_hz);
    if (rate != hz) {
      hz = rate;
      vsync_paces = true;
      short_gaps = 0;
      next_ms = now_ms;
    }
    const double period = 1000 / hz;
    const double gap = last_ms < 0 ? period : now_ms - last_ms;
    last_ms = now_ms;
    if (vsync && vsync_paces) {
      short_gaps = gap < 0.75 * period ? short_gaps + 1 : 0;
      if (short_gaps < kShortGapsToDistrust) {
        next_ms = now_ms;
        return now_ms;  // the present already waited for the display
      }
      vsync_paces = false;
      next_ms = now_ms;
    }
    next_ms += period;
    // Far behind (a stall, a slow frame): start afresh rather than rush to catch up.
    if (next_ms < now_ms - period) next_ms = now_ms;
    return next_ms > now_ms ? next_ms : now_ms;
  }
};

}  // namespace vormel
