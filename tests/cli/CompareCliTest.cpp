// vireo compare and vireo batch: the rows, the mended rows for files that cannot be
// compared, JSON, and the user's decimal separator.
#include "CliRunner.h"

#include "ImageFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>

namespace vireo {
namespace {

using test::RunVireo;
using test::TempFolder;

// Every channel of every pixel equals level.
Bitmap Grey(int w, int h, int level)
{
    Bitmap b(w, h);
    b.Fill(MakeRGB(level, level, level));
    return b;
}

class CompareCli : public ::testing::Test {
protected:
    // ref and img differ by 10 on every channel of a 5 x 5 image. wide has the same grey as img
    // but one more column, which triggers the size mismatch row.
    void SetUp() override
    {
        ImageFile::Save(Grey(5, 5, 128), dir / "ref.png");
        ImageFile::Save(Grey(5, 5, 138), dir / "img.png");
        ImageFile::Save(Grey(6, 5, 138), dir / "wide.png");
    }
    TempFolder dir;
};

TEST_F(CompareCli, TeXAndSpreadsheetRowsOfTheGreyExample)
{
    // Worked numbers: MSE = 100, RMSE = 10, PSNR = 10 log10(255² / 100) = 28.131 and SNR = 10
    // log10(128² / 100) = 22.144. The 61.035 shown is NMSE 0.006103515625 (100 / 128²) times 10⁴.
    // ref against itself has MSE 0, so SNR and PSNR are INF.
    auto r = RunVireo({"compare", dir / "ref.png", dir / "img.png", dir / "ref.png", "--format", "tex"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Original Image: ref.png\n"
                     "NMSE & RMSE &  SNR & PSNR & NCD  \\\\ \\hline\n"
                     "img.png:  &  61.035  &  10.000  &  22.144  &  28.131  &  30.724  \\\\ \\hline  \n"
                     "ref.png:  &  0.000  &  0.000  &  INF  &  INF  &  0.000  \\\\ \\hline  \n");
    r = RunVireo({"compare", dir / "ref.png", dir / "img.png", "--format", "csv", "--lab"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Original Image: ref.png\n"
                     "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab;SSIM;DE2000\n"
                     "img.png;61.035;10.000;22.144;28.131;10.000;30.724;30.724;NAN;3.657\n");
}

TEST_F(CompareCli, PlainBlockNamesBothFiles)
{
    const auto r = RunVireo({"compare", dir / "ref.png", dir / "img.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the plain format names both full paths, joined by " & ". The tex, csv and JSON headers
    // use the reference's base name.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), (dir / "ref.png") + " & " + (dir / "img.png"));
    EXPECT_NE(r.out.find("\nNMSE = 0.006103515625\nMSE = 100\nRMSE = 10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nMAE = 10\n"), std::string::npos) << r.out;
}

TEST_F(CompareCli, JsonHasFullPrecisionAndInfAsText)
{
    const auto r = RunVireo({"compare", dir / "ref.png", dir / "img.png", dir / "ref.png", "--format", "json"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"NMSE\": 0.006103515625"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"SNR\": 22.14419939"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"SNR\": \"INF\", \"PSNR\": \"INF\""), std::string::npos) << r.out;
    // 5 x 5 images hold no 11 x 11 window of SSIM; grey 128 against 138 is about 3.6568 in CIEDE2000.
    EXPECT_NE(r.out.find("\"MAE\": 10, \"SSIM\": \"NAN\", \"DE2000\": 3.6568029561"), std::string::npos) << r.out;
    // The third image, ref against itself, must give a CIEDE2000 of exactly 0.
    EXPECT_NE(r.out.find("\"SSIM\": \"NAN\", \"DE2000\": 0}"), std::string::npos) << r.out;
}

TEST_F(CompareCli, AnImageOfAnotherSizeGetsARowThatSaysSo)
{
    // One failing image sets exit code 1, but every image still gets its row in argument order.
    // Without --lab, the csv row drops MAE and NCDLab, giving 7 values instead of 9.
    std::ofstream(dir / "damaged.png") << "nothing";
    const auto r = RunVireo({"compare", dir / "ref.png", dir / "wide.png", dir / "damaged.png", dir / "img.png",
                             "--format", "csv"},
                            dir);
    EXPECT_EQ(r.exitCode, 1);
    const auto wide = r.out.find("wide.png;Wrong Image Sizes\n");
    const auto damaged = r.out.find("damaged.png;");
    const auto img = r.out.find("img.png;61.035;10.000;22.144;28.131;30.724;NAN;3.657\n");
    EXPECT_NE(wide, std::string::npos) << r.out;
    EXPECT_NE(damaged, std::string::npos) << r.out;
    EXPECT_NE(img, std::string::npos) << r.out;
    EXPECT_LT(wide, damaged);
    EXPECT_LT(damaged, img);
}

TEST_F(CompareCli, MissingReferenceFails)
{
    // When the reference fails, stdout stays empty, not even the header line is written.
    const auto r = RunVireo({"compare", dir / "none.png", dir / "img.png"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("none.png"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(CompareCli, CommaLocaleWritesCommas)
{
    // Build a German locale in the test's own folder; glibc finds it through LOCPATH.
    const std::string locales = dir / "locales";
    std::filesystem::create_directories(locales);
    const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 2>/dev/null";
    // If localedef cannot build the locale, the test stops here instead of reporting wrong
    // separators.
    ASSERT_EQ(std::system(build.c_str()), 0) << "localedef could not build de_DE.UTF-8";
    setenv("LOCPATH", locales.c_str(), 1);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const auto r = RunVireo({"compare", dir / "ref.png", dir / "img.png", "--format", "csv"}, dir);
    // Unset right after the run, so later tests in the same process do not inherit the comma
    // locale. Only the decimals change: the field separator stays ";".
    unsetenv("LC_ALL");
    unsetenv("LOCPATH");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("img.png;61,035;10,000;22,144;28,131;30,724;NAN;3,657\n"), std::string::npos) << r.out;
}

// The set folder holds, in name order: a matching image, one of the wrong size, a damaged file, a
// copy of ref, a .bmp, a folder named like an image, and a pipe.
class BatchCli : public CompareCli {
protected:
    void SetUp() override
    {
        CompareCli::SetUp();
        std::filesystem::create_directories(dir / "set");
        ImageFile::Save(Grey(5, 5, 138), dir / "set/a.png");
        ImageFile::Save(Grey(7, 5, 138), dir / "set/b.png");
        std::ofstream(dir / "set/c.png") << "damaged";
        ImageFile::Save(Grey(5, 5, 128), dir / "set/d.png");
        ImageFile::Save(Grey(5, 5, 128), dir / "set/e.bmp");
        std::filesystem::create_directories(dir / "set/folder.png");
        mkfifo((dir / "set/pipe.png").c_str(), 0600);
    }
};

TEST_F(BatchCli, RowsInNameOrderWithFailuresMarked)
{
    // Exit code 1 comes from b.png and c.png. The rows of the good images are still written.
    const auto r = RunVireo({"batch", dir / "ref.png", dir / "set"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    const std::string expectedStart = "Original Image: ref.png\n"
                                      "File;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab;SSIM;DE2000\n"
                                      "a.png;61.035;10.000;22.144;28.131;10.000;30.724;30.724;NAN;3.657\n"
                                      "b.png;Wrong Image Sizes\n"
                                      "c.png;";
    // The prefix pins the rows' name order, a before b before c, but not the error text after
    // "c.png;".
    EXPECT_EQ(r.out.substr(0, expectedStart.size()), expectedStart) << r.out;
    EXPECT_NE(r.out.find("\nd.png;0.000;0.000;INF;INF;0.000;0.000;0.000;NAN;0.000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("e.bmp"), std::string::npos) << "the default pattern is *.png";
    EXPECT_EQ(r.out.find("folder.png"), std::string::npos) << "folders are not images";
    EXPECT_EQ(r.out.find("pipe.png"), std::string::npos) << "a pipe is never opened";
}

TEST_F(BatchCli, PatternMatchesRegardlessOfCase)
{
    ImageFile::Save(Grey(5, 5, 138), dir / "set/F.PNG");
    const auto r = RunVireo({"batch", dir / "ref.png", dir / "set", "--glob", "f.png"}, dir);
    EXPECT_NE(r.out.find("\nF.PNG;61.035;"), std::string::npos) << r.out;
}

TEST_F(BatchCli, BoldTeXToAFileWithCrLf)
{
    // The [ad] character class picks only a.png and d.png. With -o, stdout stays empty, the lines
    // end in CR LF, and the header lines start with %.
    const auto r = RunVireo({"batch", dir / "ref.png", dir / "set", "--glob", "[ad].png", "--format", "tex", "--bold",
                             "-o", dir / "rows.txt"},
                            dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(test::ReadFile(dir / "rows.txt"),
              "% Original Image: ref.png\r\n"
              "% NMSE $[10^{-3}]$ & RMSE &  SNR [dB] & PSNR [dB] & MAE & NCD $[10^{-4}]$ & NCD$_{LAB}$ $[10^{-4}]$ "
              "\\\\ \\hline\r\n"
              "{\\bf a.png:}  &  {\\bf 61.035}  &  {\\bf 10.000}  &  {\\bf 22.144}  &  {\\bf 28.131}  &  {\\bf 10.000}  "
              "&  {\\bf 30.724}  &  {\\bf 30.724}  \\\\ \\hline  \r\n"
              "{\\bf d.png:}  &  {\\bf 0.000}  &  {\\bf 0.000}  &  {\\bf INF}  &  {\\bf INF}  &  {\\bf 0.000}  &  "
              "{\\bf 0.000}  &  {\\bf 0.000}  \\\\ \\hline  \r\n");
}

TEST_F(BatchCli, NothingMatchingGivesTheHeadersOnly)
{
    // A pattern that matches nothing is not an error: exit code 0 and just the two header lines.
    const auto r = RunVireo({"batch", dir / "ref.png", dir / "set", "--glob", "*.tif"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Original Image: ref.png\nFile;NMSE;RMSE;SNR;PSNR;MAE;NCD;NCDLab;SSIM;DE2000\n");
}

TEST_F(BatchCli, UsageErrors)
{
    // A missing folder, --bold with the default format, and JSON for batch are each usage errors
    // with exit code 2.
    EXPECT_EQ(RunVireo({"batch", dir / "ref.png", dir / "nofolder"}, dir).exitCode, 2);
    EXPECT_EQ(RunVireo({"batch", dir / "ref.png", dir / "set", "--bold"}, dir).exitCode, 2);
    EXPECT_EQ(RunVireo({"batch", dir / "ref.png", dir / "set", "--format", "json"}, dir).exitCode, 2);
    // A mask without a pattern would match every file.
    for (const char* glob : {"", ";;;", " ; "}) {
        const auto r = RunVireo({"batch", dir / "ref.png", dir / "set", "--glob", glob}, dir);
        EXPECT_EQ(r.exitCode, 2) << glob;
        EXPECT_NE(r.err.find("holds no pattern"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

TEST_F(BatchCli, SeveralPatternsSeparatedBySemicolons)
{
    // Patterns are split at ";", their spaces trimmed, and matched without regard to case, so
    // *.BMP picks up e.bmp but neither pattern matches d.png.
    const auto r = RunVireo({"batch", dir / "ref.png", dir / "set", "--glob", "a.png; *.BMP"}, dir);
    EXPECT_NE(r.out.find("\na.png;61.035;"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ne.bmp;0.000;"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("d.png"), std::string::npos) << r.out;
}

TEST_F(CompareCli, FileNamesStayInsideTheirFieldAndRow)
{
    // Names with the separators of each format, a line break and bytes that are not UTF-8.
    const std::string names[] = {"a;b\"c.png", "x_1%&#$.png", "two\nlines.png", "caf\xE9.png"};
    std::vector<std::string> args{"compare", dir / "ref.png"};
    for (const auto& n : names) {
        ImageFile::Save(Grey(5, 5, 138), dir / n);
        args.push_back(dir / n);
    }
    auto run = [&](const char* format) {
        auto a = args;
        a.insert(a.end(), {"--format", format});
        const auto r = RunVireo(a, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    const std::string csv = run("csv");
    // A csv field holding ";" or a quote is quoted, with the inner quote doubled. A line break in
    // a name becomes a space in csv and in TeX.
    EXPECT_NE(csv.find("\n\"a;b\"\"c.png\";61.035;"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\ntwo lines.png;61.035;"), std::string::npos) << csv;
    const std::string tex = run("tex");
    EXPECT_NE(tex.find("\nx\\_1\\%\\&\\#\\$.png:  &  61.035"), std::string::npos) << tex;
    EXPECT_NE(tex.find("\ntwo lines.png:  &  "), std::string::npos) << tex;
    // Two header lines plus one line for each of the four images, so no name may split a row.
    EXPECT_EQ(std::count(tex.begin(), tex.end(), '\n'), 2 + 4) << tex;
    const std::string json = run("json");
    // In JSON, the byte that is not UTF-8 becomes the escaped replacement character and the line
    // break becomes \n.
    EXPECT_NE(json.find("caf\\ufffd.png"), std::string::npos) << json;
    EXPECT_NE(json.find("two\\nlines.png"), std::string::npos) << json;
    EXPECT_EQ(json.find("\xE9"), std::string::npos) << "no byte that is not UTF-8";
}

TEST_F(CompareCli, ImagesWithoutInteriorPixelsSayWhy)
{
    // A 2-pixel-wide image has no interior pixels. The comparison exits with 1 and the row carries
    // the reason instead of numbers.
    ImageFile::Save(Grey(2, 5, 10), dir / "thin.png");
    ImageFile::Save(Grey(2, 5, 20), dir / "thin2.png");
    const auto r = RunVireo({"compare", dir / "thin.png", dir / "thin2.png", "--format", "csv"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("thin2.png;Invalid floating point operation: 2 x 5 images have no interior pixels"),
              std::string::npos)
        << r.out;
}

} // namespace
} // namespace vireo
