// The fast 3 x 3 filters for L1, L2, Lmax and Canberra on AVX2, along the image rows.
//
// A window's nine pixels are numbered column by column (w0..w2 the left column top to
// bottom); its sums s_i = D(w_i, w_0) + .. + D(w_i, w_8), the least wins, the lowest number
// among equal least sums. Any two pixels of a window lie within two columns and two rows of
// each other, and every such pair is one of twelve offsets seen from its upper (or, within a
// row, its left) pixel:
//   (1, 0) (2, 0), (-2..2, 1), (-2..2, 2).
// So each pixel's distances to its twelve neighbours at those offsets are worked out once, as
// twelve distance planes of its row, and every window takes the 72 terms of its nine sums from
// the planes of its three rows: 12 distances a pixel instead of 36 a window.
//
// A thread takes a run of rows in blocks of columns. Each source row of the block is turned
// once into planes (16-bit or single-precision red, green and blue, with the black margin and
// some zeros beyond it); its distance planes follow as soon as the two rows below it are
// there. Five rows of planes and three rows of distances are kept in rings. Each output row is
// then worked out 16 (integer norms) or 8 (floating norms) pixels at a time: the nine sums,
// the least with compare and blend in window order, the chosen pixels blended from the planes
// and stored back as 24-bit pixels with byte shuffles.
//
// Each norm gives the baseline rows' choice (VectorMedianFilter3x3.cpp) bit for bit:
//   L1, Lmax   16-bit lanes; the sums are exact (at most 8 x 765).
//   L2         single precision like the baseline: the squared distance is an exact integer
//              below 2^24, its single-precision square root equals the baseline's single
//              value of DistL2 for every possible integer (checked once: Avx2L2Exact), and
//              each sum adds its eight terms in the order j = 0..8, rounding to single at every
//              step, as the baseline does.
//   Canberra   the baseline's sums are doubles of distances worked out in extended precision,
//              which no vector unit has. The lanes rank near sums instead: single-precision
//              distances from a refined reciprocal (each term within a relative 2^-21 of its
//              value), added in single precision, so that every near sum lies within a relative
//              2^-19 of the baseline's double sum. The least near sum then belongs to the
//              baseline's choice unless another window pixel of another colour has a near sum
//              within 2^-15 of it (pixels of the same colour have equal sums in both, and the
//              lowest number wins among them in both); such a pixel, rare outside contrived
//              images, is worked out again with the baseline's own distances and sums.
#include "Simd.h"
#include "VectorMedian3x3Kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vireo {

namespace {

#define VIREO_WIDE __attribute__((target("avx2,fma")))

// The twelve offsets (dx, dy) of the distance planes.
constexpr int OffsetCount = 12;
constexpr int Offsets[OffsetCount][2] = {{1, 0},  {2, 0},  {-2, 1}, {-1, 1}, {0, 1},  {1, 1},
                                         {2, 1},  {-2, 2}, {-1, 2}, {0, 2},  {1, 2},  {2, 2}};

constexpr int PlaneOf(int dx, int dy)
{
    for (int o = 0; o < OffsetCount; ++o)
        if (Offsets[o][0] == dx && Offsets[o][1] == dy)
            return o;
    return -1;
}

// Where D(w_i, w_j) lies: distance plane `plane` of window row `row`, at window column `col`.
struct Term {
    int plane, row, col;
};

struct TermTable {
    Term t[9][9];
};

constexpr TermTable MakeTerms()
{
    TermTable table{};
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            if (i == j)
                continue;
            const int ci = i / 3, ri = i % 3, cj = j / 3, rj = j % 3;
            const int dx = cj - ci, dy = rj - ri;
            if (dy > 0 || (dy == 0 && dx > 0))
                table.t[i][j] = Term{PlaneOf(dx, dy), ri, ci};
            else
                table.t[i][j] = Term{PlaneOf(-dx, -dy), rj, cj};
        }
    return table;
}

constexpr TermTable Terms = MakeTerms();
static_assert([] {
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            if (i != j && Terms.t[i][j].plane < 0)
                return false;
    return true;
}());

// Byte shuffles between 16 pixels of 24 bits (48 bytes in three parts) and three 16-byte
// channels (blue, green, red).
struct ShuffleMasks {
    alignas(16) std::int8_t split[3][3][16];  // [channel][part]
    alignas(16) std::int8_t join[3][3][16];   // [part][channel]
};

constexpr ShuffleMasks MakeShuffles()
{
    ShuffleMasks m{};
    for (int ch = 0; ch < 3; ++ch)
        for (int part = 0; part < 3; ++part)
            for (int t = 0; t < 16; ++t) {
                const int from = 3 * t + ch;
                m.split[ch][part][t] = std::int8_t(from / 16 == part ? from % 16 : -128);
                const int at = 16 * part + t;
                m.join[part][ch][t] = std::int8_t(at % 3 == ch ? at / 3 : -128);
            }
    return m;
}

constexpr ShuffleMasks Shuffles = MakeShuffles();

VIREO_WIDE inline __m128i Mask(const std::int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// Blue, green and red of the 16 pixels at p.
VIREO_WIDE inline void Split(const std::uint8_t* p, __m128i ch[3])
{
    const __m128i part[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
    for (int c = 0; c < 3; ++c)
        ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(part[0], Mask(Shuffles.split[c][0])),
                                          _mm_shuffle_epi8(part[1], Mask(Shuffles.split[c][1]))),
                             _mm_shuffle_epi8(part[2], Mask(Shuffles.split[c][2])));
}

// The 16 pixels of channels ch (blue, green, red) as 48 bytes at p.
VIREO_WIDE inline void Join(const __m128i ch[3], std::uint8_t* p)
{
    for (int part = 0; part < 3; ++part) {
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], Mask(Shuffles.join[part][0])),
                                                    _mm_shuffle_epi8(ch[1], Mask(Shuffles.join[part][1]))),
                                       _mm_shuffle_epi8(ch[2], Mask(Shuffles.join[part][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * part), v);
    }
}

// The baseline's Canberra choice for the window around (x, y): the distances in extended
// precision rounded to double, D(w_i, w_0) + .. + D(w_i, w_8) in that order.
TRGBTriple CanberraChoice(const TFast3x3Pass& pass, int x, int y)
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
    double best = 1e99;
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

// The planes of one thread's run of rows, for a block of at most Block columns. Plane index k
// holds column xb - Margin + k of the block starting at column xb.
template <class T, int N, int Block>
struct Rings {
    static constexpr int Margin = 2 * N;
    static constexpr int Stride = Margin + Block + 4 * N;
    static constexpr int PixelPlanes = 4;  // blue, green, red, and (floating lanes) the packed pixel
    std::vector<T> pixels = std::vector<T>(std::size_t(5 * PixelPlanes * Stride));
    std::vector<T> distances = std::vector<T>(std::size_t(3 * OffsetCount * Stride));
    // Rows from -1 on.
    T* Pixels(int y) { return pixels.data() + std::size_t((y + 5) % 5) * PixelPlanes * Stride; }
    T* Distances(int y) { return distances.data() + std::size_t((y + 3) % 3) * OffsetCount * Stride; }
};

// L1 and Lmax in 16-bit lanes.
template <bool L1>
struct IntegerLanes {
    using T = std::int16_t;
    static constexpr int N = 16;
    static constexpr int Block = 512;
    using Ring = Rings<T, N, Block>;
    static constexpr int Stride = Ring::Stride;
    static constexpr int Margin = Ring::Margin;

    VIREO_WIDE static __m256i Load(const T* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

    // Planes of source row y for columns from x0 (plane index 0) on.
    VIREO_WIDE static void LoadRow(const TFast3x3Pass& pass, int y, int x0, T* planes)
    {
        const bool inside = y >= 0 && y < pass.height;
        const int kBegin = inside ? std::clamp(-x0, 0, Stride) : Stride;
        const int kEnd = inside ? std::clamp(pass.width - x0, kBegin, Stride) : Stride;
        for (int c = 0; c < 3; ++c) {
            std::memset(planes + c * Stride, 0, sizeof(T) * std::size_t(kBegin));
            std::memset(planes + c * Stride + kEnd, 0, sizeof(T) * std::size_t(Stride - kEnd));
        }
        if (!inside)
            return;
        const std::uint8_t* row = pass.source[y];
        int k = kBegin;
        for (; k + 16 <= kEnd; k += 16) {
            __m128i ch[3];
            Split(row + 3 * (x0 + k), ch);
            for (int c = 0; c < 3; ++c)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(planes + c * Stride + k), _mm256_cvtepu8_epi16(ch[c]));
        }
        for (; k < kEnd; ++k)
            for (int c = 0; c < 3; ++c)
                planes[c * Stride + k] = row[3 * (x0 + k) + c];
    }

    // The distances from the pixels a (blue, green, red) to those at b.
    VIREO_WIDE static __m256i Distance(const __m256i a[3], const T* b)
    {
        const __m256i d0 = _mm256_abs_epi16(_mm256_sub_epi16(a[0], Load(b)));
        const __m256i d1 = _mm256_abs_epi16(_mm256_sub_epi16(a[1], Load(b + Stride)));
        const __m256i d2 = _mm256_abs_epi16(_mm256_sub_epi16(a[2], Load(b + 2 * Stride)));
        return L1 ? _mm256_add_epi16(_mm256_add_epi16(d0, d1), d2) : _mm256_max_epi16(_mm256_max_epi16(d0, d1), d2);
    }

    // The distance planes of a row, from the planes of it and the two rows below, for plane
    // indices [kBegin, kEnd).
    VIREO_WIDE static void DistanceRow(const T* const rows[3], T* __restrict out, int kBegin, int kEnd)
    {
        const T* __restrict row0 = rows[0];
        const T* __restrict row1 = rows[1];
        const T* __restrict row2 = rows[2];
        for (int k = kBegin; k < kEnd; k += N) {
            const __m256i a[3] = {Load(row0 + k), Load(row0 + Stride + k), Load(row0 + 2 * Stride + k)};
#pragma GCC unroll 12
            for (int o = 0; o < OffsetCount; ++o) {
                const T* b = (Offsets[o][1] == 0 ? row0 : Offsets[o][1] == 1 ? row1 : row2) + k + Offsets[o][0];
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o * Stride + k), Distance(a, b));
            }
        }
    }

    // Output row of the block from the pixel and distance planes of rows y - 1..y + 1, for
    // `count` pixels from plane index Margin on, into target.
    VIREO_WIDE static void ChooseRow(const T* const pix[3], const T* const dist[3], int count, std::uint8_t* target)
    {
        for (int k = Margin; k < Margin + count; k += N) {
            __m256i s[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i) {
                bool first = true;
#pragma GCC unroll 9
                for (int j = 0; j < 9; ++j) {
                    if (j == i)
                        continue;
                    const Term t = Terms.t[i][j];
                    const __m256i d = Load(dist[t.row] + t.plane * Stride + k + t.col - 1);
                    s[i] = first ? d : _mm256_add_epi16(s[i], d);
                    first = false;
                }
            }
            __m256i best = s[0];
            __m256i chosen[3];
            for (int c = 0; c < 3; ++c)
                chosen[c] = Load(pix[0] + c * Stride + k - 1);
#pragma GCC unroll 8
            for (int i = 1; i < 9; ++i) {
                const __m256i less = _mm256_cmpgt_epi16(best, s[i]);
                best = _mm256_min_epi16(best, s[i]);
                for (int c = 0; c < 3; ++c)
                    chosen[c] = _mm256_blendv_epi8(chosen[c], Load(pix[i % 3] + c * Stride + k + i / 3 - 1), less);
            }
            __m128i bytes[3];
            for (int c = 0; c < 3; ++c)
                bytes[c] = _mm_packus_epi16(_mm256_castsi256_si128(chosen[c]), _mm256_extracti128_si256(chosen[c], 1));
            std::uint8_t* to = target + 3 * (k - Margin);
            const int left = Margin + count - k;
            if (left >= 16) {
                Join(bytes, to);
            } else {
                alignas(16) std::uint8_t tail[48];
                Join(bytes, tail);
                std::memcpy(to, tail, std::size_t(3 * left));
            }
        }
    }
};

// L2 and Canberra in single-precision lanes.
template <bool Canberra>
struct FloatLanes {
    using T = float;
    static constexpr int N = 8;
    static constexpr int Block = 512;
    using Ring = Rings<T, N, Block>;
    static constexpr int Stride = Ring::Stride;
    static constexpr int Margin = Ring::Margin;

    VIREO_WIDE static __m256 Load(const T* p) { return _mm256_loadu_ps(p); }
    VIREO_WIDE static __m256i LoadBits(const T* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

    // Planes of source row y for columns from x0 on: blue, green and red as singles, and
    // the pixel's 24 bits in the fourth plane.
    VIREO_WIDE static void LoadRow(const TFast3x3Pass& pass, int y, int x0, T* planes)
    {
        const bool inside = y >= 0 && y < pass.height;
        const int kBegin = inside ? std::clamp(-x0, 0, Stride) : Stride;
        const int kEnd = inside ? std::clamp(pass.width - x0, kBegin, Stride) : Stride;
        for (int c = 0; c < 4; ++c) {
            std::memset(planes + c * Stride, 0, sizeof(T) * std::size_t(kBegin));
            std::memset(planes + c * Stride + kEnd, 0, sizeof(T) * std::size_t(Stride - kEnd));
        }
        if (!inside)
            return;
        const std::uint8_t* row = pass.source[y];
        int k = kBegin;
        for (; k + 16 <= kEnd; k += 16) {
            __m128i ch[3];
            Split(row + 3 * (x0 + k), ch);
            for (int c = 0; c < 3; ++c) {
                _mm256_storeu_ps(planes + c * Stride + k, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(ch[c])));
                _mm256_storeu_ps(planes + c * Stride + k + 8,
                                 _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(ch[c], 8))));
            }
            const __m128i zero = _mm_setzero_si128();
            const __m128i bg0 = _mm_unpacklo_epi8(ch[0], ch[1]), bg1 = _mm_unpackhi_epi8(ch[0], ch[1]);
            const __m128i r0 = _mm_unpacklo_epi8(ch[2], zero), r1 = _mm_unpackhi_epi8(ch[2], zero);
            __m128i* packed = reinterpret_cast<__m128i*>(planes + 3 * Stride + k);
            _mm_storeu_si128(packed, _mm_unpacklo_epi16(bg0, r0));
            _mm_storeu_si128(packed + 1, _mm_unpackhi_epi16(bg0, r0));
            _mm_storeu_si128(packed + 2, _mm_unpacklo_epi16(bg1, r1));
            _mm_storeu_si128(packed + 3, _mm_unpackhi_epi16(bg1, r1));
        }
        for (; k < kEnd; ++k) {
            const std::uint8_t* p = row + 3 * (x0 + k);
            for (int c = 0; c < 3; ++c)
                planes[c * Stride + k] = p[c];
            const std::uint32_t bits = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
            std::memcpy(planes + 3 * Stride + k, &bits, sizeof bits);
        }
    }

    // |u - v| / (u + v + 1), the reciprocal refined by one Newton step.
    VIREO_WIDE static __m256 CanberraTerm(__m256 u, __m256 v)
    {
        const __m256 d = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(u, v));
        const __m256 t = _mm256_add_ps(_mm256_add_ps(u, v), _mm256_set1_ps(1.0f));
        const __m256 e = _mm256_rcp_ps(t);
        const __m256 reciprocal = _mm256_mul_ps(e, _mm256_fnmadd_ps(t, e, _mm256_set1_ps(2.0f)));
        return _mm256_mul_ps(d, reciprocal);
    }

    // The distances from the pixels a (blue, green, red) to those at b.
    VIREO_WIDE static __m256 Distance(const __m256 a[3], const T* b)
    {
        const __m256 b1 = Load(b), g1 = Load(b + Stride), r1 = Load(b + 2 * Stride);
        if constexpr (Canberra) {
            return _mm256_add_ps(_mm256_add_ps(CanberraTerm(a[2], r1), CanberraTerm(a[1], g1)), CanberraTerm(a[0], b1));
        } else {
            // Exact: integers below 2^24.
            const __m256 dr = _mm256_sub_ps(a[2], r1), dg = _mm256_sub_ps(a[1], g1), db = _mm256_sub_ps(a[0], b1);
            const __m256 squared = _mm256_fmadd_ps(db, db, _mm256_fmadd_ps(dg, dg, _mm256_mul_ps(dr, dr)));
            return _mm256_sqrt_ps(squared);
        }
    }

    VIREO_WIDE static void DistanceRow(const T* const rows[3], T* __restrict out, int kBegin, int kEnd)
    {
        const T* __restrict row0 = rows[0];
        const T* __restrict row1 = rows[1];
        const T* __restrict row2 = rows[2];
        for (int k = kBegin; k < kEnd; k += N) {
            const __m256 a[3] = {Load(row0 + k), Load(row0 + Stride + k), Load(row0 + 2 * Stride + k)};
#pragma GCC unroll 12
            for (int o = 0; o < OffsetCount; ++o) {
                const T* b = (Offsets[o][1] == 0 ? row0 : Offsets[o][1] == 1 ? row1 : row2) + k + Offsets[o][0];
                _mm256_storeu_ps(out + o * Stride + k, Distance(a, b));
            }
        }
    }

    // Eight pixels of 24 bits (the low three bytes of each lane) as 24 bytes at p.
    VIREO_WIDE static void Store24(__m256i pixels, std::uint8_t* p)
    {
        const __m256i squeezed = _mm256_shuffle_epi8(
            pixels, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9,
                                     10, 12, 13, 14, -1, -1, -1, -1));
        const __m256i together = _mm256_permutevar8x32_epi32(squeezed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(together));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(together, 1));
    }

    VIREO_WIDE static void ChooseRow(const TFast3x3Pass& pass, int xb, int y, const T* const pix[3],
                                     const T* const dist[3], int count, std::uint8_t* target)
    {
        for (int k = Margin; k < Margin + count; k += N) {
            __m256 s[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i) {
                bool first = true;
#pragma GCC unroll 9
                for (int j = 0; j < 9; ++j) {
                    if (j == i)
                        continue;
                    const Term t = Terms.t[i][j];
                    const __m256 d = Load(dist[t.row] + t.plane * Stride + k + t.col - 1);
                    s[i] = first ? d : _mm256_add_ps(s[i], d);
                    first = false;
                }
            }
            __m256 best = s[0];
            __m256i chosen = LoadBits(pix[0] + 3 * Stride + k - 1);
#pragma GCC unroll 8
            for (int i = 1; i < 9; ++i) {
                const __m256 less = _mm256_cmp_ps(s[i], best, _CMP_LT_OQ);
                best = _mm256_min_ps(s[i], best);
                chosen = _mm256_blendv_epi8(chosen, LoadBits(pix[i % 3] + 3 * Stride + k + i / 3 - 1),
                                            _mm256_castps_si256(less));
            }
            int recheck = 0;
            if constexpr (Canberra) {
                // Lanes where a pixel of another colour comes within 2^-15 of the least near sum.
                const __m256 reach = _mm256_fmadd_ps(best, _mm256_set1_ps(0x1p-15f), best);
                __m256i doubtful = _mm256_setzero_si256();
#pragma GCC unroll 9
                for (int i = 0; i < 9; ++i) {
                    const __m256i close = _mm256_castps_si256(_mm256_cmp_ps(s[i], reach, _CMP_LE_OQ));
                    const __m256i same = _mm256_cmpeq_epi32(LoadBits(pix[i % 3] + 3 * Stride + k + i / 3 - 1), chosen);
                    doubtful = _mm256_or_si256(doubtful, _mm256_andnot_si256(same, close));
                }
                recheck = _mm256_movemask_ps(_mm256_castsi256_ps(doubtful)) & ((1 << std::min(N, Margin + count - k)) - 1);
            }
            std::uint8_t* to = target + 3 * (k - Margin);
            const int left = Margin + count - k;
            if (left >= N && recheck == 0) {
                Store24(chosen, to);
            } else {
                alignas(32) std::uint8_t tail[32];
                Store24(chosen, tail);
                for (int l = 0; l < N; ++l)
                    if ((recheck >> l) & 1) {
                        const TRGBTriple p = CanberraChoice(pass, xb + k - Margin + l, y);
                        tail[3 * l] = p.rgbtBlue;
                        tail[3 * l + 1] = p.rgbtGreen;
                        tail[3 * l + 2] = p.rgbtRed;
                    }
                std::memcpy(to, tail, std::size_t(3 * std::min(left, N)));
            }
        }
    }
};

template <class Lanes>
VIREO_WIDE void PassRows(const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    using T = typename Lanes::T;
    constexpr int N = Lanes::N;
    constexpr int Margin = Lanes::Margin;
    // Kept by the thread from one run of rows to the next.
    thread_local typename Lanes::Ring ring;
    for (int xb = 0; xb < pass.width; xb += Lanes::Block) {
        const int count = std::min(Lanes::Block, pass.width - xb);
        const int x0 = xb - Margin;
        // Distances of columns xb - 1 .. xb + count, in whole vectors.
        const int kBegin = Margin - N;
        const int kEnd = Margin + (count + N - 1) / N * N + N;
        auto loadRow = [&](int y) { Lanes::LoadRow(pass, y, x0, ring.Pixels(y)); };
        auto distanceRow = [&](int y) {
            const T* rows[3] = {ring.Pixels(y), ring.Pixels(y + 1), ring.Pixels(y + 2)};
            Lanes::DistanceRow(rows, ring.Distances(y), kBegin, kEnd);
        };
        for (int y = yBegin - 1; y <= yBegin + 2; ++y)
            loadRow(y);
        distanceRow(yBegin - 1);
        distanceRow(yBegin);
        for (int y = yBegin; y < yEnd; ++y) {
            loadRow(y + 3);
            distanceRow(y + 1);
            const T* pix[3] = {ring.Pixels(y - 1), ring.Pixels(y), ring.Pixels(y + 1)};
            const T* dist[3] = {ring.Distances(y - 1), ring.Distances(y), ring.Distances(y + 1)};
            std::uint8_t* target = pass.target[y] + 3 * xb;
            if constexpr (std::is_same_v<T, float>)
                Lanes::ChooseRow(pass, xb, y, pix, dist, count, target);
            else
                Lanes::ChooseRow(pix, dist, count, target);
        }
    }
}

} // namespace

bool Avx2L2Exact()
{
    // The single-precision root of every squared distance against the baseline's value.
    static const bool exact = [] {
        for (int s = 0; s <= 3 * 255 * 255; ++s)
            if (std::sqrt(static_cast<float>(s)) !=
                static_cast<float>(static_cast<double>(std::sqrt(static_cast<long double>(s)))))
                return false;
        return true;
    }();
    return exact;
}

void Avx2Fast3x3Rows(std::uint8_t norm, const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    switch (norm) {
    case NormL1: PassRows<IntegerLanes<true>>(pass, yBegin, yEnd); break;
    case NormL2: PassRows<FloatLanes<false>>(pass, yBegin, yEnd); break;
    case NormLmax: PassRows<IntegerLanes<false>>(pass, yBegin, yEnd); break;
    default: PassRows<FloatLanes<true>>(pass, yBegin, yEnd); break;
    }
}

} // namespace vireo
