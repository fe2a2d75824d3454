// The noise models and the quality measures written literally, one random value and one
// extended-precision conversion at a time, as the references the engine's faster code must
// match: the same pixels, the same generator state afterwards, the same doubles.
#pragma once

#include "Bitmap.h"

#include <cstdint>

namespace vireo::reference {

// Each model works on image in place over columns x1..x2, rows y1..y2 clipped to the image,
// drawing from a generator of its own that starts at seed and leaves its state there.
void UniformNoise(Bitmap& image, int x1, int y1, int x2, int y2, double P, std::int32_t mode, std::uint32_t& seed);
void GaussianNoise(Bitmap& image, int x1, int y1, int x2, int y2, double sigma, std::int32_t mode,
                   std::uint32_t& seed);
void ImpulsiveNoise(Bitmap& image, int x1, int y1, int x2, int y2, double pWhite, double pBlack, std::int32_t mode,
                    std::uint32_t& seed);
void ImpulsiveNoise2(Bitmap& image, int x1, int y1, int x2, int y2, double P, double P1, double P2, double P3,
                     std::uint32_t& seed);

// The deviate and the rounding of the Gaussian model on their own.
double GaussianDeviate(double sigma, std::uint32_t& seed);
std::uint8_t AddDeviate(std::uint8_t c, double n);

struct ColourPoint {
    double L = 0, u = 0, v = 0, a = 0, b = 0;
};
ColourPoint ColourCoordinates(TRGBTriple p, bool withLab);
// The length of a colour term: the square root of the sum of the squares of the differences
// p - q, each taken in extended precision, rounded to double (q = 0 for a colour's size).
double Distance(double p1, double p2, double p3, double q1, double q2, double q3);

struct Measures {
    double NCD = 0, RMSE = 0, NMSE = 0, SNR = 0, PSNR = 0, MSE = 0, MAE = 0, NCDLab = 0;
};
// Quality of second against reference (same size, 24-bit); NCDLab stays 0 without lab.
// Throws EMathError where the engine does.
Measures Compare(const Bitmap& reference, const Bitmap& second, bool withLab);

} // namespace vireo::reference
