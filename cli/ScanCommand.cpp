// vireo scan: lists the scanners SANE reaches, or scans one image (or every page of a
// document feeder) into files through the same scanner layer as the workbench's Acquire.
#include "CliSupport.h"
#include "Commands.h"
#include "ImageFile.h"
#include "SaneScanner.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

// The unit only changes how --area is read and how areas are printed; ScanSettings always holds
// inches.
enum class Unit { Inch, Millimetre };

// The fields bound to the scan options. resolution, mode, depth and source reach ScanSettings only
// when their option was counted, so an unset one leaves the device's own value.
struct ScanArgs {
    bool list = false;
    std::string out;
    std::string batch;
    std::string device;
    std::string source;
    double resolution = 0;
    int mode = PixelRgb;
    int depth = 8;
    std::vector<double> area;
    Unit unit = Unit::Inch;
    std::vector<std::string> options;
    // Taken from a default ScanSettings, so the default shown in the help is the one the scanner
    // layer uses.
    double timeout = ScanSettings{}.timeoutSeconds;
};

// Uses the default stream precision of six significant digits: 8.5 gives "8.5", and 1.0/3 gives
// "0.333333".
std::string Number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// The four edges in inches, rescaled for millimetres and followed by the unit. For example,
// {0,0,8.5,11} in inches gives "0,0,8.5,11 in".
std::string AreaText(const std::array<double, 4>& inches, Unit unit)
{
    const double scale = unit == Unit::Inch ? 1 : kMillimetresPerInch;
    std::string text;
    for (double edge : inches)
        text += (text.empty() ? "" : ",") + Number(edge * scale);
    return text + (unit == Unit::Inch ? " in" : " mm");
}

// Refuses text that is not a number, as well as NaN, infinities, 0 and negatives. An empty string
// is returned for a valid value.
CLI::Validator FinitePositive()
{
    return CLI::Validator(
        [](std::string& input) -> std::string {
            double v = 0;
            if (!CLI::detail::lexical_cast(input, v))
                return "\"" + input + "\" is not a number";
            if (!std::isfinite(v) || v <= 0)
                return "\"" + input + "\" is not a finite number greater than 0";
            return {};
        },
        "", "");
}

// The file name of page `number` of a batch: the pattern's one printf conversion of an
// integer (%d, %03d, ...) replaced by the number; "%%" stands for "%".
std::string PageName(const std::string& pattern, int number)
{
    // Worked example: "page%03d.png" with 7. The '%' is followed by '0', so zeros is set; the
    // width is 3 and the next character is 'd'. "7" is padded to "007", and the result is
    // "page007.png". "%5d" pads with spaces instead, and a number longer than the width is not
    // cut.
    std::string out;
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        if (zeros)
            ++j;
        int width = 0;
        // Width stops growing at 100, so a long run of digits cannot overflow the int; the check
        // below then refuses it.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || width >= 100)
            throw UsageError("--batch \"" + pattern + "\" has a % that is not %d, %3d or %03d (write %% for a %)");
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<std::size_t>(width) - digits.size(), zeros ? '0' : ' ');
        out += digits;
        ++conversions;
        i = j;
    }
    // Zero conversions would give every page the same file name, and two or more would repeat the
    // number; both are refused.
    if (conversions != 1)
        throw UsageError("--batch \"" + pattern + "\" needs one %d (or %03d) where the page number goes");
    return out;
}

// Refuses, before anything is scanned, an output in a folder that cannot take it.
void RequireWritableFolder(const std::string& fileName)
{
    // A bare file name has an empty parent, which stands for the current folder.
    std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw std::runtime_error("cannot write \"" + fileName + "\": the folder \"" + folder.string() +
                                 "\" does not exist");
    // Creating a file in a folder needs both write and search permission on it. errno is set by
    // the failed access call.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw std::runtime_error("cannot write \"" + fileName + "\" into the folder \"" + folder.string() +
                                 "\": " + std::strerror(errno));
}

// Refuses values the device would silently change: a resolution it does not offer, an area
// reaching past its scan area. An area the device can only approach to its own step is
// taken, and the area it will scan is said.
void RequireDeviceKeeps(const ScanSettings& asked, const ScanCapabilities& got, Unit unit)
{
    constexpr double kSame = 1e-4;  // SANE's fixed-point numbers hold about 1/65536
    // Checked only when a resolution was asked for. got holds what the device settled on after
    // negotiation.
    if (asked.xResolution && std::abs(got.xResolution - *asked.xResolution) > kSame)
        throw UsageError("the scanner cannot scan at " + Number(*asked.xResolution) + " dpi (it offers " +
                         Number(got.xResolution) + " dpi instead)");
    // With no area asked for, there is nothing more to check.
    if (!asked.frameEnabled || !*asked.frameEnabled)
        return;
    if (!got.hasFrame)
        throw UsageError("this scanner cannot limit the scan to an area");
    // Half a device step plus kSame. For example, a step of 0.01 in gives a tolerance of 0.0051
    // in.
    const double tolerance = got.frameStepInches / 2 + kSame;
    // Sides 0 and 1, left and top, may not fall below the device's minimum; sides 2 and 3, right
    // and bottom, may not go above its maximum.
    for (int side = 0; side < 4; ++side) {
        const bool low = side < 2;
        const double edge = asked.frameInches[side], limit = got.maxFrameInches[side];
        if (low ? edge < limit - tolerance : edge > limit + tolerance)
            throw UsageError("the area reaches past the scanner's scan area, which is " +
                             AreaText(got.maxFrameInches, unit));
    }
    bool moved = false;
    for (int side = 0; side < 4; ++side) {
        const double off = std::abs(got.frameInches[side] - asked.frameInches[side]);
        // An edge the device moved by more than a step's rounding plus 0.01 in is refused rather
        // than scanned.
        if (off > tolerance + 0.01)
            throw UsageError("the scanner cannot scan the area " + AreaText(asked.frameInches, unit) +
                             " (it offers " + AreaText(got.frameInches, unit) + ")");
        // Smaller moves are accepted, but any move beyond kSame is reported on stderr with the
        // area the device will actually scan.
        moved = moved || off > kSame;
    }
    if (moved)
        std::fprintf(stderr, "vireo: the scanner's steps give the area %s\n", AreaText(got.frameInches, unit).c_str());
}

// Saves one scanned page: at 16 bits where the scan has them, with its resolution.
void SavePage(const ScanEvent& page, const std::string& fileName)
{
    // The resolution is stored only when both directions are known. When deepSamples is present,
    // the page is written through SaveDeep with its 16-bit samples.
    SaveOptions options;
    if (page.xResolution > 0 && page.yResolution > 0)
        options.resolution = {page.xResolution, page.yResolution};
    if (page.deepSamples)
        ImageFile::SaveDeep(DeepImage{page.image->Width(), page.image->Height(), *page.deepSamples}, fileName,
                            options);
    else
        ImageFile::Save(*page.image, fileName, options);
}

} // namespace

void AddScanCommand(CLI::App& app, Runner& run)
{
    // Static, for the same reason as in the noise command: the bindings and the callback use `a`
    // after this function returns.
    static ScanArgs a;
    CLI::App* cmd = app.add_subcommand(
        "scan", "Scan an image with a scanner reached through SANE (local, or shared on the network with saned)");
    auto* list = cmd->add_flag("--list", a.list, "Print the scanners: device name, then vendor and model");
    auto* out = cmd->add_option("OUT", a.out, "Where to write the scan; its extension chooses the format");
    auto* batch = cmd->add_option("--batch", a.batch,
                                  "Scan every page in the document feeder, page N into PATTERN with its %d "
                                  "(or %03d) replaced by N (a flatbed gives one page)")
                      ->type_name("PATTERN");
    auto* device = cmd->add_option("--device", a.device, "Device name as --list prints it (default: the first one)");
    auto* source = cmd->add_option("--source", a.source, "Where the paper comes from, as the device names it "
                                                         "(\"Flatbed\", \"Automatic Document Feeder\", ...)");
    auto* resolution = cmd->add_option("--resolution", a.resolution, "Dots per inch, across and down")
                           ->check(FinitePositive())
                           ->type_name("DPI");
    const std::map<std::string, int> modes{{"lineart", PixelBlackWhite}, {"gray", PixelGray}, {"color", PixelRgb}};
    auto* mode = cmd->add_option("--mode", a.mode, "lineart (1 bit), gray or color (default: color)")
                     ->type_name("MODE")
                     ->transform(ChoiceOf(modes));
    const std::map<std::string, int> depths{{"8", 8}, {"16", 16}};
    auto* depth = cmd->add_option("--depth", a.depth,
                                  "Bits per sample of gray and color scans: 8 or 16 (16 is written at 16 bits "
                                  "to PNG and TIFF only; default: 8)")
                      ->type_name("BITS")
                      ->transform(ChoiceOf(depths));
    auto* area = cmd->add_option("--area", a.area, "Scan only this area: its left, top, right and bottom edges")
                     ->delimiter(',')
                     ->expected(4)
                     ->type_name("L,T,R,B");
    const std::map<std::string, Unit> units{{"in", Unit::Inch}, {"mm", Unit::Millimetre}};
    auto* unit = cmd->add_option("--unit", a.unit, "Unit of --area: in or mm (default: in)")
                     ->type_name("UNIT")
                     ->transform(ChoiceOf(units));
    auto* option = cmd->add_option("--option", a.options,
                                   "Set any other option of the device by its name (as scanimage -A lists it); "
                                   "may be given several times")
                       ->type_name("NAME=VALUE")
                       ->allow_extra_args(false);
    auto* timeout =
        cmd->add_option("--timeout", a.timeout, "Give up when the scanner sends nothing for this many seconds")
            ->check(FinitePositive())
            ->type_name("SECONDS")
            ->capture_default_str();
    // --unit needs --area, OUT and --batch cannot be used together, and --list refuses every
    // option that only a scan reads.
    unit->needs(area);
    out->excludes(batch);
    list->excludes(out, batch, device, source, resolution, mode, depth, area, unit, option, timeout);

    // The option pointers are captured so that their counts can be read once parsing has finished.
    cmd->callback([&run, mode, resolution, depth, source] {
        // Without --list, a scan must be given somewhere to go.
        if (!a.list && a.out.empty() && a.batch.empty())
            throw CLI::RequiredError("OUT or --batch");
        // Edges must be finite, with left below right and top below bottom. For example, 1,1,1,2
        // is refused because right equals left.
        if (!a.area.empty()) {
            for (double edge : a.area)
                if (!std::isfinite(edge))
                    throw CLI::ValidationError("--area", "needs four finite numbers");
            const double l = a.area[0], t = a.area[1], r = a.area[2], b = a.area[3];
            if (l < 0 || t < 0 || r <= l || b <= t)
                throw CLI::ValidationError("--area", "needs 0 <= left < right and 0 <= top < bottom");
        }
        std::vector<std::pair<std::string, std::string>> named;
        // Each value is split at its first '=', so "a=b=c" gives the name "a" and the value "b=c".
        // An empty name is refused, but an empty value is allowed.
        for (const std::string& o : a.options) {
            const auto eq = o.find('=');
            if (eq == std::string::npos || eq == 0)
                throw CLI::ValidationError("--option", "\"" + o + "\" is not NAME=VALUE");
            named.emplace_back(o.substr(0, eq), o.substr(eq + 1));
        }
        if (a.list) {
            // Prints one line per scanner, tab-separated: device name, then vendor and model, then
            // type.
            run = [] {
                SaneScanner sane;
                std::string text;
                for (const ScannerSource& s : sane.Sources())
                    text += s.device + "\t" + s.vendor + " " + s.model + "\t" + s.type + "\n";
                WriteOut(text);
                return ExitOk;
            };
            return;
        }
        // The counts are read now and copied into `run`, because the options are only read later
        // when the work runs.
        const bool modeGiven = mode->count() > 0;
        const bool resolutionGiven = resolution->count() > 0;
        const bool depthGiven = depth->count() > 0;
        const bool sourceGiven = source->count() > 0;
        run = [modeGiven, resolutionGiven, depthGiven, sourceGiven, named] {
            const bool batch = !a.batch.empty();
            // In batch mode, the name of page 1 is built up front, so a bad pattern or format is
            // refused before the scanner is opened.
            const std::string first = batch ? PageName(a.batch, 1) : a.out;
            RequireWritableFormat(first, batch ? "the --batch pattern" : "the output name");
            // Checked only when --depth was given; otherwise the device's own depth is used.
            if (depthGiven && a.depth == 16 && !ImageFile::SavesDeep(first))
                throw UsageError("16-bit scans are written to PNG and TIFF files only");
            if (depthGiven && a.depth == 16 && modeGiven && a.mode == PixelBlackWhite)
                throw UsageError("--depth 16 needs --mode gray or color");
            RequireWritableFolder(first);
            SaneScanner sane;
            std::string device = a.device;
            // Without --device, the first scanner SANE lists is used; an empty list ends the
            // command with an error.
            if (device.empty()) {
                const auto sources = sane.Sources();
                if (sources.empty())
                    throw ScannerError("No scanner found.");
                device = sources.front().device;
            }
            ScanSettings settings;
            // The pixel type is always set; colour is used when --mode was not given.
            settings.pixelType = modeGiven ? a.mode : PixelRgb;
            if (resolutionGiven)
                settings.xResolution = settings.yResolution = a.resolution;
            if (!a.area.empty()) {
                settings.frameEnabled = true;
                for (int side = 0; side < 4; ++side)
                    settings.frameInches[side] =
                        a.unit == Unit::Inch ? a.area[side] : MillimetresToInches(a.area[side]);
            } else {
                settings.frameEnabled = false;
            }
            if (sourceGiven)
                settings.source = a.source;
            if (depthGiven)
                settings.depth = a.depth;
            settings.options = named;
            settings.allPages = batch;
            settings.timeoutSeconds = a.timeout;
            // The settings are negotiated and checked before any page is scanned, so a refused
            // resolution or area writes no file.
            RequireDeviceKeeps(settings, sane.Negotiate(device, settings), a.unit);
            // The note to show if the scan is stopped; in batch mode it is updated after each
            // page.
            SetStopNote(batch ? "the page being scanned was not written" : "the output file was not written");
            int pages = 0;
            try {
                ScanPages(
                    sane, device, settings,
                    [&](const ScanEvent& page) {
                        ThrowIfInterrupted();
                        ShowProgress(0);
                        // Pages are numbered from 1, with `pages` counting those already saved.
                        const std::string name = batch ? PageName(a.batch, pages + 1) : a.out;
                        SavePage(page, name);
                        ++pages;
                        if (batch) {
                            // Each batch file name goes to stdout once its page is saved, so
                            // stopping leaves a list of the pages already written.
                            WriteOut(name + "\n");
                            SetStopNote(std::to_string(pages) + (pages == 1 ? " page was" : " pages were") +
                                        " written; the page being scanned was not");
                        }
                    },
                    ShowProgress, InterruptRequested);
            } catch (const ScanCancelled&) {
                // Progress is cleared on every exit path. A cancelled scan becomes Interrupted,
                // and any other failure is rethrown unchanged.
                ShowProgress(0);
                throw Interrupted();
            } catch (...) {
                ShowProgress(0);
                throw;
            }
            ShowProgress(0);
            // Catches an interrupt that arrives after the last page has been saved.
            ThrowIfInterrupted();
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
