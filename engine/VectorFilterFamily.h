// The vector median filter's family: the directional filters, the weighted and the adaptive
// vector median. Each works like the vector median filter: the same (2n + 1) x (2n + 1)
// window, the same borders (a black margin on the whole image, window positions clamped to
// the rectangle in the rectangle form), the same passes, and among equal scores the first
// window position in scan order (top row first, each row left to right) wins; a score is
// added member by member in scan order, in double precision, and only a strictly smaller
// one replaces the choice so far.
//
//   bvdf  the least sum of angles to the window's pixels
//   ddf   the least (sum of angles)^(1 - p) (sum of distances)^p
//   wvmf  the least sum of distances with the centre counted `weight` times (added that
//         many times in a row at its place in the scan); weight 1 is the vector median
//   avmf  the vector median where its distance to the centre exceeds `threshold`, the
//         centre itself elsewhere
//
// The angle between two pixels as RGB vectors is VectorAngle below.
#pragma once

#include "EngineCommands.h"
#include "ImageEnProcColor.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vireo {

// arccos(x.y / (|x| |y|)) in double precision, the cosine clamped to [-1, 1] and the lengths
// the correctly rounded roots of their integer squares; 0 for two black pixels and pi/2 when
// only one is black. A pixel's angle to itself is that formula's, which need not be 0.
[[nodiscard]] double VectorAngle(TRGBTriple a, TRGBTriple b);

// A norm's distance as a double (the value of its noiseproc function).
[[nodiscard]] double NormDistance(std::uint8_t norm, TRGBTriple a, TRGBTriple b);

enum class FamilyFilter { BVDF, DDF, WVMF, AVMF };

struct FamilySettings {
    FamilyFilter filter = FamilyFilter::BVDF;
    std::int32_t passes = 1;
    std::uint8_t maskSize = 1;
    std::uint8_t norm = 0;   // ddf, wvmf, avmf
    double p = 0.25;         // ddf: the distances' share, 0 to 1
    std::int32_t weight = 1;  // wvmf: 1 to the window's (2n + 1)² positions
    double threshold = 0;    // avmf: 0 or more
};

// What a run of an adaptive filter replaced: replaced[y * width + x] is 1 for each pixel of
// the image that some pass replaced (never outside the region), and count how many.
struct FamilyOutcome {
    std::vector<std::uint8_t> replaced;
    std::uint64_t count = 0;
    std::uint64_t regionPixels = 0;
};

// Runs one filter of the family on the host's image, in the rectangle when given (inclusive
// bounds, inside the image) or on the whole image; with progress, Escape and the operation's
// undo caption (BVDF, DDF, WVMF, AVMF) like the vector median filter. Checks its settings
// first and refuses bad ones with EEngineError. The outcome's mask is filled for avmf only.
FamilyOutcome RunVectorFilterFamily(TImageEnProcColor& engine, const FamilySettings& s,
                                    const std::optional<EngineRect>& rect);

} // namespace vireo
