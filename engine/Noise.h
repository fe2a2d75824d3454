// The pieces of the noise generators that are worth reaching on their own: each draws from,
// or works with, the program's one random generator.
#pragma once

#include <cstdint>

namespace vireo {

// A Gaussian deviate with mean 0 and standard deviation sigma, by Marsaglia's polar method:
// pairs u, v of 2U - 1 (u drawn first) until s = u² + v² lies strictly between 0 and 1;
// the deviate is sigma × u × sqrt(-2 ln s / s). The method's second value is dropped.
double GaussianDeviate(double sigma);

// A channel of value c plus the deviate n, rounded to the nearest integer (halves to even)
// and clamped into 0..255.
std::uint8_t AddDeviate(std::uint8_t c, double n);

// nearest(U × 255) of the next random value U: a channel value of uniform noise.
std::uint8_t RandomLevel();

} // namespace vireo
