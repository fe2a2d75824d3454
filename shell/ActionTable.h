// The columns of the main window's action table (Actions.inc). One row declares everything
// about an action: its name, its command, caption, shortcut, hint, glyph, when it is enabled
// and where it appears. The main window's members, menus, tool bars, context menu, shortcuts and
// the enabling rule are all derived from the rows.
#pragma once

#include <QtGlobal>

#include <span>

class QAction;

namespace vireo {

class CommandContext;
class TMainForm;

// When an action is enabled. An action without a command or an operation is always disabled.
enum class Enable {
    Always,           // whatever is open or running
    Idle,             // except while an image operation runs
    Document,         // with at least one document, except while an image operation runs
    DocumentAnyTime,  // with at least one document, also while an operation runs
    UndoList,         // by updateUndo, from the active document's undo or redo list
};

// The menus of the menu bar, in their order; None keeps an action out of them.
enum class MenuId { None, File, Edit, Image, Filters, Colors, Tools, Window, Help };

// The tool bars; None keeps an action off them.
enum class Bar { None, Standard, Image };

struct ActionRow {
    const char* name = "";                      // objectName and member name
    QAction* TMainForm::*member = nullptr;      // filled in from the name
    // The command of a VIREO_COMMAND row: the function of its name in Commands.h, filled in
    // from the name. A VIREO_ACTION row has none, and stays disabled unless it names an operation.
    void (*command)(CommandContext&) = nullptr;
    const char* category = "";
    const char* caption = "";                   // with "&" before the access key
    const char* shortcut = "";                  // as QKeySequence reads it, "Ctrl+N"
    const char* hint = "";                      // "tooltip|status text", or one text for both
    int glyph = -1;                             // Glyphs::Index, or -1 for none
    // Or a declared operation (operations/Operation.h) by name: the action asks for its
    // parameters in a dialog made from the declaration (none when it has none), runs it on the
    // active document (inside the selection, along its shape, where it takes a rectangle) on a
    // worker thread with progress and Stop, and records the undo entry `undoCaption`.
    // `arguments` gives all of them at once, as the command line spells them
    // ("--direction vertical"), and then no dialog is shown.
    const char* operation = nullptr;
    const char* undoCaption = nullptr;
    const char* arguments = nullptr;
    Enable enable = Enable::Document;
    MenuId menu = MenuId::None;                 // rows appear in their menu in table order
    bool menuSeparator = false;                 // a separator above it in its menu
    const char* menuCaption = nullptr;          // the menu's text when it differs from the caption
    Bar bar = Bar::None;
    int barPosition = 0;                        // place on its tool bar, smaller first
    bool barSeparator = false;                  // a separator before it on its tool bar
    int contextPosition = 0;                    // place in the views' context menu; 0 for none
    bool contextSeparator = false;              // a separator above it in the context menu
};

// Every row of Actions.inc, in table order.
[[nodiscard]] std::span<const ActionRow> ActionRows();

} // namespace vireo
