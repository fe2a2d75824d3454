// What the effect units share: each effect works on a 24-bit image that is the whole picture
// or a copy of the selection's box, already checked against the declarations.
#pragma once

#include "Effects.h"

#include <cmath>
#include <cstdint>

namespace vireo::effects::detail {

// A value rounded to the nearest level (halves to even) and clamped to 0..255. Adding and
// taking away 1.5 x 2^52 rounds to a whole number as the processor rounds (to nearest, halves
// to even), as std::nearbyint does, without a library call per value.
inline std::uint8_t Level(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    constexpr double Rounder = 6755399441055744.0;
    return static_cast<std::uint8_t>((v + Rounder) - Rounder);
}

inline TRGBTriple* Row(Bitmap& b, int y) { return reinterpret_cast<TRGBTriple*>(b.ScanLine(y)); }
inline const TRGBTriple* Row(const Bitmap& b, int y) { return reinterpret_cast<const TRGBTriple*>(b.ScanLine(y)); }

// A pixel-sized parameter as the image at `scale` sees it.
inline double Scaled(const EffectSettings& s, std::string_view key, double scale) { return s.Value(key) * scale; }

void UserFilter(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void BumpMap(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Lens(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Wave(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Morph(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Sharpen(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);

void Contrast(Bitmap& image, const EffectSettings& s, Progress* progress);
void HSV(Bitmap& image, const EffectSettings& s, Progress* progress);
void HSL(Bitmap& image, const EffectSettings& s, Progress* progress);
void RGB(Bitmap& image, const EffectSettings& s, Progress* progress);
void Equalization(Bitmap& image, const EffectSettings& s, Progress* progress);
void Gamma(Bitmap& image, const EffectSettings& s, Progress* progress);

void FFT(Bitmap& image, const EffectSettings& s, Progress* progress);

} // namespace vireo::effects::detail
