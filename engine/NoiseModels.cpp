/*
 * Holds the fixed tables of noise parameters and noise models, and builds from them the lookups,
 * help strings, Markdown table, value checks and the NoiseSettings a run takes. Each model points,
 * by span into the key arrays, to the parameters it reads and to those a swept level sets. Value
 * joins a model's reads with the values a caller gives and falls back to each parameter's initial
 * value. Mode lists go through ChannelModesOf and ChannelModeName, so they follow that header's
 * tables. MakeNoiseSettings does no range tests itself; NoiseValueProblem and
 * NoiseCombinationProblem are the checks.
 */
#include "NoiseModels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace vireo {

namespace {

using namespace std::string_view_literals;

// Only sigma starts above 0 (at InitialSigma); every share and chance starts at 0, so a share left
// unset counts as 0.
constexpr NoiseParameter Parameters[]{
    {"p", true, 0, "uniform: share of pixels (or channels) hit; impulsive2: share of pixels hit"},
    {"sigma", false, InitialSigma, "gaussian: standard deviation"},
    {"white", true, 0, "impulsive: chance of a white (255) channel"},
    {"black", true, 0, "impulsive: chance of a black (0) channel"},
    {"p1", true, 0, "impulsive2: share of the hits that go to red alone"},
    {"p2", true, 0, "impulsive2: share of the hits that go to green alone"},
    {"p3", true, 0, "impulsive2: share of the hits that go to blue alone"},
};

constexpr std::string_view UniformReads[]{"p"sv};
constexpr std::string_view GaussianReads[]{"sigma"sv};
constexpr std::string_view ImpulsiveReads[]{"white"sv, "black"sv};
constexpr std::string_view Impulsive2Reads[]{"p"sv, "p1"sv, "p2"sv, "p3"sv};
// The second impulsive model reads four keys, but a swept level sets only p, so the three shares
// keep their given or initial values.
constexpr std::string_view Impulsive2Level[]{"p"sv};

// takesMode is false only for impulsive2, which NoiseModeWords() skips when it marks the modes
// that only some models read.
constexpr NoiseModelInfo Models[]{
    {NoiseUniform, "uniform", true, UniformReads, UniformReads},
    {NoiseGaussian, "gaussian", true, GaussianReads, GaussianReads},
    {NoiseImpulsive, "impulsive", true, ImpulsiveReads, ImpulsiveReads},
    {NoiseImpulsive2, "impulsive2", false, Impulsive2Reads, Impulsive2Level},
};

// Uses default stream formatting, six significant digits: 10 gives "10" and 0.25 gives "0.25".
std::string Text(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// given is asked only for keys the model reads, so a value given for any other key is ignored and
// the initial value stands. key must be in Parameters, because the lookup's result is dereferenced
// without a test.
double Value(const NoiseModelInfo& model, std::string_view key,
             const std::function<std::optional<double>(std::string_view)>& given)
{
    if (Reads(model, key))
        if (const auto v = given(key))
            return *v;
    return FindNoiseParameter(key)->initial;
}

} // namespace

std::span<const NoiseParameter> NoiseParameters() { return Parameters; }
std::span<const NoiseModelInfo> NoiseModels() { return Models; }

const NoiseModelInfo* FindNoiseModel(std::string_view word)
{
    // The lengths must match, and each of word's characters, lowered, must equal the model's
    // lower-case word: "Gaussian" finds gaussian, while "gauss" finds nothing. Parameter keys, by
    // contrast, match only exactly.
    for (const NoiseModelInfo& m : Models)
        if (std::equal(m.word.begin(), m.word.end(), word.begin(), word.end(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            return &m;
    return nullptr;
}

const NoiseParameter* FindNoiseParameter(std::string_view key)
{
    for (const NoiseParameter& p : Parameters)
        if (p.key == key)
            return &p;
    return nullptr;
}

bool Reads(const NoiseModelInfo& model, std::string_view key)
{
    return std::find(model.parameters.begin(), model.parameters.end(), key) != model.parameters.end();
}

std::string NoiseModelWords()
{
    std::string words;
    for (std::size_t i = 0; i < std::size(Models); ++i)
        words += (i == 0 ? "" : i + 1 == std::size(Models) ? " or " : ", ") + std::string(Models[i].word);
    return words;
}

std::string NoiseModeWords(const NoiseModelInfo& model)
{
    std::string words;
    for (const TChannelMode mode : ChannelModesOf(model.type))
        words += (words.empty() ? "" : "; ") + std::to_string(mode) + " " + ChannelModeName(mode);
    return words;
}

std::string NoiseModeWords()
{
    std::string words;
    for (int mode = ChannelAchromatic; mode <= ChannelColor2; ++mode) {
        std::string readers;
        bool all = true;
        for (const NoiseModelInfo& m : Models) {
            // Models that take no mode are skipped, so they neither name a mode nor stop all from
            // being true.
            if (!m.takesMode)
                continue;
            if (ChannelModeApplies(m.type, mode))
                readers += (readers.empty() ? "" : ", ") + std::string(m.word);
            else
                all = false;
        }
        // A mode read by every mode-taking model gets no note; otherwise its readers follow in
        // Models order.
        words += (words.empty() ? "" : "; ") + std::to_string(mode) + " " + ChannelModeName(mode) +
                 (all ? "" : " (" + readers + " only)");
    }
    return words;
}

std::string NoiseMarkdownTable()
{
    std::string out = "| model | name in tables | channel modes | parameters | a swept level sets |\n"
                      "|---|---|---|---|---|\n";
    // Puts each key in backticks and joins them with ", ": {"p", "p1"} gives `p`, `p1`.
    auto keys = [](std::span<const std::string_view> list) {
        std::string text;
        for (const std::string_view key : list)
            text += (text.empty() ? "`" : ", `") + std::string(key) + "`";
        return text;
    };
    for (const NoiseModelInfo& m : Models) {
        const std::string modes = NoiseModeWords(m);
        out += "| `" + std::string(m.word) + "` | " + NoiseModelName(m.type) + " | " + (modes.empty() ? "none" : modes) +
               " | " + keys(m.parameters) + " | " + keys(m.level) + " |\n";
    }
    out += "\n| parameter | what it is | unit | values | default |\n|---|---|---|---|---|\n";
    for (const NoiseParameter& p : Parameters)
        out += "| `" + std::string(p.key) + "` | " + std::string(p.help) + " | " + std::string(NoiseUnit(p)) + " | " +
               std::string(NoiseRange(p)) + " | " + Text(p.initial) + " |\n";
    return out;
}

std::string NoiseValueProblem(const NoiseParameter& p, double value)
{
    // NaN fails every comparison, so it is refused either way. For non-fractions std::isfinite
    // also refuses infinity; a fraction's bounds already exclude it.
    const bool allowed = p.fraction ? value >= 0 && value <= 1 : value >= 0 && std::isfinite(value);
    if (allowed)
        return {};
    // For example, sigma -2 gives "sigma -2 must be a finite number of at least 0".
    return std::string(p.key) + " " + Text(value) + (p.fraction ? " is outside " : " must be ") +
           std::string(NoiseRange(p));
}

std::string NoiseCombinationProblem(const NoiseModelInfo& model,
                                    const std::function<std::optional<double>(std::string_view)>& given)
{
    // A share not given counts at its initial 0. The sum may reach exactly 1: 0.5 + 0.25 + 0.25
    // passes, while 0.5 + 0.4 + 0.2 = 1.1 is refused.
    if (model.type == NoiseImpulsive2 &&
        Value(model, "p1", given) + Value(model, "p2", given) + Value(model, "p3", given) > 1.0)
        return "p1, p2 and p3 add up to more than 1";
    return {};
}

NoiseSettings MakeNoiseSettings(const NoiseModelInfo& model, int mode,
                                const std::function<std::optional<double>(std::string_view)>& given)
{
    // Fields the model does not use keep NoiseSettings' own defaults, and mode is stored
    // unchecked.
    NoiseSettings s;
    s.type = model.type;
    s.mode = mode;
    switch (model.type) {
    case NoiseUniform: s.p = Value(model, "p", given); break;
    case NoiseGaussian: s.sigma = Value(model, "sigma", given); break;
    case NoiseImpulsive:
        // The impulsive model takes the white chance as its p and the black one as its p1.
        s.p = Value(model, "white", given);
        s.p1 = Value(model, "black", given);
        break;
    case NoiseImpulsive2:
        s.p = Value(model, "p", given);
        s.p1 = Value(model, "p1", given);
        s.p2 = Value(model, "p2", given);
        s.p3 = Value(model, "p3", given);
        break;
    }
    return s;
}

} // namespace vireo
