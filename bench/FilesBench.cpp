// Loading and saving a 12-megapixel image (4000 x 3000, photograph-like, made at run time) as
// PNG, JPEG and PPM: `vireo`'s file path against ImageMagick's `convert IN OUT` and libvips'
// `vips copy IN OUT`, and against the image library's path it replaced. Each run is a process
// of its own (this program runs itself for ours), so that time and peak memory are the whole
// command's: wall time is the median of the runs, memory the largest peak resident set.
// A busy machine stretches wall times; processor time (user and system) and memory hold.
// Prints ratios only; a tool that is not installed is named and left out.
#include "ImageFile.h"
#include "ImageFileReference.h"

#include "EngineHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace vireo;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kRuns = 3;

// Smooth shading, edges and fine noise, as a photograph has: the coders meet what they meet
// in practice (a uniform or random image would flatter or punish them).
Bitmap Photograph()
{
    Bitmap b(kWidth, kHeight);
    std::mt19937 gen(1);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<TRGBTriple*>(b.ScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const int noise = int(gen() % 9) - 4;
            const bool disc = (x - 2600) * (x - 2600) + (y - 1200) * (y - 1200) < 700 * 700;
            const int r = disc ? 200 - y / 40 : 40 + x / 25;
            const int g = disc ? 90 + x / 60 : 60 + y / 20;
            const int bl = ((x / 200 + y / 150) % 2 ? 150 : 110) + (x + y) / 100;
            row[x] = MakeRGB(std::clamp(r + noise, 0, 255), std::clamp(g + noise, 0, 255),
                             std::clamp(bl / 2 + noise, 0, 255));
        }
    }
    return b;
}

struct Measure {
    double seconds = 0;     // wall time
    double cpuSeconds = 0;  // user and system time
    long peakKiB = 0;
};

// Runs a command to its end, with its wall time and peak resident set.
std::optional<Measure> RunOnce(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return Measure{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                   seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

std::optional<Measure> Run(const std::vector<std::string>& argv)
{
    std::vector<double> times, cpu;
    long peak = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto m = RunOnce(argv);
        if (!m)
            return std::nullopt;
        times.push_back(m->seconds);
        cpu.push_back(m->cpuSeconds);
        peak = std::max(peak, m->peakKiB);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return Measure{times[times.size() / 2], cpu[cpu.size() / 2], peak};
}

// The first program of that name on the path whose version text names `brand`.
std::optional<std::string> FindTool(const char* name, const char* versionArg, const char* brand)
{
    // The real ImageMagick before any stand-in earlier on the path.
    std::vector<std::string> candidates = {std::string("/usr/bin/") + name};
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const auto colon = rest.find(':');
        candidates.push_back(rest.substr(0, colon) + "/" + name);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    for (const auto& c : candidates) {
        if (::access(c.c_str(), X_OK) != 0)
            continue;
        const std::string command = c + " " + versionArg + " 2>&1";
        std::FILE* p = ::popen(command.c_str(), "r");
        if (!p)
            continue;
        char text[512] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, p);
        ::pclose(p);
        if (std::string(text, n).find(brand) != std::string::npos)
            return c;
    }
    return std::nullopt;
}

std::string Ratio(double a, double b)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

// One load and save, as the child run: `files_bench --copy [--reference] IN OUT`.
int Copy(bool reference, const std::string& in, const std::string& out)
{
    ImageFile::Prepare();
    if (reference) {
        const ImageFormat& format = *ImageFile::FormatForFile(in);
        std::string bytes;
        {
            std::FILE* f = std::fopen(in.c_str(), "rb");
            if (!f)
                return 1;
            char buffer[1 << 16];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
                bytes.append(buffer, n);
            std::fclose(f);
        }
        ImageFile::Reference::Save(ImageFile::Reference::Decode(bytes, format, in), out);
    } else {
        ImageFile::Save(ImageFile::Load(in), out);
    }
    return 0;
}

// The input files, made in a child run: `files_bench --make DIR`.
int Make(const fs::path& dir)
{
    ImageFile::Prepare();
    const Bitmap picture = Photograph();
    for (const char* ext : {".png", ".jpg", ".ppm"})
        ImageFile::Save(picture, (dir / (std::string("in") + ext)).string());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--copy") == 0) {
        const bool reference = std::strcmp(argv[2], "--reference") == 0;
        return Copy(reference, argv[reference ? 3 : 2], argv[reference ? 4 : 3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--make") == 0)
        return Make(argv[2]);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto convert = FindTool("convert", "-version", "ImageMagick");
    const auto vips = FindTool("vips", "--version", "vips");
    if (!convert)
        std::printf("ImageMagick's convert is not installed (apt-get install imagemagick): not measured\n");
    if (!vips)
        std::printf("libvips' vips is not installed (apt-get install libvips-tools): not measured\n");

    const fs::path dir = fs::temp_directory_path() / ("vireo-files-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // This process stays small: a child started by posix_spawn shares its memory until it runs
    // the program, and Linux counts what it had then in the child's peak.
    if (!RunOnce({self, "--make", dir.string()})) {
        std::printf("the input files could not be made in %s\n", dir.c_str());
        return 1;
    }

    std::printf("Load and save of a %d x %d image, %d runs each; ratios of ours to theirs "
                "(below 1: ours is faster or smaller)\n\n",
                kWidth, kHeight, kRuns);
    std::printf("| format | wall / convert | wall / vips | wall / before | CPU / convert | CPU / vips | CPU / before "
                "| peak / convert | peak / vips | peak / before |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const char* ext : {".png", ".jpg", ".ppm"}) {
        const std::string in = (dir / (std::string("in") + ext)).string();
        const std::string out = (dir / (std::string("out") + ext)).string();
        const auto ours = Run({self, "--copy", in, out});
        const auto before = Run({self, "--copy", "--reference", in, out});
        const auto im = convert ? Run({*convert, in, out}) : std::nullopt;
        const auto lv = vips ? Run({*vips, "copy", in, out}) : std::nullopt;
        if (!ours) {
            std::printf("| %s | our load and save failed |\n", ext + 1);
            continue;
        }
        auto time = [&](const std::optional<Measure>& m) { return m ? Ratio(ours->seconds, m->seconds) : "-"; };
        auto cpu = [&](const std::optional<Measure>& m) { return m ? Ratio(ours->cpuSeconds, m->cpuSeconds) : "-"; };
        auto peak = [&](const std::optional<Measure>& m) {
            return m ? Ratio(double(ours->peakKiB), double(m->peakKiB)) : "-";
        };
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", ext + 1, time(im).c_str(),
                    time(lv).c_str(), time(before).c_str(), cpu(im).c_str(), cpu(lv).c_str(), cpu(before).c_str(),
                    peak(im).c_str(), peak(lv).c_str(), peak(before).c_str());
    }
    fs::remove_all(dir);
    return 0;
}
