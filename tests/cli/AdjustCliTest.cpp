// vireo adjust: the Color Adjust pages' pixels, in the listed order, and its usage errors.
#include "CliRunner.h"

#include "Effects.h"
#include "ImageFile.h"
#include "TestImages.h"

#include <gtest/gtest.h>


namespace vireo {
namespace {

using effects::EffectId;
using effects::EffectSettings;
using test::RunVireo;
using test::TempFolder;

// Each test gets a fresh temporary folder holding in.png, a random 24 x 16 image that the cases
// then adjust.
class AdjustCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = test::RandomImage(24, 16, 3);
        ImageFile::Save(input, dir / "in.png");
    }
    TempFolder dir;
    Bitmap input;
};

// Starts from the effect's own defaults and overrides only the listed keys, so the expected page
// matches what the program builds for options the case does not name.
EffectSettings Page(EffectId id, std::initializer_list<std::pair<std::string_view, double>> values)
{
    EffectSettings s = EffectSettings::Defaults(id);
    for (const auto& [key, v] : values)
        s.Set(key, v);
    return s;
}

TEST_F(AdjustCli, GivesThePagesPixelsInTheListedOrder)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<EffectSettings> pages;
    };
    // The expected pages follow the program's fixed order, not the order of the arguments. The
    // third case passes sharpen, hsv, equalize and gamma, but expects gamma, HSV, equalization and
    // then sharpen. The first case shows brightness and contrast folding into one Contrast page.
    const std::vector<Case> cases{
        {{"--brightness", "-10", "--contrast", "30"}, {Page(EffectId::Contrast, {{"contrast", 30}, {"brightness", -10}})}},
        {{"--gamma", "2.2"}, {Page(EffectId::Gamma, {{"gamma", 2.2}})}},
        {{"--sharpen", "150,2", "--hsv", "-40,10,5", "--equalize", "--gamma", "0.8"},
         {Page(EffectId::Gamma, {{"gamma", 0.8}}), Page(EffectId::HSV, {{"hue", -40}, {"saturation", 10}, {"value", 5}}),
          EffectSettings::Defaults(EffectId::Equalization), Page(EffectId::Sharpen, {{"amount", 150}, {"radius", 2}})}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"adjust", dir / "in.png", dir / "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Bitmap expected = input;
        for (const EffectSettings& s : c.pages)
            effects::ApplyEffect(expected, s);
        EXPECT_EQ(ImageFile::Load(dir / "out.png"), expected) << testing::PrintToString(c.args);
        // Makes sure every case really changes the image, so an option the program ignored could
        // not pass the equality check against the unchanged input.
        EXPECT_FALSE(expected == input);
    }
}

TEST_F(AdjustCli, BadArgumentsAreUsageErrorsAndWriteNothing)
{
    // Each of these must end with exit code 2 and no output file. The empty list, meaning no
    // adjustment at all, counts as a usage error too.
    const std::vector<std::vector<std::string>> bad{
        {},
        {"--contrast", "101"},
        {"--brightness", "2.5"},
        {"--gamma", "0"},
        {"--hsv", "1,2"},
        {"--hsv", "0,0,101"},
        {"--sharpen", "100"},
        {"--sharpen", "100,0"},
        {"--equalize", "--bogus"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args{"adjust", dir / "in.png", dir / "out.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunVireo(args, dir);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(extra) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    }
    // A missing input is a run failure with exit code 1, not a usage error, and the message must
    // name the file.
    const auto missing = RunVireo({"adjust", dir / "none.png", dir / "out.png", "--equalize"}, dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.png"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

} // namespace
} // namespace vireo
