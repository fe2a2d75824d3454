/*
 * Builds the modal dialog of the vector median and arithmetic mean filters, and the save dialog it
 * uses for per-pass files. The mask-size slider and its edit mirror each other. Settings() reads
 * the controls once, and Runs() expands the several-runs lists into one FilterSettings per norm
 * and window pair. The new-window choice is kept in QSettings. The free functions turn settings
 * and timings into the captions and status texts the commands show.
 */
#include "VMFDialogF.h"

#include "EditInt.h"
#include "FileFilters.h"
#include "FilterParameters.h"
#include "noiseproc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace vireo {

QString WindowSizeText(int maskSize)
{
    // Example: mask size 2 gives side 5, so the text is "5 × 5".
    const int side = params::WindowSide(maskSize);
    return QStringLiteral("%1 \u00d7 %1").arg(side);
}

namespace {

// The QSettings key under which the new-window choice persists; it is read in the constructor and
// written at every toggle.
const QString kNewWindowKey = QStringLiteral("Filters/ResultInNewWindow");

// A norm's name without its explanation and the word "distance": "L2" of "L2 (Euclidean
// distance)", "Squared Chord" of "Squared Chord Distance".
QString ShortNormName(int norm)
{
    // Keeps the text before the first " (", or the whole name when there is none; the
    // case-insensitive test also removes a trailing " Distance".
    QString name = QString::fromUtf8(NormNames[norm]).section(QStringLiteral(" ("), 0, 0);
    if (name.endsWith(QStringLiteral(" distance"), Qt::CaseInsensitive))
        name.chop(int(std::strlen(" distance")));
    return name;
}

// Items can be checked but not selected, so a click only toggles a check box; each item is owned
// by the list.
QListWidget* CheckList(QWidget* parent, const char* name, const QStringList& items)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::fromUtf8(name));
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return list;
}

// Row indices in ascending order; empty when nothing is checked.
std::vector<int> CheckedRows(const QListWidget& list)
{
    std::vector<int> rows;
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->checkState() == Qt::Checked)
            rows.push_back(i);
    return rows;
}

} // namespace

QString FilterRunName(bool vectorMedian, const FilterSettings& settings)
{
    // Example: vector median, norm "L2 (Euclidean distance)", mask size 2, 3 passes gives "VMF L2
    // 5×5 ×3".
    const QString window = QStringLiteral("%1\u00d7%1").arg(params::WindowSide(settings.maskSize));
    QString name = vectorMedian ? QStringLiteral("VMF %1 %2").arg(ShortNormName(settings.norm), window)
                                : QStringLiteral("AMF %1").arg(window);
    if (settings.passes > 1)
        name += QStringLiteral(" \u00d7%1").arg(settings.passes);
    return name;
}

QString ElapsedTimeText(std::uint32_t ms) { return QStringLiteral(" time:%1 ms").arg(ms); }

void CentreOnScreen(QWidget& widget)
{
    // Before the widget sits on a screen, the primary screen is used; with no screen at all the
    // position is left alone.
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = widget.frameGeometry();
    // Centres the whole frame, title bar included, within the screen area not taken by task bars.
    frame.moveCenter(screen->availableGeometry().center());
    widget.move(frame.topLeft());
}

TFileNameDialog::TFileNameDialog(QWidget* parent, const QString& filter, const QString& fileName,
                                 const QString& defaultExt)
    : QFileDialog(parent), FileName(fileName)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilters(QtNameFilters(filter));
    setDefaultSuffix(defaultExt);
    // A name typed without an extension takes the one of the chosen file type.
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& f) { setDefaultSuffix(ExtensionOf(f)); });
}

bool TFileNameDialog::Execute()
{
    // Each time, the dialog starts at the first filter and that filter's extension, whatever
    // filter was picked last time.
    selectNameFilter(nameFilters().value(0));
    setDefaultSuffix(ExtensionOf(nameFilters().value(0)));
    // Preselects the remembered name; on Cancel, FileName stays as it was.
    selectFile(FileName);
    if (exec() != QDialog::Accepted)
        return false;
    const QString chosen = selectedFiles().value(0);
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}

TFVMF::TFVMF(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FVMF"));
    // A fixed dialog with a title but no buttons in its title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    const auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromUtf8(name));
        return w;
    };

    LMaskSize = new QLabel(QStringLiteral("&Mask Size"), this);
    named(LMaskSize, "LMaskSize");
    TBMaskSize = new QSlider(Qt::Horizontal, this);
    named(TBMaskSize, "TBMaskSize");
    // Page step 1 and a tick per value, so each click or key moves the slider by exactly one mask
    // size.
    TBMaskSize->setRange(params::MaskSize.min, params::MaskSize.max);
    TBMaskSize->setSingleStep(1);
    TBMaskSize->setPageStep(1);
    TBMaskSize->setTickPosition(QSlider::TicksBelow);
    TBMaskSize->setTickInterval(1);
    TBMaskSize->setValue(params::MaskSize.initial);
    TBMaskSize->setMinimumWidth(180);

    EIMAskSize = new TEditInt(this);
    named(EIMAskSize, "EIMAskSize");
    EIMAskSize->MinInt = params::MaskSize.min;
    EIMAskSize->MaxInt = params::MaskSize.max;
    // No change handler is set yet, so this text is validated and becomes the edit's last accepted
    // value, the fallback for any later text that is not a number.
    EIMAskSize->setText(QString::number(params::MaskSize.initial));
    EIMAskSize->setFixedWidth(40);
    LMaskSize->setBuddy(EIMAskSize);
    LWindowSize = new QLabel(WindowSizeText(params::MaskSize.initial), this);
    named(LWindowSize, "LWindowSize");
    LWindowSize->setToolTip(QStringLiteral("The filter window: (2 \u00d7 mask size + 1) pixels a side"));
    // Wide enough for the largest window, so that the dialog keeps its size.
    LWindowSize->setMinimumWidth(LWindowSize->fontMetrics().horizontalAdvance(WindowSizeText(params::MaskSize.max)));

    LNorm = new QLabel(QStringLiteral("&Norm:"), this);
    named(LNorm, "LNorm");
    CBNorm = new QComboBox(this);
    named(CBNorm, "CBNorm");
    CBNorm->setEditable(false);
    // Combo index equals the index into NormNames; Settings() stores it as the norm, and
    // ShortNormName() reads the name back by it.
    for (const char* name : NormNames)
        CBNorm->addItem(QString::fromUtf8(name));
    LNorm->setBuddy(CBNorm);

    LNumberOfPasses = new QLabel(QStringLiteral("Number of &passes:"), this);
    named(LNumberOfPasses, "LNumberOfPasses");
    SENumberOfPasses = new QSpinBox(this);
    named(SENumberOfPasses, "SENumberOfPasses");
    SENumberOfPasses->setRange(params::Passes.min, params::Passes.max);
    SENumberOfPasses->setValue(params::Passes.initial);
    LNumberOfPasses->setBuddy(SENumberOfPasses);

    CBToFile2 = new QCheckBox(QStringLiteral("To &File"), this);
    named(CBToFile2, "CBToFile2");
    FileNameBB = new QPushButton(QStringLiteral("F&ile"), this);
    named(FileNameBB, "FileNameBB");
    // Greyed until To File is checked (CBToFile2Click).
    FileNameBB->setEnabled(false);
    // Not auto-default, so Enter presses OK rather than opening the save dialog.
    FileNameBB->setAutoDefault(false);
    // Owned by the dialog and kept between uses, so the chosen per-pass file name carries over.
    SaveDialog1 = new TFileNameDialog(this, QString::fromUtf8(SaveFilter),
                                      QString::fromUtf8(params::DefaultPassFileName),
                                      QString::fromUtf8(params::DefaultPassFileExtension));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));

    CBTime = new QCheckBox(QStringLiteral("&Time"), this);
    named(CBTime, "CBTime");

    LBeta1 = new QLabel(QStringLiteral("W&eight:"), this);
    named(LBeta1, "LBeta1");
    EBeta1 = new QLineEdit(QStringLiteral("2"), this);
    named(EBeta1, "EBeta1");
    EBeta1->setFixedWidth(40);
    LBeta1->setBuddy(EBeta1);
    LBeta1->setEnabled(false);
    EBeta1->setEnabled(false);

    GBSeveralRuns = new QGroupBox(QStringLiteral("&Several runs, each in a new window"), this);
    named(GBSeveralRuns, "GBSeveralRuns");
    GBSeveralRuns->setCheckable(true);
    GBSeveralRuns->setChecked(false);
    QStringList norms, windows;
    for (const char* name : NormNames)
        norms << QString::fromUtf8(name);
    // Row r stands for mask size MaskSize.min + r; the toggle handler and Runs() convert between
    // the two by that rule.
    for (int m = params::MaskSize.min; m <= params::MaskSize.max; ++m)
        windows << WindowSizeText(m);
    LBNorms = CheckList(GBSeveralRuns, "LBNorms", norms);
    LBMaskSizes = CheckList(GBSeveralRuns, "LBMaskSizes", windows);
    LBNorms->setToolTip(QStringLiteral("The norms to run; each with every checked window"));
    LBMaskSizes->setToolTip(QStringLiteral("The windows to run; each with every checked norm"));
    auto* normsLabel = new QLabel(QStringLiteral("N&orms:"), GBSeveralRuns);
    normsLabel->setBuddy(LBNorms);
    auto* windowsLabel = new QLabel(QStringLiteral("&Windows:"), GBSeveralRuns);
    windowsLabel->setBuddy(LBMaskSizes);
    {
        // Both lists get the height of the longer one's rows (ten windows, 3 × 3 to 21 × 21), so
        // every row shows without scrolling; the height assumes all rows are as tall as the first
        // norm row.
        const int rows = std::max(LBNorms->count(), LBMaskSizes->count());
        const int height = LBNorms->sizeHintForRow(0) * rows + 2 * LBNorms->frameWidth();
        for (QListWidget* list : {LBNorms, LBMaskSizes})
            list->setFixedHeight(height);
        auto* lists = new QGridLayout(GBSeveralRuns);
        lists->addWidget(normsLabel, 0, 0);
        lists->addWidget(windowsLabel, 0, 1);
        lists->addWidget(LBNorms, 1, 0);
        lists->addWidget(LBMaskSizes, 1, 1);
    }

    // Several runs start from the norm and window chosen above.
    connect(GBSeveralRuns, &QGroupBox::toggled, this, [this](bool on) {
        if (!on)
            return;
        if (CheckedRows(*LBNorms).empty())
            LBNorms->item(CBNorm->currentIndex())->setCheckState(Qt::Checked);
        if (CheckedRows(*LBMaskSizes).empty())
            LBMaskSizes->item(TBMaskSize->value() - params::MaskSize.min)->setCheckState(Qt::Checked);
    });

    CBNewWindow = new QCheckBox(QStringLiteral("&Result in a new window"), this);
    named(CBNewWindow, "CBNewWindow");
    CBNewWindow->setToolTip(QStringLiteral("Keep the image as it is and open the result as a new document"));
    // The choice is written at every toggle, so it is kept even when the dialog is cancelled.
    CBNewWindow->setChecked(QSettings().value(kNewWindowKey, false).toBool());
    connect(CBNewWindow, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(kNewWindowKey, on); });

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    named(OKBtn, "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    named(CancelBtn, "CancelBtn");
    CancelBtn->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(LMaskSize, 0, 0, 1, 4);
    grid->addWidget(TBMaskSize, 1, 0, 1, 2);
    grid->addWidget(EIMAskSize, 1, 2);
    grid->addWidget(LWindowSize, 1, 3);
    grid->addWidget(LNorm, 2, 0, 1, 4);
    grid->addWidget(CBNorm, 3, 0, 1, 4);
    grid->addWidget(LNumberOfPasses, 4, 0);
    grid->addWidget(SENumberOfPasses, 4, 1, 1, 3);
    grid->addWidget(CBToFile2, 5, 0);
    grid->addWidget(FileNameBB, 5, 1, 1, 3);
    grid->addWidget(CBTime, 6, 0);
    grid->addWidget(LBeta1, 7, 0);
    grid->addWidget(EBeta1, 7, 1, 1, 3, Qt::AlignLeft);
    grid->addWidget(CBNewWindow, 8, 0, 1, 4);
    grid->addWidget(GBSeveralRuns, 9, 0, 1, 4);
    // Only column 1 stretches, so the slider and the spin box take any extra width.
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized; the minimum width of the
    // window label keeps that size from changing with the mask size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The edit's initial text has been validated; from here on the form's own handler
    // mirrors the track bar, whose range does the clamping.
    EIMAskSize->SetOnChange([this] { EIMAskSizeChange(); });
    // The loop ends: slider change → edit SetValue → EIMAskSizeChange → slider setValue with the
    // same value, which emits no further valueChanged.
    connect(TBMaskSize, &QSlider::valueChanged, this, &TFVMF::TBMaskSizeChange);
    connect(CBToFile2, &QCheckBox::toggled, this, &TFVMF::CBToFile2Click);
    connect(FileNameBB, &QPushButton::clicked, this, &TFVMF::FileNameBBClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after the connections, so the initial norm goes through the same path as a user's
    // choice.
    FormCreate();
}

void TFVMF::FormCreate() { CBNorm->setCurrentIndex(params::Norm.initial); }

void TFVMF::TBMaskSizeChange()
{
    // SetValue clamps to the edit's limits, which equal the slider's range.
    EIMAskSize->SetValue(TBMaskSize->value());
    LWindowSize->setText(WindowSizeText(TBMaskSize->value()));
}

// Text that is not a number moves the slider to the edit's last accepted value, the initial mask
// size, because the form's handler bypasses validation. An out-of-range number is clamped by the
// slider, and when the slider moves as a result, TBMaskSizeChange writes the clamped value back
// into the edit.
void TFVMF::EIMAskSizeChange() { TBMaskSize->setValue(EIMAskSize->Value()); }

void TFVMF::CBToFile2Click() { FileNameBB->setEnabled(CBToFile2->isChecked()); }

// The result is not needed: FileName changes only when the user confirms.
void TFVMF::FileNameBBClick() { SaveDialog1->Execute(); }

FilterSettings TFVMF::Settings() const
{
    // Commits text still being typed in the spin box, for instance when Enter presses OK while it
    // has focus.
    SENumberOfPasses->interpretText();
    FilterSettings s;
    s.passes = SENumberOfPasses->value();
    s.norm = static_cast<std::uint8_t>(CBNorm->currentIndex());
    s.maskSize = static_cast<std::uint8_t>(TBMaskSize->value());
    s.toFile = CBToFile2->isChecked();
    s.fileName = SaveDialog1->FileName.toStdString();
    // Example: "Output" becomes "Output." followed by DefaultPassFileExtension.
    if (ExtractFileExt(s.fileName).empty())
        s.fileName += std::string(".") + params::DefaultPassFileExtension;
    return s;
}

std::vector<FilterSettings> TFVMF::Runs() const
{
    if (!GBSeveralRuns->isChecked())
        return {Settings()};
    const FilterSettings base = Settings();
    // Without norms (arithmetic mean), a single entry, the combo's norm, so each checked window
    // runs once.
    const std::vector<int> norms = normsUsed_ ? CheckedRows(*LBNorms) : std::vector<int>{base.norm};
    std::vector<FilterSettings> runs;
    // Norm outer, window inner: norm rows 0 and 2 with window rows 1 and 3 give (0,1), (0,3),
    // (2,1), (2,3).
    for (const int norm : norms)
        for (const int row : CheckedRows(*LBMaskSizes)) {
            FilterSettings s = base;
            s.norm = static_cast<std::uint8_t>(norm);
            s.maskSize = static_cast<std::uint8_t>(params::MaskSize.min + row);
            runs.push_back(s);
        }
    return runs;
}

void TFVMF::UseNorms(bool used)
{
    normsUsed_ = used;
    CBNorm->setEnabled(used);
    // The group box greys and restores its lists itself; a list greyed here stays greyed
    // until it is used again.
    LBNorms->setEnabled(used && GBSeveralRuns->isChecked());
    LBNorms->setAttribute(Qt::WA_ForceDisabled, !used);
}

bool TFVMF::ResultsInNewWindows() const { return GBSeveralRuns->isChecked() || CBNewWindow->isChecked(); }

void TFVMF::showEvent(QShowEvent* event)
{
    // Centres again at every show, so the dialog returns to the middle even after the user has
    // moved it.
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

} // namespace vireo
