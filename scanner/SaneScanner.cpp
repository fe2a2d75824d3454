/*
 * Drives scanners through the SANE library from one dedicated worker thread. Each public
 * SaneScanner call turns its work into a task on Worker's queue, and every call except StartScan
 * waits for the result. On the worker, Device reads and writes the options of one open handle,
 * mapping pixel types, resolutions, frame edges and sources onto the driver's named options.
 * FrameAssembler turns the bytes sane_read returns into Bitmap rows. Handles are cached per device
 * name and closed after an I/O failure or a cancelled scan, so the next call reopens them, and a
 * scan reports through its sink with Started and Rows events, then a last Finished, Cancelled or
 * Failed one.
 */
#include "SaneScanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace vireo {

// Each known status gets a fixed sentence. An unknown code keeps its number, so status 42 reads
// "The scanner reported an unknown status (42).".
std::string SaneStatusMessage(int status)
{
    switch (status) {
    case SANE_STATUS_GOOD: return "The scanner reported success.";
    case SANE_STATUS_UNSUPPORTED: return "The scanner does not support this operation.";
    case SANE_STATUS_CANCELLED: return "The scan was cancelled.";
    case SANE_STATUS_DEVICE_BUSY: return "Scanner is busy.";
    case SANE_STATUS_INVAL: return "The scanner refused the request or one of its values.";
    case SANE_STATUS_EOF: return "The scanner has no more data.";
    case SANE_STATUS_JAMMED: return "Document feeder jammed.";
    case SANE_STATUS_NO_DOCS: return "Document feeder out of documents.";
    case SANE_STATUS_COVER_OPEN: return "Scanner cover is open.";
    case SANE_STATUS_IO_ERROR: return "Error communicating with the scanner.";
    case SANE_STATUS_NO_MEM: return "Not enough memory for the scan.";
    case SANE_STATUS_ACCESS_DENIED: return "Access to the scanner was denied.";
    default: return "The scanner reported an unknown status (" + std::to_string(status) + ").";
    }
}

namespace {

// The constructor sets this with exchange, and the destructor or a failed start clears it. A
// second SaneScanner in the same process therefore throws instead of calling sane_init while
// another instance owns the library.
std::atomic<bool> g_saneInUse{false};

// A failure SANE reported, with its status, so that a lost connection can be told apart.
class SaneFailure : public ScannerError {
public:
    SaneFailure(const std::string& message, SANE_Status status) : ScannerError(message), status_(status) {}
    // OnDevice and Scan read this to tell SANE_STATUS_IO_ERROR apart, because that status makes
    // them close and forget the cached handle.
    [[nodiscard]] SANE_Status Status() const { return status_; }

private:
    SANE_Status status_;
};

// Always throws, with the message "what: sentence", for example "The scan stopped: Scanner is
// busy.".
[[noreturn]] void Fail(const std::string& what, SANE_Status status)
{
    throw SaneFailure(what + ": " + SaneStatusMessage(status), status);
}

// Each char is cast to unsigned char before tolower, because passing a negative char value to
// tolower is undefined.
std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Mode names drivers use for each pixel type.
int PixelTypeOfMode(const std::string& mode)
{
    // The match ignores case, so "Color" and "COLOR" both give PixelRgb. Unknown mode names give
    // -1: PixelTypes skips them and CurrentPixelType treats them as RGB.
    const std::string m = Lower(mode);
    if (m == "lineart" || m == "binary" || m == "black & white" || m == "black and white")
        return PixelBlackWhite;
    if (m == "gray" || m == "grey" || m == "grayscale" || m == "greyscale")
        return PixelGray;
    if (m == "color" || m == "colour" || m == "rgb")
        return PixelRgb;
    return -1;
}

// Any unit not listed here, SANE_UNIT_NONE among them, becomes Unit::None.
ScanOption::Unit UnitOf(SANE_Unit u)
{
    switch (u) {
    case SANE_UNIT_PIXEL: return ScanOption::Unit::Pixel;
    case SANE_UNIT_BIT: return ScanOption::Unit::Bit;
    case SANE_UNIT_MM: return ScanOption::Unit::Millimetre;
    case SANE_UNIT_DPI: return ScanOption::Unit::Dpi;
    case SANE_UNIT_PERCENT: return ScanOption::Unit::Percent;
    case SANE_UNIT_MICROSECOND: return ScanOption::Unit::Microsecond;
    default: return ScanOption::Unit::None;
    }
}

// One device's options on an open handle. Only the worker thread uses it.
class Device {
public:
    // The handle is not owned here: Worker::handles owns it and closes it. Worker::Open builds a
    // new Device around the cached handle on every call.
    Device(const std::string& name, SANE_Handle h) : name_(name), h_(h) {}

    [[nodiscard]] SANE_Handle Handle() const { return h_; }

    // In SANE, option 0 holds the number of options including itself, so the loops below start at
    // 1. A failed read gives 0, which makes Find return -1 and All return an empty list.
    [[nodiscard]] int Count() const
    {
        SANE_Int n = 0;
        if (sane_control_option(h_, 0, SANE_ACTION_GET_VALUE, &n, nullptr) != SANE_STATUS_GOOD)
            return 0;
        return n;
    }

    // The index of the active option of that name, or -1.
    [[nodiscard]] int Find(const char* name) const
    {
        const int n = Count();
        // A linear search on every call. An option that exists but is inactive counts as absent,
        // so callers report it as missing or not settable now.
        for (int i = 1; i < n; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap))
                return i;
        }
        return -1;
    }

    // Group descriptors are not returned themselves; each later option takes the title of the
    // latest group. Options before any group get an empty group.
    [[nodiscard]] std::vector<ScanOption> All() const
    {
        std::vector<ScanOption> out;
        std::string group;
        const int n = Count();
        for (int i = 1; i < n; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            if (!d)
                continue;
            // Only the title is taken from a group descriptor, and no value is read, so it never
            // reaches Read.
            if (d->type == SANE_TYPE_GROUP) {
                group = d->title ? d->title : "";
                continue;
            }
            ScanOption o = Read(i);
            o.group = group;
            out.push_back(std::move(o));
        }
        return out;
    }

    // Builds a snapshot of the option's descriptor, its constraint and its current value.
    // Fixed-point numbers become ordinary doubles, so callers never see SANE words.
    [[nodiscard]] ScanOption Read(int i) const
    {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
        if (!d)
            throw ScannerError("The scanner has no option number " + std::to_string(i) + ".");
        ScanOption o;
        o.index = i;
        o.name = d->name ? d->name : "";
        o.title = d->title ? d->title : o.name;
        o.description = d->desc ? d->desc : "";
        o.unit = UnitOf(d->unit);
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        o.advanced = (d->cap & SANE_CAP_ADVANCED) != 0;
        const bool fixed = d->type == SANE_TYPE_FIXED;
        // SANE fixed values are 16.16 fixed point, so the word 65536 reads as 1.0 for a fixed
        // option and as 65536 for an int option.
        auto number = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : static_cast<double>(w); };
        switch (d->type) {
        case SANE_TYPE_BOOL: o.kind = ScanOption::Kind::Bool; break;
        case SANE_TYPE_INT: o.kind = ScanOption::Kind::Int; break;
        case SANE_TYPE_FIXED: o.kind = ScanOption::Kind::Fixed; break;
        case SANE_TYPE_STRING: o.kind = ScanOption::Kind::String; break;
        default: o.kind = ScanOption::Kind::Button; break;
        }
        // size is given in bytes, so a size of 12 with 4-byte words gives 3 values. The count is
        // never below 1, and kinds other than numbers always have a count of 1.
        o.count = (o.kind == ScanOption::Kind::Int || o.kind == ScanOption::Kind::Fixed)
                      ? std::max<int>(1, d->size / static_cast<int>(sizeof(SANE_Word)))
                      : 1;
        switch (d->constraint_type) {
        case SANE_CONSTRAINT_RANGE:
            o.constraint = ScanOption::Constraint::Range;
            o.min = number(d->constraint.range->min);
            o.max = number(d->constraint.range->max);
            o.step = number(d->constraint.range->quant);
            break;
        case SANE_CONSTRAINT_WORD_LIST:
            o.constraint = ScanOption::Constraint::NumberList;
            // Element 0 of a SANE word list holds its length, and elements 1 to that length hold
            // the values.
            for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k)
                o.numbers.push_back(number(d->constraint.word_list[k]));
            break;
        case SANE_CONSTRAINT_STRING_LIST:
            o.constraint = ScanOption::Constraint::StringList;
            // The SANE string list ends with a null pointer.
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                o.texts.emplace_back(*s);
            break;
        default: break;
        }
        // The value is read only for an active option the software can read, and never for a
        // button, which has no value. Otherwise value and text stay empty, and Number gives 0.
        const bool readable = o.active && (d->cap & SANE_CAP_SOFT_DETECT) && o.kind != ScanOption::Kind::Button;
        if (readable && d->size > 0) {
            // The buffer is zero-filled and two words longer than d->size. strnlen stops at
            // d->size, so a string that fills its whole size is cut there.
            std::vector<SANE_Word> buf(static_cast<std::size_t>(d->size) / sizeof(SANE_Word) + 2, 0);
            const SANE_Status s = sane_control_option(h_, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr);
            if (s == SANE_STATUS_GOOD) {
                if (o.kind == ScanOption::Kind::String) {
                    const char* c = reinterpret_cast<const char*>(buf.data());
                    o.text.assign(c, strnlen(c, static_cast<std::size_t>(d->size)));
                } else {
                    // A bool comes out as exactly 0 or 1. Other kinds go through number, so fixed
                    // words are converted and int words are widened.
                    for (int k = 0; k < o.count; ++k)
                        o.value.push_back(o.kind == ScanOption::Kind::Bool ? (buf[static_cast<std::size_t>(k)] ? 1 : 0)
                                                                           : number(buf[static_cast<std::size_t>(k)]));
                }
            }
        }
        return o;
    }

    // Sets an option, each number brought into range first; what the driver settled on can
    // differ and is read back by the caller.
    void Set(int i, const std::vector<double>& value, const std::string& text)
    {
        // The option is read first so that an inactive or read-only option is refused with its
        // title, before anything is sent to the driver.
        const ScanOption o = Read(i);
        if (!o.active || !o.settable)
            throw ScannerError("The scanner option \"" + o.title + "\" cannot be changed now.");
        SANE_Status s = SANE_STATUS_GOOD;
        SANE_Int info = 0;
        switch (o.kind) {
        case ScanOption::Kind::Button:
            s = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, nullptr, &info);
            break;
        case ScanOption::Kind::String: {
            // A string is checked against its list only when the option has one; free text is sent
            // as it is.
            if (o.constraint == ScanOption::Constraint::StringList &&
                std::find(o.texts.begin(), o.texts.end(), text) == o.texts.end())
                throw ScannerError("The scanner option \"" + o.title + "\" does not offer \"" + text + "\".");
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(h_, i);
            // The buffer is d->size bytes long (at least 1) and zero-filled. strncpy copies at
            // most size - 1 bytes, so a longer text is cut and still ends in a zero.
            std::vector<char> buf(static_cast<std::size_t>(std::max<SANE_Int>(d->size, 1)), '\0');
            std::strncpy(buf.data(), text.c_str(), buf.size() - 1);
            s = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, buf.data(), &info);
            break;
        }
        default: {
            // Numbers and switches need at least one value. A button or a string never reaches
            // this check.
            if (value.empty())
                throw ScannerError("No value given for the scanner option \"" + o.title + "\".");
            std::vector<SANE_Word> words;
            for (int k = 0; k < o.count; ++k) {
                // A list shorter than count repeats its last element, and extra elements are
                // ignored. With a count of 3, {5} sends 5,5,5 and {1,2} sends 1,2,2. Int values
                // are rounded with lround, so 2.5 becomes 3.
                const double v = o.Clamp(value[std::min<std::size_t>(static_cast<std::size_t>(k), value.size() - 1)]);
                if (o.kind == ScanOption::Kind::Fixed)
                    words.push_back(SANE_FIX(v));
                else if (o.kind == ScanOption::Kind::Bool)
                    words.push_back(v != 0 ? SANE_TRUE : SANE_FALSE);
                else
                    words.push_back(static_cast<SANE_Word>(std::lround(v)));
            }
            s = sane_control_option(h_, i, SANE_ACTION_SET_VALUE, words.data(), &info);
            break;
        }
        }
        if (s != SANE_STATUS_GOOD)
            Fail("The scanner refused \"" + o.title + "\"", s);
        // Until the descriptors are read again, a driver may refuse every call (SANE's net
        // driver does): descriptor 0 brings the whole set up to date.
        if (info & SANE_INFO_RELOAD_OPTIONS)
            sane_get_option_descriptor(h_, 0);
    }

    // Sends one value, which Set repeats for every element of the option.
    void SetNumber(int i, double v) { Set(i, {v}, {}); }

    // Gives the first element of the value, or 0 when the option has no readable value.
    [[nodiscard]] double Number(int i) const
    {
        const ScanOption o = Read(i);
        return o.value.empty() ? 0 : o.value[0];
    }

    // The pixel types the device offers, in the order of its mode list. A device without a
    // line-art mode but with 1-bit grey scans black and white that way.
    [[nodiscard]] std::vector<int> PixelTypes() const
    {
        // Without a mode option, the one type comes from the current parameters. The list is empty
        // if the driver cannot give them.
        std::vector<int> types;
        const int mode = Find(SANE_NAME_SCAN_MODE);
        if (mode < 0) {
            SANE_Parameters p{};
            if (sane_get_parameters(h_, &p) == SANE_STATUS_GOOD)
                types.push_back(TypeOfParameters(p));
            return types;
        }
        const ScanOption o = Read(mode);
        const bool lineart = HasLineartMode(o);
        // For example, modes {"Color", "Gray"} with depths {1, 8} and no line-art mode give {Rgb,
        // BlackWhite, Gray}. A second name for the same type, such as "Grayscale" after "Gray", is
        // skipped.
        for (const auto& m : o.texts) {
            const int t = PixelTypeOfMode(m);
            if (t < 0 || std::find(types.begin(), types.end(), t) != types.end())
                continue;
            if (t == PixelGray && !lineart && DepthAllows(1))
                types.push_back(PixelBlackWhite);
            types.push_back(t);
        }
        return types;
    }

    [[nodiscard]] int CurrentPixelType() const
    {
        // Without a mode option, the type is read from the parameters and their status is ignored.
        const int mode = Find(SANE_NAME_SCAN_MODE);
        if (mode < 0) {
            SANE_Parameters p{};
            sane_get_parameters(h_, &p);
            return TypeOfParameters(p);
        }
        const ScanOption o = Read(mode);
        const int t = PixelTypeOfMode(o.text);
        // An emulated black-and-white scan is grey mode at depth 1. It is recognised only when the
        // device has no real line-art mode.
        if (t == PixelGray && !HasLineartMode(o)) {
            const int depth = Find(SANE_NAME_BIT_DEPTH);
            if (depth >= 0 && Number(depth) == 1)
                return PixelBlackWhite;
        }
        return t < 0 ? PixelRgb : t;
    }

    void SetPixelType(int type)
    {
        // The type is checked against PixelTypes, so a black-and-white type is accepted only where
        // the device has line art or 1-bit grey.
        const std::vector<int> offered = PixelTypes();
        if (std::find(offered.begin(), offered.end(), type) == offered.end())
            throw ScannerError("The scanner does not offer the pixel type \"" +
                               (PixelTypeName(type).empty() ? std::to_string(type) : PixelTypeName(type)) + "\".");
        const int mode = Find(SANE_NAME_SCAN_MODE);
        if (mode < 0)
            return;  // the only type there is
        const ScanOption o = Read(mode);
        const bool emulated = type == PixelBlackWhite && !HasLineartMode(o);
        const int want = emulated ? PixelGray : type;
        // Picks the first mode name that maps to the wanted type, for example "Gray" for the
        // emulated black and white.
        for (const auto& m : o.texts)
            if (PixelTypeOfMode(m) == want) {
                Set(mode, {}, m);
                break;
            }
        // After the mode is set, colour and grey are put to 8 bits where the device allows it, and
        // emulated black and white is put to 1 bit. Real line art leaves the depth alone. Apply
        // sets an explicit depth after this, so that depth wins over the 8.
        const int depth = Find(SANE_NAME_BIT_DEPTH);
        if (depth >= 0 && type != PixelBlackWhite) {
            if (DepthAllows(8))
                SetNumber(depth, 8);
        } else if (depth >= 0 && emulated) {
            SetNumber(depth, 1);
        }
    }

    // The resolution options: separate ones for x and y where the driver has them.
    [[nodiscard]] int XResolution() const
    {
        // Falls back to the shared resolution option, and gives -1 when neither exists.
        const int x = Find(SANE_NAME_SCAN_X_RESOLUTION);
        return x >= 0 ? x : Find(SANE_NAME_SCAN_RESOLUTION);
    }
    [[nodiscard]] int YResolution() const
    {
        const int y = Find(SANE_NAME_SCAN_Y_RESOLUTION);
        return y >= 0 ? y : Find(SANE_NAME_SCAN_RESOLUTION);
    }

    // Frame edges: SANE's scan area is in millimetres (or pixels at the current resolution).
    [[nodiscard]] std::array<int, 4> FrameOptions() const
    {
        // The order is left, top, right, bottom, and the side index 0–3 follows it everywhere:
        // even sides are horizontal (x), odd sides are vertical, and sides 0 and 1 are the low
        // edges. A missing edge is -1.
        return {Find(SANE_NAME_SCAN_TL_X), Find(SANE_NAME_SCAN_TL_Y), Find(SANE_NAME_SCAN_BR_X),
                Find(SANE_NAME_SCAN_BR_Y)};
    }
    [[nodiscard]] bool HasFrame() const
    {
        const auto f = FrameOptions();
        // A frame counts only when all four edges exist and are active.
        return std::all_of(f.begin(), f.end(), [](int i) { return i >= 0; });
    }
    [[nodiscard]] double ToInches(const ScanOption& o, double v, int side) const
    {
        // A pixel edge is divided by the current resolution on its axis, so 600 at 300 dpi gives 2
        // inches. An unknown or zero resolution gives 0, and every other unit is treated as
        // millimetres.
        if (o.unit == ScanOption::Unit::Pixel) {
            const int r = side % 2 == 0 ? XResolution() : YResolution();
            const double dpi = r >= 0 ? Number(r) : 0;
            return dpi > 0 ? v / dpi : 0;
        }
        return MillimetresToInches(v);
    }
    [[nodiscard]] double FromInches(const ScanOption& o, double inches, int side) const
    {
        // This is the inverse of ToInches: 2 inches at 300 dpi gives 600 pixels. An unknown
        // resolution gives 0.
        if (o.unit == ScanOption::Unit::Pixel) {
            const int r = side % 2 == 0 ? XResolution() : YResolution();
            return inches * (r >= 0 ? Number(r) : 0);
        }
        return InchesToMillimetres(inches);
    }

    // Whether the paper comes from a feeder, which can hold further pages: the source
    // chosen is not the flatbed.
    [[nodiscard]] bool FeedsPages() const
    {
        const int source = Find(SANE_NAME_SCAN_SOURCE);
        // The comparison ignores case, so "Flatbed" does not feed while "ADF Duplex" does. A
        // device without a source option never feeds.
        return source >= 0 && Lower(Read(source).text).find("flatbed") == std::string::npos;
    }

    // Sets the option of that name from a text: a number, yes or no for a switch, one of
    // the choices for a text; a button is pressed.
    void SetByName(const std::string& name, const std::string& value)
    {
        const int i = Find(name.c_str());
        if (i < 0)
            throw ScannerError("The scanner has no option \"" + name + "\" that can be set now.");
        const ScanOption o = Read(i);
        switch (o.kind) {
        case ScanOption::Kind::String: Set(i, {}, value); return;
        case ScanOption::Kind::Button: Set(i, {}, {}); return;
        case ScanOption::Kind::Bool: {
            const std::string v = Lower(value);
            if (v == "yes" || v == "true" || v == "1" || v == "on")
                Set(i, {1}, {});
            else if (v == "no" || v == "false" || v == "0" || v == "off")
                Set(i, {0}, {});
            else
                throw ScannerError("The scanner option \"" + name + "\" takes yes or no, not \"" + value + "\".");
            return;
        }
        default: {
            std::size_t used = 0;
            double v = 0;
            try {
                // stod throws when nothing converts or the number is out of range, and that is
                // caught as no number. The whole text must be used: "300" passes, while "300dpi"
                // (3 of 6 characters), "" and "inf" or "nan" (not finite) are refused.
                v = std::stod(value, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != value.size() || !std::isfinite(v))
                throw ScannerError("The scanner option \"" + name + "\" takes a number, not \"" + value + "\".");
            Set(i, {v}, {});
            return;
        }
        }
    }

    // The order is source, named options, pixel type, depth, resolutions, then frame. The frame
    // comes last because pixel edges are converted through the resolution that was just set.
    void Apply(const ScanSettings& s)
    {
        // Choosing a source throws when the device has no source option, rather than ignoring the
        // request.
        if (s.source) {
            const int source = Find(SANE_NAME_SCAN_SOURCE);
            if (source < 0)
                throw ScannerError("The scanner has no choice of source.");
            Set(source, {}, *s.source);
        }
        for (const auto& [name, value] : s.options)
            SetByName(name, value);
        if (s.pixelType)
            SetPixelType(*s.pixelType);
        if (s.depth) {
            const int depth = Find(SANE_NAME_BIT_DEPTH);
            if (depth < 0 || !DepthAllows(*s.depth))
                throw ScannerError("The scanner cannot scan at " + std::to_string(*s.depth) + " bits per sample.");
            SetNumber(depth, *s.depth);
        }
        // The vertical resolution first, as the scanner dialog applies them; a driver with
        // one resolution for both keeps the horizontal one.
        if (s.yResolution) {
            const int y = YResolution();
            if (y < 0)
                throw ScannerError("The scanner has no resolution setting.");
            SetNumber(y, *s.yResolution);
        }
        if (s.xResolution) {
            const int x = XResolution();
            if (x < 0)
                throw ScannerError("The scanner has no resolution setting.");
            SetNumber(x, *s.xResolution);
        }
        // frameEnabled has three states. When it is absent, or the device has no frame, the edges
        // are left alone. false widens the frame to the whole scan area, and true uses
        // frameInches.
        if (!s.frameEnabled || !HasFrame())
            return;
        const auto f = FrameOptions();
        for (int side = 0; side < 4; ++side) {
            const ScanOption o = Read(f[static_cast<std::size_t>(side)]);
            double v = *s.frameEnabled ? FromInches(o, s.frameInches[static_cast<std::size_t>(side)], side)
                                       : AreaEdge(o, side);
            // Inches rarely fall on SANE's fixed-point grid: round the frame outwards so that
            // it never loses a pixel row or column to that rounding.
            if (o.kind == ScanOption::Kind::Fixed)
                v = (side < 2 ? std::floor(v * 65536.0) : std::ceil(v * 65536.0)) / 65536.0;
            // Set clamps the value to the option's range before it is sent, so an edge rounded
            // outwards still stays inside the allowed area.
            SetNumber(f[static_cast<std::size_t>(side)], v);
        }
    }

    // Reads back what the driver settled on; Negotiate calls this right after Apply.
    [[nodiscard]] ScanCapabilities Capabilities() const
    {
        ScanCapabilities c;
        c.pixelTypes = PixelTypes();
        c.pixelType = CurrentPixelType();
        const int x = XResolution();
        const int y = YResolution();
        c.xResolution = x >= 0 ? Number(x) : 0;
        c.yResolution = y >= 0 ? Number(y) : 0;
        c.hasFrame = HasFrame();
        if (c.hasFrame) {
            const auto f = FrameOptions();
            for (int side = 0; side < 4; ++side) {
                const ScanOption o = Read(f[static_cast<std::size_t>(side)]);
                // frameInches is the current frame, and maxFrameInches is the whole area from
                // AreaEdge, both in inches.
                c.frameInches[static_cast<std::size_t>(side)] = ToInches(o, o.value.empty() ? 0 : o.value[0], side);
                c.maxFrameInches[static_cast<std::size_t>(side)] = ToInches(o, AreaEdge(o, side), side);
                // frameStepInches grows to the coarsest quantum of any range edge, converted to
                // inches. Edges without a range add nothing.
                if (o.constraint == ScanOption::Constraint::Range)
                    c.frameStepInches = std::max(c.frameStepInches, ToInches(o, o.step, side));
            }
        }
        const int source = Find(SANE_NAME_SCAN_SOURCE);
        if (source >= 0) {
            const ScanOption o = Read(source);
            // sources and source are filled only when a source option exists; otherwise they keep
            // their defaults.
            c.sources = o.texts;
            c.source = o.text;
        }
        return c;
    }

private:
    // The edge of the whole scan area on that side: the least left or top, the greatest
    // right or bottom the driver allows.
    static double AreaEdge(const ScanOption& o, int side)
    {
        // Sides 0 and 1 take the minimum and sides 2 and 3 the maximum, so a range of 0..215.9
        // gives 0 for the left edge and 215.9 for the right. Without a constraint the edge is the
        // current value.
        const bool low = side < 2;
        if (o.constraint == ScanOption::Constraint::Range)
            return low ? o.min : o.max;
        if (o.constraint == ScanOption::Constraint::NumberList && !o.numbers.empty())
            return low ? *std::min_element(o.numbers.begin(), o.numbers.end())
                       : *std::max_element(o.numbers.begin(), o.numbers.end());
        return o.value.empty() ? 0 : o.value[0];
    }
    static int TypeOfParameters(const SANE_Parameters& p)
    {
        // Grey at depth 1 is black and white, and grey at any other depth is Gray. Every other
        // format, whether RGB or one colour channel, counts as RGB.
        if (p.format == SANE_FRAME_GRAY)
            return p.depth == 1 ? PixelBlackWhite : PixelGray;
        return PixelRgb;
    }
    static bool HasLineartMode(const ScanOption& mode)
    {
        return std::any_of(mode.texts.begin(), mode.texts.end(),
                           [](const std::string& m) { return PixelTypeOfMode(m) == PixelBlackWhite; });
    }
    [[nodiscard]] bool DepthAllows(int bits) const
    {
        // Without a depth option every depth is refused. That disables emulated black and white,
        // and it makes an explicit depth in Apply throw.
        const int depth = Find(SANE_NAME_BIT_DEPTH);
        if (depth < 0)
            return false;
        const ScanOption o = Read(depth);
        if (o.constraint == ScanOption::Constraint::NumberList)
            return std::find(o.numbers.begin(), o.numbers.end(), bits) != o.numbers.end();
        // A value in range is allowed when clamping leaves it unchanged: with a range of 8..16, 12
        // passes but 1 clamps to 8 and fails.
        return o.Clamp(bits) == bits;
    }

    std::string name_;
    // Borrowed from Worker::handles, which closes it.
    SANE_Handle h_;
};

// Turns the rows a driver sends into image rows: 1-bit grey becomes a black-and-white
// image, everything else 24-bit colour; 16-bit samples keep their high byte; a three-pass
// device's frames each fill one channel.
class FrameAssembler {
public:
    // Called for every frame. Only the first frame fixes the size, the format and whether 16-bit
    // samples are kept. Later frames of a three-pass scan fill the same image again from row 0.
    void Begin(const SANE_Parameters& p, bool firstFrame)
    {
        p_ = p;
        if (firstFrame) {
            mono_ = p.format == SANE_FRAME_GRAY && p.depth == 1;
            height_ = p.lines;
            // When the driver does not know the height, the image starts with 64 rows and Grow
            // doubles it: after 64 rows it has 128.
            const int rows = p.lines > 0 ? p.lines : 64;
            image_ = Bitmap(p.pixels_per_line, rows, mono_ ? PixelFormat::Mono1 : PixelFormat::Bgr24);
            // There are three frames when the first one is a single colour channel. frames_ is
            // used only for Percent.
            frames_ = (p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN || p.format == SANE_FRAME_BLUE) ? 3 : 1;
            // Pre-filling with white means rows that never arrive stay white in the
            // black-and-white image.
            if (mono_)
                FillWhite();
            // Keeps three 16-bit samples per pixel, but only at depth 16; otherwise the vector is
            // empty.
            deep_.assign(p.depth == 16 ? static_cast<std::size_t>(p.pixels_per_line) * rows * 3 : 0, 0);
        }
        line_.clear();
        row_ = 0;
        bytesInFrame_ = 0;
    }

    // Takes bytes; returns the first and count of the rows it completed.
    std::pair<int, int> Add(const std::uint8_t* data, std::size_t n)
    {
        // Bytes are collected across reads until a whole line of bytes_per_line has arrived. With
        // 100 bytes per line, a 250-byte read completes 2 rows and carries 50 bytes over. Row
        // numbers count from the start of the current frame.
        const int first = row_;
        bytesInFrame_ += n;
        const auto bpl = static_cast<std::size_t>(p_.bytes_per_line);
        while (n > 0) {
            const std::size_t take = std::min(n, bpl - line_.size());
            line_.insert(line_.end(), data, data + take);
            data += take;
            n -= take;
            if (line_.size() == bpl) {
                PutRow();
                line_.clear();
            }
        }
        return {first, row_ - first};
    }

    // Overall progress in percent, over all frames.
    [[nodiscard]] int Percent(int frameIndex) const
    {
        // Progress is (frame index + fraction of frame) / frames. For a three-pass scan halfway
        // through frame 1, that is (1 + 0.5) / 3, or 50%. An unknown line count gives 0, and the
        // result is capped at 100.
        if (p_.lines <= 0 || p_.bytes_per_line <= 0)
            return 0;
        const double inFrame = static_cast<double>(bytesInFrame_) / (static_cast<double>(p_.bytes_per_line) * p_.lines);
        return static_cast<int>(std::lround(std::min(1.0, (frameIndex + inFrame) / frames_) * 100));
    }

    [[nodiscard]] int Frames() const { return frames_; }
    [[nodiscard]] int RowsInFrame() const { return row_; }
    [[nodiscard]] const Bitmap& Image() const { return image_; }
    // Stays 0 or below when the driver did not announce a height; it is reported as the Started
    // height.
    [[nodiscard]] int KnownHeight() const { return height_; }

    // The 16-bit samples, cut as Finish cuts the image; none unless the depth is 16.
    [[nodiscard]] std::vector<std::uint16_t> DeepSamples() const
    {
        // Cut to row_ rows, and never fewer than 1, whenever the buffer is taller than the rows
        // that arrived. This keeps it row for row with Finish.
        std::vector<std::uint16_t> out = deep_;
        if (!out.empty() && row_ < image_.Height())
            out.resize(static_cast<std::size_t>(image_.Width()) * std::max(row_, 1) * 3);
        return out;
    }

    // The image, cut to the rows that arrived when the driver sent fewer than it said.
    [[nodiscard]] Bitmap Finish() const
    {
        // A full image is returned whole. A buffer grown for an unknown height is cut as well: 100
        // rows in a 128-row buffer give a 100-row image.
        if (row_ >= image_.Height())
            return image_;
        Bitmap out(image_.Width(), std::max(row_, 1), image_.Format());
        for (int y = 0; y < std::min(row_, out.Height()); ++y)
            std::memcpy(out.ScanLine(y), image_.ScanLine(y), static_cast<std::size_t>(out.Stride()));
        return out;
    }

private:
    void FillWhite()
    {
        // In the black-and-white format a 1 bit is white, so every bit set is an all-white image.
        std::memset(image_.Bits(), 0xFF, image_.ByteCount());
    }

    void Grow()
    {
        // The width stays the same, so the stride does too and the old rows copy across as one
        // block. New black-and-white rows are made white, and deep_ doubles to keep matching the
        // image.
        Bitmap bigger(image_.Width(), image_.Height() * 2, image_.Format());
        std::memcpy(bigger.Bits(), image_.Bits(), image_.ByteCount());
        if (mono_)
            std::memset(bigger.Bits() + image_.ByteCount(), 0xFF, bigger.ByteCount() - image_.ByteCount());
        image_ = std::move(bigger);
        if (!deep_.empty())
            deep_.resize(deep_.size() * 2, 0);
    }

    [[nodiscard]] std::uint16_t Sample16(int index) const
    {
        std::uint16_t v;
        // SANE sends 16-bit samples in the host's byte order. memcpy reads them without assuming
        // alignment.
        std::memcpy(&v, &line_[static_cast<std::size_t>(index) * 2], 2);
        return v;
    }

    [[nodiscard]] int Sample(int index) const
    {
        switch (p_.depth) {
        // At depth 1 the first pixel is the top bit of each byte, and a set bit gives 255: index
        // 10 reads bit 5 of byte 1. At depth 16 only the high byte is kept, so 65535 becomes 255
        // and 256 becomes 1.
        case 1: return (line_[static_cast<std::size_t>(index / 8)] >> (7 - index % 8)) & 1 ? 255 : 0;
        case 16: {
            std::uint16_t v;
            std::memcpy(&v, &line_[static_cast<std::size_t>(index) * 2], 2);
            return v >> 8;
        }
        default: return line_[static_cast<std::size_t>(index)];
        }
    }

    void PutRow()
    {
        // Once the announced height is reached, extra rows are dropped; only an unknown height
        // makes the image grow.
        if (row_ >= image_.Height()) {
            if (height_ > 0)
                return;  // more rows than announced: ignore the surplus
            Grow();
        }
        std::uint8_t* out = image_.ScanLine(row_);
        // Limited to the first frame's width in case a later frame reports a different one.
        const int w = std::min(image_.Width(), p_.pixels_per_line);
        if (mono_) {
            // SANE's line art has 1 for black; ours has 1 for white.
            const int bytes = (w + 7) / 8;
            // bytes is w/8 rounded up, so 10 pixels take 2 bytes. Inverting each byte turns SANE's
            // 1-for-black into 1-for-white.
            for (int i = 0; i < bytes; ++i)
                out[i] = static_cast<std::uint8_t>(~line_[static_cast<std::size_t>(i)]);
        } else {
            switch (p_.format) {
            case SANE_FRAME_GRAY:
                for (int x = 0; x < w; ++x) {
                    // A 1-bit grey frame only reaches here after a non-mono first frame.
                    const auto v = static_cast<std::uint8_t>(p_.depth == 1 ? 255 - Sample(x) : Sample(x));
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = v;
                }
                break;
            case SANE_FRAME_RGB:
                for (int x = 0; x < w; ++x) {
                    // The image is stored blue, green, red, so the red sample goes to byte 2 and
                    // blue to byte 0.
                    out[3 * x + 2] = static_cast<std::uint8_t>(Sample(3 * x));
                    out[3 * x + 1] = static_cast<std::uint8_t>(Sample(3 * x + 1));
                    out[3 * x] = static_cast<std::uint8_t>(Sample(3 * x + 2));
                }
                break;
            default: {
                // One channel of a three-pass scan fills its own byte: red goes to 2, green to 1
                // and blue to 0, and the other bytes keep what earlier frames wrote.
                const int channel = p_.format == SANE_FRAME_RED ? 2 : p_.format == SANE_FRAME_GREEN ? 1 : 0;
                for (int x = 0; x < w; ++x)
                    out[3 * x + channel] = static_cast<std::uint8_t>(Sample(x));
                break;
            }
            }
            if (!deep_.empty()) {
                std::uint16_t* d = deep_.data() + static_cast<std::size_t>(row_) * image_.Width() * 3;
                for (int x = 0; x < w; ++x) {
                    switch (p_.format) {
                    case SANE_FRAME_GRAY: d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = Sample16(x); break;
                    case SANE_FRAME_RGB:
                        for (int c = 0; c < 3; ++c)
                            d[3 * x + c] = Sample16(3 * x + c);
                        break;
                    default:
                        // deep_ stores red, green, blue in that order, so here red goes to 0 and
                        // blue to 2, the reverse of the 8-bit image.
                        d[3 * x + (p_.format == SANE_FRAME_RED ? 0 : p_.format == SANE_FRAME_GREEN ? 1 : 2)] = Sample16(x);
                        break;
                    }
                }
            }
        }
        ++row_;
    }

    SANE_Parameters p_{};
    bool mono_ = false;
    int frames_ = 1;
    int height_ = -1;
    int row_ = 0;
    std::size_t bytesInFrame_ = 0;
    std::vector<std::uint8_t> line_;
    Bitmap image_;
    std::vector<std::uint16_t> deep_;  // red, green, blue of each pixel
};

} // namespace

// Owns the worker thread and its task queue. mutex guards tasks, stopping, jobs and nextJob, while
// handles is used only by the worker thread and needs no lock.
struct SaneScanner::Worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    // A cancel flag for each scan that is queued or running, by job id. StartScan adds it, Scan
    // removes it before the last event, and the destructor sets all of them.
    std::map<std::uint64_t, std::shared_ptr<std::atomic<bool>>> jobs;
    // Starts at 1, so 0 is never a job id.
    std::uint64_t nextJob = 1;

    // Worker thread only.
    std::map<std::string, SANE_Handle> handles;

    void Post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        // Notifying after the lock is released lets the woken worker take the mutex at once.
        wake.notify_one();
    }

    // Runs `f` on the worker and waits for its result (or its exception).
    template <class F>
    auto Call(F&& f) -> decltype(f())
    {
        using R = decltype(f());
        // The packaged_task stores the result or the exception, and get() hands it to the caller's
        // thread. Calling this from the worker itself would wait for a task that can never run.
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto result = task->get_future();
        Post([task] { (*task)(); });
        return result.get();
    }

    void Loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                // When stopping, the loop leaves only once the queue is empty. Queued scans still
                // run, but the destructor has already set their cancel flags.
                if (tasks.empty())
                    break;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
        // Every cached handle is closed and sane_exit runs on this thread, the same one that
        // called sane_init.
        for (auto& [name, h] : handles)
            sane_close(h);
        handles.clear();
        sane_exit();
    }

    Device Open(const std::string& name)
    {
        // Handles stay open between calls until Forget or the end of Loop. Each device name is
        // opened at most once.
        auto it = handles.find(name);
        if (it == handles.end()) {
            if (name.empty())
                throw ScannerError("No scanner found.");
            SANE_Handle h = nullptr;
            const SANE_Status s = sane_open(name.c_str(), &h);
            if (s != SANE_STATUS_GOOD) {
                // sane_open's INVAL answer is reported as an unknown device name.
                if (s == SANE_STATUS_INVAL)
                    throw ScannerError("No scanner named \"" + name + "\" was found.");
                Fail("Could not open the scanner \"" + name + "\"", s);
            }
            it = handles.emplace(name, h).first;
        }
        return Device(name, it->second);
    }

    // Closes a device's handle after its connection failed, so that the next call opens it
    // again instead of talking to a dead one.
    void Forget(const std::string& name)
    {
        const auto it = handles.find(name);
        if (it == handles.end())
            return;
        sane_close(it->second);
        handles.erase(it);
    }

    // Runs `f` on the device; a lost connection closes its handle.
    template <class F>
    auto OnDevice(const std::string& name, F&& f) -> decltype(f(std::declval<Device&>()))
    {
        // Only SANE_STATUS_IO_ERROR closes the handle. Every other failure, and any plain
        // ScannerError, leaves it cached and is rethrown unchanged.
        try {
            Device dev = Open(name);
            return f(dev);
        } catch (const SaneFailure& e) {
            if (e.Status() == SANE_STATUS_IO_ERROR)
                Forget(name);
            throw;
        }
    }

    // One image, frame after frame. Returns nothing when the scan was cancelled, or when
    // `feederMayBeEmpty` and the feeder has no more pages.
    // `dpi`: the resolution across and down, which drivers do not answer for while they scan.
    std::optional<ScanEvent> ScanImage(SANE_Handle h, const ScanEvent& ev, const std::atomic<bool>& cancel,
                                       const ScanSettings& settings, const ScanEventSink& sink, bool feederMayBeEmpty,
                                       const std::array<double, 2>& dpi)
    {
        using Clock = std::chrono::steady_clock;
        // With buffered reads each sane_read asks for up to 64 KiB; otherwise it asks for one
        // line's bytes.
        constexpr std::size_t kBufferBytes = 64 * 1024;
        FrameAssembler frames;
        std::vector<std::uint8_t> buf;
        for (int frame = 0;; ++frame) {
            if (cancel.load())
                return std::nullopt;
            SANE_Status s = sane_start(h);
            // NO_DOCS at the start of a later page means the feeder is empty, which is a normal
            // end. On the first page the same status is a failure.
            if (s == SANE_STATUS_NO_DOCS && frame == 0 && feederMayBeEmpty)
                return std::nullopt;
            if (s != SANE_STATUS_GOOD)
                Fail("The scan could not start", s);
            SANE_Parameters p{};
            s = sane_get_parameters(h, &p);
            if (s != SANE_STATUS_GOOD)
                Fail("The scanner did not describe its image", s);
            // Only 1, 8 and 16 bits per sample are read, because those are all that
            // FrameAssembler::Sample handles.
            if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0 || (p.depth != 1 && p.depth != 8 && p.depth != 16))
                throw ScannerError("The scanner sends an image this program cannot read (" +
                                   std::to_string(p.depth) + " bits per sample).");
            frames.Begin(p, frame == 0);
            buf.resize(settings.buffered ? kBufferBytes : static_cast<std::size_t>(p.bytes_per_line));
            // Started is sent once per image, with the first frame's size. Its height stays 0 or
            // below when the driver does not know it.
            if (frame == 0) {
                ScanEvent started = ev;
                started.kind = ScanEvent::Kind::Started;
                started.width = frames.Image().Width();
                started.height = frames.KnownHeight();
                started.format = frames.Image().Format();
                sink(started);
            }
            // Read without blocking where the driver allows it, so that a silent scanner is
            // noticed; a dead connection can also answer every read with nothing at all.
            const bool nonBlocking = sane_set_io_mode(h, SANE_TRUE) == SANE_STATUS_GOOD;
            SANE_Int fd = -1;
            const bool pollable = nonBlocking && sane_get_select_fd(h, &fd) == SANE_STATUS_GOOD && fd >= 0;
            Clock::time_point lastData = Clock::now();
            for (;;) {
                if (cancel.load())
                    return std::nullopt;
                SANE_Int len = 0;
                s = sane_read(h, buf.data(), static_cast<SANE_Int>(buf.size()), &len);
                if (s == SANE_STATUS_EOF) {
                    // A connection that closes looks like the end of the image: an image
                    // shorter than announced is not taken for a whole one.
                    if (p.lines > 0 && frames.RowsInFrame() < p.lines)
                        throw SaneFailure("The scanner stopped sending after " + std::to_string(frames.RowsInFrame()) +
                                              " of " + std::to_string(p.lines) + " rows.",
                                          SANE_STATUS_IO_ERROR);
                    break;
                }
                if (s != SANE_STATUS_GOOD)
                    Fail("The scan stopped", s);
                // The time limit counts from the last data that arrived. If the poll runs its full
                // 100 ms it has already waited; otherwise a 10 ms sleep spaces out the retries.
                if (len == 0) {
                    if (Clock::now() - lastData > std::chrono::duration<double>(settings.timeoutSeconds)) {
                        std::ostringstream text;
                        text << "The scanner sent nothing for " << settings.timeoutSeconds
                             << " seconds; the scan was given up.";
                        throw SaneFailure(text.str(), SANE_STATUS_IO_ERROR);
                    }
                    pollfd watch{fd, POLLIN, 0};
                    if (!pollable || poll(&watch, 1, 100) != 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                lastData = Clock::now();
                const auto [first, count] = frames.Add(buf.data(), static_cast<std::size_t>(len));
                if (count > 0) {
                    ScanEvent rows = ev;
                    rows.kind = ScanEvent::Kind::Rows;
                    rows.percent = frames.Percent(frame);
                    rows.firstRow = first;
                    rows.rowCount = count;
                    rows.stride = frames.Image().Stride();
                    const std::uint8_t* from = frames.Image().ScanLine(first);
                    // The completed rows are copied out of the image at once, because a later Grow
                    // replaces the image buffer. On a three-pass scan the same rows are sent again
                    // as each channel fills them.
                    rows.rows.assign(from, from + static_cast<std::size_t>(rows.stride) * count);
                    sink(rows);
                }
            }
            // Without last_frame, the next frame begins with another sane_start.
            if (p.last_frame)
                break;
        }
        // The event keeps the caller's kind. Scan either uses it as the final event or turns it
        // into a Page event.
        ScanEvent done = ev;
        done.percent = 100;
        done.image = std::make_shared<Bitmap>(frames.Finish());
        done.xResolution = dpi[0];
        done.yResolution = dpi[1];
        if (auto deep = frames.DeepSamples(); !deep.empty())
            done.deepSamples = std::make_shared<std::vector<std::uint16_t>>(std::move(deep));
        return done;
    }

    // h is kept outside the lambda so the catch below can cancel the scan and close the handle.
    void Scan(std::uint64_t job, const std::shared_ptr<std::atomic<bool>>& cancel, const std::string& name,
              const ScanSettings& settings, const ScanEventSink& sink)
    {
        ScanEvent ev;
        ev.job = job;
        SANE_Handle h = nullptr;
        try {
            OnDevice(name, [&](Device& dev) {
                h = dev.Handle();
                dev.Apply(settings);
                const int x = dev.XResolution(), y = dev.YResolution();
                // The resolution is read after Apply, while the device is idle, and passed into
                // every page of this job.
                const std::array<double, 2> dpi{x >= 0 ? dev.Number(x) : 0, y >= 0 ? dev.Number(y) : 0};
                const bool feeds = settings.allPages && dev.FeedsPages();
                for (int page = 0;; ++page) {
                    // The first page must find paper, while later pages may find the feeder empty
                    // and end the loop quietly.
                    std::optional<ScanEvent> image = ScanImage(h, ev, *cancel, settings, sink, page > 0, dpi);
                    if (!image)
                        break;
                    // A single-image scan ends with its image on the final event. With allPages
                    // each image goes out as a Page event, and the final event carries no image.
                    if (!settings.allPages) {
                        ev = std::move(*image);
                        break;
                    }
                    image->kind = ScanEvent::Kind::Page;
                    sink(*image);
                    if (!feeds)
                        break;
                }
                // Ends the device's scan cycle whether the scan finished or was cancelled.
                sane_cancel(h);
                ev.kind = cancel->load() ? ScanEvent::Kind::Cancelled : ScanEvent::Kind::Finished;
                if (ev.kind == ScanEvent::Kind::Cancelled) {
                    ev.image.reset();
                    // A scan is often stopped because the scanner stopped answering; SANE's
                    // net driver cannot be trusted with a connection that died under it (a
                    // call on it can crash the program), so the device is opened anew.
                    Forget(name);
                }
                return 0;
            });
        } catch (const std::exception& e) {
            // handles.count checks that OnDevice has not already closed this handle after an I/O
            // error, since calling sane_cancel on a closed handle must be avoided.
            if (h && handles.count(name)) {
                sane_cancel(h);
                Forget(name);
            }
            // A failure drops any partial image and keeps only the job id and the message.
            ev = ScanEvent{};
            ev.job = job;
            ev.kind = ScanEvent::Kind::Failed;
            ev.message = e.what();
        }
        {
            // The job is removed before the last event, so a later CancelScan for it does nothing.
            std::lock_guard lock(mutex);
            jobs.erase(job);
        }
        try {
            sink(ev);
        } catch (...) {
            // The listener's troubles are not the scanner's.
        }
    }
};

// The worker thread runs sane_init and then Loop. The constructor waits for the init status
// through the promise, and started is not touched after set_value.
SaneScanner::SaneScanner() : worker_(std::make_unique<Worker>())
{
    if (g_saneInUse.exchange(true))
        throw ScannerError("The scanner interface is already in use in this program.");
    std::promise<SANE_Status> started;
    auto ready = started.get_future();
    Worker* w = worker_.get();
    worker_->thread = std::thread([w, &started] {
        // A network scanner's connection can close under a write; the write then fails, and
        // SIGPIPE, which would end the whole program, stays blocked on this thread.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The signal mask is per thread, and threads created from this one inherit it.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        SANE_Int version = 0;
        const SANE_Status s = sane_init(&version, nullptr);
        started.set_value(s);
        if (s == SANE_STATUS_GOOD)
            w->Loop();
    });
    const SANE_Status s = ready.get();
    // When init fails the thread returns without running Loop, so joining it is immediate; the
    // flag is cleared before the throw.
    if (s != SANE_STATUS_GOOD) {
        worker_->thread.join();
        g_saneInUse = false;
        Fail("The scanner interface could not start", s);
    }
}

SaneScanner::~SaneScanner()
{
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stopping = true;
        // Setting every job's cancel flag under the lock makes running and queued scans end as
        // Cancelled, so Loop can drain the queue and exit.
        for (auto& [job, flag] : worker_->jobs)
            flag->store(true);
    }
    worker_->wake.notify_one();
    worker_->thread.join();
    g_saneInUse = false;
}

std::vector<ScannerSource> SaneScanner::Sources()
{
    return worker_->Call([] {
        const SANE_Device** list = nullptr;
        // SANE_FALSE asks for network devices as well as local ones. Null fields become empty
        // strings below.
        const SANE_Status s = sane_get_devices(&list, SANE_FALSE);
        if (s != SANE_STATUS_GOOD)
            Fail("The scanners could not be listed", s);
        std::vector<ScannerSource> out;
        for (int i = 0; list && list[i]; ++i)
            out.push_back({list[i]->name ? list[i]->name : "", list[i]->vendor ? list[i]->vendor : "",
                           list[i]->model ? list[i]->model : "", list[i]->type ? list[i]->type : ""});
        return out;
    });
}

ScanCapabilities SaneScanner::Negotiate(const std::string& device, const ScanSettings& wanted)
{
    // The settings stay applied on the cached handle afterwards. The returned values are what the
    // driver settled on, which can differ from wanted.
    return worker_->Call([this, device, wanted] {
        return worker_->OnDevice(device, [&](Device& dev) {
            dev.Apply(wanted);
            return dev.Capabilities();
        });
    });
}

std::vector<ScanOption> SaneScanner::Options(const std::string& device)
{
    return worker_->Call([this, device] { return worker_->OnDevice(device, [](Device& dev) { return dev.All(); }); });
}

std::vector<ScanOption> SaneScanner::SetOption(const std::string& device, int index, const std::vector<double>& value,
                                               const std::string& text)
{
    return worker_->Call([this, device, index, value, text] {
        return worker_->OnDevice(device, [&](Device& dev) {
            // The whole list is returned because one change can alter the values or activity of
            // other options.
            dev.Set(index, value, text);
            return dev.All();
        });
    });
}

std::uint64_t SaneScanner::StartScan(const std::string& device, const ScanSettings& settings, ScanEventSink sink)
{
    // The cancel flag is registered before the task is posted, so CancelScan works while the scan
    // is still queued.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t job;
    {
        std::lock_guard lock(worker_->mutex);
        job = worker_->nextJob++;
        worker_->jobs.emplace(job, cancel);
    }
    // Returns at once. The sink is called later on the worker thread, once for each event.
    worker_->Post([this, job, cancel, device, settings, sink = std::move(sink)] {
        worker_->Scan(job, cancel, device, settings, sink);
    });
    return job;
}

void SaneScanner::CancelScan(std::uint64_t job)
{
    // An unknown or finished job is ignored. A running scan notices the flag at its next read or
    // frame.
    std::lock_guard lock(worker_->mutex);
    const auto it = worker_->jobs.find(job);
    if (it != worker_->jobs.end())
        it->second->store(true);
}

} // namespace vireo
