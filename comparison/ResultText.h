// The result text of image comparisons: the two number formats and the lines of the plain,
// TeX and spreadsheet outputs, plus saving a result pane as a text file. No GUI types: the
// workbench's statistics dialogs and the `vireo` command line write the same characters.
#pragma once

#include <filesystem>
#include <locale>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// The quality measures of one comparison, in the order the engine returns them, then SSIM and
// DE2000 (PerceptualMeasures.h). NCDLab is only filled by the batch comparison. A fresh set is
// all zeros.
struct TMeasures {
    double NCD = 0.0;
    double RMSE = 0.0;
    double NMSE = 0.0;
    double SNR = 0.0;
    double PSNR = 0.0;
    double MSE = 0.0;
    double MAE = 0.0;
    double NCDLab = 0.0;
    double SSIM = 0.0;
    double DE2000 = 0.0;
};

// Which way a measure is better, and its word ("lower", "higher").
enum class Better { Lower, Higher };
[[nodiscard]] constexpr const char* BetterWord(Better b) { return b == Better::Higher ? "higher" : "lower"; }

// Each measure, declared once: its name, where it is kept, how tables (plain text and TeX) and
// axes label it, its unit, which way is better and what it is. In order: those of the plain
// result lines, SSIM, DE2000, and last NCDLab, only where L*a*b* is measured too. Scripts'
// output (JSON rows, Python's dictionaries), `vireo compare --help`, Python's docs and the
// README's table of measures name and describe them so.
struct MeasureField {
    const char* name;
    double TMeasures::*value;
    const char* text;  // plain text, for plots and HTML
    const char* tex;   // for LaTeX
    const char* unit;  // plain text; empty for a pure number
    Better better;
    const char* help;
};
inline constexpr MeasureField MeasureFields[]{
    {"NMSE", &TMeasures::NMSE, "NMSE", "NMSE", "", Better::Lower,
     "Normalised mean squared error: the squared differences over the reference's squared channels"},
    {"MSE", &TMeasures::MSE, "MSE", "MSE", "", Better::Lower, "Mean squared error per channel"},
    {"RMSE", &TMeasures::RMSE, "RMSE", "RMSE", "", Better::Lower, "Root of the mean squared error"},
    {"SNR", &TMeasures::SNR, "SNR", "SNR", "dB", Better::Higher,
     "Signal-to-noise ratio: the reference's squared channels over the squared differences; infinite for equal images"},
    {"PSNR", &TMeasures::PSNR, "PSNR", "PSNR", "dB", Better::Higher,
     "Peak signal-to-noise ratio, for the peak 255; infinite for equal images"},
    {"NCD", &TMeasures::NCD, "NCD L*u*v*", R"(NCD$_{L^*u^*v^*}$)", "", Better::Lower,
     "Normalised colour difference: the pixels' CIE L*u*v* differences over the reference's L*u*v* sizes"},
    {"MAE", &TMeasures::MAE, "MAE", "MAE", "", Better::Lower, "Mean absolute error per channel"},
    {"SSIM", &TMeasures::SSIM, "SSIM", "SSIM", "", Better::Higher,
     "Structural similarity (Gaussian weights, sigma 1.5, 11 x 11), per channel and averaged, over the pixels 5 "
     "or more from every edge; NaN for images under 11 x 11"},
    {"DE2000", &TMeasures::DE2000, "\u0394E00", R"($\Delta E_{00}$)", "", Better::Lower,
     "Mean CIEDE2000 colour difference, sRGB under D65"},
    {"NCDLab", &TMeasures::NCDLab, "NCD L*a*b*", R"(NCD$_{L^*a^*b^*}$)", "", Better::Lower,
     "Normalised colour difference in CIE L*a*b*"},
};
inline constexpr std::size_t MeasureCount = std::size(MeasureFields);
// How many of MeasureFields are measured without L*a*b*.
inline constexpr std::size_t MeasureCountWithoutLab = MeasureCount - 1;

// The README's table of the measures (Markdown): name, what it is, unit, which way is better.
[[nodiscard]] std::string MeasuresMarkdownTable();

// Lines of result text, without line ends.
using TTextLines = std::vector<std::string>;

// Number formats. Both round the exact binary value of the double in decimal, halves away from
// zero, and write no thousands separator. Positive infinity is "INF", negative infinity "-INF",
// NaN "NAN". A value that rounds to zero is written without a sign.
//
// General: 15 significant digits, trailing zeros dropped, no separator for whole numbers.
// With the value written 0.d1d2... x 10^e (d1 not 0), -3 <= e <= 15 is written in plain
// decimals, anything else as d1.d2...E<e-1> with "-" for negative exponents and no "+"
// (0.0000125 is "1.25E-5", 1E15 is "1E15"). Zero is "0".
[[nodiscard]] std::string FormatGeneral(double value, char decimalSeparator);

// Fixed: rounded to three decimals but to no more than five significant digits, then written
// with at least one integer digit and exactly three decimals (123.4567 is "123.460",
// 0.0123456 is "0.012"). When the rounded integer part has more than five digits the value is
// written like the general format's scientific form, from five significant digits with trailing
// zeros dropped and an exponent of at least three digits (123456.7 is "1.2346E005", 99999.9996
// is "1E005"). Only large values take that form, so its exponent is never negative.
[[nodiscard]] std::string FormatFixed(double value, char decimalSeparator);

// The decimal separator of a C++ locale (its numpunct facet), for the command line.
[[nodiscard]] char DecimalSeparator(const std::locale& locale);
// The decimal separator of the user's locale (LC_NUMERIC and friends), "." when the
// environment names no usable locale.
[[nodiscard]] char UserDecimalSeparator();

// Why a compared file has no numbers; the text its failure row carries.
inline constexpr std::string_view WrongImageSizesReason = "Wrong Image Sizes";

// One comparison as plain lines: the heading, then NMSE, MSE, RMSE, SNR, PSNR, NCD and MAE,
// each "NAME = " and the value in the general format.
[[nodiscard]] TTextLines PlainBlock(const std::string& heading, const TMeasures& measures,
                                    char decimalSeparator);
// A compared file without numbers, as plain lines: the heading, then the reason.
[[nodiscard]] TTextLines PlainFailureBlock(const std::string& heading, std::string_view reason);

// File names in rows and headers are taken as they come, with three exceptions that keep a
// row one line and its fields apart: line breaks become spaces; in spreadsheet rows a name
// holding ";" or a double quote is put in double quotes (inner quotes doubled); in TeX text
// (not in TeX comments) \ { } $ & # _ % ^ ~ are escaped so that they print as themselves.

// The TeX table of the statistics dialog: NMSE x 10000, RMSE, SNR, PSNR and NCD x 1000 in the
// fixed format.
[[nodiscard]] TTextLines TeXHeader(const std::string& referenceName);
[[nodiscard]] std::string TeXRow(const std::string& name, const TMeasures& measures,
                                 char decimalSeparator);

// The spreadsheet rows of the statistics dialog: the same five numbers, separated by ";".
[[nodiscard]] TTextLines SpreadsheetHeader(const std::string& referenceName);
[[nodiscard]] std::string SpreadsheetRow(const std::string& name, const TMeasures& measures,
                                         char decimalSeparator);

// The batch comparison's rows: NMSE x 10000, RMSE, SNR, PSNR, MAE, NCD x 1000 and
// NCDLab x 1000 in the fixed format.
[[nodiscard]] TTextLines BatchSpreadsheetHeader(const std::string& referenceName);
[[nodiscard]] std::string BatchSpreadsheetRow(const std::string& name, const TMeasures& measures,
                                              char decimalSeparator);
[[nodiscard]] TTextLines BatchTeXHeader(const std::string& referenceName);
// With `bold`, every cell is wrapped in "{\bf ...}".
[[nodiscard]] std::string BatchTeXRow(const std::string& name, const TMeasures& measures, bool bold,
                                      char decimalSeparator);

// The command line's spreadsheet rows: the dialogs' header and rows above, followed by SSIM and
// DE2000 in the fixed format (";SSIM;DE2000" closing the header's line of column names).
[[nodiscard]] TTextLines WithPerceptualHeader(TTextLines header);
[[nodiscard]] std::string WithPerceptualColumns(const std::string& row, const TMeasures& measures,
                                                char decimalSeparator);

// SSIM and DE2000 on a line of their own, in the general format: "SSIM = 0.9  DE2000 = 1.5"
// The statistics dialog adds it under a comparison's lines when
// asked to (in TeX output after "% ", so that the table still compiles).
[[nodiscard]] std::string PerceptualLine(const TMeasures& measures, char decimalSeparator);

// A file that has no numbers (another size than the reference, or unreadable) gets a row that
// says why instead of numbers. Spreadsheet: "name;reason", two fields. TeX: a comment line
// "% name: reason", so the table around it still compiles. Used by the batch and by the
// statistics dialog's file comparisons. Line breaks in the reason become spaces, and in the
// spreadsheet row a ";" in the reason becomes ",", so the row stays one line of two fields.
[[nodiscard]] std::string SpreadsheetFailureRow(const std::string& name, std::string_view reason);
[[nodiscard]] std::string TeXFailureRow(const std::string& name, std::string_view reason);

// Writes the lines as they are (bytes, no conversion, no byte-order mark), each followed by
// CR LF, the last one too; no lines give an empty file. An existing file is replaced only once
// the new text is complete: it is written to a temporary file in the same folder and renamed
// over the target. Throws std::runtime_error naming the file; the target is then untouched.
void WriteTextLines(const std::filesystem::path& file, const TTextLines& lines);

} // namespace vireo
