// The parameters of the file type chosen in the save dialog: JPEG quality, TIFF compression,
// run-length compression of BMP and Targa files, and the OS/2 variant of BMP.
#pragma once

#include "ImageFile.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace vireo {

class TSaveParams : public QDialog {
    Q_OBJECT
public:
    explicit TSaveParams(QWidget* parent = nullptr);

    // Shows the parameters of the type an extension ("jpg", "tif", ...) selects, starting from
    // `options`; on OK writes them back. True when confirmed. A type without parameters only
    // says so.
    bool Edit(SaveOptions& options, const QString& extension);

    // The JPEG quality shown when none has been chosen yet.
    static constexpr int DefaultJpegQuality = 92;

    QSpinBox* SEQuality = nullptr;
    QComboBox* CBCompression = nullptr;
    QCheckBox* CBRle = nullptr;
    QCheckBox* CBOs2 = nullptr;
};

} // namespace vireo
