// The eight distances as function objects: each gives exactly the value of its noiseproc
// function, together with the type a literal filter keeps its sums in. Exact metrics have
// integer values whose sums are exact in any order. The pair-table kernel takes the exact
// ones from here (the others have faster forms of their own there); the benchmarks' literal
// filter takes all eight.
#pragma once

#include "noiseproc.h"

#include <cstdint>

namespace vireo::distances {

struct L1 {
    static constexpr bool Exact = true;
    using Sum = std::int32_t;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistL1(a, b); }
};
struct L2 {
    static constexpr bool Exact = false;
    using Sum = double;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistL2(a, b); }
};
struct Lmax {
    static constexpr bool Exact = true;
    using Sum = std::int32_t;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistLmax(a, b); }
};
struct Canberra {
    static constexpr bool Exact = false;
    using Sum = double;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistCanberra(a, b); }
};
struct SquaredL2 {
    static constexpr bool Exact = true;
    using Sum = double;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistSquaredL2(a, b); }
};
struct ChiSquared {
    static constexpr bool Exact = false;
    using Sum = double;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistChiSquared(a, b); }
};
struct Chord {
    static constexpr bool Exact = false;
    using Sum = double;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistChord(a, b); }
};
struct Czekanowski {
    static constexpr bool Exact = false;
    using Sum = double;
    static Sum Dist(TRGBTriple a, TRGBTriple b) { return DistCzekanowski(a, b); }
};

} // namespace vireo::distances
