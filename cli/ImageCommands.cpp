// vireo image ... and vireo count-colors: the workbench's image and colour commands on files,
// through the very operations the workbench calls, so that both give the same bytes.
#include "CliSupport.h"
#include "Commands.h"
#include "ImageFile.h"
#include "ImageOps.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

using namespace imageops;

// The colour of new image area (rotation corners, a larger canvas), as in the workbench.
constexpr TRGBTriple kBackground = MakeRGB(255, 255, 255);

// One set of arguments shared by every image subcommand and count-colors; only one of them runs in
// a single invocation, so each reads only the fields its own options filled.
struct ImageArgs {
    std::string in;
    std::string out;
    std::vector<std::string> outs;  // split
    double angle = 0;
    bool antialias = false;
    enum class Direction { Horizontal, Vertical, Diagonal } direction = Direction::Horizontal;
    std::vector<int> size;
    ResampleFilter filter = ResampleFilter::None;
    std::string other;
    int percent = 0;
    int colors = 0;
    int threshold = 0;
    bool automatic = false;
    bool ordered = false;
    bool rgb = false;
    bool hsv = false;
    std::vector<int> rect;
};

// Runs a long operation with the terminal's progress bar; Ctrl-C stops it.
Bitmap RunLong(const std::function<Bitmap(Progress&)>& operation)
{
    // Result is assigned inside the callback; RunWithProgress turns a stop into Interrupted, so
    // the function returns only when the operation finished.
    Progress progress;
    Bitmap result;
    RunWithProgress(progress, [&] { result = operation(progress); });
    return result;
}

// Width and height from --size, refused when not positive or beyond what a loaded image may be.
std::pair<int, int> SizeOf(const std::vector<int>& size)
{
    const auto limits = ImageFile::CurrentLimits();
    // The option's expected(2) guarantees two values here.
    const int w = size[0], h = size[1];
    // The product is taken in 64 bits because w * h in int can overflow: 50000 × 50000 is 2.5
    // billion, which is above INT_MAX.
    if (w <= 0 || h <= 0 || w > limits.maxWidth || h > limits.maxHeight ||
        std::uint64_t(w) * std::uint64_t(h) > limits.maxPixels)
        throw UsageError("--size " + std::to_string(w) + "," + std::to_string(h) +
                         ": the width must be from 1 to " + std::to_string(limits.maxWidth) + ", the height from 1 to " +
                         std::to_string(limits.maxHeight) + ", and the image at most " +
                         std::to_string(limits.maxPixels) + " pixels");
    return {w, h};
}

// Loads IN, applies `operation` and writes OUT only when all of it succeeded.
void Transform(const ImageArgs& a, const std::function<Bitmap(Bitmap)>& operation)
{
    // The output name is checked before IN is loaded, and Save runs only after the operation
    // returns, so a bad name or a failed operation writes nothing.
    RequireWritableFormat(a.out, "the output name");
    ImageFile::Save(operation(ImageFile::Load(a.in)), a.out);
}

void AddInOut(CLI::App* cmd, ImageArgs& a, const char* what)
{
    cmd->add_option("IN", a.in, what)->required();
    cmd->add_option("OUT", a.out, "Where to write the result; its extension chooses the format")->required();
}

// ChoiceOf lowercases the user's word before the lookup, so the keys must be lower-case too or a
// mixed-case name could never match; a duplicate after lowering keeps the first value.
template <class E>
std::map<std::string, E> LowerCaseNames(const std::vector<std::pair<std::string_view, E>>& named)
{
    std::map<std::string, E> names;
    for (const auto& [name, value] : named)
        names.emplace(CLI::detail::to_lower(std::string(name)), value);
    return names;
}

} // namespace

void AddImageCommands(CLI::App& app, Runner& run)
{
    static ImageArgs a;
    CLI::App* image = app.add_subcommand("image", "The workbench's image and colour commands on image files");
    // A missing or unknown image command is named with the list of the known ones.
    image->callback([image] {
        // A chosen subcommand with words left over is refused; with no subcommand, the only
        // leftover word is taken to be the unknown command's name.
        const auto extras = image->remaining();
        if (!image->get_subcommands().empty()) {
            if (!extras.empty())
                throw CLI::ExtrasError(extras);
            return;
        }
        std::string names;
        // The empty filter lists every image subcommand, not only the one that was parsed.
        for (const CLI::App* sub : image->get_subcommands({}))
            names += (names.empty() ? "" : ", ") + sub->get_name();
        throw CLI::ValidationError("image", (extras.empty() ? std::string("no command given")
                                                            : "unknown command \"" + extras.front() + "\"") +
                                                "; the image commands are " + names);
    });

    // Registers a subcommand that changes the loaded bitmap in place; `op` is captured by value
    // because this lambda's parameters are gone when run is called.
    auto simple = [&](const char* name, const char* help, std::function<void(Bitmap&)> op) {
        CLI::App* cmd = image->add_subcommand(name, help);
        AddInOut(cmd, a, "Image to change");
        cmd->callback([&run, op] {
            run = [op] {
                // Transform hands over the bitmap by value; the changed copy is what gets saved.
                Transform(a, [&](Bitmap b) {
                    op(b);
                    return b;
                });
                return ExitOk;
            };
        });
    };
    simple("negative", "Reverse every channel (255 - value)", [](Bitmap& b) { Negative(b); });
    simple("gray", "Grey levels: round(0.299 R + 0.587 G + 0.114 B)", [](Bitmap& b) { ConvertToGray(b); });

    CLI::App* rotate = image->add_subcommand("rotate", "Turn the image; positive angles turn counter-clockwise, "
                                                       "the corners are white");
    AddInOut(rotate, a, "Image to turn");
    rotate->add_option("--angle", a.angle, "Angle in degrees")->required()->type_name("DEG");
    rotate->add_flag("--antialias", a.antialias, "Interpolate instead of taking the nearest pixel");
    rotate->callback([&run] {
        // A double option can read "nan" or "inf", which no rotation can use.
        if (!std::isfinite(a.angle))
            throw CLI::ValidationError("--angle", "must be a finite number of degrees");
        run = [] {
            Transform(a, [](Bitmap b) {
                return RunLong([&](Progress& p) { return Rotate(b, a.angle, a.antialias, kBackground, &p); });
            });
            return ExitOk;
        };
    });

    CLI::App* flip = image->add_subcommand("flip", "Mirror the image");
    AddInOut(flip, a, "Image to mirror");
    const std::map<std::string, ImageArgs::Direction> directions{{"horizontal", ImageArgs::Direction::Horizontal},
                                                                 {"vertical", ImageArgs::Direction::Vertical},
                                                                 {"diagonal", ImageArgs::Direction::Diagonal}};
    flip->add_option("--direction", a.direction,
                     "horizontal (left and right exchange), vertical (top and bottom) or diagonal (both)")
        ->required()
        ->type_name("DIRECTION")
        ->transform(ChoiceOf(directions));
    flip->callback([&run] {
        run = [] {
            Transform(a, [](Bitmap b) {
                // Horizontal flips left to right only, vertical flips top to bottom only, and
                // diagonal, differing from both, does both flips.
                if (a.direction != ImageArgs::Direction::Vertical)
                    Flip(b, FlipDirection::Horizontal);
                if (a.direction != ImageArgs::Direction::Horizontal)
                    Flip(b, FlipDirection::Vertical);
                return b;
            });
            return ExitOk;
        };
    });

    // With delimiter(',') and expected(2), "--size 640,480" fills a.size with 640 and 480.
    auto sizeOption = [](CLI::App* cmd) {
        cmd->add_option("--size", a.size, "New width and height in pixels")
            ->required()
            ->delimiter(',')
            ->expected(2)
            ->type_name("W,H");
    };
    CLI::App* canvas = image->add_subcommand("canvas", "Change the canvas size: the picture stays at the top-left, "
                                                       "new area is white, the rest is cut off");
    AddInOut(canvas, a, "Image to change");
    sizeOption(canvas);
    canvas->callback([&run] {
        run = [] {
            // The size is checked inside run, so a bad size is a usage error raised before IN is
            // loaded.
            const auto [w, h] = SizeOf(a.size);
            Transform(a, [w, h](Bitmap b) { return CanvasSize(b, w, h, kBackground); });
            return ExitOk;
        };
    });

    CLI::App* resample = image->add_subcommand("resample", "Scale the image to a new size");
    AddInOut(resample, a, "Image to scale");
    sizeOption(resample);
    std::vector<std::pair<std::string_view, ResampleFilter>> filters;
    for (std::size_t i = 0; i < ResampleFilterNames.size(); ++i)
        filters.emplace_back(ResampleFilterNames[i], static_cast<ResampleFilter>(i));
    resample->add_option("--filter", a.filter, "Resampling filter: none (nearest pixel), triangle, hermite, bell, "
                                               "bspline, lanczos3 or mitchell; none unless given")
        ->type_name("FILTER")
        ->transform(ChoiceOf(LowerCaseNames(filters)));
    resample->callback([&run] {
        run = [] {
            const auto [w, h] = SizeOf(a.size);
            Transform(a, [w, h](Bitmap b) {
                return RunLong([&](Progress& p) { return Resample(b, w, h, a.filter, &p); });
            });
            return ExitOk;
        };
    });

    CLI::App* merge = image->add_subcommand(
        "merge", "Mix another image into this one: each channel becomes round(a (100 - P) / 100 + b P / 100), the "
                 "other image stretched (nearest pixel) to this one's size");
    AddInOut(merge, a, "Image to merge into");
    merge->add_option("--other", a.other, "The other image")->required()->type_name("FILE");
    merge->add_option("--percent", a.percent, "P, the other image's share in percent (as the merge dialog's slider)")
        ->required()
        ->check(CLI::Range(0, 100))
        ->type_name("P");
    merge->callback([&run] {
        run = [] {
            // Checked before loading the other image, so a bad output name is refused before
            // either file is read.
            RequireWritableFormat(a.out, "the output name");
            const Bitmap other = ImageFile::Load(a.other);
            Transform(a, [&](Bitmap b) {
                Merge(b, other, a.percent);
                return b;
            });
            return ExitOk;
        };
    });

    CLI::App* reduce = image->add_subcommand(
        "reduce", "Reduce the colours: below 3 an ordered-dither black and white image, 3 to " +
                      std::to_string(MaxReducedColors) + " at most that many colours, more leave the image as it is");
    AddInOut(reduce, a, "Image to reduce");
    reduce->add_option("--colors", a.colors, "Number of colours")->required()
        ->check(CLI::Range(1, std::numeric_limits<int>::max()))
        ->type_name("N");
    reduce->callback([&run] {
        run = [] {
            Transform(a, [](Bitmap b) { return RunLong([&](Progress& p) { return ReduceColors(b, a.colors, &p); }); });
            return ExitOk;
        };
    });

    CLI::App* bw = image->add_subcommand("bw", "Black and white: white where the grey level is above the threshold, "
                                               "or by ordered dither");
    AddInOut(bw, a, "Image to convert");
    auto* threshold = bw->add_option("--threshold", a.threshold, "Grey level 0 to 255")->check(CLI::Range(0, 255));
    auto* automatic = bw->add_flag("--auto", a.automatic, "The threshold is the grey level of the mean colour");
    auto* ordered = bw->add_flag("--ordered", a.ordered, "Ordered dither (8 x 8 Bayer matrix)");
    bw->callback([&run, threshold, automatic, ordered] {
        // count() is how many times the option was given, so the sum is 1 only when exactly one
        // way of choosing the threshold was used.
        if (threshold->count() + automatic->count() + ordered->count() != 1)
            throw CLI::ValidationError("bw", "give exactly one of --threshold N, --auto or --ordered");
        run = [] {
            Transform(a, [](Bitmap b) {
                // --auto passes AutoThreshold in place of a number, and --ordered ignores the
                // threshold entirely.
                return a.ordered ? OrderedDitherBW(b) : ThresholdBW(b, a.automatic ? AutoThreshold : a.threshold);
            });
            return ExitOk;
        };
    });

    CLI::App* split = image->add_subcommand("split", "Split into three grey images: red, green, blue or hue, "
                                                     "saturation, value");
    split->add_option("IN", a.in, "Image to split")->required();
    split->add_option("OUT", a.outs, "The three output files, in channel order")->required()->expected(3)->type_name(
        "OUT1 OUT2 OUT3");
    auto* rgb = split->add_flag("--rgb", a.rgb, "Red, green and blue");
    auto* hsv = split->add_flag("--hsv", a.hsv, "Hue (0 to 360 degrees as 0 to 255), saturation and value");
    split->callback([&run, rgb, hsv] {
        if (rgb->count() + hsv->count() != 1)
            throw CLI::ValidationError("split", "give exactly one of --rgb or --hsv");
        run = [] {
            // All three names are checked before loading, so a bad third name does not leave the
            // first two written.
            for (const auto& out : a.outs)
                RequireWritableFormat(out, "the output name");
            const auto parts = SplitChannels(ImageFile::Load(a.in), a.hsv ? ChannelSpace::HSV : ChannelSpace::RGB);
            // SplitChannels yields the three channels in the order of the help, each saved to the
            // output in the same position.
            for (std::size_t i = 0; i < 3; ++i)
                ImageFile::Save(parts[i], a.outs[i]);
            return ExitOk;
        };
    });

    CLI::App* edges = image->add_subcommand(
        "edges", "Edge map (Shen-Castan, with the workbench's arguments): white edges on black");
    AddInOut(edges, a, "Image to examine");
    edges->callback([&run] {
        run = [] {
            Transform(a, [](Bitmap b) { return RunLong([&](Progress& p) { return EdgeDetect(b, {}, &p); }); });
            return ExitOk;
        };
    });

    // After the image commands were added, so that they do not inherit it.
    image->allow_extras();
    // With fallthrough off, options that an image subcommand does not know are not passed up to
    // `image`.
    image->fallthrough(false);

    CLI::App* count = app.add_subcommand("count-colors", "Print the number of distinct 24-bit colours");
    count->add_option("IN", a.in, "Image to examine")->required();
    count->add_option("--rect", a.rect, "Only columns X1..X2 and rows Y1..Y2 (inclusive)")
        ->delimiter(',')
        ->expected(4)
        ->type_name("X1,Y1,X2,Y2");
    count->callback([&run] {
        run = [] {
            const Bitmap b = ImageFile::Load(a.in);
            std::uint64_t n = 0;
            if (a.rect.empty()) {
                n = CountColors(b);
            } else {
                // The four values arrive as X1,Y1,X2,Y2, inclusive; the rectangle is checked
                // against the loaded image before counting, so an out-of-range value is a usage
                // error.
                const EngineRect r{a.rect[0], a.rect[1], a.rect[2], a.rect[3]};
                RequireRectangleInside(r, b);
                const BoxRect box{r.x1, r.y1, r.x2, r.y2};
                n = CountColors(b, &box);
            }
            std::cout << n << '\n';
            // Flushing before the state check makes a failed write show up now, so it ends the run
            // with status 1 instead of going unnoticed.
            std::cout.flush();
            if (!std::cout)
                throw std::runtime_error("the count could not be written to the standard output");
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
