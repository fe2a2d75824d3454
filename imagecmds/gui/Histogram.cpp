#include "Histogram.h"

#include "DialogSupport.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vireo {

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(256 + 8, 140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void THistogramBox::SetHistogram(const imageops::Histogram& histogram)
{
    histogram_ = histogram;
    update();
}

void THistogramBox::SetChannels(int flags)
{
    channels_ = flags;
    update();
}

void THistogramBox::SetStyle(Style style)
{
    style_ = style;
    update();
}

void THistogramBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    struct Shown {
        const std::array<std::uint64_t, 256>* counts;
        QColor colour;
    };
    std::vector<Shown> shown;
    if (channels_ & Gray)
        shown.push_back({&histogram_.gray, QColor(64, 64, 64)});
    if (channels_ & Red)
        shown.push_back({&histogram_.red, QColor(200, 0, 0)});
    if (channels_ & Green)
        shown.push_back({&histogram_.green, QColor(0, 150, 0)});
    if (channels_ & Blue)
        shown.push_back({&histogram_.blue, QColor(0, 0, 200)});
    std::uint64_t highest = 0;
    for (const Shown& s : shown)
        highest = std::max(highest, *std::max_element(s.counts->begin(), s.counts->end()));
    if (highest == 0)
        return;
    // Bins in whole device pixels, so that bars stay sharp at any width.
    const QRect area = rect().adjusted(4, 4, -4, -4);
    auto left = [&](int bin) { return area.left() + bin * area.width() / 256; };
    auto top = [&](std::uint64_t count) {
        return area.bottom() + 1 - static_cast<int>(count * std::uint64_t(area.height()) / highest);
    };
    for (const Shown& s : shown) {
        if (style_ == Style::Bars) {
            for (int bin = 0; bin < 256; ++bin) {
                const int x1 = left(bin), x2 = std::max(left(bin + 1), x1 + 1);
                const int y = top((*s.counts)[std::size_t(bin)]);
                p.fillRect(QRect(QPoint(x1, y), QPoint(x2 - 1, area.bottom())), s.colour);
            }
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(s.colour, 1.5));
            QPainterPath path;
            for (int bin = 0; bin < 256; ++bin) {
                const QPointF point((left(bin) + left(bin + 1)) / 2.0, top((*s.counts)[std::size_t(bin)]));
                bin == 0 ? path.moveTo(point) : path.lineTo(point);
            }
            p.drawPath(path);
        }
    }
}

TfHistogram::TfHistogram(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fHistogram"));
    setWindowTitle(QStringLiteral("Histogram"));
    setWindowFlags(FixedDialogFlags);

    HistogramBox1 = new THistogramBox(this);
    HistogramBox1->setObjectName(QStringLiteral("HistogramBox1"));
    HistogramBox1->setMinimumSize(420, 220);
    QFrame* panel = SunkenPanel(this, HistogramBox1);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems({QStringLiteral("RGB (Gray)"), QStringLiteral("Red"), QStringLiteral("Green"),
                         QStringLiteral("Blue")});
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("Bars"), QStringLiteral("Lines")});
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);

    auto* controls = new QHBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Channel:"), ComboBox1);
    form->addRow(QStringLiteral("Style:"), ComboBox2);
    controls->addLayout(form);
    controls->addStretch(1);
    controls->addWidget(Button1, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(controls);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Close is both the default and the cancel button.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TfHistogram::ComboBox1Change);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TfHistogram::ComboBox2Change);
    FormCreate();
}

void TfHistogram::SetImage(const Bitmap& image) { HistogramBox1->SetHistogram(imageops::ComputeHistogram(image)); }

void TfHistogram::FormCreate()
{
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(0);
    ComboBox1Change();
    ComboBox2Change();
}

void TfHistogram::ComboBox1Change()
{
    static constexpr int kFlags[] = {THistogramBox::Gray, THistogramBox::Red, THistogramBox::Green, THistogramBox::Blue};
    HistogramBox1->SetChannels(kFlags[std::clamp(ComboBox1->currentIndex(), 0, 3)]);
}

void TfHistogram::ComboBox2Change()
{
    HistogramBox1->SetStyle(ComboBox2->currentIndex() == 1 ? THistogramBox::Style::Lines : THistogramBox::Style::Bars);
}

} // namespace vireo
