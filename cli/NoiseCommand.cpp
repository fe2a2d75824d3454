// vireo noise: the four noise models on one image file, with a chosen random seed.
#include "CliSupport.h"
#include "Commands.h"
#include "noiseproc.h"

#include <map>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

enum class Model { Uniform, Gaussian, Impulsive, Impulsive2 };

struct NoiseArgs {
    std::string in;
    std::string out;
    Model model = Model::Uniform;
    int mode = 0;
    double p = 0;
    double sigma = 10;  // the add-noise dialog's initial sigma
    double white = 0;
    double black = 0;
    double p1 = 0, p2 = 0, p3 = 0;
    std::vector<int> rect;
    std::uint32_t seed = 0;
};

const char* ModelName(Model m)
{
    switch (m) {
    case Model::Uniform: return "uniform";
    case Model::Gaussian: return "gaussian";
    case Model::Impulsive: return "impulsive";
    default: return "impulsive2";
    }
}

} // namespace

void AddNoiseCommand(CLI::App& app, Runner& run)
{
    static NoiseArgs a;
    CLI::App* cmd = app.add_subcommand(
        "noise", "Add noise. Probabilities are fractions from 0 to 1; sigma is in channel units (0 to 255 scale)");
    cmd->add_option("IN", a.in, "Image to corrupt")->required();
    cmd->add_option("OUT", a.out, "Where to write the result; its extension chooses the format")->required();
    const std::map<std::string, Model> models{{"uniform", Model::Uniform},
                                              {"gaussian", Model::Gaussian},
                                              {"impulsive", Model::Impulsive},
                                              {"impulsive2", Model::Impulsive2}};
    cmd->add_option("--model", a.model, "Noise model: uniform, gaussian, impulsive or impulsive2")
        ->required()
        ->type_name("MODEL")
        ->transform(ChoiceOf(models));
    auto* mode = cmd->add_option("--mode", a.mode,
                                 "Channels: 0 achromatic, 1 colour, 2 red, 3 green, 4 blue, 5 colour (three values "
                                 "per hit pixel; uniform only)")
                     ->check(CLI::Range(0, 5))
                     ->capture_default_str();
    auto* p = cmd->add_option("--p", a.p, "uniform: share of pixels (or channels) hit; impulsive2: share of pixels hit")
                  ->check(CLI::Range(0.0, 1.0))
                  ->capture_default_str();
    auto* sigma = cmd->add_option("--sigma", a.sigma, "gaussian: standard deviation")
                      ->check(CLI::NonNegativeNumber)
                      ->capture_default_str();
    auto* white = cmd->add_option("--white", a.white, "impulsive: chance of a white (255) channel")
                      ->check(CLI::Range(0.0, 1.0))
                      ->capture_default_str();
    auto* black = cmd->add_option("--black", a.black, "impulsive: chance of a black (0) channel")
                      ->check(CLI::Range(0.0, 1.0))
                      ->capture_default_str();
    auto* p1 = cmd->add_option("--p1", a.p1, "impulsive2: share of the hits that go to red alone")
                   ->check(CLI::Range(0.0, 1.0));
    auto* p2 = cmd->add_option("--p2", a.p2, "impulsive2: share of the hits that go to green alone")
                   ->check(CLI::Range(0.0, 1.0));
    auto* p3 = cmd->add_option("--p3", a.p3, "impulsive2: share of the hits that go to blue alone")
                   ->check(CLI::Range(0.0, 1.0));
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
        const std::map<Model, std::vector<CLI::Option*>> used{
            {Model::Uniform, {mode, p}},
            {Model::Gaussian, {mode, sigma}},
            {Model::Impulsive, {mode, white, black}},
            {Model::Impulsive2, {p, p1, p2, p3}},
        };
        for (CLI::Option* o : {mode, p, sigma, white, black, p1, p2, p3}) {
            const auto& mine = used.at(a.model);
            if (o->count() > 0 && std::find(mine.begin(), mine.end(), o) == mine.end())
                throw CLI::ValidationError(o->get_name(), std::string("does not apply to the ") + ModelName(a.model) +
                                                              " model");
        }
        if (a.model == Model::Impulsive2 && a.p1 + a.p2 + a.p3 > 1.0)
            throw CLI::ValidationError("--p1, --p2, --p3", "the three shares add up to more than 1");
        run = [] {
            NoiseSettings settings;
            settings.mode = a.mode;
            switch (a.model) {
            case Model::Uniform: settings.type = NoiseUniform; settings.p = a.p; break;
            case Model::Gaussian: settings.type = NoiseGaussian; settings.sigma = a.sigma; break;
            case Model::Impulsive:
                settings.type = NoiseImpulsive;
                settings.p = a.white;
                settings.p1 = a.black;
                break;
            case Model::Impulsive2:
                settings.type = NoiseImpulsive2;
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
