/*
 * Builds and runs the modal dialog that gathers one noise run: model, channels, up to four
 * percentages and a sigma. Each slider is paired with a TEditInt. Edits move their sliders, and
 * the slider handlers write back and apply the lock and sum caps. CBNoiseTypeChange and
 * CBlockClick enable the rows the current model and lock allow, then ShowCaptions labels them.
 * ShowMeaning refreshes the explanation and the estimated share of pixels hit through NoiseMeaning
 * and NoiseHitShare. Settings turns the controls into a NoiseSettings, and accept refuses a
 * Gaussian run whose sigma does not parse.
 */
#include "Add_noise_dlg.h"

#include "EditInt.h"
#include "NoiseModels.h"
#include "VMFDialogF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <stdexcept>

namespace vireo {

namespace {

// The picture beside a channel entry: the colours the noise may take there.
QIcon ChannelIcon(const QList<QColor>& stripes)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    const int n = int(stripes.size());
    for (int i = 0; i < n; ++i) {
        p.setBrush(stripes[i]);
        // Stripe i starts at 1 + i*14/n, and the last stripe also takes the 14 % n leftover
        // pixels; with n = 2 the stripes are 7 wide at x = 1 and x = 8.
        p.drawRect(1 + i * 14 / n, 1, 14 / n + (i == n - 1 ? 14 % n : 0), 14);
    }
    // The frame is drawn last so that it lies over the stripes.
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

QIcon ColorNoise2Icon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // (x + y) % 3 shifts the colours by one each row, so every row and every column holds
            // all three.
            p.setBrush(colours[(x + y) % 3]);
            p.drawRect(1 + x * 5, 1 + y * 5, 5, 5);
        }
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}

QSlider* MakeSlider(QWidget* parent, const char* name, const QString& hint)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromUtf8(name));
    // Percent from 0 to 100; for the Gaussian model the same slider carries sigma, which TBPChange
    // copies into ESigma.
    s->setRange(0, 100);
    s->setPageStep(5);
    s->setTickInterval(5);
    s->setTickPosition(QSlider::TicksBelow);
    s->setValue(0);
    s->setToolTip(hint);
    s->setMinimumWidth(220);
    return s;
}

TEditInt* MakeEdit(QWidget* parent, const char* name)
{
    auto* e = new TEditInt(parent);
    e->setObjectName(QString::fromUtf8(name));
    // The edit accepts the same 0..100 range as its slider.
    e->MinInt = 0;
    e->MaxInt = 100;
    e->setText(QStringLiteral("0"));
    e->setFixedWidth(48);
    return e;
}

void Enable(bool on, std::initializer_list<QWidget*> widgets)
{
    for (QWidget* w : widgets)
        w->setEnabled(on);
}

const QString kBlackNoiseRatio = QStringLiteral("Black Noise Ratio");

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text = {})
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

const QString kNewWindowKey = QStringLiteral("Noise/ResultInNewWindow");

// A share as a percentage to one decimal, the decimal left out when it is 0.
QString Percent(double share)
{
    // Works in tenths of a percent: 0.1234 gives 123 tenths, shown as "12.3"; 0.25 gives 250,
    // shown as "25" with no decimal.
    const double tenths = std::round(share * 1000);
    return QLocale().toString(tenths / 10, 'f', std::fmod(tenths, 10) == 0 ? 0 : 1);
}

} // namespace

std::optional<double> NoiseHitShare(const NoiseSettings& s)
{
    // Model 2 fixes its channel mode, so its share is p itself.
    if (s.type == NoiseImpulsive2)
        return std::clamp(s.p, 0.0, 1.0);
    // No applicable channel, such as index -1 after Color Noise 2 is removed: the estimate is
    // absent and ShowMeaning shows no total.
    if (!ChannelModeApplies(s.type, s.mode))
        return std::nullopt;
    // The chance that one test hits: Gaussian touches every test, uniform uses p, and impulsive
    // adds white and black, capped at 1.
    const double perTest = s.type == NoiseGaussian  ? 1.0
                           : s.type == NoiseUniform ? std::clamp(s.p, 0.0, 1.0)
                                                    : std::min(1.0, std::clamp(s.p, 0.0, 1.0) + std::clamp(s.p1, 0.0, 1.0));
    // Colour mode tests the three channels independently, and a pixel counts as hit if any channel
    // is; with a per-test share of 0.1 this gives 1 - 0.9^3 = 0.271. Every other mode makes one
    // test per pixel.
    return s.mode == ChannelColor ? 1 - std::pow(1 - perTest, 3) : perTest;
}

QString NoiseMeaning(int type, int mode)
{
    if (type == NoiseImpulsive2)
        return QStringLiteral("p is the chance of each pixel being hit; p1, p2 and p3 are the shares of the hits "
                              "that turn only red, green or blue white or black, and the rest turn the whole pixel.");
    if (!ChannelModeApplies(type, mode))
        return QStringLiteral("Choose the channels the noise goes to.");
    const QString what = type == NoiseUniform    ? QStringLiteral("takes a random level")
                         : type == NoiseGaussian ? QStringLiteral("gets a Gaussian deviate added")
                                                 : QStringLiteral("turns white or black");
    switch (mode) {
    case ChannelAchromatic:
        return type == NoiseGaussian
                   ? QStringLiteral("Every pixel gets one deviate, the same in its three channels.")
                   : QStringLiteral("Percentages are per pixel: a hit pixel %1 in all three channels alike.").arg(what);
    case ChannelColor:
        return type == NoiseGaussian
                   ? QStringLiteral("Every channel of every pixel gets a deviate of its own.")
                   : QStringLiteral("Percentages are per channel: each channel of a pixel is tested on its own and %1.")
                         .arg(what);
    case ChannelColor2:
        return QStringLiteral("Percentages are per pixel: a hit pixel takes three random levels, one per channel.");
    // Any mode not named above, such as the single-channel entries, gets the single-channel
    // wording.
    default:
        return type == NoiseGaussian ? QStringLiteral("Every pixel gets a deviate in that channel only.")
                                     : QStringLiteral("Percentages are per pixel: a hit pixel %1 in that channel only.")
                                           .arg(what);
    }
}

QString NoiseRunName(const NoiseSettings& s)
{
    const QString model = QString::fromUtf8(NoiseModelName(s.type));
    switch (s.type) {
    // Gaussian shows sigma, impulsive shows the white and black percentages, and every other model
    // shows p alone.
    case NoiseGaussian: return QStringLiteral("%1 \u03c3 %2").arg(model, QLocale().toString(s.sigma));
    case NoiseImpulsive:
        return QStringLiteral("%1 %2 % white %3 % black").arg(model, Percent(s.p), Percent(s.p1));
    default: return QStringLiteral("%1 %2 %").arg(model, Percent(s.p));
    }
}

TFAddNoiseDLG::TFAddNoiseDLG(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FAddNoiseDLG"));
    setWindowTitle(QStringLiteral("Add Noise"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    CBNoiseType = new QComboBox(this);
    CBNoiseType->setObjectName(QStringLiteral("CBNoiseType"));
    CBNoiseType->setEditable(false);
    // Item order must match the noise type constants, because NoiseType returns the current index
    // and compares it with them.
    CBNoiseType->addItems({QStringLiteral("Uniforn"), QStringLiteral("Gaussian"), QStringLiteral("Impulsive"),
                           QStringLiteral("Impulsive Model 2")});

    CBNoiseChannel = new QComboBox(this);
    CBNoiseChannel->setObjectName(QStringLiteral("CBNoiseChannel"));
    CBNoiseChannel->setEditable(false);
    // Item order gives the channel mode that ShowMeaning and Settings read from the current index.
    CBNoiseChannel->addItem(ChannelIcon({QColor(40, 40, 40), QColor(128, 128, 128), QColor(230, 230, 230)}),
                            QStringLiteral("Achromatic Noise"));
    CBNoiseChannel->addItem(ChannelIcon({Qt::red, Qt::green, Qt::blue}), QStringLiteral("Color Noise"));
    CBNoiseChannel->addItem(ChannelIcon({Qt::red}), QStringLiteral("Red Channel"));
    CBNoiseChannel->addItem(ChannelIcon({Qt::green}), QStringLiteral("Green Channel"));
    CBNoiseChannel->addItem(ChannelIcon({Qt::blue}), QStringLiteral("Blue Channel"));

    TBP = MakeSlider(this, "TBP", QStringLiteral("Noise Ratio"));
    EIP = MakeEdit(this, "EIP");
    // Starts at InitialSigma and stays hidden until the Gaussian model is chosen.
    ESigma = new QLineEdit(QString::number(InitialSigma), this);
    ESigma->setObjectName(QStringLiteral("ESigma"));
    ESigma->setFixedWidth(48);
    ESigma->setVisible(false);
    TBP1 = MakeSlider(this, "TBP1", kBlackNoiseRatio);
    EIP1 = MakeEdit(this, "EIP1");
    TBP2 = MakeSlider(this, "TBP2", kBlackNoiseRatio);
    EIP2 = MakeEdit(this, "EIP2");
    TBP3 = MakeSlider(this, "TBP3", kBlackNoiseRatio);
    EIP3 = MakeEdit(this, "EIP3");
    // The extra rows start disabled; CBNoiseTypeChange enables the ones a model reads.
    Enable(false, {TBP1, EIP1, TBP2, EIP2, TBP3, EIP3});

    CBlock = new QCheckBox(QStringLiteral("Lock sliders"), this);
    CBlock->setObjectName(QStringLiteral("CBlock"));
    // The lock starts on but stays disabled until an impulsive model is chosen.
    CBlock->setChecked(true);
    CBlock->setEnabled(false);

    LMeaning = new QLabel(this);
    LMeaning->setObjectName(QStringLiteral("LMeaning"));
    LMeaning->setWordWrap(true);
    LTotal = new QLabel(this);
    LTotal->setObjectName(QStringLiteral("LTotal"));
    CBNewWindow = new QCheckBox(QStringLiteral("&Result in a new window"), this);
    CBNewWindow->setObjectName(QStringLiteral("CBNewWindow"));
    CBNewWindow->setToolTip(QStringLiteral("Keep the image as it is and open the noisy copy as a new document"));
    // Stored through QSettings on every toggle, so the choice carries over to later dialogs.
    CBNewWindow->setChecked(QSettings().value(kNewWindowKey, false).toBool());
    connect(CBNewWindow, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(kNewWindowKey, on); });

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);

    LP = MakeLabel(this, "LP");
    LP1 = MakeLabel(this, "LP1");
    LP2 = MakeLabel(this, "LP2");
    LP3 = MakeLabel(this, "LP3");
    UP = MakeLabel(this, "UP");
    UP1 = MakeLabel(this, "UP1");
    UP2 = MakeLabel(this, "UP2");
    UP3 = MakeLabel(this, "UP3");
    auto* typeLabel = MakeLabel(this, "LNoiseType", QStringLiteral("&Noise model:"));
    typeLabel->setBuddy(CBNoiseType);
    auto* channelLabel = MakeLabel(this, "LNoiseChannel", QStringLiteral("&Channels:"));
    channelLabel->setBuddy(CBNoiseChannel);

    // Caption, slider, number and unit on each row.
    auto* grid = new QGridLayout;
    grid->addWidget(typeLabel, 0, 0);
    grid->addWidget(CBNoiseType, 0, 1, Qt::AlignLeft);
    grid->addWidget(channelLabel, 1, 0);
    grid->addWidget(CBNoiseChannel, 1, 1, Qt::AlignLeft);
    // Row i of this table is grid row i + 2, under the model and channel combos.
    const std::tuple<QLabel*, QSlider*, QWidget*, QLabel*> rows[] = {
        {LP, TBP, EIP, UP}, {LP1, TBP1, EIP1, UP1}, {LP2, TBP2, EIP2, UP2}, {LP3, TBP3, EIP3, UP3}};
    for (int i = 0; i < 4; ++i) {
        const auto& [caption, slider, edit, unit] = rows[i];
        caption->setBuddy(slider);
        grid->addWidget(caption, i + 2, 0);
        grid->addWidget(slider, i + 2, 1);
        grid->addWidget(edit, i + 2, 2, Qt::AlignLeft);
        grid->addWidget(unit, i + 2, 3, Qt::AlignLeft);
    }
    // The sigma edit takes the place of EIP; only one of the two is shown.
    grid->addWidget(ESigma, 2, 2, Qt::AlignLeft);
    grid->addWidget(CBlock, 6, 0, 1, 4);
    grid->addWidget(LMeaning, 7, 0, 1, 4);
    grid->addWidget(LTotal, 8, 0, 1, 4);
    grid->addWidget(CBNewWindow, 9, 0, 1, 4);
    // Room for the longest caption and unit, so that the dialog keeps its size as the model
    // changes.
    const QFontMetrics metrics = LP->fontMetrics();
    grid->setColumnMinimumWidth(0, metrics.horizontalAdvance(QStringLiteral("White Noise Ratio:")) + 4);
    grid->setColumnMinimumWidth(3, metrics.horizontalAdvance(QStringLiteral("levels")) + 4);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog takes its size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The initial texts "0" have been validated; from here on the form's own handlers
    // couple the edits and the sliders.
    EIP->SetOnChange([this] { EIPChange(); });
    EIP1->SetOnChange([this] { EIP1Change(); });
    EIP2->SetOnChange([this] { EIP2Change(); });
    EIP3->SetOnChange([this] { EIP3Change(); });
    connect(TBP, &QSlider::valueChanged, this, &TFAddNoiseDLG::TBPChange);
    connect(TBP1, &QSlider::valueChanged, this, &TFAddNoiseDLG::TBP1Change);
    connect(TBP2, &QSlider::valueChanged, this, &TFAddNoiseDLG::TBP2Change);
    connect(TBP3, &QSlider::valueChanged, this, &TFAddNoiseDLG::TBP3Change);
    connect(ESigma, &QLineEdit::textChanged, this, &TFAddNoiseDLG::ESigmaChange);
    // activated fires only on a user's choice, not on setCurrentIndex, so FormCreate sets the
    // initial enables itself.
    connect(CBNoiseType, &QComboBox::activated, this, &TFAddNoiseDLG::CBNoiseTypeChange);
    connect(CBlock, &QCheckBox::toggled, this, &TFAddNoiseDLG::CBlockClick);
    // The meaning and the total follow every control, after the coupling rules have run.
    for (QSlider* slider : {TBP, TBP1, TBP2, TBP3})
        connect(slider, &QSlider::valueChanged, this, &TFAddNoiseDLG::ShowMeaning);
    // currentIndexChanged also fires on changes made in code, such as removing Color Noise 2 or
    // forcing index 1 for model 2, so the text stays current.
    connect(CBNoiseType, &QComboBox::currentIndexChanged, this, &TFAddNoiseDLG::ShowMeaning);
    connect(CBNoiseChannel, &QComboBox::currentIndexChanged, this, &TFAddNoiseDLG::ShowMeaning);
    connect(OKBtn, &QPushButton::clicked, this, &TFAddNoiseDLG::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after every connection, so its index changes already refresh the meaning.
    FormCreate();
}

// The combo index doubles as the noise type constant.
int TFAddNoiseDLG::NoiseType() const { return CBNoiseType->currentIndex(); }

void TFAddNoiseDLG::FormCreate()
{
    // Sets the uniform model's state directly, because CBNoiseTypeChange only follows user
    // activation; ESigma is already hidden to match.
    CBNoiseChannel->setCurrentIndex(0);
    CBNoiseType->setCurrentIndex(NoiseUniform);
    Enable(true, {TBP, EIP});
    Enable(false, {TBP1, EIP1, CBlock});
    ShowCaptions();
    ShowMeaning();
}

void TFAddNoiseDLG::ShowMeaning()
{
    // Fills only the fields the estimate reads; p2, p3 and sigma keep their defaults.
    NoiseSettings s;
    s.type = NoiseType();
    s.mode = CBNoiseChannel->currentIndex();
    s.p = TBP->value() / 100.0;
    s.p1 = TBP1->value() / 100.0;
    LMeaning->setText(NoiseMeaning(s.type, s.mode));
    const std::optional<double> share = NoiseHitShare(s);
    // An absent estimate clears the total line.
    LTotal->setText(share ? QStringLiteral("Pixels hit in all: about %1 %").arg(Percent(*share)) : QString());
}

void TFAddNoiseDLG::ShowCaptions()
{
    // The rows the model reads, in the order of its parameters; the others stay blank.
    const auto& models = NoiseModels();
    // The current type must appear in NoiseModels, because the search result is dereferenced
    // unchecked.
    const NoiseModelInfo& model =
        *std::find_if(models.begin(), models.end(), [&](const NoiseModelInfo& m) { return m.type == NoiseType(); });
    const int used = int(model.parameters.size());
    const std::tuple<QLabel*, QSlider*, QLabel*> rows[] = {{LP, TBP, UP}, {LP1, TBP1, UP1}, {LP2, TBP2, UP2}, {LP3, TBP3, UP3}};
    for (int i = 0; i < 4; ++i) {
        const auto& [caption, slider, unit] = rows[i];
        // Captions and units follow their slider's enabled state, so this must run after the
        // enabling in CBNoiseTypeChange and CBlockClick, which both call it last.
        caption->setEnabled(slider->isEnabled());
        unit->setEnabled(slider->isEnabled());
        if (i >= used) {
            caption->clear();
            unit->clear();
            unit->setToolTip(QString());
            continue;
        }
        // The caption is the slider's tooltip, which CBNoiseTypeChange sets for each model before
        // calling here.
        caption->setText(slider->toolTip() + QLatin1Char(':'));
        // Probabilities are shown in percent; other values in their unit, whose first word
        // fits the column.
        const NoiseParameter& parameter = *FindNoiseParameter(model.parameters[std::size_t(i)]);
        const QString unitName = QString::fromUtf8(NoiseUnit(parameter).data(), qsizetype(NoiseUnit(parameter).size()));
        // Non-percent units show only the text before the first space; the full unit goes in the
        // tooltip.
        unit->setText(parameter.fraction ? QStringLiteral("%") : unitName.section(QLatin1Char(' '), 0, 0));
        unit->setToolTip(parameter.fraction ? QStringLiteral("Probability in percent")
                                            : QStringLiteral("Standard deviation in ") + unitName);
    }
}

void TFAddNoiseDLG::CBNoiseTypeChange()
{
    const int type = NoiseType();
    const bool unlocked = !CBlock->isChecked();
    // Removes the extra channel entry at most once, since the count check makes repeat calls do
    // nothing.
    const auto dropColorNoise2 = [this] {
        if (CBNoiseChannel->count() <= ColorNoise2)
            return;
        const bool wasChosen = CBNoiseChannel->currentIndex() == ColorNoise2;
        CBNoiseChannel->removeItem(ColorNoise2);
        if (wasChosen)
            CBNoiseChannel->setCurrentIndex(-1);  // no channel chosen: the noise changes nothing
    };
    // EIP and ESigma share one grid cell; only one is visible at a time.
    const auto showPercentEdit = [this](bool percent) {
        EIP->setVisible(percent);
        ESigma->setVisible(!percent);
    };

    switch (type) {
    case NoiseUniform:
        CBNoiseChannel->setEnabled(true);
        // Adds Color Noise 2 back at index ColorNoise2 only while it is missing, so switching back
        // to uniform never duplicates it.
        if (CBNoiseChannel->count() < ColorNoise2 + 1)
            CBNoiseChannel->addItem(ColorNoise2Icon(), QStringLiteral("Color Noise 2"));
        CBlock->setEnabled(false);
        TBP->setEnabled(true);
        TBP->setToolTip(QStringLiteral("Noise Ratio"));
        showPercentEdit(true);
        Enable(false, {TBP1, EIP1, TBP2, EIP2, TBP3, EIP3});
        break;
    case NoiseGaussian:
        CBNoiseChannel->setEnabled(true);
        dropColorNoise2();
        CBlock->setEnabled(false);
        // The slider's caption becomes "Sigma:" through ShowCaptions, and its value is mirrored in
        // ESigma.
        TBP->setToolTip(QStringLiteral("Sigma"));
        showPercentEdit(false);
        Enable(false, {TBP1, EIP1, TBP2, EIP2, TBP3, EIP3});
        break;
    case NoiseImpulsive:
        CBNoiseChannel->setEnabled(true);
        dropColorNoise2();
        CBlock->setEnabled(true);
        TBP->setEnabled(true);
        TBP->setToolTip(QStringLiteral("White Noise Ratio"));
        showPercentEdit(true);
        // The black row is editable only when unlocked; while locked, TBPChange copies the white
        // value into it.
        Enable(unlocked, {TBP1, EIP1});
        TBP1->setToolTip(kBlackNoiseRatio);
        Enable(false, {TBP2, EIP2, TBP3, EIP3});
        break;
    case NoiseImpulsive2:
        // Model 2 forces the Color Noise entry and freezes the combo.
        CBNoiseChannel->setCurrentIndex(1);
        CBNoiseChannel->setEnabled(false);
        CBlock->setEnabled(true);
        TBP->setEnabled(true);
        TBP->setToolTip(QStringLiteral("Noise Ratio - p"));
        showPercentEdit(true);
        // p1 is always editable; while locked, p2 and p3 follow it in TBP1Change.
        Enable(true, {TBP1, EIP1});
        TBP1->setToolTip(QStringLiteral("p1 - red"));
        Enable(unlocked, {TBP2, EIP2});
        TBP2->setToolTip(QStringLiteral("p2 - green"));
        Enable(unlocked, {TBP3, EIP3});
        TBP3->setToolTip(QStringLiteral("p3 - blue"));
        break;
    default:
        break;
    }
    ShowCaptions();
}

void TFAddNoiseDLG::CBlockClick()
{
    const bool unlocked = !CBlock->isChecked();
    // Only the impulsive models have rows that depend on the lock; ShowCaptions still refreshes
    // the captions either way.
    if (NoiseType() == NoiseImpulsive) {
        Enable(unlocked, {TBP1, EIP1});
    } else if (NoiseType() == NoiseImpulsive2) {
        Enable(true, {TBP1, EIP1});
        Enable(unlocked, {TBP2, EIP2, TBP3, EIP3});
    }
    ShowCaptions();
}

// The rules below run nested: moving a slider from inside a handler runs that slider's
// handler at once, and only when its position really changes. Their order settles the
// coupled sliders.

void TFAddNoiseDLG::TBPChange()
{
    // Writes both the percent edit and the sigma text, since either may be the one visible.
    EIP->SetValue(TBP->value());
    ESigma->setText(QString::number(TBP->value()));
    if (NoiseType() == NoiseImpulsive) {
        // Locked: black follows white through nested handlers. Moving white to 51 sets black to
        // 51, the cap cuts white to 49, white's nested handler sets black to 49, and both settle
        // at 49.
        if (CBlock->isChecked())
            TBP1->setValue(TBP->value());
        // Unlocked, white plus black stays at or below 100 by cutting black.
        if (TBP->value() + TBP1->value() > 100) {
            TBP1->setValue(100 - TBP->value());
            EIP1->SetValue(TBP1->value());
        }
    }
}

void TFAddNoiseDLG::TBP1Change()
{
    EIP1->SetValue(TBP1->value());
    if (NoiseType() == NoiseImpulsive) {
        // Moving black cuts white instead, so the slider being dragged keeps its value.
        if (TBP->value() + TBP1->value() > 100) {
            TBP->setValue(100 - TBP1->value());
            EIP->SetValue(TBP->value());
        }
    } else if (NoiseType() == NoiseImpulsive2) {
        // Locked p2 and p3 copy p1 before the cap is checked.
        if (CBlock->isChecked()) {
            TBP2->setValue(TBP1->value());
            TBP3->setValue(TBP1->value());
        }
        // The three shares stay at or below 100 by cutting p1; TBP2Change and TBP3Change cut their
        // own slider the same way.
        if (TBP1->value() + TBP2->value() + TBP3->value() > 100) {
            TBP1->setValue(100 - TBP2->value() - TBP3->value());
            EIP1->SetValue(TBP1->value());
        }
    }
}

void TFAddNoiseDLG::TBP2Change()
{
    EIP2->SetValue(TBP2->value());
    if (NoiseType() == NoiseImpulsive2 && TBP1->value() + TBP2->value() + TBP3->value() > 100) {
        TBP2->setValue(100 - TBP1->value() - TBP3->value());
        EIP2->SetValue(TBP2->value());
    }
}

void TFAddNoiseDLG::TBP3Change()
{
    EIP3->SetValue(TBP3->value());
    if (NoiseType() == NoiseImpulsive2 && TBP1->value() + TBP2->value() + TBP3->value() > 100) {
        TBP3->setValue(100 - TBP1->value() - TBP2->value());
        EIP3->SetValue(TBP3->value());
    }
}

// Each edit only moves its slider; the slider's handler then applies the coupling rules.
void TFAddNoiseDLG::EIPChange() { TBP->setValue(EIP->Value()); }
void TFAddNoiseDLG::EIP1Change() { TBP1->setValue(EIP1->Value()); }
void TFAddNoiseDLG::EIP2Change() { TBP2->setValue(EIP2->Value()); }
void TFAddNoiseDLG::EIP3Change() { TBP3->setValue(EIP3->Value()); }

std::optional<double> TFAddNoiseDLG::Sigma() const
{
    bool ok = false;
    // Parses in the user's locale after trimming spaces; text that does not parse, infinity and
    // NaN all give no value.
    const double v = QLocale().toDouble(ESigma->text().trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

void TFAddNoiseDLG::ReportBadSigma()
{
    QMessageBox::critical(this, QStringLiteral("Vireo Lab"),
                          QStringLiteral("\"%1\" is not a valid number for sigma.").arg(ESigma->text()));
}

void TFAddNoiseDLG::ESigmaChange()
{
    // Text that does not parse is reported and leaves the slider where it is.
    const std::optional<double> sigma = Sigma();
    if (!sigma) {
        ReportBadSigma();
        return;
    }
    // Rounded to the nearest, halves to even; the slider's range does the rest, so clamp
    // first only as far as keeps the conversion to int defined.
    TBP->setValue(static_cast<int>(std::nearbyint(std::clamp(*sigma, -1.0, 101.0))));
}

void TFAddNoiseDLG::accept()
{
    // Only the Gaussian model reads sigma, so other models close even when its text does not
    // parse.
    if (NoiseType() == NoiseGaussian && !Sigma()) {
        ReportBadSigma();
        return;
    }
    QDialog::accept();
}

NoiseSettings TFAddNoiseDLG::Settings() const
{
    NoiseSettings s;
    s.type = NoiseType();
    s.mode = CBNoiseChannel->currentIndex();
    // Slider percent becomes a fraction: 25 gives 0.25.
    s.p = TBP->value() / 100.0;
    s.p1 = TBP1->value() / 100.0;
    s.p2 = TBP2->value() / 100.0;
    s.p3 = TBP3->value() / 100.0;
    // Sigma is read only for the Gaussian model; other models keep the default.
    if (s.type == NoiseGaussian) {
        const std::optional<double> sigma = Sigma();
        // Throws with the same message ReportBadSigma shows instead of returning settings without
        // a sigma.
        if (!sigma)
            throw std::runtime_error("\"" + ESigma->text().toStdString() + "\" is not a valid number for sigma.");
        s.sigma = *sigma;
    }
    return s;
}

void TFAddNoiseDLG::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centres the dialog after the base class has handled the show, on every showing.
    CentreOnScreen(*this);
}

} // namespace vireo
