// What the subcommands of `vireo` share: exit codes, errors that choose them, the engine's
// headless host with a terminal progress bar, and Ctrl-C.
#pragma once

#include "EngineCommands.h"
#include "HeadlessHost.h"
#include "ImageOps.h"

#include <CLI/CLI.hpp>

#include <map>
#include "ImageEnProcColor.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>
#include <string>

namespace vireo::cli {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2,
};

// A bad argument found after parsing (a rectangle outside the image, an output name whose
// extension writes no format). Exits with ExitUsage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The operation was stopped by Ctrl-C (SIGINT), SIGTERM or SIGHUP.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
    // 128 plus the signal's number: 130, 143 or 129.
    [[nodiscard]] int ExitCode() const;
    // "interrupted", "terminated" or "hung up".
    [[nodiscard]] std::string Description() const;
};

// What a stop leaves behind, said after "interrupted" ("the output file was not written"); a
// command that writes files sets it before it starts, one that only prints leaves it empty.
void SetStopNote(std::string note);
[[nodiscard]] const std::string& StopNote();

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the run: the first asks the running
// operation to stop at its next progress report (no output is written then); a second one
// removes a temporary file being written and ends the program at once.
void InstallInterruptHandler();
[[nodiscard]] bool InterruptRequested();
// Throws Interrupted once a stop signal came.
void ThrowIfInterrupted();

// Draws a progress bar on stderr when stderr is a terminal; 0 clears it.
void ShowProgress(int per);

// An engine over one image in memory. Progress goes to a bar on stderr when stderr is a
// terminal; Ctrl-C abandons the operation like Escape in the workbench.
class EngineSession {
public:
    explicit EngineSession(Bitmap image);
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    [[nodiscard]] TImageEnProcColor& Engine() { return engine_; }
    [[nodiscard]] HeadlessHost& Host() { return host_; }
    [[nodiscard]] Bitmap& Image() { return host_.Picture(); }

    // Runs an engine operation; an abandoned one becomes Interrupted.
    template <class F>
    void Run(F&& operation)
    {
        try {
            operation(engine_);
        } catch (const EAbort&) {
            throw Interrupted();
        }
    }

private:
    HeadlessHost host_;
    TImageEnProcColor engine_;
    bool bar_ = false;
};

// Turns a word from `names` (any case) into its enum value for an enum option; any other
// word, numbers included, is refused with the list of words.
template <class E>
CLI::Validator ChoiceOf(const std::map<std::string, E>& names)
{
    std::string list;
    for (const auto& [word, value] : names)
        list += (list.empty() ? "" : ", ") + word;
    return CLI::Validator(
        [names, list](std::string& input) -> std::string {
            const auto it = names.find(CLI::detail::to_lower(input));
            if (it == names.end())
                return "\"" + input + "\" is not one of " + list;
            input = std::to_string(static_cast<int>(it->second));
            return {};
        },
        "", "");
}

// Runs an image operation that reports through `progress`: a bar on stderr when stderr is a
// terminal, and Ctrl-C asks the operation to stop, which then becomes Interrupted.
void RunWithProgress(imageops::Progress& progress, const std::function<void()>& operation);

// Loads and saves image files as every command does: a stop (Ctrl-C, SIGTERM, SIGHUP) ends a
// load or a save within a moment, as Interrupted, and a stopped save leaves an existing target
// as it was.
[[nodiscard]] Bitmap LoadImageFile(const std::string& fileName);
void SaveImageFile(const Bitmap& image, const std::string& fileName);

// Writes text to standard output at once. A write that fails (a full disk, an output that
// went away) throws std::runtime_error saying so, so that the run ends with status 1.
void WriteOut(const std::string& text);

// Numbers of the noise options: a fraction from 0 to 1, and a finite number of at least 0.
// "nan" and "inf" are refused, which CLI::Range lets through.
CLI::Validator Fraction();
CLI::Validator FiniteNonNegative();

// Refuses an output name whose extension selects no format this program can write.
void RequireWritableFormat(const std::string& fileName, const char* what);

// Refuses, as a usage error, x1, y1, x2, y2 (inclusive) that do not lie inside the image; an
// empty rectangle (x2 = x1 - 1 or y2 = y1 - 1) is allowed.
void RequireRectangleInside(const EngineRect& rect, const Bitmap& image);

// Inclusive bounds x1, y1, x2, y2 given with --rect, when they were given.
using OptionalRect = std::optional<EngineRect>;

// The frame of a command that changes one image file: checks the output names, loads IN,
// checks the rectangle, runs `operation` on the engine as the workbench would (after an
// undo entry for the caption to land on), and writes OUT only when all of it succeeded.
void TransformImage(const std::string& in, const std::string& out, const std::vector<int>& rect,
                    const std::string& passFileName,
                    const std::function<void(TImageEnProcColor&, const OptionalRect&)>& operation);

} // namespace vireo::cli
