/*
 * Builds the per-channel term tables behind the Canberra, chi-squared and chord distances, holds
 * the one generator state that RandomValue, RandomSeed, SetRandomSeed and RandomChance share, and
 * supplies file-name and Lab helpers. Each table is built on the first call of its accessor and
 * kept for the program's life. PassFileName splits a name with StripFileExt and ExtractFileExt and
 * inserts the mask size and pass number between the two parts.
 */
#include "noiseproc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vireo {

namespace {

// Shared generator state; every RandomValue call advances it, so the order of draws across
// operations fixes which numbers each one gets.
std::uint32_t g_seed = 0;

template <class Term>
std::vector<long double> PairTable(Term term)
{
    // One entry for each ordered pair (u, v), both 0..255, laid out as PairIndex expects.
    std::vector<long double> t(256 * 256);
    for (int u = 0; u < 256; ++u)
        for (int v = 0; v < 256; ++v)
            t[std::size_t(detail::PairIndex(u, v))] = term(u, v);
    return t;
}

} // namespace

namespace detail {

const long double* CanberraTerms()
{
    // The +1 in the denominator keeps u = v = 0 from dividing by zero; that pair's term is 0.
    static const std::vector<long double> t = PairTable(
        [](int u, int v) { return static_cast<long double>(std::abs(u - v)) / static_cast<long double>(u + v + 1); });
    return t.data();
}

const long double* ChiSquaredTerms()
{
    static const std::vector<long double> t = PairTable([](int u, int v) {
        return static_cast<long double>((u - v) * (u - v)) / static_cast<long double>(u + v + 1);
    });
    return t.data();
}

const long double* ChordTerms()
{
    static const std::vector<long double> t = PairTable([](int u, int v) {
        const long double d = std::sqrt(static_cast<long double>(u)) - std::sqrt(static_cast<long double>(v));
        return d * d;
    });
    return t.data();
}

} // namespace detail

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
    // Unsigned arithmetic wraps modulo 2^32, so the state never overflows.
    g_seed = g_seed * 134775813u + 1u;
    // Scales the state into [0, 1); a state of 2^31 gives 0.5.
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
    // A separator after the dot means the dot belongs to a directory: "dir.d/file" has no
    // extension.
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
    // Linear segment below the threshold; above it the cube root, taken as exp(log t / 3), where t
    // is positive.
    if (static_cast<long double>(t) <= 0.008856L)
        return static_cast<double>(7.787L * t + 16.0L / 116.0L);
    return static_cast<double>(std::exp(std::log(static_cast<long double>(t)) / 3.0L));
}

std::string PassFileName(const std::string& fileName, int maskSize, int pass)
{
    // For "a/b.bmp", mask 3 and pass 2 this gives "a/b_A=3_Iter=2.bmp".
    return StripFileExt(fileName) + "_A=" + std::to_string(maskSize) + "_Iter=" +
           std::to_string(pass) + ExtractFileExt(fileName);
}

} // namespace vireo
