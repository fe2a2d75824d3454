/*
 * Asks for the save options of one file type. Edit finds the coder from the extension, builds only
 * that coder's controls seeded from the options, and runs the dialog modally. On OK it copies back
 * just the controls it made, telling them apart by the pointers left null for the others. A type
 * without parameters gets a message instead of the dialog.
 */
#include "SaveParams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vireo {

namespace {
const QStringList kCompressions = {QStringLiteral("None"), QStringLiteral("LZW"), QStringLiteral("Zip"),
                                   QStringLiteral("PackBits"), QStringLiteral("JPEG")};
}

TSaveParams::TSaveParams(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SaveParams"));
    setWindowTitle(QStringLiteral("Parameters"));
}

bool TSaveParams::Edit(SaveOptions& options, const QString& extension)
{
    // The extension comes without a dot and in any case: "JPG" looks up ".jpg"; an unknown one
    // yields no format and an empty coder.
    const ImageFormat* format = ImageFile::FormatForExtension("." + extension.toLower().toStdString());
    const std::string coder = format ? format->coder : std::string();
    auto* form = new QFormLayout;
    if (coder == "JPEG") {
        SEQuality = new QSpinBox(this);
        SEQuality->setObjectName(QStringLiteral("SEQuality"));
        SEQuality->setRange(1, 100);
        SEQuality->setValue(options.jpegQuality.value_or(DefaultJpegQuality));
        form->addRow(QStringLiteral("Quality:"), SEQuality);
    } else if (coder == "TIFF") {
        CBCompression = new QComboBox(this);
        CBCompression->setObjectName(QStringLiteral("CBCompression"));
        CBCompression->addItems(kCompressions);
        // Both a missing compression and a name not in the list (indexOf gives -1) select LZW at
        // index 1.
        const qsizetype i = options.compression ? kCompressions.indexOf(QString::fromStdString(*options.compression)) : 1;
        CBCompression->setCurrentIndex(int(i < 0 ? 1 : i));
        form->addRow(QStringLiteral("Compression:"), CBCompression);
    } else if (coder == "BMP" || coder == "TGA") {
        CBRle = new QCheckBox(QStringLiteral("Run-length compression"), this);
        CBRle->setObjectName(QStringLiteral("CBRle"));
        CBRle->setChecked(options.rleCompression.value_or(false));
        form->addRow(CBRle);
        if (coder == "BMP") {
            CBOs2 = new QCheckBox(QStringLiteral("OS/2 bitmap"), this);
            CBOs2->setObjectName(QStringLiteral("CBOs2"));
            CBOs2->setChecked(options.os2Bitmap.value_or(false));
            form->addRow(CBOs2);
        }
    } else {
        // The form has no parent yet, so it is deleted by hand, and the message goes to the parent
        // window because this dialog is never shown; the options stay untouched.
        delete form;
        QMessageBox::information(parentWidget(), QStringLiteral("Parameters"),
                                 format ? QStringLiteral("%1 files have no parameters to choose.")
                                              .arg(QString::fromStdString(format->name))
                                        : QStringLiteral("Choose a file type first."));
        return false;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (exec() != QDialog::Accepted)
        return false;
    // Compression is stored as the shown text, such as "Zip"; options of other types keep their
    // values.
    if (SEQuality)
        options.jpegQuality = SEQuality->value();
    if (CBCompression)
        options.compression = CBCompression->currentText().toStdString();
    if (CBRle)
        options.rleCompression = CBRle->isChecked();
    if (CBOs2)
        options.os2Bitmap = CBOs2->isChecked();
    return true;
}

} // namespace vireo
