// The functions of the action table's commands: one for each VIREO_COMMAND row of Actions.inc,
// named after its action and defined in the unit of its subsystem.
#pragma once

namespace vireo {

class CommandContext;

namespace commands {

#define VIREO_ACTION(name, ...)
#define VIREO_COMMAND(name, ...) void name(CommandContext& context);
#include "Actions.inc"
#undef VIREO_COMMAND
#undef VIREO_ACTION

} // namespace commands
} // namespace vireo
