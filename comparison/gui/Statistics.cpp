/*
 * Builds the statistics dialog and runs its comparisons. Each compare button hands the reference
 * engine from the shared context to a comparison against the document chosen in ComboBox1 or
 * against files the user picks. The measures are appended to Memo1 as plain blocks, TeX rows or
 * spreadsheet rows. Every comparison goes through Run, which keeps a nesting count in comparing_.
 * Because the work processes events, Escape and close requests can arrive during it; they become
 * an abort flag on the engine or a deferred close. FormActivate refills the target list whenever
 * the dialog becomes active, and the difference factor is kept in QSettings between runs.
 */
#include "Statistics.h"

#include "Difference.h"
#include "ImageEnProcColor.h"
#include "StatisticsSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace vireo {

namespace {

// Settings key under which SEDiffScale's value is read at construction and written on each change.
const QString kDiffScaleKey = QStringLiteral("Statistics/DifferenceScale");

// Creates a dialog button with autoDefault off, so Enter does not press a button merely because it
// has focus.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFStatistics::TFStatistics(TStatisticsContext& context, QWidget* parent) : QDialog(parent), context_(context)
{
    setObjectName(QStringLiteral("FStatistics"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    resize(500, 424);
    setMinimumSize(480, 300);  // resizing below snaps back here

    GroupBox1 = new QGroupBox(QStringLiteral("Target Image:"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Editable so a document name can be typed, but NoInsert keeps typed text out of the list;
    // SelectedTarget then looks the text up and gets -1 when it names no entry.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    auto* targetLayout = new QVBoxLayout(GroupBox1);
    targetLayout->addWidget(ComboBox1);

    // Creates GroupBox2 and Memo1 through its reference parameters; both must be set before the
    // layout below uses them.
    MakeResultsPane(this, GroupBox2, Memo1);

    BCompare = MakeButton(this, "BCompare", QStringLiteral("Com&pare"));
    Button2 = MakeButton(this, "Button2", QStringLiteral("CompF"));
    Button1 = MakeButton(this, "Button1", QStringLiteral("Clea&r"));
    BitBtn1 = MakeButton(this, "BitBtn1", QStringLiteral("&Close"));
    BitBtn2 = MakeButton(this, "BitBtn2", QStringLiteral("&F1"));
    BitBtn3 = MakeButton(this, "BitBtn3", QStringLiteral("F2"));
    BitBtn5 = MakeButton(this, "BitBtn5", QStringLiteral("F3"));
    BitBtn4 = MakeButton(this, "BitBtn4", QStringLiteral("Save"));
    BDifference = MakeButton(this, "BDifference", QStringLiteral("&Difference image"));
    BDifference->setToolTip(QStringLiteral("A new image of |original - target| in every channel, amplified by "
                                           "the factor below"));
    SEDiffScale = new QSpinBox(this);
    SEDiffScale->setObjectName(QStringLiteral("SEDiffScale"));
    // The minimum, AutoDifferenceScale, is shown as the special text "Auto", since QSpinBox shows
    // specialValueText only at its minimum.
    SEDiffScale->setRange(imageops::AutoDifferenceScale, imageops::MaxDifferenceScale);
    SEDiffScale->setSpecialValueText(QStringLiteral("Auto"));
    SEDiffScale->setPrefix(QStringLiteral("\u00d7"));
    SEDiffScale->setToolTip(QStringLiteral("Amplification of the differences; Auto makes the largest one white"));
    // Restores the last factor, or Auto when none is stored; the valueChanged connection is made
    // only at the end of the constructor, so this initial value is not written back.
    SEDiffScale->setValue(QSettings().value(kDiffScaleKey, imageops::AutoDifferenceScale).toInt());

    // The caption needs "&&" because a single "&" would mark a mnemonic.
    CBPerceptual = new QCheckBox(QStringLiteral("SSIM && DE2000"), this);
    CBPerceptual->setObjectName(QStringLiteral("CBPerceptual"));
    CBPerceptual->setToolTip(QStringLiteral("Also the structural similarity and the mean CIEDE2000 colour "
                                            "difference, on a line of their own"));

    // Tooltips only where the hints are meant to be seen; the others' hints stay as status tips.
    Button2->setToolTip(QStringLiteral("Compare (Formatted)"));
    BitBtn2->setToolTip(QStringLiteral("Not Formatted"));
    BitBtn3->setToolTip(QStringLiteral("Formatted"));
    BitBtn5->setToolTip(QStringLiteral("Formated (Excel)"));
    Button1->setStatusTip(QStringLiteral("Clear results"));
    BitBtn1->setStatusTip(QStringLiteral("Close this Fortm"));
    BitBtn4->setStatusTip(QStringLiteral("Save Results to file"));

    QStyle* s = style();
    BitBtn1->setIcon(s->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn2->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    BitBtn3->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    BitBtn5->setIcon(s->standardIcon(QStyle::SP_FileIcon));
    BitBtn4->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));

    auto* buttons = new QVBoxLayout;
    // Top to bottom: the two target comparisons, the difference image and its factor, the
    // perceptual check box and the three file comparisons; the stretch pushes Clear, Save and
    // Close to the bottom.
    for (QPushButton* b : {BCompare, Button2})
        buttons->addWidget(b);
    buttons->addSpacing(12);
    buttons->addWidget(BDifference);
    buttons->addWidget(SEDiffScale);
    buttons->addSpacing(12);
    buttons->addWidget(CBPerceptual);
    for (QPushButton* b : {BitBtn2, BitBtn3, BitBtn5})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton* b : {Button1, BitBtn4, BitBtn1})
        buttons->addWidget(b);

    auto* left = new QVBoxLayout;
    left->addWidget(GroupBox1);
    left->addWidget(GroupBox2, 1);
    // The left column, with the results pane given stretch 1 inside it, takes all extra width; the
    // button column keeps its natural width.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(BCompare, &QPushButton::clicked, this, &TFStatistics::BCompareClick);
    connect(Button2, &QPushButton::clicked, this, &TFStatistics::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TFStatistics::Button1Click);
    // Close goes through the overridden reject, so pressing it during a comparison only marks the
    // dialog to close when the comparison ends.
    connect(BitBtn1, &QPushButton::clicked, this, &TFStatistics::reject);
    connect(BitBtn2, &QPushButton::clicked, this, &TFStatistics::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TFStatistics::BitBtn3Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TFStatistics::BitBtn5Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TFStatistics::BitBtn4Click);
    connect(BDifference, &QPushButton::clicked, this, &TFStatistics::BDifferenceClick);
    // Every change of the factor is stored at once, so a later dialog opens with it.
    connect(SEDiffScale, &QSpinBox::valueChanged, this, [](int scale) { QSettings().setValue(kDiffScaleKey, scale); });
}

TFStatistics::~TFStatistics() = default;

QString TFStatistics::ReferenceName() const { return DocumentName(context_.ReferenceCaption()); }

void TFStatistics::AppendPerceptualLine(const TOutcome& outcome, bool tex)
{
    // Adds nothing when the box is unchecked or the comparison produced no measures; for TeX the
    // line is prefixed with "%" so it stays a TeX comment.
    if (CBPerceptual->isChecked() && outcome.measures)
        AppendLines(*Memo1, {(tex ? "% " : "") + PerceptualLine(*outcome.measures, RegionalDecimalSeparator())});
}

void TFStatistics::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Refreshes the target list each time the dialog gains activation, so documents opened or
    // closed elsewhere appear in it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFStatistics::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centres only on the first show; later shows keep wherever the user moved the dialog.
    if (!centred_) {
        centred_ = true;
        // move takes the top-left corner, so subtracting the dialog's own centre puts both centres
        // together: on a 1920×1040 screen area at the origin with the 500×424 start size, the
        // centres are (959, 519) and (249, 211) and the corner goes to (710, 308).
        if (QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

void TFStatistics::FormActivate()
{
    QStringList names;
    for (const QString& caption : context_.DocumentCaptions())
        names << DocumentName(caption);
    // Coming back from a message or a file dialog, the documents are the ones listed: the
    // user's choice of target stands.
    QStringList listed;
    for (int i = 0; i < ComboBox1->count(); ++i)
        listed << ComboBox1->itemText(i);
    // An empty document list never counts as unchanged, so the box is cleared, which also drops
    // any typed text.
    if (listed == names && !names.isEmpty())
        return;
    ComboBox1->clear();
    ComboBox1->addItems(names);
    // Selects the first document; with none, index -1 leaves no target and the compare buttons do
    // nothing.
    ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
}

int TFStatistics::SelectedTarget() const
{
    const QString text = ComboBox1->currentText();
    const int current = ComboBox1->currentIndex();
    // The current index is trusted only while the edit text still matches its entry; typed text is
    // looked up exactly and case-sensitively, so with entries "a" and "b", typing "B" gives -1.
    if (current >= 0 && ComboBox1->itemText(current) == text)
        return current;
    return ComboBox1->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

void TFStatistics::keyPressEvent(QKeyEvent* event)
{
    // During a comparison Escape abandons it instead of closing the dialog.
    if (event->key() == Qt::Key_Escape && Comparing()) {
        // Raises the reference engine's EscFlag and accepts the event, so QDialog's own Escape
        // handling, which would reject, does not run.
        context_.ReferenceEngine().EscFlag = true;
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFStatistics::reject()
{
    if (Comparing()) {
        // A close arriving from within a running comparison's event processing is only recorded;
        // Run performs it once the count is back to zero.
        closeRequested_ = true;
        return;
    }
    QDialog::reject();
}

void TFStatistics::Run(const std::function<void()>& work)
{
    // A counter rather than a flag: a click handled while one comparison processes events can
    // start another, and only the outermost Run, when the count returns to zero, performs a
    // requested close.
    ++comparing_;
    RunGuarded(this, context_, work);
    if (--comparing_ == 0 && closeRequested_) {
        closeRequested_ = false;
        QDialog::reject();
    }
}

void TFStatistics::BCompareClick()
{
    const int target = SelectedTarget();
    // With -1 there is no selection, or the typed text names no document, and nothing runs.
    if (target < 0)
        return;
    Run([this, target] {
        // QStringList::value gives an empty string if target no longer indexes the documents.
        const QString targetCaption = context_.DocumentCaptions().value(target);
        // SizeMismatch::Announce is passed here, unlike the quiet batch dialog; the perceptual
        // measures are requested only while CBPerceptual is checked.
        const TOutcome o = CompareWithImage(context_.ReferenceEngine(), context_.DocumentImage(target), false,
                                            SizeMismatch::Announce, CBPerceptual->isChecked());
        context_.SetProgress(0);
        const std::string heading = (context_.ReferenceCaption() + QStringLiteral(" & ") + targetCaption).toStdString();
        // Without measures the comparison failed; the failure block keeps the heading so the pane
        // still shows which pair was tried.
        AppendLines(*Memo1, o.measures ? PlainBlock(heading, *o.measures, RegionalDecimalSeparator())
                                       : PlainFailureBlock(heading, o.failure));
        AppendPerceptualLine(o, false);
    });
}

void TFStatistics::Button2Click()
{
    const int target = SelectedTarget();
    if (target < 0)
        return;
    Run([this, target] {
        const std::string targetName = DocumentName(context_.DocumentCaptions().value(target)).toStdString();
        const TOutcome o = CompareWithImage(context_.ReferenceEngine(), context_.DocumentImage(target), false,
                                            SizeMismatch::Announce, CBPerceptual->isChecked());
        // Each click builds a fresh TeX header before its single row, so repeated clicks give
        // repeated headers.
        TTextLines lines = TeXHeader(ReferenceName().toStdString());
        lines.push_back(o.measures ? TeXRow(targetName, *o.measures, RegionalDecimalSeparator())
                                   : TeXFailureRow(targetName, o.failure));
        AppendLines(*Memo1, lines);
        AppendPerceptualLine(o, true);
        context_.SetProgress(0);
    });
}

void TFStatistics::CompareWithFiles(FileOutput output)
{
    Run([this, output] {
        const std::string referenceName = ReferenceName().toStdString();
        // Plain output has no header; TeX and spreadsheet output get one before the files are
        // chosen, shared by every row this run appends.
        if (output == FileOutput::TeX)
            AppendLines(*Memo1, TeXHeader(referenceName));
        else if (output == FileOutput::Spreadsheet)
            AppendLines(*Memo1, SpreadsheetHeader(referenceName));
        const QStringList files = context_.ChooseImageFiles();
        for (const QString& file : files) {
            // Chosen names that do not exist are skipped without a row.
            if (!QFileInfo::exists(file))
                continue;
            const TOutcome o = CompareWithFile(context_.ReferenceEngine(), file, false, SizeMismatch::Announce,
                                               CBPerceptual->isChecked());
            // TeX and spreadsheet rows use the bare file name; the plain heading below uses the
            // full path.
            const std::string name = QFileInfo(file).fileName().toStdString();
            const char separator = RegionalDecimalSeparator();
            switch (output) {
            case FileOutput::Plain: {
                const std::string heading = (context_.ReferenceCaption() + QStringLiteral(" & ") + file).toStdString();
                AppendLines(*Memo1, o.measures ? PlainBlock(heading, *o.measures, separator)
                                               : PlainFailureBlock(heading, o.failure));
                break;
            }
            case FileOutput::TeX:
                AppendLines(*Memo1, {o.measures ? TeXRow(name, *o.measures, separator) : TeXFailureRow(name, o.failure)});
                break;
            case FileOutput::Spreadsheet:
                AppendLines(*Memo1, {o.measures ? SpreadsheetRow(name, *o.measures, separator)
                                                : SpreadsheetFailureRow(name, o.failure)});
                break;
            }
            // Only TeX output prefixes the perceptual line with "%".
            AppendPerceptualLine(o, output == FileOutput::TeX);
            context_.SetProgress(0);
        }
    });
}

void TFStatistics::BDifferenceClick()
{
    const int target = SelectedTarget();
    if (target < 0)
        return;
    // The factor is read at click time; the Auto minimum is passed through as it stands.
    Run([this, target] { context_.ShowDifference(target, SEDiffScale->value()); });
}

// The three file buttons differ only in the output layout they request.
void TFStatistics::BitBtn2Click() { CompareWithFiles(FileOutput::Plain); }
void TFStatistics::BitBtn3Click() { CompareWithFiles(FileOutput::TeX); }
void TFStatistics::BitBtn5Click() { CompareWithFiles(FileOutput::Spreadsheet); }

void TFStatistics::Button1Click() { Memo1->clear(); }

void TFStatistics::BitBtn4Click()
{
    // Saving is guarded but not counted by Run, so Comparing stays false and a close is not
    // deferred while the save runs.
    RunGuarded(this, context_, [this] { SaveResultPane(this, *Memo1); });
}

} // namespace vireo
