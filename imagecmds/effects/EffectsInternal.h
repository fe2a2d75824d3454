// What the effect units share: each effect works on a 24-bit image that is the whole picture
// or a copy of the selection's box, already checked against the declarations.
#pragma once

#include "Effects.h"

#include <cmath>
#include <cstdint>

namespace vireo::effects::detail {

// A value rounded to the nearest level (halves to even) and clamped to 0..255.
inline std::uint8_t Level(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<std::uint8_t>(std::nearbyint(v));
}

inline TRGBTriple* Row(Bitmap& b, int y) { return reinterpret_cast<TRGBTriple*>(b.ScanLine(y)); }
inline const TRGBTriple* Row(const Bitmap& b, int y) { return reinterpret_cast<const TRGBTriple*>(b.ScanLine(y)); }

// Reports the share of rows done every few rows and throws EAbort on a stop request.
void RowDone(Progress* progress, int row, int rows);

// A pixel-sized parameter as the image at `scale` sees it.
inline double Scaled(const EffectSettings& s, std::string_view key, double scale) { return s.Value(key) * scale; }

void UserFilter(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void BumpMap(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Lens(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Wave(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Morph(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);
void Sharpen(Bitmap& image, const EffectSettings& s, double scale, Progress* progress);

void Contrast(Bitmap& image, const EffectSettings& s);
void HSV(Bitmap& image, const EffectSettings& s, Progress* progress);
void HSL(Bitmap& image, const EffectSettings& s, Progress* progress);
void RGB(Bitmap& image, const EffectSettings& s);
void Equalization(Bitmap& image, const EffectSettings& s);
void Gamma(Bitmap& image, const EffectSettings& s);

void FFT(Bitmap& image, const EffectSettings& s, Progress* progress);

} // namespace vireo::effects::detail
