/*
 * Fills the action table at compile time: each line of Actions.inc expands to one ActionRow.
 */
#include "ActionTable.h"

#include "Commands.h"
#include "Glyphs.h"
#include "Main.h"

namespace vireo {

namespace {

// The name is stringized, and a command row also points to the commands function of that name.
#define VIREO_ACTION(action, ...) ActionRow{.name = #action, .member = &TMainForm::action, __VA_ARGS__},
#define VIREO_COMMAND(action, ...) \
    ActionRow{.name = #action, .member = &TMainForm::action, .command = &commands::action, __VA_ARGS__},
constexpr ActionRow kRows[] = {
#include "Actions.inc"
};
#undef VIREO_COMMAND
#undef VIREO_ACTION

} // namespace

std::span<const ActionRow> ActionRows() { return kRows; }

} // namespace vireo
