// vireo vmf and vireo amf: the vector median and arithmetic mean filters, declared with the
// other operations (operations/FilterOperations.cpp) and listed first among the commands.
#include "Commands.h"

namespace vireo::cli {

void AddFilterCommands(CLI::App& app, Runner& run)
{
    AddDeclaredCommand(app, "vmf", run);
    AddDeclaredCommand(app, "amf", run);
}

} // namespace vireo::cli
