// vireo noise: the engine's noise with a chosen seed, and the options each model reads.
#include "CliRunner.h"

#include "HeadlessHost.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace vireo {
namespace {

using test::RunVireo;
using test::TempFolder;

class NoiseCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The input is a single flat colour, so any added noise changes some pixel, and the check
        // that the output differs from the input means something.
        input = Bitmap(40, 30);
        input.Fill(MakeRGB(100, 150, 200));
        ImageFile::Save(input, dir / "in.png");
    }
    // Runs the engine's own noise call on a host that wraps the input, under the given seed, and
    // returns the host's picture. That picture is the result the command's output must equal.
    Bitmap Expected(std::uint32_t seed, const std::function<void(TImageEnProcColor&)>& op)
    {
        HeadlessHost host(input);
        TImageEnProcColor engine(host);
        // The global seed is saved here and put back after the call, so that building the expected
        // result leaves the random state as it found it for later code in the test process.
        const std::uint32_t saved = RandomSeed();
        SetRandomSeed(seed);
        op(engine);
        SetRandomSeed(saved);
        return host.Picture();
    }
    TempFolder dir;
    Bitmap input;
};

TEST_F(NoiseCli, EachModelDrawsTheEnginesNoiseFromTheSeed)
{
    struct Case {
        std::vector<std::string> args;
        std::uint32_t seed;
        std::function<void(TImageEnProcColor&)> op;
    };
    // Cases without --seed expect seed 0, so the command must use 0 when no seed is given. Option
    // values pass straight through to the engine's arguments, with --rect as its four numbers.
    const std::vector<Case> cases = {
        {{"--model", "uniform", "--p", "0.3", "--mode", "1"}, 0, [](auto& e) { e.AddUniformNoise(1, 0.3); }},
        {{"--model", "gaussian", "--sigma", "12.5", "--seed", "99"}, 99, [](auto& e) { e.AddGaussianNoise(0, 12.5); }},
        {{"--model", "impulsive", "--white", "0.1", "--black", "0.2", "--mode", "2", "--rect", "3,4,20,25"}, 0,
         [](auto& e) { e.AddImpulsiveNoiseRect(3, 4, 20, 25, 0.1, 0.2, 2); }},
        {{"--model", "impulsive2", "--p", "0.5", "--p1", "0.2", "--p2", "0.3", "--p3", "0.1", "--seed", "5"}, 5,
         [](auto& e) { e.AddImpulsiveNoise2(0.5, 0.2, 0.3, 0.1); }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"noise", dir / "in.png", dir / "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Bitmap out = ImageFile::Load(dir / "out.png");
        EXPECT_EQ(out, Expected(c.seed, c.op)) << testing::PrintToString(c.args);
        // Guards against a model that leaves the picture untouched, where matching the expected
        // result would prove nothing.
        EXPECT_FALSE(out == input) << "some noise was added";
    }
}

TEST_F(NoiseCli, SameSeedSameNoiseOtherSeedOtherNoise)
{
    // Both runs with seed 17 must give identical files and the run with seed 18 a different one,
    // so the seed is what decides the noise.
    auto run = [&](const char* seed, const char* out) {
        return RunVireo({"noise", dir / "in.png", dir / out, "--model", "uniform", "--p", "0.5", "--seed", seed}, dir)
            .exitCode;
    };
    ASSERT_EQ(run("17", "a.png"), 0);
    ASSERT_EQ(run("17", "b.png"), 0);
    ASSERT_EQ(run("18", "c.png"), 0);
    EXPECT_EQ(ImageFile::Load(dir / "a.png"), ImageFile::Load(dir / "b.png"));
    EXPECT_FALSE(ImageFile::Load(dir / "a.png") == ImageFile::Load(dir / "c.png"));
}

TEST_F(NoiseCli, OptionsThatDoNotFitAreUsageErrors)
{
    // Each entry is expected to be refused: an option that another model reads, a value out of
    // range, probabilities p1, p2 and p3 that add to 1.1, an unknown or numeric model name, or no
    // model at all.
    const std::vector<std::vector<std::string>> bad = {
        {"--model", "uniform", "--sigma", "3"},
        {"--model", "gaussian", "--p", "0.2"},
        {"--model", "impulsive2", "--mode", "1"},
        {"--model", "uniform", "--p", "1.5"},
        {"--model", "uniform", "--mode", "6"},
        {"--model", "impulsive2", "--p", "1", "--p1", "0.5", "--p2", "0.4", "--p3", "0.2"},
        {"--model", "speckle"},
        {"--model", "2"},
        {"--p", "0.5"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args{"noise", dir / "in.png", dir / "out.png"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunVireo(args, dir);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(extra) << r.err;
        // No refused run may create out.png.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    }
}

} // namespace
} // namespace vireo
