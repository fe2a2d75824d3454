// The declared operations: every case of tests/data/operation_cases.txt run through `vireo` and
// through the library gives the same bytes, and the declarations hold together.
#include "CliRunner.h"
#include "ImageFile.h"
#include "ImageOps.h"
#include "Operation.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vireo {
namespace {

using namespace vireo::test;

// One line of operation_cases.txt: the operation's name before the colon and the option words
// after it.
struct Case {
    std::string name;
    std::vector<std::string> options;
};

// Splits a case's options as a shell would: words, with "double quotes" around spaces.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    // A quote mark toggles quoting and is dropped. any marks that the current word has begun, so
    // "" still gives an empty word while runs of spaces give none. For example, a "b c" "" splits
    // into a, b c and an empty word.
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // The last word has no space after it, so it is pushed here.
    if (any)
        words.push_back(word);
    return words;
}

std::vector<Case> ReadCases()
{
    std::ifstream file(std::string(VIREO_TEST_DATA) + "/operation_cases.txt");
    std::vector<Case> cases;
    std::string line;
    while (std::getline(file, line)) {
        // Blank lines and lines starting with # are skipped. If the file cannot be opened, no case
        // is read, and the coverage check at the end of EveryCaseGivesTheLibrarysBytes then fails
        // for every operation.
        if (line.empty() || line[0] == '#')
            continue;
        const auto colon = line.find(':');
        cases.push_back({line.substr(0, colon), Words(line.substr(colon + 1))});
    }
    return cases;
}

const std::vector<Case>& Cases()
{
    // A function-local static, so the file is read once, on first use, and the list is shared by
    // every test in the process.
    static const std::vector<Case> cases = ReadCases();
    return cases;
}

class OperationsCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        const Bitmap photo = ImageFile::Load(std::string(VIREO_TEST_DATA) + "/chelsea.png");
        // BoxRect takes inclusive corners: columns 180 to 219 are 40 pixels and rows 100 to 131
        // are 32, which exactly fill the 40 by 32 image. other is cut to 30 by 20 the same way.
        image = Bitmap(40, 32);
        CopyPixels(photo, BoxRect{180, 100, 219, 131}, image, 0, 0);
        other = Bitmap(30, 20);
        CopyPixels(photo, BoxRect{50, 10, 79, 29}, other, 0, 0);
        ImageFile::Save(image, dir / "in.png");
        ImageFile::Save(other, dir / "other.png");
        // Written for the cases whose options hold the KERNEL placeholder.
        std::ofstream(dir / "kernel.txt") << "3 4 0\n0 1 0\n1 -1 1\n0 2 0\n";
    }

    // The arguments of a case as the library takes them: another image given as a picture, the
    // kernel file's placeholder as its name.
    ops::Arguments ArgumentsOf(const ops::Operation& op, const std::vector<std::string>& options)
    {
        std::vector<std::string> words;
        bool other = false;
        // --other and its OTHER placeholder are both dropped from the words, and the picture is
        // set directly under the key "other". KERNEL becomes the kernel file's path.
        for (const std::string& o : options) {
            if (o == "--other")
                other = true;
            else if (o == "OTHER")
                continue;
            else
                words.push_back(o == "KERNEL" ? dir / "kernel.txt" : o);
        }
        ops::Arguments args = ops::ArgumentsFromWords(op, words);
        if (other)
            args.Set("other", std::make_shared<const Bitmap>(this->other));
        return args;
    }

    TempFolder dir;
    Bitmap image;
    Bitmap other;
};

TEST_F(OperationsCli, EveryCaseGivesTheLibrarysBytes)
{
    std::set<std::string> covered;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name + " " + testing::PrintToString(c.options));
        const ops::Operation* op = ops::FindOperation(c.name);
        ASSERT_NE(op, nullptr);
        covered.insert(c.name);
        Progress progress;
        // The library's result is computed first. It supplies the expected images and the extra
        // numbers that the command's standard output must repeat.
        const ops::Result expected = ops::Run(*op, image, ArgumentsOf(*op, c.options), progress);

        std::vector<std::string> args;
        // Image and effect operations go under their group's word; an operation of any other group
        // is a command of its own.
        if (op->group == ops::Group::Image)
            args = {"image", c.name};
        else if (op->group == ops::Group::Effect)
            args = {"effect", c.name};
        else
            args = {c.name};
        args.push_back(dir / "in.png");
        // Image gives one output file and ThreeImages gives three. Any other output, such as
        // Number or Table, takes no file and is checked on standard output.
        const std::size_t outputs = op->output == ops::Output::Image ? 1 : op->output == ops::Output::ThreeImages ? 3 : 0;
        for (std::size_t i = 0; i < outputs; ++i)
            args.push_back(dir / ("out" + std::to_string(i) + ".png"));
        for (const std::string& o : c.options)
            args.push_back(o == "OTHER" ? dir / "other.png"
                           : o == "KERNEL" ? dir / "kernel.txt"
                                           : o);
        // Every extra image asked for; the extra numbers come on standard output.
        std::string numbers;
        // Each extra image becomes a --KEY option with a file of its own. Extra numbers are not
        // asked for, but they are expected as "key value" lines on standard output, in the order
        // of op->extras.
        for (const ops::Extra& e : op->extras) {
            const std::string key(e.key);
            if (e.kind == ops::ExtraKind::Image) {
                args.push_back("--" + key);
                args.push_back(dir / ("extra-" + key + ".png"));
            } else {
                char digits[32];
                // The number is written in the form std::to_chars gives with no format, and the
                // command's text must match it character for character.
                numbers += key + " " + std::string(digits, std::to_chars(digits, digits + 32, expected.extraNumbers.at(key)).ptr) + "\n";
            }
        }
        const CliResult r = RunVireo(args, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (std::size_t i = 0; i < outputs; ++i)
            EXPECT_EQ(ImageFile::Load(dir / ("out" + std::to_string(i) + ".png")), imageops::TrueColor(expected.images[i]));
        for (const ops::Extra& e : op->extras) {
            if (e.kind == ops::ExtraKind::Image) {
                EXPECT_EQ(ImageFile::Load(dir / ("extra-" + std::string(e.key) + ".png")),
                          expected.extraImages.at(std::string(e.key)));
            }
        }
        if (!op->extras.empty()) {
            // Standard output must be exactly the extra-number lines, so an operation whose extras
            // are all images must print nothing.
            EXPECT_EQ(r.out, numbers);
        }
        if (op->output == ops::Output::Number) {
            EXPECT_EQ(r.out, std::to_string(expected.number) + "\n");
        }
        if (op->output == ops::Output::Table) {
            std::istringstream lines(r.out);
            std::string line;
            std::getline(lines, line);
            // The table is CSV: a header row, then one row per level starting at 0. Each row holds
            // the level, then that level's value from every column of expected.table in order.
            EXPECT_EQ(line, "level,red,green,blue,gray");
            for (std::size_t level = 0; std::getline(lines, line); ++level) {
                std::string want = std::to_string(level);
                for (const auto& column : expected.table)
                    want += "," + std::to_string(column[level]);
                // ASSERT stops at the first row that differs rather than reporting every row after
                // it.
                ASSERT_EQ(line, want);
            }
        }
    }
    // Every declared operation must appear in the cases file, so a new operation without a case
    // fails here.
    for (const ops::Operation& op : ops::AllOperations())
        EXPECT_TRUE(covered.count(std::string(op.name))) << op.name << " has no case in operation_cases.txt";
}

TEST(Operations, DeclarationsHoldTogether)
{
    std::set<std::string> names;
    for (const ops::Operation& op : ops::AllOperations()) {
        SCOPED_TRACE(std::string(op.name));
        // Uniqueness is checked on PythonName, so two names that map to the same PythonName clash
        // even though the names themselves differ.
        EXPECT_TRUE(names.insert(ops::Operation::PythonName(op.name)).second) << "names must be unique";
        EXPECT_FALSE(op.help.empty());
        EXPECT_TRUE(op.run);
        // Extras and parameters share one set of keys, so an extra and a parameter may not have
        // the same key.
        std::set<std::string_view> keys;
        for (const ops::Extra& e : op.extras) {
            EXPECT_TRUE(keys.insert(e.key).second) << "extras and parameters need keys of their own";
            EXPECT_FALSE(e.help.empty());
        }
        // Extras only go beside a single-image output, which is what the extra-file and number
        // handling in EveryCaseGivesTheLibrarysBytes relies on.
        EXPECT_TRUE(op.extras.empty() || op.output == ops::Output::Image) << "extras go beside one image";
        for (const ops::Parameter* p : ops::ParametersOf(op)) {
            SCOPED_TRACE(std::string(p->key));
            EXPECT_TRUE(keys.insert(p->key).second) << "keys must be unique";
            EXPECT_FALSE(p->help.empty());
            const bool numeric = p->kind == ops::Kind::Int || p->kind == ops::Kind::Real;
            // A NaN default, like a required parameter, skips the range check.
            if (numeric && !p->required && !std::isnan(p->def)) {
                EXPECT_TRUE(p->def >= p->min && p->def <= p->max) << "the default lies outside the range";
            }
            if (p->kind == ops::Kind::Choice) {
                ASSERT_FALSE(p->choices.empty());
                // A Choice is held as an index: max is the last index, and the default must be a
                // valid one. For example, three choices give max 2 and a default below 3.
                EXPECT_EQ(p->max, double(p->choices.size() - 1));
                if (!p->required) {
                    EXPECT_LT(p->def, double(p->choices.size()));
                }
            }
        }
        // Defaults alone pass every check but for required parameters and one-of choices.
        ops::Arguments none;
        try {
            // Validating with no arguments may only fail because a parameter is required or
            // because a one-of group needs a choice. Any other message means some default breaks a
            // rule, and an exception of another type escapes and fails the test.
            ops::Validate(op, none);
        } catch (const ops::ArgumentError& e) {
            const std::string what = e.what();
            EXPECT_TRUE(what.find("is required") != std::string::npos ||
                        what.find("give exactly one of") != std::string::npos)
                << what;
        }
    }
}

TEST_F(OperationsCli, ArgumentsAreRefusedWithTheParametersOptionName)
{
    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string in = dir / "in.png", out = dir / "out.png";
    // Each message names the option and the allowed range or form. The check looks for a
    // substring, so the text must match exactly as far as it is given.
    const std::vector<Refusal> refusals{
        {{"effect", "equalize", in, out, "--low", "200", "--high", "100"}, "the from level is above the to level"},
        {{"effect", "morph", in, out, "--size", "4"}, "the window size must be odd"},
        {{"effect", "gamma", in, out, "--gamma", "20"}, "--gamma: 20 is outside 0.1 to 10"},
        {{"effect", "gamma", in, out, "--channel", "alpha"}, "--channel: \"alpha\" is not one of all, red, green or blue"},
        {{"effect", "user-filter", in, out, "--kernel", "nonsense"}, "--kernel: \"nonsense\" is neither"},
        {{"effect", "fft", in, out, "--mark", "0.1,0.2"}, "--mark: \"0.1,0.2\" is not FX,FY,R"},
        {{"image", "edges", in, out, "--window", "4"}, "--window: must be odd, not 4"},
        {{"image", "negative", in, out, "--rect", "0,0,40,3"}, "does not lie inside the 40 x 32 image"},
        {{"effect", "hsv", in, out, "--hue", "1.5"}, "--hue: must be a whole number, not 1.5"},
    };
    for (const Refusal& r : refusals) {
        const CliResult result = RunVireo(r.args, dir);
        EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(r.args);
        EXPECT_NE(result.err.find(r.message), std::string::npos) << result.err;
        // No refused argument may leave an output file.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(OperationsCli, ASplitWritesAllThreeFilesOrNone)
{
    const std::string in = dir / "in.png";
    std::filesystem::create_directory(dir / "locked");
    ImageFile::Save(other, dir / "locked/c.png");
    // Read and search only, so no file in the folder can be created or replaced.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool lockWorks = ::access((dir / "locked").c_str(), W_OK) != 0;  // root writes anyway
    // The third output cannot be written, so the first two must not appear either, and c.png keeps
    // its old picture: the split writes all three files or none.
    if (lockWorks) {
        const CliResult r = RunVireo({"image", "split", in, dir / "a.png", dir / "b.png", dir / "locked/c.png", "--rgb"}, dir);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
        EXPECT_FALSE(std::filesystem::exists(dir / "b.png"));
        EXPECT_EQ(ImageFile::Load(dir / "locked/c.png"), other);
    }
    // Write permission is given back, without which the files inside the folder could not be
    // removed.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
    // A folder where the third file should be: the first two keep what they held.
    ImageFile::Save(other, dir / "a.png");
    std::filesystem::create_directory(dir / "c.png");
    CliResult r = RunVireo({"image", "split", in, dir / "a.png", dir / "b.png", dir / "c.png", "--rgb"}, dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("c.png"), std::string::npos) << r.err;
    EXPECT_EQ(ImageFile::Load(dir / "a.png"), other);
    // b.png did not exist before this run and must still not exist after it.
    EXPECT_FALSE(std::filesystem::exists(dir / "b.png"));
    // Through a symbolic link, the file it names is replaced.
    std::filesystem::remove(dir / "c.png");
    // link.png points at a.png. Writing through the link must replace a.png's contents while
    // link.png stays a link.
    std::filesystem::create_symlink(dir / "a.png", dir / "link.png");
    r = RunVireo({"image", "split", in, dir / "link.png", dir / "b.png", dir / "c.png", "--rgb"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(ImageFile::Load(dir / "a.png"), imageops::SplitChannels(image, imageops::ChannelSpace::RGB)[0]);
    // The same path given twice is a usage error, exit 2.
    r = RunVireo({"image", "split", in, dir / "a.png", dir / "a.png", dir / "b.png", "--hsv"}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("the output files must differ"), std::string::npos) << r.err;
    // No file with .vireo- in its name may be left in the folder after the runs, whether they
    // failed or succeeded.
    for (const auto& name : dir.Names())
        EXPECT_EQ(name.find(".vireo-"), std::string::npos) << "temporary file left: " << name;
}

// A stop at any moment of an image command either ends it with 130 and the old output as it was,
// or comes too late and the whole result is there: never a result written after the stop.
TEST_F(OperationsCli, AStopAtAnyMomentLeavesTheOldOutputOrWritesAll)
{
    // A 3000 by 2000 image is large enough that the stops below can land at different moments of
    // the run.
    Bitmap big(3000, 2000);
    for (int y = 0; y < big.Height(); ++y)
        for (int x = 0; x < big.Width(); ++x)
            big.SetPixel(x, y, MakeRGB(x % 251, y % 241, (x * y) % 239));
    ImageFile::Save(big, dir / "big.ppm");
    Bitmap negative = big;
    imageops::Negative(negative);
    // Each delay, in milliseconds, aims at a different moment of the run. existing.ppm is reset to
    // other before each run.
    for (const int delayMs : {20, 80, 200, 400, 800}) {
        SCOPED_TRACE(delayMs);
        ImageFile::Save(other, dir / "existing.ppm");
        const pid_t pid = StartVireo({"image", "negative", dir / "big.ppm", dir / "existing.ppm"}, dir / ".err");
        ASSERT_GT(pid, 0);
        usleep(delayMs * 1000);
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) {
            // Stopped before it could catch the signal: nothing may have been written.
            EXPECT_EQ(WTERMSIG(status), SIGINT);
            EXPECT_EQ(ImageFile::Load(dir / "existing.ppm"), other);
        } else if (WEXITSTATUS(status) == 130) {
            EXPECT_EQ(ImageFile::Load(dir / "existing.ppm"), other);
            EXPECT_NE(ReadFile(dir / ".err").find("interrupted"), std::string::npos);
        } else {
            ASSERT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir / ".err");
            EXPECT_EQ(ImageFile::Load(dir / "existing.ppm"), negative);
        }
        for (const auto& name : dir.Names())
            EXPECT_EQ(name.find(".vireo-"), std::string::npos) << "temporary file left: " << name;
    }
}

// A long filter stopped by Ctrl-C or SIGTERM ends with 128 plus the signal, and the files it was
// to write, its extra image too, keep what they held.
TEST_F(OperationsCli, AStoppedFilterLeavesItsOutputsAsTheyWere)
{
    Bitmap big(600, 400);
    for (int y = 0; y < big.Height(); ++y)
        for (int x = 0; x < big.Width(); ++x)
            big.SetPixel(x, y, MakeRGB(x % 251, y % 241, (x * y) % 239));
    ImageFile::Save(big, dir / "big.ppm");
    struct Stop {
        int signal, exitCode;
        std::vector<std::string> command;
    };
    // 130 and 143 are 128 plus SIGINT's 2 and SIGTERM's 15. avmf also writes its --replaced image
    // to mask.ppm, which must keep its old picture too.
    const std::vector<Stop> stops{
        {SIGINT, 130, {"bvdf", dir / "big.ppm", dir / "existing.ppm", "--mask", "4"}},
        {SIGTERM, 143, {"avmf", dir / "big.ppm", dir / "existing.ppm", "--replaced", dir / "mask.ppm", "--threshold",
                        "1", "--mask", "4", "--passes", "100"}},
    };
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.command[0]);
        ImageFile::Save(other, dir / "existing.ppm");
        ImageFile::Save(other, dir / "mask.ppm");
        const pid_t pid = StartVireo(s.command, dir / ".err");
        ASSERT_GT(pid, 0);
        // The test relies on both filters still running 300 ms after start.
        usleep(300 * 1000);
        kill(pid, s.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        // ASSERT: the process must exit rather than die of the signal, which requires a signal
        // handler to be installed.
        ASSERT_TRUE(WIFEXITED(status)) << ReadFile(dir / ".err");
        EXPECT_EQ(WEXITSTATUS(status), s.exitCode) << ReadFile(dir / ".err");
        EXPECT_EQ(ImageFile::Load(dir / "existing.ppm"), other);
        EXPECT_EQ(ImageFile::Load(dir / "mask.ppm"), other);
        for (const auto& name : dir.Names())
            EXPECT_EQ(name.find(".vireo-"), std::string::npos) << "temporary file left: " << name;
    }
}

} // namespace
} // namespace vireo
