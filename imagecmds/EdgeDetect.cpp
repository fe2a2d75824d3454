// The Shen-Castan (ISEF) edge detector. Its five parameters are the window of the adaptive
// gradient, the thinning passes, whether hysteresis is used, the smoothing factor b and the
// ratio that places the high threshold; the workbench passes 7, 0, 1, 0.9 and 0.99.
#include "ImageOps.h"

#include "EngineHost.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireo::imageops {

namespace {

void CheckStop(Progress* progress, int percent)
{
    if (!progress)
        return;
    if (progress->StopRequested())
        throw EAbort();
    progress->Report(percent);
}

// The infinite symmetric exponential filter along one line of n values spaced `step` apart:
// y = (1 - b) / (1 + b) * sum over k of b^|k| x[i + k], the line's ends extended by their
// own values. One causal and one anti-causal pass.
void IsefLine(double* x, int n, std::ptrdiff_t step, double b, std::vector<double>& causal)
{
    causal.resize(std::size_t(n));
    double c = x[0];
    for (int i = 0; i < n; ++i)
        causal[std::size_t(i)] = c = (1 - b) * x[i * step] + b * c;
    double a = x[(n - 1) * step];
    for (int i = n - 1; i >= 0; --i) {
        const double xi = x[i * step];
        a = (1 - b) * xi + b * a;
        x[i * step] = (causal[std::size_t(i)] + a - (1 - b) * xi) / (1 + b);
    }
}

// One pass of Zhang-Suen thinning over the edge map (1 inside); true when something changed.
bool ThinPass(std::vector<std::uint8_t>& e, int w, int h)
{
    bool changed = false;
    for (int sub = 0; sub < 2; ++sub) {
        std::vector<std::size_t> drop;
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                if (!e[i])
                    continue;
                // Neighbours clockwise from the top.
                const int p[8] = {e[i - w], e[i - w + 1], e[i + 1], e[i + w + 1],
                                  e[i + w], e[i + w - 1], e[i - 1], e[i - w - 1]};
                int count = 0, rises = 0;
                for (int k = 0; k < 8; ++k) {
                    count += p[k];
                    rises += !p[k] && p[(k + 1) % 8];
                }
                const bool side = sub == 0 ? !(p[0] && p[2] && p[4]) && !(p[2] && p[4] && p[6])
                                           : !(p[0] && p[2] && p[6]) && !(p[0] && p[4] && p[6]);
                if (count >= 2 && count <= 6 && rises == 1 && side)
                    drop.push_back(i);
            }
        for (std::size_t i : drop)
            e[i] = 0;
        changed = changed || !drop.empty();
    }
    return changed;
}

} // namespace

Bitmap EdgeDetect(const Bitmap& source, const EdgeParameters& p, Progress* progress)
{
    if (source.IsEmpty())
        throw std::invalid_argument("Edge detection: the image has no pixels");
    if (p.windowSize < 3 || p.windowSize % 2 == 0)
        throw std::invalid_argument("Edge detection: the window size must be odd and at least 3, not " +
                                    std::to_string(p.windowSize));
    if (p.thinFactor < 0)
        throw std::invalid_argument("Edge detection: the thinning passes cannot be negative");
    if (!(p.smoothing > 0 && p.smoothing < 1) || !(p.ratio > 0 && p.ratio < 1))
        throw std::invalid_argument("Edge detection: the smoothing factor and the ratio must lie between 0 and 1");

    const Bitmap image = TrueColor(source);
    const int w = image.Width(), h = image.Height();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<double> f(n), s(n);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const TRGBTriple*>(image.ScanLine(y));
        for (int x = 0; x < w; ++x)
            f[std::size_t(y) * std::size_t(w) + std::size_t(x)] = GrayOf(row[x]);
    }
    s = f;
    std::vector<double> work;
    for (int y = 0; y < h; ++y)
        IsefLine(&s[std::size_t(y) * std::size_t(w)], w, 1, p.smoothing, work);
    CheckStop(progress, 15);
    for (int x = 0; x < w; ++x)
        IsefLine(&s[std::size_t(x)], h, w, p.smoothing, work);
    CheckStop(progress, 30);

    // The band-limited Laplacian's sign: positive on the dark side of an edge. Differences
    // below rounding noise count as zero, so flat areas give no crossings.
    std::vector<std::uint8_t> positive(n);
    for (std::size_t i = 0; i < n; ++i)
        positive[i] = s[i] - f[i] > 1e-6;

    // Sums over the window through summed-area tables: all grey values, those on the positive
    // side, and how many are positive.
    const int W = w + 1;
    std::vector<double> sumAll(std::size_t(W) * std::size_t(h + 1)), sumPos(sumAll.size());
    std::vector<int> countPos(sumAll.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const std::size_t t = std::size_t(y + 1) * std::size_t(W) + std::size_t(x + 1);
            const std::size_t up = t - std::size_t(W), left = t - 1, diag = t - std::size_t(W) - 1;
            sumAll[t] = f[i] + sumAll[up] + sumAll[left] - sumAll[diag];
            sumPos[t] = (positive[i] ? f[i] : 0) + sumPos[up] + sumPos[left] - sumPos[diag];
            countPos[t] = positive[i] + countPos[up] + countPos[left] - countPos[diag];
        }
    CheckStop(progress, 45);

    // Candidates: a positive pixel beside a non-positive one, the grey level rising from the
    // positive side to the other; strength is the adaptive gradient, the difference of the two
    // sides' mean grey levels inside the window.
    const int r = p.windowSize / 2;
    std::vector<double> strength(n, 0.0);
    std::vector<std::uint8_t> edge(n, 0);
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            if (!positive[i])
                continue;
            bool crossing = false;
            for (int k = 0; k < 4 && !crossing; ++k) {
                const int qx = x + dx[k], qy = y + dy[k];
                if (qx < 0 || qx >= w || qy < 0 || qy >= h)
                    continue;
                const std::size_t q = std::size_t(qy) * std::size_t(w) + std::size_t(qx);
                const int ox = std::clamp(x - dx[k], 0, w - 1), oy = std::clamp(y - dy[k], 0, h - 1);
                crossing = !positive[q] && f[q] > f[std::size_t(oy) * std::size_t(w) + std::size_t(ox)];
            }
            if (!crossing)
                continue;
            const int x1 = std::max(0, x - r), y1 = std::max(0, y - r);
            const int x2 = std::min(w - 1, x + r) + 1, y2 = std::min(h - 1, y + r) + 1;
            auto box = [&](const auto& t) {
                return t[std::size_t(y2) * W + std::size_t(x2)] - t[std::size_t(y1) * W + std::size_t(x2)] -
                       t[std::size_t(y2) * W + std::size_t(x1)] + t[std::size_t(y1) * W + std::size_t(x1)];
            };
            const int all = (x2 - x1) * (y2 - y1);
            const int pos = box(countPos);
            if (pos == 0 || pos == all)
                continue;
            const double meanPos = box(sumPos) / pos;
            const double meanNeg = (box(sumAll) - box(sumPos)) / (all - pos);
            strength[i] = std::abs(meanNeg - meanPos);
            edge[i] = strength[i] > 1e-9;
        }
        if ((y & 63) == 0)
            CheckStop(progress, 45 + 35 * y / h);
    }
    for (int pass = 0; pass < p.thinFactor && ThinPass(edge, w, h); ++pass) {
    }
    CheckStop(progress, 85);

    // The high threshold leaves `ratio` of all pixels (non-candidates count as 0) below it.
    std::vector<double> values(n, 0.0);
    std::size_t candidates = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (edge[i])
            values[candidates++] = strength[i];
    Bitmap out(w, h);  // black
    if (candidates > 0) {
        const std::size_t at = std::min(n - 1, static_cast<std::size_t>(p.ratio * double(n)));
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(at), values.end());
        const double high = values[at];
        const double low = p.hysteresis ? high / 2 : high;
        std::vector<std::uint8_t> kept(n, 0);
        std::vector<std::size_t> stack;
        for (std::size_t i = 0; i < n; ++i)
            if (edge[i] && strength[i] >= high && !kept[i]) {
                kept[i] = 1;
                stack.push_back(i);
                while (p.hysteresis && !stack.empty()) {
                    const std::size_t c = stack.back();
                    stack.pop_back();
                    const int cx = int(c % std::size_t(w)), cy = int(c / std::size_t(w));
                    for (int ny = std::max(0, cy - 1); ny <= std::min(h - 1, cy + 1); ++ny)
                        for (int nx = std::max(0, cx - 1); nx <= std::min(w - 1, cx + 1); ++nx) {
                            const std::size_t j = std::size_t(ny) * std::size_t(w) + std::size_t(nx);
                            if (edge[j] && !kept[j] && strength[j] >= low) {
                                kept[j] = 1;
                                stack.push_back(j);
                            }
                        }
                }
                stack.clear();
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (kept[std::size_t(y) * std::size_t(w) + std::size_t(x)])
                    out.SetPixel(x, y, MakeRGB(255, 255, 255));
    }
    if (progress)
        progress->Report(100);
    return out;
}

} // namespace vireo::imageops
