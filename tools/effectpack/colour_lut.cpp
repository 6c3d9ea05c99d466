/*
 * Samples a colour grade into the text of a 3D look-up table and supplies small functions a grade
 * can be composed of, which may leave 0..1 in between because cube_text clamps each result.
 */
#include "tools/effectpack/colour_lut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace effectpack {

std::string cube_text(const std::string& title, int size, const Grade& grade) {
  std::string text = "TITLE \"" + title + "\"\nLUT_3D_SIZE " + std::to_string(size) + "\n";
  char line[64];
  for (int b = 0; b < size; ++b) {
    for (int g = 0; g < size; ++g) {
      for (int r = 0; r < size; ++r) {
        const double step = 1.0 / (size - 1);
        Rgb out = grade({r * step, g * step, b * step});
        for (double& v : out) v = std::clamp(v, 0.0, 1.0);
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", out[0], out[1], out[2]);
        text += line;
      }
    }
  }
  return text;
}

double luma(const Rgb& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

Rgb saturate(const Rgb& c, double amount) {
  const double y = luma(c);
  return {y + (c[0] - y) * amount, y + (c[1] - y) * amount, y + (c[2] - y) * amount};
}

double contrast(double v, double amount) {
  // The sine is zero at 0, 0.5 and 1, so those values stay; with amount 0.5, an input of 0.25
  // drops to about 0.17.
  const double s = v - amount * std::sin(2 * M_PI * v) / (2 * M_PI);
  return std::clamp(s, 0.0, 1.0);
}

double fade(double v, double floor, double ceiling) { return floor + v * (ceiling - floor); }

Rgb split_tone(const Rgb& c, const Rgb& shadow, const Rgb& highlight, double strength) {
  const double y = luma(c);
  Rgb out = c;
  for (int i = 0; i < 3; ++i) {
    const double toward = y < 0.5 ? shadow[i] : highlight[i];
    // A colour of luma 0.5 is not shifted at all, while black and white get the full strength.
    const double weight = strength * std::fabs(y - 0.5) * 2;
    out[i] = c[i] + (toward - 0.5) * weight;
  }
  return out;
}

Rgb photo_filter(const Rgb& c, const Rgb& colour, double density) {
  Rgb out;
  for (int i = 0; i < 3; ++i) out[i] = c[i] * (1 - density + density * colour[i]);
  const double before = luma(c);
  const double after = luma(out);
  // Black has no luma to restore, and the division below would give NaN.
  if (after <= 0) return out;
  for (double& v : out) v *= before / after;
  return out;
}

}  // namespace effectpack
