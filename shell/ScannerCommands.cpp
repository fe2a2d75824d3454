// The scanner commands: Select Scanner, Acquire, Acquire 2, and the acquisition they share.
// The scan runs on the scanner layer's own thread; this thread keeps the window alive,
// moves the progress bars, shows the rows as they arrive when the advanced dialog asks for
// real-time display, and passes Escape or Stop on to the scanner.
#include "Childwin.h"
#include "DocumentChange.h"
#include "Main.h"
#include "SaneScanner.h"
#include "ScannerDialogs.h"
#include "TWAIN_Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QProgressBar>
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
    std::function<void(const ScanEvent&)> onRows;
    std::function<void(const ScanEvent&)> onStarted;
    QEventLoop* loop = nullptr;

    void Handle(const ScanEvent& e)
    {
        if (e.job != job || ended)
            return;
        switch (e.kind) {
        case ScanEvent::Kind::Started: onStarted(e); return;
        case ScanEvent::Kind::Rows: onRows(e); return;
        case ScanEvent::Kind::Finished: result = *e.image; break;
        case ScanEvent::Kind::Failed: failure = e.message; break;
        case ScanEvent::Kind::Cancelled: cancelled = true; break;
        }
        ended = true;
        if (loop)
            loop->quit();
    }
};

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
    if (params.SelectedSource() < 0) {
        params.ListSources(scanner);
        params.SelectSource(params.Sources().empty() ? -1 : 0);
    }
    const std::string device = params.SelectedDevice();
    if (params.showSettingsUI) {
        // SANE drivers have no windows of their own: their options, in our dialog.
        TScanOptionsDialog settings(scanner, device, this);
        if (settings.exec() != QDialog::Accepted)
            return;
    }
    const bool live = TWAIN_Form->isVisible() && TWAIN_Form->CheckBox3->isChecked();
    const Bitmap before = document.ImageEnView1->IEBitmap();
    const bool wasModified = document.Modified;
    QPointer<TMDIChild> doc(&document);

    TDocumentChange change(*this, document, "Acquire");
    change.Run([&] {
        auto state = std::make_shared<ScanState>();
        QEventLoop loop;
        state->loop = &loop;
        state->onStarted = [&](const ScanEvent& e) {
            if (live && doc) {
                // The view shows the scan growing from a blank page.
                Bitmap page(e.width, e.height > 0 ? e.height : 1, e.format);
                std::memset(page.Bits(), 0xFF, page.ByteCount());
                doc->ImageEnView1->SetBitmap(std::move(page));
            }
        };
        state->onRows = [&](const ScanEvent& e) {
            if (!doc)
                return;
            if (live) {
                Bitmap& shown = doc->ImageEnView1->IEBitmap();
                if (shown.Stride() == e.stride)
                    for (int i = 0; i < e.rowCount && e.firstRow + i < shown.Height(); ++i)
                        std::memcpy(shown.ScanLine(e.firstRow + i), e.rows.data() + std::size_t(i) * e.stride,
                                    std::size_t(e.stride));
            }
            doc->ImageEn1Progress(e.percent);
        };
        std::weak_ptr<ScanState> weak = state;
        state->job = scanner.StartScan(device, params.Settings(), [weak](const ScanEvent& e) {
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

        if (!state->result) {
            // Stopped or failed: the document goes back to what it was.
            if (doc && live) {
                doc->ImageEnView1->SetBitmap(before);
                doc->Modified = wasModified;
            }
            if (state->cancelled)
                throw EAbort();
            throw ScannerError(state->failure);
        }
        if (doc)
            doc->ImageEnView1->SetBitmap(std::move(*state->result));
    });
    change.Commit();
}

void TMainForm::FileSelectScanner1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    ScanParams& params = doc->ImageEnIO1->TWainParams;
    params.ListSources(Scanner());
    TSelectSourceDialog dialog(params.Sources(), params.SelectedSource(), this);
    if (dialog.exec() == QDialog::Accepted && dialog.Selected() >= 0) {
        params.SelectSource(dialog.Selected());
        params.ReadCapabilities(Scanner());
    }
    doc->Proc->ClearRedo();
    updateUndo();
}

void TMainForm::FileAcquire1Execute()
{
    if (TMDIChild* doc = ActiveChild())
        AcquireInto(*doc);
}

void TMainForm::FileAcquire2Execute()
{
    TWAIN_Form->Scanner = &Scanner();
    TWAIN_Form->ActiveParams = [this]() -> ScanParams* {
        TMDIChild* doc = ActiveChild();
        return doc ? &doc->ImageEnIO1->TWainParams : nullptr;
    };
    TWAIN_Form->AcquireActive = [this] {
        TWAIN_Form->ProgressBar1->setValue(0);
        if (TMDIChild* doc = ActiveChild()) {
            try {
                AcquireInto(*doc);
            } catch (const EAbort&) {
                // Stopped by the user: nothing to report.
            }
        }
        ProgressBar1->setValue(0);
    };
    TWAIN_Form->StopAcquire = [this] { RequestStop(); };
    TWAIN_Form->exec();
}

} // namespace vireo
