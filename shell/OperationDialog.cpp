/*
 * Builds an operation's parameter dialog from its declaration. For each parameter the constructor
 * makes a field and starts it from the value remembered for that operation and parameter, or else
 * from the declaration. It also registers a reader that writes the field into ops::Arguments and a
 * closure that stores the field in the run-wide memory; image parameters get a list of documents,
 * read through DocumentIndex instead. Values runs the readers, and accept runs them, validates the
 * result and only then stores the values and closes.
 */
#include "OperationDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vireo {

namespace {

using ops::Kind;
using ops::Parameter;

// The values given last, by operation and parameter, for the rest of the run.
std::map<std::string, QVariant>& Remembered()
{
    // A function-local static, made on first use and held in memory only; its keys come from
    // MemoryKey.
    static std::map<std::string, QVariant> values;
    return values;
}

std::string MemoryKey(const ops::Operation& op, const Parameter& p)
{
    // "Blur" and "radius" give "Blur/radius", so the same parameter key in two operations is
    // remembered separately.
    return std::string(op.name) + "/" + std::string(p.key);
}

// Help "Radius" with unit "px" gives "Radius (px):"; a switch chops the colon off again.
QString Label(const Parameter& p)
{
    QString text = QString::fromUtf8(p.help.data(), qsizetype(p.help.size()));
    // A listed value's help names every value after its heading ("Distance: 0 L1, ..."); the
    // list shows the names, so the heading alone labels it.
    if (const qsizetype colon = text.indexOf(QStringLiteral(": ")); !p.valueNames.empty() && colon > 0)
        text.truncate(colon);
    if (!p.unit.empty())
        text += QStringLiteral(" (") + QString::fromUtf8(p.unit.data(), qsizetype(p.unit.size())) + QLatin1Char(')');
    return text + QLatin1Char(':');
}

// Saturates before the cast, since converting an out-of-range double to int is undefined: 1e12
// gives INT_MAX, minus infinity gives INT_MIN, and 3.7 gives 3.
int IntBound(double v)
{
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

// An infinite bound becomes 1e9 of the same sign, so an unbounded real still gets a finite spin
// box range.
double RealBound(double v) { return std::isfinite(v) ? v : std::copysign(1e9, v); }

} // namespace

// Any parameter counts, including one of kind Rect, though Rect gets no row.
bool TOperationDialog::HasRows(const ops::Operation& op) { return !op.params.empty(); }

TOperationDialog::TOperationDialog(const ops::Operation& op, const QString& title, const QStringList& documents,
                                   QSize imageSize, QWidget* parent)
    : QDialog(parent), op_(op)
{
    setObjectName(QStringLiteral("OperationDialog"));
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout;
    auto& memory = Remembered();
    for (const Parameter& p : op.params) {
        const QString key = QString::fromUtf8(p.key.data(), qsizetype(p.key.size()));
        const std::string memoryKey = MemoryKey(op, p);
        const auto remembered = memory.find(memoryKey);
        const bool known = remembered != memory.end();
        QWidget* field = nullptr;
        switch (p.kind) {
        case Kind::Int: {
            // Named integer values become a list indexed from the declared minimum: with min 1 and
            // names A, B, C, a start of 2 selects B at index 1, and the reader gives back 1 + 1 =
            // 2.
            if (!p.valueNames.empty()) {
                auto* list = new QComboBox(this);
                for (std::string_view name : p.valueNames)
                    list->addItem(QString::fromUtf8(name.data(), qsizetype(name.size())));
                const int first = IntBound(p.min);
                // A required parameter with nothing remembered starts at the first name, not at
                // its default.
                const int start = known ? remembered->second.toInt() : p.required ? first : int(p.def);
                // A start past either end lands on the nearest entry: default 7, min 0 and three
                // names select the last one.
                list->setCurrentIndex(std::clamp(start - first, 0, list->count() - 1));
                readers_[std::string(p.key)] = [list, first, k = p.key](ops::Arguments& a) {
                    a.Set(k, double(first + list->currentIndex()));
                };
                remember_.push_back([list, first, memoryKey] { Remembered()[memoryKey] = first + list->currentIndex(); });
                field = list;
                break;
            }
            auto* box = new QSpinBox(this);
            box->setRange(IntBound(p.min), IntBound(p.max));
            // A missing (NaN) or required default starts at the minimum; setValue bounds any start
            // to the range, remembered ones too.
            box->setValue(known ? remembered->second.toInt() : std::isnan(p.def) || p.required ? box->minimum()
                                                                                               : int(p.def));
            readers_[std::string(p.key)] = [box, k = p.key](ops::Arguments& a) { a.Set(k, double(box->value())); };
            remember_.push_back([box, memoryKey] { Remembered()[memoryKey] = box->value(); });
            field = box;
            break;
        }
        case Kind::Real: {
            auto* box = new QDoubleSpinBox(this);
            box->setDecimals(3);
            box->setRange(RealBound(p.min), RealBound(p.max));
            // Three decimals also round the held value, and a 0.0 start outside the range is moved
            // to the nearest bound.
            box->setValue(known ? remembered->second.toDouble() : std::isnan(p.def) || p.required ? 0.0 : p.def);
            readers_[std::string(p.key)] = [box, k = p.key](ops::Arguments& a) { a.Set(k, box->value()); };
            remember_.push_back([box, memoryKey] { Remembered()[memoryKey] = box->value(); });
            field = box;
            break;
        }
        case Kind::Flag: {
            // A switch carries its label itself and fills a whole row; the continue skips the
            // shared label and tooltip steps, so it sets its own object name and has no tooltip.
            auto* box = new QCheckBox(Label(p).chopped(1), this);
            box->setChecked(known ? remembered->second.toBool() : p.def != 0);
            readers_[std::string(p.key)] = [box, k = p.key](ops::Arguments& a) { a.Set(k, box->isChecked() ? 1.0 : 0.0); };
            remember_.push_back([box, memoryKey] { Remembered()[memoryKey] = box->isChecked(); });
            box->setObjectName(key);
            form->addRow(box);
            continue;
        }
        case Kind::Choice: {
            auto* list = new QComboBox(this);
            for (std::string_view c : p.choices)
                list->addItem(QString::fromUtf8(c.data(), qsizetype(c.size())));
            // The index is both the argument and what is remembered.
            list->setCurrentIndex(known ? remembered->second.toInt() : p.required ? 0 : int(p.def));
            readers_[std::string(p.key)] = [list, k = p.key](ops::Arguments& a) { a.Set(k, double(list->currentIndex())); };
            remember_.push_back([list, memoryKey] { Remembered()[memoryKey] = list->currentIndex(); });
            field = list;
            break;
        }
        case Kind::Size: {
            auto* pair = new QWidget(this);
            auto* row = new QHBoxLayout(pair);
            row->setContentsMargins(0, 0, 0, 0);
            auto* w = new QSpinBox(pair);
            auto* h = new QSpinBox(pair);
            for (QSpinBox* b : {w, h})
                b->setRange(1, 65535);
            w->setObjectName(key + QStringLiteral("Width"));
            h->setObjectName(key + QStringLiteral("Height"));
            // With nothing remembered, the active image's size is offered; setValue lifts a zero
            // or negative side to 1.
            const QSize start = known ? remembered->second.toSize() : imageSize;
            w->setValue(start.width());
            h->setValue(start.height());
            row->addWidget(w);
            row->addWidget(new QLabel(QStringLiteral("×"), pair));
            row->addWidget(h);
            readers_[std::string(p.key)] = [w, h, k = p.key](ops::Arguments& a) {
                a.Set(k, std::vector<int>{w->value(), h->value()});
            };
            remember_.push_back([w, h, memoryKey] { Remembered()[memoryKey] = QSize(w->value(), h->value()); });
            field = pair;
            break;
        }
        // No reader and no memory here: the list starts at the first caption, and DocumentIndex
        // gives the chosen position in documents.
        case Kind::Image: {
            auto* list = new QComboBox(this);
            list->addItems(documents);
            documentReaders_[std::string(p.key)] = [list] { return list->currentIndex(); };
            field = list;
            break;
        }
        case Kind::Kernel:
        case Kind::Marks: {
            auto* text = new QLineEdit(this);
            text->setPlaceholderText(p.kind == Kind::Kernel ? QStringLiteral("a preset's name or a kernel file")
                                                            : QStringLiteral("FX,FY,R; FX,FY,R; ..."));
            if (known)
                text->setText(remembered->second.toString());
            // Captures the parameter by value because the reader runs later and needs its kind,
            // and ParseText needs the parameter itself.
            readers_[std::string(p.key)] = [text, p](ops::Arguments& a) {
                const std::string value = text->text().trimmed().toStdString();
                // A blank field sets no argument for this key.
                if (value.empty())
                    return;
                if (p.kind == Kind::Kernel) {
                    a.Set(p.key, ops::ResolveKernel(value));
                    return;
                }
                std::vector<double> all;
                // Groups between semicolons are parsed one by one, with empty ones skipped, and
                // their numbers are appended in order, so two groups of three give one list of
                // six.
                for (const QString& one : text->text().split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    const auto v = std::get<std::vector<double>>(ops::ParseText(p, one.trimmed().toStdString()));
                    all.insert(all.end(), v.begin(), v.end());
                }
                a.Set(p.key, all);
            };
            // The raw text is remembered and put back unparsed on the next opening.
            remember_.push_back([text, memoryKey] { Remembered()[memoryKey] = text->text(); });
            field = text;
            break;
        }
        // Rect gets neither a row nor a reader.
        case Kind::Rect: continue;
        }
        // Every field except switches and rectangles gets the fuller help as its tooltip and a
        // wrapping label whose buddy takes focus through the label's shortcut.
        field->setObjectName(key);
        field->setToolTip(QString::fromStdString(ops::ParameterHelp(p)));
        // Long help wraps rather than widening the dialog.
        auto* label = new QLabel(Label(p), this);
        label->setWordWrap(true);
        label->setMinimumWidth(220);
        label->setMaximumWidth(340);
        label->setBuddy(field);
        form->addRow(label, field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    auto* help = new QLabel(QString::fromUtf8(op.help.data(), qsizetype(op.help.size())) + QLatin1Char('.'), this);
    help->setWordWrap(true);
    help->setMaximumWidth(560);
    layout->addWidget(help);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// readers_ is a sorted map, so arguments are set in key order; a reader that throws stops the
// rest, and its exception leaves Values.
ops::Arguments TOperationDialog::Values() const
{
    ops::Arguments args;
    for (const auto& [key, read] : readers_)
        read(args);
    return args;
}

// std::less<> lets a string_view be looked up without building a std::string; a key with no
// document list gives -1.
int TOperationDialog::DocumentIndex(std::string_view key) const
{
    const auto it = documentReaders_.find(key);
    return it == documentReaders_.end() ? -1 : it->second();
}

void TOperationDialog::accept()
{
    // Checked here, so that a wrong value is mended in the dialog rather than lost with it.
    try {
        ops::Arguments args = Values();
        for (const Parameter& p : op_.params)
            if (p.kind == Kind::Image)
                args.Set(p.key, std::make_shared<const Bitmap>(1, 1));
        ops::Validate(op_, args);
    } catch (const ops::ArgumentError& e) {
        // The message appears over the dialog, which stays open; nothing is remembered.
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(e.what()));
        return;
    }
    // Only validated values are remembered; Cancel goes through reject and leaves the memory as it
    // was.
    for (const auto& keep : remember_)
        keep();
    QDialog::accept();
}

} // namespace vireo
