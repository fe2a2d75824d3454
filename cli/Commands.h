// The subcommands of `vireo`. Each adds itself to the application and sets `run` to the
// work it does once the arguments have been parsed; `run` returns the exit code.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string_view>

namespace vireo::cli {

using Runner = std::function<int()>;

void AddFilterCommands(CLI::App& app, Runner& run);
void AddNoiseCommand(CLI::App& app, Runner& run);
void AddCompareCommands(CLI::App& app, Runner& run);
void AddScanCommand(CLI::App& app, Runner& run);
// vireo image NAME, vireo effect NAME and the declared operations that stand alone.
void AddOperationCommands(CLI::App& app, Runner& run);
// The declared operation `name` as `vireo NAME`, before AddOperationCommands adds the rest.
void AddDeclaredCommand(CLI::App& app, std::string_view name, Runner& run);
void AddAdjustCommand(CLI::App& app, Runner& run);

} // namespace vireo::cli
