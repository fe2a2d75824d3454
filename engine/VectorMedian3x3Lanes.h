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

// The nine sums s_i = D(w_i, w_0) + .. + D(w_i, w_8) (j = i left out) of the windows at
// plane index k, from the distance planes of their three rows.
//
// Ordered: every sum meets its terms in the order j = 0..8, which L2 needs for its rounding.
// The pairs are taken in the order (0, 1), (0, 2), .., (0, 8), (1, 2), .., (7, 8), each
// distance loaded once and added to both its sums.
//
// Otherwise each sum adds its eight terms in pairs, then pairs of pairs: three additions deep
// instead of seven, so that the windows do not wait on long chains of additions.
template <bool Ordered, int Stride, class V, class T, class Load, class Add>
inline void WindowSums(const T* const dist[3], int k, V s[9], Load load, Add add)
{
    if constexpr (Ordered) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
#pragma GCC unroll 8
            for (int j = i + 1; j < 9; ++j) {
                const Term t = Terms.t[i][j];
                const V d = load(dist[t.row] + t.plane * Stride + k + t.col - 1);
                s[i] = i == 0 && j == 1 ? d : add(s[i], d);
                s[j] = i == 0 ? d : add(s[j], d);
            }
        }
    } else {
        V d[9][9];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
#pragma GCC unroll 8
            for (int j = i + 1; j < 9; ++j) {
                const Term t = Terms.t[i][j];
                d[i][j] = d[j][i] = load(dist[t.row] + t.plane * Stride + k + t.col - 1);
            }
        }
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i) {
            V term[8];
            int n = 0;
#pragma GCC unroll 9
            for (int j = 0; j < 9; ++j)
                if (j != i)
                    term[n++] = d[i][j];
            s[i] = add(add(add(term[0], term[1]), add(term[2], term[3])), add(add(term[4], term[5]), add(term[6], term[7])));
        }
    }
}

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

// The least of nine sums and its pixel into s[0] and p[0], in a tree of depth four rather than
// a chain of eight: Lanes::Pick keeps the sum of the lower window number unless the other is
// smaller, so the lowest number wins a tie.
template <class Lanes, class Sum, class Pixel>
inline void Least9(Sum s[9], Pixel p[9])
{
    Lanes::Pick(s[0], p[0], s[1], p[1]);
    Lanes::Pick(s[2], p[2], s[3], p[3]);
    Lanes::Pick(s[4], p[4], s[5], p[5]);
    Lanes::Pick(s[6], p[6], s[7], p[7]);
    Lanes::Pick(s[0], p[0], s[2], p[2]);
    Lanes::Pick(s[4], p[4], s[6], p[6]);
    Lanes::Pick(s[0], p[0], s[4], p[4]);
    Lanes::Pick(s[0], p[0], s[8], p[8]);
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
    static V Distance(const V a[3], const V b[3])
    {
        const V d0 = Isa::AbsI(Isa::SubI(a[0], b[0]));
        const V d1 = Isa::AbsI(Isa::SubI(a[1], b[1]));
        const V d2 = Isa::AbsI(Isa::SubI(a[2], b[2]));
        return L1 ? Isa::AddI(Isa::AddI(d0, d1), d2) : Isa::MaxI(Isa::MaxI(d0, d1), d2);
    }

    static V Load(const T* p) { return Isa::LoadI(p); }
    static void Store(T* p, V v) { Isa::StoreI(p, v); }
    template <int shift>
    static V Shift(V lo, V hi) { return Isa::template ShiftI<shift>(lo, hi); }

    struct Pixels {
        V c[3];
    };

    // The least of sums a (lower window numbers) and b, and its pixel: b only where its sum
    // is smaller.
    static void Pick(V& sa, Pixels& pa, V sb, const Pixels& pb)
    {
        const auto less = Isa::GreaterI(sa, sb);
        sa = Isa::MinI(sa, sb);
        for (int c = 0; c < 3; ++c)
            pa.c[c] = Isa::SelectI(less, pa.c[c], pb.c[c]);
    }

    // Output row y of the block from the pixel and distance planes of rows y - 1..y + 1, for
    // `count` pixels from plane index Margin on, into target.
    static void ChooseRow(const TFast3x3Pass&, int, int, const T* const pix[3], const T* const dist[3], int count,
                          std::uint8_t* target)
    {
        for (int k = Margin; k < Margin + count; k += N) {
            V s[9];
            WindowSums<false, Stride>(dist, k, s, Isa::LoadI, Isa::AddI);
            Pixels p[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
                for (int c = 0; c < 3; ++c)
                    p[i].c[c] = Isa::LoadI(pix[i % 3] + c * Stride + k + i / 3 - 1);
            Least9<IntegerLanes>(s, p);
            Isa::StorePixels(p[0].c, target + 3 * (k - Margin), Least(N, Margin + count - k));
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

    // What a channel value v is held as: v + 1/2 for Canberra, whose term |u - v| / (u + v + 1)
    // is then a difference over a sum of two planes, v for L2. Exact either way.
    static constexpr float Offset = Canberra ? 0.5f : 0.0f;

    // Planes of source row y for columns from x0 on: blue, green and red as singles (plus
    // Offset), and the pixel's 24 bits in the fourth plane. The black margin is 0 + Offset.
    static void LoadRow(const TFast3x3Pass& pass, int y, int x0, T* planes)
    {
        int kBegin, kEnd;
        ImageSpan<Stride>(pass, y, x0, kBegin, kEnd);
        for (int c = 0; c < 4; ++c) {
            const T fill = c < 3 ? Offset : 0.0f;
            T* plane = planes + c * Stride;
            for (int k = 0; k < kBegin; ++k)
                plane[k] = fill;
            for (int k = kEnd; k < Stride; ++k)
                plane[k] = fill;
        }
        if (kBegin == kEnd)
            return;
        const std::uint8_t* row = pass.source[y];
        const __m256 offset = _mm256_set1_ps(Offset);
        int k = kBegin;
        for (; k + 16 <= kEnd; k += 16) {
            __m128i ch[3];
            Split(row + 3 * (x0 + k), ch);
            for (int c = 0; c < 3; ++c) {
                _mm256_storeu_ps(planes + c * Stride + k,
                                 _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(ch[c])), offset));
                _mm256_storeu_ps(planes + c * Stride + k + 8,
                                 _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(ch[c], 8))),
                                               offset));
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
                planes[c * Stride + k] = T(p[c]) + Offset;
            const std::uint32_t bits = p[0] | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
            std::memcpy(planes + 3 * Stride + k, &bits, sizeof bits);
        }
    }

    // The distances from the pixels a (blue, green, red) to those at b.
    static V Distance(const V a[3], const V b[3])
    {
        const V b1 = b[0], g1 = b[1], r1 = b[2];
        if constexpr (Canberra) {
            // Each channel's term |n| / t = |u - v| / (u + v + 1) from planes u and v that hold each
            // value + 1/2, all three over one denominator:
            //   (|n_r| t_g t_b + |n_g| t_r t_b + |n_b| t_r t_g) / (t_r t_g t_b).
            const V tr = Isa::AddF(a[2], r1), tg = Isa::AddF(a[1], g1), tb = Isa::AddF(a[0], b1);
            const V nr = Isa::AbsF(Isa::SubF(a[2], r1)), ng = Isa::AbsF(Isa::SubF(a[1], g1)),
                    nb = Isa::AbsF(Isa::SubF(a[0], b1));
            const V rg = Isa::MulF(tr, tg);
            const V numerator =
                Isa::FmaddF(nr, Isa::MulF(tg, tb), Isa::FmaddF(ng, Isa::MulF(tr, tb), Isa::MulF(nb, rg)));
            return Isa::DivF(numerator, Isa::MulF(rg, tb));
        } else {
            // Exact: integers below 2^24.
            const V dr = Isa::SubF(a[2], r1), dg = Isa::SubF(a[1], g1), db = Isa::SubF(a[0], b1);
            return Isa::SqrtF(Isa::FmaddF(db, db, Isa::FmaddF(dg, dg, Isa::MulF(dr, dr))));
        }
    }

    static V Load(const T* p) { return Isa::LoadF(p); }
    static void Store(T* p, V v) { Isa::StoreF(p, v); }
    template <int shift>
    static V Shift(V lo, V hi) { return Isa::template ShiftF<shift>(lo, hi); }

    // The least of sums a (lower window numbers) and b, and its pixel: b only where its sum
    // is smaller.
    static void Pick(V& sa, Bits& pa, V sb, Bits pb)
    {
        const auto less = Isa::LessF(sb, sa);
        sa = Isa::MinF(sb, sa);
        pa = Isa::SelectB(less, pa, pb);
    }

    static void ChooseRow(const TFast3x3Pass& pass, int xb, int y, const T* const pix[3], const T* const dist[3],
                          int count, std::uint8_t* target)
    {
        for (int k = Margin; k < Margin + count; k += N) {
            V s[9];
            WindowSums<!Canberra, Stride>(dist, k, s, Isa::LoadF, Isa::AddF);
            Bits pixels[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
                pixels[i] = Isa::LoadB(pix[i % 3] + 3 * Stride + k + i / 3 - 1);
            // The tree works on copies: the sums and pixels are asked again below.
            V least[9];
            Bits candidates[9];
#pragma GCC unroll 9
            for (int i = 0; i < 9; ++i)
                least[i] = s[i], candidates[i] = pixels[i];
            Least9<FloatLanes>(least, candidates);
            const V best = least[0];
            Bits chosen = candidates[0];
            const int left = Least(N, Margin + count - k);
            unsigned recheck = 0;
            if constexpr (Canberra) {
                // Lanes where a pixel of another colour comes within 2^-19 of the least near sum.
                const V reach = Isa::FmaddF(best, Isa::SetF(0x1p-19f), best);
                typename Isa::M doubtful[9];
#pragma GCC unroll 9
                for (int i = 0; i < 9; ++i)
                    doubtful[i] = Isa::DifferWhere(Isa::LessEqualF(s[i], reach), pixels[i], chosen);
                const auto any = Isa::OrLanes(
                    Isa::OrLanes(Isa::OrLanes(doubtful[0], doubtful[1]), Isa::OrLanes(doubtful[2], doubtful[3])),
                    Isa::OrLanes(Isa::OrLanes(doubtful[4], doubtful[5]),
                                 Isa::OrLanes(Isa::OrLanes(doubtful[6], doubtful[7]), doubtful[8])));
                recheck = Isa::LaneBits(any) & ((1u << left) - 1u);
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

// The neighbours of the pixels at plane index k, dx columns away, from the vectors at k - N,
// k and k + N of a plane (whole vectors, which start on cache lines).
template <class Lanes, int dx>
typename Lanes::V Neighbours(const typename Lanes::V& before, const typename Lanes::V& at,
                             const typename Lanes::V& after)
{
    if constexpr (dx < 0)
        return Lanes::template Shift<Lanes::N + dx>(before, at);
    else if constexpr (dx == 0)
        return at;
    else
        return Lanes::template Shift<dx>(at, after);
}

// The distance planes at plane index k of offsets first..last, all in row dy below, from the
// three vectors around k of that row's channels.
template <class Lanes, int dy, int dx, int lastDx>
void StoreDistances(const typename Lanes::V a[3], const typename Lanes::V before[3],
                    const typename Lanes::V at[3], const typename Lanes::V after[3], typename Lanes::T* out, int k)
{
    const typename Lanes::V b[3] = {Neighbours<Lanes, dx>(before[0], at[0], after[0]),
                                    Neighbours<Lanes, dx>(before[1], at[1], after[1]),
                                    Neighbours<Lanes, dx>(before[2], at[2], after[2])};
    Lanes::Store(out + PlaneOf(dx, dy) * Lanes::Stride + k, Lanes::Distance(a, b));
    if constexpr (dx < lastDx)
        StoreDistances<Lanes, dy, dx + 1, lastDx>(a, before, at, after, out, k);
}

// The distance planes at plane index k of the offsets (-2..2, dy), from the planes of the row
// dy below.
template <class Lanes, int dy>
void RowDistances(const typename Lanes::V a[3], const typename Lanes::T* row, typename Lanes::T* out, int k)
{
    using V = typename Lanes::V;
    constexpr int Stride = Lanes::Stride;
    constexpr int N = Lanes::N;
    const V before[3] = {Lanes::Load(row + k - N), Lanes::Load(row + Stride + k - N),
                         Lanes::Load(row + 2 * Stride + k - N)};
    const V at[3] = {Lanes::Load(row + k), Lanes::Load(row + Stride + k), Lanes::Load(row + 2 * Stride + k)};
    const V after[3] = {Lanes::Load(row + k + N), Lanes::Load(row + Stride + k + N),
                        Lanes::Load(row + 2 * Stride + k + N)};
    StoreDistances<Lanes, dy, -2, 2>(a, before, at, after, out, k);
}

// The distance planes of a row, from the planes of it and the two rows below, for plane
// indices [kBegin, kEnd). Each plane is read in whole vectors, its neighbours shifted out of
// them in registers where the processor has a cheap shift across a vector (AVX-512), or read
// from one element on otherwise.
template <class Lanes>
void DistanceRow(const typename Lanes::T* const rows[3], typename Lanes::T* __restrict out, int kBegin, int kEnd)
{
    using T = typename Lanes::T;
    using V = typename Lanes::V;
    constexpr int Stride = Lanes::Stride;
    constexpr int N = Lanes::N;
    const T* __restrict row0 = rows[0];
    const T* __restrict row1 = rows[1];
    const T* __restrict row2 = rows[2];
    for (int k = kBegin; k < kEnd; k += N) {
        const V a[3] = {Lanes::Load(row0 + k), Lanes::Load(row0 + Stride + k), Lanes::Load(row0 + 2 * Stride + k)};
        if constexpr (Isa::ShiftAcrossVector) {
            const V after0[3] = {Lanes::Load(row0 + k + N), Lanes::Load(row0 + Stride + k + N),
                                 Lanes::Load(row0 + 2 * Stride + k + N)};
            StoreDistances<Lanes, 0, 1, 2>(a, a, a, after0, out, k);
            RowDistances<Lanes, 1>(a, row1, out, k);
            RowDistances<Lanes, 2>(a, row2, out, k);
        } else {
#pragma GCC unroll 12
            for (int o = 0; o < OffsetCount; ++o) {
                const T* b = (Offsets[o][1] == 0 ? row0 : Offsets[o][1] == 1 ? row1 : row2) + k + Offsets[o][0];
                const V bv[3] = {Lanes::Load(b), Lanes::Load(b + Stride), Lanes::Load(b + 2 * Stride)};
                Lanes::Store(out + o * Stride + k, Lanes::Distance(a, bv));
            }
        }
    }
}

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
            DistanceRow<Lanes>(rows, ring.Distances(y), kBegin, kEnd);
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
