#include "Main.h"

#include "About.h"
#include "Add_noise_dlg.h"
#include "Childwin.h"
#include "Clipboard.h"
#include "EngineHost.h"
#include "Glyphs.h"
#include "SaveParams.h"
#include "VMFDialogF.h"
#include "zprop.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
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

#include <cstring>

namespace vireo {

namespace {

struct ActionInfo {
    const char* name;
    const char* category;
    const char* caption;
    const char* shortcut;
    const char* hint;
    int glyph;
};

// The action list: name, category, caption, shortcut, hint ("tooltip|status text", or one
// text for both) and glyph.
constexpr ActionInfo kActions[] = {
    {"FileNew1", "File", "&New", "Ctrl+N", "New|Create a new file", Glyphs::New},
    {"FileNewInstance1", "File", "Copy to New File", "", "Create copy of the current file", -1},
    {"FileOpen1", "File", "&Open", "Ctrl+O", "Open|Open a file", Glyphs::Open},
    {"FileClose1", "File", "&Close", "", "Close|Close current file", -1},
    {"FileSaveAs1", "File", "Save &As...", "Alt+A", "Save As|Save current file with different name", -1},
    {"FileSave1", "File", "&Save", "Ctrl+S", "Save|Save current file", Glyphs::Save},
    {"FileSelectScanner1", "File", "Select Scanner", "", "Secect TWAIN Source", -1},
    {"FileAcquire1", "File", "Acquire", "", "Acquire Image", -1},
    {"FileAcquire2", "File", "Acquire 2", "", "Acquire Image Using Adv. Interface", -1},
    {"FilePrint1", "File", "&Print", "Ctrl+P", "Print| Print current document", Glyphs::Print},
    {"FilePrinterSetup1", "File", "Printer setup", "", "Print setup| Display printer setup dialog", -1},
    {"FileExit1", "File", "E&xit", "Alt+X", "Exit|Exit application", -1},
    {"EditUndo", "Edit", "Undo", "Ctrl+Z", "Undo", Glyphs::Undo},
    {"EditRedo", "Edit", "Redo", "Ctrl+Y", "Redo", Glyphs::Redo},
    {"EditCut1", "Edit", "Cu&t", "Ctrl+X", "Cut|Cuts the selection and puts it on the Clipboard", Glyphs::Cut},
    {"EditCopy1", "Edit", "&Copy", "Ctrl+C", "Copy|Copies the selection and puts it on the Clipboard", Glyphs::Copy},
    {"EditPaste1", "Edit", "&Paste", "Ctrl+V", "Paste|Inserts Clipboard contents", Glyphs::Paste},
    {"EditCrop1", "Edit", "Crop Selection", "", "", -1},
    {"EditCropNew1", "Edit", "Crop to New Image", "", "", -1},
    {"EditPasteRect", "Edit", "P&aste to selection", "", "", -1},
    {"EditUnSelect1", "Edit", "Unselect", "Ctrl+R", "Remove Selection", -1},
    {"ImageEffects1", "Image", "&Effects", "Ctrl+E", "Display image efects Dialog", Glyphs::Effects},
    {"WindowCascade1", "Window", "&Cascade", "", "Cascade", -1},
    {"WindowTileHorizontal1", "Window", "Tile &Horizontally", "", "Tile Horizontally", -1},
    {"WindowTileVertical1", "Window", "Tile &Vertically", "", "Tile Vertically", -1},
    {"WindowMinimizeAll1", "Window", "&Minimize All", "", "Minimize All", -1},
    {"WindowArrangeAll1", "Window", "&Arrange All", "", "Arrange All", -1},
    {"HelpAbout1", "Help", "&About...", "", "About|Displays program information, version number, and copyright", -1},
    {"ToolsZoomProperties1", "Tools", "Zoom Properties...", "", "Zoom properties", -1},
    {"SelectState1", "", "Select Zoom State", "", "", -1},
    {"SelectState2", "", "SelectState2", "", "", -1},
    {"ZoomFit1", "", "Image Fit", "", "", -1},
    {"Zoom100p", "", "Zoom 100 %", "", "", -1},
    {"ZoomSelection1", "", "Zoom Selection", "", "", -1},
    {"ImageHistogram1", "Image", "&Histogram", "Shift+Ctrl+H", "Image color histograms", Glyphs::Histogram},
    {"ImageRotate1", "Image", "&Rotate", "", "Rotate| Display image rotate dialog", Glyphs::Rotate},
    {"ImageRotate90cw", "Image", "Rotate 90 cw", "", "", Glyphs::Rotate90cw},
    {"ImageRotate90ccw", "Image", "Rotate 90 ccw", "", "", Glyphs::Rotate90ccw},
    {"ImageRotate180", "Image", "Rotate 180", "", "", Glyphs::Rotate180},
    {"ImageVerticalFlip1", "Image", "&Vertical Flip", "", "Flip image vertically", Glyphs::VerticalFlip},
    {"ImageHorizontalFlip1", "Image", "&Horizontal Flip", "", "Flip image horizontally", Glyphs::HorizontalFlip},
    {"ImageDiagonalFlip1", "Image", "&Diagonal Flip", "", "Flip image diagonally", Glyphs::DiagonalFlip},
    {"ImageResize1", "Image", "Canvas si&ze", "", "Resize image canvas", -1},
    {"ImageResample1", "Image", "Re&size...", "", "Resample image", Glyphs::Resample},
    {"ImageClear1", "Image", "&Clear", "", "Clear Image", -1},
    {"ImageMerge1", "Image", "&Merge", "", "merge images", Glyphs::Merge},
    {"ImageEdgeDetect", "Image", "Edge detection", "", "", -1},
    {"ColorsColorAdjust1", "Colors", "Color Adjust", "", "Display color adjust dialog", -1},
    {"ColorsBackground1", "Colors", "&Background", "", "Set image background", -1},
    {"ColorsCalccolornumber1", "Colors", "Co&unt colors used", "", "Count colors used", -1},
    {"ColorsNegative1", "Colors", "&Negative", "", "Reverse colors/brightnes of the image", -1},
    {"ColorsGrayScale1", "Colors", "&Gray scale", "", "Convert to grayscale", -1},
    {"ColorsConverttoBW1", "Colors", "Convert to BW", "", "Convert to B&W (threshold image)", -1},
    {"ColorsReducecolors1", "Colors", "Reduce colors", "", "Decrease number of colors", -1},
    {"ColorsConverttoTruecolor1", "Colors", "Convert to Truecolor", "", "Convert image to trucolor (24bit)", -1},
    {"ColorsGetHSVchannels1", "Colors", "Get HSV channels", "", "Split image to HSV components", -1},
    {"ColorsGetRGBchannels1", "Colors", "Get RGB channels", "", "Split image to RGB components", -1},
    {"FiltersVMF", "Filters", "VMF", "", "", -1},
    {"FiltersAMF", "Filters", "AMF", "", "", -1},
    {"ImageAddNoise", "Image", "Add Noise", "", "", Glyphs::AddNoise},
    {"ImageStatistics", "Image", "Statistics", "", "Compare images using image statistics (RMSE, NMSE SNR, PSNR, NCD)", -1},
    {"ImageStatistics2", "Image", "Statistics batch", "",
     "Compare images using image statistics (RMSE, NMSE SNR, PSNR, NCD) - batch", -1},
    {"ToolsCustomize1", "Tools", "&Customize...", "", "Customize toolbars", -1},
};

// Tooltip and status text of a hint.
void ApplyHint(QAction* action, const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    action->setProperty("Hint", hint);
}

struct FilterEntry {
    const char* description;
    const char* pattern;
};

constexpr FilterEntry kOpenFilters[] = {
    {"All graphics",
     "*.tif;*.tiff;*.gif;*.jpg;*.jpeg;*.jpe;*.pcx;*.bmp;*.dib;*.rle;*.ico;*.cur;*.png;*.wmf;*.emf;*.tga;*.targa;*.vda;"
     "*.icb;*.vst;*.pix;*.avi;*.ppm"},
    {"TIFF Bitmap (TIF;TIFF)", "*.tif;*.tiff"},
    {"CompuServe Bitmap (GIF)", "*.gif"},
    {"JPEG Bitmap (JPG;JPEG;JPE)", "*.jpg;*.jpeg;*.jpe"},
    {"PaintBrush (PCX)", "*.pcx"},
    {"Windows Bitmap (BMP;DIB;RLE)", "*.bmp;*.dib;*.rle"},
    {"Windows Icon (ICO)", "*.ico"},
    {"Windows Cursor (CUR)", "*.cur"},
    {"Portable Network Graphics (PNG)", "*.png"},
    {"Windows Metafile (WMF)", "*.wmf"},
    {"Enhanced Windows Metafile (EMF)", "*.emf"},
    {"Targa Bitmap (TGA;TARGA;VDA;ICB;VST;PIX)", "*.tga;*.targa;*.vda;*.icb;*.vst;*.pix"},
    {"Video for Windows (AVI)", "*.avi"},
    {"PPM", "*.ppm"},
};

constexpr FilterEntry kSaveFilters[] = {
    {"JPEG Bitmap (JPG)", "*.jpg"},
    {"TIFF Bitmap (TIF)", "*.tif"},
    {"PaintBrush (PCX)", "*.pcx"},
    {"Portable Network Graphics (PNG)", "*.png"},
    {"Windows Bitmap (BMP)", "*.bmp"},
    {"OS/2 Bitmap (BMP)", "*.bmp"},
    {"Targa Bitmap (TGA)", "*.tga"},
    {"Portable PixMap (PXM)", "*.pxm"},
    {"Portable PixMap (PPM)", "*.ppm"},
    {"Portable GreyMap (PGM)", "*.pgm"},
    {"Portable Bitmap (PBM)", "*.pbm"},
    {"JPEG2000 (JP2)", "*.jp2"},
    {"JPEG2000 Code Stream (J2K)", "*.j2k"},
};

template <std::size_t N>
QString FilterText(const FilterEntry (&entries)[N])
{
    QStringList parts;
    for (const FilterEntry& e : entries)
        parts << QString::fromUtf8(e.description) << QString::fromUtf8(e.pattern);
    return parts.join(QLatin1Char('|'));
}

constexpr const char* kOs2Filter = "OS/2 Bitmap (BMP)";

} // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent)
{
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
    centralLayout->addWidget(MDIClient, 1);
    setCentralWidget(central);
    BuildStatusPanel();
    centralLayout->addWidget(Panel1);

    BuildActions();
    BuildMenus();
    BuildToolBars();
    BuildDialogs();

    connect(MDIClient, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateMenuItems(); });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) { UpdateMenuItems(); });
    UpdateMenuItems();
}

TMainForm::~TMainForm()
{
    // FormDestroy: no more enabling once the windows start to go.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(MDIClient, nullptr, this, nullptr);
}

QAction* TMainForm::MakeAction(const char* name)
{
    for (const ActionInfo& info : kActions) {
        if (std::strcmp(info.name, name) != 0)
            continue;
        auto* action = new QAction(QString::fromUtf8(info.caption), this);
        action->setObjectName(QString::fromUtf8(info.name));
        action->setProperty("Category", QString::fromUtf8(info.category));
        if (*info.shortcut)
            action->setShortcut(QKeySequence(QString::fromUtf8(info.shortcut)));
        ApplyHint(action, QString::fromUtf8(info.hint));
        if (info.glyph >= 0) {
            action->setIcon(Glyphs::Glyph(info.glyph));
            action->setProperty("ImageIndex", info.glyph);
        }
        action->setEnabled(false);
        return action;
    }
    throw std::logic_error(std::string("no such action: ") + name);
}

void TMainForm::BuildActions()
{
    for (const ActionInfo& info : kActions)
        actions_.push_back(MakeAction(info.name));
    const auto find = [this](const char* name) {
        for (QAction* a : actions_)
            if (a->objectName() == QLatin1String(name))
                return a;
        return static_cast<QAction*>(nullptr);
    };
#define VIREO_ACTION(n) n = find(#n)
    VIREO_ACTION(FileNew1); VIREO_ACTION(FileNewInstance1); VIREO_ACTION(FileOpen1); VIREO_ACTION(FileClose1);
    VIREO_ACTION(FileSaveAs1); VIREO_ACTION(FileSave1); VIREO_ACTION(FileSelectScanner1); VIREO_ACTION(FileAcquire1);
    VIREO_ACTION(FileAcquire2); VIREO_ACTION(FilePrint1); VIREO_ACTION(FilePrinterSetup1); VIREO_ACTION(FileExit1);
    VIREO_ACTION(EditUndo); VIREO_ACTION(EditRedo); VIREO_ACTION(EditCut1); VIREO_ACTION(EditCopy1);
    VIREO_ACTION(EditPaste1); VIREO_ACTION(EditCrop1); VIREO_ACTION(EditCropNew1); VIREO_ACTION(EditPasteRect);
    VIREO_ACTION(EditUnSelect1); VIREO_ACTION(ImageEffects1); VIREO_ACTION(ImageHistogram1); VIREO_ACTION(ImageRotate1);
    VIREO_ACTION(ImageRotate90cw); VIREO_ACTION(ImageRotate90ccw); VIREO_ACTION(ImageRotate180);
    VIREO_ACTION(ImageVerticalFlip1); VIREO_ACTION(ImageHorizontalFlip1); VIREO_ACTION(ImageDiagonalFlip1);
    VIREO_ACTION(ImageResize1); VIREO_ACTION(ImageResample1); VIREO_ACTION(ImageClear1); VIREO_ACTION(ImageMerge1);
    VIREO_ACTION(ImageEdgeDetect); VIREO_ACTION(ImageAddNoise); VIREO_ACTION(ImageStatistics);
    VIREO_ACTION(ImageStatistics2); VIREO_ACTION(ColorsColorAdjust1); VIREO_ACTION(ColorsBackground1);
    VIREO_ACTION(ColorsCalccolornumber1); VIREO_ACTION(ColorsNegative1); VIREO_ACTION(ColorsGrayScale1);
    VIREO_ACTION(ColorsConverttoBW1); VIREO_ACTION(ColorsReducecolors1); VIREO_ACTION(ColorsConverttoTruecolor1);
    VIREO_ACTION(ColorsGetHSVchannels1); VIREO_ACTION(ColorsGetRGBchannels1); VIREO_ACTION(FiltersVMF);
    VIREO_ACTION(FiltersAMF); VIREO_ACTION(WindowCascade1); VIREO_ACTION(WindowTileHorizontal1);
    VIREO_ACTION(WindowTileVertical1); VIREO_ACTION(WindowMinimizeAll1); VIREO_ACTION(WindowArrangeAll1);
    VIREO_ACTION(HelpAbout1); VIREO_ACTION(ToolsZoomProperties1); VIREO_ACTION(ToolsCustomize1);
    VIREO_ACTION(SelectState1); VIREO_ACTION(SelectState2); VIREO_ACTION(ZoomFit1); VIREO_ACTION(Zoom100p);
    VIREO_ACTION(ZoomSelection1);
#undef VIREO_ACTION

    Bind(FileNew1, &TMainForm::FileNew1Execute);
    Bind(FileNewInstance1, &TMainForm::FileNewInstance1Execute);
    Bind(FileOpen1, &TMainForm::FileOpen1Execute);
    SetCommand(FileClose1, [this] { MDIClient->closeActiveSubWindow(); });
    Bind(FileSaveAs1, &TMainForm::FileSaveAs1Execute);
    Bind(FileSave1, &TMainForm::FileSave1Execute);
    Bind(FileExit1, &TMainForm::FileExit1Execute);
    Bind(EditUndo, &TMainForm::EditUndoExecute);
    Bind(EditRedo, &TMainForm::EditRedoExecute);
    Bind(EditCut1, &TMainForm::EditCut1Execute);
    Bind(EditCopy1, &TMainForm::EditCopy1Execute);
    Bind(EditPaste1, &TMainForm::EditPaste1Execute);
    Bind(EditCrop1, &TMainForm::EditCrop1Execute);
    Bind(EditCropNew1, &TMainForm::EditCropNew1Execute);
    Bind(EditPasteRect, &TMainForm::EditPasteRectExecute);
    Bind(EditUnSelect1, &TMainForm::EditUnSelect1Execute);
    SetCommand(WindowCascade1, [this] { MDIClient->cascadeSubWindows(); });
    SetCommand(WindowTileHorizontal1, [this] { TileDocuments(Qt::Vertical); });
    SetCommand(WindowTileVertical1, [this] { TileDocuments(Qt::Horizontal); });
    SetCommand(WindowMinimizeAll1, [this] {
        for (QMdiSubWindow* w : MDIClient->subWindowList())
            w->showMinimized();
    });
    SetCommand(WindowArrangeAll1, [this] {
        // Minimised windows in a row along the bottom of the frame.
        const QRect area = MDIClient->viewport()->rect();
        int x = 0;
        for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
            if (w->isMinimized()) {
                w->move(x, area.height() - w->height());
                x += w->width();
            }
    });
    Bind(HelpAbout1, &TMainForm::HelpAbout1Execute);
    Bind(ToolsZoomProperties1, &TMainForm::ToolsZoomProperties1Execute);
    Bind(FiltersVMF, &TMainForm::FiltersVMFExecute);
    Bind(FiltersAMF, &TMainForm::FiltersAMFExecute);
    Bind(ImageAddNoise, &TMainForm::ImageAddNoiseExecute);
    Bind(ImageStatistics, &TMainForm::ImageStatisticsExecute);
    Bind(ImageStatistics2, &TMainForm::ImageStatistics2Execute);
    Bind(SelectState1, &TMainForm::SelectState1Execute);
    Bind(SelectState2, &TMainForm::SelectState2Execute);
    Bind(ZoomFit1, &TMainForm::ZoomFit1Execute);
    Bind(Zoom100p, &TMainForm::Zoom100pExecute);
    Bind(ZoomSelection1, &TMainForm::ZoomSelection1Execute);

    // Outside the enabling rule: always on.
    for (QAction* a : {FileNew1, FileOpen1, FileExit1, HelpAbout1, SelectState1, SelectState2, ZoomFit1, Zoom100p,
                       ZoomSelection1})
        a->setEnabled(true);
    for (QAction* a : actions_)
        addAction(a);  // shortcuts work wherever the focus is in the main window
}

void TMainForm::Bind(QAction* action, void (TMainForm::*handler)())
{
    SetCommand(action, [this, handler] { (this->*handler)(); });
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
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<TMDIChild> doc(&document);
    ++runningOperations_;
    document.OperationRunning = true;
    UpdateMenuItems();
    document.setFocus(Qt::OtherFocusReason);
    const auto done = qScopeGuard([&] {
        --runningOperations_;
        if (doc)
            doc->OperationRunning = false;
        UpdateMenuItems();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    });
    operation();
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
    StatusBar = new QStatusBar(Panel1);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        statusPanels_[i] = new QLabel(StatusBar);
        statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusPanels_[i]->setFrameShape(QFrame::StyledPanel);
        statusPanels_[i]->setFrameShadow(QFrame::Sunken);
    }
    statusPanels_[0]->setFixedWidth(400);
    statusPanels_[1]->setMinimumWidth(50);
    StatusBar->addWidget(statusPanels_[0]);
    StatusBar->addWidget(statusPanels_[1], 1);
    layout->addWidget(ProgressBar1, 1);
    layout->addWidget(StatusBar);
}

QString TMainForm::StatusText(int panel) const { return statusPanels_[panel]->text(); }
void TMainForm::SetStatusText(int panel, const QString& text) { statusPanels_[panel]->setText(text); }

void TMainForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    const auto menu = [bar](const char* name, const QString& title, const QString& hint = {}) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromUtf8(name));
        if (!hint.isEmpty())
            m->menuAction()->setStatusTip(hint);
        return m;
    };
    // An entry whose menu text differs from its action's caption; it runs the action and
    // follows its enabled state.
    const auto alias = [this](QMenu* m, QAction* target, const QString& text) {
        auto* a = new QAction(text, m);
        a->setObjectName(target->objectName() + QStringLiteral("Menu"));
        a->setIcon(target->icon());
        a->setStatusTip(target->statusTip());
        a->setToolTip(target->toolTip());
        a->setEnabled(target->isEnabled());
        if (!target->shortcut().isEmpty())
            a->setText(text + QLatin1Char('\t') + target->shortcut().toString(QKeySequence::NativeText));
        connect(a, &QAction::triggered, target, &QAction::trigger);
        connect(target, &QAction::changed, a, [a, target] { a->setEnabled(target->isEnabled()); });
        m->addAction(a);
    };

    QMenu* file = menu("File1", QStringLiteral("&File"));
    file->addActions({FileNew1, FileOpen1, FileNewInstance1, FileClose1, FileSave1, FileSaveAs1});
    file->addSeparator();
    file->addActions({FilePrint1, FilePrinterSetup1});
    file->addSeparator();
    file->addActions({FileSelectScanner1, FileAcquire1, FileAcquire2});
    file->addSeparator();
    file->addAction(FileExit1);

    QMenu* edit = menu("Edit1", QStringLiteral("&Edit"), QStringLiteral("Edit commands"));
    edit->addActions({EditCut1, EditCopy1, EditPaste1, EditUndo, EditRedo, EditCropNew1, EditCrop1});
    edit->addSeparator();
    edit->addAction(EditUnSelect1);

    QMenu* image = menu("Image1", QStringLiteral("&Image"));
    image->addAction(ImageEffects1);
    alias(image, ImageHistogram1, QStringLiteral("&Histograms"));
    image->addSeparator();
    image->addAction(ImageAddNoise);
    image->addSeparator();
    image->addActions({ImageRotate1, ImageRotate180, ImageRotate90cw, ImageRotate90ccw});
    image->addSeparator();
    image->addActions({ImageVerticalFlip1, ImageHorizontalFlip1, ImageDiagonalFlip1});
    image->addSeparator();
    image->addActions({ImageResize1, ImageResample1, ImageClear1});
    image->addSeparator();
    image->addAction(ImageMerge1);
    image->addSeparator();
    image->addAction(ImageEdgeDetect);
    image->addSeparator();
    image->addActions({ImageStatistics, ImageStatistics2});

    QMenu* filters = menu("Filters1", QStringLiteral("Fi&lters"));
    filters->addActions({FiltersVMF, FiltersAMF});

    QMenu* colors = menu("Colors1", QStringLiteral("&Colors"));
    colors->addActions({ColorsColorAdjust1, ColorsBackground1, ColorsCalccolornumber1});
    colors->addSeparator();
    colors->addActions({ColorsNegative1, ColorsGrayScale1, ColorsConverttoBW1});
    alias(colors, ColorsReducecolors1, QStringLiteral("Decrease number colors"));
    colors->addAction(ColorsConverttoTruecolor1);
    colors->addSeparator();
    colors->addActions({ColorsGetHSVchannels1, ColorsGetRGBchannels1});

    QMenu* tools = menu("Tools1", QStringLiteral("&Tools"));
    tools->addActions({ToolsZoomProperties1, ToolsCustomize1});

    windowMenu_ = menu("Window1", QStringLiteral("&Window"), QStringLiteral("Window related commands"));
    windowMenu_->addActions(
        {WindowCascade1, WindowTileHorizontal1, WindowTileVertical1, WindowMinimizeAll1, WindowArrangeAll1});
    connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::RebuildWindowMenu);

    QMenu* help = menu("Help1", QStringLiteral("&Help"), QStringLiteral("Help topics"));
    help->addAction(HelpAbout1);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    PopupMenu3->addAction(EditUnSelect1);
    PopupMenu3->addSeparator();
    PopupMenu3->addActions({EditCut1, EditCopy1, EditPaste1, EditPasteRect, EditCrop1, EditCropNew1});
    PopupMenu3->addSeparator();
    PopupMenu3->addActions({ZoomFit1, Zoom100p, ZoomSelection1});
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
        QString text = child->Caption();
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* a = windowMenu_->addAction(n < 10 ? QStringLiteral("&%1 %2").arg(n).arg(text) : text);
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
    TBStandard->addActions({FileNew1, FileOpen1, FileSave1, FilePrint1});
    TBStandard->addSeparator();
    TBStandard->addActions({EditCut1, EditCopy1, EditPaste1});
    TBStandard->addSeparator();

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
    TBStandard->addWidget(ComboBox1);

    Label1 = new QLabel(QStringLiteral("%"), TBStandard);
    Label1->setObjectName(QStringLiteral("Label1"));
    TBStandard->addWidget(Label1);

    TrackBar1 = new QSlider(Qt::Horizontal, TBStandard);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setRange(1, 2000);
    TrackBar1->setValue(100);
    TrackBar1->setTickInterval(100);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setPageStep(100);
    TrackBar1->setFixedWidth(160);
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { RunCommand([this] { TrackBar1Change(); }); });
    TBStandard->addWidget(TrackBar1);

    TBStandard->addAction(EditUndo);
    TBUndo = qobject_cast<QToolButton*>(TBStandard->widgetForAction(EditUndo));
    TBUndo->setObjectName(QStringLiteral("TBUndo"));
    TBStandard->addAction(EditRedo);
    TBRedo = qobject_cast<QToolButton*>(TBStandard->widgetForAction(EditRedo));
    TBRedo->setObjectName(QStringLiteral("TBRedo"));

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
        TBStandard->addWidget(b);
        return b;
    };
    TBSelect = toolButton("TBSelect", QStringLiteral("Select Region"), PopupMenu1, Glyphs::Rectangle);
    TBZoom = toolButton("TBZoom", QStringLiteral("Pan & Zoom"), PopupMenu2, Glyphs::Zoom);
    connect(TBSelect, &QToolButton::clicked, this, &TMainForm::TBSelectClick);
    addToolBar(Qt::TopToolBarArea, TBStandard);

    TBar_Image = new QToolBar(QStringLiteral("Image Toolbar"), this);
    TBar_Image->setObjectName(QStringLiteral("TBar_Image"));
    TBar_Image->setAllowedAreas(Qt::AllToolBarAreas);
    TBar_Image->addActions({ImageEffects1, ImageHistogram1, ImageRotate1, ImageRotate90cw, ImageRotate90ccw,
                            ImageRotate180, ImageHorizontalFlip1, ImageVerticalFlip1, ImageDiagonalFlip1,
                            ImageResample1, ImageMerge1, ImageAddNoise});
    addToolBar(Qt::TopToolBarArea, TBar_Image);
}

void TMainForm::BuildDialogs()
{
    AboutBox = new TAboutBox(this);
    fZProp = new TfZProp(this);
    FAddNoiseDLG = new TFAddNoiseDLG(this);
    FVMF = new TFVMF(this);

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
        const qsizetype star = filter.lastIndexOf(QStringLiteral("*."));
        SaveImageEnDialog1->setDefaultSuffix(star < 0 ? QString() : filter.mid(star + 2).chopped(1));
    });
    // The button for the chosen format's parameters, below the dialog's own controls.
    auto* params = new QPushButton(QStringLiteral("Parameters..."), SaveImageEnDialog1);
    params->setObjectName(QStringLiteral("ParametersButton"));
    params->setToolTip(QStringLiteral("Compression, quality and the like of the chosen file type"));
    if (auto* grid = qobject_cast<QGridLayout*>(SaveImageEnDialog1->layout()))
        grid->addWidget(params, grid->rowCount(), 0, 1, -1, Qt::AlignLeft);
    connect(params, &QPushButton::clicked, this, [this] {
        TMDIChild* doc = ActiveChild();
        if (!doc)
            return;
        QString ext = QFileInfo(SaveImageEnDialog1->selectedFiles().value(0)).suffix();
        const QString filter = SaveImageEnDialog1->selectedNameFilter();
        if (ext.isEmpty()) {
            const qsizetype star = filter.lastIndexOf(QStringLiteral("*."));
            ext = star < 0 ? QString() : filter.mid(star + 2).chopped(1);
        }
        TSaveParams dialog(SaveImageEnDialog1);
        dialog.Edit(doc->ImageEnIO1->Params, ext);
    });
}

QString TMainForm::OpenFilter() { return FilterText(kOpenFilters); }
QString TMainForm::SaveFilter() { return FilterText(kSaveFilters); }

QStringList TMainForm::QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

QList<TMDIChild*> TMainForm::Children() const
{
    QList<TMDIChild*> out;
    for (QMdiSubWindow* w : MDIClient->subWindowList(QMdiArea::CreationOrder))
        if (auto* c = qobject_cast<TMDIChild*>(w->widget()); c && !c->IsClosing())
            out << c;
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

bool TMainForm::BlockedWhileRunning(const QObject* control) const
{
    // What may run while an engine operation pumps messages: arranging windows, the zoom
    // controls and tools, and copying.
    static const QStringList allowed = {
        QStringLiteral("WindowCascade1"), QStringLiteral("WindowTileHorizontal1"), QStringLiteral("WindowTileVertical1"),
        QStringLiteral("WindowArrangeAll1"), QStringLiteral("WindowMinimizeAll1"), QStringLiteral("ComboBox1"),
        QStringLiteral("TrackBar1"), QStringLiteral("TBSelect"), QStringLiteral("TBZoom"), QStringLiteral("EditCopy1")};
    return !allowed.contains(control->objectName());
}

void TMainForm::UpdateMenuItems()
{
    const bool b = MDIChildCount() > 0;
    const bool running = OperationRunning();
    for (QAction* a : {FileClose1, FileSave1, FileSaveAs1, FileSelectScanner1, FileAcquire1, FileAcquire2,
                       FileNewInstance1, FilePrint1, FilePrinterSetup1, EditCut1, EditCopy1, EditPaste1, EditPasteRect,
                       EditCrop1, EditCropNew1, EditUnSelect1, WindowCascade1, WindowTileHorizontal1,
                       WindowTileVertical1, WindowArrangeAll1, WindowMinimizeAll1}) {
        a->setEnabled(b && HasCommand(a) && !(running && BlockedWhileRunning(a)));
    }
    ComboBox1->setEnabled(b);
    TrackBar1->setEnabled(b);
    for (QAction* a : {ColorsColorAdjust1, ColorsBackground1, ColorsNegative1, ColorsGrayScale1, ColorsCalccolornumber1,
                       ColorsConverttoBW1, ColorsConverttoTruecolor1, ColorsReducecolors1, ColorsGetRGBchannels1,
                       ColorsGetHSVchannels1, ImageResize1, ImageResample1, ImageClear1, ImageEdgeDetect,
                       ImageHistogram1, ImageStatistics, ImageStatistics2, FiltersVMF, FiltersAMF, ImageEffects1,
                       ImageRotate1, ImageRotate180, ImageRotate90cw, ImageRotate90ccw, ImageVerticalFlip1,
                       ImageHorizontalFlip1, ImageDiagonalFlip1, ImageMerge1, ImageAddNoise})
        a->setEnabled(b && HasCommand(a) && !running);
    TBSelect->setEnabled(b);
    TBZoom->setEnabled(b);
    ToolsZoomProperties1->setEnabled(b && !running);
    FileExit1->setEnabled(!running);

    if (b) {
        if (TMDIChild* doc = ActiveChild()) {
            const int zoom = RoundZoom(doc->ImageEnView1->Zoom());
            ComboBox1->setEditText(QString::number(zoom));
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
        QMessageBox::information(this, QStringLiteral("Vireo Lab"),
                                 QStringLiteral("An image operation is still running. Press Esc in its document "
                                                "window to stop it, or wait until it ends, then close again."));
        event->ignore();
        return;
    }
    // Ask every document in turn; the first Cancel keeps the program running.
    const QList<TMDIChild*> children = Children();
    for (TMDIChild* child : children) {
        MDIClient->setActiveSubWindow(child->SubWindow());
        if (!child->FormCloseQuery()) {
            event->ignore();
            return;
        }
    }
    for (TMDIChild* child : children) {
        child->MarkCloseAnswered();
        child->SubWindow()->close();
    }
    event->accept();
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
