// The adjustments and effects of the effects dialog and `vireo adjust`: fourteen operations on
// a Bitmap, an optional selection and plain parameters, with no window types. The dialog's
// preview and its OK run the same `ApplyEffect`; the preview passes the reduced copy's scale,
// which shrinks the parameters measured in pixels.
//
// Every parameter is declared once, below, with its key, label, range and default: the pages
// build their controls from it, the command line and the tests read it.
#pragma once

#include "Bitmap.h"
#include "ImageOps.h"
#include "Selection.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireo::effects {

using imageops::Progress;

enum class EffectId {
    UserFilter, BumpMap, Lens, Wave, Morph, Rotate,                    // "&Effects"
    Contrast, HSV, HSL, RGB, Equalization, FFT, Gamma, Sharpen,       // "Color Adjust"
};

// One numeric parameter. A parameter with `choices` takes the index of one of them; a switch
// is 0 (off) or 1 (on).
struct Param {
    std::string_view key;    // command-line and test name, the control's object name
    std::string_view label;  // the page's label
    double min;
    double max;
    double def;
    int decimals = 0;        // 0: whole numbers
    bool pixels = false;     // measured in pixels: scaled with a reduced preview
    std::span<const std::string_view> choices = {};
    bool isSwitch = false;
    [[nodiscard]] bool IsChoice() const { return !choices.empty(); }
};

struct EffectInfo {
    EffectId id;
    std::string_view name;        // page caption and undo label
    std::string_view objectName;  // the page's object name
    std::span<const Param> params;
    std::string_view command;     // `vireo effect COMMAND`, vireo.COMMAND in Python (dashes as underscores)
    std::string_view summary;     // one line of help
};

// All fourteen, in the order of the two page sets.
[[nodiscard]] std::span<const EffectInfo> AllEffects();
[[nodiscard]] const EffectInfo& Info(EffectId id);
// The page sets of the two commands.
inline constexpr std::array<EffectId, 6> EffectsPages{EffectId::UserFilter, EffectId::BumpMap, EffectId::Lens,
                                                      EffectId::Wave,       EffectId::Morph,   EffectId::Rotate};
inline constexpr std::array<EffectId, 8> ColorAdjustPages{EffectId::Contrast,     EffectId::HSV, EffectId::HSL,
                                                          EffectId::RGB,          EffectId::Equalization,
                                                          EffectId::FFT,          EffectId::Gamma,
                                                          EffectId::Sharpen};

// The user filter's kernel: size x size weights (3, 5 or 7), row by row.
inline constexpr int MaxKernelSize = 7;
inline constexpr int KernelWeightLimit = 999;
struct Kernel {
    int size = 3;
    std::array<int, MaxKernelSize * MaxKernelSize> weights{};  // row r, column c at r * size + c
    [[nodiscard]] int& At(int r, int c) { return weights[std::size_t(r * size + c)]; }
    [[nodiscard]] int At(int r, int c) const { return weights[std::size_t(r * size + c)]; }
    friend bool operator==(const Kernel&, const Kernel&) = default;
};
// Named kernels with their divisor and bias.
struct KernelPreset {
    std::string_view name;
    Kernel kernel;
    int divisor;
    int bias;
};
[[nodiscard]] std::span<const KernelPreset> KernelPresets();
// A kernel file: the size, the divisor and the bias on the first line, then one line of
// weights per row. Reading refuses anything else with a message naming the file.
[[nodiscard]] std::string KernelText(const Kernel& kernel, int divisor, int bias);
void ParseKernelText(const std::string& text, Kernel& kernel, int& divisor, int& bias);

// A region of the FFT page's spectrum whose frequencies are removed: a disc around a frequency
// given as a fraction of the sampling rate (-0.5 to 0.5 on each axis, 0 at the centre of the
// shown spectrum), radius in the same unit. The mirror frequency goes with it, since the
// image is real.
struct SpectrumMark {
    double fx = 0, fy = 0, radius = 0.02;
    friend bool operator==(const SpectrumMark&, const SpectrumMark&) = default;
};

// The settings of one effect: one value per declared parameter, in declaration order.
struct EffectSettings {
    EffectId id = EffectId::Contrast;
    std::vector<double> values;
    Kernel kernel;                   // user filter only
    std::vector<SpectrumMark> marks; // FFT only

    // The declared defaults (the user filter with the identity kernel).
    [[nodiscard]] static EffectSettings Defaults(EffectId id);
    [[nodiscard]] double Value(std::string_view key) const;
    void Set(std::string_view key, double value);
    friend bool operator==(const EffectSettings&, const EffectSettings&) = default;
};

// Applies the effect. With a selection, only the pixels inside its shape change, and the
// effect sees the selection's box as its image (its borders are the box's). `scale` (0 to 1]
// multiplies the parameters measured in pixels, for a reduced preview. Rotation without a
// selection returns the turned image on its larger canvas, with one it turns the box's content
// within the box. Values outside their declared range are refused with
// std::invalid_argument; a stop request through `progress` throws EAbort and leaves the image
// as it was. Borders repeat the outermost pixels.
// Refuses, with std::invalid_argument, settings that ApplyEffect would refuse: values outside
// their declared range, an even morph window, a from level above the to level, an FFT radius
// above the outer radius, a kernel or marked area out of bounds.
void CheckSettings(const EffectSettings& settings);

void ApplyEffect(Bitmap& image, const EffectSettings& settings, const Selection* selection = nullptr,
                 Progress* progress = nullptr, double scale = 1.0);

// The FFT page's picture: the log-magnitude spectrum of the grey image, zero frequency in the
// middle (cell (w/2, h/2)), scaled to 0..255.
[[nodiscard]] Bitmap SpectrumImage(const Bitmap& image);
// Whether the FFT settings keep the frequency (fx, fy), in fractions of the sampling rate.
[[nodiscard]] bool FrequencyKept(const EffectSettings& fft, double fx, double fy);

// The gamma convention: a channel value v becomes round(255 (v / 255)^(1 / gamma)), so gammas
// above 1 brighten the mid tones.
[[nodiscard]] std::uint8_t GammaLevel(int v, double gamma);
// Rows and columns the sharpen's blur of deviation `sigma` reaches on each side.
[[nodiscard]] int SharpenReach(double sigma);

} // namespace vireo::effects
