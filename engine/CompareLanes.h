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
//
// How the conversion works is written in CompareImages.cpp above the inclusions. Nothing here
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

// The coordinates of colours[0 .. count) into c[0 .. count).
void Convert(const TRGBTriple* colours, int count, bool withLab, TColourCoordinates* c)
{
    const FastLabF& labF = LabFunction();
    const WhiteChromaticity white = White();
    for (int k = 0; k < count; k += Lanes) {
        alignas(64) double red[Lanes], green[Lanes], blue[Lanes];
        for (int l = 0; l < Lanes; ++l) {
            const TRGBTriple p = colours[k + l < count ? k + l : count - 1];
            red[l] = p.rgbtRed;
            green[l] = p.rgbtGreen;
            blue[l] = p.rgbtBlue;
        }
        const D r = *reinterpret_cast<const D*>(red), g = *reinterpret_cast<const D*>(green),
                b = *reinterpret_cast<const D*>(blue);
        I doubtful{};
        const D X = Tristimulus(0.412453L, 0.357580L, 0.180423L, r, g, b, doubtful);
        const D Y = Tristimulus(0.212671L, 0.715160L, 0.072169L, r, g, b, doubtful);
        const D Z = Tristimulus(0.019334L, 0.119193L, 0.950227L, r, g, b, doubtful);
        // Dark colours take another formula for L*.
        doubtful |= ~(Y / WhiteY > 0.008856);
        const D fy = LabFOf(labF, Y / WhiteY);
        D A = Splat(0), B = Splat(0);
        if (withLab) {
            A = Opponent(500.0, LabFOf(labF, X / WhiteX), fy, doubtful);
            B = Opponent(200.0, fy, LabFOf(labF, Z / WhiteZ), doubtful);
        }
        // 116 fy is exact in extended precision and so is 116 fy - 16 (fy >= 0.2): one rounding.
        const D L = Fma(Splat(116.0), fy, Splat(-16.0));
        const Pair d = PlusMultiple(PlusMultiple({X, Splat(0)}, 15.0, Y, doubtful), 3.0, Z, doubtful);
        const D inverse = 1.0 / d.high;
        const Pair uPrime = Quotient({4.0 * X, Splat(0)}, d, inverse, doubtful);
        const D nineY = 9.0 * Y;
        const Pair vPrime = Quotient({nineY, Fma(Splat(9.0), Y, -nineY)}, d, inverse, doubtful);
        const D thirteen = 13.0 * L;
        const Pair thirteenL = {thirteen, Fma(Splat(13.0), L, -thirteen)};
        const D U = Chroma(thirteenL, uPrime, white.u, doubtful);
        const D V = Chroma(thirteenL, vPrime, white.v, doubtful);
        for (int l = 0; l < Lanes && k + l < count; ++l)
            c[k + l] = doubtful[l] != 0 ? Coordinates(colours[k + l], withLab)
                                        : TColourCoordinates{L[l], U[l], V[l], A[l], B[l]};
    }
}
