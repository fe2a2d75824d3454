// vireo noise: the four noise models on one image file, with a chosen random seed.
#include "CliSupport.h"
#include "Commands.h"
#include "Noise.h"
#include "NoiseModels.h"
#include "noiseproc.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

// The options as parsed. values holds only the parameters given on the command line, so a missing
// key means "not given". Its std::less<> comparator lets `given` look a key up by string_view
// without building a std::string.
struct NoiseArgs {
    std::string in;
    std::string out;
    NoiseType model = NoiseUniform;
    int mode = ChannelAchromatic;
    std::map<std::string, double, std::less<>> values;  // by parameter key, as given
    std::vector<int> rect;
    std::uint32_t seed = 0;
};

} // namespace

void AddNoiseCommand(CLI::App& app, Runner& run)
{
    // Static, because the option bindings and the callback lambdas refer to `a` after this
    // function has returned.
    static NoiseArgs a;
    CLI::App* cmd = app.add_subcommand("noise", "Add noise");
    cmd->add_option("IN", a.in, "Image to corrupt")->required();
    cmd->add_option("OUT", a.out, "Where to write the result; its extension chooses the format")->required();
    // ChoiceOf turns a model word into its NoiseType. Because this map is built from
    // NoiseModels(), every value --model can take has an entry there, and the find_if in the
    // callback relies on that.
    std::map<std::string, NoiseType> models;
    for (const NoiseModelInfo& m : NoiseModels())
        models.emplace(std::string(m.word), m.type);
    cmd->add_option("--model", a.model, "Noise model: " + NoiseModelWords())
        ->required()
        ->type_name("MODEL")
        ->transform(ChoiceOf(models));
    // The option pointer is kept so the callback can tell whether --mode was given at all, not
    // just what its value is.
    auto* mode = cmd->add_option("--mode", a.mode, "Channels: " + NoiseModeWords())
                     ->check(CLI::Range(int(ChannelAchromatic), int(ChannelColor2)))
                     ->capture_default_str();
    std::vector<std::pair<const NoiseParameter*, CLI::Option*>> options;
    for (const NoiseParameter& p : NoiseParameters()) {
        const std::string key(p.key);
        // Each parameter gets its own --KEY option. Its function writes to a.values only when the
        // option appears, which keeps "given" apart from "defaulted". Fractions and non-negative
        // finite numbers are checked by different validators.
        auto* o = cmd->add_option_function<double>(
                         "--" + key, [key](double v) { a.values[key] = v; },
                         std::string(p.help) + " (" + std::string(NoiseUnit(p)) + ": " + std::string(NoiseRange(p)) + ")")
                      ->check(p.fraction ? Fraction() : FiniteNonNegative())
                      ->type_name("X");
        // Only a nonzero initial value is shown as a default in the help.
        if (p.initial != 0) {
            std::ostringstream initial;
            initial << p.initial;
            o->default_str(initial.str());
        }
        options.emplace_back(&p, o);
    }
    cmd->add_option("--rect", a.rect, "Only columns X1..X2 and rows Y1..Y2 (inclusive)")
        ->delimiter(',')
        ->expected(4)
        ->type_name("X1,Y1,X2,Y2");
    cmd->add_option("--seed", a.seed,
                    "State of the random generator before the noise is drawn; 0 is its state when the workbench "
                    "starts, so the first noise added there draws the same values")
        ->capture_default_str();

    // Runs after parsing. It refuses any combination the chosen model cannot use, then stores the
    // work in `run` for later.
    cmd->callback([&run, mode, options] {
        const NoiseModelInfo& model =
            *std::find_if(NoiseModels().begin(), NoiseModels().end(), [](const auto& m) { return m.type == a.model; });
        // Options that the chosen model does not read are refused rather than silently ignored.
        if (mode->count() > 0 && !model.takesMode)
            throw CLI::ValidationError(mode->get_name(), "does not apply to the " + std::string(model.word) + " model");
        for (const auto& [p, o] : options)
            if (o->count() > 0 && !Reads(model, p->key))
                throw CLI::ValidationError(o->get_name(), "does not apply to the " + std::string(model.word) + " model");
        // This check applies even when --mode was not given, so the default ChannelAchromatic is
        // refused for a mode-taking model that does not list it. The message names the first and
        // last modes of the model.
        if (model.takesMode && !ChannelModeApplies(model.type, a.mode)) {
            const auto modes = ChannelModesOf(model.type);
            throw CLI::ValidationError("--mode", std::to_string(a.mode) + " does not apply to the " +
                                                     std::string(model.word) + " model, whose modes are " +
                                                     std::to_string(modes.front()) + " to " +
                                                     std::to_string(modes.back()));
        }
        // Yields a value only for parameters given on the command line, so NoiseCombinationProblem
        // and MakeNoiseSettings can tell an unset parameter from one set to 0.
        auto given = [](std::string_view key) -> std::optional<double> {
            const auto it = a.values.find(key);
            return it == a.values.end() ? std::nullopt : std::optional<double>(it->second);
        };
        if (const std::string problem = NoiseCombinationProblem(model, given); !problem.empty())
            throw CLI::ValidationError("--p1, --p2, --p3", problem);
        run = [&model, given] {
            const NoiseSettings settings = MakeNoiseSettings(model, a.mode, given);
            TransformImage(a.in, a.out, a.rect, "", [&](TImageEnProcColor& e, const OptionalRect& rect) {
                // The seed is set inside the image callback, right before RunNoise, so nothing
                // else draws from the generator between seeding and the noise.
                SetRandomSeed(a.seed);
                RunNoise(e, settings, rect);
            });
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
