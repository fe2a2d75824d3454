// vireo image and vireo count-colors: the same pixels as the image operations the workbench
// calls, and clear refusals of bad arguments.
#include "CliRunner.h"

#include "ImageFile.h"
#include "ImageOps.h"

#include <gtest/gtest.h>

#include <functional>

namespace vireo {
namespace {

using namespace imageops;
using test::RunVireo;
using test::TempFolder;

const TRGBTriple kWhite = MakeRGB(255, 255, 255);

class ImageCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source images are loaded and saved again, so the command reads files written by
        // ImageFile::Save. The comparisons below assume that loading a PNG gives back exactly the
        // pixels that were saved.
        input = ImageFile::Load(VIREO_TEST_DATA "/chelsea.png");
        other = ImageFile::Load(VIREO_TEST_DATA "/palette_color.png");
        ImageFile::Save(input, in);
        ImageFile::Save(other, dir / "other.png");
    }
    TempFolder dir;
    // This initialiser uses dir, which works only because dir is declared first. Members are built
    // in declaration order, so moving this line above dir would use a folder not yet built.
    std::string in = dir / "in.png";
    Bitmap input, other;
};

TEST_F(ImageCli, EachCommandWritesThePixelsOfItsOperation)
{
    struct Case {
        std::vector<std::string> args;
        // Builds the expected picture from the loaded input with the library call the command must
        // match. The lambda takes the Bitmap by value and returns the result.
        std::function<Bitmap(Bitmap)> expected;
    };
    // Spellings such as "Vertical" and "Lanczos3" show that choice names are matched whatever
    // their case. "diagonal" is expected to equal a 180-degree rotation. The 2-colour reduction
    // and the black-and-white commands are compared after TrueColor, and 5000 colours is expected
    // to leave the input as it was.
    const std::vector<Case> cases = {
        {{"negative"}, [](Bitmap b) { Negative(b); return b; }},
        {{"gray"}, [](Bitmap b) { ConvertToGray(b); return b; }},
        {{"rotate", "--angle", "-90"}, [](Bitmap b) { return Rotate(b, -90, false, kWhite); }},
        {{"rotate", "--angle", "12.5", "--antialias"}, [](Bitmap b) { return Rotate(b, 12.5, true, kWhite); }},
        {{"rotate", "--angle", "33"}, [](Bitmap b) { return Rotate(b, 33, false, kWhite); }},
        {{"flip", "--direction", "horizontal"}, [](Bitmap b) { Flip(b, FlipDirection::Horizontal); return b; }},
        {{"flip", "--direction", "Vertical"}, [](Bitmap b) { Flip(b, FlipDirection::Vertical); return b; }},
        {{"flip", "--direction", "diagonal"}, [](Bitmap b) { return Rotate(b, 180, false, kWhite); }},
        {{"canvas", "--size", "500,120"}, [](Bitmap b) { return CanvasSize(b, 500, 120, kWhite); }},
        {{"resample", "--size", "200,90"}, [](Bitmap b) { return Resample(b, 200, 90, ResampleFilter::None); }},
        {{"resample", "--size", "97,301", "--filter", "bell"},
         [](Bitmap b) { return Resample(b, 97, 301, ResampleFilter::Bell); }},
        {{"resample", "--size", "600,400", "--filter", "Lanczos3"},
         [](Bitmap b) { return Resample(b, 600, 400, ResampleFilter::Lanczos3); }},
        {{"merge", "--other", "OTHER", "--percent", "30"},
         [this](Bitmap b) { Merge(b, other, 30); return b; }},
        {{"reduce", "--colors", "2"}, [](Bitmap b) { return TrueColor(ReduceColors(b, 2)); }},
        {{"reduce", "--colors", "17"}, [](Bitmap b) { return ReduceColors(b, 17); }},
        {{"reduce", "--colors", "5000"}, [](Bitmap b) { return b; }},
        {{"bw", "--threshold", "90"}, [](Bitmap b) { return TrueColor(ThresholdBW(b, 90)); }},
        {{"bw", "--auto"}, [](Bitmap b) { return TrueColor(ThresholdBW(b, AutoThreshold)); }},
        {{"bw", "--ordered"}, [](Bitmap b) { return TrueColor(OrderedDitherBW(b)); }},
        {{"edges"}, [](Bitmap b) { return EdgeDetect(b); }},
    };
    for (const auto& c : cases) {
        // The command line is "image", the command, the input, the output, then the options. The
        // placeholder OTHER becomes the path of other.png, which SetUp writes.
        std::vector<std::string> args{"image", c.args[0], in, dir / "out.png"};
        for (std::size_t i = 1; i < c.args.size(); ++i)
            args.push_back(c.args[i] == "OTHER" ? dir / "other.png" : c.args[i]);
        const auto r = RunVireo(args, dir);
        // ASSERT ends the test at the first command that fails, since otherwise the out.png left
        // by the previous case would be compared.
        ASSERT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(ImageFile::Load(dir / "out.png"), c.expected(input)) << testing::PrintToString(c.args);
    }
}

// The common formats in and out of a command: the file the operation's pixels give when
// saved here, and PPM in binary.
TEST_F(ImageCli, CommonFormatsGoInAndOut)
{
    // Each format goes through the same steps: save the input, run negative, then build the
    // expected file by applying Negative to what was read back and saving it in the same format.
    for (const char* ext : {".ppm", ".bmp", ".tif", ".png", ".jpg"}) {
        const std::string from = dir / (std::string("from") + ext);
        const std::string to = dir / (std::string("to") + ext);
        ImageFile::Save(input, from);
        const auto r = RunVireo({"image", "negative", from, to}, dir);
        ASSERT_EQ(r.exitCode, 0) << ext << ": " << r.err;
        // The expected pixels start from the file as read back, not from input, because a lossy
        // format such as JPEG stores pixels that differ from those given to Save.
        Bitmap expected = ImageFile::Load(from);
        Negative(expected);
        ImageFile::Save(expected, dir / (std::string("expected") + ext));
        // The files carry no time stamp: the same pixels give the same bytes.
        EXPECT_EQ(test::ReadFile(to), test::ReadFile(dir / (std::string("expected") + ext))) << ext;
    }
    // A binary PPM begins with P6, then the width and height, then the largest sample value 255.
    // 451 by 300 is the input's size as this header gives it.
    EXPECT_EQ(test::ReadFile(dir / "to.ppm").substr(0, 15), "P6\n451 300\n255\n");
}

TEST_F(ImageCli, SplitWritesThreeGreyImagesInChannelOrder)
{
    for (const char* space : {"--rgb", "--hsv"}) {
        // The three output paths take the channels in order, and space is the one flag that
        // chooses RGB or HSV.
        const auto r = RunVireo({"image", "split", in, dir / "a.png", dir / "b.png", dir / "c.png", space}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto parts = SplitChannels(input, space == std::string("--hsv") ? ChannelSpace::HSV : ChannelSpace::RGB);
        EXPECT_EQ(ImageFile::Load(dir / "a.png"), parts[0]) << space;
        EXPECT_EQ(ImageFile::Load(dir / "b.png"), parts[1]) << space;
        EXPECT_EQ(ImageFile::Load(dir / "c.png"), parts[2]) << space;
    }
}

TEST_F(ImageCli, CountColorsPrintsTheNumberAlone)
{
    // A 3 by 2 image in three colours: four pixels of (1,2,3), one of (9,9,9) at (2,0) and one of
    // (7,7,7) at (0,1).
    Bitmap small(3, 2);
    small.Fill(MakeRGB(1, 2, 3));
    small.SetPixel(2, 0, MakeRGB(9, 9, 9));
    small.SetPixel(0, 1, MakeRGB(7, 7, 7));
    ImageFile::Save(small, dir / "small.png");
    auto r = RunVireo({"count-colors", dir / "small.png"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    // The rect is left, top, right and bottom, with both corners included. 1,0,2,1 therefore holds
    // columns 1 and 2 of both rows. These pixels are (1,2,3), except (9,9,9) at (2,0), so the
    // count is 2.
    r = RunVireo({"count-colors", dir / "small.png", "--rect", "1,0,2,1"}, dir);
    EXPECT_EQ(r.out, "2\n");
    r = RunVireo({"count-colors", in}, dir);
    // The expected count comes from the library's CountColors on the same input, and the output
    // must be the number and a newline with nothing else.
    EXPECT_EQ(r.out, std::to_string(CountColors(input)) + "\n");
}

TEST_F(ImageCli, BadArgumentsAreUsageErrorsThatNameWhatIsAllowedAndWriteNothing)
{
    struct Case {
        std::vector<std::string> args;
        // 2 marks a usage error found from the arguments alone; 1 marks a failure to read a file
        // that is missing.
        int exitCode;
        std::string message;
    };
    const std::string out = dir / "out.png";
    // The messages are fragments: each check only needs the text to appear somewhere in standard
    // error.
    const std::vector<Case> cases = {
        {{"image", "flip", in, out, "--direction", "sideways"}, 2, "horizontal, vertical or diagonal"},
        {{"image", "resample", in, out, "--size", "100,50", "--filter", "gauss"}, 2,
         "none, triangle, hermite, bell, bspline, lanczos3 or mitchell"},
        {{"image", "resample", in, out, "--size", "0,50"}, 2, "the width must be from 1"},
        {{"image", "canvas", in, out, "--size", "100000,50"}, 2, "the width must be from 1"},
        {{"image", "canvas", in, out, "--size", "abc,50"}, 2, "--size"},
        {{"image", "rotate", in, out, "--angle", "nan"}, 2, "--angle"},
        {{"image", "rotate", in, out}, 2, "--angle"},
        {{"image", "merge", in, out, "--other", in, "--percent", "101"}, 2, "0 to 100"},
        {{"image", "reduce", in, out, "--colors", "0"}, 2, "--colors"},
        {{"image", "bw", in, out}, 2, "exactly one of --threshold, --auto or --ordered"},
        {{"image", "bw", in, out, "--auto", "--ordered"}, 2, "exactly one of"},
        {{"image", "bw", in, out, "--threshold", "256"}, 2, "--threshold"},
        {{"image", "split", in, out, out, out}, 2, "exactly one of --rgb or --hsv"},
        {{"image", "split", in, out, out, dir / "c.xyz", "--rgb"}, 2, "c.xyz"},
        {{"image", "negative", in, dir / "out.xyz"}, 2, "out.xyz"},
        {{"image", "twirl", in, out}, 2, "the image commands are negative, gray, clear, rotate"},
        {{"image", "negative", in, out, "extra"}, 2, "extra"},
        {{"count-colors", in, "--rect", "0,0,451,0"}, 2, "does not lie inside"},
        {{"image", "negative", dir / "missing.png", out}, 1, "missing.png"},
        {{"image", "merge", in, out, "--other", dir / "missing.png", "--percent", "5"}, 1, "missing.png"},
    };
    for (const auto& c : cases) {
        const auto r = RunVireo(c.args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << testing::PrintToString(c.args) << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Each refusal must be a single line of standard error, so the count of newlines must be
        // exactly one.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // No case may leave out.png behind. Since the check runs after every case, a file left by
        // one case would also fail every later case.
        EXPECT_FALSE(std::filesystem::exists(out)) << testing::PrintToString(c.args);
    }
}

} // namespace
} // namespace vireo
