// The scanner commands: Select Scanner, Acquire, Acquire 2, Scan to New Image, and the
// acquisition they share. The scan runs on the scanner layer's own thread; this thread keeps
// the window alive, moves the progress bars, shows the rows as they arrive when the advanced
// dialog asks for real-time display, and passes Escape or Stop on to the scanner. A document
// feeder's pages after the first each become a new document. The scanner settings of the last
// scan are kept between runs.
#include "Childwin.h"
#include "CommandContext.h"
#include "Commands.h"
#include "DirectCodecs.h"
#include "DocumentChange.h"
#include "Main.h"
#include "SaneScanner.h"
#include "ScannerDialogs.h"
#include "TWAIN_Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>

#include <cstring>
#include <optional>

namespace vireo {

namespace {

// What a scan has delivered so far; shared with the notifications still on their way.
struct ScanState {
    std::uint64_t job = 0;
    bool ended = false;
    bool cancelled = false;
    std::string failure;
    std::optional<Bitmap> result;
    std::vector<Bitmap> morePages;  // a feeder's pages after the first
    bool deep = false;              // some page came at 16 bits per sample
    std::function<void(const ScanEvent&)> onRows;
    std::function<void(const ScanEvent&)> onStarted;
    QEventLoop* loop = nullptr;

    void Handle(const ScanEvent& e)
    {
        if (e.job != job || ended)
            return;
        switch (e.kind) {
        case ScanEvent::Kind::Started:
            if (!result)
                onStarted(e);
            return;
        case ScanEvent::Kind::Rows:
            onRows(e);
            return;
        case ScanEvent::Kind::Page:
        case ScanEvent::Kind::Finished:
            if (e.image) {
                deep = deep || e.deepSamples != nullptr;
                if (result)
                    morePages.push_back(*e.image);
                else
                    result = *e.image;
            }
            if (e.kind == ScanEvent::Kind::Page)
                return;
            break;
        case ScanEvent::Kind::Failed: failure = e.message; break;
        case ScanEvent::Kind::Cancelled: cancelled = true; break;
        }
        ended = true;
        if (loop)
            loop->quit();
    }
};

// The settings kept between runs: the device, where the paper comes from, the colours, the
// resolutions and the frame of the last scan.
const QString kScannerGroup = QStringLiteral("Scanner");

void KeepSettings(const ScanParams& p)
{
    QSettings settings;
    settings.beginGroup(kScannerGroup);
    settings.setValue(QStringLiteral("Device"), QString::fromStdString(p.SelectedDevice()));
    settings.setValue(QStringLiteral("Source"), QString::fromStdString(p.source));
    settings.setValue(QStringLiteral("PixelType"), p.pixelType);
    settings.setValue(QStringLiteral("XResolution"), p.xResolution);
    settings.setValue(QStringLiteral("YResolution"), p.yResolution);
    settings.setValue(QStringLiteral("FrameEnabled"), p.frameEnabled);
    QVariantList frame;
    for (int side = 0; side < 4; ++side)
        frame << p.Frame(side);
    settings.setValue(QStringLiteral("Frame"), frame);
}

// Gives settings that have never been used the ones kept from the last scan.
void TakeKeptSettings(ScanParams& p)
{
    if (p.SelectedSource() >= 0 || !p.preferredDevice.empty())
        return;
    QSettings settings;
    settings.beginGroup(kScannerGroup);
    if (!settings.contains(QStringLiteral("Device")))
        return;
    p.preferredDevice = settings.value(QStringLiteral("Device")).toString().toStdString();
    p.source = settings.value(QStringLiteral("Source")).toString().toStdString();
    p.pixelType = settings.value(QStringLiteral("PixelType"), p.pixelType).toInt();
    p.xResolution = settings.value(QStringLiteral("XResolution")).toDouble();
    p.yResolution = settings.value(QStringLiteral("YResolution")).toDouble();
    p.frameEnabled = settings.value(QStringLiteral("FrameEnabled")).toBool();
    const QVariantList frame = settings.value(QStringLiteral("Frame")).toList();
    for (int side = 0; side < 4 && frame.size() == 4; ++side)
        p.SetFrame(side, frame[side].toDouble());
}

} // namespace

ScannerAccess& TMainForm::Scanner()
{
    if (!scanner_)
        scanner_ = std::make_unique<SaneScanner>();
    return *scanner_;
}

void TMainForm::AcquireInto(TMDIChild& document)
{
    ScanParams& params = document.ImageEnIO1->TWainParams;
    ScannerAccess& scanner = Scanner();
    TakeKeptSettings(params);
    if (params.SelectedSource() < 0) {
        params.ListSources(scanner);
        if (params.SelectedSource() < 0)
            params.SelectSource(params.Sources().empty() ? -1 : 0);
    }
    const std::string device = params.SelectedDevice();
    if (params.showSettingsUI) {
        // SANE drivers have no windows of their own: their options, in our dialog.
        TScanOptionsDialog settings(scanner, device, this);
        if (settings.exec() != QDialog::Accepted)
            return;
    }
    // What the settings dialog has just set stands as it is; otherwise the document's own
    // settings are asked of the device.
    ScanSettings settings = params.showSettingsUI ? ScanSettings{} : params.Settings();
    settings.allPages = true;
    settings.buffered = params.bufferedTransfer;
    const bool live = TWAIN_Form->isVisible() && TWAIN_Form->CheckBox3->isChecked();
    const Bitmap before = document.ImageEnView1->IEBitmap();
    const bool wasModified = document.Modified;
    QPointer<TMDIChild> doc(&document);
    std::vector<Bitmap> morePages;
    bool deep = false;

    TDocumentChange change(*this, document, "Acquire");
    change.Run([&] {
        auto state = std::make_shared<ScanState>();
        QEventLoop loop;
        state->loop = &loop;
        // "Scanner progress bar visible": the scan's own progress window, as a driver shows it.
        std::unique_ptr<QProgressDialog> progressWindow;
        if (params.progressIndicators) {
            // Over the advanced dialog when the scan starts there: a window beside a modal
            // dialog would take no clicks.
            QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
            progressWindow = std::make_unique<QProgressDialog>(
                QStringLiteral("Scanning with %1...").arg(QString::fromStdString(device)), QStringLiteral("Stop"), 0,
                100, owner);
            progressWindow->setObjectName(QStringLiteral("ScanProgress"));
            progressWindow->setWindowTitle(QStringLiteral("Scanning"));
            progressWindow->setMinimumDuration(0);
            progressWindow->setAutoClose(false);
            progressWindow->setAutoReset(false);
            connect(progressWindow.get(), &QProgressDialog::canceled, this, [this] { RequestStop(); });
            progressWindow->show();
        }
        state->onStarted = [&](const ScanEvent& e) {
            if (live && doc) {
                // The view shows the scan growing from a blank page.
                Bitmap page(e.width, e.height > 0 ? e.height : 1, e.format);
                std::memset(page.Bits(), 0xFF, page.ByteCount());
                doc->ImageEnView1->SetBitmap(std::move(page));
            }
        };
        state->onRows = [&](const ScanEvent& e) {
            if (progressWindow)
                progressWindow->setValue(e.percent);
            if (!doc)
                return;
            if (live && !state->result) {
                Bitmap& shown = doc->ImageEnView1->IEBitmap();
                if (shown.Stride() == e.stride)
                    for (int i = 0; i < e.rowCount && e.firstRow + i < shown.Height(); ++i)
                        std::memcpy(shown.ScanLine(e.firstRow + i), e.rows.data() + std::size_t(i) * e.stride,
                                    std::size_t(e.stride));
            }
            doc->ImageEn1Progress(e.percent);
        };
        std::weak_ptr<ScanState> weak = state;
        state->job = scanner.StartScan(device, settings, [weak](const ScanEvent& e) {
            QMetaObject::invokeMethod(
                qApp,
                [weak, e] {
                    if (auto s = weak.lock())
                        s->Handle(e);
                },
                Qt::QueuedConnection);
        });
        QTimer poll;
        bool stopPassedOn = false;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!stopPassedOn && StopRequested()) {
                stopPassedOn = true;
                scanner.CancelScan(state->job);
            }
        });
        poll.start(40);
        if (!state->ended)
            loop.exec();
        state->loop = nullptr;

        if (!state->result || state->cancelled || !state->failure.empty()) {
            // Stopped or failed: the document goes back to what it was, and no page of the
            // run is kept.
            if (doc && live) {
                doc->ImageEnView1->SetBitmap(before);
                doc->Modified = wasModified;
            }
            if (state->cancelled)
                throw EAbort();
            throw ScannerError(state->failure.empty() ? "The scanner sent no image." : state->failure);
        }
        morePages = std::move(state->morePages);
        deep = state->deep;
        if (doc)
            doc->ImageEnView1->SetBitmap(std::move(*state->result));
    });
    change.Commit();
    if (doc)
        FitWindowToView(*doc, doc->ImageEnView1->IdealSize());
    KeepSettings(params);
    const ScanParams kept = params;
    int page = 1;
    for (Bitmap& image : morePages) {
        TMDIChild* next = OpenImageDocument(QStringLiteral("Scan%1.png").arg(MDIChildCount() + 1), std::move(image));
        next->ImageEnIO1->TWainParams = kept;
        ++page;
    }
    QStringList said;
    if (page > 1)
        said << QStringLiteral("%1 pages scanned, each into its own document").arg(page);
    if (deep)
        said << QStringLiteral("the scan was opened with changes: %1")
                    .arg(QString::fromStdString(direct::DeepNote(16)));
    if (!said.isEmpty()) {
        said.first()[0] = said.first()[0].toUpper();
        SetStatusText(0, said.join(QStringLiteral("; ")) + QLatin1Char('.'));
    }
}

namespace commands {

void FileSelectScanner1(CommandContext& context)
{
    TMainForm& main = context.Main();
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    ScanParams& params = doc->ImageEnIO1->TWainParams;
    TakeKeptSettings(params);
    params.ListSources(main.Scanner());
    TSelectSourceDialog dialog(params.Sources(), params.SelectedSource(), &main);
    if (dialog.exec() == QDialog::Accepted && dialog.Selected() >= 0) {
        params.SelectSource(dialog.Selected());
        params.ReadCapabilities(main.Scanner());
    }
    doc->Proc->ClearRedo();
    context.Refresh();
}

void FileAcquire1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        context.Main().AcquireInto(*doc);
}

void FileScanNew1(CommandContext& context)
{
    TMainForm& main = context.Main();
    // The active document's scanner settings carry over; without one, those of the last scan.
    const TMDIChild* active = context.Document();
    const std::optional<ScanParams> carried =
        active ? std::optional<ScanParams>(active->ImageEnIO1->TWainParams) : std::nullopt;
    main.OpenDocumentWindow(QStringLiteral("Scan%1.png").arg(main.MDIChildCount() + 1), true);
    QPointer<TMDIChild> doc = main.Children().last();
    if (carried)
        doc->ImageEnIO1->TWainParams = *carried;
    try {
        main.AcquireInto(*doc);
    } catch (...) {
        // A stopped or failed scan leaves no document behind.
        if (doc) {
            doc->MarkCloseAnswered();
            doc->SubWindow()->close();
        }
        context.ResetProgress();
        main.UpdateMenuItems();
        throw;
    }
    if (!doc)
        return;
    // A new image: nothing to undo back to.
    doc->Proc->ClearUndo();
    doc->Proc->ClearRedo();
    context.Refresh();
}

void FileAcquire2(CommandContext& context)
{
    // The dialog keeps these and calls them while it is open, and for later runs.
    TMainForm* main = &context.Main();
    TTWAIN_Form* form = main->TWAIN_Form;
    form->Scanner = &main->Scanner();
    form->ActiveParams = [main]() -> ScanParams* {
        TMDIChild* doc = main->ActiveChild();
        if (!doc)
            return nullptr;
        TakeKeptSettings(doc->ImageEnIO1->TWainParams);
        return &doc->ImageEnIO1->TWainParams;
    };
    form->AcquireActive = [main, form] {
        form->ProgressBar1->setValue(0);
        // Both bars go back to empty however the scan ends.
        const auto reset = qScopeGuard([main, form] {
            main->ProgressBar1->setValue(0);
            form->ProgressBar1->setValue(0);
        });
        if (TMDIChild* doc = main->ActiveChild()) {
            try {
                main->AcquireInto(*doc);
            } catch (const EAbort&) {
                // Stopped by the user: nothing to report.
            }
        }
    };
    form->StopAcquire = [main] { main->RequestStop(); };
    form->exec();
}

} // namespace commands

} // namespace vireo
