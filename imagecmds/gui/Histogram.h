// The "Histogram" dialog: the histogram of the active image, per channel, in bars or lines.
#pragma once

#include "ImageOps.h"

#include <QDialog>
#include <QWidget>

class QComboBox;
class QPushButton;

namespace vireo {

// Draws one histogram at any size: the chosen channels over a silver ground, each bin
// scaled to the highest count shown.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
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

    // The image whose histogram is shown (the command's document image).
    void SetImage(const Bitmap& image);

public slots:
    void FormCreate();
    void ComboBox1Change();
    void ComboBox2Change();
};

} // namespace vireo
