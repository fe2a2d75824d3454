// The scanner layer against SANE's test driver: listing, negotiation read back from the
// device, the three pixel types (and 16-bit and three-pass frames) with their sizes and
// content, cancelling, and the driver's failures in plain sentences.
#include "SaneScanner.h"
#include "SaneTestDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>

namespace vireo {
namespace {

class ScannerTest : public ::testing::Test {
protected:
    // Runs once before any test in the suite, so every SaneScanner created afterwards sees the
    // test devices.
    static void SetUpTestSuite() { test::UseSaneTestDevices(); }

    // Sets options by name, as the options dialog would.
    void Set(const std::string& device, const std::string& name, std::vector<double> value, std::string text = {})
    {
        // Looks the option up by name and sets it by its index; numeric options take value and
        // string options take text.
        for (const auto& o : sane.Options(device))
            if (o.name == name) {
                sane.SetOption(device, o.index, value, text);
                return;
            }
        // FAIL records a fatal failure and returns from this helper only, so the calling test
        // keeps running.
        FAIL() << "no option " << name;
    }

    // Each test gets a fresh SaneScanner through the fixture.
    SaneScanner sane;
};

TEST_F(ScannerTest, ListsTheTestDevicesWithVendorModelAndName)
{
    const auto sources = sane.Sources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].device, "test:0");
    EXPECT_EQ(sources[1].device, "test:1");
    // The label is the device name followed by the vendor and model.
    EXPECT_EQ(sources[0].Label(), "test:0 - Noname frontend-tester");
}

TEST_F(ScannerTest, OptionsComeInTheDriversGroups)
{
    const auto options = sane.Options("test:0");
    std::map<std::string, std::string> groupOf;
    for (const auto& o : options)
        groupOf[o.name] = o.group;
    EXPECT_EQ(groupOf.at("mode"), "Scan Mode");
    EXPECT_EQ(groupOf.at("tl-x"), "Geometry");
    EXPECT_EQ(groupOf.at("test-picture"), "Special Options");
}

TEST_F(ScannerTest, NegotiationClampsAndReadsBack)
{
    ScanSettings s;
    s.pixelType = PixelGray;
    // The driver limits resolution, so the negotiated values must come back as the values the
    // device actually holds, not the ones requested.
    s.xResolution = 5000;  // the driver's maximum is 1200
    s.yResolution = 5000;
    s.frameEnabled = true;
    s.frameInches = {0.25, 0.5, 1.75, 2.5};
    const ScanCapabilities c = sane.Negotiate("test:0", s);
    EXPECT_EQ(c.pixelTypes, (std::vector<int>{PixelBlackWhite, PixelGray, PixelRgb}));
    EXPECT_EQ(c.pixelType, PixelGray);
    EXPECT_EQ(c.xResolution, 1200);
    EXPECT_EQ(c.yResolution, 1200);
    ASSERT_TRUE(c.hasFrame);
    for (int side = 0; side < 4; ++side)
        EXPECT_NEAR(c.frameInches[side], s.frameInches[side], 1e-4) << "side " << side;
    // The driver's scan area is 200 mm wide, expressed here in inches.
    EXPECT_NEAR(c.maxFrameInches[FrameRight], 200 / 25.4, 1e-4);

    // Disabling the frame scans the whole area.
    s.frameEnabled = false;
    const ScanCapabilities whole = sane.Negotiate("test:0", s);
    // With the frame disabled, the negotiated frame equals the full scan area.
    EXPECT_EQ(whole.frameInches, whole.maxFrameInches);
    // Black and white on a driver without a line-art mode is 1-bit grey.
    s.pixelType = PixelBlackWhite;
    EXPECT_EQ(sane.Negotiate("test:0", s).pixelType, PixelBlackWhite);
}

// One row of the acquisition test: a test picture, a pixel type, a resolution used for both axes,
// a frame size in inches, extra numeric options to set, and the expected bitmap format and
// colours.
struct AcquireCase {
    const char* what;
    int pixelType;
    const char* picture;
    int dpi;
    double widthInches, heightInches;
    std::vector<std::pair<std::string, double>> extra;  // options set beforehand
    PixelFormat format;
    int width, height;
    // The set of colours (as 0xRRGGBB) a solid picture must consist of; empty for the
    // colour pattern, checked by its stripes.
    std::set<std::uint32_t> colours;
};

// The colour pattern: stripes of red, green and blue shades from the top down, on a grey
// grid. Returns the hues of the stripes in order ('R', 'G', 'B'), or '?' for a pixel that
// is neither a single-channel shade nor grey.
std::string StripesOf(const Bitmap& b)
{
    // Each row adds the letter of its strongest non-grey channel, but only if it differs from the
    // last letter, so a stripe many rows tall gives one letter. Rows that are all grey add
    // nothing, so with rows red, red, grey, green the result is "RG".
    std::string hues;
    for (int y = 0; y < b.Height(); ++y) {
        long sum[3] = {0, 0, 0};
        for (int x = 0; x < b.Width(); ++x) {
            const TRGBTriple p = b.Pixel(x, y);
            // Counts channels above zero, so a pixel with two or more lit channels that is not
            // grey breaks the pattern and ends the scan with "?".
            const int lit = (p.rgbtRed > 0) + (p.rgbtGreen > 0) + (p.rgbtBlue > 0);
            const bool grey = p.rgbtRed == p.rgbtGreen && p.rgbtGreen == p.rgbtBlue;
            if (lit > 1 && !grey)
                return "?";
            if (!grey) {
                sum[0] += p.rgbtRed;
                sum[1] += p.rgbtGreen;
                sum[2] += p.rgbtBlue;
            }
        }
        // max_element returns the first maximum, so a tie goes to the earlier channel.
        const int best = int(std::max_element(sum, sum + 3) - sum);
        if (sum[best] > 0 && (hues.empty() || hues.back() != "RGB"[best]))
            hues += "RGB"[best];
    }
    return hues;
}

std::set<std::uint32_t> ColoursOf(const Bitmap& b)
{
    std::set<std::uint32_t> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            if (b.Format() == PixelFormat::Mono1) {
                // Mono1 packs eight pixels per byte, most significant bit first; a set bit is
                // taken as white.
                const bool white = (b.ScanLine(y)[x / 8] >> (7 - x % 8)) & 1;
                out.insert(white ? 0xFFFFFFu : 0u);
            } else {
                const TRGBTriple p = b.Pixel(x, y);
                // Packs the pixel as 0xRRGGBB so it can be compared with the case's colour set.
                out.insert(std::uint32_t(p.rgbtRed) << 16 | std::uint32_t(p.rgbtGreen) << 8 | p.rgbtBlue);
            }
        }
    return out;
}

class Acquire : public ScannerTest, public ::testing::WithParamInterface<AcquireCase> {};

TEST_P(Acquire, GivesTheSizeAndContentAsked)
{
    const AcquireCase& c = GetParam();
    // The picture name goes in as text; the extra options are numeric.
    Set("test:0", "test-picture", {}, c.picture);
    for (const auto& [name, value] : c.extra)
        Set("test:0", name, {value});
    ScanSettings s;
    s.pixelType = c.pixelType;
    s.xResolution = c.dpi;
    s.yResolution = c.dpi;
    s.frameEnabled = true;
    // Sides in order left, top, right, bottom: a frame of the case's size starting half an inch
    // from the left and a quarter inch from the top.
    s.frameInches = {0.5, 0.25, 0.5 + c.widthInches, 0.25 + c.heightInches};
    std::vector<int> seen;
    // The progress callback is given percentages.
    const Bitmap b = ScanToBitmap(sane, "test:0", s, [&](int per) { seen.push_back(per); });
    EXPECT_EQ(b.Format(), c.format);
    // Width in pixels = width in inches × resolution.
    EXPECT_EQ(b.Width(), std::lround(c.widthInches * c.dpi));
    // For example 1.5 inches at 100 dpi gives 150 pixels, and 0.5 inch at 100 dpi gives 50.
    EXPECT_EQ(b.Height(), std::lround(c.heightInches * c.dpi));
    if (c.colours.empty())
        EXPECT_EQ(StripesOf(b).substr(0, 6), "RGBRGB");
    else
        EXPECT_EQ(ColoursOf(b), c.colours);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Progress never goes back and ends at exactly 100.
    EXPECT_EQ(seen.back(), 100);
}

// Each case's what becomes the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ThreePixelTypes, Acquire,
    ::testing::Values(
        AcquireCase{"black_white_of_solid_black", PixelBlackWhite, "Solid black", 100, 1, 0.5, {}, PixelFormat::Mono1,
                    100, 50, {0x000000}},
        AcquireCase{"black_white_of_solid_white", PixelBlackWhite, "Solid white", 100, 1, 0.5, {}, PixelFormat::Mono1,
                    100, 50, {0xFFFFFF}},
        AcquireCase{"grey_of_solid_black", PixelGray, "Solid black", 50, 2, 1, {}, PixelFormat::Bgr24, 100, 50,
                    {0x000000}},
        AcquireCase{"grey_of_solid_white", PixelGray, "Solid white", 60, 0.5, 1.5, {}, PixelFormat::Bgr24, 30, 90,
                    {0xFFFFFF}},
        AcquireCase{"grey_16_bit_keeps_the_high_byte", PixelGray, "Solid white", 60, 0.5, 0.5, {{"depth", 16}},
                    PixelFormat::Bgr24, 30, 30, {0xFFFFFF}},
        AcquireCase{"rgb_of_colour_pattern", PixelRgb, "Color pattern", 100, 1.5, 1, {}, PixelFormat::Bgr24, 150, 100,
                    {}},
        AcquireCase{"rgb_three_pass", PixelRgb, "Color pattern", 100, 1.5, 1, {{"three-pass", 1}},
                    PixelFormat::Bgr24, 150, 100, {}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(ScannerTest, ThreePassFramesGiveTheSameImageAsOnePass)
{
    Set("test:1", "test-picture", {}, "Color pattern");
    ScanSettings s;
    s.pixelType = PixelRgb;
    s.xResolution = s.yResolution = 75;
    // Without a frame the whole area is scanned, at 75 dpi.
    const Bitmap onePass = ScanToBitmap(sane, "test:1", s);
    Set("test:1", "three-pass", {1});
    // Frames arriving green, blue, red must be put back into the same pixels as a single-pass
    // scan.
    Set("test:1", "three-pass-order", {}, "GBR");
    const Bitmap threePass = ScanToBitmap(sane, "test:1", s);
    EXPECT_TRUE(onePass == threePass);
}

TEST_F(ScannerTest, CancelStopsTheScanAndTheDeviceStaysUsable)
{
    // A slow scan: the driver waits before each read.
    Set("test:0", "read-limit", {1});
    // Reads are limited to 4096 bytes, each preceded by a delay, so the scan is still running when
    // the first progress report arrives.
    Set("test:0", "read-limit-size", {4096});
    Set("test:0", "read-delay", {1});
    Set("test:0", "read-delay-duration", {20000});
    ScanSettings s;
    s.pixelType = PixelRgb;
    s.xResolution = s.yResolution = 300;
    std::atomic<bool> started{false};
    // The first progress report sets started, and the cancel callback then returns true, so the
    // scan is asked to stop partway and must throw ScanCancelled.
    EXPECT_THROW((void)ScanToBitmap(sane, "test:0", s, [&](int) { started = true; }, [&] { return started.load(); }),
                 ScanCancelled);

    // The same device must scan again afterwards: 1 inch at 20 dpi gives 20 pixels.
    Set("test:0", "read-delay", {0});
    s.xResolution = s.yResolution = 20;
    s.frameEnabled = true;
    s.frameInches = {0, 0, 1, 1};
    EXPECT_EQ(ScanToBitmap(sane, "test:0", s).Width(), 20);
}

TEST_F(ScannerTest, AnEmptyFeederIsReportedInASentence)
{
    // The test driver's feeder holds ten sheets.
    Set("test:0", "source", {}, "Automatic Document Feeder");
    ScanSettings small;
    small.pixelType = PixelGray;
    small.xResolution = small.yResolution = 10;
    for (int sheet = 1; sheet <= 10; ++sheet)
        ASSERT_NO_THROW((void)ScanToBitmap(sane, "test:0", small)) << "sheet " << sheet;
    try {
        (void)ScanToBitmap(sane, "test:0", small);
        ADD_FAILURE() << "an empty feeder was reported as success";
    } catch (const ScannerError& e) {
        EXPECT_NE(std::string(e.what()).find("Document feeder out of documents."), std::string::npos) << e.what();
    }
}

TEST(SaneStatus, EveryStatusHasASentenceOfItsOwn)
{
    std::set<std::string> sentences;
    // Status codes 0 to 11 must each give a distinct message, none of them the unknown fallback.
    for (int status = 0; status <= 11; ++status) {
        const std::string s = SaneStatusMessage(status);
        EXPECT_EQ(s.find("unknown"), std::string::npos) << status;
        sentences.insert(s);
    }
    EXPECT_EQ(sentences.size(), 12u);
    EXPECT_EQ(SaneStatusMessage(3), "Scanner is busy.");
    // An unknown code keeps its number in the message.
    EXPECT_NE(SaneStatusMessage(99).find("99"), std::string::npos);
}

TEST_F(ScannerTest, UnknownDeviceIsAnError)
{
    try {
        (void)ScanToBitmap(sane, "test:7", ScanSettings{});
        ADD_FAILURE() << "scanning a missing device succeeded";
    } catch (const ScannerError& e) {
        // The error names the device that could not be found.
        EXPECT_NE(std::string(e.what()).find("test:7"), std::string::npos) << e.what();
    }
}

TEST_F(ScannerTest, ParamsSelectBySourcePositionAndNegotiate)
{
    ScanParams p;
    // No device is selected before ListSources.
    EXPECT_THROW((void)p.SelectedDevice(), ScannerError);
    p.ListSources(sane);
    // Sources are chosen by position from 0, so with two sources position 2 is out of range.
    EXPECT_THROW(p.SelectSource(2), ScannerError);
    p.SelectSource(1);
    EXPECT_EQ(p.SelectedDevice(), "test:1");
    p.ReadCapabilities(sane);
    // The position of a pixel type in the capabilities list read from the device.
    EXPECT_EQ(p.IndexOfPixelType(PixelRgb), 2);
    p.pixelType = PixelGray;
    p.xResolution = 33;
    p.yResolution = 44;  // one resolution on this driver: the horizontal one is set last and stays
    // Update negotiates with the device and reads the accepted values back into p.
    p.Update(sane);
    EXPECT_EQ(p.pixelType, PixelGray);
    EXPECT_EQ(p.xResolution, 33);
    EXPECT_EQ(p.yResolution, 33);
}

TEST(ScanParams, IdentityKeepsAtMost32Characters)
{
    ScanParams p;
    // Identity strings keep at most 32 characters, counted as UTF-8 characters rather than bytes.
    p.SetManufacturer("Orvane Software");
    p.SetProductName(std::string(40, 'x'));
    p.SetProductFamily(std::string(31, 'a') + "\xC3\xA9\xC3\xA9");  // 33 characters, two of them two bytes
    EXPECT_EQ(p.Manufacturer(), "Orvane Software");
    EXPECT_EQ(p.ProductName(), std::string(32, 'x'));
    // 31 letters plus two two-byte characters make 33 characters, so one é is dropped whole,
    // leaving 33 bytes.
    EXPECT_EQ(p.ProductFamily(), std::string(31, 'a') + "\xC3\xA9");
}

TEST(ScanOptionClamp, BringsValuesIntoTheConstraint)
{
    ScanOption range;
    range.constraint = ScanOption::Constraint::Range;
    range.min = 10;
    range.max = 100;
    range.step = 5;
    // A range clamps to min and max, then snaps to the nearest multiple of step counted from min:
    // 33 lies between 30 and 35 and is closer to 35.
    EXPECT_EQ(range.Clamp(3), 10);
    EXPECT_EQ(range.Clamp(500), 100);
    EXPECT_EQ(range.Clamp(33), 35);
    ScanOption list;
    list.constraint = ScanOption::Constraint::NumberList;
    list.numbers = {75, 150, 300, 600};
    // A number list picks the nearest entry: 200 is 50 from 150 and 100 from 300, and 1000 goes to
    // the largest entry, 600.
    EXPECT_EQ(list.Clamp(200), 150);
    EXPECT_EQ(list.Clamp(1000), 600);
}

} // namespace
} // namespace vireo
