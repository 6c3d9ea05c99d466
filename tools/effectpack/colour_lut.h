#pragma once
// The colour grades of the pack's filters, each written as a 3D look-up
// table (".cube") that the engine's lut3d filter reads.

#include <array>
#include <functional>
#include <string>

namespace effectpack {

using Rgb = std::array<double, 3>;  // 0..1 per channel
using Grade = std::function<Rgb(const Rgb&)>;

// The ".cube" text of grade sampled on a size^3 grid (red fastest).
std::string cube_text(const std::string& title, int size, const Grade& grade);

// Building blocks of the grades.
double luma(const Rgb& c);
Rgb saturate(const Rgb& c, double amount);
// A gentle S-curve around 0.5 (amount 0 leaves the value).
double contrast(double v, double amount);
// Lifts blacks to floor and pulls whites to ceiling.
double fade(double v, double floor, double ceiling);
// Mixes toward shadow colour in the dark and toward highlight colour in
// the light, by strength.
Rgb split_tone(const Rgb& c, const Rgb& shadow, const Rgb& highlight, double strength);
// A coloured glass in front of the lens: multiplies by colour with density
// 0..1 and keeps the luma.
Rgb photo_filter(const Rgb& c, const Rgb& colour, double density);

}  // namespace effectpack
