// The plain literal vector median filter (VmfLiteral.h); VMF_LITERAL_NAMESPACE names the
// build (plain or native).
#include "VmfLiteral.h"

#include "Distances.h"

#ifndef VMF_LITERAL_NAMESPACE
#error "VMF_LITERAL_NAMESPACE names the build of the literal filter"
#endif

namespace vireo::bench::VMF_LITERAL_NAMESPACE {

namespace {

// Each output pixel costs w² sums of w² distances, (2n + 1)^4 in all: for n = 2, 25 * 25 = 625
// distances.
template <class Metric>
void Literal(const Extended& S, int x0, int x1, int y0, int y1, TRGBTriple* out)
{
    using Sum = typename Metric::Sum;
    const int w = 2 * S.n + 1;
    const int stride = S.stride;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Because of the margin of n, the window of image pixel (x, y) starts at [y * stride +
            // x] and its centre is at [(y + n) * stride + x + n].
            const TRGBTriple* window = S.pixels.data() + std::size_t(y) * std::size_t(stride) + std::size_t(x);
            TRGBTriple chosen = window[0];
            Sum least{};
            // `first` lets the first candidate set the least sum, so no largest value of Sum is
            // needed as a starting point.
            bool first = true;
            for (int cy = 0; cy < w; ++cy)
                for (int cx = 0; cx < w; ++cx) {
                    const TRGBTriple candidate = window[cy * stride + cx];
                    Sum sum = 0;
                    for (int my = 0; my < w; ++my)
                        for (int mx = 0; mx < w; ++mx)
                            sum += Metric::Dist(candidate, window[my * stride + mx]);
                    // The strict comparison keeps the earliest candidate among equal sums, so ties
                    // fall to the first in scan order.
                    if (first || sum < least) {
                        least = sum;
                        chosen = candidate;
                        first = false;
                    }
                }
            // Output is indexed by the image's width, not the stride, so out holds the image
            // without its margin.
            out[std::size_t(y) * std::size_t(S.width) + std::size_t(x)] = chosen;
        }
}

} // namespace

void VectorMedian(const Extended& S, std::uint8_t norm, int x0, int x1, int y0, int y1, TRGBTriple* out)
{
    switch (norm) {
    case NormL1: return Literal<distances::L1>(S, x0, x1, y0, y1, out);
    case NormL2: return Literal<distances::L2>(S, x0, x1, y0, y1, out);
    case NormLmax: return Literal<distances::Lmax>(S, x0, x1, y0, y1, out);
    case NormCanberra: return Literal<distances::Canberra>(S, x0, x1, y0, y1, out);
    case NormSquaredL2: return Literal<distances::SquaredL2>(S, x0, x1, y0, y1, out);
    case NormChiSquared: return Literal<distances::ChiSquared>(S, x0, x1, y0, y1, out);
    case NormChord: return Literal<distances::Chord>(S, x0, x1, y0, y1, out);
    // Any norm value not named above, not only NormCzekanowski, takes the Czekanowski distance.
    default: return Literal<distances::Czekanowski>(S, x0, x1, y0, y1, out);
    }
}

} // namespace vireo::bench::VMF_LITERAL_NAMESPACE
