#include "noiseproc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vireo {

const char* const NormNames[NormCount] = {
    "L1 (Manhatan distance)",
    "L2 (Euclidean distance)",
    "Lmax (Chessboard Distance)",
    "Canberra Distance",
    "Squared L2",
    "Squared Chi -Squared distance",
    "Squared Chord Distance",
    "Czekanowski Coefficient Distance",
};

namespace {

struct Diff {
    int r, g, b;
};

Diff Differences(TRGBTriple a, TRGBTriple b)
{
    return {int(a.rgbtRed) - int(b.rgbtRed), int(a.rgbtGreen) - int(b.rgbtGreen),
            int(a.rgbtBlue) - int(b.rgbtBlue)};
}

int SumOfSquares(TRGBTriple a, TRGBTriple b)
{
    const Diff d = Differences(a, b);
    return d.r * d.r + d.g * d.g + d.b * d.b;
}

std::uint32_t g_seed = 0;

} // namespace

std::uint16_t DistL1(TRGBTriple a, TRGBTriple b)
{
    const Diff d = Differences(a, b);
    return static_cast<std::uint16_t>(std::abs(d.r) + std::abs(d.g) + std::abs(d.b));
}

double DistL2(TRGBTriple a, TRGBTriple b)
{
    return static_cast<double>(std::sqrt(static_cast<long double>(SumOfSquares(a, b))));
}

std::int32_t DistLmax(TRGBTriple a, TRGBTriple b)
{
    const Diff d = Differences(a, b);
    return std::max({std::abs(d.r), std::abs(d.g), std::abs(d.b)});
}

double DistCanberra(TRGBTriple a, TRGBTriple b)
{
    const Diff d = Differences(a, b);
    long double s = static_cast<long double>(std::abs(d.r)) / (int(a.rgbtRed) + b.rgbtRed + 1);
    s += static_cast<long double>(std::abs(d.g)) / (int(a.rgbtGreen) + b.rgbtGreen + 1);
    s += static_cast<long double>(std::abs(d.b)) / (int(a.rgbtBlue) + b.rgbtBlue + 1);
    return static_cast<double>(s);
}

double DistSquaredL2(TRGBTriple a, TRGBTriple b)
{
    return static_cast<double>(SumOfSquares(a, b));
}

double DistChiSquared(TRGBTriple a, TRGBTriple b)
{
    const Diff d = Differences(a, b);
    long double s = static_cast<long double>(d.r * d.r) / (int(a.rgbtRed) + b.rgbtRed + 1);
    s += static_cast<long double>(d.g * d.g) / (int(a.rgbtGreen) + b.rgbtGreen + 1);
    s += static_cast<long double>(d.b * d.b) / (int(a.rgbtBlue) + b.rgbtBlue + 1);
    return static_cast<double>(s);
}

double DistChord(TRGBTriple a, TRGBTriple b)
{
    auto term = [](int u, int v) {
        const long double d = std::sqrt(static_cast<long double>(u)) - std::sqrt(static_cast<long double>(v));
        return d * d;
    };
    long double s = term(a.rgbtRed, b.rgbtRed);
    s += term(a.rgbtGreen, b.rgbtGreen);
    s += term(a.rgbtBlue, b.rgbtBlue);
    return static_cast<double>(s);
}

double DistCzekanowski(TRGBTriple a, TRGBTriple b)
{
    const int total = int(a.rgbtRed) + b.rgbtRed + a.rgbtGreen + b.rgbtGreen + a.rgbtBlue + b.rgbtBlue;
    if (total == 0)
        return 0.0;
    const int minima = std::min(a.rgbtRed, b.rgbtRed) + std::min(a.rgbtGreen, b.rgbtGreen) +
                       std::min(a.rgbtBlue, b.rgbtBlue);
    const long double q = 1.0L - 2.0L * static_cast<long double>(minima) / static_cast<long double>(total);
    return static_cast<double>(q);
}

TRGBTriple CopyTriple(TRGBTriple p)
{
    TRGBTriple r;
    r.rgbtRed = p.rgbtRed;
    r.rgbtGreen = p.rgbtGreen;
    r.rgbtBlue = p.rgbtBlue;
    return r;
}

double RandomValue()
{
    g_seed = g_seed * 134775813u + 1u;
    return static_cast<double>(g_seed) * 0x1p-32;
}

std::uint32_t RandomSeed() { return g_seed; }

void SetRandomSeed(std::uint32_t seed) { g_seed = seed; }

std::uint8_t RandomChance(double p)
{
    return RandomValue() < p ? 255 : 0;
}

namespace {

std::string::size_type ExtensionDot(const std::string& fileName)
{
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return std::string::npos;
    const auto sep = fileName.find_last_of("/\\:");
    if (sep != std::string::npos && sep > dot)
        return std::string::npos;
    return dot;
}

} // namespace

std::string StripFileExt(const std::string& fileName)
{
    const auto dot = ExtensionDot(fileName);
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::string ExtractFileExt(const std::string& fileName)
{
    const auto dot = ExtensionDot(fileName);
    return dot == std::string::npos ? std::string() : fileName.substr(dot);
}

double LabF(double t)
{
    if (static_cast<long double>(t) <= 0.008856L)
        return static_cast<double>(7.787L * t + 16.0L / 116.0L);
    return static_cast<double>(std::exp(std::log(static_cast<long double>(t)) / 3.0L));
}

std::string PassFileName(const std::string& fileName, int maskSize, int pass)
{
    return StripFileExt(fileName) + "_A=" + std::to_string(maskSize) + "_Iter=" +
           std::to_string(pass) + ExtractFileExt(fileName);
}

} // namespace vireo
