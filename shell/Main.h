// The main window: the multiple-document frame with its actions, menus, tool bars, zoom
// controls, progress bar and status bar. Every user request enters through one of its
// actions, whose command (Commands.h) acts on the active document window through a
// CommandContext. The window itself is in Main.cpp, how commands and long work run in
// CommandRunner.cpp, the status bar in StatusBar.cpp, the menus and tool bars in
// MenuBuilder.cpp.
#pragma once

#include "ActionTable.h"

#include <QFileDialog>
#include <QMainWindow>
#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QFont;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QSlider;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace vireo {

class Bitmap;
class ImageView;
class ScannerAccess;
class TAboutBox;
class TTWAIN_Form;
class TfZProp;
class TFAddNoiseDLG;
class TFVMF;
class TfColorSel;
class TfConvBW;
class TfHistogram;
class TfMergeDialog;
class TfResize;
class TfRotate;
class TMDIChild;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Layout.
    QMdiArea* MDIClient;
    QWidget* Panel1;
    QProgressBar* ProgressBar1;
    QLabel* ProgressText;      // percentage and time left beside the progress bar
    QToolButton* StopButton;   // shown while an operation runs
    QStatusBar* StatusBar;
    QToolBar* TBStandard;
    QToolBar* TBar_Image;
    QComboBox* ComboBox1;
    QLabel* Label1;
    QSlider* TrackBar1;
    QToolButton* TBSelect;
    QToolButton* TBZoom;
    QToolButton* TBUndo;
    QToolButton* TBRedo;
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QMenu* PopupMenu3;
    QAction* Rectangle1;
    QAction* Polygon1;
    QAction* Circle1;
    QAction* MagicWand1;
    QAction* Zoom1;
    QAction* Pan1;
    QFileDialog* OpenImageEnDialog1;
    QFileDialog* SaveImageEnDialog1;

    // Forms created with the main window and kept for the whole run.
    TAboutBox* AboutBox;
    TfZProp* fZProp;
    TFAddNoiseDLG* FAddNoiseDLG;
    TFVMF* FVMF;
    TfHistogram* fHistogram;
    TfColorSel* fColorSel;
    TfConvBW* fConvBW;
    TfResize* fResize;
    TfRotate* fRotate;
    TfMergeDialog* fMergeDialog;
    TTWAIN_Form* TWAIN_Form;

    // The actions, one member per row of Actions.inc.
#define VIREO_ACTION(name, ...) QAction* name = nullptr;
#define VIREO_COMMAND(name, ...) QAction* name = nullptr;
#include "Actions.inc"
#undef VIREO_COMMAND
#undef VIREO_ACTION

    // Every action, in the order of the action list.
    [[nodiscard]] const std::vector<QAction*>& Actions() const { return actions_; }

    // The open document windows in the order they were created, and the active one.
    [[nodiscard]] QList<TMDIChild*> Children() const;
    [[nodiscard]] TMDIChild* ActiveChild() const;
    // The same as the frame lists them: the active one first, then from the most recently active.
    [[nodiscard]] QList<TMDIChild*> ChildrenInFrameOrder() const;
    [[nodiscard]] int MDIChildCount() const { return int(Children().size()); }

    void UpdateMenuItems();
    void updateUndo();
    void OpenDocumentWindow(const QString& FileName, bool NewImage);
    void FileSaveItemClick();
    // Opens the files named on the command line; a name of no existing file is reported.
    void OpenCommandLineFiles(const QStringList& files);
    // Saves a document under its caption, or asks for a name (Save As) when it has never been
    // written to a file. Errors go to an error box. True when saved.
    bool SaveDocument(TMDIChild& document);
    // Asks for a name in the save dialog and writes the document there. True when saved.
    bool SaveDocumentAs(TMDIChild& document);
    // The save dialog's preview of the image being saved.
    QLabel* SavePreview = nullptr;

    // The status bar's panels: hints and the pixel read-out, the time of the active document's
    // last timed operation, its image size, its zoom, and the selection being drawn or held.
    enum StatusPanel { HintPanel = 0, TimePanel = 1, SizePanel, ZoomPanel, SelectionPanel, StatusPanelCount };
    [[nodiscard]] QString StatusText(int panel) const;
    void SetStatusText(int panel, const QString& text);
    // Shows the active document's time, size, zoom and selection in their panels.
    void ShowDocumentStatus();
    // The zoom as the zoom box shows it: "Fit" while the view fits the image, else the
    // rounded percentage.
    [[nodiscard]] static QString ZoomBoxText(const ImageView& view);

    // Gives an action its command: it runs through RunCommand, and the enabling rule may
    // enable it. An action without a command stays disabled.
    void SetCommand(QAction* action, std::function<void()> command);
    [[nodiscard]] static bool HasCommand(const QAction* action);

    // Runs a command: the silent abort ends it quietly, any other error shows a message box.
    void RunCommand(const std::function<void()>& command);
    // Runs an engine operation on a document. While it runs, the message pump lets the user
    // reach the menus: commands that would change or close a document are disabled, windows
    // refuse to close, and the document window holds the keyboard focus so that Escape
    // reaches its engine.
    // Escape (wherever the focus is) and the Stop button beside the progress bar stop it.
    void RunOperation(TMDIChild& document, const std::function<void()>& operation);
    // Runs `work` on a worker thread while the window stays alive, in the same running state
    // as RunOperation. `percent` is read on this thread for the progress bar; Escape and Stop
    // call `requestStop` once. An exception of the work, EAbort after a stop included, is
    // thrown again here. The work must not touch widgets.
    void RunInBackground(TMDIChild& document, const std::function<void()>& work, const std::function<int()>& percent,
                         const std::function<void()>& requestStop);
    // Asks the running operation to stop at its next check (Escape and Stop do this).
    void RequestStop();
    // The scanners, reached on first use and kept for the run.
    [[nodiscard]] ScannerAccess& Scanner();
    // Scans into the document with its own scanner settings, after an undo entry captioned
    // "Acquire"; a stopped or failed scan leaves the document as it was.
    void AcquireInto(TMDIChild& document);
    [[nodiscard]] bool StopRequested() const { return stopRequested_; }
    // The text beside the progress bar: "42 %", with the time left at the pace so far.
    [[nodiscard]] static QString ProgressLabel(int percent, qint64 elapsedMs);
    // The question before closing while an operation runs; true for "stop and close".
    bool AskStopAndClose(const QString& what);
    // The Window menu's tiling, one above the other (Qt::Vertical) or side by side.
    void TileDocuments(Qt::Orientation direction);
    // The Window menu's cascade: all of one size that leaves most of the workspace to the
    // image, each a title bar lower and to the right of the one before, the active one on top.
    void CascadeDocuments();
    // Sizes a document window to show a view of `viewSize`, wholly inside the workspace: a
    // view too large for it shows the whole image at the zoom that fits.
    void FitWindowToView(TMDIChild& document, QSize viewSize);
    // A new empty document window captioned `caption`, made the active one.
    TMDIChild* CreateChild(const QString& caption);
    // A new document showing `image`, made the way New makes one and then given the image;
    // it has no file yet, so it counts as modified. The new window is the active document.
    TMDIChild* OpenImageDocument(const QString& caption, Bitmap image);
    // The name of a new document made from `sourceCaption` by `operation`: "astronaut –
    // VMF L2 5×5.png" in the source's folder, with the source's extension (PNG without one).
    [[nodiscard]] static QString ResultDocumentName(const QString& sourceCaption, const QString& operation);
    // The status bar's word after a save: "Saved photo.png, 512 × 512, 612 kB".
    [[nodiscard]] static QString SavedText(const QString& fileName, int width, int height, qint64 bytes);
    // The save dialog's file type for a file name: the first whose patterns take its
    // extension, else the first of all.
    [[nodiscard]] static QString SaveFilterFor(const QStringList& filters, const QString& fileName);
    // "Synchronise Views": zoom and scroll of one document window are followed by the others,
    // and each shows the read-out of the position the mouse points at in any of them.
    [[nodiscard]] bool ViewsSynchronised() const;
    // Gives every other document the zoom and scroll position of `source`, while synchronised.
    void SynchroniseViews(TMDIChild& source);
    // Shows the read-out of this image position in every document, while synchronised, and
    // marks the position in the views other than the one under the mouse.
    void SynchroniseReadout(TMDIChild& source, QPoint pixel);
    [[nodiscard]] bool OperationRunning() const { return runningOperations_ > 0; }

    // Whether a right click on a document view opens PopupMenu3 (switched by the tools).
    bool PopupMenu3AutoPopup = true;
    // A right click on a document view: PopupMenu3, unless the zoom tool takes the click.
    void ShowContextMenu(const QPoint& globalPos);

    // A menu entry naming a document or file: "&1 photo.png — /home/me/pictures", the file
    // name first, a long folder shortened in its middle, "*" after a modified document's name.
    [[nodiscard]] static QString FileMenuEntry(int n, const QString& file, bool modified, const QFont& font);
    // The "Open Recent" submenu: the files used last, then "Clear Recent Files".
    QMenu* RecentMenu = nullptr;
    // Fills the "Open Recent" submenu from the list of files used last.
    void RebuildRecentMenu();
    // Opens a file of the recent list; one that no longer exists is taken off it, with a message.
    void OpenRecentFile(const QString& file);

    // The dialogs' filter lists, as description|pattern|description|pattern...
    [[nodiscard]] static QString OpenFilter();
    [[nodiscard]] static QString SaveFilter();

    // Called by a document window whose close was accepted.
    void DocumentClosing(TMDIChild& document);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct BarWidget {
        int position;
        QWidget* widget;
        bool separator = false;
    };
    // The running state of an operation on `document`, undone when the result goes.
    [[nodiscard]] std::shared_ptr<void> BeginOperation(TMDIChild& document);
    void ShowProgress(int percent);
    bool WriteDocument(TMDIChild& document, const QString& fileName);
    // Reads a file into a document on a worker thread, with progress and Stop, and says in
    // the status bar what the picture lost on the way.
    void LoadDocumentImage(TMDIChild& document, const QString& fileName);
    void ShowSavePreview(const Bitmap& image);
    void BuildActions();
    void FillToolBar(QToolBar* bar, Bar which, const std::vector<BarWidget>& widgets);
    QAction* MenuAlias(QAction* target, const QString& text, QMenu* menu);
    void BuildMenus();
    void BuildToolBars();
    void BuildStatusPanel();
    void BuildDialogs();
    // Moves and, if need be, shrinks a document window into the visible workspace.
    void KeepInWorkspace(QMdiSubWindow& window);
    // "Synchronise Views" as a check item, in the state the user left it.
    void SetUpSynchronisation();
    // While synchronised, a new document takes the view of the one that was in use.
    void JoinSynchronisedViews(TMDIChild& document, TMDIChild* leader);
    // The size of the visible workspace, with the window's layout settled.
    [[nodiscard]] QSize WorkspaceSize();
    // The tools of the selection and zoom drop-downs: the item checked, its glyph on the tool
    // bar's button, and the tool given to the active document.
    void ChooseSelectTool(QAction* item);
    void ChooseZoomTool(QAction* item);
    // The zoom box and the track bar, typed in or moved: the active document's zoom follows.
    void ComboBox1Change();
    void TrackBar1Change();
    void RebuildWindowMenu();
    void BuildRecentMenu();
    // The image tool bar goes below the standard one when both do not fit side by side.
    void WrapToolBars();

    std::vector<QAction*> actions_;
    QLabel* statusPanels_[StatusPanelCount] = {};
    QMenu* windowMenu_ = nullptr;
    QList<QAction*> windowListActions_;
    int runningOperations_ = 0;
    QPointer<TMDIChild> runningDocument_;
    QList<QPointer<TMDIChild>> activationOrder_;  // the most recently active first
    std::unique_ptr<ScannerAccess> scanner_;
    bool stopRequested_ = false;
    bool closeAfterStop_ = false;
    bool synchronising_ = false;
    QElapsedTimer progressClock_;
};

} // namespace vireo
