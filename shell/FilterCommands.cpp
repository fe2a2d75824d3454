// The filter and noise commands of the main window: VMF and AMF through the filter dialog,
// Add Noise through the noise dialog, each on the selection's rectangle or the whole image
// of the active document, in place or into new documents.
#include "Commands.h"

#include "Add_noise_dlg.h"
#include "Childwin.h"
#include "CommandContext.h"
#include "DocumentChange.h"
#include "HeadlessHost.h"
#include "Main.h"
#include "VMFDialogF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>

namespace vireo {

namespace {

using FilterCall = void (*)(TImageEnProcColor&, const FilterSettings&, const std::optional<EngineRect>&);

// One operation that makes a new document from a copy of the source image.
struct ResultRun {
    QString name;  // "VMF L2 5×5", in the new document's name and the messages
    std::function<void(TImageEnProcColor&)> operation;
};

// Runs each operation on its own copy of the document's image on a worker thread, with one
// progress bar over all of them and Stop, then opens every finished result as a new document
// named after the source and the operation. A stop keeps the results finished before it.
// Returns the milliseconds each finished run's engine call took.
std::vector<std::uint32_t> RunIntoNewDocuments(CommandContext& context, TMDIChild& doc, const std::vector<ResultRun>& runs)
{
    const Bitmap source = context.Image(doc);
    const QString sourceCaption = doc.Caption();
    std::vector<Bitmap> results;
    std::vector<std::uint32_t> times;
    std::atomic<int> percent = 0;
    std::atomic<bool> stop = false;
    bool stopped = false;
    const int count = int(runs.size());
    context.RunInBackground(
        doc,
        [&] {
            for (int i = 0; i < count && !stop.load(); ++i) {
                HeadlessHost host(source);
                TImageEnProcColor engine(host);
                engine.OnProgressColor = [&, i](TImageEnProcColor&, std::int32_t per) {
                    percent.store((i * 100 + per) / count);
                };
                host.onProcessMessages = [&] {
                    if (stop.load())
                        engine.EscFlag = true;
                };
                try {
                    const std::uint32_t start = TickCount();
                    runs[std::size_t(i)].operation(engine);
                    times.push_back(TickCount() - start);
                } catch (const EAbort&) {
                    stopped = true;
                    return;
                }
                results.push_back(std::move(host.Picture()));
                percent.store((i + 1) * 100 / count);
            }
            stopped = stopped || int(results.size()) < count;
        },
        [&] { return percent.load(); }, [&] { stop.store(true); });
    for (std::size_t i = 0; i < results.size(); ++i) {
        TMDIChild* made = context.OpenImageDocument(TMainForm::ResultDocumentName(sourceCaption, runs[i].name),
                                                    std::move(results[i]));
        made->LastTimeText = ElapsedTimeText(times[i]);
    }
    context.Main().ShowDocumentStatus();
    const QString from = QFileInfo(sourceCaption).fileName();
    if (stopped)
        context.ShowStatus(
            QStringLiteral("Stopped: %1 of %2 results of %3 opened").arg(results.size()).arg(count).arg(from));
    else if (count == 1)
        context.ShowStatus(QStringLiteral("%1 of %2 opened as a new document").arg(runs[0].name, from));
    else
        context.ShowStatus(QStringLiteral("%1 results of %2 opened as new documents").arg(count).arg(from));
    return times;
}

// Reads the dialog's runs and the selection, then runs the filter: on the document as one
// change, timing the engine call alone, or into new documents. Escape or an error leaves by
// exception, skipping the time.
void RunFilterCommand(CommandContext& context, TMDIChild& doc, const TFVMF& dialog, FilterCall filter,
                      const char* caption)
{
    const bool vectorMedian = filter == &RunVectorMedianFilter;
    const std::vector<FilterSettings> settings = dialog.Runs();
    if (settings.empty())
        throw std::runtime_error("Check at least one norm and one window for several runs.");
    for (const FilterSettings& s : settings)
        RequireWritablePassFiles(s);
    // The per-pass files are named by the window, not the norm: two runs of one window would
    // write over each other's.
    for (std::size_t i = 0; i < settings.size(); ++i)
        for (std::size_t j = i + 1; j < settings.size(); ++j)
            if (settings[i].toFile && settings[i].maskSize == settings[j].maskSize &&
                settings[i].fileName == settings[j].fileName)
                throw std::runtime_error("To File with several norms of one window would write every norm's passes "
                                         "to the same files; check one norm, or run without To File.");
    const std::optional<EngineRect> rect = SelectionRect(*doc.ImageEnView1);
    const QString source = QFileInfo(doc.Caption()).fileName();
    std::vector<std::uint32_t> times;
    if (dialog.ResultsInNewWindows()) {
        std::vector<ResultRun> runs;
        for (const FilterSettings& s : settings)
            runs.push_back({FilterRunName(vectorMedian, s), [s, rect, filter](TImageEnProcColor& e) { filter(e, s, rect); }});
        times = RunIntoNewDocuments(context, doc, runs);
    } else {
        std::uint32_t elapsed = 0;
        TDocumentChange change = context.Change(doc, caption);
        change.Run([&] {
            const std::uint32_t start = TickCount();
            filter(*doc.ImageEnProc1, settings.front(), rect);
            elapsed = TickCount() - start;
        });
        change.Commit();
        times.push_back(elapsed);
        // The time belongs to this document: the status bar shows it while the document is active.
        doc.LastTimeText = ElapsedTimeText(elapsed);
        context.Main().ShowDocumentStatus();
        context.ShowStatus(QStringLiteral("%1 applied to %2").arg(FilterRunName(vectorMedian, settings.front()), source));
    }
    if (dialog.CBTime->isChecked()) {
        QStringList lines;
        for (std::size_t i = 0; i < times.size(); ++i)
            lines << (times.size() == 1 ? QStringLiteral("%1 ms").arg(times[i])
                                        : QStringLiteral("%1: %2 ms").arg(FilterRunName(vectorMedian, settings[i])).arg(times[i]));
        QMessageBox::information(&context.Main(), QStringLiteral("Vireo Lab"), lines.join(QLatin1Char('\n')));
    }
}

} // namespace

QString TMainForm::ResultDocumentName(const QString& sourceCaption, const QString& operation)
{
    const QFileInfo source(sourceCaption);
    const QString suffix = source.suffix().isEmpty() ? QStringLiteral("png") : source.suffix();
    const QString name = QStringLiteral("%1 \u2013 %2.%3").arg(source.completeBaseName(), operation, suffix);
    return source.isAbsolute() ? source.dir().filePath(name) : name;
}

namespace commands {

void FiltersVMF(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TFVMF& dialog = *context.Main().FVMF;
    dialog.setWindowTitle(QStringLiteral("Vector Median Filter"));
    dialog.CBNorm->setCurrentIndex(dialog.RememberedNorm);
    // Whatever happens once the dialog is up, the norm it shows last is remembered.
    const auto remember =
        qScopeGuard([&dialog] { dialog.RememberedNorm = static_cast<std::uint8_t>(dialog.CBNorm->currentIndex()); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    RunFilterCommand(context, *doc, dialog, RunVectorMedianFilter, "VMF");
}

void FiltersAMF(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TFVMF& dialog = *context.Main().FVMF;
    dialog.setWindowTitle(QStringLiteral("Arithmetic Mean Filter"));
    dialog.UseNorms(false);
    const auto enableNorm = qScopeGuard([&dialog] { dialog.UseNorms(true); });
    if (dialog.exec() != QDialog::Accepted)
        return;
    RunFilterCommand(context, *doc, dialog, RunArithmeticMeanFilter, "AMF");
}

void ImageAddNoise(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TFAddNoiseDLG& dialog = *context.Main().FAddNoiseDLG;
    // Cancel changes nothing, the redo list included.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Read before anything is recorded: a sigma that is not a number stops here.
    const NoiseSettings settings = dialog.Settings();
    const std::optional<EngineRect> rect = SelectionRect(*doc->ImageEnView1);
    if (dialog.CBNewWindow->isChecked()) {
        RunIntoNewDocuments(context, *doc,
                            {{NoiseRunName(settings), [&](TImageEnProcColor& e) { RunNoise(e, settings, rect); }}});
        return;
    }
    // The engine captions the entry by the noise model when it completes.
    TDocumentChange change = context.Change(*doc, "Add Noise");
    change.Run([&] { RunNoise(*doc->ImageEnProc1, settings, rect); });
    change.Commit();
    context.ShowStatus(QStringLiteral("%1 added to %2").arg(NoiseRunName(settings), QFileInfo(doc->Caption()).fileName()));
}

} // namespace commands

} // namespace vireo
