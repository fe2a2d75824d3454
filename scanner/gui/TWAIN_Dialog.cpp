/*
 * Builds the advanced scanner dialog, which edits the active document's ScanParams, negotiates
 * with the device, and can acquire or scan a low-resolution preview. TPreviewArea shows the
 * preview and reports a dragged rectangle as fractions of the picture. PreviewAreaDrawn turns that
 * rectangle into inches on the scan bed, and RefreshFrame maps the frame back onto the preview.
 * FormActivate keeps the chosen scanner and any typed fields while the same document and device
 * stay shown, and showEvent resets that through shownFor_. WhileBusy disables the controls and
 * installs the stop_ that reject calls, for both acquisition and preview.
 */
#include "TWAIN_Dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace vireo {

namespace {

// Without thousands separators, so that what is shown reads back as the same number.
QString Shortest(double v)
{
    QLocale locale;
    // Group separators would turn 1200 into "1,200" in some locales, which ReadInteger would then
    // refuse.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'g', QLocale::FloatingPointShortest);
}

// A frame edge in inches as its field shows it: six digits are far finer than any scanner's
// step, and the exact value is kept while the text stays as shown (ReadEdge).
QString Edge(double inches)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Six significant digits: 8.5 gives "8.5" and 11.6929133 gives "11.6929".
    return locale.toString(inches, 'g', 6);
}

// The preview's width in pixels across the whole scan area.
constexpr double kPreviewPixels = 400;

// The framework's conversions: a text that is not a number of the kind stops the apply step.
double ReadReal(const QLineEdit* edit)
{
    bool ok = false;
    // The default locale is used, so a locale with a decimal comma expects "8,5".
    const double v = QLocale().toDouble(edit->text().trimmed(), &ok);
    if (!ok)
        throw std::runtime_error("'" + edit->text().toStdString() + "' is not a valid floating point value");
    return v;
}

int ReadInteger(const QLineEdit* edit)
{
    bool ok = false;
    // QString::toInt does not depend on the locale: "300" parses, while "300.5" throws.
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error("'" + edit->text().toStdString() + "' is not a valid integer value");
    return v;
}

template <class W>
W* Named(W* w, const char* name)
{
    // Sets the object name and returns the same pointer, so creation, naming and storing fit in
    // one assignment.
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

TPreviewArea::TPreviewArea(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::CrossCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the layout ask heightForWidth, so the preview keeps the scan's proportions.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TPreviewArea::SetImage(QImage image)
{
    image_ = std::move(image);
    // The height for a given width depends on the image's shape, so the layout must ask again.
    updateGeometry();
    update();
}

void TPreviewArea::SetArea(const QRectF& area)
{
    // Normalized, so a drag up or to the left still gives a positive width and height.
    area_ = area.normalized();
    update();
}

// 180 pixels wide. With no image, the height is 0.
QSize TPreviewArea::sizeHint() const { return {180, heightForWidth(180)}; }

int TPreviewArea::heightForWidth(int width) const
{
    if (image_.isNull() || image_.width() == 0)
        return 0;
    // Image 400x550 at width 180: 180 × 550 / 400 = 247.5, rounded to 248.
    return static_cast<int>(std::lround(double(width) * image_.height() / image_.width()));
}

QRect TPreviewArea::Picture() const
{
    if (image_.isNull())
        return {};
    // The image is fitted inside the widget and centred. For a 200x200 widget and a 400x550 image,
    // the picture is 145x200 at x offset 27.
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

QPointF TPreviewArea::Fraction(const QPoint& at) const
{
    const QRect picture = Picture();
    if (picture.isEmpty())
        return {};
    // Positions are fractions of the picture, clamped to 0 to 1, so a drag past an edge stops at
    // that edge. In the example above, x = 99 gives 72 / 145 ≈ 0.497.
    return {std::clamp(double(at.x() - picture.left()) / picture.width(), 0.0, 1.0),
            std::clamp(double(at.y() - picture.top()) / picture.height(), 0.0, 1.0)};
}

void TPreviewArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect picture = Picture();
    if (picture.isEmpty())
        return;
    painter.drawImage(picture, image_);
    if (area_.isEmpty())
        return;
    // The fractional area is turned back into widget pixels over the current picture.
    const QRectF shown(picture.left() + area_.left() * picture.width(), picture.top() + area_.top() * picture.height(),
                       area_.width() * picture.width(), area_.height() * picture.height());
    // Outside the area dimmed, the area outlined.
    QPainterPath outside;
    outside.addRect(picture);
    outside.addRect(shown);
    // A path holding two rectangles fills with the odd-even rule, so the inner rectangle is left
    // out and only its surroundings are dimmed.
    painter.fillPath(outside, QColor(0, 0, 0, 96));
    painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
    // Shrunk by one pixel, so the outline's right and bottom edges fall inside the area.
    painter.drawRect(shown.adjusted(0, 0, -1, -1));
}

void TPreviewArea::mousePressEvent(QMouseEvent* event)
{
    // Without an image, there is nothing to draw on.
    if (event->button() != Qt::LeftButton || image_.isNull())
        return;
    drawing_ = true;
    anchor_ = Fraction(event->position().toPoint());
    // The area starts with zero size at the press point.
    SetArea({anchor_, anchor_});
}

void TPreviewArea::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking, moves arrive only while a button is held. drawing_ limits this to
    // drags started with the left button.
    if (drawing_)
        SetArea(QRectF(anchor_, Fraction(event->position().toPoint())));
}

void TPreviewArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (!drawing_ || event->button() != Qt::LeftButton)
        return;
    drawing_ = false;
    SetArea(QRectF(anchor_, Fraction(event->position().toPoint())));
    // A click without a drag draws nothing.
    if (area_.width() > 0 && area_.height() > 0)
        emit AreaDrawn(area_);
}

// The same column as the simpler dialog, plus a paper source combo, a Preview button and a preview
// area that stays hidden until a preview is scanned.
TTWAIN_Form::TTWAIN_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TWAIN_Form"));
    setWindowTitle(QStringLiteral("Advanced TWAIN"));
    resize(200, 528);
    setSizeGripEnabled(true);

    // A narrow window: tight margins, and fields that may shrink to what is left.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    GroupBox1 = Named(new QGroupBox(QStringLiteral(" Select scanner "), this), "GroupBox1");
    auto* g1 = new QVBoxLayout(GroupBox1);
    ComboBox1 = Named(new QComboBox(GroupBox1), "ComboBox1");
    ComboBox1->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    g1->addWidget(ComboBox1);
    layout->addWidget(GroupBox1);

    GroupBox2 = Named(new QGroupBox(QStringLiteral(" Options "), this), "GroupBox2");
    auto* g2 = new QVBoxLayout(GroupBox2);
    CheckBox1 = Named(new QCheckBox(QStringLiteral("Scanner dialog visible"), GroupBox2), "CheckBox1");
    CheckBox2 = Named(new QCheckBox(QStringLiteral("Scanner progress bar visible"), GroupBox2), "CheckBox2");
    CheckBox3 = Named(new QCheckBox(QStringLiteral("Real time image display"), GroupBox2), "CheckBox3");
    CheckBox4 = Named(new QCheckBox(QStringLiteral("Buffered transfer"), GroupBox2), "CheckBox4");
    CheckBox3->setChecked(true);
    CheckBox4->setChecked(true);
    for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        g2->addWidget(c);
    auto* fields = new QFormLayout;
    Edit1 = Named(new QLineEdit(GroupBox2), "Edit1");
    Edit2 = Named(new QLineEdit(GroupBox2), "Edit2");
    ComboBox2 = Named(new QComboBox(GroupBox2), "ComboBox2");
    ComboBox3 = Named(new QComboBox(GroupBox2), "ComboBox3");
    fields->addRow(QStringLiteral("DPI-Y:"), Edit1);
    fields->addRow(QStringLiteral("DPI-X:"), Edit2);
    fields->addRow(QStringLiteral("Colors:"), ComboBox2);
    fields->addRow(QStringLiteral("Source:"), ComboBox3);
    g2->addLayout(fields);
    layout->addWidget(GroupBox2);

    GroupBox3 = Named(new QGroupBox(QStringLiteral(" Acquire frame (inch)"), this), "GroupBox3");
    auto* g3 = new QVBoxLayout(GroupBox3);
    auto* frame = new QFormLayout;
    Edit3 = Named(new QLineEdit(GroupBox3), "Edit3");
    Edit4 = Named(new QLineEdit(GroupBox3), "Edit4");
    Edit5 = Named(new QLineEdit(GroupBox3), "Edit5");
    Edit6 = Named(new QLineEdit(GroupBox3), "Edit6");
    frame->addRow(QStringLiteral("Left:"), Edit3);
    frame->addRow(QStringLiteral("Top:"), Edit4);
    frame->addRow(QStringLiteral("Right:"), Edit5);
    frame->addRow(QStringLiteral("Bottom:"), Edit6);
    for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
        e->setEnabled(false);
    CheckBox5 = Named(new QCheckBox(QStringLiteral("Enable"), GroupBox3), "CheckBox5");
    Button3 = Named(new QPushButton(QStringLiteral("Preview"), GroupBox3), "Button3");
    Button3->setAutoDefault(false);
    Button3->setToolTip(QStringLiteral("Scan the whole area at low resolution, then draw the area to scan on it"));
    Preview = Named(new TPreviewArea(GroupBox3), "Preview");
    // Button3Click shows the preview once it holds an image. ComboBox1Change hides it again.
    Preview->hide();
    g3->addLayout(frame);
    g3->addWidget(CheckBox5);
    g3->addWidget(Button3);
    g3->addWidget(Preview);
    layout->addWidget(GroupBox3);

    for (QGroupBox* g : {GroupBox1, GroupBox2, GroupBox3})
        g->layout()->setContentsMargins(4, 4, 4, 4);
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6})
        e->setMinimumWidth(40);
    for (QComboBox* c : {ComboBox2, ComboBox3}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(8);
    }
    ComboBox1->setMinimumContentsLength(8);

    Button2 = Named(new QPushButton(QStringLiteral("Negotiate parameters"), this), "Button2");
    Button1 = Named(new QPushButton(QStringLiteral("Acquire"), this), "Button1");
    BitBtn1 = Named(new QPushButton(QStringLiteral("Close"), this), "BitBtn1");
    BitBtn1->setAutoDefault(false);
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);
    layout->addWidget(Button2);
    layout->addWidget(Button1);
    layout->addWidget(BitBtn1);
    layout->addStretch(1);
    ProgressBar1 = Named(new QProgressBar(this), "ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(ProgressBar1);

    connect(ComboBox1, &QComboBox::activated, this, &TTWAIN_Form::ComboBox1Change);
    connect(Button2, &QPushButton::clicked, this, &TTWAIN_Form::Button2Click);
    connect(CheckBox5, &QCheckBox::clicked, this, &TTWAIN_Form::CheckBox5Click);
    connect(Button1, &QPushButton::clicked, this, &TTWAIN_Form::Button1Click);
    connect(Button3, &QPushButton::clicked, this, &TTWAIN_Form::Button3Click);
    // A completed drag on the preview sets the frame through PreviewAreaDrawn.
    connect(Preview, &TPreviewArea::AreaDrawn, this, &TTWAIN_Form::PreviewAreaDrawn);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

ScanParams& TTWAIN_Form::Params() const
{
    ScanParams* p = ActiveParams ? ActiveParams() : nullptr;
    if (!p)
        throw std::runtime_error("No document is open to scan into.");
    return *p;
}

ScannerAccess& TTWAIN_Form::Devices() const
{
    if (!Scanner)
        throw ScannerError("No scanner found.");
    return *Scanner;
}

void TTWAIN_Form::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

bool TTWAIN_Form::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

// Shown is as good as activated: a window system may not make the dialog the active window
// at once (or at all, without a window manager).
void TTWAIN_Form::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A new session makes FormActivate fill the fields from the settings and the device again,
    // even for the same document.
    shownFor_ = nullptr;  // a new session: the fields show the settings afresh
    FormActivate();
}

void TTWAIN_Form::Refresh()
{
    const ScanParams& p = Params();
    filling_ = true;
    const auto done = qScopeGuard([this] { filling_ = false; });
    Edit1->setText(Shortest(p.yResolution));
    Edit2->setText(Shortest(p.xResolution));
    ComboBox2->clear();
    for (int type : p.PixelTypes()) {
        const std::string name = PixelTypeName(type);
        ComboBox2->addItem(name.empty() ? QStringLiteral("Type %1").arg(type) : QString::fromStdString(name));
    }
    ComboBox2->setCurrentIndex(p.IndexOfPixelType(p.pixelType));
    ComboBox3->clear();
    // Paper source choices come from the settings. A source that is not listed leaves no
    // selection, and the combo is enabled only when there is a real choice.
    for (const std::string& source : p.SourceChoices())
        ComboBox3->addItem(QString::fromStdString(source));
    ComboBox3->setCurrentIndex(ComboBox3->findText(QString::fromStdString(p.source)));
    ComboBox3->setEnabled(ComboBox3->count() > 1);
    // The Enable box and the frame fields follow the stored frame flag.
    CheckBox5->setChecked(p.frameEnabled);
    for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
        e->setEnabled(p.frameEnabled);
    RefreshFrame();
}

void TTWAIN_Form::RefreshFrame()
{
    const ScanParams& p = Params();
    QLineEdit* edges[] = {Edit3, Edit4, Edit5, Edit6};
    for (int side = 0; side < 4; ++side)
        edges[side]->setText(Edge(p.Frame(side)));
    const auto& bed = p.MaxFrame();
    // A bed of 0–8.5 by 0–11.7 inches with a frame of 1, 2, 5, 6 gives the area (0.118,
    // 0.171)–(0.588, 0.513). An unknown bed or a disabled frame clears the area.
    const double w = bed[FrameRight] - bed[FrameLeft], h = bed[FrameBottom] - bed[FrameTop];
    if (w > 0 && h > 0 && p.frameEnabled)
        Preview->SetArea(QRectF(QPointF((p.Frame(FrameLeft) - bed[FrameLeft]) / w, (p.Frame(FrameTop) - bed[FrameTop]) / h),
                                QPointF((p.Frame(FrameRight) - bed[FrameLeft]) / w,
                                        (p.Frame(FrameBottom) - bed[FrameTop]) / h)));
    else
        Preview->SetArea({});
}

double TTWAIN_Form::ReadEdge(const QLineEdit* edit, double was)
{
    // Untouched text keeps the exact stored edge: 11.6929133 shows as "11.6929" and stays
    // 11.6929133 instead of being rounded. Any other text is parsed.
    return edit->text().trimmed() == Edge(was) ? was : ReadReal(edit);
}

void TTWAIN_Form::Apply()
{
    ScanParams& p = Params();
    p.showSettingsUI = CheckBox1->isChecked();
    p.progressIndicators = CheckBox2->isChecked();
    const QLineEdit* edges[] = {Edit3, Edit4, Edit5, Edit6};
    for (int side = 0; side < 4; ++side)
        p.SetFrame(side, ReadEdge(edges[side], p.Frame(side)));
    const int index = ComboBox2->currentIndex();
    if (index >= 0 && index < int(p.PixelTypes().size()))
        p.pixelType = p.PixelTypes()[std::size_t(index)];
    p.yResolution = ReadInteger(Edit1);
    p.xResolution = ReadInteger(Edit2);
    p.bufferedTransfer = CheckBox4->isChecked();
    // The paper source is written only when the combo has a selection.
    if (ComboBox3->currentIndex() >= 0)
        p.source = ComboBox3->currentText().toStdString();
}

void TTWAIN_Form::FormActivate()
{
    // An acquisition started here waits for the scanner; a new look at the sources would
    // wait behind it.
    if (acquiring_ || filling_ || !ActiveParams || !ActiveParams())
        return;
    Guarded([this] {
        ScanParams& p = Params();
        const std::string before = p.SelectedSource() >= 0 ? p.SelectedDevice() : std::string();
        filling_ = true;
        {
            const auto done = qScopeGuard([this] { filling_ = false; });
            ComboBox1->clear();
            for (const ScannerSource& s : p.ListSources(Devices())) {
                ComboBox1->addItem(QString::fromStdString(s.Label()));
                ComboBox1->setItemData(ComboBox1->count() - 1, QString::fromStdString(s.Label()), Qt::ToolTipRole);
            }
            // The scanner chosen before (or kept from an earlier run) stays chosen.
            if (p.SelectedSource() < 0)
                p.SelectSource(ComboBox1->count() > 0 ? 0 : -1);
            // Rows follow the ListSources order, so the selected source's index is also its row.
            ComboBox1->setCurrentIndex(p.SelectedSource());
        }
        // Activation also follows closing a message box or switching windows. For the same
        // document and device, the fields keep their unapplied text and the device is not asked.
        if (&p == shownFor_ && p.SelectedSource() >= 0 && p.SelectedDevice() == before)
            return;  // the fields still hold what the user chose
        shownFor_ = &p;
        p.SetVersionInfo(kVersionInfo);
        p.SetManufacturer(kManufacturer);
        p.SetProductFamily(kProductFamily);
        p.SetProductName(kProductName);
        // Settings used before (kept from an earlier scan, too) are asked of the device again;
        // new ones start from what the device holds.
        if (p.SelectedSource() >= 0) {
            // A positive resolution means the settings were used before, so they are sent to the
            // device. Otherwise the device's own values are read.
            if (p.xResolution > 0)
                p.Update(Devices());
            else
                p.ReadCapabilities(Devices());
        }
        Refresh();
    });
}

void TTWAIN_Form::ComboBox1Change(int index)
{
    Guarded([this, index] {
        ScanParams& p = Params();
        p.SelectSource(index);
        // Another device has other paper sources and another bed, so the stored source and the old
        // preview are dropped.
        p.source.clear();
        p.ReadCapabilities(Devices());
        Preview->SetImage({});
        Preview->hide();
        Refresh();
    });
}

void TTWAIN_Form::Button2Click()
{
    Guarded([this] {
        Apply();
        Params().Update(Devices());
        Refresh();
    });
}

void TTWAIN_Form::CheckBox5Click()
{
    Guarded([this] {
        const bool on = CheckBox5->isChecked();
        for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
            e->setEnabled(on);
        // The frame fields show the device's frame again; resolution and colours keep what
        // was typed or picked.
        ScanParams& p = Params();
        // The device is read into a copy, and only its frame is taken. The resolution, pixel type
        // and other settings in p stay as they were.
        ScanParams device = p;
        device.ReadCapabilities(Devices());
        p.frameEnabled = on;
        for (int side = 0; side < 4; ++side)
            p.SetFrame(side, device.Frame(side));
        // Only the frame fields are rewritten, so text typed in the resolution and colour fields
        // survives.
        RefreshFrame();
    });
}

// Runs work with the controls disabled. stop_ holds what Escape or close does meanwhile, and the
// guard restores everything on return or throw.
void TTWAIN_Form::WhileBusy(const std::function<void()>& work, std::function<void()> stop)
{
    // While it runs only Escape (or closing the dialog) does anything: it stops it.
    const QList<QWidget*> controls{GroupBox1, GroupBox2, GroupBox3, Button1, Button2, BitBtn1};
    acquiring_ = true;
    stop_ = std::move(stop);
    for (QWidget* w : controls)
        w->setEnabled(false);
    const auto done = qScopeGuard([this, controls] {
        acquiring_ = false;
        stop_ = nullptr;
        for (QWidget* w : controls)
            w->setEnabled(true);
        // The frame fields are set afresh from the Enable box, since the frame may have changed
        // while busy.
        for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
            e->setEnabled(CheckBox5->isChecked());
    });
    // Runs synchronously. If it throws, the guard still runs and the exception reaches the
    // caller's Guarded.
    work();
}

void TTWAIN_Form::Button1Click()
{
    Guarded([this] {
        // Apply runs first, so a bad field stops the click before anything is disabled or any scan
        // starts.
        Apply();
        WhileBusy(
            [this] {
                if (AcquireActive)
                    AcquireActive();
            },
            [this] {
                if (StopAcquire)
                    StopAcquire();
            });
    });
}

void TTWAIN_Form::Button3Click()
{
    Guarded([this] {
        Apply();
        ScanParams& p = Params();
        // The device is taken before any capability read, and the preview scans it by that name.
        const std::string device = p.SelectedDevice();
        // A bed with no width means the capabilities are unknown, so they are read to learn the
        // bed.
        if (p.MaxFrame()[FrameRight] <= p.MaxFrame()[FrameLeft])
            p.ReadCapabilities(Devices());
        const auto& bed = p.MaxFrame();
        const double across = bed[FrameRight] - bed[FrameLeft];
        if (across <= 0)
            throw ScannerError("This scanner cannot scan a preview of its whole area.");
        ScanSettings settings = p.Settings();
        settings.frameEnabled = false;
        settings.pixelType.reset();
        // The whole bed at the device's default pixel type. For an 8.5 inch bed, floor(400 / 8.5)
        // = 47 dpi. A bed 500 inches wide gives floor(0.8) = 0, raised to 1.
        settings.xResolution = settings.yResolution = std::max(1.0, std::floor(kPreviewPixels / across));
        // Cleared before each preview. The stop lambda sets it, and the cancel callback reports it
        // after letting Escape reach reject.
        stopPreview_ = false;
        Bitmap image;
        WhileBusy(
            [&] {
                ProgressBar1->setValue(0);
                image = ScanToBitmap(
                    Devices(), device, settings,
                    [this](int percent) {
                        ProgressBar1->setValue(percent);
                        // Processing events here repaints the bar and lets Escape through during
                        // the scan.
                        QCoreApplication::processEvents();
                    },
                    [this] {
                        QCoreApplication::processEvents();
                        return stopPreview_;
                    });
            },
            [this] { stopPreview_ = true; });
        // The bar goes back to empty once the scan ends, whether it finished or was stopped.
        ProgressBar1->setValue(0);
        // The preview's own settings are not the document's: the device goes back to them
        // at the next negotiation or scan.
        QImage shown;
        // One-bit images are copied row by row, (width + 7) / 8 bytes each (51 for width 401),
        // since the two images' row strides may differ. Index 0 is black and index 1 is white.
        if (image.Format() == PixelFormat::Mono1) {
            shown = QImage(image.Width(), image.Height(), QImage::Format_Mono);
            for (int y = 0; y < image.Height(); ++y)
                std::memcpy(shown.scanLine(y), image.ScanLine(y), std::size_t((image.Width() + 7) / 8));
            shown.setColor(0, qRgb(0, 0, 0));
            shown.setColor(1, qRgb(255, 255, 255));
        } else {
            // Other formats are read as 8-bit BGR rows with the bitmap's stride. copy() gives the
            // QImage its own pixels before image goes out of scope.
            shown = QImage(image.Bits(), image.Width(), image.Height(), image.Stride(), QImage::Format_BGR888).copy();
        }
        Preview->SetImage(std::move(shown));
        // As wide as the frame's group allows, as high as the scan area's shape asks; the
        // dialog grows to hold it.
        constexpr int kMostHeight = 160;
        // The height is what the shape asks for at the group's inner width less 8, capped at 160.
        // With a 192-pixel inner width and a 400x550 image, that is 253, so 160 is used.
        Preview->setMinimumHeight(
            std::min(kMostHeight, Preview->heightForWidth(Preview->parentWidget()->contentsRect().width() - 8)));
        Preview->show();
        // The dialog only ever grows here, never shrinks.
        resize(width(), std::max(height(), sizeHint().height()));
        // Draws the current frame over the new preview.
        RefreshFrame();
    });
}

void TTWAIN_Form::PreviewAreaDrawn(const QRectF& area)
{
    Guarded([this, area] {
        ScanParams& p = Params();
        const auto& bed = p.MaxFrame();
        const double w = bed[FrameRight] - bed[FrameLeft], h = bed[FrameBottom] - bed[FrameTop];
        p.frameEnabled = true;
        // Fractions become inches on the bed: with a bed of 0–8.5, a left edge at 0.25 becomes
        // 2.125. QRectF's right() is left plus width.
        p.SetFrame(FrameLeft, bed[FrameLeft] + area.left() * w);
        p.SetFrame(FrameTop, bed[FrameTop] + area.top() * h);
        p.SetFrame(FrameRight, bed[FrameLeft] + area.right() * w);
        p.SetFrame(FrameBottom, bed[FrameTop] + area.bottom() * h);
        // setChecked does not emit clicked, so CheckBox5Click does not run and re-read the device
        // frame.
        CheckBox5->setChecked(true);
        for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
            e->setEnabled(true);
        RefreshFrame();
    });
}

void TTWAIN_Form::reject()
{
    if (acquiring_) {
        // stop_ is whichever stop the running busy task installed. While busy, the dialog never
        // closes.
        if (stop_)
            stop_();
        return;
    }
    QDialog::reject();
}

} // namespace vireo
