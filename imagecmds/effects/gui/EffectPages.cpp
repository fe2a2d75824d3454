/*
 * Builds the parameter pages of the effects dialog. The base page creates one control per declared
 * parameter, in parameter order: a check box for a switch, a combo box for a choice, and otherwise
 * a spin box kept in step with a slider. Every edit restarts one single-shot timer, so a burst of
 * edits ends in a single settingsSettled signal, and Settings reads the controls back into an
 * EffectSettings index for index. The user filter page adds a kernel grid with presets and files,
 * the FFT page adds a spectrum view whose painted marks remove frequencies, and MakeEffectPage
 * picks the page for an effect id.
 */
#include "EffectPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace vireo {

using effects::EffectId;
using effects::EffectSettings;
using effects::Param;

namespace {

// Uses the view's explicit size, so the text need not end in a null character.
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A slider beside a number box, kept in step; the slider counts in the box's smallest step.
QWidget* SliderRow(QWidget* box, double min, double max, int decimals, QWidget* parent, QSlider*& slider)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    slider = new QSlider(Qt::Horizontal, row);
    const double unit = std::pow(10.0, decimals);
    slider->setRange(int(std::lround(min * unit)), int(std::lround(max * unit)));
    layout->addWidget(slider, 1);
    layout->addWidget(box);
    return row;
}

} // namespace

// controls_ gets one entry per parameter in the order of Info().params, and Settings, SetValue and
// SetSettings map control i to parameter i.
TEffectPage::TEffectPage(EffectId id, QWidget* parent) : QWidget(parent), id_(id), settle_(new QTimer(this))
{
    setObjectName(Text(Info().objectName));
    // Each Changed restarts this single-shot timer, so settingsSettled fires once, SettleMs after
    // the last edit.
    settle_->setSingleShot(true);
    settle_->setInterval(SettleMs);
    connect(settle_, &QTimer::timeout, this, &TEffectPage::settingsSettled);
    outer_ = new QVBoxLayout(this);
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    outer_->addLayout(form_);
    for (const Param& p : Info().params) {
        Control c;
        const QString name = Text(p.key);
        if (p.isSwitch) {
            c.check = new QCheckBox(Text(p.label), this);
            c.check->setChecked(p.def != 0);
            c.check->setObjectName(name);
            connect(c.check, &QCheckBox::toggled, this, &TEffectPage::Changed);
            form_->addRow(c.check);
        } else if (p.IsChoice()) {
            c.combo = new QComboBox(this);
            for (std::string_view choice : p.choices)
                c.combo->addItem(Text(choice));
            // A choice's value is its index in the combo box, so the default is used directly as
            // the index.
            c.combo->setCurrentIndex(int(p.def));
            c.combo->setObjectName(name);
            connect(c.combo, &QComboBox::currentIndexChanged, this, &TEffectPage::Changed);
            form_->addRow(Text(p.label), c.combo);
        } else {
            QSlider* slider = nullptr;
            QWidget* row = nullptr;
            const double unit = std::pow(10.0, p.decimals);
            if (p.decimals == 0) {
                c.spin = new QSpinBox(this);
                c.spin->setRange(int(p.min), int(p.max));
                c.spin->setValue(int(p.def));
                c.spin->setObjectName(name);
                row = SliderRow(c.spin, p.min, p.max, 0, this, slider);
                slider->setValue(int(p.def));
                // The two widgets feed each other, and the loop ends because a Qt slider or spin
                // box emits nothing when set to the value it already has.
                connect(slider, &QSlider::valueChanged, c.spin, &QSpinBox::setValue);
                connect(c.spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
                connect(c.spin, &QSpinBox::valueChanged, this, &TEffectPage::Changed);
            } else {
                c.real = new QDoubleSpinBox(this);
                c.real->setDecimals(p.decimals);
                c.real->setRange(p.min, p.max);
                c.real->setSingleStep(1.0 / unit);
                c.real->setValue(p.def);
                c.real->setObjectName(name);
                row = SliderRow(c.real, p.min, p.max, p.decimals, this, slider);
                slider->setValue(int(std::lround(p.def * unit)));
                QDoubleSpinBox* real = c.real;
                // Writes back only if the box does not already show this slider position. Example:
                // the box is set to 2.5 with one decimal, the slider goes to 25 and echoes 25, and
                // lround(2.5 x 10) = 25 leaves the box alone.
                connect(slider, &QSlider::valueChanged, real, [real, unit](int v) {
                    if (std::lround(real->value() * unit) != v)
                        real->setValue(v / unit);
                });
                connect(real, &QDoubleSpinBox::valueChanged, slider,
                        [slider, unit](double v) { slider->setValue(int(std::lround(v * unit))); });
                connect(real, &QDoubleSpinBox::valueChanged, this, &TEffectPage::Changed);
            }
            // The slider gets the parameter key plus "Slider" as its name, next to the box, which
            // carries the key itself.
            slider->setObjectName(name + "Slider");
            form_->addRow(Text(p.label), row);
        }
        controls_.push_back(c);
    }
    outer_->addStretch(1);
}

// Restarting an active single-shot timer pushes the settled signal back by a full interval.
void TEffectPage::Changed() { settle_->start(); }

// True between an edit and its settled signal.
bool TEffectPage::Settling() const { return settle_->isActive(); }

void TEffectPage::AddRow(const QString& label, QWidget* field) { form_->addRow(label, field); }

void TEffectPage::AddWidget(QWidget* widget) { form_->addRow(widget); }

// The last item of outer_ is the closing stretch, so inserting at its index puts the widget just
// above it. Example: form and stretch (count 2) give end = 1, the widget goes to 1 and the stretch
// moves to 2, which is why its stretch is zeroed at end + 1.
void TEffectPage::AddBelow(QWidget* widget, bool grow)
{
    // Before the closing stretch, which gives up its share to a growing widget.
    const int end = outer_->count() - 1;
    outer_->insertWidget(end, widget, grow ? 1 : 0, grow ? Qt::Alignment() : Qt::AlignLeft);
    if (grow)
        outer_->setStretch(end + 1, 0);
}

// Checked in this order; a control with no spin box, double box or combo box is taken to be a
// check box. A choice reads as its index.
double TEffectPage::Read(const Control& c) const
{
    if (c.spin)
        return c.spin->value();
    if (c.real)
        return c.real->value();
    if (c.combo)
        return c.combo->currentIndex();
    return c.check->isChecked() ? 1 : 0;
}

// Starts from the effect's defaults, so fields other than values, such as the kernel and the
// marks, keep their default unless a subclass fills them.
EffectSettings TEffectPage::Settings() const
{
    EffectSettings s = EffectSettings::Defaults(id_);
    for (std::size_t i = 0; i < controls_.size(); ++i)
        s.values[i] = Read(controls_[i]);
    return s;
}

// Finds the parameter by a linear search over keys. A whole-number box truncates, so 2.7 becomes
// 2. Setting a control fires its change signal, which restarts the settle timer. An unknown key
// throws std::invalid_argument.
void TEffectPage::SetValue(std::string_view key, double value)
{
    const auto params = Info().params;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].key != key)
            continue;
        const Control& c = controls_[i];
        if (c.spin)
            c.spin->setValue(int(value));
        else if (c.real)
            c.real->setValue(value);
        else if (c.combo)
            c.combo->setCurrentIndex(int(value));
        else
            c.check->setChecked(value != 0);
        return;
    }
    throw std::invalid_argument(std::string(Info().name) + " has no parameter " + std::string(key));
}

// Stops at the shorter of the parameter list and the value list. The subclass hook runs next, and
// the timer is stopped last so that the change signals raised while loading do not end in a
// settled signal.
void TEffectPage::SetSettings(const EffectSettings& settings)
{
    const auto params = Info().params;
    for (std::size_t i = 0; i < params.size() && i < settings.values.size(); ++i)
        SetValue(params[i].key, settings.values[i]);
    SetOwnSettings(settings);
    settle_->stop();
}

// --- User filter

TUserFilterPage::TUserFilterPage(QWidget* parent) : TEffectPage(EffectId::UserFilter, parent)
{
    // Offers the odd sizes 3, 5, … up to MaxKernelSize, each item's data holding its size n.
    CBKernelSize = new QComboBox(this);
    CBKernelSize->setObjectName("CBKernelSize");
    for (int n = 3; n <= effects::MaxKernelSize; n += 2)
        CBKernelSize->addItem(QStringLiteral(u"%1 × %1").arg(n), n);
    AddRow(tr("Kernel size:"), CBKernelSize);

    auto* grid = new QWidget(this);
    grid->setObjectName("KernelGrid");
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The full grid of MaxKernelSize x MaxKernelSize spin boxes is made once and stored row-major
    // in weights_. A smaller kernel uses the centred square of it.
    for (int r = 0; r < effects::MaxKernelSize; ++r)
        for (int c = 0; c < effects::MaxKernelSize; ++c) {
            auto* w = new QSpinBox(grid);
            w->setRange(-effects::KernelWeightLimit, effects::KernelWeightLimit);
            w->setButtonSymbols(QAbstractSpinBox::NoButtons);
            w->setAlignment(Qt::AlignRight);
            // Wide enough for "-9999" plus a margin for the frame.
            w->setFixedWidth(w->fontMetrics().horizontalAdvance(QStringLiteral("-9999")) + 12);
            w->setObjectName(QStringLiteral("Weight%1%2").arg(r).arg(c));
            layout->addWidget(w, r, c);
            weights_[std::size_t(r * effects::MaxKernelSize + c)] = w;
            connect(w, &QSpinBox::valueChanged, this, &TEffectPage::Changed);
        }
    AddWidget(grid);

    CBPreset = new QComboBox(this);
    CBPreset->setObjectName("CBPreset");
    CBPreset->addItem(tr("(choose)"));
    for (const effects::KernelPreset& p : effects::KernelPresets())
        CBPreset->addItem(Text(p.name));
    auto* load = new QPushButton(tr("&Load..."), this);
    load->setObjectName("BLoadKernel");
    auto* save = new QPushButton(tr("&Save..."), this);
    save->setObjectName("BSaveKernel");
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(CBPreset, 1);
    row->addWidget(load);
    row->addWidget(save);
    AddRow(tr("Preset:"), buttons);

    // Changing the size reshows the grid and counts as an edit.
    connect(CBKernelSize, &QComboBox::currentIndexChanged, this, [this] {
        ShowSize();
        Changed();
    });
    // Index 0 is the "(choose)" placeholder, so preset i sits at combo index i + 1.
    connect(CBPreset, &QComboBox::activated, this, [this](int index) {
        if (index <= 0)
            return;
        const effects::KernelPreset& p = effects::KernelPresets()[std::size_t(index - 1)];
        SetKernel(p.kernel);
        SetValue("divisor", p.divisor);
        SetValue("bias", p.bias);
    });
    connect(load, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, tr("Load kernel"), {}, tr("Kernel files (*.txt);;All files (*)"));
        if (!name.isEmpty())
            LoadKernel(name);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, tr("Save kernel"), {}, tr("Kernel files (*.txt)"));
        if (!name.isEmpty())
            SaveKernel(name);
    });
    SetKernel(effects::KernelPresets()[0].kernel);
}

// The kernel occupies the square from skip to skip + n - 1. With a grid of 7 and n = 3, skip = 2
// and rows and columns 2..4 stay visible.
void TUserFilterPage::ShowSize()
{
    const int n = CBKernelSize->currentData().toInt();
    const int skip = (effects::MaxKernelSize - n) / 2;
    // The grid stays 7 x 7 so that the centre stays put; the weights outside the size are hidden.
    for (int r = 0; r < effects::MaxKernelSize; ++r)
        for (int c = 0; c < effects::MaxKernelSize; ++c)
            weights_[std::size_t(r * effects::MaxKernelSize + c)]->setVisible(r >= skip && r < skip + n && c >= skip &&
                                                                             c < skip + n);
}

void TUserFilterPage::SetKernel(const effects::Kernel& kernel)
{
    const int skip = (effects::MaxKernelSize - kernel.size) / 2;
    // Selecting the size may emit currentIndexChanged, which runs ShowSize. The explicit ShowSize
    // at the end covers the case where the index was already selected and no signal came.
    CBKernelSize->setCurrentIndex(CBKernelSize->findData(kernel.size));
    for (int r = 0; r < effects::MaxKernelSize; ++r)
        for (int c = 0; c < effects::MaxKernelSize; ++c) {
            const bool inside = r >= skip && r < skip + kernel.size && c >= skip && c < skip + kernel.size;
            // Cells outside the kernel are zeroed, so a later larger size shows zeros rather than
            // old weights.
            weights_[std::size_t(r * effects::MaxKernelSize + c)]->setValue(inside ? kernel.At(r - skip, c - skip) : 0);
        }
    ShowSize();
}

void TUserFilterPage::SetOwnSettings(const EffectSettings& settings) { SetKernel(settings.kernel); }

// Reads back the centred square that SetKernel writes, with the same skip offset.
EffectSettings TUserFilterPage::Settings() const
{
    EffectSettings s = TEffectPage::Settings();
    effects::Kernel k;
    k.size = CBKernelSize->currentData().toInt();
    const int skip = (effects::MaxKernelSize - k.size) / 2;
    for (int r = 0; r < k.size; ++r)
        for (int c = 0; c < k.size; ++c)
            k.At(r, c) = weights_[std::size_t((r + skip) * effects::MaxKernelSize + c + skip)]->value();
    s.kernel = k;
    return s;
}

// Open errors, files over 64 KiB and parse errors all arrive as exceptions and end in one warning.
// The page is only changed after parsing succeeds. Divisor 1 and bias 0 are the starting values
// handed to the parser.
void TUserFilterPage::LoadKernel(const QString& fileName)
{
    QFile file(fileName);
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        if (file.size() > 64 * 1024)
            throw std::runtime_error("the file is too large for a kernel");
        effects::Kernel k;
        int divisor = 1, bias = 0;
        effects::ParseKernelText(file.readAll().toStdString(), k, divisor, bias);
        SetKernel(k);
        SetValue("divisor", divisor);
        SetValue("bias", bias);
    } catch (const std::exception& e) {
        QMessageBox::warning(this, tr("Load kernel"),
                             tr("Cannot load the kernel from \"%1\": %2").arg(fileName, QString::fromStdString(e.what())));
    }
}

// QSaveFile writes to a temporary file and replaces the target only on commit. After a failed
// open, a short write or a failed commit, the old file stays and a warning is shown; commit is
// skipped once an earlier step fails.
void TUserFilterPage::SaveKernel(const QString& fileName) const
{
    const EffectSettings s = Settings();
    QSaveFile file(fileName);
    const std::string text = effects::KernelText(s.kernel, int(s.Value("divisor")), int(s.Value("bias")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
        !file.commit())
        QMessageBox::warning(const_cast<TUserFilterPage*>(this), tr("Save kernel"),
                             tr("Cannot save the kernel to \"%1\": %2").arg(fileName, file.errorString()));
}

// --- FFT

TSpectrumView::TSpectrumView(QWidget* parent) : QWidget(parent)
{
    setObjectName("SpectrumView");
    setMinimumSize(120, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
    setToolTip(tr("Paint over frequencies to remove them; the right button gives them back"));
}

void TSpectrumView::SetSpectrum(const Bitmap& spectrum)
{
    spectrum_ = spectrum;
    Render();
}

// The view keeps its own marks_ as the source of truth and overwrites the marks of any settings
// handed in.
void TSpectrumView::SetSettings(const EffectSettings& fft)
{
    settings_ = fft;
    settings_.marks = marks_;
    Render();
}

void TSpectrumView::ClearMarks()
{
    marks_.clear();
    settings_.marks.clear();
    Render();
    emit marksChanged();
}

void TSpectrumView::SetMarks(std::vector<effects::SpectrumMark> marks)
{
    marks_ = std::move(marks);
    settings_.marks = marks_;
    Render();
    emit marksChanged();
}

// The grey level comes from the red channel. Frequencies are measured from the centre as fractions
// of the size: with w = 256, x = 0 gives -0.5 and x = 128 gives 0.
void TSpectrumView::Render()
{
    const int w = spectrum_.Width(), h = spectrum_.Height();
    shown_ = QImage(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* line = shown_.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int g = spectrum_.Pixel(x, y).rgbtRed;
            const bool kept = effects::FrequencyKept(settings_, double(x - w / 2) / w, double(y - h / 2) / h);
            // Removed frequencies darkened and tinted, so the spectrum stays readable under them.
            line[3 * x] = uchar(kept ? g : g / 4 + 60);
            line[3 * x + 1] = uchar(kept ? g : g / 4);
            line[3 * x + 2] = uchar(kept ? g : g / 4);
        }
    }
    update();
}

// The image is scaled to fit with its aspect ratio kept and then centred: a 256 x 128 spectrum in
// a 400 x 400 widget is drawn 400 x 200 at y = 100.
QRectF TSpectrumView::Target() const
{
    if (shown_.isNull())
        return {};
    const QSizeF s = QSizeF(shown_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void TSpectrumView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (!shown_.isNull())
        painter.drawImage(Target(), shown_);
}

void TSpectrumView::Paint(const QPointF& at, bool remove)
{
    const QRectF t = Target();
    if (t.isEmpty() || !t.contains(at))
        return;
    // These are the same centre-relative fractions that Render passes to FrequencyKept.
    const double fx = (at.x() - t.left()) / t.width() - 0.5;
    const double fy = (at.y() - t.top()) / t.height() - 0.5;
    if (remove) {
        marks_.push_back({fx, fy, brushRadius});
    } else {
        // Restoring erases every mark whose disc reaches the brush at the point, or at the point
        // mirrored through the centre (-fx, -fy).
        std::erase_if(marks_, [&](const effects::SpectrumMark& m) {
            return std::hypot(m.fx - fx, m.fy - fy) <= m.radius + brushRadius ||
                   std::hypot(m.fx + fx, m.fy + fy) <= m.radius + brushRadius;
        });
    }
    settings_.marks = marks_;
    Render();
    emit marksChanged();
}

void TSpectrumView::mousePressEvent(QMouseEvent* event)
{
    // The left button removes frequencies; any other button restores them.
    Paint(event->position(), event->button() == Qt::LeftButton);
}

void TSpectrumView::mouseMoveEvent(QMouseEvent* event)
{
    // While dragging with both buttons held, the left one wins.
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton))
        Paint(event->position(), (event->buttons() & Qt::LeftButton) != 0);
}

TFftPage::TFftPage(QWidget* parent) : TEffectPage(EffectId::FFT, parent)
{
    Spectrum = new TSpectrumView(this);
    // The spectrum view grows to take the space left below the form, and the clear button sits
    // under it.
    AddBelow(Spectrum, true);
    auto* clear = new QPushButton(tr("&Clear marks"), this);
    clear->setObjectName("BClearMarks");
    AddBelow(clear, false);
    connect(clear, &QPushButton::clicked, Spectrum, &TSpectrumView::ClearMarks);
    // Mark edits go through the same settle timer as the other controls. Once settled, the view is
    // re-rendered with the full settings.
    connect(Spectrum, &TSpectrumView::marksChanged, this, &TEffectPage::Changed);
    connect(this, &TEffectPage::settingsSettled, this, [this] { Spectrum->SetSettings(Settings()); });
}

EffectSettings TFftPage::Settings() const
{
    EffectSettings s = TEffectPage::Settings();
    s.marks = Spectrum->Marks();
    return s;
}

void TFftPage::SetOwnSettings(const EffectSettings& settings)
{
    // The marks must be set first, because Settings reads them back from the view.
    Spectrum->SetMarks(settings.marks);
    Spectrum->SetSettings(Settings());
}

void TFftPage::SetSource(const Bitmap& reduced)
{
    // The spectrum is computed from the reduced source, then drawn with the current settings.
    Spectrum->SetSpectrum(effects::SpectrumImage(reduced));
    Spectrum->SetSettings(Settings());
}

TEffectPage* MakeEffectPage(EffectId id, QWidget* parent)
{
    // Only the user filter and the FFT have pages of their own. Every other effect gets the
    // generic page built from its parameter list, owned through its Qt parent.
    switch (id) {
    case EffectId::UserFilter: return new TUserFilterPage(parent);
    case EffectId::FFT: return new TFftPage(parent);
    default: return new TEffectPage(id, parent);
    }
}

} // namespace vireo
