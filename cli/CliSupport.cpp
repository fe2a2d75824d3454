/*
 * Provides shared command-line support: stop-signal handling, a progress bar on stderr, and
 * wrappers that load, save and validate images. A stop signal is stored in an atomic that the
 * progress watchers and engine hooks poll; they turn it into a stop request or EscFlag, and
 * ThrowIfInterrupted or RunWithProgress turn that into Interrupted, whose exit code is 128 plus
 * the signal. RunWithProgress runs the operation on the calling thread while a watcher thread
 * redraws the bar every 100 ms. SetStopNote stores the text that StopNote returns, so commands set
 * it before their long work.
 */
#include "CliSupport.h"

#include "ImageFile.h"
#include "SafeWrite.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace vireo::cli {

namespace {

// The first stop signal received, 0 while none was.
std::atomic<int> g_stopSignal{0};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first signal is only recorded so that running work can stop at its next check; the
// compare-exchange succeeds only while nothing was stored yet.
extern "C" void OnStopSignal(int sig)
{
    int none = 0;
    if (g_stopSignal.compare_exchange_strong(none, sig))
        return;
    // A second one ends the program at once, without a half-written file beside the output.
    RemovePendingTemporaryFiles();
    // Restoring the default action before raising makes the re-raised signal end the process
    // instead of re-entering this handler.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void DrawBar(int per)
{
    constexpr int width = 40;
    // per is expected within 0 to 100; for example, 37 gives 14 '#' and 26 spaces, and the leading
    // carriage return makes each draw overwrite the last.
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
    // The carriage return plus the ANSI erase-to-end-of-line sequence blank the bar's line.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

} // namespace

void InstallInterruptHandler()
{
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    // The empty mask blocks no other signals while the handler runs.
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals)
        sigaction(sig, &sa, nullptr);
}

bool InterruptRequested() { return g_stopSignal.load() != 0; }

namespace {
std::string g_stopNote;
} // namespace

void SetStopNote(std::string note) { g_stopNote = std::move(note); }
const std::string& StopNote() { return g_stopNote; }

void ThrowIfInterrupted()
{
    if (InterruptRequested())
        throw Interrupted();
}

// For example, SIGINT (2) gives 130, the usual shell convention for death by signal.
int Interrupted::ExitCode() const { return 128 + g_stopSignal.load(); }

std::string Interrupted::Description() const
{
    switch (g_stopSignal.load()) {
    case SIGTERM: return "terminated";
    case SIGHUP: return "hung up";
    default: return "interrupted";
    }
}

void ShowProgress(int per)
{
    // No bar is drawn when stderr is not a terminal, so redirected output gets no control
    // characters; a percentage of 0 erases the bar rather than drawing an empty one.
    if (::isatty(STDERR_FILENO) == 0)
        return;
    if (per == 0)
        ClearBar();
    else
        DrawBar(per);
}

EngineSession::EngineSession(Bitmap image) : host_(std::move(image)), engine_(host_)
{
    // Decided once here, so the progress handler below only tests the flag.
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
    // Whenever the host processes messages, a pending stop signal is translated into the engine's
    // EscFlag.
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
        // The wait holds the lock only between wakes; each timeout forwards a pending stop to
        // progress and redraws the bar, and the loop ends once done is seen.
        while (!wake.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; })) {
            if (InterruptRequested())
                progress.RequestStop();
            if (bar)
                DrawBar(progress.Percent());
        }
    });
    // done is set under the lock so the wait predicate sees it, and the watcher is joined before
    // the bar is cleared so no late draw lands after the clear.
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

Bitmap LoadImageFile(const std::string& fileName)
{
    // Checked before and after, so a stop that comes before or during the load ends the command
    // without using the image.
    ThrowIfInterrupted();
    Bitmap image;
    imageops::Progress progress;
    RunWithProgress(progress, [&] { image = ImageFile::Load(fileName, &progress); });
    ThrowIfInterrupted();
    return image;
}

void SaveImageFile(const Bitmap& image, const std::string& fileName)
{
    ThrowIfInterrupted();
    imageops::Progress progress;
    RunWithProgress(progress, [&] { ImageFile::Save(image, fileName, {}, &progress); });
}

void RequireWritableFormat(const std::string& fileName, const char* what)
{
    const std::string why = ImageFile::UnwritableReason(fileName);
    if (!why.empty())
        throw UsageError(std::string(what) + " \"" + fileName + "\" cannot be written: " + why);
}

void WriteOut(const std::string& text)
{
    // errno is cleared so a stale value is not reported; a failure that sets no errno is reported
    // as "write error".
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw std::runtime_error(std::string("cannot write to standard output: ") +
                                 (errno != 0 ? std::strerror(errno) : "write error"));
}

namespace {

// Parses the input as a double and returns an empty string to accept it or a message to reject it;
// for example, "abc" is "not a number", and "1.5" checked by Fraction is "not a number from 0 to
// 1".
CLI::Validator NumberCheck(const std::string& what, bool (*fits)(double))
{
    return CLI::Validator(
        [what, fits](std::string& input) -> std::string {
            double v = 0;
            if (!CLI::detail::lexical_cast(input, v))
                return "\"" + input + "\" is not a number";
            if (!fits(v))
                return "\"" + input + "\" is not " + what;
            return {};
        },
        "", "");
}

} // namespace

CLI::Validator Fraction()
{
    return NumberCheck("a number from 0 to 1", [](double v) { return v >= 0.0 && v <= 1.0; });
}

CLI::Validator FiniteNonNegative()
{
    // std::isfinite also rejects NaN and both infinities.
    return NumberCheck("a finite number of at least 0", [](double v) { return std::isfinite(v) && v >= 0.0; });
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
    // The note depends on whether per-pass files are requested, since those may already exist when
    // a stop arrives.
    SetStopNote(passFileName.empty() ? "the output file was not written"
                                     : "the output file was not written; the per-pass files already written stay");
    RequireWritableFormat(out, "the output name");
    if (!passFileName.empty())
        RequireWritableFormat(passFileName, "the --to-file name");
    EngineSession session(LoadImageFile(in));
    OptionalRect bounds;
    if (!rect.empty()) {
        // A non-empty rect must hold four values, passed to EngineRect in order.
        bounds = EngineRect{rect[0], rect[1], rect[2], rect[3]};
        // Noise would clip a rectangle that reaches outside; a script gets told instead.
        RequireRectangleInside(*bounds, session.Image());
    }
    session.Host().RecordUndo();
    session.Run([&](TImageEnProcColor& engine) { operation(engine, bounds); });
    // Noise never looks for a stop request; nothing is written once one came.
    SaveImageFile(session.Image(), out);
}

} // namespace vireo::cli
