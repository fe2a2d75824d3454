/*
 * Turns comparison measures into the text of the plain, TeX and spreadsheet outputs, and saves
 * lists of lines to files. Every number takes one path: ExactDecimal expands the double to its
 * exact decimal digits, RoundToDigits rounds them half away from zero, and PlainNotation or
 * ScientificNotation writes them; FormatGeneral and FormatFixed choose how many digits to keep and
 * which notation to use. The row builders pick and scale the measures, escape the file name for
 * the target format and glue the fields with Joined. WriteTextLines ends each line with CR LF and
 * hands the text to ReplaceFileContents, rewrapping its error.
 */
#include "ResultText.h"

#include "SafeWrite.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vireo {
namespace {

// A finite value as sign, significant digits and exponent: value = 0.d1d2... x 10^exponent.
// No digits means zero.
struct TDecimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// The exact decimal expansion of a double. A double has at most 767 significant decimal digits,
// so asking for 768 makes to_chars write them all without rounding; all rounding is ours.
TDecimal ExactDecimal(double value)
{
    TDecimal d;
    // signbit also catches -0.0; Sign later drops the minus whenever no digits remain, so a
    // negative zero never prints as "-0".
    d.negative = std::signbit(value);
    if (value == 0.0)
        return d;
    // The longest text is one digit, the point, 767 digits and an exponent such as "e-324", about
    // 775 characters.
    char buffer[800];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                         std::chars_format::scientific, 767);
    if (ec != std::errc())
        throw std::logic_error("number formatting failed");
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    // e counts the characters before the 'e', which is the digits plus the one decimal point.
    d.digits.reserve(e);
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits.push_back(text[i]);
    int scientificExponent = 0;
    const char* first = text.data() + e + 1;
    // from_chars accepts no leading plus, so it is skipped here; a minus is left for from_chars to
    // parse.
    if (*first == '+')
        ++first;
    std::from_chars(first, text.data() + text.size(), scientificExponent);
    // to_chars writes d.ddd x 10^k, and TDecimal wants 0.dddd x 10^(k+1): 123.5 is "1.235e+02",
    // giving digits "1235" and exponent 3.
    d.exponent = scientificExponent + 1;
    // Once trailing zeros are dropped, the digit count is the number of significant digits: 0.5
    // keeps only "5".
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Keeps `count` significant digits. The digits are exact, so "the next digit is 5 or more" is
// the rule for half away from zero. A carry out of the first digit adds one to the exponent.
void RoundToDigits(TDecimal& d, int count)
{
    if (count >= static_cast<int>(d.digits.size()))
        return;
    // A negative count means the value lies below half a unit of the last kept place, so it rounds
    // to zero. Count 0 still rounds: 0.0006 (digits "6", exponent -3) becomes digits "1" with
    // exponent -2, that is 0.001.
    if (count < 0) {
        d.digits.clear();
        return;
    }
    // Trace for 99999.9996 with count 5: digit 5 is '9', so round up; "99999" carries to "00000",
    // a '1' is inserted and the exponent goes from 5 to 6, and trailing zeros leave "1".
    const bool up = d.digits[static_cast<std::size_t>(count)] >= '5';
    d.digits.resize(static_cast<std::size_t>(count));
    if (up) {
        int i = count - 1;
        while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9')
            d.digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[static_cast<std::size_t>(i)];
        }
    }
    // A carry can leave zeros at the end ("1999" to "2000"); dropping them keeps the
    // no-trailing-zero rule.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
}

std::string Sign(const TDecimal& d)
{
    return d.negative && !d.digits.empty() ? "-" : "";
}

std::string PlainNotation(const TDecimal& d, int minDecimals, char separator)
{
    const int count = static_cast<int>(d.digits.size());
    std::string integerPart = "0";
    std::string fraction;
    if (d.exponent > 0) {
        // The first exponent digits form the integer part, padded with zeros when there are fewer
        // digits than that: digits "12" with exponent 4 give "1200".
        integerPart = d.digits.substr(0, static_cast<std::size_t>(std::min(d.exponent, count)));
        integerPart.append(static_cast<std::size_t>(std::max(0, d.exponent - count)), '0');
        if (count > d.exponent)
            fraction = d.digits.substr(static_cast<std::size_t>(d.exponent));
    } else {
        // With exponent 0 or below, -exponent zeros come before the digits: "125" with exponent -4
        // gives "0.0000125".
        fraction = std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
    }
    // FormatFixed asks for three decimals, so "0.5" becomes "0.500", and no digits with exponent 0
    // give "0.000".
    if (static_cast<int>(fraction.size()) < minDecimals)
        fraction.append(static_cast<std::size_t>(minDecimals) - fraction.size(), '0');
    std::string text = Sign(d) + integerPart;
    if (!fraction.empty())
        text += separator + fraction;
    return text;
}

// d1[.d2...]E[-]exponent, the exponent padded with zeros to minExponentDigits.
std::string ScientificNotation(const TDecimal& d, int minExponentDigits, char separator)
{
    // Both callers make sure there is at least one digit here: FormatGeneral returns earlier on
    // zero, and FormatFixed resets an empty value's exponent to 0, which never reaches this form.
    std::string text = Sign(d) + d.digits.substr(0, 1);
    if (d.digits.size() > 1)
        text += separator + d.digits.substr(1);
    // d1.d2... carries an exponent one lower than 0.d1d2...: digits "125" with exponent -4 give
    // "1.25E-5".
    const int exponent = d.exponent - 1;
    std::string exponentDigits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(exponentDigits.size()) < minExponentDigits)
        exponentDigits.insert(0, static_cast<std::size_t>(minExponentDigits) - exponentDigits.size(), '0');
    return text + 'E' + (exponent < 0 ? "-" : "") + exponentDigits;
}

const char* NonFiniteText(double value)
{
    if (std::isnan(value))
        return "NAN";
    // Only reached for non-finite values, so anything that is not NaN is an infinity.
    return value > 0 ? "INF" : "-INF";
}

// The five numbers of the statistics dialog's TeX and spreadsheet rows.
std::vector<std::string> DialogRowValues(const TMeasures& m, char separator)
{
    return {FormatFixed(m.NMSE * 10000, separator), FormatFixed(m.RMSE, separator),
            FormatFixed(m.SNR, separator), FormatFixed(m.PSNR, separator),
            FormatFixed(m.NCD * 1000, separator)};
}

// The seven numbers of a batch row.
std::vector<std::string> BatchRowValues(const TMeasures& m, char separator)
{
    return {FormatFixed(m.NMSE * 10000, separator), FormatFixed(m.RMSE, separator),
            FormatFixed(m.SNR, separator),          FormatFixed(m.PSNR, separator),
            FormatFixed(m.MAE, separator),          FormatFixed(m.NCD * 1000, separator),
            FormatFixed(m.NCDLab * 1000, separator)};
}

// Writes first, then afterFirst, then the values separated by between, then end: the spreadsheet
// row builders get "name;v1;v2;...".
std::string Joined(const std::string& first, const std::vector<std::string>& values,
                   std::string_view between, std::string_view afterFirst, std::string_view end)
{
    std::string text = first;
    text += afterFirst;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += between;
        text += values[i];
    }
    text += end;
    return text;
}

std::string OneLine(std::string_view text)
{
    std::string line(text);
    // CR and LF each become a space, so a CR LF pair leaves two spaces.
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

// A file name as a spreadsheet field: on one line, and in double quotes (inner quotes
// doubled) when it holds the separator or a quote, so that it stays one field.
std::string SpreadsheetName(const std::string& name)
{
    const std::string line = OneLine(name);
    if (line.find_first_of(";\"") == std::string::npos)
        return line;
    std::string quoted = "\"";
    for (const char c : line)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// A file name as TeX text: on one line, with TeX's special characters written so that they
// print as themselves.
std::string TeXName(const std::string& name)
{
    std::string out;
    for (const char c : OneLine(name)) {
        switch (c) {
        // In TeX a plain backslash starts a command, and ^ and ~ followed by empty braces print as
        // accents on nothing rather than acting on the next character.
        case '\\': out += R"(\textbackslash{})"; break;
        case '^': out += R"(\^{})"; break;
        case '~': out += R"(\~{})"; break;
        case '{':
        case '}':
        case '$':
        case '&':
        case '#':
        case '_':
        case '%': out += std::string("\\") + c; break;
        default: out += c;
        }
    }
    return out;
}

std::runtime_error WriteError(const std::filesystem::path& file, const std::string& why)
{
    return std::runtime_error("Cannot write the file \"" + file.string() + "\": " + why);
}

} // namespace

std::string FormatGeneral(double value, char decimalSeparator)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    TDecimal d = ExactDecimal(value);
    // 15 significant digits, so a value like 0.1 prints as "0.1" and not as its longer exact
    // expansion.
    RoundToDigits(d, 15);
    if (d.digits.empty())
        return "0";
    // 0.0001 (exponent -3) still prints plain as "0.0001", while 0.00001 (exponent -4) becomes
    // "1E-5".
    if (d.exponent >= -3 && d.exponent <= 15)
        return PlainNotation(d, 0, decimalSeparator);
    return ScientificNotation(d, 1, decimalSeparator);
}

std::string FormatFixed(double value, char decimalSeparator)
{
    if (!std::isfinite(value))
        return NonFiniteText(value);
    TDecimal d = ExactDecimal(value);
    if (!d.digits.empty())
        RoundToDigits(d, std::min(5, d.exponent + 3));
    if (d.digits.empty())
        d.exponent = 0;
    // Checked after rounding, so a carry counts too: 99999.9996 reaches exponent 6 and is written
    // "1E005".
    if (d.exponent > 5)
        return ScientificNotation(d, 3, decimalSeparator);
    return PlainNotation(d, 3, decimalSeparator);
}

char DecimalSeparator(const std::locale& locale)
{
    return std::use_facet<std::numpunct<char>>(locale).decimal_point();
}

char UserDecimalSeparator()
{
    try {
        // std::locale("") throws when the environment names a locale the library cannot build; the
        // catch then falls back to ".".
        return DecimalSeparator(std::locale(""));
    } catch (const std::exception&) {
        return '.';
    }
}

std::string MeasuresMarkdownTable()
{
    // Markdown would take the stars of L*u*v* for emphasis.
    auto markdown = [](std::string_view text) {
        std::string out;
        for (const char c : text)
            out += c == '*' ? std::string("\\*") : std::string(1, c);
        return out;
    };
    std::string out = "| measure | what it is | unit | better |\n|---|---|---|---|\n";
    for (const MeasureField& f : MeasureFields)
        out += std::string("| `") + f.name + "` | " + markdown(f.help) + " | " + (*f.unit ? f.unit : "none") + " | " +
               BetterWord(f.better) + " |\n";
    return out;
}

TTextLines PlainBlock(const std::string& heading, const TMeasures& m, char decimalSeparator)
{
    return {heading,
            "NMSE = " + FormatGeneral(m.NMSE, decimalSeparator),
            "MSE = " + FormatGeneral(m.MSE, decimalSeparator),
            "RMSE = " + FormatGeneral(m.RMSE, decimalSeparator),
            "SNR = " + FormatGeneral(m.SNR, decimalSeparator),
            "PSNR = " + FormatGeneral(m.PSNR, decimalSeparator),
            "NCD = " + FormatGeneral(m.NCD, decimalSeparator),
            "MAE = " + FormatGeneral(m.MAE, decimalSeparator)};
}

TTextLines PlainFailureBlock(const std::string& heading, std::string_view reason)
{
    return {heading, OneLine(reason)};
}

TTextLines TeXHeader(const std::string& referenceName)
{
    return {"Original Image: " + TeXName(referenceName), R"(NMSE & RMSE &  SNR & PSNR & NCD  \\ \hline)"};
}

std::string TeXRow(const std::string& name, const TMeasures& m, char decimalSeparator)
{
    return Joined(TeXName(name), DialogRowValues(m, decimalSeparator), "  &  ", ":  &  ", R"(  \\ \hline  )");
}

TTextLines SpreadsheetHeader(const std::string& referenceName)
{
    return {"Original Image: " + OneLine(referenceName), "NMSE;RMSE;SNR;PSNR;NCD"};
}

std::string SpreadsheetRow(const std::string& name, const TMeasures& m, char decimalSeparator)
{
    return Joined(SpreadsheetName(name), DialogRowValues(m, decimalSeparator), ";", ";", "");
}

TTextLines BatchSpreadsheetHeader(const std::string& referenceName)
{
    return {"Original Image: " + OneLine(referenceName), "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab"};
}

std::string BatchSpreadsheetRow(const std::string& name, const TMeasures& m, char decimalSeparator)
{
    return Joined(SpreadsheetName(name), BatchRowValues(m, decimalSeparator), ";", ";", "");
}

TTextLines BatchTeXHeader(const std::string& referenceName)
{
    return {"% Original Image: " + OneLine(referenceName),
            R"(% NMSE $[10^{-3}]$ & RMSE &  SNR [dB] & PSNR [dB] & MAE & NCD $[10^{-4}]$ & NCD$_{LAB}$ $[10^{-4}]$ \\ \hline)"};
}

std::string BatchTeXRow(const std::string& name, const TMeasures& m, bool bold, char decimalSeparator)
{
    const auto values = BatchRowValues(m, decimalSeparator);
    if (bold)
        return Joined(R"({\bf )" + TeXName(name), values, R"(}  &  {\bf )", R"(:}  &  {\bf )", R"(}  \\ \hline  )");
    return Joined(TeXName(name), values, "  &  ", ":  &  ", R"(  \\ \hline  )");
}

TTextLines WithPerceptualHeader(TTextLines header)
{
    // Needs a non-empty header; the header functions here return two lines, the second holding the
    // column names.
    header.back() += ";SSIM;DE2000";
    return header;
}

std::string WithPerceptualColumns(const std::string& row, const TMeasures& m, char decimalSeparator)
{
    return row + ";" + FormatFixed(m.SSIM, decimalSeparator) + ";" + FormatFixed(m.DE2000, decimalSeparator);
}

std::string PerceptualLine(const TMeasures& m, char decimalSeparator)
{
    return "SSIM = " + FormatGeneral(m.SSIM, decimalSeparator) + "  DE2000 = " + FormatGeneral(m.DE2000, decimalSeparator);
}

std::string SpreadsheetFailureRow(const std::string& name, std::string_view reason)
{
    std::string field = OneLine(reason);
    // The name goes through SpreadsheetName's quoting, but the reason is not quoted, so a ";" in
    // it is replaced to keep the row at two fields.
    std::replace(field.begin(), field.end(), ';', ',');
    return SpreadsheetName(name) + ";" + field;
}

std::string TeXFailureRow(const std::string& name, std::string_view reason)
{
    // A TeX comment does not print, so the name is not escaped; it only has to stay on one line.
    return "% " + OneLine(name) + ": " + OneLine(reason);
}

void WriteTextLines(const std::filesystem::path& file, const TTextLines& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    try {
        ReplaceFileContents(file.string(), text);
    } catch (const EFileWriteError& e) {
        // Only EFileWriteError is rewrapped with the file's name; any other exception passes
        // through unchanged.
        throw WriteError(file, e.what());
    }
}

} // namespace vireo
