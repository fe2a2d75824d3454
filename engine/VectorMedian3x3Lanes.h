// The rows of the fast 3 x 3 filters written once for any width of vector: included by
// VectorMedian3x3Wide.cpp (AVX2) and VectorMedian3x3Wide512.cpp (AVX-512) inside their own
// anonymous namespace and target options, after the struct Isa that names their vector
// operations. How the rows work is written at the top of VectorMedian3x3Wide.cpp.
//
// Nothing here may use a template of the standard library: its instances would be compiled
// for the file's processor and could end up serving the whole program.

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

constexpr int Least(int a, int b) { return a < b ? a : b; }
constexpr int Within(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

inline __m128i Mask(const std::int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// Blue, green and red of the 16 pixels at p.
inline void Split(const std::uint8_t* p, __m128i ch[3])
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
inline void Join(const __m128i ch[3], std::uint8_t* p)
{
    for (int part = 0; part < 3; ++part) {
        const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(ch[0], Mask(Shuffles.join[part][0])),
                                                    _mm_shuffle_epi8(ch[1], Mask(Shuffles.join[part][1]))),
                                       _mm_shuffle_epi8(ch[2], Mask(Shuffles.join[part][2])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * part), v);
    }
}

// The planes of one thread's run of rows, for a block of at most Block columns, in the
// thread's scratch memory. Plane index k holds column xb - Margin + k of the block starting
// at column xb. Five rows of pixel planes (blue, green, red and, for the floating norms, the
// pixel's 24 bits) and three rows of distance planes.
template <class T, int N>
struct Rings {
    static constexpr int Block = 512;
    static constexpr int Margin = 2 * N;
    static constexpr int Stride = Margin + Block + 4 * N;
    static constexpr int PixelPlanes = 4;
    static constexpr std::size_t Elements = std::size_t(5 * PixelPlanes + 3 * OffsetCount) * Stride;
    T* pixels = reinterpret_cast<T*>(ThreadScratch3x3(Elements * sizeof(T)));
    T* distances = pixels + 5 * PixelPlanes * Stride;
    // Rows from -1 on.
    T* Pixels(int y) const { return pixels + std::size_t((y + 5) % 5) * PixelPlanes * Stride; }
    T* Distances(int y) const { return distances + std::size_t((y + 3) % 3) * OffsetCount * Stride; }
};

// Whether plane index k of a row (columns from x0 on) holds image pixels, and the zeros
// around them: [kBegin, kEnd) is inside the image.
template <int Stride>
void ImageSpan(const TFast3x3Pass& pass, int y, int x0, int& kBegin, int& kEnd)
{
    const bool inside = y >= 0 && y < pass.height;
    kBegin = inside ? Within(-x0, 0, Stride) : Stride;
    kEnd = inside ? Within(pass.width - x0, kBegin, Stride) : Stride;
}

// L1 and Lmax in 16-bit lanes.
template <bool L1>
struct IntegerLanes {
    using T = std::int16_t;
    using V = Isa::I;
    static constexpr int N = Isa::IntLanes;
    using Ring = Rings<T, N>;
    static constexpr int Stride = Ring::Stride;
    static constexpr int Margin = Ring::Margin;

    // Planes of source row y for columns from x0 (plane index 0) on.
    static void LoadRow(const TFast3x3Pass& pass, int y, int x0, T* planes)
    {
        int kBegin, kEnd;
        ImageSpan<Stride>(pass, y, x0, kBegin, kEnd);
        for (int c = 0; c < 3; ++c) {
            std::memset(planes + c * Stride, 0, sizeof(T) * std::size_t(kBegin));
            std::memset(planes + c * Stride + kEnd, 0, sizeof(T) * std::size_t(Stride - kEnd));
        }
        if (kBegin == kEnd)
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
    static V Distance(const V a[3], const T* b)
    {
        const V d0 = Isa::AbsI(Isa::SubI(a[0], Isa::LoadI(b)));
        const V d1 = Isa::AbsI(Isa::SubI(a[1], Isa::LoadI(b + Stride)));
        const V d2 = Isa::AbsI(Isa::SubI(a[2], Isa::LoadI(b + 2 * Stride)));
        return L1 ? Isa::AddI(Isa::AddI(d0, d1), d2) : Isa::MaxI(Isa::MaxI(d0, d1), d2);
    }

    // The distance planes of a row, from the planes of it and the two rows below, for plane
    // indices [kBegin, kEnd).
    static void DistanceRow(const T* const rows[3], T* __restrict out, int kBegin, int kEnd)
    {
        const T* __restrict row0 = rows[0];
        const T* __restrict row1 = rows[1];
        const T* __restrict row2 = rows[2];
        for (int k = kBegin; k < kEnd; k += N) {
            const V a[3] = {Isa::LoadI(row0 + k), Isa::LoadI(row0 + Stride + k), Isa::LoadI(row0 + 2 * Stride + k)};
#pragma GCC unroll 12
            for (int o = 0; o < OffsetCount; ++o) {
                const T* b = (Offsets[o][1] == 0 ? row0 : Offsets[o][1] == 1 ? row1 : row2) + k + Offsets[o][0];
                Isa::StoreI(out + o * Stride + k, Distance(a, b));
            }
        }
    }

    // Output row y of the block from the pixel and distance planes of rows y - 1..y + 1, for
    // `count` pixels from plane index Margin on, into target.
    static void ChooseRow(const TFast3x3Pass&, int, int, const T* const pix[3], const T* const dist[3], int count,
                          std::uint8_t* target)
    {
        for (int k = Margin; k < Margin + count; k += N) {
            V s[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i) {
                bool first = true;
#pragma GCC unroll 9
                for (int j = 0; j < 9; ++j) {
                    if (j == i)
                        continue;
                    const Term t = Terms.t[i][j];
                    const V d = Isa::LoadI(dist[t.row] + t.plane * Stride + k + t.col - 1);
                    s[i] = first ? d : Isa::AddI(s[i], d);
                    first = false;
                }
            }
            V best = s[0];
            V chosen[3];
            for (int c = 0; c < 3; ++c)
                chosen[c] = Isa::LoadI(pix[0] + c * Stride + k - 1);
#pragma GCC unroll 8
            for (int i = 1; i < 9; ++i) {
                const auto less = Isa::GreaterI(best, s[i]);
                best = Isa::MinI(best, s[i]);
                for (int c = 0; c < 3; ++c)
                    chosen[c] = Isa::SelectI(less, chosen[c], Isa::LoadI(pix[i % 3] + c * Stride + k + i / 3 - 1));
            }
            Isa::StorePixels(chosen, target + 3 * (k - Margin), Least(N, Margin + count - k));
        }
    }
};

// L2 and Canberra in single-precision lanes.
template <bool Canberra>
struct FloatLanes {
    using T = float;
    using V = Isa::F;
    using Bits = Isa::B;
    static constexpr int N = Isa::FloatLanes;
    using Ring = Rings<T, N>;
    static constexpr int Stride = Ring::Stride;
    static constexpr int Margin = Ring::Margin;

    // Planes of source row y for columns from x0 on: blue, green and red as singles, and
    // the pixel's 24 bits in the fourth plane.
    static void LoadRow(const TFast3x3Pass& pass, int y, int x0, T* planes)
    {
        int kBegin, kEnd;
        ImageSpan<Stride>(pass, y, x0, kBegin, kEnd);
        for (int c = 0; c < 4; ++c) {
            std::memset(planes + c * Stride, 0, sizeof(T) * std::size_t(kBegin));
            std::memset(planes + c * Stride + kEnd, 0, sizeof(T) * std::size_t(Stride - kEnd));
        }
        if (kBegin == kEnd)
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
    static V CanberraTerm(V u, V v)
    {
        const V d = Isa::AbsF(Isa::SubF(u, v));
        const V t = Isa::AddF(Isa::AddF(u, v), Isa::SetF(1.0f));
        const V e = Isa::RcpF(t);
        const V reciprocal = Isa::MulF(e, Isa::FnmaddF(t, e, Isa::SetF(2.0f)));
        return Isa::MulF(d, reciprocal);
    }

    // The distances from the pixels a (blue, green, red) to those at b.
    static V Distance(const V a[3], const T* b)
    {
        const V b1 = Isa::LoadF(b), g1 = Isa::LoadF(b + Stride), r1 = Isa::LoadF(b + 2 * Stride);
        if constexpr (Canberra) {
            return Isa::AddF(Isa::AddF(CanberraTerm(a[2], r1), CanberraTerm(a[1], g1)), CanberraTerm(a[0], b1));
        } else {
            // Exact: integers below 2^24.
            const V dr = Isa::SubF(a[2], r1), dg = Isa::SubF(a[1], g1), db = Isa::SubF(a[0], b1);
            return Isa::SqrtF(Isa::FmaddF(db, db, Isa::FmaddF(dg, dg, Isa::MulF(dr, dr))));
        }
    }

    static void DistanceRow(const T* const rows[3], T* __restrict out, int kBegin, int kEnd)
    {
        const T* __restrict row0 = rows[0];
        const T* __restrict row1 = rows[1];
        const T* __restrict row2 = rows[2];
        for (int k = kBegin; k < kEnd; k += N) {
            const V a[3] = {Isa::LoadF(row0 + k), Isa::LoadF(row0 + Stride + k), Isa::LoadF(row0 + 2 * Stride + k)};
#pragma GCC unroll 12
            for (int o = 0; o < OffsetCount; ++o) {
                const T* b = (Offsets[o][1] == 0 ? row0 : Offsets[o][1] == 1 ? row1 : row2) + k + Offsets[o][0];
                Isa::StoreF(out + o * Stride + k, Distance(a, b));
            }
        }
    }

    static void ChooseRow(const TFast3x3Pass& pass, int xb, int y, const T* const pix[3], const T* const dist[3],
                          int count, std::uint8_t* target)
    {
        for (int k = Margin; k < Margin + count; k += N) {
            V s[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i) {
                bool first = true;
#pragma GCC unroll 9
                for (int j = 0; j < 9; ++j) {
                    if (j == i)
                        continue;
                    const Term t = Terms.t[i][j];
                    const V d = Isa::LoadF(dist[t.row] + t.plane * Stride + k + t.col - 1);
                    s[i] = first ? d : Isa::AddF(s[i], d);
                    first = false;
                }
            }
            V best = s[0];
            Bits chosen = Isa::LoadB(pix[0] + 3 * Stride + k - 1);
#pragma GCC unroll 8
            for (int i = 1; i < 9; ++i) {
                const auto less = Isa::LessF(s[i], best);
                best = Isa::MinF(s[i], best);
                chosen = Isa::SelectB(less, chosen, Isa::LoadB(pix[i % 3] + 3 * Stride + k + i / 3 - 1));
            }
            const int left = Least(N, Margin + count - k);
            unsigned recheck = 0;
            if constexpr (Canberra) {
                // Lanes where a pixel of another colour comes within 2^-15 of the least near sum.
                const V reach = Isa::FmaddF(best, Isa::SetF(0x1p-15f), best);
                auto doubtful = Isa::NoLanes();
#pragma GCC unroll 9
                for (int i = 0; i < 9; ++i) {
                    const auto close = Isa::LessEqualF(s[i], reach);
                    const auto other = Isa::NotEqualB(Isa::LoadB(pix[i % 3] + 3 * Stride + k + i / 3 - 1), chosen);
                    doubtful = Isa::OrLanes(doubtful, Isa::AndLanes(close, other));
                }
                recheck = Isa::LaneBits(doubtful) & ((1u << left) - 1u);
            }
            if (recheck != 0) {
                alignas(64) std::uint32_t lanes[N];
                Isa::StoreB(lanes, chosen);
                for (int l = 0; l < left; ++l)
                    if ((recheck >> l) & 1u) {
                        const TRGBTriple p = Fast3x3CanberraChoice(pass, xb + k - Margin + l, y);
                        lanes[l] = p.rgbtBlue | std::uint32_t(p.rgbtGreen) << 8 | std::uint32_t(p.rgbtRed) << 16;
                    }
                chosen = Isa::LoadB(lanes);
            }
            Isa::StorePixels24(chosen, target + 3 * (k - Margin), left);
        }
    }
};

template <class Lanes>
void PassRows(const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    using T = typename Lanes::T;
    constexpr int N = Lanes::N;
    constexpr int Margin = Lanes::Margin;
    const typename Lanes::Ring ring;
    for (int xb = 0; xb < pass.width; xb += Lanes::Ring::Block) {
        const int count = Least(Lanes::Ring::Block, pass.width - xb);
        const int x0 = xb - Margin;
        // Distances of columns xb - 1 .. xb + count, in whole vectors.
        const int kBegin = Margin - N;
        const int kEnd = Margin + (count + N - 1) / N * N + N;
        for (int y = yBegin - 1; y <= yBegin + 2; ++y)
            Lanes::LoadRow(pass, y, x0, ring.Pixels(y));
        for (int y = yBegin - 1; y <= yEnd; ++y) {
            if (y >= yBegin + 1)
                Lanes::LoadRow(pass, y + 2, x0, ring.Pixels(y + 2));
            // The distance planes of row y need rows y..y + 2.
            const T* rows[3] = {ring.Pixels(y), ring.Pixels(y + 1), ring.Pixels(y + 2)};
            Lanes::DistanceRow(rows, ring.Distances(y), kBegin, kEnd);
            // Output row y - 1 takes the distance planes of rows y - 2..y.
            if (y >= yBegin + 1) {
                const T* pix[3] = {ring.Pixels(y - 2), ring.Pixels(y - 1), ring.Pixels(y)};
                const T* dist[3] = {ring.Distances(y - 2), ring.Distances(y - 1), ring.Distances(y)};
                Lanes::ChooseRow(pass, xb, y - 1, pix, dist, count, pass.target[y - 1] + 3 * xb);
            }
        }
    }
}

inline void NormRows(std::uint8_t norm, const TFast3x3Pass& pass, std::int32_t yBegin, std::int32_t yEnd)
{
    switch (norm) {
    case NormL1: PassRows<IntegerLanes<true>>(pass, yBegin, yEnd); break;
    case NormL2: PassRows<FloatLanes<false>>(pass, yBegin, yEnd); break;
    case NormLmax: PassRows<IntegerLanes<false>>(pass, yBegin, yEnd); break;
    default: PassRows<FloatLanes<true>>(pass, yBegin, yEnd); break;
    }
}
