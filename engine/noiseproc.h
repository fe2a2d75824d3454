// Pixel records, the eight vector distances, the program's random generator and small
// helpers shared by the engine's operations.
#pragma once

#include "NormNames.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace vireo {

// One colour pixel as it lies in a 24-bit row: blue, green, red.
struct TRGBTriple {
    std::uint8_t rgbtBlue = 0;
    std::uint8_t rgbtGreen = 0;
    std::uint8_t rgbtRed = 0;
    friend bool operator==(const TRGBTriple&, const TRGBTriple&) = default;
};
static_assert(sizeof(TRGBTriple) == 3);

// The four-byte variant used by the fast L1 filter; the fourth byte is always 0.
struct TRGBQuad {
    std::uint8_t rgbBlue = 0;
    std::uint8_t rgbGreen = 0;
    std::uint8_t rgbRed = 0;
    std::uint8_t rgbReserved = 0;
    friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};
static_assert(sizeof(TRGBQuad) == 4);

constexpr TRGBTriple MakeRGB(int r, int g, int b)
{
    return TRGBTriple{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(r)};
}

// Norm numbers, as the filter dialog lists the distances.
enum TNorm : std::uint8_t {
    NormL1 = 0,
    NormL2 = 1,
    NormLmax = 2,
    NormCanberra = 3,
    NormSquaredL2 = 4,
    NormChiSquared = 5,
    NormChord = 6,
    NormCzekanowski = 7,
};
constexpr int NormCount = int(std::size(NormNameTable));

// Their names (NormNames: as the filter dialog shows them) are declared in NormNames.h.
static_assert(NormCount == NormCzekanowski + 1);

// The distances. Floating measures are evaluated in extended precision (x87 long double)
// from exact integer numerators and denominators and rounded to double once, at the end.
namespace detail {

struct Diff {
    int r, g, b;
};

inline Diff Differences(TRGBTriple a, TRGBTriple b)
{
    return {int(a.rgbtRed) - int(b.rgbtRed), int(a.rgbtGreen) - int(b.rgbtGreen),
            int(a.rgbtBlue) - int(b.rgbtBlue)};
}

inline int SumOfSquares(TRGBTriple a, TRGBTriple b)
{
    const detail::Diff d = detail::Differences(a, b);
    return d.r * d.r + d.g * d.g + d.b * d.b;
}

// The per-channel terms of the floating measures, in extended precision, for every pair of
// channel values u, v (index PairIndex(u, v)); a measure adds the terms of red, green and
// blue in that order and rounds the sum once to double:
//   Canberra    |u - v| / (u + v + 1)
//   chi-squared (u - v)^2 / (u + v + 1)
//   chord       (sqrt(u) - sqrt(v))^2
const long double* CanberraTerms();
const long double* ChiSquaredTerms();
const long double* ChordTerms();
constexpr int PairIndex(int u, int v) { return u * 256 + v; }

inline double SumOfTerms(const long double* terms, TRGBTriple a, TRGBTriple b)
{
    long double s = terms[PairIndex(a.rgbtRed, b.rgbtRed)];
    s += terms[PairIndex(a.rgbtGreen, b.rgbtGreen)];
    s += terms[PairIndex(a.rgbtBlue, b.rgbtBlue)];
    return static_cast<double>(s);
}

} // namespace detail

inline std::uint16_t DistL1(TRGBTriple a, TRGBTriple b)
{
    const detail::Diff d = detail::Differences(a, b);
    return static_cast<std::uint16_t>(std::abs(d.r) + std::abs(d.g) + std::abs(d.b));
}

inline double DistL2(TRGBTriple a, TRGBTriple b)
{
    return static_cast<double>(std::sqrt(static_cast<long double>(detail::SumOfSquares(a, b))));
}

inline std::int32_t DistLmax(TRGBTriple a, TRGBTriple b)
{
    const detail::Diff d = detail::Differences(a, b);
    return std::max({std::abs(d.r), std::abs(d.g), std::abs(d.b)});
}

inline double DistCanberra(TRGBTriple a, TRGBTriple b)
{
    return detail::SumOfTerms(detail::CanberraTerms(), a, b);
}

inline double DistSquaredL2(TRGBTriple a, TRGBTriple b)
{
    return static_cast<double>(detail::SumOfSquares(a, b));
}

inline double DistChiSquared(TRGBTriple a, TRGBTriple b)
{
    return detail::SumOfTerms(detail::ChiSquaredTerms(), a, b);
}

inline double DistChord(TRGBTriple a, TRGBTriple b)
{
    return detail::SumOfTerms(detail::ChordTerms(), a, b);
}

// Two black pixels are at distance 0, like any two equal pixels under the other measures.
inline double DistCzekanowski(TRGBTriple a, TRGBTriple b)
{
    const int total = int(a.rgbtRed) + b.rgbtRed + a.rgbtGreen + b.rgbtGreen + a.rgbtBlue + b.rgbtBlue;
    if (total == 0)
        return 0.0;
    const int minima = std::min(a.rgbtRed, b.rgbtRed) + std::min(a.rgbtGreen, b.rgbtGreen) +
                       std::min(a.rgbtBlue, b.rgbtBlue);
    const long double q = 1.0L - 2.0L * static_cast<long double>(minima) / static_cast<long double>(total);
    return static_cast<double>(q);
}

TRGBTriple CopyTriple(TRGBTriple p);

// The program's one random generator: a 32-bit linear congruential generator whose seed is
// 0 at start. Every random number of every operation comes from here.
double RandomValue();
std::uint32_t RandomSeed();
void SetRandomSeed(std::uint32_t seed);

// 255 when the next random value is below p, otherwise 0. Always consumes one value.
std::uint8_t RandomChance(double p);

// The name without its final extension. The extension starts at the last "." that
// follows the last path separator ("/", "\" or a drive colon).
std::string StripFileExt(const std::string& fileName);
// The final extension including its dot, or "" when the name has none.
std::string ExtractFileExt(const std::string& fileName);

// f(t) of the CIE L*a*b* conversion.
double LabF(double t);

// The file written after pass `pass` of a filter with the given mask size.
std::string PassFileName(const std::string& fileName, int maskSize, int pass);

} // namespace vireo
