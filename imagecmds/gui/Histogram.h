// The "Histogram" dialog: the histogram of the active image, per channel, in bars or lines,
// on level and count axes, with each channel's mean, median and standard deviation.
#pragma once

#include "ImageOps.h"

#include <QDialog>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace vireo {

// The levels one channel's counts describe: their mean, median (the mean of the two middle
// levels when the count is even) and standard deviation (of the whole population, divided by
// the count). All 0 for no pixels.
struct LevelStatistics {
    double mean = 0, median = 0, deviation = 0;
};
[[nodiscard]] LevelStatistics StatisticsOf(const std::array<std::uint64_t, 256>& counts);

// Draws one histogram at any size: the chosen channels over a silver ground, each bin
// scaled to the highest count shown, with levels 0 to 255 along the bottom and counts up the
// left side.
class THistogramBox : public QWidget {
    Q_OBJECT
public:
    // Channel flags, as combined in Channels().
    enum Channel { Red = 1, Green = 2, Blue = 4, Gray = 8 };
    enum class Style { Bars, Lines };

    explicit THistogramBox(QWidget* parent = nullptr);

    void SetHistogram(const imageops::Histogram& histogram);
    [[nodiscard]] const imageops::Histogram& Data() const { return histogram_; }
    void SetChannels(int flags);
    [[nodiscard]] int Channels() const { return channels_; }
    void SetStyle(Style style);
    [[nodiscard]] Style GetStyle() const { return style_; }
    // Where the bins are drawn: bin v spans the columns from BinLeft(v) to BinLeft(v + 1) - 1,
    // and a count of 0 stands on the area's bottom row.
    [[nodiscard]] QRect PlotArea() const;
    [[nodiscard]] int BinLeft(int bin) const;
    // The counts labelled on the vertical axis: multiples of 1, 2 or 5 times a power of ten, from 0
    // to at most `highest`, about five of them.
    [[nodiscard]] static std::vector<std::uint64_t> CountTicks(std::uint64_t highest);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] std::uint64_t Highest() const;
    imageops::Histogram histogram_;
    int channels_ = Gray;
    Style style_ = Style::Bars;
};

class TfHistogram : public QDialog {
    Q_OBJECT
public:
    explicit TfHistogram(QWidget* parent = nullptr);

    THistogramBox* HistogramBox1;
    QComboBox* ComboBox1;  // "Channel:"
    QComboBox* ComboBox2;  // "Style:"
    QPushButton* Button1;  // "&Close"
    // The statistics table: row per channel (Gray, Red, Green, Blue), column per measure
    // (Mean, Median, Deviation), named by both ("MeanGray", "DeviationBlue").
    [[nodiscard]] QLabel* StatisticLabel(const QString& measure, const QString& channel) const;

    // The image whose histogram is shown (the command's document image).
    void SetImage(const Bitmap& image);

public slots:
    void FormCreate();
    void ComboBox1Change();
    void ComboBox2Change();
};

} // namespace vireo
