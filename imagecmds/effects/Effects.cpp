/*
 * Declares the fourteen effects with their parameters and the kernel presets, checks settings
 * against those declarations, and applies an effect by dispatching to the detail functions.
 * Settings hold one value per declared parameter in declaration order, and Value and Set find a
 * parameter by a linear search of the effect's declaration by key. ApplyEffect checks the
 * settings, the preview scale and the image, then runs the effect on a 24-bit copy of the whole
 * image or of the selection's box, and in the box case copies back only the pixels inside the
 * selection's shape. The image is replaced only after the effect returns.
 */
#include "Effects.h"

#include "EffectsInternal.h"
#include "EngineHost.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace vireo::effects {

namespace {

using namespace std::string_view_literals;

// A choice parameter stores an index into its array, so the order is what the effect code reads:
// GammaChannels 1 to 3 are the channels Gamma picks, and FftFilters 0 to 4 are the cases
// FrequencyKept tests.
constexpr std::array OnOff{"Off"sv, "On"sv};
constexpr std::array MorphOperations{"Erode"sv, "Dilate"sv, "Open"sv, "Close"sv};
constexpr std::array WaveEdges{"Reflective"sv, "Transparent"sv};
constexpr std::array GammaChannels{"All"sv, "Red"sv, "Green"sv, "Blue"sv};
constexpr std::array FftFilters{"Marked areas only"sv, "Low pass"sv, "High pass"sv, "Band pass"sv, "Band stop"sv};

// Depth and pixel sizes are marked `pixels`: on a reduced preview they shrink with the image.
constexpr Param UserFilterParams[]{
    {"divisor", "Divisor:", 1, 9999, 1},
    {"bias", "Bias:", -255, 255, 0},
};
// Fields follow Param's order: key, label, min, max, default, then optional decimals, pixels flag,
// choices and switch flag; depth thus takes one decimal and shrinks with a reduced preview.
constexpr Param BumpMapParams[]{
    {"azimuth", "Light direction (degrees):", 0, 360, 135},
    {"elevation", "Light elevation (degrees):", 1, 90, 45},
    {"depth", "Depth:", 0, 20, 3, 1, true},
};
// Refraction takes two decimals; the centre and radius are percentages, not pixels, so a preview
// leaves them unscaled.
constexpr Param LensParams[]{
    {"x", "Centre x (%):", 0, 100, 50},
    {"y", "Centre y (%):", 0, 100, 50},
    {"radius", "Radius (% of the shorter side):", 1, 100, 40},
    {"refraction", "Refraction:", 1, 5, 1.7, 2},
};
constexpr Param WaveParams[]{
    {"amplitude", "Amplitude (pixels):", 0, 100, 10, 0, true},
    {"wavelength", "Wavelength (pixels):", 2, 500, 40, 0, true},
    {"phase", "Phase (degrees):", 0, 360, 0},
    {"edges", "Edges:", 0, 1, 0, 0, false, WaveEdges},
};
constexpr Param MorphParams[]{
    {"operation", "Operation:", 0, 3, 0, 0, false, MorphOperations},
    {"size", "Window size (pixels, odd):", 3, 15, 3, 0, true},
};
// The angle takes one decimal and is not scaled; antialias is a switch labelled from OnOff.
constexpr Param RotateParams[]{
    {"angle", "Angle (degrees, counter-clockwise):", -359, 359, 0, 1},
    {"antialias", "Antialiasing", 0, 1, 1, 0, false, OnOff, true},
};
constexpr Param ContrastParams[]{
    {"contrast", "Contrast:", -100, 100, 0},
    {"brightness", "Brightness:", -100, 100, 0},
};
constexpr Param HsvParams[]{
    {"hue", "Hue (degrees):", -180, 180, 0},
    {"saturation", "Saturation:", -100, 100, 0},
    {"value", "Value:", -100, 100, 0},
};
constexpr Param HslParams[]{
    {"hue", "Hue (degrees):", -180, 180, 0},
    {"saturation", "Saturation:", -100, 100, 0},
    {"lightness", "Lightness:", -100, 100, 0},
};
constexpr Param RgbParams[]{
    {"red", "Red:", -255, 255, 0},
    {"green", "Green:", -255, 255, 0},
    {"blue", "Blue:", -255, 255, 0},
};
constexpr Param EqualizationParams[]{
    {"low", "From level:", 0, 255, 0},
    {"high", "To level:", 0, 255, 255},
};
// Only filters 3 and 4 read the outer radius, and CheckOne then requires it to be at least the
// radius.
constexpr Param FftParams[]{
    {"filter", "Filter:", 0, 4, 0, 0, false, FftFilters},
    {"radius", "Radius (% of the highest frequency):", 0, 150, 20},
    {"outer", "Outer radius (%):", 0, 150, 50},
};
constexpr Param GammaParams[]{
    {"channel", "Channel:", 0, 3, 0, 0, false, GammaChannels},
    {"gamma", "Gamma:", 0.1, 10, 1, 2},
};
constexpr Param SharpenParams[]{
    {"amount", "Amount (%):", 0, 500, 100},
    {"radius", "Radius (pixels):", 0.1, 20, 1, 1, true},
};

// The order here is the order AllEffects returns; each id has one entry, which Info finds by a
// linear search.
constexpr EffectInfo Table[]{
    {EffectId::UserFilter, "User filter", "PageUserFilter", UserFilterParams, "user-filter", "Convolve each channel with a kernel: round(sum / divisor) + bias"},
    {EffectId::BumpMap, "Bump map", "PageBumpMap", BumpMapParams, "bump-map", "Light the image as a relief whose heights are its grey levels"},
    {EffectId::Lens, "Lens", "PageLens", LensParams, "lens", "Refract the image through a lens over a disc"},
    {EffectId::Wave, "Wave", "PageWave", WaveParams, "wave", "Ripple the image in rings about its centre, shifting pixels by a sine of their distance"},
    {EffectId::Morph, "Morph filters", "PageMorph", MorphParams, "morph", "Erode, dilate, open or close each channel with a square window"},
    {EffectId::Rotate, "Rotate", "PageRotate", RotateParams, "rotate-area", "Turn the rectangle's content within it, or the whole image onto a larger canvas"},
    {EffectId::Contrast, "Contrast", "PageContrast", ContrastParams, "contrast", "Stretch the levels about the middle grey and add brightness"},
    {EffectId::HSV, "HSV", "PageHSV", HsvParams, "hsv", "Shift hue, saturation and value"},
    {EffectId::HSL, "HSL", "PageHSL", HslParams, "hsl", "Shift hue, saturation and lightness"},
    {EffectId::RGB, "RGB", "PageRGB", RgbParams, "rgb", "Add to the red, green and blue channels"},
    {EffectId::Equalization, "Equalization", "PageEqualization", EqualizationParams, "equalize", "Spread each channel's levels between two levels by their cumulative count"},
    {EffectId::FFT, "FFT", "PageFFT", FftParams, "fft", "Remove frequencies: low, high, band pass or stop, or marked areas of the spectrum"},
    {EffectId::Gamma, "Gamma Correction", "PageGamma", GammaParams, "gamma", "Gamma correction: a level v becomes round(255 (v / 255)^(1 / gamma))"},
    {EffectId::Sharpen, "Sharpen", "PageSharpen", SharpenParams, "sharpen", "Unsharp mask with sigma = radius"},
};

// Copies the listed weights row by row into the front of the 49-entry array, leaving the rest
// zero; every list below has exactly size x size entries.
Kernel MakeKernel(int size, std::initializer_list<int> weights)
{
    Kernel k;
    k.size = size;
    std::copy(weights.begin(), weights.end(), k.weights.begin());
    return k;
}

// Each divisor is its kernel's weight sum where that sum is positive: 9 for the box blur, 256 for
// the 5 x 5 binomial blur, 1 for Sharpen and Emboss; Edge's weights sum to 0 and it keeps 1.
// Presets[0] is the kernel Defaults gives every effect.
const KernelPreset Presets[]{
    {"Identity", MakeKernel(3, {0, 0, 0, 0, 1, 0, 0, 0, 0}), 1, 0},
    {"Blur", MakeKernel(3, {1, 1, 1, 1, 1, 1, 1, 1, 1}), 9, 0},
    {"Gaussian blur", MakeKernel(5, {1, 4, 6, 4, 1, 4, 16, 24, 16, 4, 6, 24, 36, 24, 6, 4, 16, 24, 16, 4, 1, 4, 6, 4, 1}),
     256, 0},
    {"Sharpen", MakeKernel(3, {0, -1, 0, -1, 5, -1, 0, -1, 0}), 1, 0},
    {"Emboss", MakeKernel(3, {-2, -1, 0, -1, 1, 1, 0, 1, 2}), 1, 0},
    {"Edge", MakeKernel(3, {-1, -1, -1, -1, 8, -1, -1, -1, -1}), 1, 0},
};

void Refuse(const EffectInfo& info, const std::string& what)
{
    // Every refusal carries the effect's name in front, as in "Morph filters: the window size must
    // be odd".
    throw std::invalid_argument(std::string(info.name) + ": " + what);
}

std::string Number(double v)
{
    // Default stream formatting, so 3 prints as 3 and 1.5 as 1.5, with at most six significant
    // digits.
    std::ostringstream s;
    s << v;
    return s.str();
}

void CheckOne(const EffectSettings& s)
{
    const EffectInfo& info = Info(s.id);
    // A wrong count is refused before any value is read, so the loop below may index values[i] for
    // each declared parameter.
    if (s.values.size() != info.params.size())
        Refuse(info, "expected " + std::to_string(info.params.size()) + " parameters");
    for (std::size_t i = 0; i < info.params.size(); ++i) {
        const Param& p = info.params[i];
        const double v = s.values[i];
        // NaN would pass both range comparisons, so std::isfinite refuses it, and infinities,
        // first.
        if (!std::isfinite(v) || v < p.min || v > p.max)
            Refuse(info, std::string(p.key) + " " + Number(v) + " is outside " + Number(p.min) + " to " + Number(p.max));
        // Choices and switches must be whole even if declared with decimals, since their value is
        // an index.
        if ((p.decimals == 0 || p.IsChoice()) && v != std::floor(v))
            Refuse(info, std::string(p.key) + " must be a whole number, not " + Number(v));
    }
    switch (s.id) {
    case EffectId::UserFilter:
        if (s.kernel.size != 3 && s.kernel.size != 5 && s.kernel.size != 7)
            Refuse(info, "the kernel must be 3, 5 or 7 wide, not " + std::to_string(s.kernel.size));
        for (int w : s.kernel.weights)
            if (std::abs(w) > KernelWeightLimit)
                Refuse(info, "kernel weight " + std::to_string(w) + " is outside -999 to 999");
        break;
    case EffectId::Morph:
        if (static_cast<int>(s.Value("size")) % 2 == 0)
            Refuse(info, "the window size must be odd");
        break;
    case EffectId::Equalization:
        if (s.Value("low") > s.Value("high"))
            Refuse(info, "the from level is above the to level");
        break;
    case EffectId::FFT:
        // Low and high pass accept any radius pair, since only band pass and band stop read the
        // outer radius.
        if (s.Value("filter") >= 3 && s.Value("radius") > s.Value("outer"))
            Refuse(info, "the radius is larger than the outer radius");
        // Marks are checked whatever filter is chosen: each centre must lie within 0.5 of zero on
        // both axes and each radius be finite and not negative.
        for (const SpectrumMark& m : s.marks)
            if (!std::isfinite(m.fx) || !std::isfinite(m.fy) || !std::isfinite(m.radius) || m.radius < 0 ||
                std::abs(m.fx) > 0.5 || std::abs(m.fy) > 0.5)
                Refuse(info, "a marked area lies outside the spectrum");
        break;
    default:
        break;
    }
}

// Turns the selection's box: the image's box turned about its centre, cut back to the box.
void RotateWithin(Bitmap& box, double angle, bool antialias, Progress* progress)
{
    const TRGBTriple white = MakeRGB(255, 255, 255);
    // The turned image sits on a larger canvas with white corners; the box-sized rectangle at its
    // centre is cut out, e.g. a 100 x 50 box turned onto 112 x 87 is cut from (6, 18) to (105,
    // 67), corners inclusive.
    const Bitmap turned = imageops::Rotate(box, angle, antialias, white, progress);
    Bitmap out(box.Width(), box.Height());
    CopyPixels(turned,
               BoxRect{(turned.Width() - box.Width()) / 2, (turned.Height() - box.Height()) / 2,
                       (turned.Width() - box.Width()) / 2 + box.Width() - 1,
                       (turned.Height() - box.Height()) / 2 + box.Height() - 1},
               out, 0, 0);
    // The box keeps its width and height, which ApplyEffect's copy-back into the selection's box
    // relies on.
    box = std::move(out);
}

void Run(Bitmap& image, const EffectSettings& s, Progress* progress, double scale, bool wholeImage)
{
    using namespace detail;
    // Effects with parameters measured in pixels receive scale; the colour adjustments and FFT do
    // not.
    switch (s.id) {
    case EffectId::UserFilter: UserFilter(image, s, scale, progress); break;
    case EffectId::BumpMap: BumpMap(image, s, scale, progress); break;
    case EffectId::Lens: Lens(image, s, scale, progress); break;
    case EffectId::Wave: Wave(image, s, scale, progress); break;
    case EffectId::Morph: Morph(image, s, scale, progress); break;
    case EffectId::Rotate:
        // Only with wholeImage may the image change size; with a selection the content is turned
        // within the box.
        if (wholeImage)
            image = imageops::Rotate(image, s.Value("angle"), s.Value("antialias") != 0, MakeRGB(255, 255, 255),
                                     progress);
        else
            RotateWithin(image, s.Value("angle"), s.Value("antialias") != 0, progress);
        break;
    case EffectId::Contrast: Contrast(image, s, progress); break;
    case EffectId::HSV: HSV(image, s, progress); break;
    case EffectId::HSL: HSL(image, s, progress); break;
    case EffectId::RGB: RGB(image, s, progress); break;
    case EffectId::Equalization: Equalization(image, s, progress); break;
    case EffectId::FFT: FFT(image, s, progress); break;
    case EffectId::Gamma: Gamma(image, s, progress); break;
    case EffectId::Sharpen: Sharpen(image, s, scale, progress); break;
    }
}

} // namespace

// The span views the static table, so it stays valid for the program's life.
std::span<const EffectInfo> AllEffects() { return Table; }

const EffectInfo& Info(EffectId id)
{
    for (const EffectInfo& e : Table)
        if (e.id == id)
            return e;
    // Reached only for an id with no table entry, such as a value cast from an out-of-range
    // integer.
    throw std::invalid_argument("unknown effect");
}

std::span<const KernelPreset> KernelPresets() { return Presets; }

void CheckSettings(const EffectSettings& settings) { CheckOne(settings); }

EffectSettings EffectSettings::Defaults(EffectId id)
{
    // Every declared default lies in its range, the kernel is the identity preset and marks stay
    // empty, so the result passes CheckSettings.
    EffectSettings s;
    s.id = id;
    for (const Param& p : Info(id).params)
        s.values.push_back(p.def);
    s.kernel = Presets[0].kernel;
    return s;
}

double EffectSettings::Value(std::string_view key) const
{
    const auto params = Info(id).params;
    // The loop stops at the shorter of declarations and values, so settings with too few values
    // throw for the missing keys instead of reading past the vector.
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i)
        if (params[i].key == key)
            return values[i];
    throw std::invalid_argument(std::string(Info(id).name) + " has no parameter " + std::string(key));
}

void EffectSettings::Set(std::string_view key, double value)
{
    const auto params = Info(id).params;
    for (std::size_t i = 0; i < params.size() && i < values.size(); ++i)
        if (params[i].key == key) {
            // Set writes without a range check; CheckSettings refuses an out-of-range value later.
            values[i] = value;
            return;
        }
    throw std::invalid_argument(std::string(Info(id).name) + " has no parameter " + std::string(key));
}

std::string KernelText(const Kernel& kernel, int divisor, int bias)
{
    std::ostringstream out;
    // Example: the identity preset with divisor 1 and bias 0 gives "3 1 0", then "0 0 0", "0 1 0"
    // and "0 0 0", one kernel row per line.
    out << kernel.size << ' ' << divisor << ' ' << bias << '\n';
    for (int r = 0; r < kernel.size; ++r)
        for (int c = 0; c < kernel.size; ++c)
            out << kernel.At(r, c) << (c + 1 < kernel.size ? ' ' : '\n');
    return out.str();
}

void ParseKernelText(const std::string& text, Kernel& kernel, int& divisor, int& bias)
{
    // Extraction skips all whitespace, so the line breaks KernelText writes are not required; only
    // the order and count of numbers matter.
    std::istringstream in(text);
    Kernel k;
    int d = 0, b = 0;
    const Param& dp = UserFilterParams[0];
    const Param& bp = UserFilterParams[1];
    if (!(in >> k.size >> d >> b) || (k.size != 3 && k.size != 5 && k.size != 7))
        throw std::invalid_argument("the first line must give the size (3, 5 or 7), the divisor and the bias");
    // The bounds come from the user filter's divisor and bias declarations.
    if (d < dp.min || d > dp.max || b < bp.min || b > bp.max)
        throw std::invalid_argument("the divisor must lie from 1 to 9999 and the bias from -255 to 255");
    for (int i = 0; i < k.size * k.size; ++i)
        if (!(in >> k.weights[std::size_t(i)]) || std::abs(k.weights[std::size_t(i)]) > KernelWeightLimit)
            throw std::invalid_argument("expected " + std::to_string(k.size * k.size) +
                                        " whole weights from -999 to 999");
    std::string extra;
    // Anything after the size x size weights, even another number, is refused.
    if (in >> extra)
        throw std::invalid_argument("unexpected text after the weights: " + extra);
    // The outputs are assigned only once every check has passed, so a refused text leaves kernel,
    // divisor and bias as they were.
    kernel = k;
    divisor = d;
    bias = b;
}

// Example: v 64 with gamma 2 gives 255 x sqrt(64/255), about 127.75, so 128; 0 stays 0 and 255
// stays 255.
std::uint8_t GammaLevel(int v, double gamma) { return detail::Level(255.0 * std::pow(v / 255.0, 1.0 / gamma)); }

void ApplyEffect(Bitmap& image, const EffectSettings& settings, const Selection* selection, Progress* progress,
                 double scale)
{
    CheckSettings(settings);
    // The negated form also refuses NaN, which fails both comparisons.
    if (!(scale > 0 && scale <= 1))
        throw std::invalid_argument("the preview scale must lie in (0, 1]");
    if (image.IsEmpty())
        throw std::invalid_argument(std::string(Info(settings.id).name) + ": the image has no pixels");
    if (!selection || selection->IsEmpty()) {
        // The effect runs on a 24-bit copy that replaces the image only on return, so an EAbort or
        // other throw from the effect leaves the image untouched.
        Bitmap work = imageops::TrueColor(image);
        Run(work, settings, progress, scale, true);
        image = std::move(work);
    } else {
        // A selection wholly outside the image clips to nothing and returns with the image
        // unchanged and no final progress report.
        const Selection sel = selection->ClippedTo(image.Width(), image.Height());
        if (sel.IsEmpty())
            return;
        const BoxRect& b = sel.Box();
        Bitmap work(b.Width(), b.Height());
        // result is the whole image in 24 bits and work the box cut from it, so the effect sees
        // the box's edges as its borders.
        Bitmap result = imageops::TrueColor(image);
        CopyPixels(result, b, work, 0, 0);
        Run(work, settings, progress, scale, false);
        // Only pixels inside the selection's shape take the processed value; the rest of the box
        // keeps the original, so a non-rectangular selection keeps its exact outline.
        for (int y = b.y1; y <= b.y2; ++y) {
            TRGBTriple* row = detail::Row(result, y);
            const TRGBTriple* from = detail::Row(work, y - b.y1);
            for (int x = b.x1; x <= b.x2; ++x)
                if (sel.Contains(x, y))
                    row[x] = from[x - b.x1];
        }
        image = std::move(result);
    }
    // Both paths end with a report of 100 once the image has been replaced.
    if (progress)
        progress->Report(100);
}

} // namespace vireo::effects
