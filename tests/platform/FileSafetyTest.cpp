// What the program refuses to read, and how it replaces files: pipes and devices are never
// opened for their bytes; a write-protected or non-regular target is left alone; a link is
// followed to the file it names; a long name still has room for the temporary file; nothing
// is left behind. Both writers, images and result text, go through the same routine.
#include "ImageFile.h"
#include "ResultText.h"
#include "SafeWrite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vireo {
namespace {

using test::TempFolder;

std::string Data(const char* name) { return std::string(VIREO_TEST_DATA) + "/" + name; }

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Reading, PipesAndDevicesAreRefusedWithoutWaiting)
{
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "zero.png");
    for (const char* name : {"pipe.png", "zero.png"}) {
        try {
            (void)ImageFile::Load(dir / name);
            FAIL() << name << " was read";
        } catch (const EImageFileError& e) {
            EXPECT_NE(std::string(e.what()).find("not a regular file"), std::string::npos) << e.what();
        }
    }
}

TEST(Reading, CmykFilesLoadInTheirRgbColours)
{
    const Bitmap source = ImageFile::Load(Data("cmyk_source.png"));
    // Read as if cyan, magenta and yellow were red, green and blue, the pixels would be
    // roughly the negative of the source; converted, they are the source up to the coder's loss.
    for (const auto& [file, tolerance] : {std::pair{"cmyk.tif", 2.0}, std::pair{"cmyk.jpg", 6.0}}) {
        const Bitmap b = ImageFile::Load(Data(file));
        ASSERT_EQ(b.Width(), source.Width());
        ASSERT_EQ(b.Height(), source.Height());
        double sum = 0;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const TRGBTriple p = b.Pixel(x, y), q = source.Pixel(x, y);
                sum += std::abs(p.rgbtRed - q.rgbtRed) + std::abs(p.rgbtGreen - q.rgbtGreen) +
                       std::abs(p.rgbtBlue - q.rgbtBlue);
            }
        EXPECT_LT(sum / (3.0 * b.Width() * b.Height()), tolerance) << file;
    }
}

// The two writers over the same routine.
struct Writer {
    const char* what;
    std::string extension;
    std::function<void(const std::string&)> write;
};

const Writer kWriters[] = {
    {"image", ".png", [](const std::string& f) { ImageFile::Save(ImageFile::Load(Data("palette_color.png")), f); }},
    {"text", ".txt", [](const std::string& f) { WriteTextLines(f, {"one line"}); }},
};

class Replacing : public ::testing::TestWithParam<Writer> {
protected:
    TempFolder dir;
    std::string Name(const std::string& stem) const { return dir / (stem + GetParam().extension); }
};

TEST_P(Replacing, WriteProtectedFileIsLeftAlone)
{
    const std::string file = Name("kept");
    std::ofstream(file) << "precious";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    try {
        GetParam().write(file);
        FAIL() << "a write-protected file was replaced";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("write-protected"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    EXPECT_EQ(Contents(file), "precious");
    EXPECT_EQ(dir.Names().size(), 1u) << "no temporary file is left";
}

TEST_P(Replacing, PipeIsNotReplaced)
{
    const std::string file = Name("pipe");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_THROW(GetParam().write(file), std::exception);
    EXPECT_TRUE(fs::is_fifo(file));
    EXPECT_EQ(dir.Names().size(), 1u);
}

TEST_P(Replacing, LinkIsFollowedAndStays)
{
    fs::create_directory(dir / "real");
    const std::string target = dir / ("real/target" + GetParam().extension);
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string link = Name("link");
    fs::create_symlink(target, link);
    GetParam().write(link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(Contents(target), "old");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "the target keeps its access rights";
    // A link to a file that does not exist yet creates it.
    fs::create_symlink("real/new" + GetParam().extension, Name("dangling"));
    GetParam().write(Name("dangling"));
    EXPECT_TRUE(fs::is_regular_file(dir / ("real/new" + GetParam().extension)));
    EXPECT_EQ(dir.Names().size(), 3u);
}

TEST_P(Replacing, NameNearTheLengthLimit)
{
    const std::string file = Name(std::string(255 - GetParam().extension.size(), 'n'));
    GetParam().write(file);
    GetParam().write(file);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(dir.Names().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, Replacing, ::testing::ValuesIn(kWriters), test::CaseName());

std::size_t Entries(const std::string& folder)
{
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

Bitmap Uniform(int w, int h, int level)
{
    Bitmap b(w, h);
    b.Fill(MakeRGB(level, 255 - level, level / 2));
    return b;
}

// Two threads saving at once, to files of their own and to the same file: every file is one
// of the images whole, and no temporary file is left.
TEST(Replacing, ThreadsSaveAtTheSameTime)
{
    TempFolder dir;
    const Bitmap images[2] = {Uniform(300, 200, 10), Uniform(300, 200, 200)};
    for (const char* ext : {".png", ".jpg", ".tif", ".ppm", ".gif"}) {
        auto save = [&](int which, const std::string& own) {
            for (int i = 0; i < 6; ++i) {
                ImageFile::Save(images[which], dir / (own + ext));
                ImageFile::Save(images[which], dir / (std::string("shared") + ext));
            }
        };
        std::thread first(save, 0, "first");
        std::thread second(save, 1, "second");
        first.join();
        second.join();
        const Bitmap a = ImageFile::Load(dir / (std::string("first") + ext));
        const Bitmap b = ImageFile::Load(dir / (std::string("second") + ext));
        const Bitmap shared = ImageFile::Load(dir / (std::string("shared") + ext));
        EXPECT_EQ(a.Pixel(5, 5).rgbtRed / 8, 10 / 8) << ext;
        EXPECT_EQ(b.Pixel(5, 5).rgbtRed / 8, 200 / 8) << ext;
        EXPECT_TRUE(shared == a || shared == b) << ext;
    }
    EXPECT_EQ(dir.Names().size(), 15u) << "no temporary file is left";
}

// What a signal handler removes: the temporary files of the replacements under way, on any
// thread, and nothing else.
TEST(Replacing, SignalCleanUpRemovesExactlyThePendingFiles)
{
    TempFolder dir;
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    std::ofstream(dir / "a/kept.txt") << "old";
    std::ofstream(dir / "b/other.txt") << "unrelated";
    ReplaceFileContents(dir / "b/done.txt", "finished");
    PendingReplacement first(dir / "a/kept.txt");
    first.Write("new");
    std::optional<PendingReplacement> second;
    std::thread([&] { second.emplace(dir / "b/new.txt"); }).join();
    ASSERT_EQ(Entries(dir / "a"), 2u);
    ASSERT_EQ(Entries(dir / "b"), 3u);
    RemovePendingTemporaryFiles();
    EXPECT_EQ(Contents(dir / "a/kept.txt"), "old");
    EXPECT_EQ(Contents(dir / "b/done.txt"), "finished");
    EXPECT_EQ(Contents(dir / "b/other.txt"), "unrelated");
    EXPECT_EQ(Entries(dir / "a"), 1u);
    EXPECT_EQ(Entries(dir / "b"), 2u);
}

// A new file gets the rights the process's file creation mask leaves, and saving leaves the
// mask as it was.
TEST(Replacing, NewFilesFollowTheCreationMask)
{
    TempFolder dir;
    const mode_t before = ::umask(027);
    ReplaceFileContents(dir / "new.txt", "x");
    const mode_t during = ::umask(before);
    EXPECT_EQ(during, 027);
    EXPECT_EQ(fs::status(dir / "new.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

} // namespace
} // namespace vireo
