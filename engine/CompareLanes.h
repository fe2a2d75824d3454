// compare's colour conversion written once for any width of vector: included by
// CompareImages.cpp twice, inside the namespaces of its AVX2 (four lanes) and AVX-512 (eight
// lanes) kernels and their target options, after the definitions that name their vectors
// and the operations that differ between them:
//
//   Lanes                     the number of lanes
//   D, I, U                   vectors of Lanes doubles, signed and unsigned 64-bit integers
//   Splat(x)                  x in every lane
//   Fma(a, b, c)              a b + c with one rounding
//   Gather(base, index)       base[index] in every lane
//   Any(mask)                 whether a lane of the comparison's result is set
//   Sqrt(x)                   the square root, rounded once
//
// How the conversion works is written in CompareImages.cpp above the inclusions, how the
// lengths of the terms work above Length below. Nothing here
// may use a template of the standard library: its instances would be compiled for the
// file's processor and could end up serving the whole program.

struct Pair {
    D high, low;
};

inline D Abs(D a) { return D(I(a) & 0x7FFFFFFFFFFFFFFF); }
inline I Bits(D a) { return I(a); }

inline Pair TwoSum(D a, D b)
{
    const D sum = a + b;
    const D b1 = sum - a;
    return {sum, (a - (sum - b1)) + (b - b1)};
}

// The extended rounding of a + b, known to within error (exactly, when `exactly`); sets the
// lanes of `doubtful` where it cannot be told.
inline Pair ToExtended(D a, D b, D error, I& doubtful, bool exactly)
{
    const Pair v = TwoSum(a, b);
    const I bits = Bits(v.high);
    const I exponent = bits & 0x7FF0000000000000;
    doubtful |= ((bits & 0x000FFFFFFFFFFFFF) == 0) | (exponent == 0x7FF0000000000000);
    // low to a multiple of step = unit / 2^11, halves to an even multiple: the extended
    // mantissa's last bit is that multiple's, high being a multiple of 2^11 steps.
    const D power = D(exponent);                // 2^52 units
    const D shift = power * 0x1.8p-11;          // 1.5 x 2^52 steps
    const D low = (v.low + shift) - shift;
    if (!exactly)
        doubtful |= ~(Abs(Abs(v.low - low) - power * 0x1p-64) > error);  // half a step: 2^-64 power
    return {v.high, low};
}

// ((red + green) + blue) / 255 of the products of the channels with one row of the
// conversion's coefficients, in extended precision and rounded to double. The roundings of
// the products, the sums and the quotient leave the extended value within 2^-62 of the exact
// quotient q; q is taken as high + low to within 2^-100, and where no value within 2^-62 of
// it rounds to another double than high, high is the result.
inline D Tristimulus(long double kr, long double kg, long double kb, D r, D g, D b, I& doubtful)
{
    D rest = Splat(0);
    auto product = [&rest](long double k, D channel) {
        const double high = static_cast<double>(k);
        const double low = static_cast<double>(k - high);  // at most 11 bits: exact times a channel
        const D p = Splat(high) * channel;
        rest += Fma(Splat(high), channel, -p) + Splat(low) * channel;
        return p;
    };
    const D pr = product(kr, r);
    const D pg = product(kg, g);
    const D pb = product(kb, b);
    const Pair s1 = TwoSum(pr, pg);
    const Pair s2 = TwoSum(s1.high, pb);
    rest += s1.low + s2.low;
    const D first = s2.high * (1.0 / 255.0);
    const D correction = (Fma(-first, Splat(255.0), s2.high) + rest) * (1.0 / 255.0);  // the remainder is exact
    const Pair q = TwoSum(first, correction);
    const I bits = Bits(q.high);
    const D unit = D(bits & 0x7FF0000000000000) * 0x1p-52;
    doubtful |= ((bits & 0x000FFFFFFFFFFFFF) == 0) | ~(Abs(q.low) < unit * (0.5 - 0x1p-8));
    return q.high;
}

// LabF of Lanes arguments: FastLabF where it can tell, LabF itself in the other lanes (near
// a half-way point, and at or below 0.00886, where LabF is linear and cheap).
inline D LabFOf(const FastLabF& f, D t)
{
    const I inRange = t > 0.00886 && t < 2.0;
    const D safe = inRange ? t : Splat(0.5);
    const U bits = U(safe);
    const I index = I((((bits >> 52) - (1023 - 7)) << 8 | ((bits >> 44) & 0xFF)) * 3);
    const double* base = &f.Entries()->root;
    const D root = Gather(base, index);
    const D cube = Gather(base + 1, index);
    const D inverseCube = Gather(base + 2, index);
    const D d = (safe - cube) * inverseCube;
    const D series =
        d * (1.0 / 3 + d * (-1.0 / 9 + d * (5.0 / 81 + d * (-10.0 / 243 + d * (22.0 / 729 + d * (-154.0 / 6561))))));
    const D tail = root * series;
    D nearest = root + tail;
    const D beyond = tail - (nearest - root);
    const I nearestBits = Bits(nearest);
    const D power = D(nearestBits & 0x7FF0000000000000);
    const I doubtful =
        ~inRange | ((nearestBits & 0x000FFFFFFFFFFFFF) == 0) | ~(Abs(beyond) < power * (0x1p-53 - 0x1p-58));
    if (Any(doubtful))
        for (int l = 0; l < Lanes; ++l)
            if (doubtful[l] != 0)
                nearest[l] = LabF(t[l]);
    return nearest;
}

// x + m y rounded to extended, with m y exact in extended precision.
inline Pair PlusMultiple(Pair x, double m, D y, I& doubtful)
{
    const D p = m * y;
    const D pe = Fma(Splat(m), y, -p);
    const Pair sum = TwoSum(x.high, p);
    return ToExtended(sum.high, (sum.low + x.low) + pe, Splat(0), doubtful, true);
}

// num / den of extended values rounded to extended precision; inverse is 1 / den.high
// rounded. The first quotient is within 2^-51, the remainder's share within 2^-100 of it.
inline Pair Quotient(Pair num, Pair den, D inverse, I& doubtful)
{
    const D q = num.high * inverse;
    const D remainder = (Fma(-q, den.high, num.high) + num.low) - q * den.low;
    return ToExtended(q, remainder * inverse, Abs(q) * 0x1p-100, doubtful, false);
}

// c (f1 - f2) for c = 500 or 200, rounded to extended and then to double; f1 - f2 is exact
// in extended precision, both lying in [0.13, 1.1].
inline D Opponent(double c, D f1, D f2, I& doubtful)
{
    const Pair d = TwoSum(f1, -f2);
    const D p = c * d.high;
    const D rest = Fma(Splat(c), d.high, -p) + c * d.low;
    const Pair e = ToExtended(p, rest, Abs(p) * 0x1p-100, doubtful, false);
    return e.high + e.low;
}

// 13 L (prime - white): the difference and the product rounded to extended, then to double.
inline D Chroma(Pair thirteenL, Pair prime, double white, I& doubtful)
{
    const Pair s = TwoSum(prime.high, Splat(-white));
    const Pair difference = ToExtended(s.high, s.low + prime.low, Splat(0), doubtful, true);
    const D p = thirteenL.high * difference.high;
    const D rest = Fma(thirteenL.high, difference.high, -p) +
                   (thirteenL.high * difference.low + thirteenL.low * difference.high);
    const Pair e = ToExtended(p, rest, Abs(p) * 0x1p-100, doubtful, false);
    return e.high + e.low;
}

// The coordinates of one vector of colours.
struct Point {
    D L, U, V, A, B;
};

// The coordinates of colours[k .. k + Lanes), the last colour repeated past count; A and B
// are 0 without withLab. labF and white are LabFunction() and White(), fetched once a row.
inline Point ConvertLanes(const TRGBTriple* colours, int k, int count, bool withLab, const FastLabF& labF,
                          const WhiteChromaticity& white)
{
    alignas(64) double red[Lanes], green[Lanes], blue[Lanes];
    for (int l = 0; l < Lanes; ++l) {
        const TRGBTriple p = colours[k + l < count ? k + l : count - 1];
        red[l] = p.rgbtRed;
        green[l] = p.rgbtGreen;
        blue[l] = p.rgbtBlue;
    }
    const D r = *reinterpret_cast<const D*>(red), g = *reinterpret_cast<const D*>(green),
            b = *reinterpret_cast<const D*>(blue);
    I unsureX{}, unsureY{}, unsureZ{};
    D X = Tristimulus(0.412453L, 0.357580L, 0.180423L, r, g, b, unsureX);
    D Y = Tristimulus(0.212671L, 0.715160L, 0.072169L, r, g, b, unsureY);
    D Z = Tristimulus(0.019334L, 0.119193L, 0.950227L, r, g, b, unsureZ);
    // A value the check cannot settle (near a half-way point between doubles, or 0) is taken
    // in extended precision for its lane alone, which then goes on with the others.
    if (Any(unsureX | unsureY | unsureZ))
        for (int l = 0; l < Lanes; ++l) {
            const TRGBTriple p = colours[k + l < count ? k + l : count - 1];
            if (unsureX[l] != 0)
                X[l] = vireo::Tristimulus(ProductsX(), p);
            if (unsureY[l] != 0)
                Y[l] = vireo::Tristimulus(ProductsY(), p);
            if (unsureZ[l] != 0)
                Z[l] = vireo::Tristimulus(ProductsZ(), p);
        }
    I doubtful{};
    // Dark colours take another formula for L*.
    doubtful |= ~(Y / WhiteY > 0.008856);
    const D fy = LabFOf(labF, Y / WhiteY);
    Point c{};
    if (withLab) {
        c.A = Opponent(500.0, LabFOf(labF, X / WhiteX), fy, doubtful);
        c.B = Opponent(200.0, fy, LabFOf(labF, Z / WhiteZ), doubtful);
    }
    // 116 fy is exact in extended precision and so is 116 fy - 16 (fy >= 0.2): one rounding.
    c.L = Fma(Splat(116.0), fy, Splat(-16.0));
    const Pair d = PlusMultiple(PlusMultiple({X, Splat(0)}, 15.0, Y, doubtful), 3.0, Z, doubtful);
    const D inverse = 1.0 / d.high;
    const Pair uPrime = Quotient({4.0 * X, Splat(0)}, d, inverse, doubtful);
    const D nineY = 9.0 * Y;
    const Pair vPrime = Quotient({nineY, Fma(Splat(9.0), Y, -nineY)}, d, inverse, doubtful);
    const D thirteen = 13.0 * c.L;
    const Pair thirteenL = {thirteen, Fma(Splat(13.0), c.L, -thirteen)};
    c.U = Chroma(thirteenL, uPrime, white.u, doubtful);
    c.V = Chroma(thirteenL, vPrime, white.v, doubtful);
    if (Any(doubtful))
        for (int l = 0; l < Lanes; ++l)
            if (doubtful[l] != 0) {
                const TColourCoordinates e = Coordinates(colours[k + l < count ? k + l : count - 1], withLab);
                c.L[l] = e.L, c.U[l] = e.u, c.V[l] = e.v, c.A[l] = e.a, c.B[l] = e.b;
            }
    return c;
}

// The coordinates of colours[0 .. count) into c[0 .. count).
void Convert(const TRGBTriple* colours, int count, bool withLab, TColourCoordinates* c)
{
    const FastLabF& labF = LabFunction();
    const WhiteChromaticity white = White();
    for (int k = 0; k < count; k += Lanes) {
        const Point p = ConvertLanes(colours, k, count, withLab, labF, white);
        for (int l = 0; l < Lanes && k + l < count; ++l)
            c[k + l] = {p.L[l], p.U[l], p.V[l], p.A[l], p.B[l]};
    }
}

// The length of a term: sqrtl(x x + y y + z z) of three extended values, rounded to double,
// as CompareImages.cpp's Length gives it. Each value is the extended difference of two
// doubles p - q (a double itself for the size of a colour, q = 0), here held as high + low,
// its exact difference (TwoSum); Exact says that every low is 0.
//
// Let s be the sum of the exact squares and u = 2^-64. The extended code rounds each
// difference, each square, the two sums and the root to 64 bits, each within a factor
// (1 +- u), the squares' factors squared: all terms being positive, its sum is s times a
// factor within (1 +- u)^5 and its root R within (1 +- u)^3.5 of sqrt s, under 2^-62 sqrt s
// from it. Here, high^2 = square + its error (by fused multiply-add) and the two sums of the
// squares (TwoSum) are exact; the lows left (the sums' errors, those of the squares, and
// 2 high low of the differences, each set under 2^-52 s, so together under 5 x 2^-53 s) are
// added with ten roundings of under 2^-53 of 5 x 2^-53 s each, and low^2 (under 2^-106 s) is
// left out: sum + rest lies within 2^-100.3 s of s. The root r of sum, rounded once, leaves a
// remainder sum - r^2 that is a double (and the fused multiply-add gives it exactly);
// remainder + rest, under 2^-50 s, is rounded once (2^-103 s), and so is the correction
// (remainder + rest) / 2r, under 2^-50 sqrt s (2^-103 sqrt s); r + correction is then the
// first step of the binomial series of sqrt(r^2 + remainder), whose tail is under 2^-103
// sqrt s. So y = r + correction lies within 2^-101.3 + 3 x 2^-103 < 2^-100 of sqrt s,
// relatively, and R within 2^-62 + 2^-100 of y: less than 2^-60.9 of the power of two of
// the double nearest y, for y is below twice that power. Where y lies 2^-60 of that power
// or more from each half-way point between doubles, R rounds to the same double as y. The
// lanes where it does not, where the nearest double is a power of two (a closer half-way
// point below) and where the sum of the squares could have lost bits to underflow or
// overflow (beyond 2^-900 to 2^1000) are set in `doubtful`: under one in a hundred. When all
// three values are 0 the length is 0, as in extended precision.
template <bool Exact>
inline D Length(Pair x, Pair y, Pair z, I& doubtful)
{
    const D x2 = x.high * x.high, y2 = y.high * y.high, z2 = z.high * z.high;
    const Pair s1 = TwoSum(x2, y2);
    const Pair sum = TwoSum(s1.high, z2);
    D rest = ((s1.low + sum.low) + (Fma(x.high, x.high, -x2) + Fma(y.high, y.high, -y2))) + Fma(z.high, z.high, -z2);
    if constexpr (!Exact)
        rest += 2.0 * ((x.high * x.low + y.high * y.low) + z.high * z.low);
    const D root = Sqrt(sum.high);
    const D remainder = Fma(-root, root, sum.high) + rest;
    const D correction = remainder / (root + root);
    const D nearest = root + correction;
    const D beyond = correction - (nearest - root);  // y - nearest, exactly
    const I bits = Bits(nearest);
    const D power = D(bits & 0x7FF0000000000000);
    const I zero = x.high == 0 && y.high == 0 && z.high == 0;
    doubtful |= ~zero & (~(sum.high >= 0x1p-900 && sum.high < 0x1p1000) | ((bits & 0x000FFFFFFFFFFFFF) == 0) |
                         ~(Abs(beyond) < power * (0x1p-53 - 0x1p-60)));
    return zero ? Splat(0) : nearest;
}

inline D Size(D x, D y, D z, I& doubtful)
{
    return Length<true>({x, Splat(0)}, {y, Splat(0)}, {z, Splat(0)}, doubtful);
}

// The length of the difference p - q of two points' coordinates.
inline D Distance(D p1, D p2, D p3, D q1, D q2, D q3, I& doubtful)
{
    return Length<false>(TwoSum(p1, -q1), TwoSum(p2, -q2), TwoSum(p3, -q3), doubtful);
}

// The terms of the colours reference[0 .. count) against second[0 .. count) into
// terms[0 .. count): the lanes where a length cannot be told take all four from TermsOf.
void Terms(const TRGBTriple* reference, const TRGBTriple* second, int count, bool withLab, ColourTerms* terms)
{
    const FastLabF& labF = LabFunction();
    const WhiteChromaticity white = White();
    for (int k = 0; k < count; k += Lanes) {
        const Point r = ConvertLanes(reference, k, count, withLab, labF, white);
        // Pixels left as they were (by light noise, by a filter) need no second conversion.
        bool same = true;
        for (int l = 0; l < Lanes && k + l < count && same; ++l)
            same = reference[k + l] == second[k + l];
        const Point s = same ? r : ConvertLanes(second, k, count, withLab, labF, white);
        I doubtful{};
        const D luvSize = Size(r.L, r.U, r.V, doubtful);
        const D luvDifference = Distance(r.L, r.U, r.V, s.L, s.U, s.V, doubtful);
        D labSize = Splat(0), labDifference = Splat(0);
        if (withLab) {
            labSize = Size(r.L, r.A, r.B, doubtful);
            labDifference = Distance(r.L, r.A, r.B, s.L, s.A, s.B, doubtful);
        }
        for (int l = 0; l < Lanes && k + l < count; ++l)
            terms[k + l] = doubtful[l] != 0
                               ? TermsOf({r.L[l], r.U[l], r.V[l], r.A[l], r.B[l]},
                                         {s.L[l], s.U[l], s.V[l], s.A[l], s.B[l]}, withLab)
                               : ColourTerms{luvDifference[l], luvSize[l], labDifference[l], labSize[l]};
    }
}

// ColourDistances of count points.
void Distances(const TColourCoordinates* p, const TColourCoordinates* q, int count, bool lab, double* out)
{
    for (int k = 0; k < count; k += Lanes) {
        alignas(64) double v[6][Lanes] = {};
        for (int l = 0; l < Lanes; ++l) {
            const int i = k + l < count ? k + l : count - 1;
            v[0][l] = p[i].L, v[1][l] = lab ? p[i].a : p[i].u, v[2][l] = lab ? p[i].b : p[i].v;
            if (q != nullptr)
                v[3][l] = q[i].L, v[4][l] = lab ? q[i].a : q[i].u, v[5][l] = lab ? q[i].b : q[i].v;
        }
        const D* d = reinterpret_cast<const D*>(v);
        I doubtful{};
        const D length =
            q == nullptr ? Size(d[0], d[1], d[2], doubtful) : Distance(d[0], d[1], d[2], d[3], d[4], d[5], doubtful);
        for (int l = 0; l < Lanes && k + l < count; ++l)
            out[k + l] = doubtful[l] != 0 ? DistanceOf(p[k + l], q == nullptr ? nullptr : &q[k + l], lab) : length[l];
    }
}
