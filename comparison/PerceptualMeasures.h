// Two measures of a second image against a reference that follow the eye more closely than the
// engine's: the structural similarity index (SSIM) and the mean CIEDE2000 colour difference.
// Both are defined as scikit-image computes them, so that numbers from either tool can stand in
// one table:
//
// SSIM (Wang et al., 2004), per channel (red, green, blue as values 0 to 255) and averaged over
// the three: Gaussian weights with sigma 1.5 cut off at 3.5 sigma (an 11 x 11 window), K1 = 0.01,
// K2 = 0.03, L = 255, population variances and covariance, and the mean of the index over the
// pixels whose window lies wholly inside the image (5 pixels from every edge). An image less
// than 11 pixels wide or high has no such pixel: its SSIM is NaN, the mean over no pixels.
//
// DE2000: the CIEDE2000 difference (kL = kC = kH = 1) of each interior pixel (the one-pixel
// border takes no part, as in the engine's measures), averaged. Colours go from sRGB
// (IEC 61966-2-1: the linear segment below 0.04045, the 2.4 power above) through XYZ with the
// matrix of 0.412453 ... 0.950227 to L*a*b* under D65 (white 0.95047, 1, 1.08883; 7.787 t + 16/116
// at and below t = 0.008856). An image without interior pixels gives NaN.
//
// Sums run on the engine's threads, one per image row, and the rows' sums are added in row
// order, so the doubles do not depend on the thread count.
#pragma once

#include "noiseproc.h"

namespace vireo {

class TImageRows;
struct TMeasures;

struct TLab {
    double L = 0, a = 0, b = 0;
};

// The L*a*b* coordinates of an 8-bit sRGB colour, as DE2000 uses them.
[[nodiscard]] TLab SrgbToLab(TRGBTriple colour);
// The CIEDE2000 colour difference of two L*a*b* colours.
[[nodiscard]] double Ciede2000(const TLab& first, const TLab& second);

// Both images must be 24-bit colour images of one size (std::invalid_argument otherwise).
[[nodiscard]] double StructuralSimilarity(const TImageRows& reference, const TImageRows& image);
[[nodiscard]] double MeanCiede2000(const TImageRows& reference, const TImageRows& image);

// Fills m.SSIM and m.DE2000.
void MeasurePerceptual(const TImageRows& reference, const TImageRows& image, TMeasures& m);

} // namespace vireo
