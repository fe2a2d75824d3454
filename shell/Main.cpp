#include "Scanner.h"
#include "TWAIN_Dialog.h"
#include "Main.h"

#include "About.h"
#include "Add_noise_dlg.h"
#include "Childwin.h"
#include "ColorSel.h"
#include "CommandContext.h"
#include "ConvBW.h"
#include "Histogram.h"
#include "ImageFile.h"
#include "MergeDialog.h"
#include "Rotate.h"
#include "resres.h"
#include "Clipboard.h"
#include "EngineHost.h"
#include "FileFilters.h"
#include "Glyphs.h"
#include "Preferences.h"
#include "SaveParams.h"
#include "VMFDialogF.h"
#include "zprop.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSlider>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>
#include <limits>

namespace vireo {

namespace {

constexpr int kSavePreviewSize = 160;
constexpr int kFileEntryWidth = 480;  // pixels of a menu entry naming a file before its folder is shortened

// Tooltip and status text of a hint.
void ApplyHint(QAction* action, const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    action->setProperty("Hint", hint);
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
    // Files are read on worker threads; the image library starts here, on this one.
    ImageFile::Prepare();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Vireo Lab"));
    setWindowIcon(Glyphs::ProgramIcon());
    setAcceptDrops(true);
    setDockOptions(dockOptions() | QMainWindow::AllowNestedDocks);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    MDIClient = new QMdiArea(central);
    MDIClient->setObjectName(QStringLiteral("MDIClient"));
    MDIClient->setBackground(palette().brush(QPalette::Dark));
    MDIClient->setActivationOrder(QMdiArea::CreationOrder);
    // Windows moved or grown beyond the workspace can be scrolled to.
    MDIClient->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MDIClient->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    centralLayout->addWidget(MDIClient, 1);
    setCentralWidget(central);
    BuildStatusPanel();
    centralLayout->addWidget(Panel1);

    BuildActions();
    SetUpSynchronisation();
    BuildRecentMenu();
    BuildMenus();
    BuildToolBars();
    BuildDialogs();

    connect(MDIClient, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (auto* c = w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr) {
            activationOrder_.removeIf([c](const QPointer<TMDIChild>& p) { return !p || p == c; });
            activationOrder_.prepend(c);
        }
        UpdateMenuItems();
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { UpdateMenuItems(); });
    UpdateMenuItems();
}

TMainForm::~TMainForm()
{
    // FormDestroy: no more enabling once the windows start to go.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(MDIClient, nullptr, this, nullptr);
}

void TMainForm::BuildActions()
{
    for (const ActionRow& row : ActionRows()) {
        auto* action = new QAction(QString::fromUtf8(row.caption), this);
        action->setObjectName(QString::fromUtf8(row.name));
        action->setProperty("Category", QString::fromUtf8(row.category));
        if (*row.shortcut)
            action->setShortcuts(QKeySequence::listFromString(QString::fromUtf8(row.shortcut)));
        ApplyHint(action, QString::fromUtf8(row.hint));
        if (row.glyph >= 0) {
            action->setIcon(Glyphs::Glyph(row.glyph));
            action->setProperty("ImageIndex", row.glyph);
        }
        action->setEnabled(false);
        this->*row.member = action;
        actions_.push_back(action);
        if (row.command)
            SetCommand(action, [this, command = row.command] {
                CommandContext context(*this);
                command(context);
            });
        else if (row.operation)
            SetCommand(action, [this, &row] { RunDeclaredOperation(row); });
        addAction(action);  // shortcuts work wherever the focus is in the main window
    }
}

void TMainForm::SetCommand(QAction* action, std::function<void()> command)
{
    action->setProperty("HasCommand", true);
    disconnect(action, &QAction::triggered, this, nullptr);
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] { RunCommand(command); });
}

bool TMainForm::HasCommand(const QAction* action) { return action->property("HasCommand").toBool(); }

void TMainForm::RunCommand(const std::function<void()>& command)
{
    try {
        command();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ProgressBar1->setValue(0);
        QMessageBox::critical(this, QStringLiteral("Vireo Lab"), QString::fromStdString(e.what()));
    } catch (...) {
        ProgressBar1->setValue(0);
        QMessageBox::critical(this, QStringLiteral("Vireo Lab"), QStringLiteral("An unexpected error occurred."));
    }
}

// Lays the document windows that are not minimised side by side along `direction`: one above
// the other (Qt::Vertical), each the full width of the frame, or next to each other.
void TMainForm::TileDocuments(Qt::Orientation direction)
{
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
        if (!w->isMinimized())
            shown << w;
    if (shown.isEmpty())
        return;
    const QRect area = MDIClient->viewport()->rect();
    const int count = int(shown.size());
    for (int i = 0; i < count; ++i) {
        shown[i]->showNormal();
        if (direction == Qt::Vertical)
            shown[i]->setGeometry(0, i * (area.height() / count), area.width(), area.height() / count);
        else
            shown[i]->setGeometry(i * (area.width() / count), 0, area.width() / count, area.height());
    }
}

void TMainForm::RunOperation(TMDIChild& document, const std::function<void()>& operation)
{
    const auto done = BeginOperation(document);
    operation();
}

void TMainForm::RunInBackground(TMDIChild& document, const std::function<void()>& work,
                                const std::function<int()>& percent, const std::function<void()>& requestStop)
{
    const auto done = BeginOperation(document);
    std::exception_ptr failure;
    std::atomic<bool> finished = false;
    QEventLoop loop;
    QTimer poll;
    bool stopPassedOn = false;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stopRequested_ && !stopPassedOn) {
            stopPassedOn = true;
            requestStop();
        }
        if (finished.load())
            loop.quit();
        else
            ProgressBar1->setValue(std::clamp(percent(), 0, 100));
    });
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
    });
    poll.start(40);
    loop.exec();
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

std::shared_ptr<void> TMainForm::BeginOperation(TMDIChild& document)
{
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<TMDIChild> doc(&document);
    ++runningOperations_;
    runningDocument_ = doc;
    stopRequested_ = false;
    document.OperationRunning = true;
    UpdateMenuItems();
    document.setFocus(Qt::OtherFocusReason);
    progressClock_.start();
    StopButton->setEnabled(true);
    StopButton->show();
    qApp->installEventFilter(this);
    return std::shared_ptr<void>(nullptr, [this, doc, focus](void*) {
        qApp->removeEventFilter(this);
        --runningOperations_;
        runningDocument_ = nullptr;
        stopRequested_ = false;
        StopButton->hide();
        progressClock_.invalidate();
        ProgressBar1->setValue(0);
        if (doc)
            doc->OperationRunning = false;
        UpdateMenuItems();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        // A close asked for while the operation ran comes now, with its usual questions.
        if (doc && doc->CloseAfterStop) {
            doc->CloseAfterStop = false;
            QTimer::singleShot(0, doc, [doc] {
                if (doc && doc->SubWindow())
                    doc->SubWindow()->close();
            });
        }
        if (std::exchange(closeAfterStop_, false))
            QTimer::singleShot(0, this, &QWidget::close);
    });
}

void TMainForm::RequestStop()
{
    if (!OperationRunning())
        return;
    stopRequested_ = true;
    StopButton->setEnabled(false);
    if (runningDocument_)
        runningDocument_->ImageEnProc1->EscFlag = true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // While an operation runs, Escape stops it wherever the focus is, except in a dialog
    // that waits for an answer (it closes that dialog as usual).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        OperationRunning() && !QApplication::activeModalWidget()) {
        RequestStop();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// "42 %", and once the work has run a moment, the time it will still take at its pace so far.
QString TMainForm::ProgressLabel(int percent, qint64 elapsedMs)
{
    QString text = QStringLiteral("%1 %").arg(percent);
    if (percent <= 0 || percent >= 100 || elapsedMs < 1000)
        return text;
    const qint64 left = (elapsedMs * (100 - percent) / percent + 999) / 1000;
    const QString time = left < 60 ? QStringLiteral("%1 s").arg(left)
                                   : QStringLiteral("%1 min %2 s").arg(left / 60).arg(left % 60);
    return text + QStringLiteral(", about ") + time + QStringLiteral(" left");
}

void TMainForm::ShowProgress(int percent)
{
    if (percent <= 0) {
        ProgressText->clear();
        return;
    }
    ProgressText->setText(ProgressLabel(percent, progressClock_.isValid() ? progressClock_.elapsed() : 0));
}

void TMainForm::BuildStatusPanel()
{
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(34);
    auto* layout = new QVBoxLayout(Panel1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ProgressBar1 = new QProgressBar(Panel1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ProgressText = new QLabel(Panel1);
    ProgressText->setObjectName(QStringLiteral("ProgressText"));
    ProgressText->setMinimumWidth(ProgressText->fontMetrics().horizontalAdvance(
        QStringLiteral("100 %, about 59 min 59 s left")));
    connect(ProgressBar1, &QProgressBar::valueChanged, this, &TMainForm::ShowProgress);
    StopButton = new QToolButton(Panel1);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    StopButton->setText(QStringLiteral("Stop"));
    StopButton->setToolTip(QStringLiteral("Stop the running operation (Esc)"));
    StopButton->setStatusTip(QStringLiteral("Stop the running operation; the document keeps what is done"));
    StopButton->setFocusPolicy(Qt::NoFocus);
    StopButton->hide();
    connect(StopButton, &QToolButton::clicked, this, &TMainForm::RequestStop);
    StatusBar = new QStatusBar(Panel1);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < StatusPanelCount; ++i) {
        statusPanels_[i] = new QLabel(StatusBar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setFrameShape(QFrame::StyledPanel);
        statusPanels_[i]->setFrameShadow(QFrame::Sunken);
    }
    statusPanels_[HintPanel]->setFixedWidth(400);
    statusPanels_[TimePanel]->setMinimumWidth(50);
    StatusBar->addWidget(statusPanels_[HintPanel]);
    StatusBar->addWidget(statusPanels_[TimePanel], 1);
    // The active document's facts, at the right.
    const QFontMetrics metrics(statusPanels_[SizePanel]->font());
    const auto fact = [&](StatusPanel panel, const QString& widest, const QString& tip) {
        statusPanels_[panel]->setMinimumWidth(metrics.horizontalAdvance(widest) + 12);
        statusPanels_[panel]->setAlignment(Qt::AlignCenter);
        statusPanels_[panel]->setToolTip(tip);
        StatusBar->addPermanentWidget(statusPanels_[panel]);
    };
    fact(SizePanel, QStringLiteral("88888 \u00d7 88888"), QStringLiteral("Image size in pixels, width \u00d7 height"));
    fact(ZoomPanel, QStringLiteral("Fit (8888 %)"), QStringLiteral("Zoom"));
    fact(SelectionPanel, QStringLiteral("Selection (8888, 8888), 8888 \u00d7 8888"),
         QStringLiteral("Position of the selection's top-left pixel, and its width \u00d7 height"));
    auto* progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(4);
    progressRow->addWidget(ProgressBar1, 1);
    progressRow->addWidget(ProgressText);
    progressRow->addWidget(StopButton);
    layout->addLayout(progressRow, 1);
    layout->addWidget(StatusBar);
}

QString TMainForm::StatusText(int panel) const { return statusPanels_[panel]->text(); }
void TMainForm::SetStatusText(int panel, const QString& text) { statusPanels_[panel]->setText(text); }

QString TMainForm::ZoomBoxText(const ImageView& view)
{
    return view.Fitting() ? QStringLiteral("Fit") : QString::number(RoundZoom(view.Zoom()));
}

void TMainForm::ShowDocumentStatus()
{
    TMDIChild* doc = ActiveChild();
    if (!doc) {
        for (StatusPanel panel : {TimePanel, SizePanel, ZoomPanel, SelectionPanel})
            SetStatusText(panel, QString());
        return;
    }
    const ImageView& view = *doc->ImageEnView1;
    SetStatusText(TimePanel, doc->LastTimeText);
    SetStatusText(SizePanel, QStringLiteral("%1 \u00d7 %2").arg(view.IEBitmap().Width()).arg(view.IEBitmap().Height()));
    const QString zoom = QStringLiteral("%1 %").arg(RoundZoom(view.Zoom()));
    SetStatusText(ZoomPanel, view.Fitting() ? QStringLiteral("Fit (%1)").arg(zoom) : zoom);
    std::optional<BoxRect> box = view.SelectingBox();
    if (!box && view.HasSelection())
        box = view.GetSelection().Box();
    SetStatusText(SelectionPanel, box ? QStringLiteral("Selection (%1, %2), %3 \u00d7 %4")
                                            .arg(box->x1)
                                            .arg(box->y1)
                                            .arg(box->Width())
                                            .arg(box->Height())
                                      : QString());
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
            m->addAction(row.menuCaption ? MenuAlias(action, QString::fromUtf8(row.menuCaption), m) : action);
        }
        if (info.id == MenuId::Window) {
            windowMenu_ = m;
            connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::RebuildWindowMenu);
        }
    }

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    std::vector<const ActionRow*> context;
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
    a->setObjectName(target->objectName() + QStringLiteral("Menu"));
    a->setIcon(target->icon());
    a->setStatusTip(target->statusTip());
    a->setToolTip(target->toolTip());
    a->setEnabled(target->isEnabled());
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
    std::ranges::stable_sort(items, {}, &Item::position);
    for (const Item& item : items) {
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
    if (text != file && metrics.horizontalAdvance(text) > kFileEntryWidth)
        text = name + metrics.elidedText(text.mid(name.size()), Qt::ElideMiddle,
                                         kFileEntryWidth - metrics.horizontalAdvance(name));
    if (modified)
        text.insert(!name.isEmpty() && text.startsWith(name) ? name.size() : text.size(), QLatin1Char('*'));
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(text) : text;
}

void TMainForm::RebuildWindowMenu()
{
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
        a->setChecked(child == active);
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
    TrackBar1->setRange(1, 2000);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setPageStep(100);
    TrackBar1->setFixedWidth(160);
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunCommand([this] { TrackBar1Change(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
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
    PopupMenu1->addAction(MagicWandTolerance1);
    Rectangle1->setChecked(true);
    connect(Rectangle1, &QAction::triggered, this, [this] { RunCommand([this] { Rectangle1Click(); }); });
    connect(Polygon1, &QAction::triggered, this, [this] { RunCommand([this] { Polygon1Click(); }); });
    connect(Circle1, &QAction::triggered, this, [this] { RunCommand([this] { Circle1Click(); }); });
    connect(MagicWand1, &QAction::triggered, this, [this] { RunCommand([this] { MagicWand1Click(); }); });

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    auto* zoomGroup = new QActionGroup(PopupMenu2);
    Zoom1 = item(PopupMenu2, zoomGroup, "Zoom1", QStringLiteral("Zoom"), Glyphs::Zoom);
    Pan1 = item(PopupMenu2, zoomGroup, "Pan1", QStringLiteral("Pan"), Glyphs::Pan);
    connect(Zoom1, &QAction::triggered, this, [this] { RunCommand([this] { Zoom1Click(); }); });
    connect(Pan1, &QAction::triggered, this, [this] { RunCommand([this] { Pan1Click(); }); });

    const auto toolButton = [this](const char* name, const QString& hint, QMenu* menu, int glyph) {
        auto* b = new QToolButton(TBStandard);
        b->setObjectName(QString::fromUtf8(name));
        b->setCheckable(true);
        b->setToolTip(hint);
        b->setStatusTip(hint);
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setIcon(Glyphs::Glyph(glyph));
        b->setProperty("ImageIndex", glyph);
        b->setEnabled(false);
        return b;
    };
    TBSelect = toolButton("TBSelect", QStringLiteral("Select Region"), PopupMenu1, Glyphs::Rectangle);
    TBZoom = toolButton("TBZoom", QStringLiteral("Pan & Zoom"), PopupMenu2, Glyphs::Zoom);
    connect(TBSelect, &QToolButton::clicked, this, &TMainForm::TBSelectClick);

    // Between Paste (7) and Undo (11) the zoom controls; after Redo (12) the tool buttons.
    FillToolBar(TBStandard, Bar::Standard,
                {{8, ComboBox1, true}, {9, Label1}, {10, TrackBar1}, {13, TBSelect}, {14, TBZoom}});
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

void TMainForm::BuildDialogs()
{
    AboutBox = new TAboutBox(this);
    fZProp = new TfZProp(this);
    TWAIN_Form = new TTWAIN_Form(this);
    FAddNoiseDLG = new TFAddNoiseDLG(this);
    FVMF = new TFVMF(this);
    fHistogram = new TfHistogram(this);
    fColorSel = new TfColorSel(this);
    fConvBW = new TfConvBW(this);
    fResize = new TfResize(this);
    fRotate = new TfRotate(this);
    fMergeDialog = new TfMergeDialog(this);

    OpenImageEnDialog1 = new QFileDialog(this, QStringLiteral("Open"));
    OpenImageEnDialog1->setObjectName(QStringLiteral("OpenImageEnDialog1"));
    OpenImageEnDialog1->setOption(QFileDialog::DontUseNativeDialog);
    OpenImageEnDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenImageEnDialog1->setFileMode(QFileDialog::ExistingFiles);
    OpenImageEnDialog1->setNameFilters(QtNameFilters(OpenFilter()));

    SaveImageEnDialog1 = new QFileDialog(this, QStringLiteral("Save As"));
    SaveImageEnDialog1->setObjectName(QStringLiteral("SaveImageEnDialog1"));
    SaveImageEnDialog1->setOption(QFileDialog::DontUseNativeDialog);
    SaveImageEnDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveImageEnDialog1->setFileMode(QFileDialog::AnyFile);
    SaveImageEnDialog1->setNameFilters(QtNameFilters(SaveFilter()));
    SaveImageEnDialog1->setSizeGripEnabled(true);
    // The selected type's extension is added to a name typed without one.
    connect(SaveImageEnDialog1, &QFileDialog::filterSelected, SaveImageEnDialog1, [this](const QString& filter) {
        SaveImageEnDialog1->setDefaultSuffix(ExtensionOf(filter));
    });
    // The button for the chosen format's parameters, below the dialog's own controls.
    auto* params = new QPushButton(QStringLiteral("Parameters..."), SaveImageEnDialog1);
    params->setObjectName(QStringLiteral("ParametersButton"));
    params->setToolTip(QStringLiteral("Compression, quality and the like of the chosen file type"));
    SavePreview = new QLabel(SaveImageEnDialog1);
    SavePreview->setObjectName(QStringLiteral("SavePreview"));
    SavePreview->setFixedSize(kSavePreviewSize + 8, kSavePreviewSize + 8);
    SavePreview->setAlignment(Qt::AlignCenter);
    SavePreview->setFrameShape(QFrame::StyledPanel);
    SavePreview->setToolTip(QStringLiteral("The image being saved"));
    if (auto* grid = qobject_cast<QGridLayout*>(SaveImageEnDialog1->layout())) {
        const int row = grid->rowCount();
        grid->addWidget(params, row, 0, 1, 1, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(SavePreview, row, 1, 1, -1, Qt::AlignRight);
    }
    connect(params, &QPushButton::clicked, this, [this] {
        TMDIChild* doc = ActiveChild();
        if (!doc)
            return;
        QString ext = QFileInfo(SaveImageEnDialog1->selectedFiles().value(0)).suffix();
        if (ext.isEmpty())
            ext = ExtensionOf(SaveImageEnDialog1->selectedNameFilter());
        TSaveParams dialog(SaveImageEnDialog1);
        dialog.Edit(doc->ImageEnIO1->Params, ext);
    });
}

void TMainForm::ShowSavePreview(const Bitmap& image)
{
    const QImage picture = Clipboard::ToQImage(image);
    SavePreview->setPixmap(picture.isNull() ? QPixmap()
                                            : QPixmap::fromImage(picture.scaled(kSavePreviewSize, kSavePreviewSize,
                                                                                Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation)));
}

QString TMainForm::OpenFilter() { return FilterText(ImageFile::OpenDialogFilters()); }
QString TMainForm::SaveFilter() { return FilterText(ImageFile::SaveDialogFilters()); }

QList<TMDIChild*> TMainForm::Children() const
{
    QList<TMDIChild*> out;
    for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
        if (auto* c = qobject_cast<TMDIChild*>(w->widget()); c && !c->IsClosing())
            out << c;
    return out;
}

QList<TMDIChild*> TMainForm::ChildrenInFrameOrder() const
{
    QList<TMDIChild*> out;
    for (const QPointer<TMDIChild>& c : activationOrder_)
        if (c && !c->IsClosing())
            out << c;
    // Windows never activated (the frame was not active) follow, newest first.
    const QList<TMDIChild*> created = Children();
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        if (!out.contains(*it))
            out << *it;
    return out;
}

TMDIChild* TMainForm::ActiveChild() const
{
    QMdiSubWindow* w = MDIClient->activeSubWindow();
    if (!w)
        w = MDIClient->currentSubWindow();
    auto* c = w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr;
    return c && !c->IsClosing() ? c : nullptr;
}

void TMainForm::UpdateMenuItems()
{
    const bool b = MDIChildCount() > 0;
    const bool running = OperationRunning();
    for (const ActionRow& row : ActionRows()) {
        if (row.enable == Enable::UndoList)
            continue;  // updateUndo below
        QAction* a = this->*row.member;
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

bool TMainForm::event(QEvent* e)
{
    if (e->type() == QEvent::StatusTip) {
        SetStatusText(0, static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    QStringList files;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    for (const QString& f : files)
        RunCommand([this, f] { OpenDocumentWindow(f, false); });
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    if (OperationRunning()) {
        // The operation unwinds first; the close then comes again with the documents' questions.
        event->ignore();
        if (AskStopAndClose(QStringLiteral("Vireo Lab"))) {
            closeAfterStop_ = true;
            RequestStop();
        }
        return;
    }
    // Ask every document in turn, the active one first; the first Cancel keeps the program
    // running. While more than one modified document is left, the question also offers to
    // save or discard all of them at once.
    const QList<TMDIChild*> children = ChildrenInFrameOrder();
    qsizetype modifiedLeft = std::ranges::count_if(children, [](const TMDIChild* c) { return bool(c->Modified); });
    enum class All { Ask, Save, Discard } all = All::Ask;
    for (TMDIChild* child : children) {
        if (!child->Modified)
            continue;
        MDIClient->setActiveSubWindow(child->SubWindow());
        if (all == All::Ask && modifiedLeft > 1) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"),
                            QStringLiteral("Save Changes to ") + child->Caption() + QStringLiteral("?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, child);
            box.setObjectName(QStringLiteral("SaveChangesBox"));
            QPushButton* saveAll = box.addButton(QStringLiteral("Save &All"), QMessageBox::YesRole);
            QPushButton* discardAll = box.addButton(QStringLiteral("&Discard All"), QMessageBox::DestructiveRole);
            const int answer = box.exec();
            if (box.clickedButton() == saveAll)
                all = All::Save;
            else if (box.clickedButton() == discardAll)
                all = All::Discard;
            else if (answer == QMessageBox::Yes && !SaveDocument(*child))
                return event->ignore();
            else if (answer != QMessageBox::Yes && answer != QMessageBox::No)
                return event->ignore();
        }
        if (all == All::Save && !SaveDocument(*child))
            return event->ignore();
        if (all == All::Ask && modifiedLeft == 1 && !child->FormCloseQuery())
            return event->ignore();
        --modifiedLeft;
    }
    for (TMDIChild* child : children) {
        child->MarkCloseAnswered();
        child->SubWindow()->close();
    }
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    WrapToolBars();
}

void TMainForm::WrapToolBars()
{
    if (toolBarArea(TBStandard) != Qt::TopToolBarArea || toolBarArea(TBar_Image) != Qt::TopToolBarArea)
        return;
    const int needed = TBStandard->sizeHint().width() + TBar_Image->sizeHint().width();
    const bool wrapped = toolBarBreak(TBar_Image);
    if (needed > width() && !wrapped)
        insertToolBarBreak(TBar_Image);
    else if (needed <= width() && wrapped)
        removeToolBarBreak(TBar_Image);
}

bool TMainForm::AskStopAndClose(const QString& what)
{
    return QMessageBox::question(this, QStringLiteral("Confirm"),
                                 QStringLiteral("An image operation is still running. Stop it and close %1?").arg(what),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void TMainForm::DocumentClosing(TMDIChild&)
{
    UpdateMenuItems();
}

void TMainForm::ShowContextMenu(const QPoint& globalPos)
{
    if (PopupMenu3AutoPopup)
        PopupMenu3->popup(globalPos);
}

} // namespace vireo
