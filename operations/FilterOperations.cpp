// The vector filters as operations: `vireo vmf` and `amf` (EngineCommands.h), and `vireo bvdf`,
// `ddf`, `wvmf` and `avmf` (VectorFilterFamily.h), the Python functions of those names and the
// workbench's Filters menu rows of the family, each run by the engine on a copy of the image,
// with its progress and stop.
#include "FilterOperations.h"

#include "EngineCommands.h"
#include "FilterParameters.h"
#include "HeadlessHost.h"
#include "ImageEnProcColor.h"
#include "VectorFilterFamily.h"

#include <limits>
#include <optional>

namespace vireo::ops {

namespace {

// As a default, NaN means the parameter has no value unless one is given.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// This is the most window positions at the largest script mask size. It is only the weight's
// static upper bound; RequireWeightInWindow checks the bound for the mask actually given.
constexpr int kLargestWindow = params::WindowSide(params::ScriptMaskSize.max) * params::WindowSide(params::ScriptMaskSize.max);

constexpr Parameter kMask{"mask", Kind::Int, "Mask size n: the window is (2n+1) x (2n+1) pixels",
                          params::ScriptMaskSize.min, params::ScriptMaskSize.max, params::ScriptMaskSize.initial};
constexpr Parameter kPasses{"passes", Kind::Int, "Number of passes", params::Passes.min, params::Passes.max,
                            params::Passes.initial};
constexpr Parameter kNorm{.key = "norm", .kind = Kind::Int, .help = params::NormHelp, .min = params::Norm.min,
                          .max = params::Norm.max, .def = params::Norm.initial, .valueNames = NormNameViews};

// The rectangle is given as X1,Y1,X2,Y2, and both ends are included.
constexpr Parameter kFilterRect{"rect", Kind::Rect,
                                "Filter only columns X1..X2 and rows Y1..Y2 (inclusive); the window is clamped to the rectangle"};
constexpr Parameter kVmfParams[]{
    kMask, kPasses, kFilterRect, kNorm,
    {"general", Kind::Flag, "With mask size 1 on the whole image, run the general filter instead of the fast 3x3 one"}};
constexpr Parameter kAmfParams[]{kMask, kPasses, kFilterRect};
constexpr std::string_view kPassFilesHelp =
    "Also write the image after every pass, to NAME with _A=<mask>_Iter=<pass> before its extension";

constexpr Parameter kBvdfParams[]{kMask, kPasses};
constexpr Parameter kDdfParams[]{
    kMask, kPasses, kNorm,
    {"p", Kind::Real, "The distances' share: the score is (sum of angles)^(1-p) (sum of distances)^p", 0, 1, 0.25}};
constexpr Parameter kWvmfParams[]{
    kMask, kPasses, kNorm,
    {"weight", Kind::Int, "Times the centre pixel counts in every sum, at most the window's (2n+1)² positions", 1,
     kLargestWindow, 1}};
constexpr Parameter kAvmfParams[]{
    kMask, kPasses, kNorm,
    {"threshold", Kind::Real, "The centre is replaced only where its distance to the vector median is above this", 0,
     std::numeric_limits<double>::infinity(), kNone, true}};
constexpr Extra kAvmfExtras[]{
    {"replaced", ExtraKind::Image, "Mask of the replaced pixels: white where some pass replaced the pixel, black elsewhere"},
    {"share", ExtraKind::Number, "Share of the filtered pixels replaced, 0 to 1"},
};

// Only the parameters a filter declares are read; every other field keeps its FamilySettings
// default. BVDF declares no norm, so reading "norm" for it would ask for a parameter it lacks.
FamilySettings SettingsOf(FamilyFilter filter, const Arguments& a)
{
    FamilySettings s;
    s.filter = filter;
    // The mask value lies in the script mask size range, which is assumed to fit in the byte this
    // cast keeps.
    s.maskSize = static_cast<std::uint8_t>(a.Int("mask"));
    s.passes = a.Int("passes");
    if (filter != FamilyFilter::BVDF)
        s.norm = static_cast<std::uint8_t>(a.Int("norm"));
    if (filter == FamilyFilter::DDF)
        s.p = a.Number("p");
    if (filter == FamilyFilter::WVMF)
        s.weight = a.Int("weight");
    if (filter == FamilyFilter::AVMF)
        s.threshold = a.Number("threshold");
    return s;
}

// The given rectangle, or the box of the workbench's selection (as the vector median
// filter's command takes it), or none.
std::optional<EngineRect> RegionOf(const Arguments& a, const Bitmap& image)
{
    // A workbench selection takes precedence over a given rect. Of any selection shape, only its
    // bounding box clipped to the image is used.
    if (const Selection* sel = a.SelectionShape()) {
        const BoxRect box = sel->ClippedTo(image.Width(), image.Height()).Box();
        return EngineRect{box.x1, box.y1, box.x2, box.y2};
    }
    if (!a.Has("rect"))
        return std::nullopt;
    const auto& r = a.Integers("rect");
    // The four integers are X1, Y1, X2 and Y2, in that order.
    return EngineRect{r[0], r[1], r[2], r[3]};
}

// The engine reports to `progress` and stops when it asks.
void Connect(TImageEnProcColor& engine, Progress& progress)
{
    // The callback holds progress by reference, which is valid because engine and progress both
    // live only for the run. A stop request takes effect at the engine's next progress report.
    engine.OnProgressColor = [&progress](TImageEnProcColor& e, std::int32_t per) {
        progress.Report(per);
        e.EscFlag = progress.StopRequested();
    };
}

enum class MeanOrMedian { Median, Mean };

Result RunFilter(MeanOrMedian filter, const Bitmap& in, const Arguments& a, Progress& progress)
{
    // The host holds the picture the engine changes; the result is that picture, moved out at the
    // end.
    HeadlessHost host(in);
    host.RecordUndo();
    TImageEnProcColor engine(host);
    Connect(engine, progress);
    FilterSettings s;
    s.passes = a.Int("passes");
    s.maskSize = static_cast<std::uint8_t>(a.Int("mask"));
    // amf declares no norm, so it gets the parameter's initial value.
    s.norm = static_cast<std::uint8_t>(filter == MeanOrMedian::Median ? a.Int("norm") : params::Norm.initial);
    // Writing a file after each pass is turned on exactly when a pass file name was given.
    s.toFile = !a.PassFileName().empty();
    s.fileName = a.PassFileName();
    const std::optional<EngineRect> rect = RegionOf(a, in);
    // The engine's VectorMedianFilter is called directly only for vmf with the general flag, no
    // region, and a mask equal to params::FastMaskSize. Every other vmf goes through
    // RunVectorMedianFilter, and amf goes through the mean filter.
    if (filter == MeanOrMedian::Mean)
        RunArithmeticMeanFilter(engine, s, rect);
    else if (a.Flag("general") && !rect && s.maskSize == params::FastMaskSize)
        engine.VectorMedianFilter(s.passes, s.norm, s.maskSize, s.toFile, s.fileName);
    else
        RunVectorMedianFilter(engine, s, rect);
    Result r;
    r.images.push_back(std::move(host.Picture()));
    return r;
}

Result RunFamily(FamilyFilter filter, const Bitmap& in, const Arguments& a, Progress& progress)
{
    HeadlessHost host(in);
    host.RecordUndo();
    TImageEnProcColor engine(host);
    Connect(engine, progress);
    const FamilyOutcome outcome = RunVectorFilterFamily(engine, SettingsOf(filter, a), RegionOf(a, in));
    Result r;
    r.images.push_back(std::move(host.Picture()));
    if (filter == FamilyFilter::AVMF) {
        // replaced is read row by row at index y * width + x. The size_t casts keep that product
        // from overflowing int on large images.
        Bitmap mask(in.Width(), in.Height());
        for (int y = 0; y < in.Height(); ++y)
            for (int x = 0; x < in.Width(); ++x)
                if (outcome.replaced[std::size_t(y) * std::size_t(in.Width()) + std::size_t(x)])
                    mask.SetPixel(x, y, MakeRGB(255, 255, 255));
        r.extraImages.emplace("replaced", std::move(mask));
        // The share is replaced pixels over filtered pixels, for example 50 / 200 = 0.25. An empty
        // region gives 0 instead of dividing by zero.
        r.extraNumbers.emplace("share", outcome.regionPixels == 0
                                            ? 0.0
                                            : double(outcome.count) / double(outcome.regionPixels));
    }
    return r;
}

void RequireWeightInWindow(const Arguments& a)
{
    // With mask 2, the side is 5 (2n+1, as the mask's help says), giving 25 positions; a weight of
    // 30 then throws.
    const int side = params::WindowSide(a.Int("mask"));
    if (a.Int("weight") > side * side)
        throw ArgumentError(ArgumentError::Key("weight") + ": " + std::to_string(a.Int("weight")) +
                            " is more than the window's " + std::to_string(side * side) + " positions (" +
                            ArgumentError::Key("mask") + " " + std::to_string(a.Int("mask")) + ")");
}

// Each pass looks `mask` pixels around each one, at what the pass before made there.
Locality PassesTimesMask(const Arguments& a)
{
    // With mask 2 and 3 passes, an output pixel can depend on input pixels up to 6 away.
    return {.extent = Extent::Window, .reach = a.Int("mask") * a.Int("passes")};
}

} // namespace

std::vector<Operation> FilterOperations()
{
    // The factories capture the filter id by value, so each operation's run lambda is
    // self-contained.
    auto runner = [](FamilyFilter f) {
        return [f](const Bitmap& in, const Arguments& a, Progress& p) { return RunFamily(f, in, a, p); };
    };
    auto filter = [](MeanOrMedian f) {
        return [f](const Bitmap& in, const Arguments& a, Progress& p) { return RunFilter(f, in, a, p); };
    };
    return {
        {.name = "vmf",
         .group = Group::Command,
         .help = "Vector median filter",
         .params = kVmfParams,
         .isLong = true,
         .input = "Image to filter",
         .passFiles = kPassFilesHelp,
         .typedOptions = true,
         .run = filter(MeanOrMedian::Median),
         .locality = PassesTimesMask},
        {.name = "amf",
         .group = Group::Command,
         .help = "Arithmetic mean filter",
         .params = kAmfParams,
         .isLong = true,
         .input = "Image to filter",
         .passFiles = kPassFilesHelp,
         .typedOptions = true,
         .run = filter(MeanOrMedian::Mean),
         .locality = PassesTimesMask},
        {.name = "bvdf",
         .group = Group::Command,
         .help = "Basic vector directional filter: the window pixel with the least sum of angles to the others",
         .params = kBvdfParams,
         .isLong = true,
         .rect = true,
         .run = runner(FamilyFilter::BVDF),
         .locality = PassesTimesMask},
        {.name = "ddf",
         .group = Group::Command,
         .help = "Directional distance filter: the window pixel with the least (sum of angles)^(1-p) (sum of "
                 "distances)^p",
         .params = kDdfParams,
         .isLong = true,
         .rect = true,
         .run = runner(FamilyFilter::DDF),
         .locality = PassesTimesMask},
        {.name = "wvmf",
         .group = Group::Command,
         .help = "Weighted vector median filter: the centre pixel counts several times in every sum",
         .params = kWvmfParams,
         .isLong = true,
         .rect = true,
         .check = RequireWeightInWindow,
         .run = runner(FamilyFilter::WVMF),
         .locality = PassesTimesMask},
        {.name = "avmf",
         .group = Group::Command,
         .help = "Adaptive vector median filter: the centre is replaced by the vector median only where their "
                 "distance is above a threshold",
         .params = kAvmfParams,
         .isLong = true,
         .rect = true,
         .extras = kAvmfExtras,
         .run = runner(FamilyFilter::AVMF),
         .locality = [](const Arguments&) {
             // avmf's share is counted over the whole image, so no reach is given; only a reason.
             return Locality{.why = "its share of replaced pixels is counted over the whole image"};
         }},
    };
}

} // namespace vireo::ops
