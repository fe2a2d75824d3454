#include "CliSupport.h"

#include "ImageFile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace vireo::cli {

namespace {

std::atomic<bool> g_interrupt{false};

extern "C" void OnInterrupt(int)
{
    g_interrupt.store(true);
    // A second Ctrl-C ends the program without waiting for the next progress report.
    std::signal(SIGINT, SIG_DFL);
}

void DrawBar(int per)
{
    constexpr int width = 40;
    const int filled = per * width / 100;
    std::string bar = "\r[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), ' ');
    bar += "] " + std::to_string(per) + "% ";
    std::fputs(bar.c_str(), stderr);
    std::fflush(stderr);
}

void ClearBar()
{
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace

void InstallInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
}

bool InterruptRequested() { return g_interrupt.load(); }

void ShowProgress(int per)
{
    if (::isatty(STDERR_FILENO) == 0)
        return;
    if (per == 0)
        ClearBar();
    else
        DrawBar(per);
}

EngineSession::EngineSession(Bitmap image) : host_(std::move(image)), engine_(host_)
{
    bar_ = ::isatty(STDERR_FILENO) != 0;
    // Always assigned: without a progress handler the engine never looks for an interrupt.
    engine_.OnProgressColor = [this](TImageEnProcColor&, std::int32_t per) {
        if (!bar_)
            return;
        if (per == 0)
            ClearBar();
        else
            DrawBar(per);
    };
    host_.onProcessMessages = [this] {
        if (InterruptRequested())
            engine_.EscFlag = true;
    };
}

void RunWithProgress(imageops::Progress& progress, const std::function<void()>& operation)
{
    const bool bar = ::isatty(STDERR_FILENO) != 0;
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher([&] {
        std::unique_lock guard(lock);
        while (!wake.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; })) {
            if (InterruptRequested())
                progress.RequestStop();
            if (bar)
                DrawBar(progress.Percent());
        }
    });
    auto stop = [&] {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        wake.notify_one();
        watcher.join();
        if (bar)
            ClearBar();
    };
    try {
        operation();
    } catch (const EAbort&) {
        stop();
        throw Interrupted();
    } catch (...) {
        stop();
        throw;
    }
    stop();
}

void RequireWritableFormat(const std::string& fileName, const char* what)
{
    const ImageFormat* format = ImageFile::FormatForFile(fileName);
    if (!format || !format->canWrite) {
        std::string known;
        for (const auto& f : ImageFile::Formats())
            if (f.canWrite)
                for (const auto& e : f.extensions)
                    known += (known.empty() ? "" : " ") + e;
        throw UsageError(std::string(what) + " \"" + fileName + "\" does not end in an extension of a format " +
                         "that can be written (" + known + ")");
    }
}

void RequireRectangleInside(const EngineRect& rect, const Bitmap& image)
{
    if (const std::string problem = RectangleOutsideImage(rect, image.Width(), image.Height()); !problem.empty())
        throw UsageError(problem);
}

void TransformImage(const std::string& in, const std::string& out, const std::vector<int>& rect,
                    const std::string& passFileName,
                    const std::function<void(TImageEnProcColor&, const OptionalRect&)>& operation)
{
    RequireWritableFormat(out, "the output name");
    if (!passFileName.empty())
        RequireWritableFormat(passFileName, "the --to-file name");
    EngineSession session(ImageFile::Load(in));
    OptionalRect bounds;
    if (!rect.empty()) {
        bounds = EngineRect{rect[0], rect[1], rect[2], rect[3]};
        RequireRectangleInside(*bounds, session.Image());
    }
    session.Host().RecordUndo();
    session.Run([&](TImageEnProcColor& engine) { operation(engine, bounds); });
    ImageFile::Save(session.Image(), out);
}

} // namespace vireo::cli
