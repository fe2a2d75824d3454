// Number formats, result rows and the text file the comparison dialogs save.
#include "ResultText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

namespace vireo {
namespace {

// Used both as inputs to the format cases and as the SNR and PSNR of identical images.
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One format case: a description printed when the case fails, the value, the decimal separator to
// use and the exact text expected.
struct FormatCase {
    const char* what;
    double value;
    char separator;
    const char* expected;
};

// Prints only the description, so a failing parameter is named by its purpose.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class GeneralFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GeneralFormat, Writes)
{
    const auto& c = GetParam();
    // The separator is passed explicitly, so the result does not depend on the locale of the
    // process.
    EXPECT_EQ(FormatGeneral(c.value, c.separator), c.expected) << c.what;
}

// The cases fix the general format: at most fifteen significant digits, an exact half rounded away
// from zero, trailing zeros dropped, plain notation from 0.0001 up to fifteen integer digits,
// otherwise a mantissa with E and an unpadded exponent. The notation is chosen after rounding, so
// 0.00009999999999999999 becomes 0.0001 and 999999999999999.9 becomes 1E15. For example,
// 22.14419939295737 to fifteen digits is 22.1441993929574.
INSTANTIATE_TEST_SUITE_P(
    ResultText, GeneralFormat,
    ::testing::Values(
        FormatCase{"zero", 0.0, '.', "0"},
        FormatCase{"negative zero has no sign", -0.0, '.', "0"},
        FormatCase{"whole numbers have no separator", 100.0, '.', "100"},
        FormatCase{"a binary fraction is written in full", 0.006103515625, '.', "0.006103515625"},
        FormatCase{"comma separator", 0.006103515625, ',', "0,006103515625"},
        FormatCase{"fifteen significant digits", 1.0 / 3.0, '.', "0.333333333333333"},
        FormatCase{"the fifteenth digit is rounded", 2.0 / 3.0, '.', "0.666666666666667"},
        FormatCase{"trailing zeros after rounding are dropped", 22.14419939295737, '.', "22.1441993929574"},
        FormatCase{"0.1 is not written from its binary tail", 0.1, '.', "0.1"},
        FormatCase{"exponent -3 is still plain", 0.0001, '.', "0.0001"},
        FormatCase{"exponent -4 is scientific", 0.0000125, '.', "1.25E-5"},
        FormatCase{"scientific with a comma", 0.0000125, ',', "1,25E-5"},
        FormatCase{"rounding up reaches plain notation", 0.00009999999999999999, '.', "0.0001"},
        FormatCase{"fifteen integer digits are plain", 999999999999999.0, '.', "999999999999999"},
        FormatCase{"sixteen integer digits are scientific", 1e15, '.', "1E15"},
        FormatCase{"rounding up reaches scientific notation", 999999999999999.9, '.', "1E15"},
        FormatCase{"long mantissa", 123456789012345678.0, '.', "1.23456789012346E17"},
        FormatCase{"an exact half rounds away from zero", 100000000000000.5, '.', "100000000000001"},
        FormatCase{"three-digit exponent", 1e300, '.', "1E300"},
        FormatCase{"smallest subnormal", 4.9406564584124654e-324, '.', "4.94065645841247E-324"},
        FormatCase{"negative", -2.5, '.', "-2.5"},
        FormatCase{"negative scientific", -0.0000125, '.', "-1.25E-5"},
        FormatCase{"positive infinity", Inf, '.', "INF"},
        FormatCase{"negative infinity", -Inf, '.', "-INF"},
        FormatCase{"not a number", NaN, '.', "NAN"}));

class FixedFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FixedFormat, Writes)
{
    const auto& c = GetParam();
    EXPECT_EQ(FormatFixed(c.value, c.separator), c.expected) << c.what;
}

// The cases fix the fixed format: rounded to five significant digits and to three decimals,
// whichever is coarser, and always shown with three decimals. 123.4567 goes to 123.46 and is
// written 123.460; 12345.678 goes to 12346 and is written 12346.000. Rounding follows the exact
// binary value, so 0.0005 rounds up and 1.0005 rounds down. Six or more integer digits switch to a
// five-digit mantissa with an exponent of at least three digits, as in 1.2346E005, and a value
// that rounds to zero loses its minus sign.
INSTANTIATE_TEST_SUITE_P(
    ResultText, FixedFormat,
    ::testing::Values(
        FormatCase{"five significant digits, zeros appended", 123.4567, '.', "123.460"},
        FormatCase{"three decimals", 0.0123456, '.', "0.012"},
        FormatCase{"three decimals of a larger value", 22.1442, '.', "22.144"},
        FormatCase{"comma separator", 22.1442, ',', "22,144"},
        FormatCase{"whole number", 10.0, '.', "10.000"},
        FormatCase{"zero", 0.0, '.', "0.000"},
        FormatCase{"four integer digits keep one decimal", 1234.5678, '.', "1234.600"},
        FormatCase{"five integer digits keep none", 12345.678, '.', "12346.000"},
        FormatCase{"an exact half rounds away from zero", 12344.5, '.', "12345.000"},
        FormatCase{"an exact half in the decimals", 0.0625, '.', "0.063"},
        FormatCase{"0.0005 lies just above the half", 0.0005, '.', "0.001"},
        FormatCase{"1.0005 lies just below the half", 1.0005, '.', "1.000"},
        FormatCase{"9.9995 lies just below the half", 9.9995, '.', "9.999"},
        FormatCase{"rolls over into a new integer digit", 9.99951, '.', "10.000"},
        FormatCase{"below half of the last decimal", 0.0004999, '.', "0.000"},
        FormatCase{"six integer digits are scientific", 123456.7, '.', "1.2346E005"},
        FormatCase{"scientific with a comma", 123456.7, ',', "1,2346E005"},
        FormatCase{"rolls over into scientific", 99999.9996, '.', "1E005"},
        FormatCase{"a half at the fifth digit rolls over", 99999.5, '.', "1E005"},
        FormatCase{"largest plain value", 99999.4, '.', "99999.000"},
        FormatCase{"a three-digit exponent is not padded further", 1.23456e100, '.', "1.2346E100"},
        FormatCase{"negative", -22.1442, '.', "-22.144"},
        FormatCase{"negative scientific", -123456.7, '.', "-1.2346E005"},
        FormatCase{"a negative value that rounds to zero has no sign", -0.0001, '.', "0.000"},
        FormatCase{"positive infinity", Inf, '.', "INF"},
        FormatCase{"negative infinity", -Inf, '.', "-INF"},
        FormatCase{"not a number", NaN, '.', "NAN"}));

// A facet whose decimal point is a comma; added to a copy of the classic locale, it avoids relying
// on any locale installed on the system. The locale takes the facet over and deletes it, so the
// raw new below does not leak.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(ResultText, DecimalSeparatorComesFromTheLocale)
{
    // The classic locale is expected to give a point.
    EXPECT_EQ(DecimalSeparator(std::locale::classic()), '.');
    EXPECT_EQ(DecimalSeparator(std::locale(std::locale::classic(), new CommaPoint)), ',');
}

// Grey 128 against grey 138 on 5 x 5 pixels.
TMeasures GreyExample()
{
    // Grey 128 against 138 differs by 10 in every channel, so MSE = 100, RMSE = 10 and MAE = 10.
    // NMSE = 100 / 128² = 100 / 16384 = 0.006103515625, SNR = 10·log10(1 / NMSE), about 22.144,
    // and PSNR = 20·log10(255 / 10) = 20·log10(25.5), about 28.131.
    TMeasures m;
    m.NMSE = 0.006103515625;
    m.MSE = 100;
    m.RMSE = 10;
    m.SNR = 10 * std::log10(1 / 0.006103515625);
    m.PSNR = 20 * std::log10(25.5);
    m.MAE = 10;
    m.NCD = 0.030723765133640887;
    m.NCDLab = 0.030723765133640887;
    return m;
}

// The same image on both sides.
TMeasures Identical()
{
    // Every other member keeps its default of zero, as the "= 0" lines in the plain block below
    // show; the zero error makes SNR and PSNR infinite.
    TMeasures m;
    m.SNR = Inf;
    m.PSNR = Inf;
    return m;
}

TEST(ResultText, PlainBlock)
{
    // The plain block uses the general format, one name = value line per measure in the order
    // NMSE, MSE, RMSE, SNR, PSNR, NCD, MAE, and leaves NCDLab out.
    EXPECT_EQ(PlainBlock("a.png & b.png", GreyExample(), '.'),
              (TTextLines{"a.png & b.png", "NMSE = 0.006103515625", "MSE = 100", "RMSE = 10",
                          "SNR = 22.1441993929574", "PSNR = 28.1308036086791", "NCD = 0.0307237651336409",
                          "MAE = 10"}));
    // Infinity is written INF whatever the separator.
    EXPECT_EQ(PlainBlock("a.png & a.png", Identical(), ','),
              (TTextLines{"a.png & a.png", "NMSE = 0", "MSE = 0", "RMSE = 0", "SNR = INF", "PSNR = INF",
                          "NCD = 0", "MAE = 0"}));
    EXPECT_EQ(PlainBlock("h", GreyExample(), ',')[1], "NMSE = 0,006103515625");
}

TEST(ResultText, DialogTeX)
{
    EXPECT_EQ(TeXHeader("ref.bmp"),
              (TTextLines{"Original Image: ref.bmp", R"(NMSE & RMSE &  SNR & PSNR & NCD  \\ \hline)"}));
    // Dialog rows use the fixed format and leave MSE and MAE out; NMSE 0.006103515625 appears as
    // 61.035 (times 10⁴) and NCD 0.0307237… as 30.724 (times 10³). The row ends in two spaces
    // after \hline.
    EXPECT_EQ(TeXRow("NAME", GreyExample(), '.'),
              R"(NAME:  &  61.035  &  10.000  &  22.144  &  28.131  &  30.724  \\ \hline  )");
    EXPECT_EQ(TeXRow("NAME", Identical(), '.'),
              R"(NAME:  &  0.000  &  0.000  &  INF  &  INF  &  0.000  \\ \hline  )");
}

TEST(ResultText, DialogSpreadsheet)
{
    EXPECT_EQ(SpreadsheetHeader("ref.bmp"), (TTextLines{"Original Image: ref.bmp", "NMSE;RMSE;SNR;PSNR;NCD"}));
    // Fields are separated by semicolons, so a comma decimal separator cannot split a field.
    EXPECT_EQ(SpreadsheetRow("name.png", GreyExample(), ','), "name.png;61,035;10,000;22,144;28,131;30,724");
    EXPECT_EQ(SpreadsheetRow("name.png", GreyExample(), '.'), "name.png;61.035;10.000;22.144;28.131;30.724");
}

TEST(ResultText, BatchSpreadsheet)
{
    EXPECT_EQ(BatchSpreadsheetHeader("ref.bmp"),
              (TTextLines{"Original Image: ref.bmp", "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab"}));
    // Batch rows add MAE after PSNR and NCDLab last, with NCDLab scaled like NCD.
    EXPECT_EQ(BatchSpreadsheetRow("NAME", GreyExample(), '.'), "NAME;61.035;10.000;22.144;28.131;10.000;30.724;30.724");
    EXPECT_EQ(BatchSpreadsheetRow("NAME", Identical(), ','), "NAME;0,000;0,000;INF;INF;0,000;0,000;0,000");

    // NCDLab is a column of its own, not a copy of NCD.
    TMeasures m = GreyExample();
    // 0.0123456 × 1000 = 12.3456, written 12.346, which tells this column apart from NCD's 30.724.
    m.NCDLab = 0.0123456;
    EXPECT_EQ(BatchSpreadsheetRow("NAME", m, '.'), "NAME;61.035;10.000;22.144;28.131;10.000;30.724;12.346");
}

TEST(ResultText, BatchTeX)
{
    EXPECT_EQ(BatchTeXHeader("ref.bmp"),
              (TTextLines{"% Original Image: ref.bmp",
                          R"(% NMSE $[10^{-3}]$ & RMSE &  SNR [dB] & PSNR [dB] & MAE & NCD $[10^{-4}]$ & NCD$_{LAB}$ $[10^{-4}]$ \\ \hline)"}));
    TMeasures m = GreyExample();
    m.MAE = 9.5;
    m.NCDLab = 0.0123456;
    EXPECT_EQ(BatchTeXRow("NAME", m, false, '.'),
              R"(NAME:  &  61.035  &  10.000  &  22.144  &  28.131  &  9.500  &  30.724  &  12.346  \\ \hline  )");
    // With bold set, the name with its colon and every value are each wrapped in {\bf …},
    // including INF and comma decimals in the next check.
    EXPECT_EQ(BatchTeXRow("NAME", m, true, '.'),
              R"({\bf NAME:}  &  {\bf 61.035}  &  {\bf 10.000}  &  {\bf 22.144}  &  {\bf 28.131}  &  {\bf 9.500}  &  {\bf 30.724}  &  {\bf 12.346}  \\ \hline  )");
    EXPECT_EQ(BatchTeXRow("NAME", Identical(), true, ','),
              R"({\bf NAME:}  &  {\bf 0,000}  &  {\bf 0,000}  &  {\bf INF}  &  {\bf INF}  &  {\bf 0,000}  &  {\bf 0,000}  &  {\bf 0,000}  \\ \hline  )");
}

TEST(ResultText, PerceptualMeasuresAddColumnsAndALineButLeaveTheDialogsRows)
{
    TMeasures m = GreyExample();
    m.SSIM = 0.912345678901234567;
    m.DE2000 = 1.5;
    // The perceptual members must not change the dialog rows or the plain block; they appear only
    // through the wrappers checked below.
    EXPECT_EQ(SpreadsheetRow("NAME", m, '.'), SpreadsheetRow("NAME", GreyExample(), '.'));
    EXPECT_EQ(TeXRow("NAME", m, '.'), TeXRow("NAME", GreyExample(), '.'));
    EXPECT_EQ(PlainBlock("h", m, '.'), PlainBlock("h", GreyExample(), '.'));

    EXPECT_EQ(WithPerceptualHeader(BatchSpreadsheetHeader("ref.bmp")),
              (TTextLines{"Original Image: ref.bmp", "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab;SSIM;DE2000"}));
    // The perceptual columns use the fixed format without scaling: SSIM 0.9123… becomes 0,912 and
    // DE2000 1.5 becomes 1,500.
    EXPECT_EQ(WithPerceptualColumns(SpreadsheetRow("NAME", m, ','), m, ','),
              "NAME;61,035;10,000;22,144;28,131;30,724;0,912;1,500");
    // The line uses the general format, so SSIM keeps fifteen significant digits,
    // 0,912345678901235, and two spaces separate the two measures.
    EXPECT_EQ(PerceptualLine(m, ','), "SSIM = 0,912345678901235  DE2000 = 1,5");
    m.SSIM = NaN;
    EXPECT_EQ(PerceptualLine(m, '.'), "SSIM = NAN  DE2000 = 1.5");
}

TEST(ResultText, FailureRowsSayWhyAndKeepTheirShape)
{
    // A failure row keeps the file name as its first field and the reason as its only other text,
    // so a batch file stays one row per file.
    EXPECT_EQ(SpreadsheetFailureRow("name.png", WrongImageSizesReason), "name.png;Wrong Image Sizes");
    EXPECT_EQ(TeXFailureRow("name.png", WrongImageSizesReason), "% name.png: Wrong Image Sizes");
    EXPECT_EQ(PlainFailureBlock("a.png & /img/name.png", WrongImageSizesReason),
              (TTextLines{"a.png & /img/name.png", "Wrong Image Sizes"}));

    // A reader's message may span lines or hold a ";": the row stays one line of two fields.
    EXPECT_EQ(SpreadsheetFailureRow("x.png", "bad header;\r\ntruncated"), "x.png;bad header,  truncated");
    EXPECT_EQ(TeXFailureRow("x.png", "bad header\ntruncated"), "% x.png: bad header truncated");
    EXPECT_EQ(PlainFailureBlock("h", "a\nb"), (TTextLines{"h", "a b"}));
}

// Each test gets a folder of its own under the system's temporary directory, with a random suffix
// so concurrent runs do not share one; TearDown removes it with everything in it.
class TextFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path()
                  / ("vireo-text-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string Read(const std::filesystem::path& file)
    {
        // Binary mode keeps CR LF as written, so the checks see the exact bytes.
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Entries of the folder other than the given file: left-over temporary files.
    std::size_t Others(const std::filesystem::path& file) const
    {
        std::size_t count = 0;
        // The bool adds 0 or 1, counting every entry other than the given file, such as a
        // temporary file a write leaves behind.
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            count += entry.path() != file;
        return count;
    }

    std::filesystem::path folder_;
};

TEST_F(TextFile, EveryLineEndsInCrLfAndBytesPassUnchanged)
{
    const auto file = folder_ / "results.txt";
    // The byte 0xE9 must pass through unchanged, with no re-encoding, and the empty line still
    // ends in CR LF.
    WriteTextLines(file, {"Original Image: caf\xE9.bmp", "", "NMSE = 0,5"});
    EXPECT_EQ(Read(file), "Original Image: caf\xE9.bmp\r\n\r\nNMSE = 0,5\r\n");
    EXPECT_EQ(Others(file), 0u);
}

TEST_F(TextFile, AnEmptyPaneGivesAnEmptyFile)
{
    const auto file = folder_ / "empty.txt";
    // An empty list still creates the file, with a size of zero.
    WriteTextLines(file, {});
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(TextFile, ReplacesAnExistingFile)
{
    const auto file = folder_ / "results.txt";
    WriteTextLines(file, {"a much longer first text", "with two lines"});
    // The second, shorter text must replace the first entirely, with no tail of the longer content
    // left over.
    WriteTextLines(file, {"short"});
    EXPECT_EQ(Read(file), "short\r\n");
    EXPECT_EQ(Others(file), 0u);
}

TEST_F(TextFile, FailuresNameTheFileAndLeaveNothingBehind)
{
    const auto missing = folder_ / "no such folder" / "results.txt";
    // Writing into a folder that does not exist must throw, and the message must contain the full
    // path; ADD_FAILURE records the case where nothing was thrown.
    try {
        WriteTextLines(missing, {"x"});
        ADD_FAILURE() << "writing into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }

    const auto directory = folder_ / "taken.txt";
    std::filesystem::create_directory(directory);
    try {
        // The path is an existing directory: the write must throw, the directory must survive, and
        // nothing else may appear beside it.
        WriteTextLines(directory, {"x"});
        ADD_FAILURE() << "a folder was replaced by a file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(directory.string()), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_EQ(Others(directory), 0u);
}

} // namespace
} // namespace vireo
