// vireo noise: the four noise models on one image file, with a chosen random seed.
#include "CliSupport.h"
#include "Commands.h"
#include "Noise.h"
#include "noiseproc.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

struct NoiseArgs {
    std::string in;
    std::string out;
    NoiseType model = NoiseUniform;
    int mode = ChannelAchromatic;
    double p = 0;
    double sigma = 10;  // the add-noise dialog's initial sigma
    double white = 0;
    double black = 0;
    double p1 = 0, p2 = 0, p3 = 0;
    std::vector<int> rect;
    std::uint32_t seed = 0;
};

// The model words of --model.
const std::map<std::string, NoiseType> kModels{{"uniform", NoiseUniform},
                                               {"gaussian", NoiseGaussian},
                                               {"impulsive", NoiseImpulsive},
                                               {"impulsive2", NoiseImpulsive2}};

std::string ModelWord(NoiseType model)
{
    for (const auto& [word, value] : kModels)
        if (value == model)
            return word;
    return {};
}

} // namespace

void AddNoiseCommand(CLI::App& app, Runner& run)
{
    static NoiseArgs a;
    CLI::App* cmd = app.add_subcommand(
        "noise", "Add noise. Probabilities are fractions from 0 to 1; sigma is in channel units (0 to 255 scale)");
    cmd->add_option("IN", a.in, "Image to corrupt")->required();
    cmd->add_option("OUT", a.out, "Where to write the result; its extension chooses the format")->required();
    cmd->add_option("--model", a.model, "Noise model: uniform, gaussian, impulsive or impulsive2")
        ->required()
        ->type_name("MODEL")
        ->transform(ChoiceOf(kModels));
    auto* mode = cmd->add_option("--mode", a.mode,
                                 "Channels: 0 achromatic, 1 colour, 2 red, 3 green, 4 blue, 5 colour (three values "
                                 "per hit pixel; uniform only)")
                     ->check(CLI::Range(int(ChannelAchromatic), int(ChannelColor2)))
                     ->capture_default_str();
    auto* p = cmd->add_option("--p", a.p, "uniform: share of pixels (or channels) hit; impulsive2: share of pixels hit")
                  ->check(Fraction())
                  ->capture_default_str();
    auto* sigma = cmd->add_option("--sigma", a.sigma, "gaussian: standard deviation")
                      ->check(FiniteNonNegative())
                      ->capture_default_str();
    auto* white = cmd->add_option("--white", a.white, "impulsive: chance of a white (255) channel")
                      ->check(Fraction())
                      ->capture_default_str();
    auto* black = cmd->add_option("--black", a.black, "impulsive: chance of a black (0) channel")
                      ->check(Fraction())
                      ->capture_default_str();
    auto* p1 = cmd->add_option("--p1", a.p1, "impulsive2: share of the hits that go to red alone")->check(Fraction());
    auto* p2 = cmd->add_option("--p2", a.p2, "impulsive2: share of the hits that go to green alone")->check(Fraction());
    auto* p3 = cmd->add_option("--p3", a.p3, "impulsive2: share of the hits that go to blue alone")->check(Fraction());
    cmd->add_option("--rect", a.rect, "Only columns X1..X2 and rows Y1..Y2 (inclusive)")
        ->delimiter(',')
        ->expected(4)
        ->type_name("X1,Y1,X2,Y2");
    cmd->add_option("--seed", a.seed,
                    "State of the random generator before the noise is drawn; 0 is its state when the workbench "
                    "starts, so the first noise added there draws the same values")
        ->capture_default_str();

    cmd->callback([&run, mode, p, sigma, white, black, p1, p2, p3] {
        // Options that the chosen model does not read are refused rather than silently ignored.
        const std::map<NoiseType, std::vector<CLI::Option*>> used{
            {NoiseUniform, {mode, p}},
            {NoiseGaussian, {mode, sigma}},
            {NoiseImpulsive, {mode, white, black}},
            {NoiseImpulsive2, {p, p1, p2, p3}},
        };
        for (CLI::Option* o : {mode, p, sigma, white, black, p1, p2, p3}) {
            const auto& mine = used.at(a.model);
            if (o->count() > 0 && std::find(mine.begin(), mine.end(), o) == mine.end())
                throw CLI::ValidationError(o->get_name(), "does not apply to the " + ModelWord(a.model) + " model");
        }
        if (a.model != NoiseImpulsive2 && !ChannelModeApplies(a.model, a.mode)) {
            const auto modes = ChannelModesOf(a.model);
            throw CLI::ValidationError("--mode", std::to_string(a.mode) + " does not apply to the " +
                                                     ModelWord(a.model) + " model, whose modes are " +
                                                     std::to_string(modes.front()) + " to " +
                                                     std::to_string(modes.back()));
        }
        if (a.model == NoiseImpulsive2 && a.p1 + a.p2 + a.p3 > 1.0)
            throw CLI::ValidationError("--p1, --p2, --p3", "the three shares add up to more than 1");
        run = [] {
            NoiseSettings settings;
            settings.type = a.model;
            settings.mode = a.mode;
            switch (a.model) {
            case NoiseUniform: settings.p = a.p; break;
            case NoiseGaussian: settings.sigma = a.sigma; break;
            case NoiseImpulsive:
                settings.p = a.white;
                settings.p1 = a.black;
                break;
            case NoiseImpulsive2:
                settings.p = a.p;
                settings.p1 = a.p1;
                settings.p2 = a.p2;
                settings.p3 = a.p3;
                break;
            }
            TransformImage(a.in, a.out, a.rect, "", [&](TImageEnProcColor& e, const OptionalRect& rect) {
                SetRandomSeed(a.seed);
                RunNoise(e, settings, rect);
            });
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
