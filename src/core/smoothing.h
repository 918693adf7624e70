#pragma once
// Smoothing rings: a jump of a true value becomes an offset that eases out over the ring's length.
namespace vormel {

// Adds correction d[r] to each of `rings` parallel rings of n slots sharing read position p and countdown t.
// When set_offset is true the offsets take the value of slot p at once (the drawn value stands still).
inline void ringAdd(double* const* slots, const double* d, int rings, int n, const double* w, int p, int& t,
                    double* const* offsets, bool set_offset) {
  for (int r = 0; r < rings; r++) {
    double* s = slots[r];
    const double dr = d[r];
    int q = p;
    for (int k = 0; k < n; k++) {
      s[q] -= dr * w[k];
      if (++q == n) q = 0;
    }
    if (set_offset) *offsets[r] = s[p];
  }
  t = n;
}

// Advances the rings by k steps. has_idle_step: a countdown of 0 turns idle and zeroes the offsets.
inline void ringAdvance(double* const* slots, int rings, int n, int k, int& p, int& t, double* const* offsets,
                        bool has_idle_step = true) {
  if (t > 0) {
    int m = k < t ? k : t;
    if (m <= 0) return;
    t -= m;
    for (int i = 0; i < m; i++) {
      for (int r = 0; r < rings; r++) {
        if (i == m - 1) *offsets[r] = slots[r][p];
        slots[r][p] = 0;
      }
      if (++p == n) p = 0;
    }
  } else if (t == 0 && has_idle_step) {
    t = -1;
    for (int r = 0; r < rings; r++) *offsets[r] = 0;
  }
}

// One ring: convenience forms.
inline void ringAdd1(double* slots, double d, int n, const double* w, int p, int& t, double& offset, bool set_offset) {
  double* s[1] = {slots};
  double* o[1] = {&offset};
  ringAdd(s, &d, 1, n, w, p, t, o, set_offset);
}
inline void ringAdvance1(double* slots, int n, int k, int& p, int& t, double& offset, bool has_idle_step = true) {
  double* s[1] = {slots};
  double* o[1] = {&offset};
  ringAdvance(s, 1, n, k, p, t, o, has_idle_step);
}

}  // namespace vormel
