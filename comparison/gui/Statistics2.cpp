/*
 * Builds the batch statistics dialog. A drive box, a folder tree and a mask-filtered file list
 * choose a folder. Compare or TeX then measures every matching file in it against the reference
 * engine, appending one spreadsheet or TeX row per file to Memo1 and a count of outcomes to
 * LSummary. TDirectoryListBox wraps a file system model that loads folders in the background; it
 * keeps revealing a folder set by code until the user handles the tree, and its directoryChanged
 * signal relists the files. A batch runs inside RunGuarded with batchRunning_ set. Escape, Abort
 * and Close set the shared BatchAbortRequest flag, which the loop checks before each file, and a
 * close asked for meanwhile is carried out once the batch ends.
 */
#include "Statistics2.h"

#include "AbortRequest.h"
#include "FileMask.h"
#include "ImageEnProcColor.h"
#include "StatisticsSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QStorageInfo>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vireo {

namespace {

// Absolute path with "." and ".." removed and no trailing separator, so folders from the tree, the
// working directory and the drive list compare as plain strings.
QString CleanFolder(const QString& folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }

// Whether `folder` is `root` or lies inside it.
bool Within(const QString& folder, const QString& root)
{
    // "/" needs its own test because root + "/" would be "//", which no cleaned path starts with.
    if (root == QLatin1String("/"))
        return folder.startsWith(QLatin1Char('/'));
    // The separator check keeps "/data2" from counting as inside "/data".
    return folder == root || folder.startsWith(root + QLatin1Char('/'));
}

// Draws the letters in 8-pixel bold, centred on a transparent 16×16 pixmap, for a tool that has no
// standard icon.
QIcon LetterIcon(const QString& letters)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QFont font = p.font();
    font.setPixelSize(8);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(30, 90, 170));
    p.drawText(pixmap.rect(), Qt::AlignCenter, letters);
    return QIcon(pixmap);
}

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this))
{
    // Folders and drives only, without "." and ".."; read-only so the tree cannot rename or move
    // anything.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    setModel(model_);
    // Only column 0, the name, stays visible.
    for (int column = 1; column < model_->columnCount(); ++column)
        hideColumn(column);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    // The model reads and sorts folders in the background: reveal a folder the program has
    // chosen whenever the rows around it change, until the user takes over the tree.
    revealTimer_.setSingleShot(true);
    // A single-shot zero-interval timer folds a burst of model signals into one ShowCurrent after
    // control returns to the event loop; restarting it while pending does not queue a second call.
    revealTimer_.setInterval(0);
    connect(&revealTimer_, &QTimer::timeout, this, &TDirectoryListBox::ShowCurrent);
    const auto reveal = [this] {
        if (revealing_)
            revealTimer_.start();
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, reveal);
    connect(model_, &QAbstractItemModel::layoutChanged, this, reveal);
    connect(model_, &QAbstractItemModel::rowsInserted, this, reveal);
    // ShowCurrent selects directory_ itself, so its own selection compares equal and leaves
    // revealing on; the current row landing on any other folder ends revealing and announces that
    // folder.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid())
            return;
        const QString folder = CleanFolder(model_->filePath(current));
        if (folder != directory_) {
            revealing_ = false;
            directory_ = folder;
            emit directoryChanged();
        }
    });
}

void TDirectoryListBox::mousePressEvent(QMouseEvent* event)
{
    // Any mouse press, wheel turn or key in the tree hands it to the user, so later background
    // loads no longer scroll or reselect.
    revealing_ = false;
    QTreeView::mousePressEvent(event);
}

void TDirectoryListBox::wheelEvent(QWheelEvent* event)
{
    // Same hand-over as for a mouse press.
    revealing_ = false;
    QTreeView::wheelEvent(event);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event)
{
    // Same hand-over as for a mouse press.
    revealing_ = false;
    QTreeView::keyPressEvent(event);
}

void TDirectoryListBox::SetDrive(const QString& root)
{
    drive_ = root;
    // setRootPath starts the model watching the drive and returns its index, which becomes the top
    // of the tree.
    setRootIndex(model_->setRootPath(root));
}

void TDirectoryListBox::SetDirectory(const QString& folder)
{
    const QString clean = CleanFolder(folder);
    const bool changed = clean != directory_;
    directory_ = clean;
    // Revealing is turned on even for an unchanged folder, so a later load can still show it;
    // directoryChanged fires only on a real change.
    revealing_ = true;
    ShowCurrent();
    if (changed)
        emit directoryChanged();
}

void TDirectoryListBox::ShowCurrent()
{
    const QModelIndex index = model_->index(directory_);
    // Until the model has loaded the folder's ancestors the index is invalid; nothing happens, and
    // a later load signal retries through the timer.
    if (!index.isValid())
        return;
    // Every ancestor is expanded so the row can actually be shown.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        expand(above);
    if (currentIndex() != index)
        setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtCenter);
}

TFStatistics2::TFStatistics2(TStatisticsContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("FStatistics2"));
    // Explicit flags replace the defaults: a maximize button is added and no context-help button
    // is requested.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(722, 414);
    setMinimumSize(480, 300);  // resizing below snaps back here

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    // Each picture has a word beside it, short enough for the whole bar to fit the dialog.
    const auto tool = [this](const char* name, const QString& hint, const QString& text, const QIcon& icon) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(hint);
        button->setIcon(icon);
        button->setText(text);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        ToolBar1->addWidget(button);
        return button;
    };
    QStyle* s = style();
    CompareButton1 = tool("CompareButton1", QStringLiteral("Compare"), QStringLiteral("Compare"), s->standardIcon(QStyle::SP_MediaPlay));
    TBTeXFormated = tool("TBTeXFormated", QStringLiteral("Compare TeX Formated"), QStringLiteral("TeX"), LetterIcon(QStringLiteral("TeX")));
    SaveToFileTB = tool("SaveToFileTB", QStringLiteral("Save Results"), QStringLiteral("Save"), s->standardIcon(QStyle::SP_DialogSaveButton));
    Cleartb = tool("Cleartb", QStringLiteral("Clear Results"), QStringLiteral("Clear"), s->standardIcon(QStyle::SP_DialogResetButton));
    // addSeparator returns a QAction, which is kept and named like the tools.
    ToolButton2 = ToolBar1->addSeparator();
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    tbAbort = tool("tbAbort", QStringLiteral("Abort"), QStringLiteral("Abort"), s->standardIcon(QStyle::SP_BrowserStop));
    CloseFormTB = tool("CloseFormTB", QStringLiteral("Close"), QStringLiteral("Close"), s->standardIcon(QStyle::SP_DialogCloseButton));
    ToolButton1 = ToolBar1->addSeparator();
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    // Read only by TeX batches, as each measured row is built.
    CBBold = new QCheckBox(QStringLiteral("TeX &Bold"), ToolBar1);
    CBBold->setObjectName(QStringLiteral("CBBold"));
    ToolBar1->addWidget(CBBold);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    dcbDrives = new QComboBox(GroupBox1);
    dcbDrives->setObjectName(QStringLiteral("dcbDrives"));
    dlbDirectories = new TDirectoryListBox(GroupBox1);
    dlbDirectories->setObjectName(QStringLiteral("dlbDirectories"));
    flbFiles = new QListWidget(GroupBox1);
    flbFiles->setObjectName(QStringLiteral("flbFiles"));
    flbFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    // The mask starts as *.png; each edit relists the folder.
    edtFileMask = new QLineEdit(QStringLiteral("*.png"), GroupBox1);
    edtFileMask->setObjectName(QStringLiteral("edtFileMask"));
    auto* maskLabel = new QLabel(QStringLiteral("&Mask:"), GroupBox1);
    maskLabel->setBuddy(edtFileMask);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(maskLabel);
    maskRow->addWidget(edtFileMask, 1);
    auto* left = new QVBoxLayout(GroupBox1);
    left->addWidget(dcbDrives);
    // The tree and the file list share the height 3 to 2.
    left->addWidget(dlbDirectories, 3);
    left->addWidget(flbFiles, 2);
    left->addLayout(maskRow);

    MakeResultsPane(this, GroupBox2, Memo1);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(GroupBox1);
    Splitter1->addWidget(GroupBox2);
    Splitter1->setStretchFactor(1, 1);
    // The initial widths add up to the 722 starting width, 242 for the file side; growth goes to
    // the results, which have stretch factor 1.
    Splitter1->setSizes({242, 722 - 242});

    LSummary = new QLabel(this);
    LSummary->setObjectName(QStringLiteral("LSummary"));
    LSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(ToolBar1);
    layout->addWidget(Splitter1, 1);
    layout->addWidget(LSummary);

    // The filter sees key presses in these children before they do, so Escape pressed in the
    // results, tree or file list still reaches FormKeyDown.
    for (QWidget* w : {static_cast<QWidget*>(Memo1), static_cast<QWidget*>(dlbDirectories),
                       static_cast<QWidget*>(flbFiles)})
        w->installEventFilter(this);

    connect(CompareButton1, &QToolButton::clicked, this, &TFStatistics2::CompareButton1Click);
    connect(TBTeXFormated, &QToolButton::clicked, this, &TFStatistics2::TBTeXFormatedClick);
    connect(SaveToFileTB, &QToolButton::clicked, this, &TFStatistics2::SaveToFileTBClick);
    connect(Cleartb, &QToolButton::clicked, this, &TFStatistics2::CleartbClick);
    connect(tbAbort, &QToolButton::clicked, this, &TFStatistics2::tbAbortClick);
    connect(CloseFormTB, &QToolButton::clicked, this, &TFStatistics2::CloseFormTBClick);

    // FormCreate fills the drives and picks the folder before the change handlers are connected,
    // so its setup triggers none of them; it calls dlbDirectoriesChange itself for the first file
    // list.
    FormCreate();

    connect(dcbDrives, &QComboBox::currentIndexChanged, this, &TFStatistics2::dcbDrivesChange);
    connect(dlbDirectories, &TDirectoryListBox::directoryChanged, this, &TFStatistics2::dlbDirectoriesChange);
    connect(edtFileMask, &QLineEdit::textChanged, this, &TFStatistics2::edtFileMaskChange);
}

TFStatistics2::~TFStatistics2() = default;

QString BatchSummaryText(const TBatchCounts& c)
{
    const auto files = [](int n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); };
    // An empty match list wins over any other count.
    if (c.matching == 0)
        return QStringLiteral("No file matches the mask in this folder.");
    // handled counts every file that got an outcome; fewer than matching means the loop stopped
    // early. With 10 matching, 6 measured, 1 skipped and 0 failed, the text starts "Stopped after
    // 7 files of 10: 6 measured, 1 skipped".
    const int handled = c.measured + c.skipped + c.failed;
    // A batch that ended early by an abandoned comparison or an error did not get to all files.
    const bool stopped = c.stopped || handled < c.matching;
    QString text = stopped ? QStringLiteral("Stopped after %1 of %2: ").arg(files(handled), QString::number(c.matching))
                             : QStringLiteral("%1 compared: ").arg(files(handled));
    text += QStringLiteral("%1 measured, %2 skipped (another size than the reference), %3 could not be read.")
                .arg(c.measured)
                .arg(c.skipped)
                .arg(c.failed);
    return text;
}

QStringList TFStatistics2::Drives()
{
    // "/" is always a candidate; other mount roots are added once each, if valid, ready and an
    // existing folder, and the list is sorted.
    QStringList roots{QStringLiteral("/")};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (volume.isValid() && volume.isReady() && QFileInfo(root).isDir() && !roots.contains(root))
            roots << root;
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

QStringList TFStatistics2::MatchingFiles(const QString& folder, const QString& mask)
{
    QStringList names;
    try {
        // Only file names are kept; RunBatch joins them to the folder again.
        for (const auto& file : vireo::MatchingFiles(folder.toStdString(), mask.toStdString()))
            names << QString::fromStdString(file.filename().string());
    } catch (const std::runtime_error&) {
        // A folder that cannot be read lists no file.
    }
    return names;
}

void TFStatistics2::FormCreate()
{
    const QString folder = CleanFolder(QDir::currentPath());
    const QStringList drives = Drives();
    QString drive = QStringLiteral("/");
    // Picks the longest mount root containing the working folder: "/home/u" on a "/home" mount
    // selects "/home" rather than "/".
    for (const QString& root : drives)
        if (Within(folder, root) && root.size() > drive.size())
            drive = root;
    dcbDrives->addItems(drives);
    // The chosen root is always in the list, since it starts as "/" and otherwise comes from the
    // list itself.
    dcbDrives->setCurrentIndex(int(drives.indexOf(drive)));
    dlbDirectories->SetDrive(drive);
    dlbDirectories->SetDirectory(folder);
    dlbDirectoriesChange();
}

void TFStatistics2::dcbDrivesChange()
{
    const QString drive = dcbDrives->currentText();
    // Reselecting the drive already shown does nothing; a new drive resets the folder to its root,
    // and the resulting directoryChanged relists the files.
    if (drive.isEmpty() || drive == dlbDirectories->Drive())
        return;
    dlbDirectories->SetDrive(drive);
    dlbDirectories->SetDirectory(drive);
}

void TFStatistics2::dlbDirectoriesChange() { edtFileMaskChange(); }

void TFStatistics2::edtFileMaskChange()
{
    // Refilled from scratch; a folder that cannot be read gives an empty list.
    flbFiles->clear();
    flbFiles->addItems(MatchingFiles(dlbDirectories->Directory(), edtFileMask->text()));
}

void TFStatistics2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centres only on the first show, as in the single-comparison dialog.
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

// The flag becomes true for Escape and false for any other key.
void TFStatistics2::FormKeyDown(const QKeyEvent& event) { BatchAbortRequest() = event.key() == Qt::Key_Escape; }

void TFStatistics2::keyPressEvent(QKeyEvent* event)
{
    // Every key updates the abort flag before anything else.
    FormKeyDown(*event);
    // While a batch runs Escape is its abort key; otherwise it closes the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // Outside a batch Escape closes; during one, the flag just set stops the batch instead.
        if (!batchRunning_)
            QDialog::reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFStatistics2::eventFilter(QObject* watched, QEvent* event)
{
    // Only observes: the event still reaches the watched widget.
    if (event->type() == QEvent::KeyPress)
        FormKeyDown(*static_cast<QKeyEvent*>(event));
    return QDialog::eventFilter(watched, event);
}

void TFStatistics2::SetBatchButtonsEnabled(bool enabled)
{
    // Abort and Close stay enabled, so a running batch can still be stopped or the dialog closed.
    for (QToolButton* b : {CompareButton1, TBTeXFormated, SaveToFileTB})
        b->setEnabled(enabled);
}

void TFStatistics2::RunBatch(bool tex)
{
    // Refuses a second batch started from within the first one's event processing.
    if (batchRunning_)
        return;
    // Declared outside the guarded lambda, so the clean-up and the summary see the counts however
    // the lambda ends.
    TBatchCounts counts;
    LSummary->clear();
    RunGuarded(this, context_, [this, tex, &counts] {
        // A request left over from an earlier key is cleared first; otherwise the first check
        // would stop the batch at once.
        BatchAbortRequest() = false;
        batchRunning_ = true;
        SetBatchButtonsEnabled(false);
        // The scope guard runs on every exit from the lambda, including an exception passing to
        // RunGuarded, so the buttons come back and batchRunning_ is cleared.
        const auto cleanUp = qScopeGuard([this, &counts] {
            context_.SetProgress(0);
            // The summary stays where the batch showed its progress, and in the dialog.
            LSummary->setText(BatchSummaryText(counts));
            context_.ShowStatus(QStringLiteral("Statistics batch: ") + LSummary->text());
            SetBatchButtonsEnabled(true);
            batchRunning_ = false;
            BatchAbortRequest() = false;
        });

        const std::string referenceName = DocumentName(context_.ReferenceCaption()).toStdString();
        AppendLines(*Memo1, tex ? BatchTeXHeader(referenceName) : BatchSpreadsheetHeader(referenceName));

        const QDir folder(dlbDirectories->Directory());
        // The folder is listed again here, not taken from flbFiles, so the batch covers the
        // folder's files at this moment.
        const QStringList files = MatchingFiles(folder.path(), edtFileMask->text());
        const qsizetype count = files.size();
        counts.matching = int(count);
        for (qsizetype k = 0; k < count; ++k) {
            // Checked before each file, so an abort lets the current comparison finish and stops
            // before the next one.
            if (BatchAbortRequest()) {
                counts.stopped = true;
                break;
            }
            const QString& name = files[k];
            context_.ShowStatus(QStringLiteral("Statistics batch: file %1 of %2 (%3)").arg(k + 1).arg(count).arg(name));
            const QString path = folder.filePath(name);
            if (!QFileInfo::exists(path)) {
                ++counts.failed;  // gone since the folder was read
                continue;
            }
            // A file of another size is said in its row and counted; no message box stops
            // the batch for it.
            const TOutcome o = CompareWithFile(context_.ReferenceEngine(), path, true, SizeMismatch::Quiet);
            // Picks the counter to increment: measured when there are measures, otherwise skipped
            // for another size, otherwise failed.
            ++(o.measures ? counts.measured : o.otherSize ? counts.skipped : counts.failed);
            const std::string row = name.toStdString();
            const char separator = RegionalDecimalSeparator();
            // CBBold is read per row, so toggling it during a batch changes only the later rows.
            if (tex)
                AppendLines(*Memo1, {o.measures ? BatchTeXRow(row, *o.measures, CBBold->isChecked(), separator)
                                                : TeXFailureRow(row, o.failure)});
            else
                AppendLines(*Memo1, {o.measures ? BatchSpreadsheetRow(row, *o.measures, separator)
                                                : SpreadsheetFailureRow(row, o.failure)});
        }
    });
    // Runs after RunGuarded returns, when the scope guard has already cleared batchRunning_, so
    // the deferred close goes straight to QDialog::reject.
    if (closeRequested_) {
        closeRequested_ = false;
        QDialog::reject();
    }
}

void TFStatistics2::CompareButton1Click() { RunBatch(false); }
void TFStatistics2::TBTeXFormatedClick() { RunBatch(true); }

void TFStatistics2::SaveToFileTBClick()
{
    RunGuarded(this, context_, [this] { SaveResultPane(this, *Memo1); });
}

void TFStatistics2::CleartbClick() { Memo1->clear(); }
// Only raises the flag; the loop notices it before its next file.
void TFStatistics2::tbAbortClick() { BatchAbortRequest() = true; }
// Goes through the overridden reject, so a close during a batch is deferred.
void TFStatistics2::CloseFormTBClick() { reject(); }

void TFStatistics2::reject()
{
    // During a batch, a close becomes an abort plus a note; RunBatch closes once the loop has
    // stopped and cleaned up.
    if (batchRunning_) {
        BatchAbortRequest() = true;
        closeRequested_ = true;
        return;
    }
    QDialog::reject();
}

} // namespace vireo
