// The vector filter family's kernels and entry.
//
// bvdf, ddf and the weighted vector median (weight above 1) share one kernel: along a row
// the window's matrix of pair values (angles, distances or both) slides one column at a
// time. Its columns live in a ring of w slots, so only the entering column's values are new:
// w k pairs per pixel instead of the literal k², the pair of two pixels worked out once for
// both orders (every measure here gives the same double either way). Each candidate's score
// then adds its column of the matrix member by member in scan order, all candidates side by
// side, exactly the literal filter's additions; no rounding bound is needed. The lengths under
// the angles come from a table of the roots of every sum of squares.
//
// The adaptive filter runs the vector median filter's own kernels (VmfKernels.h) and puts
// the centre back where the median lies within the threshold; weight 1 is the vector median
// filter itself.
//
// Memory per thread: the k x k matrix of each kind of value (k = w², 1.5 MB at mask 10).
#include "VectorFilterFamily.h"

#include "FilterParameters.h"
#include "OperationFrame.h"
#include "VmfKernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace vireo {

namespace {

// The roots of every sum of squares a pixel can have, each correctly rounded.
const double* Roots()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(3 * 255 * 255 + 1);
        for (std::size_t s = 0; s < t.size(); ++s)
            t[s] = std::sqrt(static_cast<double>(s));
        return t;
    }();
    return table.data();
}

int SquaredLength(TRGBTriple p)
{
    return int(p.rgbtRed) * p.rgbtRed + int(p.rgbtGreen) * p.rgbtGreen + int(p.rgbtBlue) * p.rgbtBlue;
}

const char* NameOf(FamilyFilter f)
{
    switch (f) {
    case FamilyFilter::BVDF: return "BVDF";
    case FamilyFilter::DDF: return "DDF";
    case FamilyFilter::WVMF: return "WVMF";
    case FamilyFilter::AVMF: return "AVMF";
    }
    return "";
}

// The sliding kernel. M kinds of pair values; pair(a, b, values) gives them for two pixels;
// the centre's values are added centreTimes times; score(sums, i) is candidate slot i's
// score from the M rows of sums (sums[m * k + i]).
template <int M, class Pair, class Score>
void SlidingRows(const vmf::TWindowSource& src, std::int32_t yBegin, std::int32_t yEnd, TRGBTripleDynamicArray& R,
                 int centreTimes, Pair pair, Score score)
{
    const int n = src.n;
    const int w = 2 * n + 1;
    const int k = w * w;
    const std::size_t kk = std::size_t(k) * std::size_t(k);
    // D[m * k² + q * k + i]: value m of member slot q with candidate slot i. Slot s * w + b
    // holds row b of the window column that is s modulo w.
    std::vector<double> D(M * kk);
    std::vector<double> sums(static_cast<std::size_t>(M * k));
    std::vector<TRGBTriple> pixels(static_cast<std::size_t>(k));
    std::vector<char> fresh(static_cast<std::size_t>(k));
    std::vector<int> scan(static_cast<std::size_t>(k));  // slots in scan order
    const int centre = n * w + n;
    double values[M];
    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        for (int x = 0; x < src.width; ++x) {
            const int firstNew = x == 0 ? 0 : w - 1;
            std::fill(fresh.begin(), fresh.end(), 0);
            for (int a = firstNew; a < w; ++a) {
                const int s = (x + a) % w;
                const TRGBTriple* column = src.S[x + a] + y;
                for (int b = 0; b < w; ++b) {
                    pixels[std::size_t(s * w + b)] = column[b];
                    fresh[std::size_t(s * w + b)] = 1;
                }
            }
            for (int p = 0; p < k; ++p) {
                if (!fresh[std::size_t(p)])
                    continue;
                for (int q = 0; q < k; ++q) {
                    if (fresh[std::size_t(q)] && q < p)
                        continue;
                    pair(pixels[std::size_t(p)], pixels[std::size_t(q)], values);
                    for (int m = 0; m < M; ++m) {
                        D[m * kk + std::size_t(p) * std::size_t(k) + std::size_t(q)] = values[m];
                        D[m * kk + std::size_t(q) * std::size_t(k) + std::size_t(p)] = values[m];
                    }
                }
            }
            for (int b = 0; b < w; ++b)
                for (int a = 0; a < w; ++a)
                    scan[std::size_t(b * w + a)] = ((x + a) % w) * w + b;
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int t = 0; t < k; ++t) {
                const std::size_t q = std::size_t(scan[std::size_t(t)]);
                for (int times = t == centre ? centreTimes : 1; times > 0; --times)
                    for (int m = 0; m < M; ++m) {
                        const double* row = D.data() + m * kk + q * std::size_t(k);
                        double* sum = sums.data() + std::size_t(m) * std::size_t(k);
                        for (int i = 0; i < k; ++i)
                            sum[i] += row[i];
                    }
            }
            int best = scan[0];
            double bestScore = score(sums.data(), best, k);
            for (int t = 1; t < k; ++t) {
                const int slot = scan[std::size_t(t)];
                const double candidate = score(sums.data(), slot, k);
                if (candidate < bestScore) {
                    bestScore = candidate;
                    best = slot;
                }
            }
            R[x][y] = pixels[std::size_t(best)];
        }
    }
}

double SumOf(const double* sums, int slot, int) { return sums[slot]; }

vmf::TRowsKernel FamilyKernel(const FamilySettings& s)
{
    const int n = s.maskSize;
    const double w = 2 * n + 1;
    const double k = w * w;
    // An angle costs some 60 simple operations, a distance about 10; the sums k per candidate.
    const double sums = k * k;
    const std::uint8_t norm = s.norm;
    switch (s.filter) {
    case FamilyFilter::BVDF:
        return {[](const vmf::TWindowSource& src, std::int32_t y0, std::int32_t y1, TRGBTripleDynamicArray& R) {
                    SlidingRows<1>(src, y0, y1, R, 1,
                                   [](TRGBTriple a, TRGBTriple b, double* v) { v[0] = VectorAngle(a, b); }, &SumOf);
                },
                sums + 60 * w * k};
    case FamilyFilter::DDF: {
        const double p = s.p;
        return {[norm, p](const vmf::TWindowSource& src, std::int32_t y0, std::int32_t y1, TRGBTripleDynamicArray& R) {
                    SlidingRows<2>(
                        src, y0, y1, R, 1,
                        [norm](TRGBTriple a, TRGBTriple b, double* v) {
                            v[0] = VectorAngle(a, b);
                            v[1] = NormDistance(norm, a, b);
                        },
                        [p](const double* sums, int slot, int k) {
                            return std::pow(sums[slot], 1 - p) * std::pow(sums[k + slot], p);
                        });
                },
                2 * sums + 70 * w * k};
    }
    case FamilyFilter::WVMF: {
        if (s.weight == 1)
            return vmf::VectorMedianKernel(norm, n);
        const int weight = s.weight;
        return {[norm, weight](const vmf::TWindowSource& src, std::int32_t y0, std::int32_t y1,
                               TRGBTripleDynamicArray& R) {
                    SlidingRows<1>(src, y0, y1, R, weight,
                                   [norm](TRGBTriple a, TRGBTriple b, double* v) { v[0] = NormDistance(norm, a, b); },
                                   &SumOf);
                },
                sums + 10 * w * k};
    }
    case FamilyFilter::AVMF: {
        vmf::TRowsKernel median = vmf::VectorMedianKernel(norm, n);
        const double threshold = s.threshold;
        median.costPerPixel += 10;
        median.rows = [rows = median.rows, norm, threshold](const vmf::TWindowSource& src, std::int32_t y0,
                                                            std::int32_t y1, TRGBTripleDynamicArray& R) {
            rows(src, y0, y1, R);
            const int n = src.n;
            for (int x = 0; x < src.width; ++x)
                for (std::int32_t y = y0; y < y1; ++y) {
                    const TRGBTriple centre = src.S[x + n][y + n];
                    if (!(NormDistance(norm, centre, R[x][y]) > threshold))
                        R[x][y] = centre;
                }
        };
        return median;
    }
    }
    return {};
}

void RequireFamilySettings(const FamilySettings& s)
{
    RequireKnownNorm(s.norm);
    RequireKnownMaskSize(s.maskSize);
    const int side = params::WindowSide(s.maskSize);
    if (s.filter == FamilyFilter::DDF && !(s.p >= 0 && s.p <= 1))
        throw EEngineError("The directional distance filter's p must be from 0 to 1, not " + std::to_string(s.p) + ".");
    if (s.filter == FamilyFilter::WVMF && (s.weight < 1 || s.weight > side * side))
        throw EEngineError("The centre's weight must be from 1 to the window's " + std::to_string(side * side) +
                           " positions, not " + std::to_string(s.weight) + ".");
    if (s.filter == FamilyFilter::AVMF && !(s.threshold >= 0))
        throw EEngineError("The adaptive filter's threshold must be 0 or more, not " + std::to_string(s.threshold) +
                           ".");
}

} // namespace

double VectorAngle(TRGBTriple a, TRGBTriple b)
{
    const int sa = SquaredLength(a);
    const int sb = SquaredLength(b);
    if (sa == 0 || sb == 0)
        return sa == sb ? 0.0 : std::numbers::pi / 2;
    const int dot = int(a.rgbtRed) * b.rgbtRed + int(a.rgbtGreen) * b.rgbtGreen + int(a.rgbtBlue) * b.rgbtBlue;
    const double* roots = Roots();
    return std::acos(std::clamp(static_cast<double>(dot) / (roots[sa] * roots[sb]), -1.0, 1.0));
}

double NormDistance(std::uint8_t norm, TRGBTriple a, TRGBTriple b)
{
    switch (norm) {
    case NormL1: return DistL1(a, b);
    case NormL2: return DistL2(a, b);
    case NormLmax: return DistLmax(a, b);
    case NormCanberra: return DistCanberra(a, b);
    case NormSquaredL2: return DistSquaredL2(a, b);
    case NormChiSquared: return DistChiSquared(a, b);
    case NormChord: return DistChord(a, b);
    default: return DistCzekanowski(a, b);
    }
}

FamilyOutcome RunVectorFilterFamily(TImageEnProcColor& engine, const FamilySettings& s,
                                    const std::optional<EngineRect>& rect)
{
    TImageRows& image = engine.Host().Image();
    const EngineRect region = rect ? *rect : EngineRect{0, 0, engine.LastColumn(), engine.LastRow()};
    TOperationFrame frame(engine, region.y1, region.y2, s.passes);
    RequireColourImage(image, NameOf(s.filter));
    RequireFamilySettings(s);
    if (rect)
        RequireRectangleInside(image, region.x1, region.y1, region.x2, region.y2);
    frame.RequireStepFits();

    FamilyOutcome outcome;
    vmf::TPassHook markReplaced;
    const int width = image.Width();
    const int n = s.maskSize;
    if (s.filter == FamilyFilter::AVMF) {
        outcome.replaced.assign(std::size_t(width) * std::size_t(image.Height()), 0);
        // A replaced pixel differs from the centre: every measure puts a pixel at 0 from itself.
        markReplaced = [&](const TRGBTripleDynamicArray& S, const TRGBTripleDynamicArray& R, int r0, int r1) {
            for (int i = 0; i < R.Columns(); ++i)
                for (int j = r0; j < r1; ++j)
                    if (!(R[i][j] == S[i + n][j + n]))
                        outcome.replaced[std::size_t(region.y1 + j) * std::size_t(width) + std::size_t(region.x1 + i)] = 1;
        };
    }
    vmf::RunWindowFilter(engine, frame, region.x1, region.y1, region.x2, region.y2, rect.has_value(), s.passes,
                         s.maskSize, false, {}, FamilyKernel(s), markReplaced);
    outcome.count = std::uint64_t(std::count(outcome.replaced.begin(), outcome.replaced.end(), 1));
    outcome.regionPixels = std::uint64_t(std::max(0, region.x2 - region.x1 + 1)) *
                           std::uint64_t(std::max(0, region.y2 - region.y1 + 1));
    frame.Complete(NameOf(s.filter));
    return outcome;
}

} // namespace vireo
