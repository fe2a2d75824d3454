/*
 * Brute-force versions of the BVDF, DDF, WVMF and AVMF vector filters. VectorFamily runs the
 * passes, writing each into a copy, so every pass reads only the previous pass's output. For each
 * pixel in the region it gives Choose a window accessor: in the rectangle form positions are
 * clamped to the rectangle, and in the whole-image form anything outside the image reads as black.
 * Choose scores every window pixel against all members, using Angle and/or the norm's Distance,
 * and keeps the first least score.
 */
#include "ReferenceFamily.h"
#include "ReferenceFilters.h"

#include "noiseproc.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vireo::reference {

namespace {

// The output at one window, and whether the adaptive filter replaced the centre: at(k, j) is
// the window pixel at column offset k, row offset j.
template <class At>
std::pair<TRGBTriple, bool> Choose(const FamilyCall& c, At at)
{
    const int n = c.mask;
    TRGBTriple best{};
    double bestScore = 0;
    bool first = true;
    for (int j = -n; j <= n; ++j)
        for (int k = -n; k <= n; ++k) {
            const TRGBTriple candidate = at(k, j);
            double angles = 0, distances = 0;
            for (int m = -n; m <= n; ++m)
                for (int l = -n; l <= n; ++l) {
                    const TRGBTriple member = at(l, m);
                    // WVMF counts the centre member weight times. With mask 1 and weight 3, a
                    // candidate's score has 11 terms instead of 9.
                    const int times = c.filter == FamilyCall::WVMF && l == 0 && m == 0 ? c.weight : 1;
                    for (int t = 0; t < times; ++t) {
                        // BVDF adds angles only, DDF adds both angles and distances, and WVMF and
                        // AVMF add distances only.
                        if (c.filter == FamilyCall::BVDF || c.filter == FamilyCall::DDF)
                            angles += Angle(candidate, member);
                        if (c.filter != FamilyCall::BVDF)
                            distances += Distance(c.norm, candidate, member);
                    }
                }
            // The DDF score is angles^(1-p) * distances^p. With p = 0.25, angles 1 and distances
            // 16, the score is 2.
            const double score = c.filter == FamilyCall::BVDF ? angles
                                 : c.filter == FamilyCall::DDF
                                     ? std::pow(angles, 1 - c.p) * std::pow(distances, c.p)
                                     : distances;
            // The strict < keeps the earlier candidate on a tie, so the topmost row wins, then the
            // leftmost pixel in it.
            if (first || score < bestScore) {
                best = candidate;
                bestScore = score;
                first = false;
            }
        }
    // AVMF replaces the centre only when its distance to the winner is strictly above threshold.
    // With threshold 0, any centre that differs from the winner, as the norm sees it, is replaced.
    if (c.filter == FamilyCall::AVMF)
        return Distance(c.norm, at(0, 0), best) > c.threshold ? std::pair{best, true} : std::pair{at(0, 0), false};
    return {best, false};
}

} // namespace

double Angle(TRGBTriple x, TRGBTriple y)
{
    // 3 * 255² fits in an int, so these dot products cannot overflow.
    const int xx = x.rgbtRed * x.rgbtRed + x.rgbtGreen * x.rgbtGreen + x.rgbtBlue * x.rgbtBlue;
    const int yy = y.rgbtRed * y.rgbtRed + y.rgbtGreen * y.rgbtGreen + y.rgbtBlue * y.rgbtBlue;
    if (xx == 0 && yy == 0)
        return 0;
    if (xx == 0 || yy == 0)
        return std::numbers::pi / 2;
    const int xy = x.rgbtRed * y.rgbtRed + x.rgbtGreen * y.rgbtGreen + x.rgbtBlue * y.rgbtBlue;
    const double cosine = double(xy) / (std::sqrt(double(xx)) * std::sqrt(double(yy)));
    // Rounding can push the cosine slightly past ±1, and the clamp keeps acos defined.
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

Bitmap VectorFamily(const Bitmap& image, const FamilyCall& call, std::vector<std::uint8_t>* replaced)
{
    const int W = image.Width(), H = image.Height();
    const int x1 = call.rect ? (*call.rect)[0] : 0, y1 = call.rect ? (*call.rect)[1] : 0;
    const int x2 = call.rect ? (*call.rect)[2] : W - 1, y2 = call.rect ? (*call.rect)[3] : H - 1;
    if (replaced)
        replaced->assign(std::size_t(W) * std::size_t(H), 0);
    Bitmap source = image;
    for (int pass = 1; pass <= call.passes; ++pass) {
        // Starting from a copy of source carries the pixels outside the rectangle through
        // unchanged.
        Bitmap result = source;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                const auto [out, replacedHere] = Choose(call, [&](int k, int j) {
                    if (call.rect)
                        return source.Pixel(std::clamp(x + k, x1, x2), std::clamp(y + j, y1, y2));
                    const int cx = x + k, cy = y + j;
                    return cx < 0 || cy < 0 || cx >= W || cy >= H ? TRGBTriple{} : source.Pixel(cx, cy);
                });
                result.SetPixel(x, y, out);
                if (replaced && replacedHere)
                    (*replaced)[std::size_t(y) * std::size_t(W) + std::size_t(x)] = 1;
            }
        source = result;
    }
    return source;
}

} // namespace vireo::reference
