// vireo vmf and vireo amf: the filters on one image file.
#include "CliSupport.h"
#include "Commands.h"
#include "FilterParameters.h"
#include "ImageFile.h"

#include <string>
#include <vector>

namespace vireo::cli {

namespace {

// What the two filter commands share.
struct FilterArgs {
    std::string in;
    std::string out;
    int mask = params::ScriptMaskSize.initial;
    int passes = params::Passes.initial;
    std::vector<int> rect;
    std::string toFile;
};

CLI::Range RangeOf(const params::IntRange& r) { return CLI::Range(r.min, r.max); }

void AddCommonOptions(CLI::App& cmd, FilterArgs& a)
{
    cmd.add_option("IN", a.in, "Image to filter")->required();
    cmd.add_option("OUT", a.out, "Where to write the result; its extension chooses the format")->required();
    cmd.add_option("--mask", a.mask, "Mask size n: the window is (2n+1) x (2n+1) pixels")
        ->check(RangeOf(params::ScriptMaskSize))
        ->capture_default_str();
    cmd.add_option("--passes", a.passes, "Number of passes")->check(RangeOf(params::Passes))->capture_default_str();
    cmd.add_option("--rect", a.rect,
                   "Filter only columns X1..X2 and rows Y1..Y2 (inclusive); the window is clamped to the rectangle")
        ->delimiter(',')
        ->expected(4)
        ->type_name("X1,Y1,X2,Y2");
    cmd.add_option("--to-file", a.toFile,
                   "Also write the image after every pass, to NAME with _A=<mask>_Iter=<pass> before its extension")
        ->type_name("NAME");
}

FilterSettings SettingsOf(const FilterArgs& a, int norm)
{
    FilterSettings s;
    s.passes = a.passes;
    s.norm = static_cast<std::uint8_t>(norm);
    s.maskSize = static_cast<std::uint8_t>(a.mask);
    s.toFile = !a.toFile.empty();
    s.fileName = a.toFile;
    return s;
}

} // namespace

void AddFilterCommands(CLI::App& app, Runner& run)
{
    static FilterArgs vmf;
    static int norm = params::Norm.initial;
    static bool general = false;
    CLI::App* v = app.add_subcommand("vmf", "Vector median filter");
    AddCommonOptions(*v, vmf);
    v->add_option("--norm", norm, params::NormHelp)
        ->check(RangeOf(params::Norm))
        ->capture_default_str();
    v->add_flag("--general", general,
                "With mask size 1 on the whole image, run the general filter instead of the fast 3x3 one");
    v->callback([&run] {
        run = [] {
            const FilterSettings settings = SettingsOf(vmf, norm);
            TransformImage(vmf.in, vmf.out, vmf.rect, vmf.toFile, [&](TImageEnProcColor& e, const OptionalRect& rect) {
                if (general && !rect && settings.maskSize == params::FastMaskSize)
                    e.VectorMedianFilter(settings.passes, settings.norm, settings.maskSize, settings.toFile,
                                         settings.fileName);
                else
                    RunVectorMedianFilter(e, settings, rect);
            });
            return ExitOk;
        };
    });

    static FilterArgs amf;
    CLI::App* m = app.add_subcommand("amf", "Arithmetic mean filter");
    AddCommonOptions(*m, amf);
    m->callback([&run] {
        run = [] {
            const FilterSettings settings = SettingsOf(amf, params::Norm.initial);
            TransformImage(amf.in, amf.out, amf.rect, amf.toFile, [&](TImageEnProcColor& e, const OptionalRect& rect) {
                RunArithmeticMeanFilter(e, settings, rect);
            });
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
