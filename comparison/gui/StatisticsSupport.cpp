/*
 * Holds what both statistics dialogs share: comparing images or image files with the reference's
 * engine, turning a result pane's text into encoded lines, saving them through a file chooser,
 * building the results pane, and guarding a button's work. CompareWithFile loads the file and
 * hands the image to CompareWithImage, which turns another size or an unreadable file into an
 * outcome. SaveResultPane chains ChooseResultFile, LocaleEncoder and PaneLines into
 * WriteTextLines.
 */
#include "StatisticsSupport.h"

#include "ImageEnProcColor.h"
#include "ImageFile.h"
#include "ImageIO.h"
#include "PerceptualMeasures.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cstring>

#ifndef Q_OS_WIN
#include <langinfo.h>
#endif

namespace vireo {

QString DocumentName(const QString& caption) { return QFileInfo(caption).fileName(); }

char RegionalDecimalSeparator()
{
    // Only one printable ASCII character (0x21 to 0x7E) is kept; a longer separator, a space or a
    // non-ASCII one gives '.'.
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point[0].unicode() > 0x20 && point[0].unicode() < 0x7F)
        return char(point[0].unicode());
    return '.';
}

TOutcome CompareWithImage(TImageEnProcColor& engine, const TImageRows& image, bool lab, SizeMismatch mismatch,
                          bool perceptual)
{
    const TImageRows& reference = engine.Host().Image();
    const bool sameSize = reference.Width() == image.Width() && reference.Height() == image.Height();
    // With Quiet, a mismatch returns before the engine runs, so a batch never gets the engine's
    // message box; with Announce the engine runs and shows it.
    if (!sameSize && mismatch == SizeMismatch::Quiet)
        return {std::nullopt, std::string(WrongImageSizesReason), true};
    TMeasures m;
    if (lab)
        engine.CompareImagesLab(image, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE, m.NCDLab);
    else
        engine.CompareImages(image, m.NCD, m.RMSE, m.NMSE, m.SNR, m.PSNR, m.MSE, m.MAE);
    // Of another size, the engine has shown its message and left the measures alone.
    if (!sameSize)
        return {std::nullopt, std::string(WrongImageSizesReason), true};
    // Only a same-size image that the engine has measured gets the perceptual measures.
    if (perceptual)
        MeasurePerceptual(reference, image, m);
    return {m, {}};
}

TOutcome CompareWithFile(TImageEnProcColor& engine, const QString& fileName, bool lab, SizeMismatch mismatch,
                         bool perceptual)
{
    Bitmap image;
    // Only EImageFileError becomes an outcome; any other exception from loading reaches the
    // caller.
    try {
        image = ImageFile::Load(ImageIO::NativeName(fileName));
    } catch (const EImageFileError& e) {
        return {std::nullopt, e.what()};
    }
    return CompareWithImage(engine, image, lab, mismatch, perceptual);
}

QStringEncoder EncoderForCodeset(const char* codeset)
{
    // A null codeset or an ASCII-only name skips straight to UTF-8, and so does a codeset name
    // that QStringEncoder cannot build.
    const bool asciiOnly = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
                           std::strcmp(codeset, "US-ASCII") == 0 || std::strcmp(codeset, "ASCII") == 0;
    if (!asciiOnly) {
        QStringEncoder encoder(codeset);
        if (encoder.isValid())
            return encoder;
    }
    return QStringEncoder(QStringEncoder::Utf8);
}

QStringEncoder LocaleEncoder()
{
#ifdef Q_OS_WIN
    return QStringEncoder(QStringEncoder::System);
#else
    return EncoderForCodeset(nl_langinfo(CODESET));
#endif
}

TTextLines PaneLines(const QString& text, QStringEncoder& encoder)
{
    TTextLines lines;
    if (text.isEmpty())
        return lines;
    // For "a\nb\n" the split gives "a", "b" and "", and the empty last part is dropped, so two
    // lines come out; "a\n\n" keeps "a" and "".
    QStringList parts = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        parts.removeLast();
    lines.reserve(std::size_t(parts.size()));
    for (const QString& part : parts) {
        const QByteArray bytes = encoder.encode(part);
        lines.emplace_back(bytes.constData(), std::size_t(bytes.size()));
    }
    return lines;
}

QString ChooseResultFile(QWidget* parent)
{
    QFileDialog dialog(parent, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("SaveResultsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("All Files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Both a cancelled dialog and an empty selection give an empty name, which SaveResultPane
    // takes as nothing to save.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void SaveResultPane(QWidget* parent, const QPlainTextEdit& pane)
{
    const QString file = ChooseResultFile(parent);
    if (file.isEmpty())
        return;
    QStringEncoder encoder = LocaleEncoder();
    WriteTextLines(ImageIO::NativeName(file), PaneLines(pane.toPlainText(), encoder));
}

void AppendLines(QPlainTextEdit& pane, const TTextLines& lines)
{
    for (const std::string& line : lines)
        pane.appendPlainText(QString::fromStdString(line));
}

void RunGuarded(QWidget* parent, TStatisticsContext& context, const std::function<void()>& work)
{
    try {
        // EAbort is caught before std::exception, so an abandoned run shows no box and leaves the
        // progress bar as it is.
        work();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        context.SetProgress(0);
        QMessageBox::critical(parent, QStringLiteral("Vireo Lab"), QString::fromStdString(e.what()));
    } catch (...) {
        context.SetProgress(0);
        QMessageBox::critical(parent, QStringLiteral("Vireo Lab"), QStringLiteral("An unexpected error occurred."));
    }
}

void MakeResultsPane(QWidget* parent, QGroupBox*& group, QPlainTextEdit*& pane)
{
    // The group is parented to parent, and the pane and layout to the group, so Qt deletes them
    // with the dialog; the caller gets the pointers through its references.
    group = new QGroupBox(QStringLiteral("Results:"), parent);
    group->setObjectName(QStringLiteral("GroupBox2"));
    pane = new QPlainTextEdit(group);
    pane->setObjectName(QStringLiteral("Memo1"));
    pane->setLineWrapMode(QPlainTextEdit::NoWrap);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(pane);
}

} // namespace vireo
