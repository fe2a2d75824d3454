// The image and colour commands as operations, and the effects derived from their own table.
#include "Effects.h"
#include "EngineHost.h"
#include "FilterOperations.h"
#include "ImageOps.h"
#include "Operation.h"

#include <cmath>
#include <limits>
#include <optional>

namespace vireo::ops {

namespace {

using namespace std::string_view_literals;
using namespace imageops;

constexpr double kInf = std::numeric_limits<double>::infinity();
// Required parameters use this as their default, so no value is assumed.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();  // no default: absent unless given

// New image area (rotation corners, a larger canvas, a cleared image) takes the document's
// background colour, white.
constexpr TRGBTriple kBackground = MakeRGB(255, 255, 255);

// Wraps a single image as a result.
Result One(Bitmap image)
{
    Result r;
    r.images.push_back(std::move(image));
    return r;
}

// The workbench's selection, or the rectangle given with `rect` as a selection, or none.
std::optional<Selection> RectSelection(const Arguments& args)
{
    // A workbench selection takes precedence over rect and is returned as a copy.
    if (args.SelectionShape())
        return *args.SelectionShape();
    if (!args.Has("rect"))
        return std::nullopt;
    const auto& r = args.Integers("rect");
    return Selection::Rectangle(r[0], r[1], r[2], r[3]);
}

// Each output pixel depends only on the input pixel at the same place.
Locality EachPixel(const Arguments&) { return {.extent = Extent::Pixel}; }

// Needs the whole image, for the reason given.
std::function<Locality(const Arguments&)> WholeImage(std::string why)
{
    // The reason is captured by value. Each call returns a Locality with only that reason set,
    // meaning the whole image is needed.
    return [why](const Arguments&) { return Locality{.why = why}; };
}

// Exactly one of the parameters must be given: a flag turned on, or any value of another kind.
std::function<void(const Arguments&)> ExactlyOne(std::span<const Parameter> params)
{
    // The span is captured, so the parameter array must outlive the check; the namespace-scope
    // constexpr arrays do. A flag counts only when it is on. For bw, giving both threshold and
    // auto counts 2, which throws.
    return [params](const Arguments& args) {
        int given = 0;
        std::string list;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Parameter& p = params[i];
            if (args.Given(p.key) && (p.kind != Kind::Flag || args.Flag(p.key)))
                ++given;
            // The list is joined with ", " and " or " before the last key, giving "a, b or c".
            list += (i == 0 ? "" : i + 1 == params.size() ? " or " : ", ") + ArgumentError::Key(p.key);
        }
        if (given != 1)
            throw ArgumentError("give exactly one of " + list);
    };
}

// The choice indices are 0 horizontal, 1 vertical and 2 diagonal; the flip run depends on this
// order.
constexpr std::string_view kDirections[]{"horizontal"sv, "vertical"sv, "diagonal"sv};

// The angle is unbounded and has no default, so it must be given.
constexpr Parameter kRotateParams[]{
    {"angle", Kind::Real, "Angle; positive angles turn counter-clockwise", -kInf, kInf, kNone, true, "degrees"},
    {"antialias", Kind::Flag, "Interpolate instead of taking the nearest pixel"},
};
constexpr Parameter kFlipParams[]{
    {"direction", Kind::Choice, "horizontal (left and right exchange), vertical (top and bottom) or diagonal (both)",
     0, 2, 0, true, "", kDirections},
};
constexpr Parameter kCanvasParams[]{
    {"size", Kind::Size, "New width and height in pixels", 0, 0, 0, true},
};
// The filter's largest index is the last position in ResampleFilterNames, and run casts that index
// to ResampleFilter.
constexpr Parameter kResampleParams[]{
    {"size", Kind::Size, "New width and height in pixels", 0, 0, 0, true},
    {"filter", Kind::Choice, "Resampling filter (none: the nearest pixel)", 0, ResampleFilterNames.size() - 1, 0,
     false, "", ResampleFilterNames},
};
constexpr Parameter kMergeParams[]{
    {"other", Kind::Image, "The other image, stretched (nearest pixel) over the merged area", 0, 0, 0, true},
    {"percent", Kind::Int, "The other image's share (as the merge dialog's slider)", 0, 100, kNone, true, "%"},
};
// Any count from 1 to INT_MAX is accepted; reduce's help says what each range of counts does.
constexpr Parameter kReduceParams[]{
    {"colors", Kind::Int, "Number of colours", 1, double(std::numeric_limits<int>::max()), kNone, true},
};
// None of the three has a default; ExactlyOne checks that exactly one was given.
constexpr Parameter kBwParams[]{
    {"threshold", Kind::Int, "White where the grey level is above this", 0, 255, kNone},
    {"auto", Kind::Flag, "The threshold is the grey level of the mean colour"},
    {"ordered", Kind::Flag, "Ordered dither with the 8 x 8 Bayer matrix"},
};
constexpr Parameter kSplitParams[]{
    {"rgb", Kind::Flag, "Red, green and blue"},
    {"hsv", Kind::Flag, "Hue (0 to 360 degrees as 0 to 255), saturation and value"},
};
// The defaults come from a default EdgeParameters, so the parameter table and EdgeDetect start
// from the same values.
constexpr EdgeParameters kEdgeDefaults{};
constexpr Parameter kEdgeParams[]{
    {"window", Kind::Int, "Window of the adaptive gradient, odd", 3, 99, kEdgeDefaults.windowSize, false, "pixels"},
    {"thinning", Kind::Int, "Passes of one-pixel thinning", 0, 100, kEdgeDefaults.thinFactor},
    {"hysteresis", Kind::Flag, "Hysteresis: keep weaker edges connected to strong ones", 0, 1,
     kEdgeDefaults.hysteresis ? 1.0 : 0.0},
    {"smoothing", Kind::Real, "Smoothing factor b of the exponential filter (larger smooths more)", 0.001, 0.999,
     kEdgeDefaults.smoothing},
    {"ratio", Kind::Real, "Share of the pixels below the high threshold", 0.001, 0.999, kEdgeDefaults.ratio},
};

std::vector<Operation> ImageOperations()
{
    std::vector<Operation> ops;
    auto add = [&](Operation op) { ops.push_back(std::move(op)); };

    // An operation that changes a copy of the image in place, inside the selection when there is one.
    auto inSelection = [](void (*change)(Bitmap&, const Selection*, Progress*)) {
        return [change](const Bitmap& in, const Arguments& a, Progress& p) {
            Bitmap b = in;
            const auto sel = RectSelection(a);
            change(b, sel ? &*sel : nullptr, &p);
            return One(std::move(b));
        };
    };
    add({.name = "negative",
         .help = "Reverse every channel: 255 - value",
         .rect = true,
         .run = inSelection(Negative),
         .locality = EachPixel});
    add({.name = "gray",
         .help = "Grey levels: round(0.299 R + 0.587 G + 0.114 B) in every channel",
         .rect = true,
         .run = inSelection(ConvertToGray),
         .locality = EachPixel});
    add({.name = "clear",
         .help = "Fill the whole image with the background colour, white",
         .run = [](const Bitmap& in, const Arguments&, Progress&) {
             // A new bitmap of the same size; none of the input's pixels are used.
             Bitmap b(in.Width(), in.Height());
             Clear(b, kBackground);
             return One(std::move(b));
         },
         .locality = EachPixel});
    add({.name = "rotate",
         .help = "Turn the image onto the smallest canvas that holds it, corners white; quarter turns are exact",
         .params = kRotateParams,
         .isLong = true,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             return One(Rotate(in, a.Number("angle"), a.Flag("antialias"), kBackground, &p));
         },
         .locality = WholeImage("a turn moves pixels across the image onto a canvas of another size")});
    add({.name = "flip",
         .help = "Mirror the image",
         .params = kFlipParams,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             Bitmap b = in;
             const int direction = a.Int("direction");
             // Direction 0 flips only horizontally, 1 only vertically, and 2 does both.
             if (direction != 1)
                 Flip(b, FlipDirection::Horizontal, &p);
             if (direction != 0)
                 Flip(b, FlipDirection::Vertical, &p);
             return One(std::move(b));
         },
         .locality = WholeImage("a mirror moves every pixel to the other side of the image")});
    add({.name = "canvas",
         .help = "Change the canvas size: the picture stays at the top-left, new area is white, the rest is cut off",
         .params = kCanvasParams,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             const auto& s = a.Integers("size");
             // s[0] is the width and s[1] the height.
             return One(CanvasSize(in, s[0], s[1], kBackground, &p));
         },
         .locality = WholeImage("the canvas changes the image's size")});
    add({.name = "resample",
         .help = "Scale the image to a new size",
         .params = kResampleParams,
         .isLong = true,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             const auto& s = a.Integers("size");
             // The choice index becomes the filter directly, so the order of ResampleFilterNames
             // must match ResampleFilter.
             return One(Resample(in, s[0], s[1], static_cast<ResampleFilter>(a.Int("filter")), &p));
         },
         .locality = WholeImage("scaling changes the image's size and places every pixel by it")});
    add({.name = "merge",
         .help = "Mix another image in: each channel becomes round(a (100 - P) / 100 + b P / 100)",
         .params = kMergeParams,
         .rect = true,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             Bitmap b = in;
             const auto sel = RectSelection(a);
             // The selection, or null for the whole image, limits the merge to that area.
             Merge(b, a.Picture("other"), a.Int("percent"), sel ? &*sel : nullptr, &p);
             return One(std::move(b));
         },
         .locality = WholeImage("the other image is stretched over the whole merged area")});
    add({.name = "reduce",
         .help = "Reduce the colours: below 3 an ordered-dither black and white image, 3 to 1024 at most that many "
                 "colours, more leave the image as it is",
         .params = kReduceParams,
         .isLong = true,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             return One(ReduceColors(in, a.Int("colors"), &p));
         },
         .locality = WholeImage("the palette is chosen from the colours of the whole image")});
    add({.name = "bw",
         .help = "Black and white: white where the grey level is above a threshold, or by ordered dither",
         .params = kBwParams,
         .check = ExactlyOne(kBwParams),
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             if (a.Flag("ordered"))
                 return One(OrderedDitherBW(in, &p));
             // auto passes AutoThreshold in place of a given level.
             return One(ThresholdBW(in, a.Flag("auto") ? AutoThreshold : a.Int("threshold"), &p));
         },
         .locality = [](const Arguments& a) {
             // The locality follows the mode that was chosen, because only the plain threshold is
             // decided pixel by pixel.
             if (a.Flag("ordered"))
                 return Locality{.why = "ordered dither lays the Bayer matrix from the image's top-left corner"};
             if (a.Flag("auto"))
                 return Locality{.why = "the automatic threshold is the grey level of the whole image's mean colour"};
             return Locality{.extent = Extent::Pixel};
         }});
    add({.name = "split",
         .help = "Split into three grey images: red, green and blue, or hue, saturation and value",
         .params = kSplitParams,
         .output = Output::ThreeImages,
         .check = ExactlyOne(kSplitParams),
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             // ExactlyOne guarantees one flag is on, so "not hsv" here means the rgb flag.
             auto parts = SplitChannels(in, a.Flag("hsv") ? ChannelSpace::HSV : ChannelSpace::RGB, &p);
             Result r;
             for (Bitmap& b : parts)
                 r.images.push_back(std::move(b));
             return r;
         },
         .locality = EachPixel});
    add({.name = "edges",
         .help = "Edge map by the Shen-Castan detector: white edges on black",
         .params = kEdgeParams,
         .isLong = true,
         .check =
             [](const Arguments& a) {
                 // Even windows are rejected here, since the parameter range alone cannot say
                 // "odd".
                 if (a.Int("window") % 2 == 0)
                     throw ArgumentError(ArgumentError::Key("window") + ": must be odd, not " +
                                         std::to_string(a.Int("window")));
             },
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             EdgeParameters e;
             e.windowSize = a.Int("window");
             e.thinFactor = a.Int("thinning");
             e.hysteresis = a.Flag("hysteresis");
             e.smoothing = a.Number("smoothing");
             e.ratio = a.Number("ratio");
             return One(EdgeDetect(in, e, &p));
         },
         .locality = WholeImage("the thresholds come from the gradients of the whole image, and hysteresis follows "
                                "edges anywhere")});
    add({.name = "count-colors",
         .group = Group::Command,
         .help = "The number of distinct 24-bit colours",
         .output = Output::Number,
         .rect = true,
         .run = [](const Bitmap& in, const Arguments& a, Progress& p) {
             Result r;
             // Only a given rect limits the count; a workbench selection does not. The box is
             // X1,Y1,X2,Y2, inclusive.
             if (a.Has("rect")) {
                 const auto& v = a.Integers("rect");
                 const BoxRect box{v[0], v[1], v[2], v[3]};
                 r.number = CountColors(in, &box, &p);
             } else {
                 r.number = CountColors(in, nullptr, &p);
             }
             return r;
         },
         .locality = WholeImage("the counts of distinct colours of the parts do not add up")});
    add({.name = "histogram",
         .group = Group::Command,
         .help = "How many pixels have each level (0 to 255) of red, green, blue and grey",
         .output = Output::Table,
         .run = [](const Bitmap& in, const Arguments&, Progress& p) {
             // The table has four columns, one per channel, each holding the 256 level counts.
             const Histogram h = ComputeHistogram(in, &p);
             Result r;
             r.columns = {"red", "green", "blue", "gray"};
             for (const auto* counts : {&h.red, &h.green, &h.blue, &h.gray})
                 r.table.emplace_back(counts->begin(), counts->end());
             return r;
         },
         .locality = EachPixel});
    return ops;
}

// An effect's parameters as operation parameters, kept for the whole run.
struct EffectParameters {
    // The built parameters and the help text they refer to live here, so both stay valid for as
    // long as the operations that use them.
    std::vector<Parameter> params;
    std::vector<std::string> helps;
};

std::string HelpOf(std::string_view label)
{
    std::string h(label);
    // Trailing colons and spaces are stripped, so "Radius: " becomes "Radius".
    while (!h.empty() && (h.back() == ':' || h.back() == ' '))
        h.pop_back();
    return h;
}

constexpr Parameter kKernelParam{"kernel", Kind::Kernel,
                                 "Kernel file (size, divisor and bias, then one line of weights per row) or the name "
                                 "of a preset; the identity unless given"};
constexpr Parameter kMarksParam{"mark", Kind::Marks,
                                "Remove the frequencies of a disc FX,FY,R (fractions of the sampling rate, -0.5 to "
                                "0.5; the radius in the same unit) and its mirror; repeat for more discs"};

// How far an effect looks around a pixel with the given settings (at full scale).
Locality EffectLocality(const effects::EffectSettings& s)
{
    using effects::EffectId;
    auto window = [](int reach) { return Locality{.extent = Extent::Window, .reach = reach}; };
    switch (s.id) {
    // A kernel of size 5 reaches 2 pixels each way.
    case EffectId::UserFilter: return window(s.kernel.size / 2);
    case EffectId::BumpMap: return window(1);  // the slopes of the 3 x 3 Sobel window
    case EffectId::Morph: {
        // Size 5 gives r = 2; operations 2 and above double the reach to 4.
        const int r = static_cast<int>(s.Value("size")) / 2;
        return window(s.Value("operation") >= 2 ? 2 * r : r);  // open and close take two passes
    }
    case EffectId::Sharpen: return window(effects::SharpenReach(s.Value("radius")));
    case EffectId::Contrast:
    case EffectId::HSV:
    case EffectId::HSL:
    case EffectId::RGB:
    case EffectId::Gamma: return {.extent = Extent::Pixel};
    case EffectId::Lens: return {.why = "the lens's centre and radius are fractions of the image's size"};
    case EffectId::Wave: return {.why = "the rings are centred on the middle of the image"};
    case EffectId::Rotate: return {.why = "the turn is about the middle of the rectangle or of the image"};
    case EffectId::Equalization: return {.why = "the levels are spread by their count over the whole image"};
    case EffectId::FFT: return {.why = "the spectrum is the whole image's"};
    }
    // Reached only for an id value that none of the cases lists.
    return {.why = "unknown effect"};
}

std::vector<Operation> EffectOperations(std::vector<EffectParameters>& storage)
{
    std::vector<Operation> ops;
    // Reserving space keeps the storage elements from moving while operations are built from them.
    storage.reserve(effects::AllEffects().size());
    for (const effects::EffectInfo& info : effects::AllEffects()) {
        EffectParameters& e = storage.emplace_back();
        // Reserving every help string up front stops reallocation from moving strings whose text
        // the earlier parameters already refer to.
        e.helps.reserve(info.params.size());
        for (const effects::Param& p : info.params) {
            Parameter q;
            q.key = p.key;
            // A switch becomes a flag and a choice a choice. A parameter with decimals becomes a
            // real number; any other becomes an integer.
            q.kind = p.isSwitch ? Kind::Flag : p.IsChoice() ? Kind::Choice : p.decimals > 0 ? Kind::Real : Kind::Int;
            q.help = e.helps.emplace_back(HelpOf(p.label));
            q.min = p.min;
            q.max = p.max;
            q.def = p.def;
            if (!p.isSwitch)
                q.choices = p.choices;
            e.params.push_back(q);
        }
        if (info.id == effects::EffectId::UserFilter)
            e.params.push_back(kKernelParam);
        if (info.id == effects::EffectId::FFT)
            e.params.push_back(kMarksParam);
        const effects::EffectId id = info.id;
        // The effect's settings are rebuilt from the arguments on every call: first the defaults,
        // then each declared parameter read as a number.
        auto settingsOf = [id](const Arguments& a) {
            effects::EffectSettings s = effects::EffectSettings::Defaults(id);
            for (const effects::Param& p : effects::Info(id).params)
                s.Set(p.key, a.Number(p.key));
            if (id == effects::EffectId::UserFilter && a.Has("kernel")) {
                // A kernel file or preset brings its own divisor and bias; given ones win.
                int divisor = 1, bias = 0;
                // The kernel text sets the kernel and also yields a divisor and bias; those apply
                // only where the divisor or bias was not given explicitly.
                effects::ParseKernelText(a.KernelText("kernel"), s.kernel, divisor, bias);
                if (!a.Given("divisor"))
                    s.Set("divisor", divisor);
                if (!a.Given("bias"))
                    s.Set("bias", bias);
            }
            if (id == effects::EffectId::FFT && a.Has("mark")) {
                const auto& m = a.Reals("mark");
                // The numbers are taken in triples FX, FY, R; one or two left over are ignored, so
                // 7 numbers give 2 discs.
                for (std::size_t i = 0; i + 2 < m.size(); i += 3)
                    s.marks.push_back({m[i], m[i + 1], m[i + 2]});
            }
            return s;
        };
        // The params are left empty here and filled in from storage after the loop.
        ops.push_back({.name = info.command,
                       .group = Group::Effect,
                       .help = info.summary,
                       .params = {},
                       .isLong = true,
                       .rect = true,
                       .check =
                           [settingsOf](const Arguments& a) {
                               try {
                                   // CheckSettings reports problems as std::invalid_argument; they
                                   // are rethrown as argument errors with the same message.
                                   effects::CheckSettings(settingsOf(a));
                               } catch (const std::invalid_argument& e) {
                                   throw ArgumentError(e.what());
                               }
                           },
                       .run = [settingsOf](const Bitmap& in, const Arguments& a, Progress& p) {
                           Bitmap b = in;
                           const auto sel = RectSelection(a);
                           effects::ApplyEffect(b, settingsOf(a), sel ? &*sel : nullptr, &p);
                           return One(std::move(b));
                       },
                       .locality = [settingsOf](const Arguments& a) { return EffectLocality(settingsOf(a)); }});
    }
    // ops[i] pairs with storage[i] because each effect adds exactly one of each, in the same
    // order.
    for (std::size_t i = 0; i < ops.size(); ++i)
        ops[i].params = storage[i].params;
    return ops;
}

} // namespace

std::span<const Operation> AllOperations()
{
    // The storage is static, so it lives as long as the static table, whose effect operations
    // refer to its parameters. Both are built once, on the first call.
    static std::vector<EffectParameters> effectParameters;
    static const std::vector<Operation> all = [] {
        // The order is the image operations, then the filters, then the effects.
        std::vector<Operation> ops = ImageOperations();
        for (Operation& op : FilterOperations())
            ops.push_back(std::move(op));
        for (Operation& op : EffectOperations(effectParameters))
            ops.push_back(std::move(op));
        return ops;
    }();
    return all;
}

} // namespace vireo::ops
