// Image files: the extension table, round trips, conversion to 24-bit colour on loading,
// and clear errors for files that cannot be read or written.
#include "EngineHost.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "TestSupport.h"

#include <Magick++.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace vireo {
namespace {

using TempDir = test::TempFolder;

// Some tests make files with Magick++ directly, which would start the library with the
// system's policy; the programs start it through ImageFile first, and so do these tests.
class StartImageLibrary : public ::testing::Environment {
public:
    void SetUp() override { ImageFile::Prepare(); }
};
[[maybe_unused]] const auto* const kStart = ::testing::AddGlobalTestEnvironment(new StartImageLibrary);

Bitmap RandomBitmap(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(int(gen() & 255), int(gen() & 255), int(gen() & 255)));
    return b;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Data(const char* name) { return std::string(VIREO_TEST_DATA) + "/" + name; }

TEST(ImageFormats, ExtensionsChooseTheirFormat)
{
    const std::pair<const char*, const char*> table[] = {
        {".jpe", "JPEG"}, {".JPG", "JPEG"}, {".jpeg", "JPEG"}, {".dib", "BMP"},  {".rle", "BMP"},
        {".vda", "TGA"},  {".icb", "TGA"},  {".vst", "TGA"},   {".pix", "TGA"},  {".targa", "TGA"},
        {".pxm", "PPM"},  {".tiff", "TIFF"}, {".j2k", "J2K"},  {".cur", "CUR"},  {".Png", "PNG"},
    };
    for (const auto& [ext, coder] : table) {
        const ImageFormat* f = ImageFile::FormatForExtension(ext);
        ASSERT_NE(f, nullptr) << ext;
        EXPECT_EQ(f->coder, coder) << ext;
    }
    EXPECT_EQ(ImageFile::FormatForExtension(".txt"), nullptr);
    EXPECT_EQ(ImageFile::FormatForFile("/a.b/noext"), nullptr);
}

TEST(ImageFiles, LosslessFormatsRoundTrip)
{
    TempDir dir;
    int checked = 0;
    // Odd width: rows carry padding. A multiple of four: rows without it, which the image
    // library's writers read in place.
    for (const int width : {13, 12}) {
        const Bitmap image = RandomBitmap(width, 7, 1);
        for (const auto& format : ImageFile::Formats()) {
            if (!format.lossless || !format.canWrite)
                continue;
            for (const auto& ext : format.extensions) {
                const std::string file = dir / ("round" + std::to_string(width) + ext);
                ImageFile::Save(image, file);
                EXPECT_EQ(ImageFile::Load(file), image) << ext << ", width " << width;
                ++checked;
            }
        }
    }
    EXPECT_GE(checked, 2 * 15);
    // Nothing is left behind but the files themselves.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), checked);
}

TEST(ImageFiles, FormatsWithoutAlphaLoadTheSamePixelsEveryTime)
{
    // Their opacity is undefined and must not be read: once it was, and pixels drifted
    // towards white from one load to the next.
    TempDir dir;
    const Bitmap image = RandomBitmap(31, 9, 6);
    for (const char* ext : {".tga", ".bmp", ".ppm", ".pcx"}) {
        ImageFile::Save(image, dir / (std::string("again") + ext));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(ImageFile::Load(dir / (std::string("again") + ext)), image) << ext << ", load " << i;
    }
}

TEST(ImageFiles, LossyFormatsKeepSizeAndRoughlyThePixels)
{
    TempDir dir;
    Bitmap image(16, 16);
    image.Fill(MakeRGB(200, 120, 40));
    for (const char* ext : {".jpg", ".jp2", ".j2k", ".gif"}) {
        const std::string file = dir / (std::string("lossy") + ext);
        ImageFile::Save(image, file);
        const Bitmap back = ImageFile::Load(file);
        ASSERT_EQ(back.Width(), 16) << ext;
        ASSERT_EQ(back.Height(), 16) << ext;
        EXPECT_NEAR(back.Pixel(8, 8).rgbtRed, 200, 6) << ext;
        EXPECT_NEAR(back.Pixel(8, 8).rgbtBlue, 40, 6) << ext;
    }
}

TEST(ImageFiles, SaveOptionsReachTheCoder)
{
    TempDir dir;
    const Bitmap image = RandomBitmap(64, 64, 2);
    auto with = [](auto set) {
        SaveOptions o;
        set(o);
        return o;
    };
    ImageFile::Save(image, dir / "low.jpg", with([](SaveOptions& o) { o.jpegQuality = 5; }));
    ImageFile::Save(image, dir / "high.jpg", with([](SaveOptions& o) { o.jpegQuality = 98; }));
    EXPECT_LT(fs::file_size(dir / "low.jpg"), fs::file_size(dir / "high.jpg"));
    ImageFile::Save(image, dir / "lzw.tif", with([](SaveOptions& o) { o.compression = "LZW"; }));
    EXPECT_EQ(ImageFile::Load(dir / "lzw.tif"), image);
    ImageFile::Save(image, dir / "os2.bmp", with([](SaveOptions& o) { o.os2Bitmap = true; }));
    EXPECT_EQ(ImageFile::Load(dir / "os2.bmp"), image);
    EXPECT_THROW(ImageFile::Save(image, dir / "x.tif", with([](SaveOptions& o) { o.compression = "Bogus"; })),
                 EImageFileError);
}

TEST(ImageFiles, SaveReplacesAnExistingFile)
{
    TempDir dir;
    const std::string file = dir / "same.png";
    ImageFile::Save(RandomBitmap(5, 5, 3), file);
    const Bitmap second = RandomBitmap(9, 4, 4);
    ImageFile::Save(second, file);
    EXPECT_EQ(ImageFile::Load(file), second);
}

TEST(ImageFiles, PaletteImageLoadsAs24BitColour)
{
    const Bitmap b = ImageFile::Load(Data("palette_color.png"));
    EXPECT_EQ(b.Width(), 10);
    EXPECT_EQ(b.Height(), 10);
    EXPECT_EQ(b.BitsPerPixel(), 24);
}

TEST(ImageFiles, GreyDeepAndTransparentImagesBecome24BitColour)
{
    TempDir dir;
    // 16-bit grey: 0x8080 is 128 in eight bits.
    const std::uint16_t greyLevels[6] = {0x8080, 0x8080, 0x8080, 0x8080, 0x8080, 0x8080};
    Magick::Image grey(3, 2, "I", Magick::ShortPixel, greyLevels);
    grey.type(Magick::GrayscaleType);
    grey.depth(16);
    grey.write(dir / "grey16.png");
    const Bitmap g = ImageFile::Load(dir / "grey16.png");
    EXPECT_EQ(g.Pixel(2, 1), MakeRGB(128, 128, 128));

    // Transparent pixels are laid over white; opaque ones keep their colour.
    // red, fully transparent; then opaque blue
    const std::uint8_t rgba[8] = {255, 0, 0, 0, 0, 0, 255, 255};
    Magick::Image alpha(2, 1, "RGBA", Magick::CharPixel, rgba);
    alpha.write(dir / "alpha.png");
    const Bitmap a = ImageFile::Load(dir / "alpha.png");
    EXPECT_EQ(a.Pixel(0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(a.Pixel(1, 0), MakeRGB(0, 0, 255));
}

TEST(ImageFiles, MonochromeBitmapsAreWrittenAsBlackAndWhite)
{
    TempDir dir;
    Bitmap mono(10, 1, PixelFormat::Mono1);
    mono.ScanLine(0)[0] = 0x80;  // first pixel white
    ImageFile::Save(mono, dir / "mono.png");
    const Bitmap b = ImageFile::Load(dir / "mono.png");
    EXPECT_EQ(b.Pixel(0, 0), MakeRGB(255, 255, 255));
    EXPECT_EQ(b.Pixel(1, 0), MakeRGB(0, 0, 0));
}

struct BadFile {
    const char* what;
    std::string name;     // file name inside the temporary folder
    std::string content;  // bytes to write first; empty name part means no file
    bool create;
    const char* reason;   // part of the expected message
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.what; }

class LoadErrors : public ::testing::TestWithParam<BadFile> {};

std::string PngHeader(std::uint32_t w, std::uint32_t h)
{
    // A PNG signature and an IHDR chunk announcing a huge image, without any image data.
    std::string s = "\x89PNG\r\n\x1a\n";
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
    s += be32(13) + ihdr + be32(0);
    return s;
}

// A PNG declaring a size, with a few bytes of image data: far too little for any picture of it.
std::string PngBomb(std::uint32_t w, std::uint32_t h)
{
    std::string s = PngHeader(w, h);
    const std::string zeros("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);  // deflated "\0"
    auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return s + be32(std::uint32_t(zeros.size())) + "IDAT" + zeros + be32(0) + be32(0) + "IEND" + be32(0);
}

// An uncompressed 24-bit BMP declaring a size (a negative height: rows from the top), with
// `data` bytes of pixels.
std::string BmpBomb(std::int32_t w, std::int32_t h, std::uint32_t data)
{
    auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string s = "BM" + le32(54 + data) + le32(0) + le32(54) + le32(40) + le32(std::uint32_t(w)) +
                    le32(std::uint32_t(h)) + std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(data) +
                    le32(2835) + le32(2835) + le32(0) + le32(0);
    return s + std::string(data, '\0');
}

TEST_P(LoadErrors, NameTheFileAndSayWhy)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string file = dir / c.name;
    if (c.create)
        WriteBytes(file, c.content);
    try {
        (void)ImageFile::Load(file);
        FAIL() << c.what << " loaded";
    } catch (const EImageFileError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(file), std::string::npos) << c.what << ": " << msg;
        EXPECT_NE(msg.find(c.reason), std::string::npos) << c.what << ": " << msg;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ImageFiles, LoadErrors,
    ::testing::Values(BadFile{"missing file", "missing.png", "", false, "No such file"},
                      BadFile{"unknown extension", "notes.txt", "hello", true, "\".txt\" is not a known image format"},
                      BadFile{"no extension", "image", "hello", true, "no extension"},
                      BadFile{"empty file", "empty.png", "", true, "empty"},
                      BadFile{"text labelled as PNG", "text.png", "this is not an image at all", true, "PNG"},
                      BadFile{"huge announced size", "bomb.png", PngHeader(100000, 100000), true, "PNG"},
                      BadFile{"huge area within the side limits", "area.png", PngHeader(60000, 60000), true, "PNG"},
                      BadFile{"format without a reader here", "x.emf", "data", true, "cannot be read"},
                      // Refused from the header before the image library takes gigabytes for them.
                      BadFile{"PNG with data for far fewer pixels", "bomb19000.png", PngBomb(19000, 19000), true,
                              "its header declares 19000 x 19000 pixels, for which its 10 bytes of compressed data "
                              "are too few"},
                      BadFile{"BMP with data for far fewer pixels", "bomb.bmp", BmpBomb(20000, 20000, 9000), true,
                              "its header declares 20000 x 20000 pixels, for which its 9000 bytes of pixel data"},
                      BadFile{"BMP one row short", "short.bmp", BmpBomb(4, -3, 24), true, "4 x 3 pixels"},
                      BadFile{"BMP beyond the side limit", "wide.bmp", BmpBomb(60000, -60000, 100), true,
                              "the picture is 60000 x 60000 pixels"}),
    test::CaseName());

TEST(ImageFiles, TruncatedJpegGivesAClearError)
{
    const std::string file = Data("truncated.jpg");
    try {
        (void)ImageFile::Load(file);
        FAIL() << "a truncated JPEG loaded";
    } catch (const EImageFileError& e) {
        EXPECT_NE(std::string(e.what()).find("truncated.jpg"), std::string::npos) << e.what();
    }
}

TEST(ImageFiles, FolderIsNotAnImage)
{
    TempDir dir;
    fs::create_directory(dir / "folder.png");
    EXPECT_THROW((void)ImageFile::Load(dir / "folder.png"), EImageFileError);
}

TEST(ImageFiles, FailedSaveCreatesNothing)
{
    TempDir dir;
    const Bitmap image = RandomBitmap(4, 4, 5);
    EXPECT_THROW(ImageFile::Save(image, dir / "no/such/folder/x.png"), EImageFileError);
    EXPECT_THROW(ImageFile::Save(image, dir / "x.unknown"), EImageFileError);
    EXPECT_THROW(ImageFile::Save(image, dir / "x.ico"), EImageFileError);
    EXPECT_THROW(ImageFile::Save(Bitmap(), dir / "empty.png"), EImageFileError);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// What a load changes to make a 24-bit colour image, in the notes the workbench shows.
TEST(ImageFiles, LoadNotesSayWhatThePictureLost)
{
    TempDir dir;
    const std::uint16_t deep[4] = {0x1234, 0x5678, 0x9abc, 0xdef0};
    Magick::Image grey16(2, 2, "I", Magick::ShortPixel, deep);
    grey16.depth(16);
    grey16.write(dir / "deep.png");
    const std::uint8_t seeThrough[8] = {255, 0, 0, 128, 0, 0, 255, 255};
    Magick::Image halfTransparent(2, 1, "RGBA", Magick::CharPixel, seeThrough);
    halfTransparent.write(dir / "alpha.png");
    const std::uint8_t opaque[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    Magick::Image opaqueAlpha(2, 1, "RGBA", Magick::CharPixel, opaque);
    opaqueAlpha.write(dir / "opaque.png");
    const std::uint8_t green[12] = {0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0};
    std::vector<Magick::Image> pages(3, Magick::Image(2, 2, "RGB", Magick::CharPixel, green));
    Magick::writeImages(pages.begin(), pages.end(), "TIFF:" + (dir / "pages.tif"));
    ImageFile::Save(RandomBitmap(4, 4, 1), dir / "plain.png");

    const std::pair<std::string, std::vector<std::string>> table[] = {
        {dir / "deep.png", {"16 bits per channel reduced to 8"}},
        {dir / "alpha.png", {"transparency laid over white"}},
        {dir / "opaque.png", {}},  // an alpha channel that hides nothing loses nothing
        {Data("cmyk.jpg"), {"CMYK colours converted to RGB"}},
        {dir / "pages.tif", {"only the first of its frames or pages opened"}},
        {dir / "plain.png", {}},
    };
    for (const auto& [file, expected] : table) {
        ImageFile::LoadNotes notes{"left from before"};
        (void)ImageFile::Load(file, nullptr, &notes);
        EXPECT_EQ(notes, expected) << file;
    }
}

// The system's ImageMagick policy (Debian's: 16000 pixels a side, 128 megapixels, 256 MiB)
// does not cut our limits down, so a 100-megapixel photograph is within them.
TEST(LargeImages, OurLimitsHoldWhateverTheSystemPolicySays)
{
    const ImageFile::Limits limits = ImageFile::CurrentLimits();
    EXPECT_EQ(limits.maxWidth, 65535);
    EXPECT_EQ(limits.maxHeight, 65535);
    EXPECT_EQ(limits.maxPixels, 400'000'000u);
    EXPECT_EQ(limits.maxMemoryBytes, 4ull << 30);
    EXPECT_EQ(ImageFile::LimitsText(limits), "65535 pixels a side and 400 million pixels in all");
}

class LimitedLoading : public ::testing::Test {
protected:
    // Smooth, so that the file is small and only the pixels count against the limits.
    void SetUp() override
    {
        Bitmap b(1500, 1000);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                b.SetPixel(x, y, MakeRGB(x % 256, y % 256, (x + y) % 256));
        ImageFile::Save(b, dir / "large.png");
    }
    void TearDown() override { ImageFile::SetLimits(saved); }
    TempDir dir;
    const ImageFile::Limits saved = ImageFile::CurrentLimits();
};

std::string LoadError(const std::string& file)
{
    try {
        (void)ImageFile::Load(file);
    } catch (const EImageFileError& e) {
        return e.what();
    }
    return "loaded";
}

TEST_F(LimitedLoading, MessagesStateTheLimitThatWasPassed)
{
    ImageFile::Limits pixels = saved;
    pixels.maxPixels = 1'000'000;
    ImageFile::SetLimits(pixels);
    EXPECT_NE(LoadError(dir / "large.png")
                  .find("the picture is 1500 x 1000 pixels (1500000 in all); this program opens pictures of at most "
                        "65535 pixels a side and 1 million pixels in all."),
              std::string::npos)
        << LoadError(dir / "large.png");

    ImageFile::Limits side = saved;
    side.maxWidth = side.maxHeight = 1200;
    ImageFile::SetLimits(side);
    EXPECT_NE(LoadError(dir / "large.png").find("at most 1200 pixels a side and 400 million pixels in all"),
              std::string::npos)
        << LoadError(dir / "large.png");

    ImageFile::Limits memory = saved;
    memory.maxMemoryBytes = 4u << 20;
    ImageFile::SetLimits(memory);
    EXPECT_NE(LoadError(dir / "large.png")
                  .find("1500 x 1000 pixels; decoding it needs about 12 MiB of working memory, more than the 4 MiB "
                        "this program allows itself"),
              std::string::npos)
        << LoadError(dir / "large.png");

    ImageFile::SetLimits(saved);
    EXPECT_EQ(ImageFile::Load(dir / "large.png").Width(), 1500);
}

// The image library's own progress reports reach the Progress while the pixels are decoded
// and encoded, and a stop asked for then ends the work with EAbort; a stopped save leaves
// the target as it was.
TEST_F(LimitedLoading, ProgressFollowsDecodingAndEncodingAndStops)
{
    for (const char* name : {"large.png", "large.jpg", "large.tif", "large.ppm"}) {
        const std::string file = dir / name;
        if (std::string(name) != "large.png")
            ImageFile::Save(ImageFile::Load(dir / "large.png"), file);
        Progress loading;
        std::vector<int> seen;
        loading.onReport = [&](int percent) { seen.push_back(percent); };
        const Bitmap image = ImageFile::Load(file, &loading);
        EXPECT_EQ(loading.Percent(), 100) << name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << name;
        // Decoding reports row by row, between the file read (5 %) and the conversion (85 %).
        EXPECT_GE(std::count_if(seen.begin(), seen.end(), [](int p) { return p > 5 && p < 85; }), 10) << name;

        Progress stopped;
        stopped.onReport = [&](int percent) {
            if (percent > 20)
                stopped.RequestStop();
        };
        EXPECT_THROW((void)ImageFile::Load(file, &stopped), EAbort) << name;
        EXPECT_LT(stopped.Percent(), 85) << name;  // stopped while decoding

        // The save on one engine thread, so that every group of rows passes the calling thread's
        // progress check: on two, the other thread may filter nearly all of them while this one
        // waits for a core on a busy machine.
        SetEngineThreadCount(1);
        struct AllThreadsAgain {
            ~AllThreadsAgain() { SetEngineThreadCount(0); }
        } allThreadsAgain;
        Progress saving;
        int encodingReports = 0;
        saving.onReport = [&](int percent) { encodingReports += percent > 10 && percent < 90; };
        ImageFile::Save(image, dir / "copy.png", {}, &saving);
        EXPECT_EQ(saving.Percent(), 100);
        EXPECT_GE(encodingReports, 10) << name;

        const auto before = fs::file_size(dir / "copy.png");
        Progress stopSaving;
        stopSaving.onReport = [&](int percent) {
            if (percent > 30)
                stopSaving.RequestStop();
        };
        EXPECT_THROW(ImageFile::Save(RandomBitmap(1500, 1000, 9), dir / "copy.png", {}, &stopSaving), EAbort);
        EXPECT_EQ(fs::file_size(dir / "copy.png"), before);
        EXPECT_TRUE(ImageFile::Load(dir / "copy.png") == image);
    }
}

} // namespace
} // namespace vireo
