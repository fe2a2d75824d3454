// The file types of file dialogs, between the description|pattern texts the dialogs are
// given and Qt's name filters ("Windows Bitmap (*.bmp)").
#pragma once

#include "ImageFile.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace vireo {

// "description|patterns|description|patterns...", patterns separated by ";".
[[nodiscard]] QString FilterText(const std::vector<ImageFile::DialogFilter>& filters);
// Qt's name filters for such a text: "Description (*.a *.b)".
[[nodiscard]] QStringList QtNameFilters(const QString& filterText);
// The extension a name filter stands for, without the dot: "bmp" for "Windows Bitmap (*.bmp)",
// the last one when it has several; "" when it has none.
[[nodiscard]] QString ExtensionOf(const QString& nameFilter);

} // namespace vireo
