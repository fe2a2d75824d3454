// The noise models as scripts name them: the word of each model, the parameters it reads besides
// the channel mode, their ranges and starting values, and the parameters a level sets when an
// experiment sweeps it. `vireo noise`, Python's vireo.noise and the experiment grids read them
// here and nowhere else.
#pragma once

#include "EngineCommands.h"
#include "Noise.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vireo {

// The add-noise dialog's initial sigma, which scripts start from too.
inline constexpr double InitialSigma = 10;

struct NoiseParameter {
    std::string_view key;
    bool fraction;        // a probability from 0 to 1; otherwise a finite number of at least 0
    double initial;
    std::string_view help;
};

struct NoiseModelInfo {
    NoiseType type;
    std::string_view word;
    bool takesMode;
    std::span<const std::string_view> parameters;  // what the model reads
    std::span<const std::string_view> level;       // what a swept level sets by default
};

// What a parameter's values are measured in, as help, axes and tables name it.
[[nodiscard]] constexpr std::string_view NoiseUnit(const NoiseParameter& p)
{
    return p.fraction ? "probability" : "levels of 0 to 255";
}
// The values a parameter takes, as help and refusals say it.
[[nodiscard]] constexpr std::string_view NoiseRange(const NoiseParameter& p)
{
    return p.fraction ? "0 to 1" : "a finite number of at least 0";
}

// p, sigma, white, black, p1, p2, p3.
[[nodiscard]] std::span<const NoiseParameter> NoiseParameters();
// uniform, gaussian, impulsive, impulsive2: in the order of the add-noise dialog's list.
[[nodiscard]] std::span<const NoiseModelInfo> NoiseModels();
// By word (any case) or key; nullptr when there is none.
[[nodiscard]] const NoiseModelInfo* FindNoiseModel(std::string_view word);
[[nodiscard]] const NoiseParameter* FindNoiseParameter(std::string_view key);
[[nodiscard]] bool Reads(const NoiseModelInfo& model, std::string_view key);
// "uniform, gaussian, impulsive or impulsive2".
[[nodiscard]] std::string NoiseModelWords();
// The channel modes a model reads, as help lists them: "0 achromatic; 1 colour; ...".
[[nodiscard]] std::string NoiseModeWords(const NoiseModelInfo& model);
// Every channel mode, each marked with the models that alone read it:
// "...; 4 blue; 5 colour, three values (uniform only)".
[[nodiscard]] std::string NoiseModeWords();
// The README's table of the noise models and their parameters (Markdown).
[[nodiscard]] std::string NoiseMarkdownTable();

// Why `value` is refused for `p` ("p 1.5 is outside 0 to 1"), or empty when it is allowed.
[[nodiscard]] std::string NoiseValueProblem(const NoiseParameter& p, double value);
// Why the given values are refused together (the second impulsive model's three shares add up
// to more than 1), or empty.
[[nodiscard]] std::string NoiseCombinationProblem(const NoiseModelInfo& model,
                                                  const std::function<std::optional<double>(std::string_view)>& given);

// The settings RunNoise takes for `model` with channel `mode`: each parameter the model reads
// from `given`, or its initial value when not given.
[[nodiscard]] NoiseSettings MakeNoiseSettings(const NoiseModelInfo& model, int mode,
                                              const std::function<std::optional<double>(std::string_view)>& given);

} // namespace vireo
