// vireo end to end: exit codes, the one error line, no output file on failure, and the
// pixels of the engine.
#include "CliRunner.h"

#include "HeadlessHost.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "VireoVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <sys/stat.h>

namespace vireo {
namespace {

using test::RunVireo;
using test::TempFolder;

// The same seed always gives the same image, so each run compares against the same pixels. Each
// channel is the low 8 bits of one draw, so it lies in 0..255.
Bitmap RandomBitmap(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(int(gen() & 255), int(gen() & 255), int(gen() & 255)));
    return b;
}

// Counts newline characters only: "x\n" gives 1, "" gives 0, and a last line without a newline is
// not counted.
int LineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// The failure cases depend on the 23 x 17 size: --rect 0,0,23,16 is out of range because the last
// column is 22, while row 16 is the last valid row.
class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = RandomBitmap(23, 17, 42);
        ImageFile::Save(input, dir / "in.png");
    }
    // The image the engine gives for the same call, in memory.
    template <class Op>
    Bitmap EngineResult(Op op)
    {
        // A fresh host is built from input on each call, so no case sees another's changes, and
        // the CLI's file must equal this picture pixel for pixel.
        HeadlessHost host(input);
        TImageEnProcColor engine(host);
        op(engine);
        return host.Picture();
    }
    TempFolder dir;
    Bitmap input;
};

TEST_F(Cli, VmfWritesTheFilteredImage)
{
    struct Case {
        std::vector<std::string> args;
        std::function<void(TImageEnProcColor&)> op;
    };
    // An empty option list and --mask 1 with several passes must both reach VectorMedianFilter3x3.
    // --general or a larger mask must reach the general call, and --rect must reach the rectangle
    // call with its four bounds.
    const std::vector<Case> cases = {
        {{}, [](auto& e) { e.VectorMedianFilter3x3(1, 0, false, ""); }},
        {{"--general"}, [](auto& e) { e.VectorMedianFilter(1, 0, 1, false, ""); }},
        {{"--norm", "6", "--mask", "2", "--passes", "2"}, [](auto& e) { e.VectorMedianFilter(2, 6, 2, false, ""); }},
        {{"--norm", "3", "--rect", "2,3,20,15", "--mask", "3"},
         [](auto& e) { e.VectorMedianFilterRect(2, 3, 20, 15, 1, 3, 3, false, ""); }},
        {{"--norm", "7", "--mask", "1", "--passes", "3"}, [](auto& e) { e.VectorMedianFilter3x3(3, 7, false, ""); }},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"vmf", dir / "in.png", dir / "out.bmp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ImageFile::Load(dir / "out.bmp"), EngineResult(c.op)) << testing::PrintToString(c.args);
    }
}

TEST_F(Cli, EmptyRectangleIsAllowed)
{
    // A right edge of 4, left of the left edge 5, makes an empty area. It is accepted with exit
    // code 0 and leaves every pixel as it was.
    const auto r = RunVireo({"vmf", dir / "in.png", dir / "out.png", "--rect", "5,0,4,16"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ImageFile::Load(dir / "out.png"), input);
}

TEST_F(Cli, PerPassFilesAreWrittenWithTheirNames)
{
    const auto r = RunVireo({"vmf", dir / "in.png", dir / "out.png", "--mask", "2", "--passes", "3", "--to-file",
                             dir / "step.tif"},
                            dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.png", "out.png", "step_A=2_Iter=1.tif",
                                                     "step_A=2_Iter=2.tif", "step_A=2_Iter=3.tif"}));
    EXPECT_EQ(ImageFile::Load(dir / "step_A=2_Iter=3.tif"), ImageFile::Load(dir / "out.png"));
}

// exitCode is 1 for files that cannot be read or written and 2 for usage errors. mentions must
// appear in the one line on stderr.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // "IN", "OUT" and "DIR/" are replaced
    int exitCode;
    const char* mentions;
};

// Makes gtest print only the case's description when a parameter fails, instead of the struct's
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class CliFailures : public Cli, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailures, OneLineAndNoOutput)
{
    const auto& c = GetParam();
    // Each test has a fresh folder, so every case builds these: a file with non-PNG bytes, a named
    // pipe, and a link to a device.
    std::ofstream(dir / "damaged.png") << "not a png";
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
    std::vector<std::string> args;
    // Taken by value so a placeholder can be rewritten before it is passed on.
    for (auto a : c.args) {
        if (a == "IN")
            a = dir / "in.png";
        else if (a == "OUT")
            a = dir / "out.png";
        else if (a.rfind("DIR/", 0) == 0)
            a = dir / a.substr(4);
        args.push_back(a);
    }
    const auto r = RunVireo(args, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.what << "\n" << r.err;
    // This check works both ways: "unknown command" must appear exactly when the expected text
    // holds it. So an option error may not be reported as an unknown command.
    EXPECT_EQ(r.err.find("unknown command") != std::string::npos,
              std::string(c.mentions).find("unknown command") != std::string::npos)
        << c.what << ": an option's own message was replaced\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.what;
    const auto names = dir.Names();
    // Catches more than out.png: no name containing "out" may remain, which covers out.xyz and any
    // partial or temporary output.
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.find("out") != std::string::npos; }))
        << c.what << ": a stray file was left";
}

// The threads cases show that --threads belongs before the subcommand. After it, the option is a
// usage error even with a valid value.
INSTANTIATE_TEST_SUITE_P(
    BadInput, CliFailures,
    ::testing::Values(
        FailureCase{"missing input", {"vmf", "DIR/nothing.png", "OUT"}, 1, "nothing.png"},
        FailureCase{"damaged input", {"vmf", "DIR/damaged.png", "OUT"}, 1, "damaged.png"},
        FailureCase{"unknown input extension", {"vmf", "DIR/in.xyz", "OUT"}, 1, "in.xyz"},
        FailureCase{"unknown output extension", {"vmf", "IN", "DIR/out.xyz"}, 2, "out.xyz"},
        FailureCase{"norm 9", {"vmf", "IN", "OUT", "--norm", "9"}, 2, "--norm"},
        FailureCase{"mask 11", {"vmf", "IN", "OUT", "--mask", "11"}, 2, "--mask"},
        FailureCase{"passes not a number", {"vmf", "IN", "OUT", "--passes", "many"}, 2, "--passes"},
        FailureCase{"rectangle outside the image", {"vmf", "IN", "OUT", "--rect", "0,0,23,16"}, 2, "rectangle"},
        FailureCase{"negative rectangle", {"vmf", "IN", "OUT", "--rect", "-1,0,3,3"}, 2, "rectangle"},
        FailureCase{"rectangle with three numbers", {"vmf", "IN", "OUT", "--rect", "1,2,3"}, 2, "--rect"},
        FailureCase{"unwritable output folder", {"vmf", "IN", "DIR/no/such/out.png"}, 1, "out.png"},
        FailureCase{"per-pass name without a format", {"vmf", "IN", "OUT", "--to-file", "DIR/out"}, 2, "--to-file"},
        FailureCase{"no subcommand", {}, 2, "subcommand"},
        FailureCase{"unknown subcommand", {"blur", "IN", "OUT"}, 2, "unknown command \"blur\""},
        FailureCase{"option of the program after the command", {"vmf", "IN", "OUT", "--threads", "x"}, 2, "--threads"},
        FailureCase{"threads out of range", {"--threads", "10000", "vmf", "IN", "OUT"}, 2, "--threads"},
        FailureCase{"program option then an unknown command", {"--threads", "2", "blur", "IN", "OUT"}, 2,
                    "unknown command \"blur\""},
        FailureCase{"input is a pipe", {"vmf", "DIR/pipe.png", "OUT"}, 1, "not a regular file"},
        FailureCase{"input is a device", {"amf", "DIR/zero.png", "OUT"}, 1, "not a regular file"},
        FailureCase{"output is a pipe", {"vmf", "IN", "DIR/pipe.png"}, 1, "not a regular file"},
        FailureCase{"rectangle bound beyond 32 bits", {"vmf", "IN", "OUT", "--rect", "0,0,99999999999,3"}, 2, "--rect"},
        FailureCase{"passes 0", {"amf", "IN", "OUT", "--passes", "0"}, 2, "--passes"},
        FailureCase{"probability not a number", {"noise", "IN", "OUT", "--model", "uniform", "--p", "nan"}, 2, "--p"},
        FailureCase{"white not a number", {"noise", "IN", "OUT", "--model", "impulsive", "--white", "NaN"}, 2,
                    "--white"},
        FailureCase{"share not a number",
                    {"noise", "IN", "OUT", "--model", "impulsive2", "--p", "1", "--p2", "-nan"}, 2, "--p2"},
        FailureCase{"infinite sigma", {"noise", "IN", "OUT", "--model", "gaussian", "--sigma", "inf"}, 2, "--sigma"},
        FailureCase{"sigma not a number", {"noise", "IN", "OUT", "--model", "gaussian", "--sigma", "nan"}, 2,
                    "--sigma"},
        FailureCase{"mode that only uniform noise reads",
                    {"noise", "IN", "OUT", "--model", "gaussian", "--mode", "5"}, 2, "--mode"},
        FailureCase{"noise rectangle outside the image",
                    {"noise", "IN", "OUT", "--model", "uniform", "--p", "1", "--rect", "20,0,30,3"}, 2, "rectangle"},
        FailureCase{"batch rows onto the reference", {"batch", "IN", "DIR/", "-o", "IN"}, 2, "-o"},
        FailureCase{"batch rows onto a compared image", {"batch", "IN", "DIR/", "--glob", "*.png", "-o", "DIR/damaged.png"},
                    2, "-o"}),
    test::CaseName());

TEST_F(Cli, HelpForTheProgramAndEverySubcommand)
{
    // Help goes to stdout with exit code 0, for the program and for each listed subcommand.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"vmf", "--help"}, {"amf", "--help"}}) {
        const auto r = RunVireo(args, dir);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    }
}

// A failure before any output is written must leave an existing file at the output path untouched.
TEST_F(Cli, ExistingOutputSurvivesAFailure)
{
    const Bitmap other = RandomBitmap(4, 4, 7);
    ImageFile::Save(other, dir / "keep.png");
    const auto r = RunVireo({"vmf", dir / "missing.png", dir / "keep.png"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ImageFile::Load(dir / "keep.png"), other);
}

TEST_F(Cli, VersionIsTheBuildsVersion)
{
    const auto r = RunVireo({"--version"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("vireo ") + VireoVersion + "\n");
}

TEST_F(Cli, WriteProtectedOutputIsRefusedAndKept)
{
    const Bitmap other = RandomBitmap(4, 4, 7);
    ImageFile::Save(other, dir / "keep.png");
    // Only the owner's read bit stays. vireo must refuse with exit code 1, and the folder must
    // hold just the two original files, so no temporary file is left.
    std::filesystem::permissions(dir / "keep.png", std::filesystem::perms::owner_read);
    const auto r = RunVireo({"vmf", dir / "in.png", dir / "keep.png"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("write-protected"), std::string::npos) << r.err;
    EXPECT_EQ(ImageFile::Load(dir / "keep.png"), other);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.png", "keep.png"}));
}

TEST_F(Cli, OutputThroughALinkWritesTheLinksTarget)
{
    std::filesystem::create_directory(dir / "real");
    ImageFile::Save(RandomBitmap(4, 4, 7), dir / "real/result.png");
    // The link is relative and resolves inside dir. After the run, the link must still be a link
    // and its target must hold the filtered image, so the output is written through the link
    // rather than replacing it.
    std::filesystem::create_symlink("real/result.png", dir / "link.png");
    const auto r = RunVireo({"amf", dir / "in.png", dir / "link.png"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(ImageFile::Load(dir / "real/result.png"), EngineResult([](auto& e) { e.ArithmeticMeanFilter(1, 1, false, ""); }));
}

TEST_F(Cli, OutputThatCannotBeWrittenToStdoutFails)
{
    ImageFile::Save(input, dir / "same.png");
    for (std::vector<std::string> args : {std::vector<std::string>{"compare", dir / "in.png", dir / "same.png"},
                                          {"compare", dir / "in.png", dir / "same.png", "--format", "json"},
                                          {"batch", dir / "in.png", dir.Path().string()},
                                          {"--help"}}) {
        // Every write to /dev/full fails. Each command, --help included, must notice, exit with 1
        // and name standard output on stderr.
        const auto r = RunVireo(args, dir, "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
    }
}

struct SignalCase {
    const char* what;
    int signal;
    int exitCode;
    const char* says;
};

class CliSignals : public Cli, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliSignals, KeepCompletedPassFilesAndWriteNoOutput)
{
    const auto& c = GetParam();
    // A large image and many passes, stopped once the first per-pass file exists.
    ImageFile::Save(RandomBitmap(300, 300, 9), dir / "big.png");
    // One thread and 50 passes of mask 3 over 300 x 300 pixels keep vireo busy long enough to be
    // stopped mid-run. stderr goes to .err and stdout stays the test's.
    const pid_t pid = test::StartVireo({"--threads", "1", "vmf", dir / "big.png", dir / "out.png", "--mask", "3",
                                        "--passes", "50", "--to-file", dir / "pass.bmp"},
                                       dir / ".err");
    ASSERT_GT(pid, 0);
    // Polls every 10 ms, at most 6000 times or about a minute, for the first pass file. If it
    // never appears, the signal is still sent and the later checks fail.
    for (int i = 0; i < 6000 && !std::filesystem::exists(dir / "pass_A=3_Iter=1.bmp"); ++i)
        usleep(10000);
    kill(pid, c.signal);
    int status = 0;
    waitpid(pid, &status, 0);
    // vireo must catch the signal and exit by itself with 128 plus the signal number, for example
    // 2 + 128 = 130 for SIGINT, rather than being killed by it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_TRUE(std::filesystem::exists(dir / "pass_A=3_Iter=1.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    // No file for pass 50 shows the run really stopped early. Completed pass files stay, and no
    // final output is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "pass_A=3_Iter=50.bmp"));
    const std::string err = test::ReadFile(dir / ".err");
    EXPECT_EQ(LineCount(err), 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // A name starting with ".vireo-" would be a temporary file not cleaned up after the signal.
    for (const auto& name : dir.Names())
        EXPECT_EQ(name.rfind(".vireo-", 0), std::string::npos) << "temporary file left: " << name;
}

INSTANTIATE_TEST_SUITE_P(Stop, CliSignals,
                         ::testing::Values(SignalCase{"Ctrl-C", SIGINT, 130, "interrupted"},
                                           SignalCase{"SIGTERM", SIGTERM, 143, "terminated"},
                                           SignalCase{"SIGHUP", SIGHUP, 129, "hung up"}),
                         test::CaseName());

} // namespace
} // namespace vireo
