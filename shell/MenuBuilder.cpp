// The menus and tool bars built from the action table (Actions.inc), the enabling rule that
// follows the documents, the views' context menu, the Window menu's list of documents, the
// recent files' submenu, and the tool bar's zoom controls and tools.
#include "Main.h"

#include "Childwin.h"
#include "CommandContext.h"
#include "Commands.h"
#include "Glyphs.h"
#include "Preferences.h"

#include <QActionGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace vireo {

namespace {

constexpr int kFileEntryWidth = 480;  // pixels of a menu entry naming a file before its folder is shortened

// Tooltip and status text of a hint.
void ApplyHint(QAction* action, const QString& hint)
{
    // "Open|Open an image" gives the tooltip "Open" and the status text "Open an image"; a hint
    // with no bar is both. The whole hint is kept in the Hint property.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    action->setProperty("Hint", hint);
}

} // namespace

void TMainForm::BuildActions()
{
    // Each row becomes one action owned by the main window. It is stored in the field the row
    // names through its member pointer, so this must run before BuildMenus and BuildToolBars,
    // which read those fields.
    for (const ActionRow& row : ActionRows()) {
        auto* action = new QAction(QString::fromUtf8(row.caption), this);
        action->setObjectName(QString::fromUtf8(row.name));
        action->setProperty("Category", QString::fromUtf8(row.category));
        // An empty shortcut text sets none; the text may list several sequences.
        if (*row.shortcut)
            action->setShortcuts(QKeySequence::listFromString(QString::fromUtf8(row.shortcut)));
        ApplyHint(action, QString::fromUtf8(row.hint));
        if (row.glyph >= 0) {
            action->setIcon(Glyphs::Glyph(row.glyph));
            action->setProperty("ImageIndex", row.glyph);
        }
        // Every action starts disabled until UpdateMenuItems applies the row's rule.
        action->setEnabled(false);
        this->*row.member = action;
        actions_.push_back(action);
        // A command function is copied into the slot, but an operation row is captured by
        // reference, so the table ActionRows() returns must outlive the actions.
        if (row.command)
            SetCommand(action, [this, command = row.command] {
                CommandContext context(*this);
                command(context);
            });
        else if (row.operation)
            SetCommand(action, [this, &row] {
                CommandContext context(*this);
                commands::RunDeclaredOperation(context, row);
            });
        addAction(action);  // shortcuts work wherever the focus is in the main window
    }
}

void TMainForm::BuildMenus()
{
    struct MenuInfo {
        MenuId id;
        const char* name;
        const char* title;
        const char* hint;
    };
    static constexpr MenuInfo kMenus[] = {
        {MenuId::File, "File1", "&File", ""},          {MenuId::Edit, "Edit1", "&Edit", "Edit commands"},
        {MenuId::Image, "Image1", "&Image", ""},       {MenuId::Filters, "Filters1", "Fi&lters", ""},
        {MenuId::Colors, "Colors1", "&Colors", ""},    {MenuId::Tools, "Tools1", "&Tools", ""},
        {MenuId::Window, "Window1", "&Window", "Window related commands"},
        {MenuId::Help, "Help1", "&Help", "Help topics"},
    };
    // Menus go on the bar in this table's order. Rows join their menu in table order, with a
    // separator before a row that asks for one, unless it is the menu's first entry.
    for (const MenuInfo& info : kMenus) {
        QMenu* m = menuBar()->addMenu(QString::fromUtf8(info.title));
        m->setObjectName(QString::fromUtf8(info.name));
        if (*info.hint)
            m->menuAction()->setStatusTip(QString::fromUtf8(info.hint));
        bool first = true;
        for (const ActionRow& row : ActionRows()) {
            if (row.menu != info.id)
                continue;
            if (row.menuSeparator && !first)
                m->addSeparator();
            first = false;
            QAction* action = this->*row.member;
            // A row with its own menu caption is shown through an alias that runs its action.
            m->addAction(row.menuCaption ? MenuAlias(action, QString::fromUtf8(row.menuCaption), m) : action);
        }
        if (info.id == MenuId::Window) {
            windowMenu_ = m;
            // The Window menu's list of documents is rebuilt each time the menu is about to show.
            connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::RebuildWindowMenu);
        }
    }

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    std::vector<const ActionRow*> context;
    // The views' context menu holds only rows with a positive contextPosition, sorted by it. A
    // separator asked for by the first entry is dropped.
    for (const ActionRow& row : ActionRows())
        if (row.contextPosition > 0)
            context.push_back(&row);
    std::ranges::sort(context, {}, &ActionRow::contextPosition);
    for (const ActionRow* row : context) {
        if (row->contextSeparator && !PopupMenu3->isEmpty())
            PopupMenu3->addSeparator();
        PopupMenu3->addAction(this->*row->member);
    }
}

// An entry whose menu text differs from its action's caption; it runs the action and follows
// its enabled state.
QAction* TMainForm::MenuAlias(QAction* target, const QString& text, QMenu* menu)
{
    auto* a = new QAction(text, menu);
    // Named after its target with Menu added. Icon and tips are copied once; afterwards only the
    // enabled state follows the target.
    a->setObjectName(target->objectName() + QStringLiteral("Menu"));
    a->setIcon(target->icon());
    a->setStatusTip(target->statusTip());
    a->setToolTip(target->toolTip());
    a->setEnabled(target->isEnabled());
    // The alias gets no shortcut of its own. The target's first shortcut is shown as text after a
    // tab, which menus put in the shortcut column.
    if (!target->shortcut().isEmpty())
        a->setText(text + QLatin1Char('\t') + target->shortcut().toString(QKeySequence::NativeText));
    connect(a, &QAction::triggered, target, &QAction::trigger);
    connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
    return a;
}

// A tool bar's actions and widgets in the order of their positions, with the separators they
// ask for. Actions take their places from their rows; widgets that are not actions (the zoom
// controls, the tool buttons) are placed among them by the same numbers.
void TMainForm::FillToolBar(QToolBar* bar, Bar which, const std::vector<BarWidget>& widgets)
{
    struct Item {
        int position;
        bool separator;
        QAction* action;
        QWidget* widget;
    };
    std::vector<Item> items;
    for (const ActionRow& row : ActionRows())
        if (row.bar == which)
            items.push_back({row.barPosition, row.barSeparator, this->*row.member, nullptr});
    for (const BarWidget& w : widgets)
        items.push_back({w.position, w.separator, nullptr, w.widget});
    // The stable sort keeps table order among equal positions. Because rows are added first, an
    // action comes before a widget with the same number.
    std::ranges::stable_sort(items, {}, &Item::position);
    for (const Item& item : items) {
        // A separator is never the bar's first item.
        if (item.separator && !bar->actions().isEmpty())
            bar->addSeparator();
        if (item.action)
            bar->addAction(item.action);
        else
            bar->addWidget(item.widget);
    }
}

QString TMainForm::FileMenuEntry(int n, const QString& file, bool modified, const QFont& font)
{
    const QFontMetrics metrics(font);
    const QString name = QFileInfo(file).fileName();
    QString text = TMDIChild::TitleText(file);
    // When the title text differs from the path and is wider than 480 pixels, its first
    // name.size() characters are kept and the rest is elided in the middle to fit the width left
    // after them.
    if (text != file && metrics.horizontalAdvance(text) > kFileEntryWidth)
        text = name + metrics.elidedText(text.mid(name.size()), Qt::ElideMiddle,
                                         kFileEntryWidth - metrics.horizontalAdvance(name));
    if (modified)
        text.insert(!name.isEmpty() && text.startsWith(name) ? name.size() : text.size(), QLatin1Char('*'));
    // Ampersands are doubled so that they show rather than mark a mnemonic. Entries 1 to 9 get
    // their number as one: n = 3 and a modified a&b.png give "&3 a&&b.png*" when the title text is
    // the name. Entry 10 and later carry no number.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(text) : text;
}

void TMainForm::RebuildWindowMenu()
{
    // Only the entries added last time are removed and deleted, the separator among them; the
    // menu's own actions stay. With no documents nothing is added, not even the separator.
    for (QAction* a : windowListActions_)
        windowMenu_->removeAction(a);
    qDeleteAll(windowListActions_);
    windowListActions_.clear();
    const QList<TMDIChild*> children = Children();
    if (children.isEmpty())
        return;
    windowListActions_ << windowMenu_->addSeparator();
    TMDIChild* active = ActiveChild();
    int n = 1;
    for (TMDIChild* child : children) {
        auto* a = windowMenu_->addAction(FileMenuEntry(n, child->Caption(), child->Modified, windowMenu_->font()));
        a->setStatusTip(child->Caption());
        ++n;
        a->setCheckable(true);
        // The active document's entry is the checked one.
        a->setChecked(child == active);
        // The QPointer becomes null if the document is deleted while the menu is open, and the
        // entry then does nothing.
        QPointer<TMDIChild> target(child);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target && target->SubWindow())
                MDIClient->setActiveSubWindow(target->SubWindow());
        });
        windowListActions_ << a;
    }
}

void TMainForm::BuildToolBars()
{
    TBStandard = new QToolBar(QStringLiteral("Standard Toolbar"), this);
    TBStandard->setObjectName(QStringLiteral("TBStandard"));
    TBStandard->setAllowedAreas(Qt::AllToolBarAreas);
    TBStandard->setFloatable(true);
    ComboBox1 = new QComboBox(TBStandard);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Editable, but typed values are never added to the list. Typing (textEdited) and picking or
    // pressing Enter (textActivated) both end in ComboBox1Change.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems({QStringLiteral("Fit"), QStringLiteral("25"), QStringLiteral("33"), QStringLiteral("50"),
                         QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300"), QStringLiteral("400"),
                         QStringLiteral("600"), QStringLiteral("1600")});
    ComboBox1->setEditText(QStringLiteral("100"));
    ComboBox1->setToolTip(QStringLiteral("Zoom"));
    ComboBox1->setStatusTip(QStringLiteral("Zoom"));
    ComboBox1->setMinimumContentsLength(5);
    ComboBox1->setCompleter(nullptr);  // every typed digit zooms; no completion in between
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, [this] { RunCommand([this] { ComboBox1Change(); }); });
    connect(ComboBox1, &QComboBox::textActivated, this, [this] { RunCommand([this] { ComboBox1Change(); }); });

    Label1 = new QLabel(QStringLiteral("%"), TBStandard);
    Label1->setObjectName(QStringLiteral("Label1"));

    TrackBar1 = new QSlider(Qt::Horizontal, TBStandard);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    // Zoom percent from 1 to 2000, with ticks and page steps of 100. The value is set before the
    // connection below, so setting it zooms nothing.
    TrackBar1->setRange(1, 2000);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setPageStep(100);
    TrackBar1->setFixedWidth(160);
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunCommand([this] { TrackBar1Change(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The group makes the four selection tools exclusive. Rectangle1 starts checked, which is what
    // SelectState1 applies to a new view.
    auto* selectGroup = new QActionGroup(PopupMenu1);
    const auto item = [](QMenu* m, QActionGroup* g, const char* name, const QString& text, int glyph) {
        QAction* a = m->addAction(Glyphs::Glyph(glyph), text);
        a->setObjectName(QString::fromUtf8(name));
        a->setCheckable(true);
        a->setProperty("ImageIndex", glyph);
        g->addAction(a);
        return a;
    };
    Rectangle1 = item(PopupMenu1, selectGroup, "Rectangle1", QStringLiteral("Rectangle"), Glyphs::Rectangle);
    Polygon1 = item(PopupMenu1, selectGroup, "Polygon1", QStringLiteral("Polygon"), Glyphs::Polygon);
    Circle1 = item(PopupMenu1, selectGroup, "Circle1", QStringLiteral("Circle"), Glyphs::Circle);
    MagicWand1 = item(PopupMenu1, selectGroup, "MagicWand1", QStringLiteral("Magic Wand"), Glyphs::MagicWand);
    PopupMenu1->addSeparator();
    // The magic wand's tolerance command sits in the same menu, outside the group.
    PopupMenu1->addAction(MagicWandTolerance1);
    Rectangle1->setChecked(true);
    connect(Rectangle1, &QAction::triggered, this, [this] { RunCommand([this] { ChooseSelectTool(Rectangle1); }); });
    connect(Polygon1, &QAction::triggered, this, [this] { RunCommand([this] { ChooseSelectTool(Polygon1); }); });
    connect(Circle1, &QAction::triggered, this, [this] { RunCommand([this] { ChooseSelectTool(Circle1); }); });
    connect(MagicWand1, &QAction::triggered, this, [this] { RunCommand([this] { ChooseSelectTool(MagicWand1); }); });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    // Zoom1 and Pan1 both start unchecked, so SelectState2 changes no view until one of them is
    // chosen.
    auto* zoomGroup = new QActionGroup(PopupMenu2);
    Zoom1 = item(PopupMenu2, zoomGroup, "Zoom1", QStringLiteral("Zoom"), Glyphs::Zoom);
    Pan1 = item(PopupMenu2, zoomGroup, "Pan1", QStringLiteral("Pan"), Glyphs::Pan);
    connect(Zoom1, &QAction::triggered, this, [this] { RunCommand([this] { ChooseZoomTool(Zoom1); }); });
    connect(Pan1, &QAction::triggered, this, [this] { RunCommand([this] { ChooseZoomTool(Pan1); }); });

    const auto toolButton = [this](const char* name, const QString& hint, QMenu* menu, int glyph) {
        auto* b = new QToolButton(TBStandard);
        b->setObjectName(QString::fromUtf8(name));
        b->setCheckable(true);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        b->setMenu(menu);
        // The check of the two buttons is set by ChooseSelectTool and ChooseZoomTool.
        b->setPopupMode(QToolButton::InstantPopup);
        b->setIcon(Glyphs::Glyph(glyph));
        b->setProperty("ImageIndex", glyph);
        // Disabled until UpdateMenuItems finds an open document.
        b->setEnabled(false);
        return b;
    };
    TBSelect = toolButton("TBSelect", QStringLiteral("Select Region"), PopupMenu1, Glyphs::Rectangle);
    TBZoom = toolButton("TBZoom", QStringLiteral("Pan & Zoom"), PopupMenu2, Glyphs::Zoom);

    // Between Paste (7) and Undo (11) the zoom controls; after Redo (12) the tool buttons.
    FillToolBar(TBStandard, Bar::Standard,
                {{8, ComboBox1, true}, {9, Label1}, {10, TrackBar1}, {13, TBSelect}, {14, TBZoom}});
    // widgetForAction gives null for an action that is not on the bar, so the Undo and Redo rows
    // must be on the Standard bar; the next lines use the result.
    TBUndo = qobject_cast<QToolButton*>(TBStandard->widgetForAction(EditUndo));
    TBUndo->setObjectName(QStringLiteral("TBUndo"));
    TBRedo = qobject_cast<QToolButton*>(TBStandard->widgetForAction(EditRedo));
    TBRedo->setObjectName(QStringLiteral("TBRedo"));
    addToolBar(Qt::TopToolBarArea, TBStandard);

    TBar_Image = new QToolBar(QStringLiteral("Image Toolbar"), this);
    TBar_Image->setObjectName(QStringLiteral("TBar_Image"));
    TBar_Image->setAllowedAreas(Qt::AllToolBarAreas);
    FillToolBar(TBar_Image, Bar::Image, {});
    addToolBar(Qt::TopToolBarArea, TBar_Image);
}

void TMainForm::WrapToolBars()
{
    // Acts only when both bars are docked at the top. Bars of 700 and 500 pixels in an 1100-pixel
    // window need 1200, so the image bar goes on a second row; at 1300 pixels the break is removed
    // again.
    if (toolBarArea(TBStandard) != Qt::TopToolBarArea || toolBarArea(TBar_Image) != Qt::TopToolBarArea)
        return;
    const int needed = TBStandard->sizeHint().width() + TBar_Image->sizeHint().width();
    const bool wrapped = toolBarBreak(TBar_Image);
    if (needed > width() && !wrapped)
        insertToolBarBreak(TBar_Image);
    else if (needed <= width() && wrapped)
        removeToolBarBreak(TBar_Image);
}

void TMainForm::ShowContextMenu(const QPoint& globalPos)
{
    // PopupMenu3AutoPopup is set by ApplyTool and is false while the zoom tool is in use, so the
    // menu then stays hidden.
    if (PopupMenu3AutoPopup)
        PopupMenu3->popup(globalPos);
}

void TMainForm::UpdateMenuItems()
{
    const bool b = MDIChildCount() > 0;
    const bool running = OperationRunning();
    for (const ActionRow& row : ActionRows()) {
        // Undo and Redo are left to updateUndo, which also names their newest step.
        if (row.enable == Enable::UndoList)
            continue;  // updateUndo below
        QAction* a = this->*row.member;
        // Always is always enabled; Idle is enabled when no operation runs; DocumentAnyTime is
        // enabled when a document is open, even during an operation. Any other rule needs both. An
        // action is also enabled only when HasCommand is true for it.
        const bool allowed = row.enable == Enable::Always            ? true
                             : row.enable == Enable::Idle            ? !running
                             : row.enable == Enable::DocumentAnyTime ? b
                                                                     : b && !running;
        a->setEnabled(allowed && HasCommand(a));
    }
    // Nothing to clear in an empty list of recent files.
    if (Preferences::RecentFiles().isEmpty())
        FileClearRecent1->setEnabled(false);
    // The controls that are not actions: the zoom and the tools follow the documents.
    ComboBox1->setEnabled(b);
    TrackBar1->setEnabled(b);
    TBSelect->setEnabled(b);
    TBZoom->setEnabled(b);

    // Setting the slider emits valueChanged when its value changes, and TrackBar1Change then sets
    // the view's zoom from it.
    if (b) {
        if (TMDIChild* doc = ActiveChild()) {
            const int zoom = RoundZoom(doc->ImageEnView1->Zoom());
            ComboBox1->setEditText(ZoomBoxText(*doc->ImageEnView1));
            TrackBar1->setValue(zoom);
        }
    }
    updateUndo();
}

void TMainForm::updateUndo()
{
    TMDIChild* doc = ActiveChild();
    const bool running = OperationRunning();
    const UndoList* undo = doc ? &doc->Proc->UndoEntries : nullptr;
    const UndoList* redo = doc ? &doc->Proc->RedoEntries : nullptr;
    const auto show = [running](QAction* action, const UndoList* list, const QString& caption, const QString& hint) {
        const bool any = list && !list->IsEmpty();
        const QString newest = any ? QString::fromStdString(list->NewestCaption()) : QString();
        // The text is the prefix plus the newest entry's caption: with CropSel newest, "&Undo
        // CropSel". An empty list, or no document, leaves "&Undo " disabled, and both actions are
        // disabled while an operation runs.
        action->setText(caption + newest);
        action->setToolTip(hint + newest);
        action->setStatusTip(hint + newest);
        action->setEnabled(any && !running);
    };
    show(EditUndo, undo, QStringLiteral("&Undo "), QStringLiteral("Undo "));
    show(EditRedo, redo, QStringLiteral("&Redo "), QStringLiteral("Redo "));
    // Every change of an image ends here: its size may have changed.
    ShowDocumentStatus();
}

void TMainForm::BuildRecentMenu()
{
    RecentMenu = new QMenu(this);
    RecentMenu->setObjectName(QStringLiteral("RecentMenu"));
    // The submenu hangs from FileOpenRecent1 and is rebuilt each time it is about to show, so it
    // follows the list in Preferences.
    FileOpenRecent1->setMenu(RecentMenu);
    connect(RecentMenu, &QMenu::aboutToShow, this, &TMainForm::RebuildRecentMenu);
    RebuildRecentMenu();
}

void TMainForm::RebuildRecentMenu()
{
    // clear() deletes only actions the menu owns. FileClearRecent1 belongs to the main window, so
    // it survives and is added again below.
    RecentMenu->clear();
    const QStringList files = Preferences::RecentFiles();
    int n = 1;
    for (const QString& file : files) {
        // Entries are numbered from 1 and never marked modified; the path is copied into the slot.
        QAction* a = RecentMenu->addAction(FileMenuEntry(n++, file, false, RecentMenu->font()));
        a->setStatusTip(file);
        a->setProperty("RecentFile", file);
        connect(a, &QAction::triggered, this, [this, file] { RunCommand([this, file] { OpenRecentFile(file); }); });
    }
    if (files.isEmpty())
        RecentMenu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
    RecentMenu->addSeparator();
    RecentMenu->addAction(FileClearRecent1);
    // Enabled only when there are files to clear and a command behind it.
    FileClearRecent1->setEnabled(!files.isEmpty() && HasCommand(FileClearRecent1));
}

void TMainForm::ChooseSelectTool(QAction* item)
{
    // The chosen tool's glyph becomes the button's icon. The select button is checked and the zoom
    // one unchecked, then SelectState1 applies the tool to the active document.
    item->setChecked(true);
    TBSelect->setIcon(item->icon());
    TBSelect->setProperty("ImageIndex", item->property("ImageIndex"));
    TBSelect->setChecked(true);
    TBZoom->setChecked(false);
    SelectState1->trigger();
}

void TMainForm::ChooseZoomTool(QAction* item)
{
    // Mirrors ChooseSelectTool for Zoom and Pan, ending in SelectState2.
    TBZoom->setIcon(item->icon());
    TBZoom->setProperty("ImageIndex", item->property("ImageIndex"));
    item->setChecked(true);
    TBZoom->setChecked(true);
    TBSelect->setChecked(false);
    SelectState2->trigger();
}

void TMainForm::ComboBox1Change()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    const QString text = ComboBox1->currentText();
    // "Fit" fits the view and moves the slider to the rounded fitted zoom.
    if (text == QLatin1String("Fit")) {
        doc->ImageEnView1->Fit();
        TrackBar1->setValue(RoundZoom(doc->ImageEnView1->Zoom()));
        return;
    }
    bool ok = false;
    // Decimal text is read as a percent; anything else counts as 100. The view takes the slider's
    // value, clamped to 1..2000, so "5000" zooms to 2000 and "0" to 1.
    int v = text.toInt(&ok, 10);
    if (!ok)
        v = 100;
    TrackBar1->setValue(v);
    doc->ImageEnView1->SetZoom(TrackBar1->value());
}

void TMainForm::TrackBar1Change()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    ImageView* view = doc->ImageEnView1;
    // The position that only rounds a fitted zoom leaves the view fitting.
    view->SetZoom(TrackBar1->value(), view->Fitting() && TrackBar1->value() == RoundZoom(view->Zoom()));
    // The combo then shows the view's zoom as ZoomBoxText gives it.
    ComboBox1->setEditText(ZoomBoxText(*view));
}

} // namespace vireo
