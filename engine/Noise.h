// The pieces of the noise generators that are worth reaching on their own: each draws from,
// or works with, the program's one random generator.
#pragma once

#include <cstdint>
#include <span>

namespace vireo {

// The noise models, in the order of the add-noise dialog's list.
enum NoiseType : int { NoiseUniform = 0, NoiseGaussian = 1, NoiseImpulsive = 2, NoiseImpulsive2 = 3 };
inline constexpr int NoiseTypeCount = 4;

// The channel modes of the noise models, in the order of the add-noise dialog's list (which
// leaves out the last).
enum TChannelMode : std::int32_t {
    ChannelAchromatic = 0,  // one test, or one deviate, for the whole pixel
    ChannelColor = 1,       // one test, or one deviate, per channel
    ChannelRed = 2,
    ChannelGreen = 3,
    ChannelBlue = 4,
    ChannelColor2 = 5,      // uniform only: one test, three independent values
};

// The channel modes a model reads; the second impulsive model reads none. Empty for a number
// that names no model.
[[nodiscard]] std::span<const TChannelMode> ChannelModesOf(int model);
[[nodiscard]] bool ChannelModeApplies(int model, std::int32_t mode);
// "Uniform noise", "Gaussian noise", "Impulsive noise", "Second impulsive noise".
[[nodiscard]] const char* NoiseModelName(int model);
// "achromatic", "colour", "red", "green", "blue", "colour, three values": how tables and plots
// name a channel mode beside the model's name.
[[nodiscard]] const char* ChannelModeName(std::int32_t mode);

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
