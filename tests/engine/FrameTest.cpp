// The frame every filter shares: progress reports, Escape, per-pass files, undo caption,
// notifications, and what happens on each way out.
#include "ImageEnProcColor.h"
#include "TestHost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vireo {
namespace {

using test::RandomImage;
using test::TestHost;
using test::UniformImage;

// Collects each percentage the engine passes to OnProgressColor, in order; tests compare the list
// and time Escape presses by its length.
struct Recorder {
    std::vector<int> reports;
    void Attach(TImageEnProcColor& proc)
    {
        // The handler holds this, so the Recorder must stay alive for as long as the processor can
        // report.
        proc.OnProgressColor = [this](TImageEnProcColor&, std::int32_t per) { reports.push_back(per); };
    }
};

// One progress run: the region's rows y1..y2, the number of passes, and what the reports must be.
struct ProgressCase {
    const char* what;
    int y1, y2, passes;
    std::vector<int> firstReports;  // the first reports, in order
    int reportCount;                // every report but the final 0
};

// Lets gtest print a case by its description instead of its raw bytes.
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.what; }

class ProgressReports : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressReports, StepsAndPercentages)
{
    const auto& c = GetParam();
    // Three columns and y2 + 1 rows, so the region's last row is the image's last row and columns
    // 0..2 span the whole width.
    TestHost host(UniformImage(3, c.y2 + 1, MakeRGB(9, 9, 9)));
    TImageEnProcColor proc(host);
    Recorder rec;
    rec.Attach(proc);
    // Norm 0 and mask 0, the 1 x 1 window, on a uniform image: the pixels stay as they are and
    // only the reports matter; no per-pass files.
    proc.VectorMedianFilterRect(0, c.y1, 2, c.y2, c.passes, 0, 0, false, "");
    // Asserted rather than expected, so the loop below never indexes past the end; the + 1 is the
    // closing report of 0.
    ASSERT_EQ(static_cast<int>(rec.reports.size()), c.reportCount + 1) << c.what;
    EXPECT_EQ(rec.reports.back(), 0) << c.what << ": the last report empties the bar";
    for (std::size_t i = 0; i < c.firstReports.size(); ++i)
        EXPECT_EQ(rec.reports[i], c.firstReports[i]) << c.what << ", report " << i;
}

// The cases expect the percentage (pass - 1 + (y - y1) / (y2 - y1)) / passes x 100, rounded half
// to even, reported before each image row divisible by the step. For rows 0..249 and 3 passes the
// step is 249 div 100 = 2 times 3 = 6, giving 42 reports a pass: row 6 of pass 1 is 6 / 249 / 3 =
// 0.8 % and reports 1. A one-row region reports only each pass's share, 0 then 50 for two passes.
INSTANTIATE_TEST_SUITE_P(
    Frame, ProgressReports,
    ::testing::Values(
        // rows 0..249, 3 passes: step 2 x 3 = 6, reports before rows 0, 6, ..., 246 of each pass
        ProgressCase{"rows 0-249, 3 passes", 0, 249, 3, {0, 1, 2, 2}, 42 * 3},
        // rows 0..49: 49 div 100 is 0, so the step is the number of passes
        ProgressCase{"rows 0-49, 1 pass", 0, 49, 1, {0, 2, 4, 6}, 50},
        ProgressCase{"rows 0-49, 2 passes", 0, 49, 2, {0, 2, 4, 6}, 25 * 2},
        // rows 0..8: y / 8 * 100 gives halves at rows 1, 3, 5, 7, rounded to even
        ProgressCase{"halves round to even", 0, 8, 1, {0, 12, 25, 38, 50, 62, 75, 88, 100}, 9},
        // a region starting at row 7 with step 4 reports at image rows 8, 12, ..., 404
        ProgressCase{"rows 7-407 report on image rows divisible by 4", 7, 407, 1, {0, 1, 2}, 100},
        ProgressCase{"one row reports the start of each pass", 5, 5, 4, {}, 0},
        ProgressCase{"a one-row region on a reporting row", 4, 4, 2, {0, 50}, 2}));

TEST(Frame, LastReportOfTheLastPassIsOneHundred)
{
    TestHost host(UniformImage(3, 250, MakeRGB(1, 2, 3)));
    TImageEnProcColor proc(host);
    Recorder rec;
    rec.Attach(proc);
    // Mask 1 this time; reports 0..41 belong to pass 1, 42..83 to pass 2 and 84..125 to pass 3,
    // and the closing 0 follows at 126.
    proc.VectorMedianFilterRect(0, 0, 2, 249, 3, 0, 1, false, "");
    // pass 2 starts at 33, pass 3 at 67; row 246 of pass 3 is (246/249 + 2)/3 = 99.6 %
    EXPECT_EQ(rec.reports[42], 33);
    EXPECT_EQ(rec.reports[84], 67);
    EXPECT_EQ(rec.reports[125], 100);
}

// Escape is pressed from inside the host's message pump, on a 6 x 120 random image.
class EscapeTest : public ::testing::Test {
protected:
    // host is declared first so it is built before proc, which is constructed on it; members
    // initialize in declaration order.
    TestHost host{RandomImage(6, 120, 11)};
    TImageEnProcColor proc{host};
    Recorder rec;
    void SetUp() override
    {
        rec.Attach(proc);
        // One empty undo entry, so a caption written by a completed run shows as the newest entry
        // and an abandoned run leaves it empty.
        host.undoCaptions.push_back("");
    }
    // Presses Escape at the pump that follows the given report.
    void PressEscapeAtReport(std::size_t report)
    {
        // The handler runs at every pump and sets EscFlag on each pump while exactly that many
        // reports have been recorded.
        host.onProcessMessages = [this, report] {
            if (rec.reports.size() == report)
                proc.EscFlag = true;
        };
    }
};

TEST_F(EscapeTest, AbandonsWithMessageAndKeepsLastCompletedPass)
{
    // One pass of the same filter on a copy is what a run abandoned in its second pass must leave
    // behind.
    const Bitmap original = host.Picture();
    TestHost oneHost(original);
    TImageEnProcColor onePass(oneHost);
    onePass.VectorMedianFilter(1, 0, 2, false, "");

    // 120 rows, 3 passes: step 3, 40 reports a pass; Escape in the second pass.
    PressEscapeAtReport(45);
    // The 45th report is the fifth of pass 2; mask 2 with per-pass files on, and the run must end
    // in EAbort rather than return.
    EXPECT_THROW(proc.VectorMedianFilter(3, 0, 2, true, "/out/x.png"), EAbort);
    EXPECT_EQ(host.messages, std::vector<std::string>{"Esc pressed"});
    EXPECT_EQ(host.Picture(), oneHost.Picture()) << "the image holds the result of pass 1";
    EXPECT_EQ(host.savedFiles, std::vector<std::string>{"/out/x_A=2_Iter=1.png"});
    EXPECT_EQ(host.undoCaptions.back(), "") << "the caption is not set";
    EXPECT_EQ(host.imageChangedCount, 0);
    EXPECT_EQ(rec.reports.back(), 0);
    // 45 reports up to the press and the closing 0: no report follows Escape.
    EXPECT_EQ(rec.reports.size(), 46u);
    // The flag is cleared on the way out, so the next operation does not start abandoned.
    EXPECT_FALSE(proc.EscFlag);
}

TEST(Frame, ReportsAndEscapeDoNotDependOnTheThreadCount)
{
    const Bitmap image = RandomImage(7, 250, 12);
    std::vector<int> oneThread;
    for (int threads : {1, 2, 3}) {
        // Each round runs under test::EngineThreads with 1, 2 and then 3.
        const test::EngineThreads use(threads);
        TestHost host(image);
        TImageEnProcColor proc(host);
        Recorder rec;
        rec.Attach(proc);
        // Rows 7..230, 3 passes, norm 1, mask 2: the step is 223 div 100 = 2 times 3 = 6.
        proc.VectorMedianFilterRect(0, 7, 6, 230, 3, 1, 2, false, "");
        // The one-thread run sets the expected list; later rounds must match it exactly.
        if (threads == 1)
            oneThread = rec.reports;
        EXPECT_EQ(rec.reports, oneThread) << threads << " threads";

        TestHost pressed(image);
        TImageEnProcColor abandoned(pressed);
        Recorder seen;
        seen.Attach(abandoned);
        // Pass 1 reports on image rows 12, 18, ..., 228, 37 of them, so the 20th report falls
        // inside the first pass.
        pressed.onProcessMessages = [&] {
            if (seen.reports.size() == 20)
                abandoned.EscFlag = true;
        };
        EXPECT_THROW(abandoned.VectorMedianFilterRect(0, 7, 6, 230, 3, 1, 2, false, ""), EAbort);
        EXPECT_EQ(pressed.Picture(), image) << threads << " threads: Escape in the first pass keeps the original";
        // 20 reports before Escape plus the closing 0, whatever the thread count.
        EXPECT_EQ(seen.reports.size(), 21u) << threads << " threads";
    }
}

TEST_F(EscapeTest, DuringTheFirstPassLeavesTheOriginal)
{
    const Bitmap original = host.Picture();
    // Rows 1..110 with 2 passes have a step of 2 and 55 reports in pass 1, so report 3 is early in
    // the first pass.
    PressEscapeAtReport(3);
    EXPECT_THROW(proc.VectorMedianFilterRect(1, 1, 4, 110, 2, 3, 1, false, ""), EAbort);
    EXPECT_EQ(host.Picture(), original);
}

TEST_F(EscapeTest, AnotherKeyBeforeTheNextCheckCancelsIt)
{
    // The engine acts on EscFlag only when it checks it, so setting and clearing it within one
    // pump leaves nothing to act on and the run completes.
    host.onProcessMessages = [this] {
        if (rec.reports.size() == 5) {
            proc.EscFlag = true;   // Escape ...
            proc.EscFlag = false;  // ... then another key before the engine looked
        }
    };
    proc.VectorMedianFilter(1, 0, 1, false, "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.undoCaptions.back(), "VMF");
}

TEST_F(EscapeTest, EscapeBeforeTheOperationIsForgotten)
{
    // A press before the call is dropped when the operation starts: the run completes with no
    // message and sets the caption.
    proc.EscFlag = true;
    proc.VectorMedianFilter(1, 0, 1, false, "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.undoCaptions.back(), "VMF");
}

TEST_F(EscapeTest, WithoutProgressHandlerNothingIsReportedAndEscapeIsIgnored)
{
    // Without a progress handler there are no reports, and an EscFlag set at every pump still does
    // not abandon the run.
    proc.OnProgressColor = nullptr;
    host.onProcessMessages = [this] { proc.EscFlag = true; };
    proc.VectorMedianFilter(2, 0, 1, false, "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.undoCaptions.back(), "VMF");
    EXPECT_EQ(host.pumpCount, 2) << "one pump after each pass";
}

TEST(Frame, EmptyRectangleStillRunsItsPassesAndFiles)
{
    TestHost host(RandomImage(8, 8, 4));
    host.undoCaptions.push_back("");
    const Bitmap original = host.Picture();
    TImageEnProcColor proc(host);
    Recorder rec;
    rec.Attach(proc);
    // x1 = 3 is past x2 = 2, an empty rectangle, yet all three passes run and save their files,
    // then the caption, one notification and the closing report follow.
    proc.VectorMedianFilterRect(3, 0, 2, 7, 3, 0, 1, true, "/o/e.bmp");
    EXPECT_EQ(host.Picture(), original);
    EXPECT_EQ(host.undoCaptions.back(), "VMF");
    EXPECT_EQ(host.imageChangedCount, 1);
    EXPECT_EQ(host.savedFiles,
              (std::vector<std::string>{"/o/e_A=1_Iter=1.bmp", "/o/e_A=1_Iter=2.bmp", "/o/e_A=1_Iter=3.bmp"}));
    EXPECT_EQ(rec.reports.back(), 0);
    // Rows 5..4 are empty the other way; the image still does not change.
    proc.VectorMedianFilterRect(0, 5, 7, 4, 1, 0, 1, false, "");
    EXPECT_EQ(host.Picture(), original);
}

TEST(Frame, NoPassesLeavesTheImageButCompletes)
{
    // Zero and negative pass counts run no pass, so no file is written despite per-pass saving,
    // yet the run completes with caption and notification.
    for (int passes : {0, -2}) {
        TestHost host(RandomImage(8, 8, 5));
        host.undoCaptions.push_back("");
        const Bitmap original = host.Picture();
        TImageEnProcColor proc(host);
        proc.VectorMedianFilter(passes, 0, 1, true, "x.png");
        EXPECT_EQ(host.Picture(), original);
        EXPECT_EQ(host.undoCaptions.back(), "VMF");
        EXPECT_EQ(host.imageChangedCount, 1);
        EXPECT_TRUE(host.files.empty());
    }
}

TEST(Frame, CaptionGoesToTheNewestEntryOnlyWhenThereIsOne)
{
    TestHost host(RandomImage(5, 5, 6));
    TImageEnProcColor proc(host);
    // With no undo entry at all the caption is dropped, not added as a new entry.
    proc.VectorMedianFilter(1, 0, 1, false, "");
    EXPECT_TRUE(host.undoCaptions.empty());
    // With two entries only the newest, last in the list, takes the caption.
    host.undoCaptions = {"older", ""};
    proc.VectorMedianFilter(1, 0, 1, false, "");
    EXPECT_EQ(host.undoCaptions, (std::vector<std::string>{"older", "VMF"}));
}

TEST(Frame, RefusesImagesThatAreNot24Bit)
{
    Bitmap mono(16, 4, PixelFormat::Mono1);
    // Marks the first byte of each row so any write to the one-bit image would show in the
    // comparison.
    for (int y = 0; y < 4; ++y)
        mono.ScanLine(y)[0] = 0xA5;
    TestHost host(mono);
    host.undoCaptions.push_back("");
    TImageEnProcColor proc(host);
    Recorder rec;
    rec.Attach(proc);
    // The error must be EEngineError with "24-bit" in its text; a normal return counts as failure.
    try {
        proc.VectorMedianFilter(1, 0, 1, false, "");
        FAIL() << "expected an error";
    } catch (const EEngineError& e) {
        EXPECT_NE(std::string(e.what()).find("24-bit"), std::string::npos) << e.what();
    }
    EXPECT_EQ(host.Picture(), mono);
    EXPECT_EQ(host.undoCaptions.back(), "");
    // The refusal still sends the closing 0, and nothing before it.
    EXPECT_EQ(rec.reports, std::vector<int>{0});
}

TEST(Frame, RefusesNormsAboveSeven)
{
    TestHost host(RandomImage(5, 5, 8));
    const Bitmap original = host.Picture();
    TImageEnProcColor proc(host);
    // The same processor takes each norm in turn; every one must be refused with its value named
    // and the image untouched.
    for (std::uint8_t norm : {8, 9, 255}) {
        try {
            proc.VectorMedianFilterRect(0, 0, 4, 4, 1, norm, 1, false, "");
            FAIL() << "norm " << int(norm) << " was accepted";
        } catch (const EEngineError& e) {
            EXPECT_NE(std::string(e.what()).find("norm " + std::to_string(norm)), std::string::npos) << e.what();
        }
        EXPECT_EQ(host.Picture(), original);
    }
    EXPECT_EQ(host.imageChangedCount, 0);
}

TEST(Frame, FailureWhileWritingAFileStillResetsProgress)
{
    // A host whose SaveImage always throws; of the other calls only ImageChanged does anything,
    // counting.
    class Throwing final : public TEngineHost {
    public:
        explicit Throwing(Bitmap b) : image(std::move(b)) {}
        TImageRows& Image() override { return image; }
        void Refresh() override {}
        void ImageChanged() override { ++changes; }
        void SetNewestUndoCaption(const std::string&) override {}
        void SaveImage(const std::string& name) override { throw std::runtime_error("cannot write " + name); }
        void ProcessMessages() override {}
        void ShowMessage(const std::string&) override {}
        Bitmap image;
        int changes = 0;
    } host(RandomImage(5, 5, 9));
    TImageEnProcColor proc(host);
    Recorder rec;
    rec.Attach(proc);
    // Per-pass saving makes the first save throw; the runtime_error leaves the engine as thrown,
    // not turned into EEngineError.
    EXPECT_THROW(proc.VectorMedianFilter(2, 0, 1, true, "/nowhere/x.png"), std::runtime_error);
    // Even so the bar is emptied and no change is notified.
    EXPECT_EQ(rec.reports.back(), 0);
    EXPECT_EQ(host.changes, 0);
}

} // namespace
} // namespace vireo
