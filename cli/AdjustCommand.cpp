// vireo adjust: the colour adjustments with a plain numeric form, as the effects dialog's
// pages compute them, applied in the order of the options' listing.
#include "CliSupport.h"
#include "Commands.h"
#include "Effects.h"
#include "ImageFile.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

using effects::EffectId;
using effects::EffectSettings;
using effects::Info;
using effects::Param;

// Parsed option values for the adjust subcommand; an empty optional or an empty vector means the
// option was not given, and after parsing hsv holds three values and sharpen two.
struct AdjustArgs {
    std::string in;
    std::string out;
    std::optional<int> contrast;
    std::optional<int> brightness;
    std::optional<double> gamma;
    std::vector<double> hsv;
    bool equalize = false;
    std::vector<double> sharpen;
};

// Searches the effect's declared parameters for the key and returns that entry; a key the effect
// does not declare is a programming error, so it throws std::logic_error rather than a usage
// error.
const Param& Declared(EffectId id, std::string_view key)
{
    for (const Param& p : Info(id).params)
        if (p.key == key)
            return p;
    throw std::logic_error("undeclared parameter");
}

// Formats a parameter's limits with default stream formatting for help text and messages; for
// example, a minimum of 0.5 and a maximum of 4 gives "0.5 to 4".
std::string Range(const Param& p)
{
    std::ostringstream s;
    s << p.min << " to " << p.max;
    return s.str();
}

// Checks each value of a list option against its parameter's range.
void RequireInRange(const char* option, EffectId id, std::initializer_list<std::string_view> keys,
                    const std::vector<double>& values)
{
    // Values are matched to keys by position, so the caller must pass at least as many values as
    // keys; the expected() counts on the list options ensure this.
    std::size_t i = 0;
    for (std::string_view key : keys) {
        const Param& p = Declared(id, key);
        const double v = values[i++];
        std::ostringstream s;
        // The negated test also rejects NaN, which fails both comparisons; a value within range
        // but fractional is rejected only for whole-number parameters, so 2.5 fails where decimals
        // is 0.
        if (!(v >= p.min && v <= p.max))
            s << p.key << " " << v << " is outside " << Range(p);
        else if (p.decimals == 0 && v != std::floor(v))
            s << p.key << " must be a whole number, not " << v;
        // Only the first bad value is reported, since the loop stops at the first throw.
        if (!s.str().empty())
            throw CLI::ValidationError(option, s.str());
    }
}

} // namespace

void AddAdjustCommand(CLI::App& app, Runner& run)
{
    // Static, so the options bound to these members by reference remain valid after this function
    // returns, when parsing later fills them and the callbacks read them.
    static AdjustArgs a;
    CLI::App* cmd = app.add_subcommand(
        "adjust",
        "Adjust colours as the Color Adjust pages do: contrast and brightness, gamma, HSV, equalisation, "
        "sharpening, applied in that order");
    cmd->add_option("IN", a.in, "Image to adjust")->required();
    cmd->add_option("OUT", a.out, "Where to write the result; its extension chooses the format")->required();
    // The limits are read from the effect declarations, so the help text and the CLI::Range checks
    // follow them; contrast and brightness are both parameters of the Contrast effect.
    const Param& contrast = Declared(EffectId::Contrast, "contrast");
    const Param& brightness = Declared(EffectId::Contrast, "brightness");
    const Param& gamma = Declared(EffectId::Gamma, "gamma");
    cmd->add_option("--contrast", a.contrast, "Contrast, " + Range(contrast) + ", 0 = unchanged")
        ->check(CLI::Range(contrast.min, contrast.max));
    cmd->add_option("--brightness", a.brightness, "Brightness, " + Range(brightness) + ", 0 = unchanged")
        ->check(CLI::Range(brightness.min, brightness.max));
    cmd->add_option("--gamma", a.gamma,
                    "Gamma for all channels, " + Range(gamma) + ", 1 = unchanged; a level v becomes 255 (v/255)^(1/G)")
        ->check(CLI::Range(gamma.min, gamma.max));
    // With ',' as delimiter and three expected values, "--hsv 10,-5,0" fills hsv with {10, -5, 0};
    // the per-value ranges differ, so they are checked in the callback.
    cmd->add_option("--hsv", a.hsv,
                    "Offsets of hue (degrees, " + Range(Declared(EffectId::HSV, "hue")) + ") and of saturation and value (" +
                        Range(Declared(EffectId::HSV, "value")) + ", percent of full scale); 0,0,0 = unchanged")
        ->delimiter(',')
        ->expected(3)
        ->type_name("H,S,V");
    cmd->add_flag("--equalize", a.equalize, "Equalise each channel's histogram over all levels");
    cmd->add_option("--sharpen", a.sharpen,
                    "Unsharp mask: amount in percent (" + Range(Declared(EffectId::Sharpen, "amount")) +
                        ") and radius in pixels (" + Range(Declared(EffectId::Sharpen, "radius")) + "); amount 0 = unchanged")
        ->delimiter(',')
        ->expected(2)
        ->type_name("AMOUNT,RADIUS");

    // Runs after parsing: it validates and then stores the deferred work in run, which is captured
    // by reference and must still exist then.
    cmd->callback([&run] {
        // Giving no adjustment at all is treated as a usage error instead of copying the image
        // unchanged.
        if (!a.contrast && !a.brightness && !a.gamma && a.hsv.empty() && !a.equalize && a.sharpen.empty())
            throw CLI::ValidationError("adjust", "nothing to do: give at least one of --contrast, --brightness, "
                                                 "--gamma, --hsv, --equalize, --sharpen");
        if (!a.hsv.empty())
            RequireInRange("--hsv", EffectId::HSV, {"hue", "saturation", "value"}, a.hsv);
        if (!a.sharpen.empty())
            RequireInRange("--sharpen", EffectId::Sharpen, {"amount", "radius"}, a.sharpen);
        // Captures nothing because a is static; the steps are built in the fixed order contrast,
        // gamma, HSV, equalisation, sharpen, whatever order the options were given in.
        run = [] {
            std::vector<EffectSettings> steps;
            // One Contrast step carries both values, and an absent one becomes 0; for example,
            // --brightness 20 alone gives contrast 0 and brightness 20.
            if (a.contrast || a.brightness) {
                EffectSettings s = EffectSettings::Defaults(EffectId::Contrast);
                s.Set("contrast", a.contrast.value_or(0));
                s.Set("brightness", a.brightness.value_or(0));
                steps.push_back(s);
            }
            if (a.gamma) {
                EffectSettings s = EffectSettings::Defaults(EffectId::Gamma);
                s.Set("gamma", *a.gamma);
                steps.push_back(s);
            }
            if (!a.hsv.empty()) {
                EffectSettings s = EffectSettings::Defaults(EffectId::HSV);
                // The three values replace the defaults in the order hue, saturation, value, the
                // order RequireInRange checked.
                s.values = a.hsv;
                steps.push_back(s);
            }
            if (a.equalize)
                steps.push_back(EffectSettings::Defaults(EffectId::Equalization));
            if (!a.sharpen.empty()) {
                EffectSettings s = EffectSettings::Defaults(EffectId::Sharpen);
                s.values = a.sharpen;
                steps.push_back(s);
            }
            // The output name is checked before the input is loaded, so an unwritable format fails
            // before any work is done.
            RequireWritableFormat(a.out, "the output name");
            SetStopNote("the output file was not written");
            Bitmap image = LoadImageFile(a.in);
            imageops::Progress progress;
            // All steps run inside one RunWithProgress call, so a single watcher draws the bar and
            // passes on stop requests for the whole chain.
            RunWithProgress(progress, [&] {
                for (const EffectSettings& s : steps)
                    effects::ApplyEffect(image, s, nullptr, &progress);
            });
            // A stop that arrived during the last step prevents the save.
            ThrowIfInterrupted();
            SaveImageFile(image, a.out);
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
