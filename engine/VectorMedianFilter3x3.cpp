// The fast 3 x 3 whole-image vector median filters, one per norm 0 to 3.
//
// Around the image lies a black margin of one pixel. The nine window pixels are numbered
// column by column (w0..w2 the left column top to bottom, w3..w5 the middle, w6..w8 the
// right); among equal least sums the lowest number wins, so ties can go another way than in
// the general filter, which scans rows first.
//
// A pass reads the image's rows (or, between passes, a buffer of the same rows) and writes
// the result into a buffer of 24-bit rows, so that its source stays as it was; nothing is
// copied into other arrangements. The L1 filter leaves the image alone until the end of the
// operation unless it writes per-pass files, exchanging two buffers between passes; the others
// copy the buffer into the image after every pass.
//
// Where the processor has AVX2, every norm runs the wide rows of VectorMedian3x3Wide.cpp
// (twelve distances a pixel shared by the windows around it, sixteen or eight pixels at a
// time), with the same results as the baseline rows here: a 9 x 9 distance matrix that slides
// along a row (the previous window's w3..w8 are this one's w0..w5, so only the 21 distances
// of the entering column are computed), restarting at the first column of every row.
//
// Each norm keeps its matrix and sums in its own number type, and the choice depends on it:
// L1 and Lmax are exact integers, L2 rounds every distance and every partial sum to single
// precision (so sums that differ only beyond single precision tie), Canberra rounds every
// partial sum to double.
#include "ImageEnProcColor.h"
#include "OperationFrame.h"
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace vireo {

namespace {

struct L1Kernel {
    // Compared as unsigned; a sum is at most 9 x 765.
    using Sum = std::uint32_t;
    static constexpr Sum InitialBest = 2147483647u;
    static constexpr bool WritesImageAtEnd = true;
    static constexpr double CostPerPixel = 6;
    Sum Dist(TRGBTriple a, TRGBTriple b) const { return DistL1(a, b); }
};

// The single-precision value of DistL2 for every sum of squares a pixel pair can have
// (at most 3 x 255²), so a distance costs a table look-up instead of a square root.
const std::vector<float>& L2Table()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(3 * 255 * 255 + 1);
        for (std::size_t n = 0; n < t.size(); ++n)
            t[n] = static_cast<float>(static_cast<double>(std::sqrt(static_cast<long double>(n))));
        return t;
    }();
    return table;
}

struct L2Kernel {
    using Sum = float;
    static constexpr Sum InitialBest = 3.4e38f;
    static constexpr bool WritesImageAtEnd = false;
    static constexpr double CostPerPixel = 10;
    const float* table = L2Table().data();
    Sum Dist(TRGBTriple a, TRGBTriple b) const
    {
        const int dr = int(a.rgbtRed) - b.rgbtRed;
        const int dg = int(a.rgbtGreen) - b.rgbtGreen;
        const int db = int(a.rgbtBlue) - b.rgbtBlue;
        return table[dr * dr + dg * dg + db * db];
    }
};

struct LmaxKernel {
    using Sum = std::int32_t;
    static constexpr Sum InitialBest = 2147483647;
    static constexpr bool WritesImageAtEnd = false;
    static constexpr double CostPerPixel = 6;
    // DistLmax, inline.
    Sum Dist(TRGBTriple a, TRGBTriple b) const
    {
        const int dr = std::abs(int(a.rgbtRed) - b.rgbtRed);
        const int dg = std::abs(int(a.rgbtGreen) - b.rgbtGreen);
        const int db = std::abs(int(a.rgbtBlue) - b.rgbtBlue);
        return std::max(dr, std::max(dg, db));
    }
};

struct CanberraKernel {
    using Sum = double;
    static constexpr Sum InitialBest = 1e99;
    static constexpr bool WritesImageAtEnd = false;
    static constexpr double CostPerPixel = 16;
    Sum Dist(TRGBTriple a, TRGBTriple b) const { return DistCanberra(a, b); }
};

// Rows [yBegin, yEnd) of one pass.
template <class K>
void BaselineRows(const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    using Sum = typename K::Sum;
    const K kernel{};
    std::array<TRGBTriple, 9> w{};
    // Rows padded to whole SIMD registers so the sums below run register-wide; the padding
    // stays 0 and is never chosen.
    constexpr int Pad = (9 * int(sizeof(Sum)) + 15) / 16 * 16 / int(sizeof(Sum));
    alignas(16) Sum D[9][Pad] = {};
    auto setDistance = [&](int i, int j) { D[i][j] = D[j][i] = kernel.Dist(w[std::size_t(i)], w[std::size_t(j)]); };

    for (std::int32_t y = yBegin; y < yEnd; ++y) {
        // Window column x (from -1 to width) into w[first..first + 2].
        auto loadColumn = [&](int first, int x) {
            for (int r = 0; r < 3; ++r)
                w[std::size_t(first + r)] = SourcePixel(pass, x, y + r - 1);
        };
        std::uint8_t* target = pass.target[y];
        for (int x = 0; x < pass.width; ++x) {
            if (x == 0) {
                for (int c = 0; c < 3; ++c)
                    loadColumn(3 * c, c - 1);
                for (int i = 0; i < 9; ++i) {
                    D[i][i] = Sum(0);
                    for (int j = i + 1; j < 9; ++j)
                        setDistance(i, j);
                }
            } else {
                for (int i = 3; i < 9; ++i)
                    for (int j = 3; j < 9; ++j)
                        D[i - 3][j - 3] = D[i][j];
                for (int i = 0; i < 6; ++i)
                    w[std::size_t(i)] = w[std::size_t(i + 3)];
                loadColumn(6, x + 1);
                for (int i = 6; i < 9; ++i) {
                    for (int j = 0; j < i; ++j)
                        setDistance(i, j);
                    D[i][i] = Sum(0);
                }
            }

            // s[i] = D[i][0] + ... + D[i][8] in that order; D is symmetric, so adding row j
            // to every sum at step j gives each sum its terms in the same order.
            alignas(16) Sum s[Pad] = {};
            for (int j = 0; j < 9; ++j)
                for (int i = 0; i < Pad; ++i)
                    s[i] = static_cast<Sum>(s[i] + D[j][i]);
            Sum best = K::InitialBest;
            int chosen = 0;
            for (int i = 0; i < 9; ++i)
                if (s[i] < best) {
                    best = s[i];
                    chosen = i;
                }
            const TRGBTriple p = w[std::size_t(chosen)];
            target[3 * x] = p.rgbtBlue;
            target[3 * x + 1] = p.rgbtGreen;
            target[3 * x + 2] = p.rgbtRed;
        }
    }
}

// Buffers of whole images outlive an operation, for the next one: fresh memory costs more than
// the filter itself (the system clears and maps every page of it on first touch, about a
// microsecond a page on a virtual machine, against some 0.7 ms for the whole filter of a
// 512 x 512 image), and a batch runs the filter over many images of one size. Two buffers of
// at most CachedBytes each are kept, whichever operation (or thread) asks.
class BufferCache {
public:
    static constexpr std::size_t CachedBytes = std::size_t(64) << 20;
    using Bytes = std::unique_ptr<std::uint8_t[]>;

    // A buffer of at least `size` bytes, whose contents mean nothing; capacity gets its size.
    static Bytes Take(std::size_t size, std::size_t& capacity)
    {
        {
            const std::lock_guard lock(mutex_);
            for (Slot& slot : slots_)
                if (slot.bytes && slot.capacity >= size) {
                    capacity = slot.capacity;
                    return std::move(slot.bytes);
                }
        }
        capacity = size;
        return Bytes(new std::uint8_t[size]);
    }

    static void Clear()
    {
        const std::lock_guard lock(mutex_);
        for (Slot& slot : slots_)
            slot = Slot{};
    }

    static void Give(Bytes bytes, std::size_t capacity)
    {
        if (!bytes || capacity > CachedBytes)
            return;
        const std::lock_guard lock(mutex_);
        Slot* smallest = &slots_[0];
        for (Slot& slot : slots_)
            if (!slot.bytes || slot.capacity < smallest->capacity)
                smallest = &slot;
        if (!smallest->bytes || smallest->capacity < capacity)
            *smallest = Slot{std::move(bytes), capacity};
    }

private:
    struct Slot {
        Bytes bytes;
        std::size_t capacity;
    };
    static inline std::mutex mutex_;
    static inline std::array<Slot, 2> slots_{};
};

} // namespace

TRGBTriple Fast3x3CanberraChoice(const TFast3x3Pass& pass, int x, int y)
{
    TRGBTriple w[9];
    for (int i = 0; i < 9; ++i)
        w[i] = SourcePixel(pass, x + i / 3 - 1, y + i % 3 - 1);
    double D[9][9];
    for (int i = 0; i < 9; ++i) {
        D[i][i] = 0;
        for (int j = i + 1; j < 9; ++j)
            D[i][j] = D[j][i] = DistCanberra(w[i], w[j]);
    }
    double best = CanberraKernel::InitialBest;
    int chosen = 0;
    for (int i = 0; i < 9; ++i) {
        double s = 0;
        for (int j = 0; j < 9; ++j)
            s += D[i][j];
        if (s < best) {
            best = s;
            chosen = i;
        }
    }
    return w[chosen];
}

namespace {

// An image's worth of 24-bit rows from the cache, back to it at the end.
class RowBuffer {
public:
    RowBuffer(int width, int height) : rows(std::size_t(height))
    {
        const std::size_t stride = std::size_t(3) * std::size_t(width);
        if (stride * std::size_t(height) == 0)
            return;
        bytes_ = BufferCache::Take(stride * std::size_t(height), capacity_);
        for (int y = 0; y < height; ++y)
            rows[std::size_t(y)] = bytes_.get() + stride * std::size_t(y);
    }
    ~RowBuffer() { BufferCache::Give(std::move(bytes_), capacity_); }
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;

    std::vector<std::uint8_t*> rows;

private:
    BufferCache::Bytes bytes_;
    std::size_t capacity_ = 0;
};

void CopyRows(const std::uint8_t* const* from, TImageRows& image)
{
    const std::size_t bytes = std::size_t(3) * std::size_t(image.Width());
    for (int y = 0; y < image.Height(); ++y)
        std::memcpy(image.ScanLine(y), from[y], bytes);
}

template <class K>
void RunFast3x3(TImageEnProcColor& proc, [[maybe_unused]] std::uint8_t norm, std::int32_t passes, bool toFile,
                const std::string& fileName)
{
    TOperationFrame frame(proc, 0, proc.LastRow(), passes);
    TImageRows& image = proc.Host().Image();
    RequireColourImage(image, "The vector median filter");
    frame.RequireStepFits();
    const int width = image.Width();
    const int height = image.Height();
    // Whether the image gets every pass's result; otherwise two buffers take turns.
    const bool everyPass = !K::WritesImageAtEnd || toFile;
    RowBuffer first(width, height);
    RowBuffer second(everyPass || passes < 2 ? 0 : width, everyPass || passes < 2 ? 0 : height);
    std::vector<const std::uint8_t*> imageRows(static_cast<std::size_t>(height));
    const std::uint8_t* const* source = nullptr;
    // In simple operations a pixel, for sharing the rows out among threads: on the scale of
    // the general filter's kernels, whose wide 3 x 3 rows (40) take about 0.02 µs a pixel
    // where these take 0.002 (integer norms) to 0.004 (Canberra).
    const double cost = K::CostPerPixel;

    for (std::int32_t pass = 1; pass <= passes; ++pass) {
        if (pass == 1 || everyPass) {
            for (int y = 0; y < height; ++y)
                imageRows[std::size_t(y)] = image.ScanLine(y);
            source = imageRows.data();
        }
        RowBuffer& target = everyPass || pass % 2 == 1 ? first : second;
        const TFast3x3Pass rows{source, target.rows.data(), width, height};
#if VIREO_X86_KERNELS
        const bool wide = simd::Avx2() && (norm != NormL2 || Avx2L2Exact());
#endif
        frame.ForEachRow(pass, [&](std::int32_t begin, std::int32_t end) {
#if VIREO_X86_KERNELS
            if (wide && simd::Avx512())
                Avx512Fast3x3Rows(norm, rows, begin, end);
            else if (wide)
                Avx2Fast3x3Rows(norm, rows, begin, end);
            else
#endif
                BaselineRows<K>(rows, begin, end);
        }, cost * width, 8);
        if (everyPass) {
            CopyRows(target.rows.data(), image);
            if constexpr (!K::WritesImageAtEnd)
                proc.Host().Refresh();
            if (toFile)
                frame.WritePassFile(fileName, 1, pass);
        } else {
            source = target.rows.data();
        }
        proc.Host().ProcessMessages();
    }
    if constexpr (K::WritesImageAtEnd) {
        if (!everyPass)
            CopyRows(source, image);
        proc.Host().Refresh();
    }
    frame.Complete("VMF");
}

} // namespace

void ReleaseFast3x3Buffers() { BufferCache::Clear(); }

void TImageEnProcColor::VectorMedianFilter3x3(std::int32_t Passes, std::uint8_t Norm, bool ToFile,
                                              const std::string& FileName)
{
    switch (Norm) {
    case NormL1: RunFast3x3<L1Kernel>(*this, Norm, Passes, ToFile, FileName); break;
    case NormL2: RunFast3x3<L2Kernel>(*this, Norm, Passes, ToFile, FileName); break;
    case NormLmax: RunFast3x3<LmaxKernel>(*this, Norm, Passes, ToFile, FileName); break;
    case NormCanberra: RunFast3x3<CanberraKernel>(*this, Norm, Passes, ToFile, FileName); break;
    default:
        // No fast kernel: the general filter with the same window and margin, which also
        // refuses norm numbers without a distance.
        VectorMedianFilter(Passes, Norm, 1, ToFile, FileName);
        break;
    }
}

} // namespace vireo
