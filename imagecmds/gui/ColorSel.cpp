/*
 * Provides a colour picker dialog. THSVBox holds one colour both as RGB and as hue 0..359,
 * saturation and value 0..99. It draws a saturation/value square for the current hue beside a hue
 * strip and updates the colour on left-button press and drag. TfColorSel mirrors the box in RGB
 * and HSV spin boxes and a swatch: each box change rewrites all six spins under the updating_
 * flag. A spin the user edits writes back through SetColor, SetHue or SetSatVal, each of which
 * emits Changed and so refreshes the rest.
 */
#include "ColorSel.h"

#include "DialogSupport.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vireo {

namespace {

// The hue strip's width and its gap from the square; the minimum size leaves a 200 x 200 square.
constexpr int kStripWidth = 18;
constexpr int kGap = 6;

// Hue 0..359, saturation and value 0..99 to a colour.
QColor FromHsv(int hue, int sat, int val)
{
    // On the 0..99 scales, 99 maps to full saturation or value.
    return QColor::fromHsvF(hue / 360.0f, sat / 99.0f, val / 99.0f).toRgb();
}

} // namespace

THSVBox::THSVBox(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200 + kGap + kStripWidth, 200);
    setCursor(Qt::CrossCursor);
}

QRect THSVBox::SquareRect() const { return QRect(0, 0, width() - kGap - kStripWidth, height()); }
QRect THSVBox::StripRect() const { return QRect(width() - kStripWidth, 0, kStripWidth, height()); }

void THSVBox::SetColor(const QColor& colour)
{
    colour_ = colour.toRgb();
    const int r = colour_.red(), g = colour_.green(), b = colour_.blue();
    const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
    // A grey (d = 0) has no hue, so hue_ keeps its previous value and the strip marker does not
    // jump.
    if (d > 0) {
        // For (255, 128, 0): max is r and d = 255, so h = 60 * 128 / 255 = 30.1, giving hue 30,
        // saturation 99 and value 99.
        double h = max == r ? 60.0 * (g - b) / d : max == g ? 60.0 * (b - r) / d + 120 : 60.0 * (r - g) / d + 240;
        if (h < 0)
            h += 360;
        // The modulo folds a hue that rounds to 360 back to 0.
        hue_ = static_cast<int>(std::lround(h)) % 360;
    }
    sat_ = max == 0 ? 0 : static_cast<int>(std::lround(99.0 * d / max));
    val_ = static_cast<int>(std::lround(99.0 * max / 255));
    update();
    emit Changed();
}

void THSVBox::SetHsv(int hue, int sat, int val)
{
    // Clamping keeps each stored component in range whatever a caller or a drag passes.
    hue_ = std::clamp(hue, 0, 359);
    sat_ = std::clamp(sat, 0, 99);
    val_ = std::clamp(val, 0, 99);
    colour_ = FromHsv(hue_, sat_, val_);
    update();
    emit Changed();
}

void THSVBox::SetHue(int hue) { SetHsv(hue, sat_, val_); }
void THSVBox::SetSatVal(int sat, int val) { SetHsv(hue_, sat, val); }

void THSVBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect sq = SquareRect(), strip = StripRect();
    // The square depends only on hue and size, so its per-pixel rebuild happens only when either
    // changes. Saturation rises left to right and value falls from top to bottom.
    if (squareHue_ != hue_ || square_.size() != sq.size()) {
        square_ = QImage(sq.size(), QImage::Format_RGB32);
        for (int y = 0; y < sq.height(); ++y)
            for (int x = 0; x < sq.width(); ++x)
                square_.setPixel(x, y, QColor::fromHsvF(hue_ / 360.0f, float(x) / std::max(1, sq.width() - 1),
                                                        1.0f - float(y) / std::max(1, sq.height() - 1))
                                           .rgb());
        squareHue_ = hue_;
    }
    p.drawImage(sq.topLeft(), square_);
    for (int y = 0; y < strip.height(); ++y) {
        p.setPen(QColor::fromHsvF(float(y) / strip.height(), 1.0f, 1.0f));
        p.drawLine(strip.left(), y, strip.right(), y);
    }
    // Markers: a ring at the colour in the square, a bar at the hue on the strip.
    const QPoint at(sq.left() + sat_ * (sq.width() - 1) / 99, sq.top() + (99 - val_) * (sq.height() - 1) / 99);
    p.setRenderHint(QPainter::Antialiasing);
    // The ring is black on bright colours (value above 50) and white on dark ones, so it stays
    // visible.
    p.setPen(QPen(val_ > 50 ? Qt::black : Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, 5, 5);
    const int hy = strip.top() + hue_ * (strip.height() - 1) / 359;
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRect(strip.left() - 1, hy - 2, strip.width() + 1, 4));
}

void THSVBox::PickAt(QPoint position)
{
    if (pickingHue_) {
        const QRect strip = StripRect();
        // The pointer's row, clamped to the strip, scales to 0..359: on a 200-pixel strip, row 100
        // gives 100 * 359 / 199 = 180.
        SetHue(std::clamp(position.y() - strip.top(), 0, strip.height() - 1) * 359 / std::max(1, strip.height() - 1));
        return;
    }
    const QRect sq = SquareRect();
    const int x = std::clamp(position.x() - sq.left(), 0, sq.width() - 1);
    const int y = std::clamp(position.y() - sq.top(), 0, sq.height() - 1);
    // Columns map to saturation 0..99 left to right and rows to value 99..0 top to bottom; max(1,
    // ...) keeps a one-pixel area from dividing by zero.
    SetSatVal(x * 99 / std::max(1, sq.width() - 1), 99 - y * 99 / std::max(1, sq.height() - 1));
}

void THSVBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The target is fixed at the press, with the boundary halfway across the gap, so a drag stays
    // on the square or the strip even when the pointer crosses into the other.
    pickingHue_ = event->position().x() >= StripRect().left() - kGap / 2;
    PickAt(event->position().toPoint());
}

void THSVBox::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        PickAt(event->position().toPoint());
}

TfColorSel::TfColorSel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fColorSel"));
    setWindowTitle(QStringLiteral("Color select"));
    setWindowFlags(FixedDialogFlags);

    HSVBox1 = new THSVBox(this);
    HSVBox1->setObjectName(QStringLiteral("HSVBox1"));
    QFrame* pickerPanel = SunkenPanel(this, HSVBox1);

    auto edit = [this](const char* name, int max) {
        auto* e = new QSpinBox(this);
        e->setObjectName(QLatin1String(name));
        e->setRange(0, max);
        e->setKeyboardTracking(true);
        return e;
    };
    // The ranges match the box's own: 0..255 for RGB, 0..359 for hue, 0..99 for saturation and
    // value.
    Edit1 = edit("Edit1", 255);
    Edit2 = edit("Edit2", 255);
    Edit3 = edit("Edit3", 255);
    Edit4 = edit("Edit4", 359);
    Edit5 = edit("Edit5", 99);
    Edit6 = edit("Edit6", 99);

    auto* rgb = new QGroupBox(QStringLiteral(" RGB "), this);
    rgb->setObjectName(QStringLiteral("GroupBox1"));
    auto* rgbForm = new QFormLayout(rgb);
    rgbForm->addRow(QStringLiteral("R"), Edit1);
    rgbForm->addRow(QStringLiteral("G"), Edit2);
    rgbForm->addRow(QStringLiteral("B"), Edit3);
    auto* hsv = new QGroupBox(QStringLiteral(" HSV "), this);
    hsv->setObjectName(QStringLiteral("GroupBox2"));
    auto* hsvForm = new QFormLayout(hsv);
    hsvForm->addRow(QStringLiteral("H"), Edit4);
    hsvForm->addRow(QStringLiteral("S"), Edit5);
    hsvForm->addRow(QStringLiteral("V"), Edit6);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setAutoFillBackground(true);
    Panel2->setMinimumSize(60, 40);

    auto* side = new QVBoxLayout;
    side->addWidget(rgb);
    side->addWidget(hsv);
    side->addWidget(new QLabel(QStringLiteral("Color"), this));
    side->addWidget(Panel2);
    side->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addWidget(pickerPanel, 1);
    row->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(OkCancelButtons(this, Button1, Button2));
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(HSVBox1, &THSVBox::Changed, this, &TfColorSel::HSVBox1Change);
    for (QSpinBox* e : {Edit1, Edit2, Edit3})
        connect(e, &QSpinBox::valueChanged, this, &TfColorSel::Edit1Change);
    connect(Edit4, &QSpinBox::valueChanged, this, &TfColorSel::Edit4Change);
    for (QSpinBox* e : {Edit5, Edit6})
        connect(e, &QSpinBox::valueChanged, this, &TfColorSel::Edit5Change);
    // Fills the spins and swatch from the box's initial colour.
    HSVBox1Change();
}

void TfColorSel::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each showing reloads the controls from the box, picking up a colour set while the dialog was
    // hidden.
    FormActivate();
}

void TfColorSel::FormActivate() { HSVBox1Change(); }

void TfColorSel::HSVBox1Change()
{
    // updating_ stops the six setValue calls below from reaching the Edit change slots. Those
    // slots would push half-updated values back into the box and loop through Changed.
    updating_ = true;
    const QColor c = HSVBox1->Color();
    Edit1->setValue(c.red());
    Edit2->setValue(c.green());
    Edit3->setValue(c.blue());
    Edit4->setValue(HSVBox1->Hue());
    Edit5->setValue(HSVBox1->Sat());
    Edit6->setValue(HSVBox1->Val());
    updating_ = false;
    QPalette pal = Panel2->palette();
    // The swatch shows the colour through its Window role, which its auto-filled background
    // paints.
    pal.setColor(QPalette::Window, c);
    Panel2->setPalette(pal);
}

void TfColorSel::Edit1Change()
{
    if (!updating_)
        HSVBox1->SetColor(QColor(Edit1->value(), Edit2->value(), Edit3->value()));
}

void TfColorSel::Edit4Change()
{
    if (!updating_)
        HSVBox1->SetHue(Edit4->value());
}

void TfColorSel::Edit5Change()
{
    if (!updating_)
        HSVBox1->SetSatVal(Edit5->value(), Edit6->value());
}

} // namespace vireo
