// The Shen-Castan (ISEF) edge detector. Its five parameters are the window of the adaptive
// gradient, the thinning passes, whether hysteresis is used, the smoothing factor b and the
// ratio that places the high threshold; the workbench passes 7, 0, 1, 0.9 and 0.99.
#include "ImageOps.h"
#include "ImageOpsSupport.h"

#include "EngineHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireo::imageops {

namespace {

// An array whose values are all written by a pass of rows before they are read: it is not
// filled first, so its memory is first touched by the threads of that pass, between the
// calling thread's looks for a stop.
template <class T>
std::unique_ptr<T[]> Unfilled(std::size_t n)
{
    return std::unique_ptr<T[]>(new T[n]);
}

// Columns taken together by the passes down the image, so that each row's read is whole
// cache lines rather than one value.
constexpr int ColumnBand = 32;

// The infinite symmetric exponential filter along `lanes` lines side by side (line j starts at
// x[j]), each of n values spaced `step` apart: y = (1 - b) / (1 + b) * sum over k of
// b^|k| x[i + k], the line's ends extended by their own values. One causal and one anti-causal
// pass; each line's arithmetic is that of the line alone.
void IsefLines(double* x, int n, std::ptrdiff_t step, int lanes, double b, std::vector<double>& work)
{
    const std::size_t L = std::size_t(lanes);
    work.resize(std::size_t(n) * L + L);
    double* causal = work.data();
    double* a = causal + std::size_t(n) * L;
    for (int i = 0; i < n; ++i) {
        const double* xi = x + i * step;
        const double* c = i == 0 ? x : causal + std::size_t(i - 1) * L;  // the first value starts it
        double* ci = causal + std::size_t(i) * L;
        for (std::size_t j = 0; j < L; ++j)
            ci[j] = (1 - b) * xi[j] + b * c[j];
    }
    for (std::size_t j = 0; j < L; ++j)
        a[j] = x[(n - 1) * step + std::ptrdiff_t(j)];
    for (int i = n - 1; i >= 0; --i) {
        double* xi = x + i * step;
        const double* ci = causal + std::size_t(i) * L;
        for (std::size_t j = 0; j < L; ++j) {
            const double v = xi[j];
            a[j] = (1 - b) * v + b * a[j];
            xi[j] = (ci[j] + a[j] - (1 - b) * v) / (1 + b);
        }
    }
}

// Runs work(x0, x1) over bands of columns [0, columns), as ForRows does over rows.
void ForColumnBands(int columns, double costPerColumn, Progress* progress, const std::function<void(int, int)>& work,
                    int from, int to)
{
    ForRows(
        (columns + ColumnBand - 1) / ColumnBand, costPerColumn * ColumnBand, progress,
        [&](int b0, int b1) { work(b0 * ColumnBand, std::min(columns, b1 * ColumnBand)); }, from, to);
}

// One pass of Zhang-Suen thinning over the edge map (1 inside); true when something changed.
// Each half-pass decides from the map as it was before it, so the rows may be shared.
bool ThinPass(std::uint8_t* e, int w, int h, Progress* progress)
{
    bool changed = false;
    for (int sub = 0; sub < 2; ++sub) {
        std::mutex mutex;
        std::vector<std::size_t> drop;
        ForRows(
            std::max(0, h - 2), 30.0 * w, progress,
            [&](int a, int b) {
                std::vector<std::size_t> mine;
                for (int y = 1 + a; y < 1 + b; ++y)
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
                            mine.push_back(i);
                    }
                std::lock_guard lock(mutex);
                drop.insert(drop.end(), mine.begin(), mine.end());
            },
            80, 80);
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

    const int w = source.Width(), h = source.Height();
    const std::size_t n = std::size_t(w) * std::size_t(h);
    auto at = [w](int x, int y) { return std::size_t(y) * std::size_t(w) + std::size_t(x); };

    // The grey levels f, and s, f smoothed along the rows, then down the columns.
    const auto f = Unfilled<double>(n), s = Unfilled<double>(n);
    ForRows(
        h, 30.0 * w, progress,
        [&](int y0, int y1) {
            std::vector<TRGBTriple> scratch;
            std::vector<double> work;
            for (int y = y0; y < y1; ++y) {
                const TRGBTriple* row = ColourRow(source, y, scratch);
                for (int x = 0; x < w; ++x)
                    f[at(x, y)] = s[at(x, y)] = GrayOf(row[x]);
                IsefLines(&s[at(0, y)], w, 1, 1, p.smoothing, work);
            }
        },
        0, 15);
    ForColumnBands(
        w, 30.0 * h, progress,
        [&](int x0, int x1) {
            std::vector<double> work;
            IsefLines(&s[std::size_t(x0)], h, w, x1 - x0, p.smoothing, work);
        },
        15, 30);

    // The band-limited Laplacian's sign: positive on the dark side of an edge. Differences
    // below rounding noise count as zero, so flat areas give no crossings.
    const auto positive = Unfilled<std::uint8_t>(n);

    // Sums over the window through summed-area tables: all grey levels, those on the positive
    // side, and how many are positive. Sums along each row first, then down each column: the
    // grey levels are whole numbers, so every sum is exact, whatever order it is taken in.
    const int W = w + 1;
    const std::size_t tableSize = std::size_t(W) * std::size_t(h + 1);
    const auto sumAll = Unfilled<double>(tableSize), sumPos = Unfilled<double>(tableSize);
    const auto countPos = Unfilled<int>(tableSize);
    std::fill_n(sumAll.get(), W, 0.0);  // the row above the image
    std::fill_n(sumPos.get(), W, 0.0);
    std::fill_n(countPos.get(), W, 0);
    ForRows(
        h, 10.0 * w, progress,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const std::size_t t = std::size_t(y + 1) * std::size_t(W) + 1;
                sumAll[t - 1] = sumPos[t - 1] = 0;  // the column left of the image
                countPos[t - 1] = 0;
                double all = 0, pos = 0;
                int count = 0;
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = at(x, y);
                    positive[i] = s[i] - f[i] > 1e-6;
                    all += f[i];
                    pos += positive[i] ? f[i] : 0;
                    count += positive[i];
                    sumAll[t + std::size_t(x)] = all;
                    sumPos[t + std::size_t(x)] = pos;
                    countPos[t + std::size_t(x)] = count;
                }
            }
        },
        30, 38);
    ForColumnBands(
        W, 3.0 * h, progress,
        [&](int x0, int x1) {
            for (int y = 2; y <= h; ++y) {
                const std::size_t t = std::size_t(y) * std::size_t(W), up = t - std::size_t(W);
                for (std::size_t x = std::size_t(x0); x < std::size_t(x1); ++x) {
                    sumAll[t + x] += sumAll[up + x];
                    sumPos[t + x] += sumPos[up + x];
                    countPos[t + x] += countPos[up + x];
                }
            }
        },
        38, 45);

    // Candidates: a positive pixel beside a non-positive one, the grey level rising from the
    // positive side to the other; strength is the adaptive gradient, the difference of the two
    // sides' mean grey levels inside the window.
    const int r = p.windowSize / 2;
    const auto strength = Unfilled<double>(n);
    const auto edge = Unfilled<std::uint8_t>(n);
    const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
    ForRows(
        h, 20.0 * w, progress,
        [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t i = at(x, y);
                    strength[i] = 0;
                    edge[i] = 0;
                    if (!positive[i])
                        continue;
                    bool crossing = false;
                    for (int k = 0; k < 4 && !crossing; ++k) {
                        const int qx = x + dx[k], qy = y + dy[k];
                        if (qx < 0 || qx >= w || qy < 0 || qy >= h)
                            continue;
                        const std::size_t q = at(qx, qy);
                        const int ox = std::clamp(x - dx[k], 0, w - 1), oy = std::clamp(y - dy[k], 0, h - 1);
                        crossing = !positive[q] && f[q] > f[at(ox, oy)];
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
        },
        45, 80);
    for (int pass = 0; pass < p.thinFactor && ThinPass(edge.get(), w, h, progress); ++pass) {
    }

    // The high threshold leaves `ratio` of all pixels below it, the pixels that are no
    // candidate counting as 0. Every candidate's strength is above 0, so the threshold is 0
    // while those pixels reach past that rank, and otherwise lies among the candidates.
    std::vector<double> values;
    const auto kept = Unfilled<std::uint8_t>(n);
    {
        std::mutex mutex;
        ForRows(
            h, 3.0 * w, progress,
            [&](int y0, int y1) {
                std::fill(kept.get() + at(0, y0), kept.get() + at(0, y1), std::uint8_t(0));
                std::vector<double> mine;
                for (std::size_t i = at(0, y0); i < at(0, y1); ++i)
                    if (edge[i])
                        mine.push_back(strength[i]);
                std::lock_guard lock(mutex);
                values.insert(values.end(), mine.begin(), mine.end());
            },
            85, 88);
    }
    Bitmap out(w, h);  // black
    if (!values.empty()) {
        const std::size_t rank = std::min(n - 1, static_cast<std::size_t>(p.ratio * double(n)));
        const std::size_t zeros = n - values.size();
        double high = 0;
        if (rank >= zeros) {
            const auto nth = values.begin() + std::ptrdiff_t(rank - zeros);
            std::nth_element(values.begin(), nth, values.end());
            high = *nth;
        }
        const double low = p.hysteresis ? high / 2 : high;
        // Each chunk of rows starts from its strong candidates and follows the weak ones
        // connected to them anywhere in the image. A pixel is claimed once, by whichever
        // thread reaches it first; the pixels kept are the same on any number of threads.
        ForRows(
            h, 10.0 * w, progress,
            [&](int y0, int y1) {
                auto claim = [&](std::size_t j) {
                    std::atomic_ref<std::uint8_t> k(kept[j]);
                    return k.load(std::memory_order_relaxed) == 0 && k.exchange(1, std::memory_order_relaxed) == 0;
                };
                std::vector<std::size_t> stack;
                std::size_t followed = 0;
                for (std::size_t i = at(0, y0); i < at(0, y1); ++i) {
                    if (!edge[i] || strength[i] < high || !claim(i) || !p.hysteresis)
                        continue;
                    stack.push_back(i);
                    while (!stack.empty()) {
                        // One outline may run through the whole image: look for a stop on the way.
                        if ((++followed & 0xFFFF) == 0)
                            StopIfAsked(progress);
                        const std::size_t c = stack.back();
                        stack.pop_back();
                        const int cx = int(c % std::size_t(w)), cy = int(c / std::size_t(w));
                        for (int ny = std::max(0, cy - 1); ny <= std::min(h - 1, cy + 1); ++ny)
                            for (int nx = std::max(0, cx - 1); nx <= std::min(w - 1, cx + 1); ++nx) {
                                const std::size_t j = at(nx, ny);
                                if (edge[j] && strength[j] >= low && claim(j))
                                    stack.push_back(j);
                            }
                    }
                }
            },
            88, 96);
        ForRows(
            h, 3.0 * w, progress,
            [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    auto* row = reinterpret_cast<TRGBTriple*>(out.ScanLine(y));
                    for (int x = 0; x < w; ++x)
                        if (kept[at(x, y)])
                            row[x] = MakeRGB(255, 255, 255);
                }
            },
            96, 100);
    }
    if (progress)
        progress->Report(100);
    return out;
}

} // namespace vireo::imageops
