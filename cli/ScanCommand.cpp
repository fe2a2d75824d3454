// vireo scan: lists the scanners SANE reaches, or scans one image into a file through the
// same scanner layer as the workbench's Acquire.
#include "CliSupport.h"
#include "Commands.h"
#include "ImageFile.h"
#include "SaneScanner.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vireo::cli {

namespace {

enum class Unit { Inch, Millimetre };

struct ScanArgs {
    bool list = false;
    std::string out;
    std::string device;
    double resolution = 0;
    int mode = PixelRgb;
    std::vector<double> area;
    Unit unit = Unit::Inch;
};

std::string Number(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Refuses values the device would silently change: a resolution it does not offer, an area
// reaching past its scan area.
void RequireDeviceKeeps(const ScanSettings& asked, const ScanCapabilities& got, Unit unit)
{
    if (asked.xResolution && std::abs(got.xResolution - *asked.xResolution) >= 0.5)
        throw UsageError("the scanner cannot scan at " + Number(*asked.xResolution) + " dpi (it offers " +
                         Number(got.xResolution) + " dpi instead)");
    if (asked.frameEnabled && *asked.frameEnabled) {
        if (!got.hasFrame)
            throw UsageError("this scanner cannot limit the scan to an area");
        for (int side = 0; side < 4; ++side)
            if (std::abs(got.frameInches[side] - asked.frameInches[side]) > 0.01) {
                const double scale = unit == Unit::Inch ? 1 : kMillimetresPerInch;
                const char* name = unit == Unit::Inch ? " in" : " mm";
                throw UsageError("the area reaches past the scanner's scan area, which is " +
                                 Number(got.maxFrameInches[FrameRight] * scale) + " x " +
                                 Number(got.maxFrameInches[FrameBottom] * scale) + name);
            }
    }
}

} // namespace

void AddScanCommand(CLI::App& app, Runner& run)
{
    static ScanArgs a;
    CLI::App* cmd = app.add_subcommand(
        "scan", "Scan an image with a scanner reached through SANE (local, or shared on the network with saned)");
    auto* list = cmd->add_flag("--list", a.list, "Print the scanners: device name, then vendor and model");
    auto* out = cmd->add_option("OUT", a.out, "Where to write the scan; its extension chooses the format");
    auto* device = cmd->add_option("--device", a.device, "Device name as --list prints it (default: the first one)");
    auto* resolution = cmd->add_option("--resolution", a.resolution, "Dots per inch, across and down")
                           ->check(CLI::PositiveNumber)
                           ->type_name("DPI");
    const std::map<std::string, int> modes{{"lineart", PixelBlackWhite}, {"gray", PixelGray}, {"color", PixelRgb}};
    auto* mode = cmd->add_option("--mode", a.mode, "lineart (1 bit), gray or color (default: color)")
                     ->type_name("MODE")
                     ->transform(ChoiceOf(modes));
    auto* area = cmd->add_option("--area", a.area, "Scan only this area: its left, top, right and bottom edges")
                     ->delimiter(',')
                     ->expected(4)
                     ->type_name("L,T,R,B");
    const std::map<std::string, Unit> units{{"in", Unit::Inch}, {"mm", Unit::Millimetre}};
    auto* unit = cmd->add_option("--unit", a.unit, "Unit of --area: in or mm (default: in)")
                     ->type_name("UNIT")
                     ->transform(ChoiceOf(units));
    unit->needs(area);
    list->excludes(out, device, resolution, mode, area, unit);

    cmd->callback([&run, mode, resolution] {
        if (!a.list && a.out.empty())
            throw CLI::RequiredError("OUT");
        if (!a.area.empty()) {
            const double l = a.area[0], t = a.area[1], r = a.area[2], b = a.area[3];
            if (l < 0 || t < 0 || r <= l || b <= t)
                throw CLI::ValidationError("--area", "needs 0 <= left < right and 0 <= top < bottom");
        }
        if (a.list) {
            run = [] {
                SaneScanner sane;
                for (const ScannerSource& s : sane.Sources())
                    std::printf("%s\t%s %s\t%s\n", s.device.c_str(), s.vendor.c_str(), s.model.c_str(),
                                s.type.c_str());
                return ExitOk;
            };
            return;
        }
        const bool modeGiven = mode->count() > 0;
        const bool resolutionGiven = resolution->count() > 0;
        run = [modeGiven, resolutionGiven] {
            RequireWritableFormat(a.out, "the output name");
            SaneScanner sane;
            std::string device = a.device;
            if (device.empty()) {
                const auto sources = sane.Sources();
                if (sources.empty())
                    throw ScannerError("No scanner found.");
                device = sources.front().device;
            }
            ScanSettings settings;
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
            RequireDeviceKeeps(settings, sane.Negotiate(device, settings), a.unit);
            SetStopNote("the output file was not written");
            Bitmap image;
            try {
                image = ScanToBitmap(sane, device, settings, ShowProgress, InterruptRequested);
            } catch (const ScanCancelled&) {
                ShowProgress(0);
                throw Interrupted();
            } catch (...) {
                ShowProgress(0);
                throw;
            }
            ShowProgress(0);
            ThrowIfInterrupted();
            ImageFile::Save(image, a.out);
            return ExitOk;
        };
    });
}

} // namespace vireo::cli
