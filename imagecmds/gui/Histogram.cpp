/*
 * Computes each channel's level statistics, draws a histogram with its two axes, and builds the
 * Histogram dialog around both. SetImage computes the histogram once, passes it to THistogramBox
 * and fills the statistics table, finding each label by its object name. The two combo boxes push
 * a channel flag and a style into the box; its setters only store the value and schedule a
 * repaint. Painting, PlotArea and BinLeft all work out the layout from the current size, the font
 * and the highest count shown, so the margins change with the data and the selected channel.
 */
#include "Histogram.h"

#include "DialogSupport.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vireo {

namespace {

// The channels in the order of the "Channel:" list, the colours they are drawn in and their
// names in the statistics table.
struct ChannelRow {
    int flag;
    const char* name;
    // A pointer to a member of imageops::Histogram, read as histogram_.*counts, so that one loop
    // can serve every channel.
    std::array<std::uint64_t, 256> imageops::Histogram::*counts;
    QColor colour;
};
// The order matters: the index in ComboBox1 and the row of the statistics table both select an
// entry here by position (0 Gray, 1 Red, 2 Green, 3 Blue).
const ChannelRow kChannels[] = {
    {THistogramBox::Gray, "Gray", &imageops::Histogram::gray, QColor(64, 64, 64)},
    {THistogramBox::Red, "Red", &imageops::Histogram::red, QColor(200, 0, 0)},
    {THistogramBox::Green, "Green", &imageops::Histogram::green, QColor(0, 150, 0)},
    {THistogramBox::Blue, "Blue", &imageops::Histogram::blue, QColor(0, 0, 200)},
};

// Levels with a tick along the bottom, and those of them that carry a number.
constexpr int kLevelTickStep = 32;
// 255 gets a tick only because the tick loop clamps 256 to 255.
constexpr int kLevelLabels[] = {0, 64, 128, 192, 255};
constexpr int kTick = 4;  // tick length in pixels

} // namespace

LevelStatistics StatisticsOf(const std::array<std::uint64_t, 256>& counts)
{
    // Whole numbers up to the last division: 400 million pixels give sums below 2^37 and 2^45,
    // and n times the sum of squares stays below 2^74.
    unsigned __int128 n = 0, sum = 0, squares = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        n += counts[v];
        sum += counts[v] * v;
        squares += counts[v] * v * v;
    }
    // No pixels at all: mean, median and deviation stay 0.
    if (n == 0)
        return {};
    // The levels at the middle ranks (n - 1) / 2 and n / 2, counted from 0.
    auto levelAtRank = [&](unsigned __int128 rank) {
        unsigned __int128 below = 0;
        for (std::size_t v = 0; v < 256; ++v) {
            below += counts[v];
            if (below > rank)
                return double(v);
        }
        // Not reached for ranks below n, since the running total ends at n.
        return 255.0;
    };
    LevelStatistics s;
    s.mean = double(sum) / double(n);
    s.median = (levelAtRank((n - 1) / 2) + levelAtRank(n / 2)) / 2;
    // Population variance is (n·Σv² − (Σv)²) / n². For one pixel at 10 and one at 20: (2·500 −
    // 900) / 4 = 25, so the deviation is 5. The left term is never smaller than the right, so the
    // unsigned subtraction does not wrap.
    s.deviation = std::sqrt(double(n * squares - sum * sum) / (double(n) * double(n)));
    return s;
}

THistogramBox::THistogramBox(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(256 + 80, 180);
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

// 0 when no channel is selected or every selected count is 0.
std::uint64_t THistogramBox::Highest() const
{
    std::uint64_t highest = 0;
    for (const ChannelRow& c : kChannels)
        if (channels_ & c.flag)
            highest = std::max(highest, *std::ranges::max_element(histogram_.*c.counts));
    return highest;
}

std::vector<std::uint64_t> THistogramBox::CountTicks(std::uint64_t highest)
{
    // A single tick at 0, so callers can always use back().
    if (highest == 0)
        return {0};
    std::uint64_t step = 1;
    // Tries 1, 2, 5, 10, 20, 50 and so on, and takes the first step with highest / step ≤ 5. For
    // 37 that step is 10, giving 0, 10, 20, 30; for 1234 it is 500, giving 0, 500, 1000.
    for (std::uint64_t power = 1;; power *= 10) {
        const std::uint64_t candidates[] = {power, 2 * power, 5 * power};
        const auto fits = std::ranges::find_if(candidates, [&](std::uint64_t c) { return highest / c <= 5; });
        if (fits != std::end(candidates)) {
            step = *fits;
            break;
        }
    }
    std::vector<std::uint64_t> ticks;
    for (std::uint64_t t = 0; t <= highest; t += step)
        ticks.push_back(t);
    return ticks;
}

QRect THistogramBox::PlotArea() const
{
    // Room on the left for the widest count, below for the level numbers.
    const QFontMetrics fm = fontMetrics();
    // The widest count label is the last tick, so its width sets the left margin.
    const QString widest = QString::number(CountTicks(Highest()).back());
    const int left = fm.horizontalAdvance(widest) + kTick + 8;
    // Half a text line above the area, so the top count label, which is centred on its tick, is
    // not cut off.
    const int top = fm.height() / 2 + 4;
    const int bottom = fm.height() + kTick + 6;
    // The right margin holds half of a "255" label, because that label is centred on the last bin.
    return rect().adjusted(left, top, -(fm.horizontalAdvance(QStringLiteral("255")) / 2 + 6), -bottom);
}

int THistogramBox::BinLeft(int bin) const
{
    const QRect area = PlotArea();
    // Integer division spreads the width over 256 bins. With a width of 300, bins 1 and 2 start 1
    // and 2 columns in, and BinLeft(256) is one column past area.right().
    return area.left() + bin * area.width() / 256;
}

void THistogramBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    const QRect area = PlotArea();
    const std::uint64_t highest = Highest();
    const QFontMetrics fm = fontMetrics();
    const QColor axis(48, 48, 48);

    // The level axis: a tick every 32 levels and at 255, numbers under some of them.
    p.setPen(axis);
    // One row below area.bottom(), so the axis does not cover the lowest row of the bars.
    p.drawLine(area.left() - 1, area.bottom() + 1, area.right(), area.bottom() + 1);
    // The middle column of the level's bin.
    auto levelX = [&](int level) { return (BinLeft(level) + BinLeft(level + 1) - 1) / 2; };
    for (int level = 0; level <= 256; level += kLevelTickStep) {
        const int x = levelX(std::min(level, 255));
        p.drawLine(x, area.bottom() + 1, x, area.bottom() + kTick);
    }
    for (int level : kLevelLabels) {
        const QString text = QString::number(level);
        const int w = fm.horizontalAdvance(text);
        // A box twice the text's width, centred on the tick, keeps the number centred under it.
        p.drawText(QRect(levelX(level) - w, area.bottom() + kTick + 2, 2 * w, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                   text);
    }

    // The count axis, from 0 at the bottom to the highest count shown at the top.
    p.drawLine(area.left() - 1, area.top(), area.left() - 1, area.bottom() + 1);
    // Count 0 maps to the axis row (bottom + 1) and the highest count maps to area.top(). With a
    // height of 200 and a highest count of 1000, a count of 250 lands 50 rows above the axis.
    auto top = [&](std::uint64_t count) {
        return highest == 0 ? area.bottom() + 1
                            : area.bottom() + 1 - static_cast<int>(count * std::uint64_t(area.height()) / highest);
    };
    for (std::uint64_t count : CountTicks(highest)) {
        const int y = std::min(top(count), area.bottom() + 1);
        p.drawLine(area.left() - kTick, y, area.left() - 1, y);
        p.drawText(QRect(0, y - fm.height() / 2, area.left() - kTick - 3, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(count));
    }
    // Nothing to scale: only the axes are drawn.
    if (highest == 0)
        return;

    // Bins in whole device pixels, so that bars stay sharp at any width.
    for (const ChannelRow& c : kChannels) {
        if (!(channels_ & c.flag))
            continue;
        const auto& counts = histogram_.*c.counts;
        if (style_ == Style::Bars) {
            for (int bin = 0; bin < 256; ++bin) {
                // At least one column per bin when the area is narrower than 256 pixels.
                const int x1 = BinLeft(bin), x2 = std::max(BinLeft(bin + 1), x1 + 1);
                const int y = top(counts[std::size_t(bin)]);
                // For a count of 0, y is bottom + 1 and this rectangle is empty, so nothing is
                // painted.
                p.fillRect(QRect(QPoint(x1, y), QPoint(x2 - 1, area.bottom())), c.colour);
            }
        } else {
            // Antialiasing is on only for the curve and is switched off afterwards, so later bars
            // stay sharp.
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(c.colour, 1.5));
            QPainterPath path;
            for (int bin = 0; bin < 256; ++bin) {
                const QPointF point((BinLeft(bin) + BinLeft(bin + 1)) / 2.0, top(counts[std::size_t(bin)]));
                bin == 0 ? path.moveTo(point) : path.lineTo(point);
            }
            p.drawPath(path);
            p.setRenderHint(QPainter::Antialiasing, false);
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
    HistogramBox1->setMinimumSize(520, 260);
    // SunkenPanel reparents the box into the panel.
    QFrame* panel = SunkenPanel(this, HistogramBox1);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // Same order as kChannels, since ComboBox1Change indexes that array with the current index.
    ComboBox1->addItems({QStringLiteral("RGB (Gray)"), QStringLiteral("Red"), QStringLiteral("Green"),
                         QStringLiteral("Blue")});
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems({QStringLiteral("Bars"), QStringLiteral("Lines")});
    Button1 = new QPushButton(QStringLiteral("&Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);

    // Mean, median and standard deviation of every channel, in the order of the channel list.
    auto* statistics = new QGridLayout;
    statistics->setHorizontalSpacing(16);
    // The first string of each pair is the object-name prefix, the second is the column heading.
    const QString measures[][2] = {{QStringLiteral("Mean"), QStringLiteral("Mean")},
                                   {QStringLiteral("Median"), QStringLiteral("Median")},
                                   {QStringLiteral("Deviation"), QStringLiteral("Standard deviation")}};
    for (int m = 0; m < 3; ++m)
        statistics->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(measures[m][1]), this), 0, m + 1, Qt::AlignRight);
    for (int r = 0; r < 4; ++r) {
        const QString channel = QString::fromLatin1(kChannels[r].name);
        statistics->addWidget(new QLabel(r == 0 ? QStringLiteral("Gray level") : channel, this), r + 1, 0);
        for (int m = 0; m < 3; ++m) {
            auto* value = new QLabel(this);
            // A name such as "MedianRed", which StatisticLabel looks up later.
            value->setObjectName(measures[m][0] + channel);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            statistics->addWidget(value, r + 1, m + 1);
        }
    }
    // The empty fifth column takes the spare width, so the table stays packed to the left.
    statistics->setColumnStretch(4, 1);

    auto* controls = new QHBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Channel:"), ComboBox1);
    form->addRow(QStringLiteral("Style:"), ComboBox2);
    controls->addLayout(form);
    controls->addStretch(1);
    controls->addWidget(Button1, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(statistics);
    layout->addLayout(controls);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Close is both the default and the cancel button.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TfHistogram::ComboBox1Change);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TfHistogram::ComboBox2Change);
    // Called explicitly because setting an index the combo already has emits no
    // currentIndexChanged, so the box would otherwise keep its defaults.
    FormCreate();
}

void TfHistogram::SetImage(const Bitmap& image)
{
    HistogramBox1->SetHistogram(imageops::ComputeHistogram(image));
    for (const ChannelRow& c : kChannels) {
        const LevelStatistics s = StatisticsOf(HistogramBox1->Data().*c.counts);
        const QString channel = QString::fromLatin1(c.name);
        StatisticLabel(QStringLiteral("Mean"), channel)->setText(QString::number(s.mean, 'f', 2));
        // Default number format, so a median shows as 15 or 127.5.
        StatisticLabel(QStringLiteral("Median"), channel)->setText(QString::number(s.median));
        StatisticLabel(QStringLiteral("Deviation"), channel)->setText(QString::number(s.deviation, 'f', 2));
    }
}

QLabel* TfHistogram::StatisticLabel(const QString& measure, const QString& channel) const
{
    // findChild searches the dialog's descendants by object name and returns null for a name that
    // is not in the table.
    return findChild<QLabel*>(measure + channel);
}

void TfHistogram::FormCreate()
{
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(0);
    ComboBox1Change();
    ComboBox2Change();
}

void TfHistogram::ComboBox1Change()
{
    // The clamp maps an index of -1 (no current item) to Gray.
    HistogramBox1->SetChannels(kChannels[std::clamp(ComboBox1->currentIndex(), 0, 3)].flag);
}

void TfHistogram::ComboBox2Change()
{
    // Any index other than 1 draws bars.
    HistogramBox1->SetStyle(ComboBox2->currentIndex() == 1 ? THistogramBox::Style::Lines : THistogramBox::Style::Bars);
}

} // namespace vireo
