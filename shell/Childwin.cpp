/*
 * Builds a document window: an image view with a read-out label under it, the reader and writer,
 * the colour engine and the platform's operations, all working on the view's image. The view's
 * signals drive the window's handlers. These push zoom, status, read-out and progress to the main
 * window, and they mark the document modified when its image changes. The last mouse position is
 * kept so that a changed image can refresh its read-out and the keypad zoom steps about the
 * pointer. Closing goes through a question that first defers to a running operation, then to
 * unsaved changes.
 */
#include "Childwin.h"

#include "AbortRequest.h"
#include "Main.h"
#include "Preferences.h"
#include "Readout.h"
#include "TWAIN_Dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include <functional>
#include <string_view>

namespace vireo {

TMDIChild::TMDIChild(TMainForm& mainForm, QWidget* parent) : QWidget(parent), main_(mainForm)
{
    SetCaption(QStringLiteral("MDI Child"));
    setFocusPolicy(Qt::StrongFocus);
    // Each new window takes a name that no document window listed by the main window already uses
    // (see UniqueName).
    setObjectName(UniqueName(main_.Children()));

    ImageEnView1 = new ImageView(this);
    ImageEnView1->SetBackgroundColor(Qt::white);
    ImageEnView1->SetBackgroundStyle(BackgroundStyle::Chessboard);
    ImageEnView1->SetMouseInteract(miSelect);
    ImageEnView1->SetViewCursor(ViewCursor::Select);
    ReadoutBar = new QLabel(this);
    ReadoutBar->setObjectName(QStringLiteral("ReadoutBar"));
    ReadoutBar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ReadoutBar->setContentsMargins(4, 1, 4, 1);
    ReadoutBar->setMinimumHeight(ReadoutBar->fontMetrics().height() + 2);
    // The read-out bar is shown only while the main window keeps the views synchronised.
    ReadoutBar->setVisible(main_.ViewsSynchronised());
    ImageEnView1->WandTolerance = Preferences::WandTolerance();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ImageEnView1);
    layout->addWidget(ReadoutBar);

    // The reader and writer are built on the view, so the view has to exist first.
    ImageEnIO1 = std::make_unique<ImageIO>(*ImageEnView1);

    // FormCreate: the engine, attached to the view, with a white background and its
    // progress going to the main window.
    ImageEnProc1 = std::make_unique<TImageEnProcColor>(*this);
    Proc = std::make_unique<ImageProc>(*ImageEnView1);
    Proc->Background = MakeRGB(255, 255, 255);
    // The engine reports its percentage here; the handler moves the progress bar and passes a
    // pending Stop on to the engine.
    ImageEnProc1->OnProgressColor = [this](TImageEnProcColor&, std::int32_t per) { ImageEnProc1ProgressColor(per); };

    // The view's changes, pointer moves and keys reach this window's handlers; its context-menu
    // requests go straight to the main window.
    connect(ImageEnView1, &ImageView::viewChanged, this, &TMDIChild::ImageEnView1ViewChange);
    connect(ImageEnView1, &ImageView::imageChanged, this, &TMDIChild::ImageEnView1ImageChange);
    connect(ImageEnView1, &ImageView::mouseMoved, this, &TMDIChild::ImageEnView1MouseMove);
    connect(ImageEnView1, &ImageView::keyDown, this, &TMDIChild::ImageEnView1KeyDown);
    connect(ImageEnView1, &ImageView::contextMenuRequested, &main_, &TMainForm::ShowContextMenu);
    // The status bar follows the active document's selection as it is drawn and held.
    for (auto signal : {&ImageView::selectionChanged, &ImageView::selecting, &ImageView::imageChanged})
        connect(ImageEnView1, signal, this, [this] {
            // Inactive documents stay silent, so the status bar keeps describing the active one.
            if (main_.ActiveChild() == this)
                main_.ShowDocumentStatus();
        });
}

TMDIChild::~TMDIChild()
{
    // FormDestroy: the engine goes before the view it works on.
    ImageEnProc1.reset();
}

void TMDIChild::SetCaption(const QString& caption)
{
    caption_ = caption;
    // The "[*]" placeholder after the file name becomes the "*" of a modified document.
    const QString title = TitleText(caption);
    const QString name = QFileInfo(caption).fileName();
    // For "/data/a.png" the title "a.png — /data" becomes "a.png[*] — /data", which puts the
    // modified mark right after the file name; a caption with no directory, such as "Pasted1.jpg",
    // becomes "Pasted1.jpg[*]".
    setWindowTitle(title.startsWith(name) ? name + QStringLiteral("[*]") + title.mid(name.size())
                                          : title + QStringLiteral("[*]"));
}

QString TMDIChild::TitleText(const QString& caption)
{
    const QFileInfo file(caption);
    const QString name = file.fileName();
    // A caption with no directory part, or one ending in a separator so that it has no file name,
    // is shown unchanged.
    if (name.isEmpty() || name == caption)
        return caption;
    // The directory uses the platform's separators: on Windows "C:/img/a.png" becomes "a.png —
    // C:\img".
    return name + QStringLiteral(" \u2014 ") + QDir::toNativeSeparators(file.path());
}

QMdiSubWindow* TMDIChild::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

QString TMDIChild::UniqueName(const QList<TMDIChild*>& others)
{
    const auto taken = [&](const QString& name) {
        for (const TMDIChild* c : others)
            if (c->objectName() == name)
                return true;
        return false;
    };
    const QString base = QStringLiteral("MDIChild");
    if (!taken(base))
        return base;
    // Tries _1, _2 and so on and returns the first free one: with "MDIChild" and "MDIChild_1"
    // taken it gives "MDIChild_2". The loop ends because only finitely many names are taken.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("%1_%2").arg(base).arg(n);
        if (!taken(name))
            return name;
    }
}

TImageRows& TMDIChild::Image() { return ImageEnView1->IEBitmap(); }
void TMDIChild::Refresh() { ImageEnView1->Update(); }
void TMDIChild::ImageChanged() { ImageEnView1->ImageChange(); }
void TMDIChild::SetNewestUndoCaption(const std::string& caption) { Proc->UndoEntries.SetNewestCaption(caption); }
void TMDIChild::SaveImage(const std::string& fileName) { ImageFile::Save(ImageEnView1->IEBitmap(), fileName); }
// Lets queued events run while the engine works, so an Escape typed meanwhile can reach
// keyPressEvent and set the engine's flag.
void TMDIChild::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TMDIChild::ShowMessage(const std::string& text)
{
    QMessageBox::information(this, QStringLiteral("Vireo Lab"), QString::fromStdString(text));
}

void TMDIChild::ImageEnView1ViewChange()
{
    // Other documents are kept in step even when this one is not active, which is why this comes
    // before the early return.
    main_.SynchroniseViews(*this);
    // The zoom controls show the active document, not one that follows it.
    if (main_.ActiveChild() != this)
        return;
    main_.TrackBar1->setValue(RoundZoom(ImageEnView1->Zoom()));
    // The track bar may have changed the zoom again (it stops at 2000): show what holds now.
    main_.ComboBox1->setEditText(TMainForm::ZoomBoxText(*ImageEnView1));
    main_.ShowDocumentStatus();
}

void TMDIChild::ImageEnView1ImageChange()
{
    // Any image change sets the flag, even an undo back to the saved pixels; only
    // ForgetChangesIfSaved clears it again.
    Modified = true;
    // The mouse may rest on the view while the image changes under it: the read-out follows.
    if (!lastReadout_.isEmpty() && main_.StatusText(TMainForm::HintPanel) == lastReadout_)
        ImageEnView1MouseMove(MouseX, MouseY);
}

TMDIChild::Fingerprint TMDIChild::FingerprintOf(const Bitmap& image)
{
    std::size_t hash = 0;
    // Only Width * 3 bytes of each row are hashed, so any padding at the end of a scan line does
    // not count; the image is read as three bytes per pixel.
    const std::size_t rowBytes = std::size_t(image.Width()) * 3;
    for (int y = 0; y < image.Height(); ++y) {
        const auto* row = reinterpret_cast<const char*>(image.ScanLine(y));
        // Each row's hash is folded into the running value by a multiply and an xor, so the same
        // rows in another order give another fingerprint; an image with no rows hashes to 0.
        hash = hash * 1000003u ^ std::hash<std::string_view>{}(std::string_view(row, rowBytes));
    }
    // The returned fingerprint always holds a value; equality needs equal width, height and hash.
    return std::tuple{image.Width(), image.Height(), hash};
}

void TMDIChild::ForgetChangesIfSaved()
{
    // This only ever clears the flag: a document with no saved fingerprint stays modified, and a
    // mismatch leaves the flag as it is.
    if (Modified && SavedFingerprint && FingerprintOf(ImageEnView1->IEBitmap()) == SavedFingerprint)
        Modified = false;
}

void TMDIChild::ImageEnView1MouseMove(int x, int y)
{
    // The pointer position is kept for the read-out refresh in ImageEnView1ImageChange and as the
    // centre of the keypad zoom steps.
    MouseX = x;
    MouseY = y;
    const Bitmap& image = ImageEnView1->IEBitmap();
    // The client point is turned into image coordinates, then ReadoutClamp bounds it against the
    // image's width and height.
    const ReadoutPoint at =
        ReadoutClamp(ImageEnView1->XScr2Bmp(x), ImageEnView1->YScr2Bmp(y), image.Width(), image.Height());
    lastReadout_ = ReadoutText(at, ReadoutPixel(image, at));
    main_.SetStatusText(0, lastReadout_);
    // Other documents get the image position, not the screen one, so each shows the same pixel
    // whatever its zoom or scroll.
    main_.SynchroniseReadout(*this, QPoint(at.x, at.y));
}

void TMDIChild::ShowReadout(QPoint pixel)
{
    // The position arrives in image coordinates from the synchronising document and is used as
    // given.
    const ReadoutPoint at{pixel.x(), pixel.y()};
    ReadoutBar->setText(ReadoutText(at, ReadoutPixel(ImageEnView1->IEBitmap(), at)));
}

bool TMDIChild::ZoomStepKey(QKeyEvent* event)
{
    // Only the numeric keypad's keys count, so plus and minus on the main keyboard return false
    // here.
    if (!(event->modifiers() & Qt::KeypadModifier))
        return false;
    double zoom = 0;
    if (event->key() == Qt::Key_Minus)
        zoom = ZoomStepDown(ImageEnView1->Zoom());
    else if (event->key() == Qt::Key_Plus)
        zoom = ZoomStepUp(ImageEnView1->Zoom());
    else
        return false;
    // The zoom steps about the last pointer position rather than about the view's centre.
    ZoomTo(zoom, MouseX, MouseY);
    return true;
}

void TMDIChild::ZoomTo(double zoom, int x, int y)
{
    ImageEnView1->ZoomAt(zoom, x, y);
    const int rounded = RoundZoom(ImageEnView1->Zoom());
    main_.ComboBox1->setEditText(QString::number(rounded));
    main_.TrackBar1->setValue(rounded);
}

void TMDIChild::keyPressEvent(QKeyEvent* event)
{
    // The result is ignored: every key still goes on to the Escape handling below.
    ZoomStepKey(event);
    const bool escape = event->key() == Qt::Key_Escape;
    // Every key writes both flags: Escape raises the engine's flag and the batch abort request,
    // and any other key lowers them.
    ImageEnProc1->EscFlag = escape;
    BatchAbortRequest() = escape;
    // The key is accepted, so it does not travel on to the parent widgets.
    event->accept();
}

void TMDIChild::ImageEnView1KeyDown(QKeyEvent* event)
{
    ZoomStepKey(event);
    // Unlike keyPressEvent, this only ever raises the batch request and leaves the engine's flag
    // alone.
    if (event->key() == Qt::Key_Escape)
        BatchAbortRequest() = true;
}

void TMDIChild::ImageEnProc1ProgressColor(int per)
{
    // Reached through the engine's OnProgressColor callback set in the constructor.
    main_.ProgressBar1->setValue(per);
    // A stop stands even if a key pressed in this window since has cleared the flag.
    if (OperationRunning && main_.StopRequested())
        ImageEnProc1->EscFlag = true;
}

void TMDIChild::ImageEn1Progress(int per)
{
    main_.ProgressBar1->setValue(per);
    // Real-time display: the scan grows on screen while the advanced dialog shows it.
    if (main_.TWAIN_Form->isVisible() && main_.TWAIN_Form->CheckBox3->isChecked()) {
        ImageEnView1->Update();
        main_.TWAIN_Form->ProgressBar1->setValue(per);
    }
}

bool TMDIChild::FormCloseQuery()
{
    // While an operation runs the answer is always false. If the user agrees to stop,
    // CloseAfterStop makes BeginOperation's cleanup close the window once the work ends, and that
    // close asks about changes as usual.
    if (OperationRunning) {
        if (main_.AskStopAndClose(QStringLiteral("\"%1\"").arg(Caption()))) {
            CloseAfterStop = true;
            main_.RequestStop();
        }
        return false;
    }
    if (!Modified)
        return true;
    const auto answer = QMessageBox::question(this, QStringLiteral("Confirm"),
                                              QStringLiteral("Save Changes to ") + Caption() + QStringLiteral("?"),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Yes closes only if the save succeeds, No closes without saving, and Cancel or a dismissed
    // box keeps the window open.
    if (answer == QMessageBox::Yes)
        return main_.SaveDocument(*this);
    return answer == QMessageBox::No;
}

void TMDIChild::closeEvent(QCloseEvent* event)
{
    // Once a close was accepted or marked as answered, a later close event skips the question, so
    // the user is not asked twice.
    if (!closing_ && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
    // The main window hears of the close only after the event is accepted.
    main_.DocumentClosing(*this);
}

} // namespace vireo
