// vireo: the engine of Vireo Lab for scripts.
#include "CliSupport.h"
#include "Commands.h"
#include "ImageFile.h"
#include "VireoVersion.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

using namespace vireo;
using namespace vireo::cli;

namespace {

void Fail(const std::string& line) { std::cerr << "vireo: " << line << '\n'; }

} // namespace

int main(int argc, char** argv)
{
    // First, so that a stop that comes while the command line is read is not lost: the command
    // then ends with its signal's status before it writes anything.
    InstallInterruptHandler();
    vireo::ImageFile::Prepare();  // before any thread runs
    CLI::App app("Filter colour images, add noise and measure quality, as the Vireo Lab workbench does.\n"
                 "Exit status: 0 success, 1 the operation failed, 2 usage error, 130 interrupted (Ctrl-C),\n"
                 "143 terminated (SIGTERM), 129 hung up (SIGHUP).",
                 "vireo");
    app.require_subcommand(1);
    app.fallthrough();
    app.set_version_flag("--version", std::string("vireo ") + VireoVersion);
    int threads = 0;
    app.add_option("--threads", threads, "Threads the filters and image commands may use (0: one per processor)")
        ->check(CLI::Range(0, 256));

    Runner run;
    AddFilterCommands(app, run);
    AddNoiseCommand(app, run);
    AddCompareCommands(app, run);
    AddScanCommand(app, run);
    AddOperationCommands(app, run);
    AddAdjustCommand(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help and --version: their text must have reached standard output.
        const int status = app.exit(e);
        if (!std::cout.flush()) {
            Fail("cannot write to standard output");
            return ExitFailed;
        }
        return status;
    } catch (const CLI::ParseError& e) {
        std::string what = e.what();
        // When no command could be picked, the first word that is neither an option nor an
        // option's value names the command. Any other error keeps its own message.
        const bool noCommand = dynamic_cast<const CLI::ExtrasError*>(&e) || dynamic_cast<const CLI::RequiredError*>(&e);
        for (int i = 1; noCommand && i < argc; ++i) {
            const std::string word = argv[i];
            if (word.empty() || word[0] == '-') {
                const CLI::Option* option = app.get_option_no_throw(word);
                if (option && option->get_type_size() > 0)
                    ++i;
                continue;
            }
            bool known = false;
            std::string names;
            for (const CLI::App* sub : app.get_subcommands({})) {
                known = known || sub->get_name() == word;
                names += (names.empty() ? "" : ", ") + sub->get_name();
            }
            if (!known)
                what = "unknown command \"" + word + "\"; the commands are " + names;
            break;
        }
        Fail(what + " (see vireo --help)");
        return ExitUsage;
    }

    SetEngineThreadCount(threads);
    try {
        ThrowIfInterrupted();
        return run();
    } catch (const UsageError& e) {
        Fail(e.what());
        return ExitUsage;
    } catch (const Interrupted& e) {
        Fail(e.Description() + (StopNote().empty() ? "" : "; " + StopNote()));
        return e.ExitCode();
    } catch (const std::exception& e) {
        Fail(e.what());
        return ExitFailed;
    }
}
