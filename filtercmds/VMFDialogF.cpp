#include "VMFDialogF.h"

#include "EditInt.h"
#include "FileFilters.h"
#include "FilterParameters.h"
#include "noiseproc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vireo {

QString WindowSizeText(int maskSize)
{
    const int side = params::WindowSide(maskSize);
    return QStringLiteral("%1 \u00d7 %1").arg(side);
}

QString ElapsedTimeText(std::uint32_t ms) { return QStringLiteral(" time:%1 ms").arg(ms); }

void CentreOnScreen(QWidget& widget)
{
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = widget.frameGeometry();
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
    selectNameFilter(nameFilters().value(0));
    setDefaultSuffix(ExtensionOf(nameFilters().value(0)));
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

    LMaskSize = new QLabel(QStringLiteral("Mask Size"), this);
    named(LMaskSize, "LMaskSize");
    TBMaskSize = new QSlider(Qt::Horizontal, this);
    named(TBMaskSize, "TBMaskSize");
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
    EIMAskSize->setText(QString::number(params::MaskSize.initial));
    EIMAskSize->setFixedWidth(40);
    LWindowSize = new QLabel(WindowSizeText(params::MaskSize.initial), this);
    named(LWindowSize, "LWindowSize");
    LWindowSize->setToolTip(QStringLiteral("The filter window: (2 \u00d7 mask size + 1) pixels a side"));
    // Wide enough for the largest window, so that the dialog keeps its size.
    LWindowSize->setMinimumWidth(LWindowSize->fontMetrics().horizontalAdvance(WindowSizeText(params::MaskSize.max)));

    LNorm = new QLabel(QStringLiteral("Norm:"), this);
    named(LNorm, "LNorm");
    CBNorm = new QComboBox(this);
    named(CBNorm, "CBNorm");
    CBNorm->setEditable(false);
    for (const char* name : NormNames)
        CBNorm->addItem(QString::fromUtf8(name));
    LNorm->setBuddy(CBNorm);

    LNumberOfPasses = new QLabel(QStringLiteral("Number of passes:"), this);
    named(LNumberOfPasses, "LNumberOfPasses");
    SENumberOfPasses = new QSpinBox(this);
    named(SENumberOfPasses, "SENumberOfPasses");
    SENumberOfPasses->setRange(params::Passes.min, params::Passes.max);
    SENumberOfPasses->setValue(params::Passes.initial);
    LNumberOfPasses->setBuddy(SENumberOfPasses);

    CBToFile2 = new QCheckBox(QStringLiteral("To File"), this);
    named(CBToFile2, "CBToFile2");
    FileNameBB = new QPushButton(QStringLiteral("File"), this);
    named(FileNameBB, "FileNameBB");
    FileNameBB->setEnabled(false);
    FileNameBB->setAutoDefault(false);
    SaveDialog1 = new TFileNameDialog(this, QString::fromUtf8(SaveFilter),
                                      QString::fromUtf8(params::DefaultPassFileName),
                                      QString::fromUtf8(params::DefaultPassFileExtension));
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));

    CBTime = new QCheckBox(QStringLiteral("Time"), this);
    named(CBTime, "CBTime");

    LBeta1 = new QLabel(QStringLiteral("Weight:"), this);
    named(LBeta1, "LBeta1");
    EBeta1 = new QLineEdit(QStringLiteral("2"), this);
    named(EBeta1, "EBeta1");
    EBeta1->setFixedWidth(40);
    LBeta1->setEnabled(false);
    EBeta1->setEnabled(false);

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
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The edit's initial text has been validated; from here on the form's own handler
    // mirrors the track bar, whose range does the clamping.
    EIMAskSize->SetOnChange([this] { EIMAskSizeChange(); });
    connect(TBMaskSize, &QSlider::valueChanged, this, &TFVMF::TBMaskSizeChange);
    connect(CBToFile2, &QCheckBox::toggled, this, &TFVMF::CBToFile2Click);
    connect(FileNameBB, &QPushButton::clicked, this, &TFVMF::FileNameBBClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    FormCreate();
}

void TFVMF::FormCreate() { CBNorm->setCurrentIndex(params::Norm.initial); }

void TFVMF::TBMaskSizeChange()
{
    EIMAskSize->SetValue(TBMaskSize->value());
    LWindowSize->setText(WindowSizeText(TBMaskSize->value()));
}

void TFVMF::EIMAskSizeChange() { TBMaskSize->setValue(EIMAskSize->Value()); }

void TFVMF::CBToFile2Click() { FileNameBB->setEnabled(CBToFile2->isChecked()); }

void TFVMF::FileNameBBClick() { SaveDialog1->Execute(); }

FilterSettings TFVMF::Settings() const
{
    SENumberOfPasses->interpretText();
    FilterSettings s;
    s.passes = SENumberOfPasses->value();
    s.norm = static_cast<std::uint8_t>(CBNorm->currentIndex());
    s.maskSize = static_cast<std::uint8_t>(TBMaskSize->value());
    s.toFile = CBToFile2->isChecked();
    s.fileName = SaveDialog1->FileName.toStdString();
    if (ExtractFileExt(s.fileName).empty())
        s.fileName += std::string(".") + params::DefaultPassFileExtension;
    return s;
}

void TFVMF::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

} // namespace vireo
