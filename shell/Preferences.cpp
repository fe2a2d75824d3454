/*
 * Keeps the recent-file list and the magic wand's tolerance in QSettings, opening the settings
 * anew on each call and cleaning what it reads: blank and repeated paths are dropped, the list is
 * cut to RecentLimit, and the tolerance is clamped to 0 to 255.
 */
#include "Preferences.h"

#include "Selection.h"

#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace vireo::Preferences {

namespace {

const QString kRecentKey = QStringLiteral("RecentFiles");
const QString kWandKey = QStringLiteral("Selection/MagicWandTolerance");

void StoreRecent(QStringList files)
{
    QSettings settings;
    if (files.size() > RecentLimit)
        files.resize(RecentLimit);
    settings.setValue(kRecentKey, files);
}

} // namespace

QStringList RecentFiles()
{
    QStringList files = QSettings().value(kRecentKey).toStringList();
    files.removeAll(QString());
    files.removeDuplicates();
    if (files.size() > RecentLimit)
        files.resize(RecentLimit);
    return files;
}

void AddRecentFile(const QString& file)
{
    // The path is made absolute so that one file reached by different relative paths is one entry;
    // removing it first moves it to the top.
    const QString path = QFileInfo(file).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(path);
    files.prepend(path);
    StoreRecent(files);
}

void RemoveRecentFile(const QString& file)
{
    QStringList files = RecentFiles();
    files.removeAll(file);
    StoreRecent(files);
}

void ClearRecentFiles() { QSettings().remove(kRecentKey); }

int WandTolerance()
{
    bool ok = false;
    const int value = QSettings().value(kWandKey).toInt(&ok);
    // A missing or non-numeric value gives the selection's default.
    return ok ? std::clamp(value, 0, WandToleranceMax) : Selection::DefaultWandTolerance;
}

void SetWandTolerance(int tolerance) { QSettings().setValue(kWandKey, std::clamp(tolerance, 0, WandToleranceMax)); }

} // namespace vireo::Preferences
