// What the statistics dialog tests share: a workbench with documents made from small grey
// images, image files written into the test's folder, the image open dialog answered with
// chosen files, and a hook into the comparisons' progress reports.
#pragma once

#include "ShellFixture.h"
#include "StatisticsCommands.h"

#include "Bitmap.h"
#include "ImageFile.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>

namespace vireo::testing {

// A w x h image of one grey level, written as a PNG.
inline void WriteGrey(const QString& file, int value, int w = 5, int h = 5)
{
    Bitmap image(w, h);
    image.Fill(MakeRGB(std::uint8_t(value), std::uint8_t(value), std::uint8_t(value)));
    ImageFile::Save(image, QFile::encodeName(file).toStdString());
}

inline void WriteBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline QStringList PaneLines(const QPlainTextEdit* pane)
{
    const QString text = pane->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Answers the next image open dialog with these files of `folder`, or cancels it when
// there are none.
inline void ChooseFiles(const QString& folder, const QStringList& names)
{
    WhenModal<QFileDialog>([folder, names](QFileDialog* d) {
        if (names.isEmpty()) {
            d->reject();
            return;
        }
        d->setDirectory(folder);
        // A focused file name field ignores selectFile().
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        QStringList quoted;
        for (const QString& n : names)
            quoted << QLatin1Char('"') + n + QLatin1Char('"');
        d->selectFile(names.size() == 1 ? names.first() : quoted.join(QLatin1Char(' ')));
        static_cast<QDialog*>(d)->accept();
    });
}

// Answers the next file save dialog with this file name.
inline void ChooseSaveFile(const QString& folder, const QString& name)
{
    WhenModal<QFileDialog>([folder, name](QFileDialog* d) {
        d->setDirectory(folder);
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        d->selectFile(name);
        static_cast<QDialog*>(d)->accept();
    });
}

// Calls `act` at every progress report of a running comparison (percent above 0).
inline QMetaObject::Connection OnProgress(TMainForm& main, std::function<void()> act)
{
    return QObject::connect(main.ProgressBar1, &QProgressBar::valueChanged, [act](int value) {
        if (value > 0)
            act();
    });
}

// The grey example: a 5 x 5 reference of grey 128 against grey 138.
inline const QString kGreyTeXRow = QStringLiteral("grey138.png:  &  61.035  &  10.000  &  22.144  &  28.131  &  30.724  \\\\ \\hline  ");

} // namespace vireo::testing
