// vireo scan end to end against SANE's test driver, locally and through a saned of the
// test's own: listing, scans of the asked size in both units, refusals that write nothing,
// Ctrl-C during a scan, a server that dies mid-scan, the feeder, 16 bits, and the
// resolution written into the file.
#include "CliRunner.h"
#include "ImageFile.h"
#include "SaneTestDevices.h"
#include "SanedServer.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vireo {
namespace {

using test::RunVireo;

class ScanCli : public ::testing::Test {
protected:
    // Runs once for the whole suite, before its first test, and points the vireo processes started
    // here at SANE's test devices.
    static void SetUpTestSuite() { test::UseSaneTestDevicesInVireo(); }
    test::TempFolder dir;
};

TEST_F(ScanCli, ListPrintsEveryDeviceWithVendorAndModel)
{
    const auto r = RunVireo({"scan", "--list"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One tab-separated line per device; the test driver gives two, test:0 and test:1.
    EXPECT_EQ(r.out, "test:0\tNoname frontend-tester\tvirtual device\n"
                     "test:1\tNoname frontend-tester\tvirtual device\n");
}

TEST_F(ScanCli, ScansTheAreaAskedInEitherUnit)
{
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    // Areas are left, top, right and bottom, in inches unless --unit mm is given. 1 by 2 inches at
    // 50 dpi gives 50 by 100 pixels. 25.4 by 50.8 mm is 1 by 2 inches, so 100 by 200 at 100 dpi.
    // 1,1,2.5,2 is 1.5 by 1 inch, so 60 by 40 at 40 dpi.
    const Case cases[] = {
        {{"--mode", "gray", "--resolution", "50", "--area", "0,0,1,2"}, 50, 100},
        {{"--mode", "lineart", "--resolution", "100", "--area", "0,0,25.4,50.8", "--unit", "mm"}, 100, 200},
        {{"--device", "test:1", "--resolution", "40", "--area", "1,1,2.5,2"}, 60, 40},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"scan", dir / "scan.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Bitmap b = ImageFile::Load(dir / "scan.png");
        // The failure is labelled with the first option's value.
        EXPECT_EQ(b.Width(), c.width) << c.args[1];
        EXPECT_EQ(b.Height(), c.height) << c.args[1];
    }
}

TEST_F(ScanCli, RefusalsWriteNoFile)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // 2 marks arguments refused on their own. 1 marks what the device refuses: an unknown scanner,
    // an option it lacks, a value of the wrong type, or a source it does not offer. The 100.6 dpi
    // refusal also names the resolution the device offers instead.
    const Case cases[] = {
        {{"--device", "test:9"}, 1, "No scanner named \"test:9\""},
        {{"--mode", "sepia"}, 2, "\"sepia\" is not one of"},
        {{"--unit", "mm"}, 2, "--unit requires --area"},
        {{"--resolution", "5000"}, 2, "cannot scan at 5000 dpi"},
        {{"--area", "0,0,9,9"}, 2, "reaches past the scanner's scan area"},
        {{"--area", "2,0,1,1"}, 2, "left < right"},
        {{"--area", "nan,0,1,1"}, 2, "four finite numbers"},
        {{"--resolution", "nan"}, 2, "not a finite number"},
        {{"--resolution", "inf"}, 2, "not a finite number"},
        {{"--resolution", "100.6"}, 2, "cannot scan at 100.6 dpi (it offers 101 dpi instead)"},
        {{"--timeout", "0"}, 2, "not a finite number greater than 0"},
        {{"--depth", "12"}, 2, "\"12\" is not one of"},
        {{"--option", "test-picture"}, 2, "is not NAME=VALUE"},
        {{"--option", "no-such-option=1"}, 1, "has no option \"no-such-option\""},
        {{"--option", "resolution=fifty"}, 1, "takes a number, not \"fifty\""},
        {{"--source", "Tray 9"}, 1, "does not offer \"Tray 9\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"scan", dir / "scan.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // No refusal may leave scan.png behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "scan.png")) << c.args[0];
    }
}

TEST_F(ScanCli, RefusesBeforeScanningWhatCannotBeWritten)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Each case is refused before any scan: a folder that does not exist, a 16-bit depth with a
    // JPEG file, a --batch pattern without exactly one %d, and an output file given beside
    // --batch.
    const Case cases[] = {
        {{"scan", dir / "no-folder/scan.png"}, 1, "the folder"},
        {{"scan", dir / "scan.jpg", "--depth", "16"}, 2, "16-bit scans are written to PNG and TIFF files only"},
        {{"scan", "--batch", dir / "page.png"}, 2, "needs one %d"},
        {{"scan", "--batch", dir / "page-%s.png"}, 2, "has a % that is not %d"},
        {{"scan", dir / "scan.png", "--batch", dir / "page-%d.png"}, 2, "excludes"},
    };
    for (const Case& c : cases) {
        const auto r = RunVireo(c.args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The folder must stay empty, so not even a temporary file may be made.
        EXPECT_TRUE(dir.Names().empty()) << c.args[1];
    }
}

TEST_F(ScanCli, ListFailsWhenItsOutputCannotBeWritten)
{
    // Standard output goes to /dev/full, where every write fails for lack of space. The listing
    // cannot be written, and the command must fail with exit 1.
    const auto r = RunVireo({"scan", "--list"}, dir, "/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
}

TEST_F(ScanCli, OptionsByNameReachTheDevice)
{
    // test-picture and read-limit are test-driver options set as NAME=VALUE. With a solid white
    // picture, every pixel of the 20 by 20 scan must be white.
    const auto r = RunVireo({"scan", dir / "scan.png", "--resolution", "20", "--area", "0,0,1,1", "--option",
                             "test-picture=Solid white", "--option", "read-limit=no"},
                            dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Bitmap b = ImageFile::Load(dir / "scan.png");
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            ASSERT_EQ(b.Pixel(x, y), (TRGBTriple{255, 255, 255})) << x << "," << y;
}

// Big-endian numbers in a PNG chunk, and the JFIF header's density fields.
std::uint32_t BigEndian32(const std::string& s, std::size_t at)
{
    // Each char is cast to uint8_t first, so bytes above 127 do not sign-extend into the high
    // bits.
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint8_t(s[at + 3]);
}

TEST_F(ScanCli, FilesStateTheResolutionOfTheScan)
{
    for (const char* name : {"scan.png", "scan.jpg", "scan.tif", "deep.png", "deep.tif"}) {
        // deep.png and deep.tif start with d and are scanned at 16 bits; the other files at 8.
        const bool deep = name[0] == 'd';
        // 0.1 by 0.2 inches at 300 dpi gives the 30 by 60 pixels checked below.
        std::vector<std::string> args{"scan", dir / name, "--resolution", "300", "--area", "0,0,0.1,0.2"};
        if (deep)
            args.insert(args.end(), {"--depth", "16"});
        const auto r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        const std::string bytes = test::ReadFile(dir / name);
        const std::string ext = std::filesystem::path(name).extension();
        if (ext == ".png") {
            // PNG's 8-byte signature is followed by IHDR's 4-byte length and 4-byte type, then a
            // 4-byte width and a 4-byte height, which puts the bit depth at byte 24.
            EXPECT_EQ(std::uint8_t(bytes[24]), deep ? 16 : 8) << name;  // IHDR's bit depth
            // at is the position of the chunk type. The x and y pixel counts follow at +4 and +8,
            // and the unit byte at +12. 300 / 0.0254 = 11811.02, so 11811.
            const auto at = bytes.find("pHYs");
            ASSERT_NE(at, std::string::npos) << name;
            EXPECT_EQ(BigEndian32(bytes, at + 4), 11811u);  // 300 dpi in pixels per metre
            EXPECT_EQ(BigEndian32(bytes, at + 8), 11811u);
            EXPECT_EQ(bytes[at + 12], 1);  // per metre
        } else if (ext == ".jpg") {
            // In JFIF, the APP0 marker and its length follow the 2-byte start marker. That puts
            // the identifier at 6, the version at 11 and 12, the unit at 13, and the two 16-bit
            // densities at 14 and 16, read here as one 32-bit value.
            EXPECT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
            EXPECT_EQ(bytes[13], 1);  // dots per inch
            EXPECT_EQ(BigEndian32(bytes, 14), 300u << 16 | 300u);
        } else {
            // libtiff reads the tags back. The resolutions are floats and are compared exactly,
            // since 300 is represented exactly.
            TIFF* tif = TIFFOpen((dir / name).c_str(), "r");
            ASSERT_NE(tif, nullptr);
            float x = 0, y = 0;
            std::uint16_t unit = 0, bits = 0;
            TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
            TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
            TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
            TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFClose(tif);
            EXPECT_EQ(x, 300.f);
            EXPECT_EQ(y, 300.f);
            EXPECT_EQ(unit, RESUNIT_INCH);
            EXPECT_EQ(bits, deep ? 16 : 8);
        }
        // The 16-bit file holds the same picture, to the 8 bits the image keeps.
        const Bitmap b = ImageFile::Load(dir / name);
        EXPECT_EQ(b.Width(), 30);
        EXPECT_EQ(b.Height(), 60);
    }
    // The two 16-bit writers, one most significant byte first and one in the machine's
    // order, give the same picture.
    EXPECT_EQ(ImageFile::Load(dir / "deep.png"), ImageFile::Load(dir / "deep.tif"));
}

TEST_F(ScanCli, BatchScansEveryPageOfTheFeeder)
{
    const auto r = RunVireo({"scan", "--batch", dir / "page-%03d.png", "--source", "Automatic Document Feeder",
                             "--resolution", "10", "--area", "0,0,1,1"},
                            dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string listed;
    std::vector<std::string> expected;
    // The test driver's feeder gives 10 pages. %03d names them page-001 to page-010, and standard
    // output lists each path followed by a newline.
    for (int page = 1; page <= 10; ++page) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%03d.png", page);
        expected.push_back(name);
        listed += dir / name + "\n";
    }
    EXPECT_EQ(dir.Names(), expected);
    EXPECT_EQ(r.out, listed);
    EXPECT_EQ(ImageFile::Load(dir / "page-010.png").Width(), 10);

    // The feeder is empty now for this run's device, but a new run starts with a full one;
    // a flatbed gives one page.
    const auto flat = RunVireo({"scan", "--batch", dir / "flat-%d.png", "--resolution", "10"}, dir);
    ASSERT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "flat-1.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "flat-2.png"));
}

TEST_F(ScanCli, InterruptStopsTheScanAndWritesNothing)
{
    // A slow scanner: the driver waits 10 ms before every 4 KB.
    const std::string config = dir / "sane";
    std::filesystem::create_directories(config);
    // SANE_CONFIG_DIR makes SANE read this folder. dll.conf is copied from the build's
    // configuration so that SANE still loads the test backend.
    std::filesystem::copy_file(std::string(VIREO_SANE_CONFIG) + "/dll.conf", config + "/dll.conf");
    std::ofstream(config + "/test.conf") << "read-limit true\nread-limit-size 4096\n"
                                            "read-delay true\nread-delay-duration 10000\n";
    ::setenv("SANE_CONFIG_DIR", config.c_str(), 1);
    const pid_t pid = test::StartVireo({"scan", dir / "scan.png", "--resolution", "600"}, dir / ".err");
    // The process has already started with the slow settings in its environment. This call then
    // points the test process's environment back at the usual test devices.
    test::UseSaneTestDevices();
    ASSERT_GT(pid, 0);
    // The test relies on the slow 600 dpi scan still running 1.5 s after start.
    usleep(1500 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << test::ReadFile(dir / ".err");
    // 130 is 128 plus SIGINT's 2, and the interrupted scan must write no file.
    EXPECT_EQ(WEXITSTATUS(status), 130) << test::ReadFile(dir / ".err");
    EXPECT_FALSE(std::filesystem::exists(dir / "scan.png"));
}

// A scanner shared with saned, as an office's is: Debian's stock driver settings (grey by
// default, an area in whole millimetres).
constexpr const char* kStockTestDriver = "number_of_devices 2\nmode Gray\ndepth 8\nresolution 50.0\n"
                                         "geometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
                                         "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n"
                                         "test-picture \"Color pattern\"\n";

class NetworkScanCli : public ScanCli {
protected:
    // TearDown points vireo back at the local test devices after every test here, even one that
    // fails partway.
    void TearDown() override { test::UseSaneTestDevices(); }
};

TEST_F(NetworkScanCli, ScansInColourWithTheOptionsAsked)
{
    test::SanedServer saned(dir, kStockTestDriver);
    const auto list = RunVireo({"scan", "--list"}, dir);
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("net:127.0.0.1:test:0\t"), std::string::npos) << list.out;

    struct Case {
        std::vector<std::string> args;
        int width, height;
        const char* note;  // what stderr says of the area
    };
    // 200 mm is 7.874 inches: 393 pixels at 50 dpi and 787 at 100 dpi. One inch becomes 25 whole
    // millimetres, which is 0.984252 inches, so 98 pixels at 100 dpi. 20 by 10 mm at 127 dpi is
    // exactly 100 by 50.
    const Case cases[] = {
        // No device and no area: the first scanner, the whole bed (200 mm at 50 dpi).
        {{}, 393, 393, ""},
        {{"--device", "net:127.0.0.1:test:1", "--resolution", "100"}, 787, 787, ""},
        // One inch is 25.4 mm, and the driver's steps are whole millimetres.
        {{"--resolution", "100", "--area", "0,0,1,1"}, 98, 98, "the scanner's steps give the area 0,0,0.984252,0.984252 in"},
        {{"--area", "10,10,30,20", "--unit", "mm", "--resolution", "127"}, 100, 50, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"scan", dir / "scan.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An empty note matches any standard error, so only the rounded-area case checks the text.
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        const Bitmap b = ImageFile::Load(dir / "scan.png");
        EXPECT_EQ(b.Width(), c.width) << r.err;
        EXPECT_EQ(b.Height(), c.height) << r.err;
        // The driver's default mode is Gray, so a pixel whose channels differ shows that the scan
        // was made in colour.
        bool coloured = false;
        for (int y = 0; y < b.Height() && !coloured; ++y)
            for (int x = 0; x < b.Width() && !coloured; ++x) {
                const TRGBTriple p = b.Pixel(x, y);
                coloured = p.rgbtRed != p.rgbtGreen || p.rgbtGreen != p.rgbtBlue;
            }
        EXPECT_TRUE(coloured) << "a grey scan with " << r.err;
    }
}

TEST_F(NetworkScanCli, AServerThatDiesMidScanEndsTheScanWithNoFile)
{
    // Slow enough to be killed mid-scan: the driver waits a tenth of a second between the
    // chunks it hands over, about half a megabyte a second.
    const std::string slow = std::string(kStockTestDriver) + "read-limit true\nread-limit-size 4096\n"
                                                             "read-delay true\nread-delay-duration 100000\n";
    struct Case {
        const char* what;
        bool interrupt;  // Ctrl-C after the server died, before the timeout
        int exitCode;
        const char* message;
    };
    // With no signal, the scan must give up on its own, with exit 1 and an error that starts
    // "vireo: The scanner s". With Ctrl-C half a second after the kill, it must end with 130.
    const Case cases[] = {
        // The driver sees the connection close as the end of the image, or hears nothing more.
        {"given up", false, 1, "vireo: The scanner s"},
        {"interrupted", true, 130, "interrupted"},
    };
    for (const Case& c : cases) {
        test::SanedServer saned(dir, slow);
        const pid_t pid = test::StartVireo(
            {"scan", dir / "scan.png", "--resolution", "300", "--mode", "color", "--timeout", "3"}, dir / ".err");
        ASSERT_GT(pid, 0);
        usleep(1500 * 1000);
        // The server is killed 1.5 s into a slow colour scan at 300 dpi.
        saned.Kill();
        if (c.interrupt) {
            usleep(500 * 1000);
            kill(pid, SIGINT);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const std::string err = test::ReadFile(dir / ".err");
        // If the process died of a signal, the signal number is printed to help find why.
        ASSERT_TRUE(WIFEXITED(status)) << c.what << ": signal " << WTERMSIG(status) << " " << err;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.what << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Neither ending may leave a partial scan as scan.png.
        EXPECT_FALSE(std::filesystem::exists(dir / "scan.png")) << c.what;
    }
}

} // namespace
} // namespace vireo
