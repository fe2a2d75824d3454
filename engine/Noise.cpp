// The four noise models, each on a rectangle or on the whole image.
//
// Pixels are walked row by row and, within a row, column by column, and every random value
// is drawn in a fixed order per pixel, whether or not it changes the pixel: the same
// operations on the same images give the same noise in every run. The models report no
// progress and cannot be abandoned.
//
// A rectangle that reaches outside the image is clipped to it: positions outside the image
// are skipped without drawing. An empty rectangle changes nothing and draws nothing, but the
// operation still notifies the host and captions the undo entry. Images that are not 24-bit
// colour, channel modes the model does not read and parameters that are not numbers are
// refused before any value is drawn or any pixel is read.
#include "Noise.h"

#include "ImageEnProcColor.h"
#include "OperationFrame.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace vireo {

double GaussianDeviate(double sigma)
{
    long double u;
    long double s;
    do {
        u = 2.0L * RandomValue() - 1.0L;
        const long double v = 2.0L * RandomValue() - 1.0L;
        s = v * v + u * u;
        // s = 0 would need two successive values of exactly 0.5, which the generator never
        // gives; it is refused all the same, as the deviate is undefined there.
    } while (s >= 1.0L || s == 0.0L);
    return static_cast<double>(sigma * u * std::sqrt(-2.0L * std::log(s) / s));
}

std::uint8_t AddDeviate(std::uint8_t c, double n)
{
    // In extended precision, so that c + n is exact and halves are seen as halves.
    const long double v = std::nearbyint(static_cast<long double>(c) + n);
    if (std::isnan(v))
        return c;  // a NaN sigma: the channel keeps its value
    return static_cast<std::uint8_t>(std::clamp(v, 0.0L, 255.0L));
}

std::uint8_t RandomLevel()
{
    // U is a multiple of 2^-32, so U × 255 is exact in double.
    return static_cast<std::uint8_t>(std::nearbyint(RandomValue() * 255.0));
}

namespace {

constexpr TChannelMode kUniformModes[] = {ChannelAchromatic, ChannelColor, ChannelRed,
                                          ChannelGreen,      ChannelBlue,  ChannelColor2};
// Gaussian and impulsive noise have no use for a second colour mode.
constexpr TChannelMode kOtherModes[] = {ChannelAchromatic, ChannelColor, ChannelRed, ChannelGreen, ChannelBlue};

} // namespace

std::span<const TChannelMode> ChannelModesOf(int model)
{
    switch (model) {
    case NoiseUniform: return kUniformModes;
    case NoiseGaussian:
    case NoiseImpulsive: return kOtherModes;
    default: return {};
    }
}

bool ChannelModeApplies(int model, std::int32_t mode)
{
    const auto modes = ChannelModesOf(model);
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

const char* NoiseModelName(int model)
{
    switch (model) {
    case NoiseUniform: return "Uniform noise";
    case NoiseGaussian: return "Gaussian noise";
    case NoiseImpulsive: return "Impulsive noise";
    case NoiseImpulsive2: return "Second impulsive noise";
    default: return "Unknown noise";
    }
}

namespace {

// Refuses what the model cannot use, before anything is drawn.
void RequireNoiseInputs(const TImageRows& image, int model, std::int32_t mode)
{
    RequireColourImage(image, NoiseModelName(model));
    if (model != NoiseImpulsive2 && !ChannelModeApplies(model, mode)) {
        const auto modes = ChannelModesOf(model);
        throw EEngineError(std::string(NoiseModelName(model)) + " has no channel mode " + std::to_string(mode) +
                           ": its modes are " + std::to_string(modes.front()) + " to " +
                           std::to_string(modes.back()) + ".");
    }
}

using Channel = std::uint8_t TRGBTriple::*;

// The one channel of the single-channel modes.
Channel ChannelOfMode(std::int32_t mode)
{
    return mode == ChannelRed     ? &TRGBTriple::rgbtRed
           : mode == ChannelGreen ? &TRGBTriple::rgbtGreen
                                  : &TRGBTriple::rgbtBlue;
}

void SetAll(TRGBTriple& p, std::uint8_t v) { p.rgbtRed = p.rgbtGreen = p.rgbtBlue = v; }

// Runs perPixel on every pixel of the rectangle clipped to the image, rows top to bottom.
template <class PerPixel>
void ForEachPixel(TImageRows& image, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                  PerPixel perPixel)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, image.Width() - 1);
    y2 = std::min(y2, image.Height() - 1);
    for (std::int32_t y = y1; y <= y2; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(image.ScanLine(y));
        for (std::int32_t x = x1; x <= x2; ++x)
            perPixel(row[x]);
    }
}

} // namespace

void TImageEnProcColor::AddUniformNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                            double P, std::int32_t Mode)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseUniform, Mode);
    RequireNumber(P, "The probability P");
    auto hit = [P] { return RandomValue() < P; };
    switch (Mode) {
    case ChannelAchromatic:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            if (hit())
                SetAll(p, RandomLevel());
        });
        break;
    case ChannelColor:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const bool red = hit();
            const bool green = hit();
            const bool blue = hit();
            if (red)
                p.rgbtRed = RandomLevel();
            if (green)
                p.rgbtGreen = RandomLevel();
            if (blue)
                p.rgbtBlue = RandomLevel();
        });
        break;
    case ChannelRed:
    case ChannelGreen:
    case ChannelBlue: {
        const Channel channel = ChannelOfMode(Mode);
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            if (hit())
                p.*channel = RandomLevel();
        });
        break;
    }
    case ChannelColor2:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            if (hit()) {
                p.rgbtRed = RandomLevel();
                p.rgbtGreen = RandomLevel();
                p.rgbtBlue = RandomLevel();
            }
        });
        break;
    default: break;  // refused above
    }
    CompleteOperation(host_, "Uniform Noise");
}

void TImageEnProcColor::AddUniformNoise(std::int32_t Mode, double P)
{
    AddUniformNoiseRect(0, 0, LastColumn(), LastRow(), P, Mode);
}

void TImageEnProcColor::AddGaussianNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                             double Sigma, std::int32_t Mode)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseGaussian, Mode);
    RequireNumber(Sigma, "Sigma");
    switch (Mode) {
    case ChannelAchromatic:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const double n = GaussianDeviate(Sigma);
            p.rgbtRed = AddDeviate(p.rgbtRed, n);
            p.rgbtGreen = AddDeviate(p.rgbtGreen, n);
            p.rgbtBlue = AddDeviate(p.rgbtBlue, n);
        });
        break;
    case ChannelColor:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const double nRed = GaussianDeviate(Sigma);
            const double nGreen = GaussianDeviate(Sigma);
            const double nBlue = GaussianDeviate(Sigma);
            p.rgbtRed = AddDeviate(p.rgbtRed, nRed);
            p.rgbtGreen = AddDeviate(p.rgbtGreen, nGreen);
            p.rgbtBlue = AddDeviate(p.rgbtBlue, nBlue);
        });
        break;
    case ChannelRed:
    case ChannelGreen:
    case ChannelBlue: {
        const Channel channel = ChannelOfMode(Mode);
        ForEachPixel(image, x1, y1, x2, y2,
                     [&](TRGBTriple& p) { p.*channel = AddDeviate(p.*channel, GaussianDeviate(Sigma)); });
        break;
    }
    default: break;  // refused above
    }
    CompleteOperation(host_, "Gaussian Noise");
}

void TImageEnProcColor::AddGaussianNoise(std::int32_t Mode, double Sigma)
{
    AddGaussianNoiseRect(0, 0, LastColumn(), LastRow(), Sigma, Mode);
}

void TImageEnProcColor::AddImpulsiveNoiseRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                              double PWhite, double PBlack, std::int32_t Mode)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseImpulsive, Mode);
    RequireNumber(PWhite, "The probability of white");
    RequireNumber(PBlack, "The probability of black");
    // White is tested first and black second, so with PWhite + PBlack > 1 a value that
    // passes both ends black.
    const long double blackAbove = 1.0L - PBlack;
    auto white = [PWhite](double t) { return t < PWhite; };
    auto black = [blackAbove](double t) { return t > blackAbove; };
    switch (Mode) {
    case ChannelAchromatic:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const double t = RandomValue();
            if (white(t))
                SetAll(p, 255);
            if (black(t))
                SetAll(p, 0);
        });
        break;
    case ChannelColor:
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const double tRed = RandomValue();
            const double tGreen = RandomValue();
            const double tBlue = RandomValue();
            if (white(tRed))
                p.rgbtRed = 255;
            if (white(tGreen))
                p.rgbtGreen = 255;
            if (white(tBlue))
                p.rgbtBlue = 255;
            if (black(tRed))
                p.rgbtRed = 0;
            if (black(tGreen))
                p.rgbtGreen = 0;
            if (black(tBlue))
                p.rgbtBlue = 0;
        });
        break;
    case ChannelRed:
    case ChannelGreen:
    case ChannelBlue: {
        const Channel channel = ChannelOfMode(Mode);
        ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
            const double t = RandomValue();
            if (white(t))
                p.*channel = 255;
            if (black(t))
                p.*channel = 0;
        });
        break;
    }
    default: break;  // refused above
    }
    CompleteOperation(host_, "Impulsive Noise");
}

void TImageEnProcColor::AddImpulsiveNoise(std::int32_t Mode, double PWhite, double PBlack)
{
    AddImpulsiveNoiseRect(0, 0, LastColumn(), LastRow(), PWhite, PBlack, Mode);
}

void TImageEnProcColor::AddImpulsiveNoise2Rect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                               double P, double P1, double P2, double P3)
{
    TImageRows& image = host_.Image();
    RequireNoiseInputs(image, NoiseImpulsive2, ChannelAchromatic);
    for (const auto& [value, name] : {std::pair{P, "The probability P"}, std::pair{P1, "The share P1"},
                                      std::pair{P2, "The share P2"}, std::pair{P3, "The share P3"}})
        RequireNumber(value, name);
    // Bands of the one draw per pixel: red alone, green alone, blue alone, then the whole
    // pixel up to P. P1 + P2 + P3 is not required to stay at or below 1.
    const long double redBelow = static_cast<long double>(P) * P1;
    const long double greenBelow = static_cast<long double>(P) * (static_cast<long double>(P1) + P2);
    const long double blueBelow = static_cast<long double>(P) * (static_cast<long double>(P1) + P2 + P3);
    // One fresh draw: 255 below 0.5, else 0.
    auto extreme = [] { return RandomChance(0.5); };
    ForEachPixel(image, x1, y1, x2, y2, [&](TRGBTriple& p) {
        const double t = RandomValue();
        if (t < redBelow)
            p.rgbtRed = extreme();
        else if (t < greenBelow)
            p.rgbtGreen = extreme();
        else if (t < blueBelow)
            p.rgbtBlue = extreme();
        else if (t < P)
            SetAll(p, extreme());
    });
    CompleteOperation(host_, "Impulsive Noise");
}

void TImageEnProcColor::AddImpulsiveNoise2(double P, double P1, double P2, double P3)
{
    AddImpulsiveNoise2Rect(0, 0, LastColumn(), LastRow(), P, P1, P2, P3);
}

} // namespace vireo
