// vireo scan end to end against SANE's test driver: listing, scans of the asked size in
// both units, refusals that write nothing, and Ctrl-C during a scan.
#include "CliRunner.h"
#include "ImageFile.h"
#include "SaneTestDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vireo {
namespace {

using test::RunVireo;

class ScanCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::UseSaneTestDevicesInVireo(); }
    test::TempFolder dir;
};

TEST_F(ScanCli, ListPrintsEveryDeviceWithVendorAndModel)
{
    const auto r = RunVireo({"scan", "--list"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "test:0\tNoname frontend-tester\tvirtual device\n"
                     "test:1\tNoname frontend-tester\tvirtual device\n");
}

TEST_F(ScanCli, ScansTheAreaAskedInEitherUnit)
{
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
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
    const Case cases[] = {
        {{"--device", "test:9"}, 1, "No scanner named \"test:9\""},
        {{"--mode", "sepia"}, 2, "\"sepia\" is not one of"},
        {{"--unit", "mm"}, 2, "--unit requires --area"},
        {{"--resolution", "5000"}, 2, "cannot scan at 5000 dpi"},
        {{"--area", "0,0,9,9"}, 2, "reaches past the scanner's scan area"},
        {{"--area", "2,0,1,1"}, 2, "left < right"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"scan", dir / "scan.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "scan.png")) << c.args[0];
    }
}

TEST_F(ScanCli, InterruptStopsTheScanAndWritesNothing)
{
    // A slow scanner: the driver waits 10 ms before every 4 KB.
    const std::string config = dir / "sane";
    std::filesystem::create_directories(config);
    std::filesystem::copy_file(std::string(VIREO_SANE_CONFIG) + "/dll.conf", config + "/dll.conf");
    std::ofstream(config + "/test.conf") << "read-limit true\nread-limit-size 4096\n"
                                            "read-delay true\nread-delay-duration 10000\n";
    ::setenv("SANE_CONFIG_DIR", config.c_str(), 1);
    const pid_t pid = test::StartVireo({"scan", dir / "scan.png", "--resolution", "600"}, dir / ".err");
    test::UseSaneTestDevices();
    ASSERT_GT(pid, 0);
    usleep(1500 * 1000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << test::ReadFile(dir / ".err");
    EXPECT_EQ(WEXITSTATUS(status), 130) << test::ReadFile(dir / ".err");
    EXPECT_FALSE(std::filesystem::exists(dir / "scan.png"));
}

} // namespace
} // namespace vireo
