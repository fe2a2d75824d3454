// vireo compare and vireo batch: the quality measures of images against a reference, as
// plain lines, TeX rows, spreadsheet rows or JSON.
#include "CliSupport.h"
#include "Commands.h"
#include "ImageFile.h"
#include "FileMask.h"
#include "PerceptualMeasures.h"
#include "ResultText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vireo::cli {

namespace {

// The four output shapes of compare; batch accepts only Csv and TeX, and a --format word reaches
// this enum through ChoiceOf, which turns the word into its integer value before CLI11 stores it.
enum class Format { Plain, TeX, Csv, Json };

// Only the last path component, for the TeX and spreadsheet rows; the plain and JSON output keep
// the path as given.
std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// One comparison: the measures, or why there are none.
struct Outcome {
    // Empty when the comparison failed; `failure` then holds the text reported in that image's
    // row.
    std::optional<TMeasures> measures;
    std::string failure;
};

// Compares images with one reference, on the reference's engine as the statistics dialogs do.
class Comparer {
public:
    // The reference is loaded here, outside Compare's catch, so an unreadable reference ends the
    // whole command rather than becoming one failed row.
    explicit Comparer(const std::string& referenceFile) : session_(LoadImageFile(referenceFile)) {}

    Outcome Compare(const std::string& file, bool lab)
    {
        // Only EImageFileError becomes a failed Outcome, so one bad image costs only its own row;
        // Interrupted and any other exception still leave Compare.
        Bitmap image;
        try {
            image = LoadImageFile(file);
        } catch (const EImageFileError& e) {
            return {std::nullopt, e.what()};
        }
        TMeasures m;
        // The engine signals a size mismatch only by adding a host message, so the count taken
        // before the call tells whether this comparison added one.
        const std::size_t messagesBefore = session_.Host().messages.size();
        try {
            // Run turns the engine's EAbort into Interrupted, so a Ctrl-C during the measures
            // stops the command instead of being read as a failed comparison.
            session_.Run([&](TImageEnProcColor& engine) {
                if (lab)
                    engine.CompareImagesLab(image, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE, m.NCDLab);
                else
                    engine.CompareImages(image, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE);
            });
        } catch (const EMathError& e) {
            return {std::nullopt, e.what()};
        }
        // The engine reports a size mismatch as a message and leaves the measures alone.
        if (session_.Host().messages.size() != messagesBefore)
            return {std::nullopt, session_.Host().messages.back()};
        // Runs only after the engine measures succeeded; it reads the reference the session holds
        // and the loaded image, and adds the perceptual measures to the same TMeasures.
        MeasurePerceptual(session_.Image(), image, m);
        return {m, {}};
    }

private:
    EngineSession session_;
};

// The length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t Utf8Length(const std::string& s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t n;
    unsigned min;
    unsigned value;
    if (c < 0x80)
        return 1;
    // Lead bytes C0 and C1 could only begin overlong two-byte forms, so the two-byte range starts
    // at C2; F4 is the last lead byte whose values can stay at or below U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, min = 0x80, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, min = 0x800, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, min = 0x10000, value = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the string counts as invalid.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        // Each continuation byte must look like 10xxxxxx; its low six bits are shifted into the
        // value.
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF; for example E0 80 80 decodes
    // to 0, below the minimum 0x800, and ED A0 80 decodes to 0xD800, a surrogate, so both return
    // 0.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return n;
}

// A JSON string. File names are bytes; a byte that is not part of valid UTF-8 becomes
// U+FFFD, so the output stays valid JSON.
std::string JsonString(const std::string& s)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = Utf8Length(s, i);
        // An invalid byte is replaced and only that one byte is skipped, so the byte after it is
        // examined again as a possible lead byte.
        if (n == 0) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // A valid multi-byte sequence is copied unchanged; JSON strings may hold any UTF-8 text
        // apart from quotes, backslashes and controls.
        if (n > 1) {
            out.append(s, i, n);
            i += n;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

// Shortest text that reads back as the same double; infinities as the strings "INF"/"-INF".
std::string JsonNumber(double v)
{
    // JSON has no literal for infinity or NaN, so these are written as strings to keep the output
    // parseable.
    if (std::isinf(v))
        return v > 0 ? "\"INF\"" : "\"-INF\"";
    if (std::isnan(v))
        return "\"NAN\"";
    char buf[64];
    // Without a precision argument, to_chars writes the shortest text that reads back as exactly
    // the same double.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A failed comparison gets an "error" key in place of the measures; otherwise the first
// MeasureCountWithoutLab fields of MeasureFields are written, or the first MeasureCount when lab
// is set.
std::string JsonResult(const std::string& image, const Outcome& o, bool lab)
{
    std::string s = "{\"image\": " + JsonString(image);
    if (!o.measures)
        return s + ", \"error\": " + JsonString(o.failure) + "}";
    const TMeasures& m = *o.measures;
    for (std::size_t i = 0; i < (lab ? MeasureCount : MeasureCountWithoutLab); ++i)
        s += std::string(", \"") + MeasureFields[i].name + "\": " + JsonNumber(m.*MeasureFields[i].value);
    return s + "}";
}

void Print(const TTextLines& lines)
{
    for (const auto& l : lines)
        WriteOut(l + "\n");
}

struct CompareArgs {
    std::string reference;
    std::vector<std::string> images;
    bool lab = false;
    Format format = Format::Plain;
};

// Every image is compared even after one fails; a failure only makes the exit status 1 once the
// output is complete.
int RunCompare(const CompareArgs& a)
{
    Comparer comparer(a.reference);
    const char sep = UserDecimalSeparator();
    const std::string refName = NameOf(a.reference);
    bool failed = false;
    if (a.format == Format::TeX)
        Print(a.lab ? BatchTeXHeader(refName) : TeXHeader(refName));
    else if (a.format == Format::Csv)
        Print(WithPerceptualHeader(a.lab ? BatchSpreadsheetHeader(refName) : SpreadsheetHeader(refName)));
    else if (a.format == Format::Json)
        WriteOut("{\"reference\": " + JsonString(a.reference) + ", \"results\": [");
    for (std::size_t i = 0; i < a.images.size(); ++i) {
        // A stop is checked between images, so a stop that comes between two images ends the run
        // before the next one is loaded.
        ThrowIfInterrupted();
        const std::string& file = a.images[i];
        const Outcome o = comparer.Compare(file, a.lab);
        failed = failed || !o.measures;
        const std::string name = NameOf(file);
        switch (a.format) {
        case Format::Plain: {
            const std::string heading = a.reference + " & " + file;
            TTextLines block = o.measures ? PlainBlock(heading, *o.measures, sep) : PlainFailureBlock(heading, o.failure);
            // With --lab, the NCDLab value is appended to the plain block as one more line.
            if (o.measures && a.lab)
                block.push_back("NCDLab = " + FormatGeneral(o.measures->NCDLab, sep));
            Print(block);
            break;
        }
        case Format::TeX:
            Print({!o.measures ? TeXFailureRow(name, o.failure)
                   : a.lab     ? BatchTeXRow(name, *o.measures, false, sep)
                               : TeXRow(name, *o.measures, sep)});
            break;
        case Format::Csv:
            Print({!o.measures ? SpreadsheetFailureRow(name, o.failure)
                               : WithPerceptualColumns(a.lab ? BatchSpreadsheetRow(name, *o.measures, sep)
                                                             : SpreadsheetRow(name, *o.measures, sep),
                                                       *o.measures, sep)});
            break;
        case Format::Json:
            // The separator comes before every result except the first, and the closing line below
            // matches it; no images gives {"reference": ..., "results": []}.
            WriteOut((i ? ",\n  " : "\n  ") + JsonResult(file, o, a.lab));
            break;
        }
    }
    if (a.format == Format::Json)
        WriteOut(a.images.empty() ? "]}\n" : "\n]}\n");
    return failed ? ExitFailed : ExitOk;
}

struct BatchArgs {
    std::string reference;
    std::string folder;
    std::string pattern = "*.png";  // the batch dialog's initial mask
    Format format = Format::Csv;
    bool bold = false;
    std::string output;
};

// The rows must not replace an image they are computed from.
void RequireNotAnInput(const std::string& output, const std::string& reference, const std::vector<fs::path>& files)
{
    // When the output file does not exist yet, no input can be replaced, so there is nothing to
    // check.
    std::error_code ec;
    if (!fs::exists(output, ec))
        return;
    // fs::equivalent compares the file system's identity of the two paths, so a different spelling
    // of the same file is caught too; an error counts as not the same.
    auto same = [&](const fs::path& input) {
        std::error_code e;
        return fs::equivalent(output, input, e);
    };
    if (same(reference) || std::any_of(files.begin(), files.end(), same))
        throw UsageError("-o \"" + output + "\" is one of the images being compared; the rows would replace it");
}

// The folder is checked and the output compared with the inputs before the reference is loaded, so
// a usage error costs no image load.
int RunBatch(const BatchArgs& a)
{
    if (!fs::is_directory(a.folder))
        throw UsageError("\"" + a.folder + "\" is not a folder");
    const auto files = MatchingFiles(a.folder, a.pattern);
    if (!a.output.empty())
        RequireNotAnInput(a.output, a.reference, files);
    Comparer comparer(a.reference);
    const char sep = UserDecimalSeparator();
    const std::string refName = NameOf(a.reference);
    TTextLines lines =
        a.format == Format::TeX ? BatchTeXHeader(refName) : WithPerceptualHeader(BatchSpreadsheetHeader(refName));
    const bool toStdout = a.output.empty();
    if (toStdout)
        Print(lines);
    bool failed = false;
    for (const auto& file : files) {
        ThrowIfInterrupted();
        // Batch always measures with lab set, because its rows carry NCDLab.
        const Outcome o = comparer.Compare(file.string(), true);
        failed = failed || !o.measures;
        const std::string name = file.filename().string();
        std::string row;
        if (a.format == Format::TeX)
            row = o.measures ? BatchTeXRow(name, *o.measures, a.bold, sep) : TeXFailureRow(name, o.failure);
        else
            row = o.measures ? WithPerceptualColumns(BatchSpreadsheetRow(name, *o.measures, sep), *o.measures, sep)
                             : SpreadsheetFailureRow(name, o.failure);
        if (toStdout)
            Print({row});
        // Rows are always gathered, even when they also went to stdout, and a file is written only
        // after the loop, so a stopped or failed run leaves no partial output file.
        lines.push_back(row);
    }
    if (!toStdout)
        WriteTextLines(a.output, lines);
    return failed ? ExitFailed : ExitOk;
}

// The measures as the help lists them, one a line in the columns of the options.
std::string MeasuresHelp()
{
    // Padding is column minus the head's length, so each description starts in column 30, the
    // place where the help's option descriptions begin.
    constexpr std::size_t column = 30;  // where the help's descriptions start
    std::string text = "Measures:";
    for (const MeasureField& f : MeasureFields) {
        // The unit in brackets is shown only when the field's unit string is not empty.
        std::string head = std::string("  ") + f.name + (*f.unit ? std::string(" [") + f.unit + "]" : "");
        text += "\n" + head + std::string(column - head.size(), ' ') + f.help + " (" + BetterWord(f.better) +
                " is better)";
    }
    return text;
}

// The words of a --format option, as its help lists them: "csv or tex".
template <class E>
std::string FormatWords(const std::map<std::string, E>& names)
{
    std::string text;
    std::size_t left = names.size();
    for (const auto& [word, value] : names)
        text += word + (--left > 1 ? ", " : left == 1 ? " or " : "");
    return text;
}

} // namespace

void AddCompareCommands(CLI::App& app, Runner& run)
{
    // Static so that the run lambda, which executes after parsing and after this function has
    // returned, can still read the parsed arguments without capturing them.
    static CompareArgs c;
    CLI::App* cmd = app.add_subcommand("compare", "Measure images against a reference image");
    cmd->add_option("REF", c.reference, "The reference (\"Original Image\")")->required();
    cmd->add_option("IMG", c.images, "Images to measure against REF")->required();
    cmd->add_flag("--lab", c.lab,
                  "Also measure NCD in L*a*b* (NCDLab); TeX and csv then use the batch rows, which carry MAE and NCDLab");
    const std::map<std::string, Format> formats{
        {"plain", Format::Plain}, {"tex", Format::TeX}, {"csv", Format::Csv}, {"json", Format::Json}};
    cmd->add_option("--format", c.format, FormatWords(formats))
        ->type_name("FORMAT")
        ->transform(ChoiceOf(formats))
        ->default_str("plain");
    cmd->footer(MeasuresHelp());
    // The callback fires only when compare was given, so run is set to at most one command.
    cmd->callback([&run] { run = [] { return RunCompare(c); }; });

    static BatchArgs b;
    CLI::App* batch = app.add_subcommand(
        "batch", "Measure every matching file of a folder against a reference, one row per file in name order");
    batch->add_option("REF", b.reference, "The reference (\"Original Image\")")->required();
    batch->add_option("DIR", b.folder, "Folder of images to measure")->required();
    batch->add_option("--glob", b.pattern,
                      "File name pattern, any case; several patterns separated by \";\" (\"*.png;*.bmp\")")
        ->capture_default_str();
    const std::map<std::string, Format> batchFormats{{"csv", Format::Csv}, {"tex", Format::TeX}};
    batch->add_option("--format", b.format, FormatWords(batchFormats))
        ->type_name("FORMAT")
        ->transform(ChoiceOf(batchFormats))
        ->default_str("csv");
    batch->add_flag("--bold", b.bold, "TeX rows in bold");
    batch->add_option("-o,--output", b.output,
                      "Write the rows to FILE (CR LF line ends, replaced only when complete) instead of stdout")
        ->type_name("FILE");
    // These checks need the parsed values and so run after parsing; a ValidationError thrown here
    // is reported like any other parse error.
    batch->callback([&run] {
        // An empty mask would match every file; on the command line that is a slip, not a wish.
        if (MaskPatterns(b.pattern).empty())
            throw CLI::ValidationError("--glob", "\"" + b.pattern + "\" holds no pattern; give one such as \"*.png\"");
        // --bold changes only the TeX rows, so with csv it is refused rather than ignored.
        if (b.bold && b.format != Format::TeX)
            throw CLI::ValidationError("--bold", "applies to --format tex only");
        run = [] { return RunBatch(b); };
    });
}

} // namespace vireo::cli
