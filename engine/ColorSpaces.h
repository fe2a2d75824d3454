// CIE colour coordinates of 8-bit RGB pixels, as the image quality measures use them.
#pragma once

#include "noiseproc.h"

namespace vireo {

// The D65 reference white.
inline constexpr double WhiteX = 0.950456;
inline constexpr double WhiteY = 1.0;
inline constexpr double WhiteZ = 1.088754;

struct TColourCoordinates {
    double L = 0;  // L*, shared by L*u*v* and L*a*b*
    double u = 0;
    double v = 0;
    double a = 0;
    double b = 0;
};

// The pixel's L*, u*, v* and, when withLab is set, a* and b*. The channel values are used as
// they are, without gamma linearisation; a black pixel has L* = u* = v* = 0 (and a* = b* = 0).
[[nodiscard]] TColourCoordinates ColourCoordinates(TRGBTriple p, bool withLab = true);
// The same for count colours at once, into out[0 .. count): much faster than one by one.
void ColourCoordinates(const TRGBTriple* colours, int count, bool withLab, TColourCoordinates* out);
// The distances of the quality measures' colour terms: for each i, the square root of the sum
// of the squares of p[i] - q[i] in (L*, u*, v*), or with lab in (L*, a*, b*), each difference
// taken, squared and added in extended precision, the root rounded to double; without q (null)
// the length of p[i] itself.
void ColourDistances(const TColourCoordinates* p, const TColourCoordinates* q, int count, bool lab, double* out);

} // namespace vireo
