// How RAR's sound predictors (RAR 2.0's multimedia mode, RAR 3's audio filter) tune their
// weights: each weight k has two error sums, of what the prediction would have erred with it
// one step lower (errors[1 + 2k]) and one step higher (errors[2 + 2k]), beside the error as it
// is (errors[0]); every 32 bytes the weight of the least sum takes that step.
#pragma once

#include <cstdlib>

// Adds the error of one byte (error_byte as a signed number, times 8) against the deltas the
// weights multiply.
inline void add_audio_errors(unsigned* errors, int error_byte, const int* deltas, int weights) {
  int e = static_cast<signed char>(error_byte) * 8;
  errors[0] += static_cast<unsigned>(std::abs(e));
  for (int k = 0; k < weights; ++k) {
    errors[1 + 2 * k] += static_cast<unsigned>(std::abs(e - deltas[k]));
    errors[2 + 2 * k] += static_cast<unsigned>(std::abs(e + deltas[k]));
  }
}

// Takes the step of the least sum (the first, where two are least), between -17 and 16; clears
// the sums.
inline void adapt_audio_weights(unsigned* errors, int* weight, int weights) {
  int best = 0;
  for (int i = 1; i < 1 + 2 * weights; ++i) {
    if (errors[i] < errors[best]) best = i;
  }
  for (int i = 0; i < 1 + 2 * weights; ++i) errors[i] = 0;
  if (best == 0) return;
  int& w = weight[(best - 1) / 2];
  if (best % 2 == 1) {
    if (w >= -16) --w;
  } else if (w < 16) {
    ++w;
  }
}
