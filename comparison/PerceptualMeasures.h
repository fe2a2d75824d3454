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
// Each row's values are added in column order into a sum of the row's own (from 0), on the
// engine's threads, and the rows' sums are then added in row order, so the doubles do not
// depend on the thread count. A row's sum can be carried from one part of the row to the next,
// which measures images too large for memory part by part to the same doubles (see
// AddPerceptualRowTerms).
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

// How far SSIM's window reaches from its centre: int(3.5 sigma + 0.5) pixels for sigma 1.5.
constexpr int SsimReach = 5;

// The pixels in columns x0 to x1 - 1 and rows y0 to y1 - 1 (none when x1 <= x0 or y1 <= y0).
struct TPixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The row sums both measures are made of, PerceptualSumColumns doubles per image row: the sums of
// SSIM's red, green and blue values, then of the DE2000 differences.
constexpr int PerceptualSumColumns = 4;

// Adds to `sums` (PerceptualSumColumns doubles for each row of the images, row 0 first) the SSIM
// values of the window centres in `ssimCentres` and the DE2000 differences of the pixels in
// `de2000Pixels`, each row's in column order onto the sum the row already has. A centre's
// window must lie inside the images (SsimReach pixels from every edge); the images may be a part of
// larger ones, with the rows and columns around the centres that their windows need. Throws
// std::invalid_argument for images that cannot be compared or boxes outside them.
void AddPerceptualRowTerms(const TImageRows& reference, const TImageRows& image, TPixelBox ssimCentres,
                           TPixelBox de2000Pixels, double* sums);
// SSIM and DE2000 of two images of width x height pixels from their row sums (height rows of
// PerceptualSumColumns doubles) over the centres and interior pixels: the doubles
// StructuralSimilarity and MeanCiede2000 give when the rows' sums are theirs.
void PerceptualFromRowSums(const double* sums, int width, int height, double& ssim, double& de2000);

} // namespace vireo
