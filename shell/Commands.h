// The functions of the action table's commands: one for each VIREO_COMMAND row of Actions.inc,
// named after its action and defined in the unit of its subsystem.
#pragma once

namespace vireo {

class CommandContext;
struct ActionRow;

namespace commands {

#define VIREO_ACTION(name, ...)
#define VIREO_COMMAND(name, ...) void name(CommandContext& context);
#include "Actions.inc"
#undef VIREO_COMMAND
#undef VIREO_ACTION

// The command of a row that names a declared operation (ActionTable.h): its parameter dialog,
// then the operation on the active document as one undoable change.
void RunDeclaredOperation(CommandContext& context, const ActionRow& row);

} // namespace commands
} // namespace vireo
