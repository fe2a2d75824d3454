// Scanner access: what the scanner dialog, the acquire commands and `vireo scan` need of a
// scanner, and nothing more. `ScannerAccess` is the door to the devices (SaneScanner opens it
// onto SANE); `ScanParams` is one document's own scanner settings, edited by the dialog and
// negotiated with the device through a ScannerAccess. No GUI types here.
#pragma once

#include "Bitmap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vireo {

// A failure of the scanner or of its driver, in a sentence for the user.
class ScannerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A scan stopped at the user's request.
class ScanCancelled : public std::runtime_error {
public:
    ScanCancelled() : std::runtime_error("The scan was cancelled.") {}
};

struct ScannerSource {
    std::string device;  // the name the driver knows it by, e.g. "test:0" or "net:host:genesys:..."
    std::string vendor;
    std::string model;
    std::string type;    // "flatbed scanner", "virtual device", ...
    // Device name, then vendor and model, as the source lists show it: the name first, so
    // that two scanners of the same model can be told apart in a narrow list.
    [[nodiscard]] std::string Label() const;
};

// Pixel types by number, as the dialog's "Colors:" list knows them.
enum PixelType : int {
    PixelBlackWhite = 0,
    PixelGray = 1,
    PixelRgb = 2,
};
// "Black&White", "GrayScale", "RGB"; an empty text for any other number.
[[nodiscard]] std::string PixelTypeName(int pixelType);

// Frame sides in the order the dialog edits them.
enum FrameSide : int { FrameLeft = 0, FrameTop = 1, FrameRight = 2, FrameBottom = 3 };

constexpr double kMillimetresPerInch = 25.4;
[[nodiscard]] inline double InchesToMillimetres(double inches) { return inches * kMillimetresPerInch; }
[[nodiscard]] inline double MillimetresToInches(double mm) { return mm / kMillimetresPerInch; }

// What a document asks of the device before negotiating or scanning. Unset values leave
// the device's own.
struct ScanSettings {
    std::optional<int> pixelType;
    std::optional<double> xResolution;
    std::optional<double> yResolution;
    // With the frame disabled the whole scan area is used; unset leaves the area alone.
    std::optional<bool> frameEnabled;
    std::array<double, 4> frameInches{};  // left, top, right, bottom
    // Where the paper comes from, as the device names it ("Flatbed", "Automatic Document
    // Feeder", ...); chosen first, since it can change the other options.
    std::optional<std::string> source;
    // Bits per sample of grey and colour scans: 8 or 16.
    std::optional<int> depth;
    // Any other option of the device by its name, with its value as text; set in this order
    // after the source and before everything else.
    std::vector<std::pair<std::string, std::string>> options;
    // Scan page after page until the feeder is empty, instead of one image.
    bool allPages = false;
    // A scan that receives nothing for this long is given up.
    double timeoutSeconds = 30;
    // Read the image in large buffers; without, one row at a time, so that each row is
    // passed on as soon as the device sends it.
    bool buffered = true;
};

// What the device holds after negotiation, read back from it.
struct ScanCapabilities {
    std::vector<int> pixelTypes;  // those the device offers, in its own order
    int pixelType = PixelRgb;
    double xResolution = 0;
    double yResolution = 0;
    bool hasFrame = false;
    std::array<double, 4> frameInches{};
    std::array<double, 4> maxFrameInches{};  // the whole scan area
    // The step of the area's edges in inches (0 where any edge can be had).
    double frameStepInches = 0;
    std::vector<std::string> sources;  // the source option's choices, empty without one
    std::string source;
};

// One option of a device, as its driver describes it; values are numbers (booleans 0 or 1,
// integers, fixed-point values as doubles) or a text.
struct ScanOption {
    enum class Kind { Bool, Int, Fixed, String, Button };
    enum class Constraint { None, Range, NumberList, StringList };
    enum class Unit { None, Pixel, Bit, Millimetre, Dpi, Percent, Microsecond };

    int index = 0;
    std::string name;
    std::string title;
    std::string description;
    std::string group;  // title of the group the driver puts it in
    Kind kind = Kind::Int;
    Unit unit = Unit::None;
    int count = 1;  // values held (arrays hold several)
    Constraint constraint = Constraint::None;
    double min = 0, max = 0, step = 0;
    std::vector<double> numbers;      // allowed values of a number list
    std::vector<std::string> texts;   // allowed values of a string list
    bool active = true;
    bool settable = true;
    bool advanced = false;

    std::vector<double> value;  // current numeric value(s)
    std::string text;           // current text

    // The nearest value the constraint allows.
    [[nodiscard]] double Clamp(double v) const;
};

// One notification of a running scan. Every notification names its job, so one of a scan
// that has been given up can be told apart and dropped.
struct ScanEvent {
    // A scan of all pages sends Started, Rows... and Page for each page; Finished then has no image.
    enum class Kind { Started, Rows, Page, Finished, Failed, Cancelled };
    std::uint64_t job = 0;
    Kind kind = Kind::Started;
    int percent = 0;
    // Started: the image's size and format (height -1 when the device does not know it).
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Bgr24;
    // Rows: rows firstRow.. of the image, already in the final format, `stride` bytes each.
    int firstRow = 0;
    int rowCount = 0;
    int stride = 0;
    std::vector<std::uint8_t> rows;
    // Finished or Page: the whole image, and the resolution it was scanned at (0 unknown).
    std::shared_ptr<Bitmap> image;
    double xResolution = 0;
    double yResolution = 0;
    // With a 16-bit depth, every sample at full depth: three a pixel (grey repeated), row by row.
    std::shared_ptr<std::vector<std::uint16_t>> deepSamples;
    // Failed: what went wrong, in a sentence.
    std::string message;
};
using ScanEventSink = std::function<void(const ScanEvent&)>;

// The devices. Calls may come from any thread; the sink of a scan is called on the
// implementation's own thread and must not block.
class ScannerAccess {
public:
    virtual ~ScannerAccess() = default;

    [[nodiscard]] virtual std::vector<ScannerSource> Sources() = 0;
    // Sets what `wanted` asks for (each value brought into the device's range), then reads
    // back what the device holds.
    [[nodiscard]] virtual ScanCapabilities Negotiate(const std::string& device, const ScanSettings& wanted) = 0;
    // Every option of the device, in the driver's order.
    [[nodiscard]] virtual std::vector<ScanOption> Options(const std::string& device) = 0;
    // Sets one option (a number list for numeric options, `text` for strings; buttons take
    // nothing) and returns all options as they stand afterwards.
    virtual std::vector<ScanOption> SetOption(const std::string& device, int index, const std::vector<double>& value,
                                              const std::string& text) = 0;
    // Starts a scan and returns its job number; the sink hears Started, Rows..., then one of
    // Finished, Failed or Cancelled.
    virtual std::uint64_t StartScan(const std::string& device, const ScanSettings& settings, ScanEventSink sink) = 0;
    // Asks a running scan to stop; it stops before its next read. Unknown jobs are ignored.
    virtual void CancelScan(std::uint64_t job) = 0;
};

// Runs a scan to its end on the calling thread: `progress` hears each percentage, `cancel`
// is asked about ten times a second whether to stop. Throws ScanCancelled or ScannerError.
[[nodiscard]] Bitmap ScanToBitmap(ScannerAccess& access, const std::string& device, const ScanSettings& settings,
                                  const std::function<void(int)>& progress = {},
                                  const std::function<bool()>& cancel = {});

// The same for every page a scan delivers (one, or all the feeder holds when the settings
// ask for all pages): `page` hears each Page or Finished event with its image, in order.
// Returns the number of pages.
int ScanPages(ScannerAccess& access, const std::string& device, const ScanSettings& settings,
              const std::function<void(const ScanEvent&)>& page, const std::function<void(int)>& progress = {},
              const std::function<bool()>& cancel = {});

// One document's scanner settings: the chosen source, the flags, the frame, resolutions and
// pixel type, and the application identity presented to the driver.
class ScanParams {
public:
    static constexpr std::size_t kIdentityLength = 32;

    // The identity: each text keeps at most 32 characters.
    void SetVersionInfo(const std::string& s) { versionInfo_ = Clip(s); }
    void SetManufacturer(const std::string& s) { manufacturer_ = Clip(s); }
    void SetProductFamily(const std::string& s) { productFamily_ = Clip(s); }
    void SetProductName(const std::string& s) { productName_ = Clip(s); }
    [[nodiscard]] const std::string& VersionInfo() const { return versionInfo_; }
    [[nodiscard]] const std::string& Manufacturer() const { return manufacturer_; }
    [[nodiscard]] const std::string& ProductFamily() const { return productFamily_; }
    [[nodiscard]] const std::string& ProductName() const { return productName_; }

    // Sources as last listed; selection by position in that list. Listing again keeps the
    // selected device wherever it now stands; without one, it selects `preferredDevice`
    // when that is listed.
    const std::vector<ScannerSource>& ListSources(ScannerAccess& access);
    std::string preferredDevice;
    [[nodiscard]] const std::vector<ScannerSource>& Sources() const { return sources_; }
    [[nodiscard]] int SelectedSource() const { return selected_; }
    // Selects the source at `position` of the last list (-1 for none); out of range throws.
    void SelectSource(int position);
    // The selected source's device name; throws "No scanner found" without one.
    [[nodiscard]] std::string SelectedDevice() const;

    bool showSettingsUI = false;      // show the scanner's settings before scanning
    bool progressIndicators = false;  // the driver shows its own progress
    bool bufferedTransfer = true;     // transfer through memory buffers
    bool frameEnabled = false;

    [[nodiscard]] double Frame(int side) const { return frame_.at(static_cast<std::size_t>(side)); }
    // The whole scan area of the device, as last read from it (all zero before).
    [[nodiscard]] const std::array<double, 4>& MaxFrame() const { return maxFrame_; }
    void SetFrame(int side, double inches) { frame_.at(static_cast<std::size_t>(side)) = inches; }
    double xResolution = 0;
    double yResolution = 0;

    // Where the paper comes from (empty: the device's own choice), and the choices offered.
    std::string source;
    [[nodiscard]] const std::vector<std::string>& SourceChoices() const { return sourceChoices_; }

    [[nodiscard]] const std::vector<int>& PixelTypes() const { return pixelTypes_; }
    // Position of a pixel type in the list, -1 when the device does not offer it.
    [[nodiscard]] int IndexOfPixelType(int pixelType) const;
    int pixelType = PixelRgb;

    // What a scan with these settings asks of the device.
    [[nodiscard]] ScanSettings Settings() const;
    // Negotiates the current settings with the selected source and takes back what it holds.
    void Update(ScannerAccess& access);
    // Takes the device's values without asking for any.
    void ReadCapabilities(ScannerAccess& access);

private:
    static std::string Clip(const std::string& s);
    void Take(const ScanCapabilities& caps);

    std::string versionInfo_, manufacturer_, productFamily_, productName_;
    std::vector<ScannerSource> sources_;
    int selected_ = -1;
    std::array<double, 4> frame_{};
    std::array<double, 4> maxFrame_{};
    std::vector<int> pixelTypes_;
    std::vector<std::string> sourceChoices_;
};

} // namespace vireo
