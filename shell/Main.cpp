// The main window itself: the workspace of document windows, the dialogs it keeps for the
// whole run, the documents in their orders, dropped files, and closing with its questions.
// Its operation runner, status bar and menus are built in units of their own.
#include "Main.h"

#include "About.h"
#include "Add_noise_dlg.h"
#include "Childwin.h"
#include "Clipboard.h"
#include "ColorSel.h"
#include "ConvBW.h"
#include "FileFilters.h"
#include "Glyphs.h"
#include "Histogram.h"
#include "ImageFile.h"
#include "MergeDialog.h"
#include "Rotate.h"
#include "SaveParams.h"
#include "Scanner.h"
#include "TWAIN_Dialog.h"
#include "VMFDialogF.h"
#include "resres.h"
#include "zprop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace vireo {

namespace {

// The longest side, in pixels, that the save dialog's preview scales an image to. The label is 8
// pixels larger, which leaves room for its frame.
constexpr int kSavePreviewSize = 160;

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
    // The frame's own list stays in creation order. The handler below keeps the order of recent
    // use in activationOrder_.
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

    // Moves the newly active document to the front of activationOrder_. It first removes entries
    // whose windows are gone and the document's own earlier entry, so each document appears once.
    // For example, [B, A] becomes [A, B] when A is activated. A null window (the frame losing
    // activation) leaves the order as it is, but the menus are still refreshed.
    connect(MDIClient, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (auto* c = w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr) {
            activationOrder_.removeIf([c](const QPointer<TMDIChild>& p) { return !p || p == c; });
            activationOrder_.prepend(c);
        }
        UpdateMenuItems();
    });
    // The enabling is recomputed whenever the focused top-level window changes, not only when a
    // document window is activated.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { UpdateMenuItems(); });
    // Sets the enabling once for the empty workspace, before any signal has fired.
    UpdateMenuItems();
}

TMainForm::~TMainForm()
{
    // FormDestroy: no more enabling once the windows start to go.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(MDIClient, nullptr, this, nullptr);
}

// Lays the document windows that are not minimised side by side along `direction`: one above
// the other (Qt::Vertical), each the full width of the frame, or next to each other.
void TMainForm::TileDocuments(Qt::Orientation direction)
{
    // Only windows that are not minimised take part, in creation order. With none left, nothing
    // moves.
    QList<QMdiSubWindow*> shown;
    for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
        if (!w->isMinimized())
            shown << w;
    if (shown.isEmpty())
        return;
    // The viewport's rectangle excludes the workspace's scroll bars.
    const QRect area = MDIClient->viewport()->rect();
    const int count = int(shown.size());
    for (int i = 0; i < count; ++i) {
        // showNormal comes first, so a maximised window takes the geometry given next. For
        // example, three windows tiled vertically in a 601-pixel viewport are each 200 high, at y
        // 0, 200 and 400. The 1 pixel left by the integer division stays empty at the bottom.
        shown[i]->showNormal();
        if (direction == Qt::Vertical)
            shown[i]->setGeometry(0, i * (area.height() / count), area.width(), area.height() / count);
        else
            shown[i]->setGeometry(i * (area.width() / count), 0, area.width() / count, area.height());
    }
}

// Each form and dialog gets the main window as its parent, so Qt deletes it together with the main
// window.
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
    // With the Qt-drawn dialog, its layout is a widget layout to which the Parameters button and
    // the preview can be added below.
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
    // Both widgets go on a new row below the dialog's last one; the preview spans from column 1 to
    // the last column. If the layout is not a grid, they are created but never placed.
    if (auto* grid = qobject_cast<QGridLayout*>(SaveImageEnDialog1->layout())) {
        const int row = grid->rowCount();
        grid->addWidget(params, row, 0, 1, 1, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(SavePreview, row, 1, 1, -1, Qt::AlignRight);
    }
    // The extension comes from the typed name first and falls back to that of the selected filter.
    // The parameters are edited on the active document's own ImageEnIO1->Params. With no active
    // document, the click does nothing.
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

// The image is scaled to fit 160 × 160 with its aspect kept, so 512 × 256 shows as 160 × 80. A
// failed conversion clears the preview with an empty pixmap.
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

// Skips subwindows whose widget is not a TMDIChild, and documents whose IsClosing is true. Lists
// and counts taken during a close therefore leave the closing document out.
QList<TMDIChild*> TMainForm::Children() const
{
    QList<TMDIChild*> out;
    for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
        if (auto* c = qobject_cast<TMDIChild*>(w->widget()); c && !c->IsClosing())
            out << c;
    return out;
}

// Example: A, B and C are created, then C and A are activated, C last. activationOrder_ is [C, A].
// Walking the creation order backwards (C, B, A) adds only B, which gives [C, A, B].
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

// currentSubWindow still names the last active window while the frame itself is inactive, for
// instance while a dialog has the focus. Commands therefore still find their document in that
// case.
TMDIChild* TMainForm::ActiveChild() const
{
    QMdiSubWindow* w = MDIClient->activeSubWindow();
    if (!w)
        w = MDIClient->currentSubWindow();
    auto* c = w ? qobject_cast<TMDIChild*>(w->widget()) : nullptr;
    return c && !c->IsClosing() ? c : nullptr;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag carrying URLs is accepted here; the drop keeps only the local files among them.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Non-local URLs are dropped, and a drop with no local file is not accepted. Each file opens in
// its own RunCommand call, so an error shows its own message box and the files after it still
// open.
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
    // A declined question leaves the operation running and the window open.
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
    // Counts the modified documents still to be asked. It drops by one after each modified
    // document.
    qsizetype modifiedLeft = std::ranges::count_if(children, [](const TMDIChild* c) { return bool(c->Modified); });
    enum class All { Ask, Save, Discard } all = All::Ask;
    // Trace with three modified documents: the first gets the box with Save All and Discard All.
    // After Discard All, the other two pass without a question. After Save All, each is saved in
    // turn, and the first failed save cancels the close. When only one modified document is left
    // to ask, its own FormCloseQuery asks instead of this box.
    for (TMDIChild* child : children) {
        if (!child->Modified)
            continue;
        // Activating the document shows the user which window the question is about.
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
    // Reached only when no question was cancelled and no save failed. Every document, modified or
    // not, is then marked and closed before the main window accepts the close.
    for (TMDIChild* child : children) {
        child->MarkCloseAnswered();
        child->SubWindow()->close();
    }
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    // The base class handles the resize first, so WrapToolBars works with the new width.
    QMainWindow::resizeEvent(event);
    WrapToolBars();
}

// Children and ActiveChild skip documents whose IsClosing is true, so what they return at this
// point leaves out any document already reporting it.
void TMainForm::DocumentClosing(TMDIChild&)
{
    UpdateMenuItems();
}

} // namespace vireo
