/*
 * Turns a list of dialog filters into one "description|patterns|..." text, turns that text back
 * into Qt name filters, and recovers an extension from a chosen name filter; QtNameFilters reads
 * the text in the layout FilterText writes.
 */
#include "FileFilters.h"

#include <QRegularExpression>

namespace vireo {

QString FilterText(const std::vector<ImageFile::DialogFilter>& filters)
{
    QStringList parts;
    for (const ImageFile::DialogFilter& f : filters)
        parts << QString::fromUtf8(f.description) << QString::fromUtf8(f.patterns);
    return parts.join(QLatin1Char('|'));
}

QStringList QtNameFilters(const QString& filterText)
{
    const QStringList parts = filterText.split(QLatin1Char('|'));
    QStringList out;
    // Entries are taken in pairs, so a trailing description without patterns is dropped:
    // "A|*.a;*.b|B" gives only "A (*.a *.b)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

QString ExtensionOf(const QString& nameFilter)
{
    const qsizetype star = nameFilter.lastIndexOf(QStringLiteral("*."));
    if (star < 0)
        return {};
    QString ext = nameFilter.mid(star + 2);
    // The extension ends at the first space, ")" or ";" after the last "*.": "Images (*.png
    // *.jpg)" gives "jpg".
    const qsizetype end = ext.indexOf(QRegularExpression(QStringLiteral("[ );]")));
    return end < 0 ? ext : ext.left(end);
}

} // namespace vireo
