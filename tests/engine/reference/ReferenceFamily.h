// The vector filter family written literally: for each output pixel every candidate's score
// worked out from scratch, one angle or distance per candidate and member, added in scan
// order, the first least score winning; the same window, borders and passes as the literal
// vector median filter (ReferenceFilters.h).
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vireo::reference {

// What a filter of the family is asked for; rect (x1, y1, x2, y2, inclusive) chooses the
// rectangle form, clamping window positions to it, and its absence the whole image over a
// black margin.
struct FamilyCall {
    enum Filter { BVDF, DDF, WVMF, AVMF } filter = BVDF;
    int passes = 1;
    int mask = 1;
    std::uint8_t norm = 0;
    double p = 0.25;
    int weight = 1;
    double threshold = 0;
    std::optional<std::vector<int>> rect;
};

// The angle between two pixels as RGB vectors: arccos(x.y / (|x| |y|)), the cosine clamped
// to [-1, 1], 0 for two black pixels and pi/2 when only one is black.
double Angle(TRGBTriple x, TRGBTriple y);

// The filtered image; `replaced`, when given, becomes 1 for each pixel some pass of the
// adaptive filter replaced (row by row over the whole image), 0 elsewhere.
Bitmap VectorFamily(const Bitmap& image, const FamilyCall& call, std::vector<std::uint8_t>* replaced = nullptr);

} // namespace vireo::reference
