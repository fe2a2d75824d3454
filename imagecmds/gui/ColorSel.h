// The "Color select" dialog: an HSV colour picker, its colour as red, green and blue and as
// hue, saturation and value, and a swatch.
#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QWidget>

class QFrame;
class QPushButton;
class QSpinBox;

namespace vireo {

// The picker: a square of saturation (left to right) and value (bottom to top) for the current
// hue, and a strip of hues beside it. It keeps a colour exactly as it was set; hue is 0 to 359,
// saturation and value 0 to 99, typed values clamped to those ranges.
class THSVBox : public QWidget {
    Q_OBJECT
public:
    explicit THSVBox(QWidget* parent = nullptr);

    [[nodiscard]] QColor Color() const { return colour_; }
    [[nodiscard]] int Hue() const { return hue_; }
    [[nodiscard]] int Sat() const { return sat_; }
    [[nodiscard]] int Val() const { return val_; }

    void SetColor(const QColor& colour);
    void SetHue(int hue);
    void SetSatVal(int sat, int val);

signals:
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void SetHsv(int hue, int sat, int val);
    void PickAt(QPoint position);
    [[nodiscard]] QRect SquareRect() const;
    [[nodiscard]] QRect StripRect() const;
    QColor colour_ = Qt::white;
    int hue_ = 0, sat_ = 0, val_ = 99;
    bool pickingHue_ = false;
    QImage square_;  // cached for hue_
    int squareHue_ = -1;
};

class TfColorSel : public QDialog {
    Q_OBJECT
public:
    explicit TfColorSel(QWidget* parent = nullptr);

    THSVBox* HSVBox1;
    QFrame* Panel2;  // the swatch
    QSpinBox* Edit1;  // R, with its up-down buttons
    QSpinBox* Edit2;  // G
    QSpinBox* Edit3;  // B
    QSpinBox* Edit4;  // H
    QSpinBox* Edit5;  // S
    QSpinBox* Edit6;  // V
    QPushButton* Button1;
    QPushButton* Button2;

public slots:
    void HSVBox1Change();
    void FormActivate();
    void Edit1Change();
    void Edit4Change();
    void Edit5Change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool updating_ = false;
};

} // namespace vireo
