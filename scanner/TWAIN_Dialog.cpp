/*
 * Builds the advanced scanner dialog and ties its controls to the active document's ScanParams and
 * to the ScannerAccess the owner sets. Refresh copies the settings into the fields, and Apply
 * reads them back in a fixed order, throwing at the first field that does not convert. Each slot
 * runs its work inside Guarded, so a failure becomes a message box and the rest of that slot is
 * skipped. Showing or activating the window lists the sources, selects the first one, sets the
 * application identity and reads the device's capabilities. filling_ blocks re-entry while
 * controls are being filled, and acquiring_ turns Escape or close into a stop request while
 * AcquireActive runs.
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
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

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
    // The shortest text that reads back as the same double, for example 300 gives "300" and 0.1
    // gives "0.1".
    return locale.toString(v, 'g', QLocale::FloatingPointShortest);
}

// The framework's conversions: a text that is not a number of the kind stops the apply step.
double ReadReal(const QLineEdit* edit)
{
    bool ok = false;
    // The default locale is used, so a locale with a decimal comma expects "8,5" and not "8.5".
    // Trimming lets " 8.5 " parse.
    const double v = QLocale().toDouble(edit->text().trimmed(), &ok);
    if (!ok)
        throw std::runtime_error("'" + edit->text().toStdString() + "' is not a valid floating point value");
    return v;
}

int ReadInteger(const QLineEdit* edit)
{
    bool ok = false;
    // QString::toInt does not depend on the locale and takes only an optional sign and digits:
    // "300" parses, while "300.5" and "3 00" throw.
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error("'" + edit->text().toStdString() + "' is not a valid integer value");
    return v;
}

// Sets the object name and returns the same pointer, so each control can be created, named and
// stored in one assignment.
template <class W>
W* Named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Stacks the three group boxes, then the buttons, a stretch and the progress bar in one narrow
// column, then connects the slots.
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
    // Real time display and buffered transfer start checked. Apply copies only the buffered
    // transfer box into the settings.
    CheckBox3->setChecked(true);
    CheckBox4->setChecked(true);
    for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        g2->addWidget(c);
    auto* fields = new QFormLayout;
    Edit1 = Named(new QLineEdit(GroupBox2), "Edit1");
    Edit2 = Named(new QLineEdit(GroupBox2), "Edit2");
    ComboBox2 = Named(new QComboBox(GroupBox2), "ComboBox2");
    fields->addRow(QStringLiteral("DPI-Y:"), Edit1);
    fields->addRow(QStringLiteral("DPI-X:"), Edit2);
    fields->addRow(QStringLiteral("Colors:"), ComboBox2);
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
    // The frame fields stay disabled until CheckBox5Click enables them.
    for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
        e->setEnabled(false);
    CheckBox5 = Named(new QCheckBox(QStringLiteral("Enable"), GroupBox3), "CheckBox5");
    g3->addLayout(frame);
    g3->addWidget(CheckBox5);
    layout->addWidget(GroupBox3);

    for (QGroupBox* g : {GroupBox1, GroupBox2, GroupBox3})
        g->layout()->setContentsMargins(4, 4, 4, 4);
    for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6})
        e->setMinimumWidth(40);
    ComboBox2->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // A floor of eight characters: with the minimum-contents policy, the combos can shrink with
    // the window but not below this.
    ComboBox1->setMinimumContentsLength(8);
    ComboBox2->setMinimumContentsLength(8);

    Button2 = Named(new QPushButton(QStringLiteral("Negotiate parameters"), this), "Button2");
    Button1 = Named(new QPushButton(QStringLiteral("Acquire"), this), "Button1");
    BitBtn1 = Named(new QPushButton(QStringLiteral("Close"), this), "BitBtn1");
    // With no auto-default button, pressing Enter in a field presses none of the three buttons.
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

    // activated fires only when the user picks an item. The programmatic clear and setCurrentIndex
    // in FormActivate therefore do not re-enter ComboBox1Change.
    connect(ComboBox1, &QComboBox::activated, this, &TTWAIN_Form::ComboBox1Change);
    connect(Button2, &QPushButton::clicked, this, &TTWAIN_Form::Button2Click);
    connect(CheckBox5, &QCheckBox::clicked, this, &TTWAIN_Form::CheckBox5Click);
    connect(Button1, &QPushButton::clicked, this, &TTWAIN_Form::Button1Click);
    // Close accepts. Escape goes through the overridden reject, which only stops a running
    // acquisition.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

ScanParams& TTWAIN_Form::Params() const
{
    // An empty ActiveParams and one that returns null both mean there is no document. The throw is
    // caught by the caller's Guarded.
    ScanParams* p = ActiveParams ? ActiveParams() : nullptr;
    if (!p)
        throw std::runtime_error("No document is open to scan into.");
    return *p;
}

ScannerAccess& TTWAIN_Form::Devices() const
{
    // Each use of the devices goes through here, so a missing ScannerAccess becomes an error
    // instead of a null dereference.
    if (!Scanner)
        throw ScannerError("No scanner found.");
    return *Scanner;
}

void TTWAIN_Form::Guarded(const std::function<void()>& handler)
{
    // Only std::exception is caught. Steps of the handler after the throw do not run, and the box
    // uses the dialog's title.
    try {
        handler();
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
    }
}

bool TTWAIN_Form::event(QEvent* e)
{
    // The base handles the event first. Each later activation, such as coming back from another
    // window, lists the sources again.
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
    FormActivate();
}

void TTWAIN_Form::Refresh()
{
    // Params is fetched before filling_ is set, so a throw here leaves filling_ as it was. The
    // guard clears it on any exit.
    const ScanParams& p = Params();
    filling_ = true;
    const auto done = qScopeGuard([this] { filling_ = false; });
    Edit1->setText(Shortest(p.yResolution));
    Edit2->setText(Shortest(p.xResolution));
    ComboBox2->clear();
    // The items follow PixelTypes' order, so Apply maps the current index straight back. A type
    // with no name shows as, for example, "Type 4".
    for (int type : p.PixelTypes()) {
        const std::string name = PixelTypeName(type);
        ComboBox2->addItem(name.empty() ? QStringLiteral("Type %1").arg(type) : QString::fromStdString(name));
    }
    ComboBox2->setCurrentIndex(p.IndexOfPixelType(p.pixelType));
    QLineEdit* edges[] = {Edit3, Edit4, Edit5, Edit6};
    // Sides 0 to 3 are left, top, right and bottom, matching Edit3 to Edit6.
    for (int side = 0; side < 4; ++side)
        edges[side]->setText(Shortest(p.Frame(side)));
}

void TTWAIN_Form::Apply()
{
    // The order matters on failure: if the third frame field is "abc", the check boxes and the
    // first two edges are already stored, and the pixel type and resolutions keep their old
    // values.
    ScanParams& p = Params();
    p.showSettingsUI = CheckBox1->isChecked();
    p.progressIndicators = CheckBox2->isChecked();
    const QLineEdit* edges[] = {Edit3, Edit4, Edit5, Edit6};
    for (int side = 0; side < 4; ++side)
        p.SetFrame(side, ReadReal(edges[side]));
    const int index = ComboBox2->currentIndex();
    // An index of -1 (empty list) or one past the list leaves pixelType unchanged.
    if (index >= 0 && index < int(p.PixelTypes().size()))
        p.pixelType = p.PixelTypes()[std::size_t(index)];
    p.yResolution = ReadInteger(Edit1);
    p.xResolution = ReadInteger(Edit2);
    p.bufferedTransfer = CheckBox4->isChecked();
}

void TTWAIN_Form::FormActivate()
{
    // An acquisition started here waits for the scanner; a new look at the sources would
    // wait behind it.
    if (acquiring_ || filling_ || !ActiveParams || !ActiveParams())
        return;
    Guarded([this] {
        ScanParams& p = Params();
        filling_ = true;
        {
            // The guard sits in this inner block so filling_ is cleared before Refresh sets it
            // again.
            const auto done = qScopeGuard([this] { filling_ = false; });
            ComboBox1->clear();
            for (const ScannerSource& s : p.ListSources(Devices()))
                ComboBox1->addItem(QString::fromStdString(s.Label()));
            ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
        }
        // Each activation selects the first source (or none when the list is empty), whatever had
        // been chosen before.
        p.SelectSource(ComboBox1->count() > 0 ? 0 : -1);
        // The identity is set before the capabilities are read, on every activation.
        p.SetVersionInfo(kVersionInfo);
        p.SetManufacturer(kManufacturer);
        p.SetProductFamily(kProductFamily);
        p.SetProductName(kProductName);
        // The device is queried only when a source is selected.
        if (p.SelectedSource() >= 0)
            p.ReadCapabilities(Devices());
        Refresh();
    });
}

void TTWAIN_Form::ComboBox1Change(int index)
{
    Guarded([this, index] {
        ScanParams& p = Params();
        // The row index matches the ListSources order used to fill the combo.
        p.SelectSource(index);
        p.ReadCapabilities(Devices());
        Refresh();
    });
}

void TTWAIN_Form::Button2Click()
{
    Guarded([this] {
        Apply();
        // The edited settings are sent to the device, and Refresh then shows the values Update
        // left in the settings.
        Params().Update(Devices());
        Refresh();
    });
}

void TTWAIN_Form::CheckBox5Click()
{
    Guarded([this] {
        const bool on = CheckBox5->isChecked();
        // The fields follow the box before Params is fetched, so they change even when there is no
        // document.
        for (QLineEdit* e : {Edit3, Edit4, Edit5, Edit6})
            e->setEnabled(on);
        ScanParams& p = Params();
        p.frameEnabled = on;
        // The capabilities are read again with the new frame flag, and Refresh overwrites every
        // field, including text typed but not yet applied.
        p.ReadCapabilities(Devices());
        Refresh();
    });
}

void TTWAIN_Form::Button1Click()
{
    Guarded([this] {
        // Apply runs first, so a bad field stops the click before any control is disabled or any
        // scan starts.
        Apply();
        // While the scan runs only Escape (or closing the dialog) does anything: it stops it.
        const QList<QWidget*> controls{GroupBox1, GroupBox2, GroupBox3, Button1, Button2, BitBtn1};
        // If AcquireActive processes events, Escape reaches reject while this flag is true and
        // asks the scan to stop.
        acquiring_ = true;
        for (QWidget* w : controls)
            w->setEnabled(false);
        // The guard re-enables the controls even when AcquireActive throws. The list is captured
        // by value.
        const auto done = qScopeGuard([this, controls] {
            acquiring_ = false;
            for (QWidget* w : controls)
                w->setEnabled(true);
        });
        if (AcquireActive)
            AcquireActive();
    });
}

void TTWAIN_Form::reject()
{
    // While acquiring, Escape or closing asks for a stop and the dialog stays open. Otherwise the
    // dialog closes normally.
    if (acquiring_) {
        if (StopAcquire)
            StopAcquire();
        return;
    }
    QDialog::reject();
}

} // namespace vireo
