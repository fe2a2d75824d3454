// The vector median under any distance, by pair tables: the kernel of L2, Lmax, Canberra,
// chi-squared, chord and Czekanowski, and of L1 for the small windows.
//
// The literal filter computes, for each of the k = w² candidates of a window, k distances:
// w⁴ per pixel. Here every window position P of the extended source is visited once per
// chunk, in scan order. P is a candidate of the w² windows that contain it, and all their
// members lie within 2n of P, so one table of P's distances to its (4n + 1)² neighbours,
// made into a two-dimensional prefix sum, gives P's sum in every one of those windows as a
// box sum: O(w²) distances and additions per pixel. Visiting P in scan order hands every
// window its candidates in the window's own scan order, so "strictly less replaces" keeps
// the first of equal sums. Windows keep their running choice in a ring of w rows of a tile
// of columns (TileColumns): a tile's candidates are its own columns and the 2n after them, so
// the memory per thread stays O(w²) whatever the width, for some 4n² extra distances per row
// of a tile.
//
// Integer distances (L1, Lmax) are summed exactly, as the literal filter does.
//
// Floating distances: the literal filter adds the k doubles of a candidate one by one, in
// scan order, in double precision, and that rounded sum (its literal sum) decides. The box
// sums here are exact sums of fast distances (double precision, within a relative 2^-50 of
// the measure's own values) truncated to fixed point (2^-44, so a window's sum stays below
// 2^63; the truncation loses less than k units). With u = 2^-53 the double sum of k
// non-negative terms lies within a factor (1 +- k u) of their exact sum, so a candidate whose
// fixed-point sum exceeds another's by more than k units and 2^-40 of it has the greater
// literal sum (Reach below). Each window holds the candidate with the least literal sum so
// far: a later one beyond reach of the least fixed-point sum seen, or of the holder's own
// colour, never replaces it; one whose reach the holder lies beyond replaces it outright;
// only a rival within rounding distance has both literal sums worked out (the measure's own
// distances to the members, in scan order) to decide, strictly less replacing. The choice
// is therefore the literal one, ties included.
#include "Distances.h"
#include "VmfKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vireo::vmf {

namespace {

// DistL2 for every sum of squares a pixel pair can have.
const double* L2Values()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(3 * 255 * 255 + 1);
        for (std::size_t s = 0; s < t.size(); ++s)
            t[s] = static_cast<double>(std::sqrt(static_cast<long double>(s)));
        return t;
    }();
    return table.data();
}

// Each floating measure gives its exact distance (Dist, the value of its noiseproc function)
// and, for one candidate at a time, a fast one in double precision (NearTo(c)(member)) that
// lies within a relative 2^-50 of it, which is all the box sums need.
struct L2ByTable {
    static constexpr bool Exact = false;
    const double* values = L2Values();
    double Dist(TRGBTriple a, TRGBTriple b) const { return values[detail::SumOfSquares(a, b)]; }
    auto NearTo(TRGBTriple c) const
    {
        return [this, c](TRGBTriple m) { return Dist(c, m); };
    }
};

// The channel terms rounded to double: the three terms of a candidate's channel values are
// three rows of 256 values, so a fast distance is three loads and two additions.
template <const long double* (*Terms)()>
const double* NearTerms()
{
    static const std::vector<double> table = [] {
        const long double* t = Terms();
        return std::vector<double>(t, t + 256 * 256);
    }();
    return table.data();
}

template <const long double* (*Terms)()>
struct ByTerms {
    static constexpr bool Exact = false;
    const long double* terms = Terms();
    const double* near = NearTerms<Terms>();
    double Dist(TRGBTriple a, TRGBTriple b) const { return detail::SumOfTerms(terms, a, b); }
    auto NearTo(TRGBTriple c) const
    {
        const double* r = near + detail::PairIndex(c.rgbtRed, 0);
        const double* g = near + detail::PairIndex(c.rgbtGreen, 0);
        const double* b = near + detail::PairIndex(c.rgbtBlue, 0);
        return [r, g, b](TRGBTriple m) { return r[m.rgbtRed] + g[m.rgbtGreen] + b[m.rgbtBlue]; };
    }
};

struct CzekanowskiNear {
    static constexpr bool Exact = false;
    double Dist(TRGBTriple a, TRGBTriple b) const { return DistCzekanowski(a, b); }
    auto NearTo(TRGBTriple c) const
    {
        // 1 - 2 m / t = (t - 2 m) / t, both integers: one rounding.
        return [c](TRGBTriple m) {
            const int total = int(c.rgbtRed) + m.rgbtRed + c.rgbtGreen + m.rgbtGreen + c.rgbtBlue + m.rgbtBlue;
            const int minima = std::min(c.rgbtRed, m.rgbtRed) + std::min(c.rgbtGreen, m.rgbtGreen) +
                               std::min(c.rgbtBlue, m.rgbtBlue);
            return total == 0 ? 0.0 : double(total - 2 * minima) / double(total);
        };
    }
};

template <class Metric>
struct Plain {
    static constexpr bool Exact = Metric::Exact;
    auto Dist(TRGBTriple a, TRGBTriple b) const { return Metric::Dist(a, b); }
};

constexpr int FixedBits = 44;
constexpr double FixedScale = 0x1p44;

// What a window has seen of its candidates so far.
struct ExactChoice {
    std::int64_t least = std::numeric_limits<std::int64_t>::max();
    TRGBTriple pixel{};
};
// The floating choice holds the candidate with the least literal (double) sum so far, whose
// literal sum is worked out only when a rival comes within rounding distance of it.
struct FloatingChoice {
    static constexpr std::uint64_t None = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t least = None;   // least fixed-point sum seen
    std::uint64_t held = None;    // fixed-point sum of the holder
    double heldLiteral = 0;       // the holder's literal sum, when known
    bool literalKnown = false;
    TRGBTriple pixel{};
};

// Beyond Reach(e) a fixed-point sum belongs to a candidate whose literal sum is greater than
// that of the candidate with fixed-point sum e: k units of truncation, and a relative
// 2 k 2^-53 < 2^-40 of rounding between the two literal sums.
std::uint64_t Reach(std::uint64_t e, int k)
{
    const std::uint64_t m = e + std::uint64_t(k);
    return m + (m >> 40) + 1;
}

// Columns of output a tile has: wide enough that the 2n columns of candidates it shares
// with the next tile cost little, narrow enough that its choices stay O(w²).
int TileColumns(int n) { return std::max(64, 8 * (2 * n + 1)); }

template <class Policy>
void PairTableRows(const TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R)
{
    constexpr bool Exact = Policy::Exact;
    using Distance = std::conditional_t<Exact, std::int64_t, double>;
    using Acc = std::conditional_t<Exact, std::int64_t, std::uint64_t>;  // unsigned: wraps harmlessly
    using Choice = std::conditional_t<Exact, ExactChoice, FloatingChoice>;
    const Policy policy{};
    const int n = src.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    const int L = 4 * n + 1;
    const int width = src.width;
    static_assert(FixedBits == 44);

    std::vector<Distance> table(std::size_t(L) * std::size_t(L));
    std::vector<Acc> prefix(std::size_t(L + 1) * std::size_t(L + 1), Acc(0));
    const int tile = std::min(width, TileColumns(n));
    std::vector<Choice> ring(std::size_t(w) * std::size_t(tile));

    for (int x0 = 0; x0 < width; x0 += tile) {
        const int xEnd = std::min(width, x0 + tile);
        auto choiceOf = [&](std::int32_t y, int x) -> Choice& {
            return ring[std::size_t((y - yBegin) % w) * std::size_t(tile) + std::size_t(x - x0)];
        };
        for (std::int32_t j = yBegin; j < yEnd + 2 * n; ++j) {
            if (j < yEnd)
                std::fill_n(&choiceOf(j, x0), xEnd - x0, Choice{});
            // Windows of the chunk holding row j, and the rows their members span.
            const std::int32_t yLo = std::max(yBegin, j - 2 * n);
            const std::int32_t yHi = std::min(yEnd - 1, j);
            const int rows = yHi - yLo + 1 + 2 * n;
            for (int i = x0; i < xEnd + 2 * n; ++i) {
                const TRGBTriple candidate = src.S[i][j];
                // Windows of the tile holding column i, and the columns their members span.
                const int xLo = std::max(x0, i - 2 * n);
                const int xHi = std::min(xEnd - 1, i);
                const int cols = xHi - xLo + 1 + 2 * n;
                // table[a * rows + b]: distance to member column xLo + a, row yLo + b.
                for (int a = 0; a < cols; ++a) {
                    const TRGBTriple* member = src.S[xLo + a] + yLo;
                    Distance* t = table.data() + std::size_t(a) * std::size_t(rows);
                    if constexpr (Exact) {
                        for (int b = 0; b < rows; ++b)
                            t[b] = static_cast<Distance>(policy.Dist(candidate, member[b]));
                    } else {
                        const auto near = policy.NearTo(candidate);
                        for (int b = 0; b < rows; ++b)
                            t[b] = near(member[b]);
                    }
                }
                // prefix[a * (rows + 1) + b]: sum over columns < a and rows < b.
                const int stride = rows + 1;
                for (int a = 0; a < cols; ++a) {
                    const Distance* t = table.data() + std::size_t(a) * std::size_t(rows);
                    const Acc* left = prefix.data() + std::size_t(a) * std::size_t(stride);
                    Acc* here = prefix.data() + std::size_t(a + 1) * std::size_t(stride);
                    Acc column = 0;
                    here[0] = 0;
                    for (int b = 0; b < rows; ++b) {
                        if constexpr (Exact)
                            column += t[b];
                        else
                            column += static_cast<Acc>(static_cast<std::int64_t>(t[b] * FixedScale));
                        here[b + 1] = left[b + 1] + column;
                    }
                }
                for (std::int32_t y = yLo; y <= yHi; ++y) {
                    const int b0 = y - yLo;
                    const int b1 = b0 + w;
                    for (int x = xLo; x <= xHi; ++x) {
                        const int a0 = x - xLo;
                        const int a1 = a0 + w;
                        const Acc* p0 = prefix.data() + std::size_t(a0) * std::size_t(stride);
                        const Acc* p1 = prefix.data() + std::size_t(a1) * std::size_t(stride);
                        const Acc sum = p1[b1] - p1[b0] - p0[b1] + p0[b0];
                        Choice& c = choiceOf(y, x);
                        if constexpr (Exact) {
                            if (sum < c.least) {
                                c.least = sum;
                                c.pixel = candidate;
                            }
                        } else {
                            // The literal sum: exact distances to the members in scan order, rows first.
                            auto literalOf = [&](TRGBTriple pixel) {
                                double literal = 0;
                                for (int b = 0; b < w; ++b)
                                    for (int a = 0; a < w; ++a)
                                        literal += policy.Dist(pixel, src.S[x + a][y + b]);
                                return literal;
                            };
                            if (c.held == FloatingChoice::None) {
                                c = FloatingChoice{sum, sum, 0, false, candidate};
                                continue;
                            }
                            // Worse than the least seen, or the holder's own colour: never strictly less.
                            if (sum > Reach(c.least, k) || candidate == c.pixel)
                                continue;
                            c.least = std::min(c.least, sum);
                            if (c.held > Reach(sum, k)) {
                                c.held = sum;
                                c.literalKnown = false;
                                c.pixel = candidate;
                                continue;
                            }
                            // Within rounding distance of the holder: the literal sums decide.
                            if (!c.literalKnown) {
                                c.heldLiteral = literalOf(c.pixel);
                                c.literalKnown = true;
                            }
                            const double literal = literalOf(candidate);
                            if (literal < c.heldLiteral) {
                                c.held = sum;
                                c.heldLiteral = literal;
                                c.pixel = candidate;
                            }
                        }
                    }
                }
            }
            const std::int32_t done = j - 2 * n;
            if (done >= yBegin && done < yEnd)
                for (int x = x0; x < xEnd; ++x)
                    R[x][done] = choiceOf(done, x).pixel;
        }
    }
}

} // namespace

TKernel PairTableKernel(std::uint8_t norm)
{
    switch (norm) {
    case NormL1: return &PairTableRows<Plain<distances::L1>>;
    case NormL2: return &PairTableRows<L2ByTable>;
    case NormLmax: return &PairTableRows<Plain<distances::Lmax>>;
    case NormCanberra: return &PairTableRows<ByTerms<&detail::CanberraTerms>>;
    case NormSquaredL2: return &PairTableRows<Plain<distances::SquaredL2>>;
    case NormChiSquared: return &PairTableRows<ByTerms<&detail::ChiSquaredTerms>>;
    case NormChord: return &PairTableRows<ByTerms<&detail::ChordTerms>>;
    default: return &PairTableRows<CzekanowskiNear>;
    }
}

std::int32_t PairTableMinChunk(int n) { return std::max(4, 4 * n); }

} // namespace vireo::vmf
