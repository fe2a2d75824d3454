/*
 * Provides two dialogs: a source picker that shows labels and reports the chosen row, and an
 * options dialog that builds itself from the option list a ScannerAccess reports for one device.
 * The options dialog gives each option group a tab and each option an editor widget chosen by kind
 * and constraint. Each edit goes through Change to SetOption, and the controls are then rebuilt
 * from the option list the driver returns. The rebuild is put off to a later event-loop turn
 * because it deletes the widget that sent the edit.
 */
#include "ScannerDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>

namespace vireo {

TSelectSourceDialog::TSelectSourceDialog(const std::vector<ScannerSource>& sources, int selected, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SelectSourceDialog"));
    setWindowTitle(QStringLiteral("Select Scanner"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(sources.empty() ? QStringLiteral("No scanner found.") : QStringLiteral("Sources:"),
                                 this));
    SourceList = new QListWidget(this);
    SourceList->setObjectName(QStringLiteral("SourceList"));
    for (const ScannerSource& s : sources)
        SourceList->addItem(QString::fromStdString(s.Label()));
    // A non-negative selected is used as given. Otherwise the first row is chosen, or none when
    // the list is empty. For example, selected -1 with three sources gives row 0.
    SourceList->setCurrentRow(selected >= 0 ? selected : (sources.empty() ? -1 : 0));
    layout->addWidget(SourceList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Select"));
    // With no sources, Select stays disabled and the list has nothing to double-click, so the
    // dialog can only be cancelled.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!sources.empty());
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A double-click first makes the clicked item current, so Selected reports that row.
    connect(SourceList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(420, 260);
}

// -1 when no row is current.
int TSelectSourceDialog::Selected() const { return SourceList->currentRow(); }

TScanOptionsDialog::TScanOptionsDialog(ScannerAccess& scanner, std::string device, QWidget* parent)
    : QDialog(parent), scanner_(scanner), device_(std::move(device))
{
    setObjectName(QStringLiteral("ScanOptionsDialog"));
    setWindowTitle(QStringLiteral("Scanner settings - ") + QString::fromStdString(device_));
    auto* layout = new QVBoxLayout(this);
    Groups = new QTabWidget(this);
    Groups->setObjectName(QStringLiteral("Groups"));
    layout->addWidget(Groups, 1);
    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setWordWrap(true);
    layout->addWidget(Message);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Scan"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("Scan"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(460, 520);
    // The first build runs at once, because no control is sending a change yet.
    Rebuild(scanner_.Options(device_));
}

void TScanOptionsDialog::Change(int index, const std::vector<double>& value, const std::string& text)
{
    try {
        // SetOption returns the device's whole option list after the change. The list is copied
        // into the lambda because this local ends with the function.
        const auto options = scanner_.SetOption(device_, index, value, text);
        // Rebuilding replaces the control that is sending this change: do it afterwards.
        QTimer::singleShot(0, this, [this, options] { Rebuild(options); });
        Message->clear();
    } catch (const std::exception& e) {
        // The driver's refusal stays on show until a later successful change clears it.
        Message->setText(QString::fromStdString(e.what()));
        // After a refusal, the controls are rebuilt from the device's current options, so the
        // edited control shows the driver's value again.
        QTimer::singleShot(0, this, [this] { Rebuild(scanner_.Options(device_)); });
    }
}

void TScanOptionsDialog::Rebuild(const std::vector<ScanOption>& options)
{
    // The open tab is remembered and restored if the new build still has that many tabs.
    const int current = Groups->currentIndex();
    while (Groups->count() > 0) {
        QWidget* page = Groups->widget(0);
        Groups->removeTab(0);
        // Each page is removed now but deleted only once control returns to the event loop.
        page->deleteLater();
    }
    // The map only finds each group's form. Tabs are added when a group first appears in options,
    // so tab order follows the option order.
    std::map<std::string, QFormLayout*> forms;
    for (const ScanOption& o : options) {
        const std::string group = o.group.empty() ? "General" : o.group;
        // A reference into the map, so the new form stored below is found by later options of the
        // same group.
        QFormLayout*& form = forms[group];
        if (!form) {
            auto* scroll = new QScrollArea(Groups);
            scroll->setWidgetResizable(true);
            auto* page = new QWidget(scroll);
            page->setObjectName(QString::fromStdString(group));
            form = new QFormLayout(page);
            scroll->setWidget(page);
            Groups->addTab(scroll, QString::fromStdString(group));
        }
        QWidget* editor = Editor(o, form->parentWidget());
        editor->setObjectName(QString::fromStdString(o.name));
        editor->setToolTip(QString::fromStdString(o.description));
        // An editor accepts input only when the option is both active and settable.
        editor->setEnabled(o.active && o.settable);
        form->addRow(QString::fromStdString(o.title) + QStringLiteral(":"), editor);
    }
    if (current >= 0 && current < Groups->count())
        Groups->setCurrentIndex(current);
}

// Picks the editor by kind and then constraint: a push button, a check box, a combo or line edit
// for strings, a label for multi-value numbers, a combo for number lists, and otherwise a spin
// box.
QWidget* TScanOptionsDialog::Editor(const ScanOption& o, QWidget* parent)
{
    const int index = o.index;
    // The first value, or 0 when the option has none.
    const double now = o.value.empty() ? 0 : o.value[0];
    if (o.kind == ScanOption::Kind::Button) {
        auto* b = new QPushButton(QString::fromStdString(o.title), parent);
        // A button option is triggered with no value and no text.
        connect(b, &QPushButton::clicked, this, [this, index] { Change(index, {}, {}); });
        return b;
    }
    if (o.kind == ScanOption::Kind::Bool) {
        auto* c = new QCheckBox(parent);
        c->setChecked(now != 0);
        // The checked state is sent as 1.0 or 0.0.
        connect(c, &QCheckBox::clicked, this, [this, index](bool on) { Change(index, {on ? 1.0 : 0.0}, {}); });
        return c;
    }
    if (o.kind == ScanOption::Kind::String) {
        if (o.constraint == ScanOption::Constraint::StringList) {
            auto* box = new QComboBox(parent);
            for (const auto& t : o.texts)
                box->addItem(QString::fromStdString(t));
            // If o.text is not among the texts, the first item stays selected, because this combo
            // is not editable.
            box->setCurrentText(QString::fromStdString(o.text));
            connect(box, &QComboBox::activated, this,
                    [this, index, box](int) { Change(index, {}, box->currentText().toStdString()); });
            return box;
        }
        auto* line = new QLineEdit(QString::fromStdString(o.text), parent);
        // editingFinished fires on Enter or loss of focus, and the text is sent even when it is
        // unchanged.
        connect(line, &QLineEdit::editingFinished, this,
                [this, index, line] { Change(index, {}, line->text().toStdString()); });
        return line;
    }
    if (o.count > 1) {
        // Tables (gamma curves and the like) are left as the driver has them.
        return new QLabel(QStringLiteral("%1 values").arg(o.count), parent);
    }
    const QLocale locale;
    auto unitText = [&o]() -> QString {
        switch (o.unit) {
        case ScanOption::Unit::Pixel: return QStringLiteral(" px");
        case ScanOption::Unit::Bit: return QStringLiteral(" bit");
        case ScanOption::Unit::Millimetre: return QStringLiteral(" mm");
        case ScanOption::Unit::Dpi: return QStringLiteral(" dpi");
        case ScanOption::Unit::Percent: return QStringLiteral(" %");
        case ScanOption::Unit::Microsecond: return QStringLiteral(" µs");
        default: return {};
        }
    };
    if (o.constraint == ScanOption::Constraint::NumberList) {
        auto* box = new QComboBox(parent);
        for (double v : o.numbers)
            box->addItem(locale.toString(v, 'g', QLocale::FloatingPointShortest) + unitText(), v);
        // findData compares with the exact double. A current value not in the list leaves the
        // combo with no selection (-1).
        box->setCurrentIndex(box->findData(now));
        connect(box, &QComboBox::activated, this,
                [this, index, box](int) { Change(index, {box->currentData().toDouble()}, {}); });
        return box;
    }
    auto* spin = new QDoubleSpinBox(parent);
    // Fixed-point options show four decimals, so 1.23456 appears as 1.2346. Other numbers show
    // none.
    spin->setDecimals(o.kind == ScanOption::Kind::Fixed ? 4 : 0);
    const bool ranged = o.constraint == ScanOption::Constraint::Range;
    // Without a range constraint, the limits are ±2147483647, the bounds of a 32-bit integer.
    spin->setRange(ranged ? o.min : -2147483647.0, ranged ? o.max : 2147483647.0);
    // The driver's step is used only when positive. Otherwise the spin box keeps its default step.
    if (ranged && o.step > 0)
        spin->setSingleStep(o.step);
    spin->setSuffix(unitText());
    spin->setValue(now);
    // valueChanged is no longer sent for each keystroke. The change itself is sent only on
    // editingFinished.
    spin->setKeyboardTracking(false);
    connect(spin, &QDoubleSpinBox::editingFinished, this, [this, index, spin, now] {
        // now is the value when the editor was built. Pressing Enter on an untouched 300 sends
        // nothing.
        if (spin->value() != now)
            Change(index, {spin->value()}, {});
    });
    return spin;
}

} // namespace vireo
