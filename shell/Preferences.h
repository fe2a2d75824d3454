// What the workbench keeps between runs, in the user's settings (QSettings of the
// application): the files used last and the magic wand's tolerance.
#pragma once

#include <QStringList>

namespace vireo::Preferences {

// The recent files, the most recent first, at most RecentLimit of them.
constexpr int RecentLimit = 10;
[[nodiscard]] QStringList RecentFiles();
// Puts a file (made absolute) at the top of the list; the oldest beyond the limit go.
void AddRecentFile(const QString& file);
void RemoveRecentFile(const QString& file);
void ClearRecentFiles();

// The largest difference per channel from the clicked pixel that the magic wand takes in,
// 0 to 255.
constexpr int WandToleranceMax = 255;
[[nodiscard]] int WandTolerance();
void SetWandTolerance(int tolerance);

} // namespace vireo::Preferences
