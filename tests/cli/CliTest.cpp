// vireo end to end: exit codes, the one error line, no output file on failure, and the
// pixels of the engine.
#include "CliRunner.h"

#include "HeadlessHost.h"
#include "ImageEnProcColor.h"
#include "ImageFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vireo {
namespace {

using test::RunVireo;
using test::TempFolder;

Bitmap RandomBitmap(int w, int h, unsigned seed)
{
    std::mt19937 gen(seed);
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB(int(gen() & 255), int(gen() & 255), int(gen() & 255)));
    return b;
}

int LineCount(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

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

struct FailureCase {
    const char* what;
    std::vector<std::string> args;  // "IN", "OUT" and "DIR/" are replaced
    int exitCode;
    const char* mentions;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class CliFailures : public Cli, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailures, OneLineAndNoOutput)
{
    const auto& c = GetParam();
    std::ofstream(dir / "damaged.png") << "not a png";
    std::vector<std::string> args;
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
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png")) << c.what;
    const auto names = dir.Names();
    EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.find("out") != std::string::npos; }))
        << c.what << ": a stray file was left";
}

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
        FailureCase{"option of the program after the command", {"vmf", "IN", "OUT", "--threads", "x"}, 2, "--threads"}),
    test::CaseName());

TEST_F(Cli, HelpForTheProgramAndEverySubcommand)
{
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--help"}, {"vmf", "--help"}, {"amf", "--help"}}) {
        const auto r = RunVireo(args, dir);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    }
}

TEST_F(Cli, ExistingOutputSurvivesAFailure)
{
    const Bitmap other = RandomBitmap(4, 4, 7);
    ImageFile::Save(other, dir / "keep.png");
    const auto r = RunVireo({"vmf", dir / "missing.png", dir / "keep.png"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ImageFile::Load(dir / "keep.png"), other);
}

TEST_F(Cli, InterruptKeepsCompletedPassFilesAndWritesNoOutput)
{
    // A large image and many passes, interrupted once the first per-pass file exists.
    ImageFile::Save(RandomBitmap(300, 300, 9), dir / "big.png");
    const std::string exe = VIREO_EXE;
    const std::string args[] = {exe, "--threads", "1", "vmf", dir / "big.png", dir / "out.png", "--mask", "3",
                                "--passes", "50", "--to-file", dir / "pass.bmp"};
    std::vector<char*> argv;
    std::vector<std::string> copy(std::begin(args), std::end(args));
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (dir / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 6000 && !std::filesystem::exists(dir / "pass_A=3_Iter=1.bmp"); ++i)
        usleep(10000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_TRUE(std::filesystem::exists(dir / "pass_A=3_Iter=1.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "pass_A=3_Iter=50.bmp"));
    EXPECT_EQ(LineCount(test::ReadFile(dir / ".err")), 1) << test::ReadFile(dir / ".err");
}

} // namespace
} // namespace vireo
