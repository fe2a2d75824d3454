// Every image and colour operation on the engine's threads: the same bytes on one thread and on
// two, and a stop that leaves the input as it was. The shared-work threshold is lowered to 0,
// so that even these small images are split among the threads.
#include "ImageOps.h"

#include "EngineHost.h"
#include "EnginePool.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "MagickBridge.h"
#include "TestImages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace vireo;
using namespace vireo::imageops;

namespace {

// What an operation gives: images, numbers, or the image it changed in place.
struct Result {
    std::vector<Bitmap> images;
    std::vector<std::uint64_t> numbers;
    friend bool operator==(const Result&, const Result&) = default;
};

struct OpCase {
    const char* what;
    // Runs the operation on `image`, which it may change in place.
    std::function<Result(Bitmap& image, Progress* progress)> run;
    // Nothing to do on a 24-bit image: its only report is the last one.
    bool convertsOnly = false;
};

void PrintTo(const OpCase& op, std::ostream* os) { *os << op.what; }

const TRGBTriple kWhite = MakeRGB(255, 255, 255);

// Runs `f` in place and gives the changed image as the result.
template <class F>
std::function<Result(Bitmap&, Progress*)> InPlace(F f)
{
    return [f](Bitmap& image, Progress* progress) {
        f(image, progress);
        return Result{{image}, {}};
    };
}

template <class F>
std::function<Result(Bitmap&, Progress*)> NewImage(F f)
{
    return [f](Bitmap& image, Progress* progress) { return Result{{f(image, progress)}, {}}; };
}

Selection Ellipse(const Bitmap& image) { return Selection::Ellipse(3, 2, image.Width() - 10, image.Height() - 5); }

const Bitmap& Other()
{
    static const Bitmap other = test::RandomImage(61, 37, 7);
    return other;
}

const std::vector<OpCase>& Operations()
{
    static const std::vector<OpCase> ops{
        {"true_colour", NewImage([](Bitmap& b, Progress* p) { return TrueColor(b, p); }), true},
        {"to_24_bit", InPlace([](Bitmap& b, Progress* p) { (void)ConvertTo24Bit(b, p); }), true},
        {"negative", InPlace([](Bitmap& b, Progress* p) { Negative(b, nullptr, p); })},
        {"negative_in_ellipse", InPlace([](Bitmap& b, Progress* p) {
             const Selection s = Ellipse(b);
             Negative(b, &s, p);
         })},
        {"grey", InPlace([](Bitmap& b, Progress* p) { ConvertToGray(b, nullptr, p); })},
        {"grey_in_ellipse", InPlace([](Bitmap& b, Progress* p) {
             const Selection s = Ellipse(b);
             ConvertToGray(b, &s, p);
         })},
        {"merge", InPlace([](Bitmap& b, Progress* p) { Merge(b, Other(), 37, nullptr, p); })},
        {"merge_in_ellipse", InPlace([](Bitmap& b, Progress* p) {
             const Selection s = Ellipse(b);
             Merge(b, Other(), 63, &s, p);
         })},
        {"flip_horizontal", InPlace([](Bitmap& b, Progress* p) { Flip(b, FlipDirection::Horizontal, p); })},
        {"flip_vertical", InPlace([](Bitmap& b, Progress* p) { Flip(b, FlipDirection::Vertical, p); })},
        {"rotate_90", NewImage([](Bitmap& b, Progress* p) { return Rotate(b, 90, false, kWhite, p); })},
        {"rotate_180", NewImage([](Bitmap& b, Progress* p) { return Rotate(b, 180, false, kWhite, p); })},
        {"rotate_minus_90", NewImage([](Bitmap& b, Progress* p) { return Rotate(b, -90, true, kWhite, p); })},
        {"rotate_30_nearest", NewImage([](Bitmap& b, Progress* p) { return Rotate(b, 30, false, kWhite, p); })},
        {"rotate_30_antialiased",
         NewImage([](Bitmap& b, Progress* p) { return Rotate(b, 30, true, MakeRGB(1, 2, 3), p); })},
        {"canvas_larger", NewImage([](Bitmap& b, Progress* p) {
             return CanvasSize(b, b.Width() + 13, b.Height() + 7, MakeRGB(9, 8, 7), p);
         })},
        {"canvas_smaller", NewImage([](Bitmap& b, Progress* p) {
             return CanvasSize(b, b.Width() / 2, b.Height() / 3, MakeRGB(9, 8, 7), p);
         })},
        {"resample_nearest",
         NewImage([](Bitmap& b, Progress* p) { return Resample(b, 311, 97, ResampleFilter::None, p); })},
        {"resample_lanczos3",
         NewImage([](Bitmap& b, Progress* p) { return Resample(b, 311, 97, ResampleFilter::Lanczos3, p); })},
        {"resample_mitchell_up",
         NewImage([](Bitmap& b, Progress* p) { return Resample(b, 500, 400, ResampleFilter::Mitchell, p); })},
        {"reduce_to_dither", NewImage([](Bitmap& b, Progress* p) { return ReduceColors(b, 2, p); })},
        {"reduce_to_16", NewImage([](Bitmap& b, Progress* p) { return ReduceColors(b, 16, p); })},
        {"histogram", [](Bitmap& b, Progress* p) {
             const Histogram h = ComputeHistogram(b, p);
             Result r;
             for (const auto* channel : {&h.red, &h.green, &h.blue, &h.gray})
                 r.numbers.insert(r.numbers.end(), channel->begin(), channel->end());
             return r;
         }},
        {"count_colours", [](Bitmap& b, Progress* p) { return Result{{}, {CountColors(b, nullptr, p)}}; }},
        {"count_colours_in_rectangle", [](Bitmap& b, Progress* p) {
             const BoxRect rect{5, 4, b.Width() - 20, b.Height() - 9};
             return Result{{}, {CountColors(b, &rect, p)}};
         }},
        {"threshold", NewImage([](Bitmap& b, Progress* p) { return ThresholdBW(b, 90, p); })},
        {"threshold_automatic", NewImage([](Bitmap& b, Progress* p) { return ThresholdBW(b, AutoThreshold, p); })},
        {"mean_grey", [](Bitmap& b, Progress* p) { return Result{{}, {std::uint64_t(MeanGray(b, p))}}; }},
        {"ordered_dither", NewImage([](Bitmap& b, Progress* p) { return OrderedDitherBW(b, p); })},
        {"split_rgb", [](Bitmap& b, Progress* p) {
             const auto parts = SplitChannels(b, ChannelSpace::RGB, p);
             return Result{{parts.begin(), parts.end()}, {}};
         }},
        {"split_hsv", [](Bitmap& b, Progress* p) {
             const auto parts = SplitChannels(b, ChannelSpace::HSV, p);
             return Result{{parts.begin(), parts.end()}, {}};
         }},
        {"edges", NewImage([](Bitmap& b, Progress* p) { return EdgeDetect(b, {}, p); })},
        {"edges_thinned_without_hysteresis", NewImage([](Bitmap& b, Progress* p) {
             return EdgeDetect(b, EdgeParameters{5, 3, false, 0.6, 0.8}, p);
         })},
        {"edges_thinned_low_ratio", NewImage([](Bitmap& b, Progress* p) {
             return EdgeDetect(b, EdgeParameters{9, 2, true, 0.8, 0.5}, p);
         })},
    };
    return ops;
}

// A seeded random image, a photograph, and the photograph in black and white (the operations
// take 1-bit images as black and white).
const std::vector<std::pair<std::string, Bitmap>>& Inputs()
{
    static const std::vector<std::pair<std::string, Bitmap>> inputs = [] {
        const Bitmap photo = ImageFile::Load(std::string(VIREO_TEST_DATA) + "/chelsea.png");
        return std::vector<std::pair<std::string, Bitmap>>{
            {"random", test::RandomImage(157, 93, 11)}, {"photo", photo}, {"black_and_white", ThresholdBW(photo, 100)}};
    }();
    return inputs;
}

class ImageOpsThreads : public testing::TestWithParam<OpCase> {
protected:
    void SetUp() override { SetSharedWorkThreshold(0); }
    void TearDown() override
    {
        SetSharedWorkThreshold(DefaultSharedWorkThreshold);
        SetEngineThreadCount(0);
    }
    static Result RunOn(const OpCase& op, Bitmap image, int threads, Progress* progress = nullptr)
    {
        SetEngineThreadCount(threads);
        return op.run(image, progress);
    }
};

} // namespace

TEST_P(ImageOpsThreads, GiveTheSameBytesOnOneThreadAndOnTwo)
{
    const OpCase& op = GetParam();
    for (const auto& [name, image] : Inputs()) {
        const Result one = RunOn(op, image, 1);
        EXPECT_TRUE(RunOn(op, image, 2) == one) << name;
        Progress progress;  // with a progress the in-place operations keep what a stop undoes
        EXPECT_TRUE(RunOn(op, image, 2, &progress) == one) << name;
        EXPECT_EQ(progress.Percent(), 100) << name;
    }
}

// Asked to stop before they start, or at their first report (with some rows of an in-place
// change already made on two threads), they throw EAbort and leave the image as it was.
TEST_P(ImageOpsThreads, StopWhenAskedAndLeaveTheImageAsItWas)
{
    const OpCase& op = GetParam();
    for (const auto& [name, original] : Inputs()) {
        for (const bool atFirstReport : {false, true}) {
            if (atFirstReport && op.convertsOnly && original.Format() == PixelFormat::Bgr24)
                continue;
            SCOPED_TRACE(name + (atFirstReport ? ", stopped at the first report" : ", stopped before the start"));
            Progress progress;
            if (atFirstReport)
                progress.onReport = [&progress](int) { progress.RequestStop(); };
            else
                progress.RequestStop();
            SetEngineThreadCount(2);
            Bitmap image = original;
            EXPECT_THROW((void)op.run(image, &progress), EAbort);
            EXPECT_TRUE(image == original);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ImageOps, ImageOpsThreads, testing::ValuesIn(Operations()), test::CaseName());

// ImageMagick's own threads follow the engine's count, and its results do not depend on it.
TEST(ImageOps, ImageMagickRunsOnTheEngineThreadCount)
{
    const Bitmap image = test::RandomImage(300, 200, 5);
    SetEngineThreadCount(1);
    const Bitmap one = Resample(image, 451, 123, ResampleFilter::Lanczos3);
    EXPECT_EQ(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource), 1u);
    const Bitmap reducedOne = ReduceColors(image, 64);
    SetEngineThreadCount(2);
    EXPECT_EQ(Resample(image, 451, 123, ResampleFilter::Lanczos3), one);
    EXPECT_EQ(ReduceColors(image, 64), reducedOne);
    SetEngineThreadCount(0);
}
