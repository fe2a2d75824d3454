/*
 * Builds the effects or colour-adjust dialog: one scroll-wrapped page per effect of the chosen
 * page set in a tab widget, with the reduced original and its preview above. SetImage makes the
 * reduced copy and its selection mask, hands that copy to every page and asks for a preview. Each
 * page's settled signal and every tab switch ask again through UpdatePreview. StartPreview runs at
 * most one Job on a worker thread, keeping only the newest further request in pending_;
 * PreviewFinished, run on the GUI thread by the watcher, then starts that request or shows the
 * result. done stores the dialog's state in a per-set static slot that the next constructor
 * restores.
 */
#include "EffectsDialog.h"

#include "Clipboard.h"
#include "EngineHost.h"
#include "ImageOps.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vireo {

using effects::EffectId;
using effects::EffectSettings;

TPicturePane::TPicturePane(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(80, 60);
}

void TPicturePane::SetPicture(QImage picture)
{
    picture_ = std::move(picture);
    update();
}

void TPicturePane::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().dark());
    if (picture_.isNull())
        return;
    // The picture is drawn as large as fits and centred: a 400 x 300 picture in a 200 x 200 pane
    // becomes 200 x 150, drawn from y = 25.
    const QSizeF s = QSizeF(picture_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), picture_);
}

namespace {

// What the dialog of each page set keeps between its openings in a run.
struct Remembered {
    QSize size;
    int page = 0;
    std::vector<EffectSettings> settings;  // one per page, in page order
};

Remembered& Memory(TEffectsDialog::PageSet set)
{
    // Slot 0 holds the Effects set and slot 1 the Color Adjust set; as function statics they last
    // for the run and start empty.
    static Remembered memory[2];
    return memory[set == TEffectsDialog::PageSet::Effects ? 0 : 1];
}

} // namespace

// One preview computation: its own copy of everything it reads, so that it may outlive a
// closed dialog's request until it notices the stop.
struct TEffectsDialog::Job {
    EffectSettings settings;
    Bitmap image;
    std::optional<Selection> selection;
    double scale = 1;
    // ApplyEffect receives this; RequestStop on it is how the dialog asks a running job to end,
    // and PreviewFinished reads StopRequested from it.
    imageops::Progress progress;
    std::string error;
};

TEffectsDialog::TEffectsDialog(PageSet set, QWidget* parent) : QDialog(parent), set_(set)
{
    setObjectName(set == PageSet::Effects ? "EffectsDialog" : "ColorAdjustDialog");
    setWindowTitle(set == PageSet::Effects ? tr("Effects") : tr("Color Adjust"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);

    Original = new TPicturePane(this);
    Original->setObjectName("Original");
    Preview = new TPicturePane(this);
    Preview->setObjectName("Preview");
    auto* pictures = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("Original"), this));
    left->addWidget(Original, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("Preview"), this));
    right->addWidget(Preview, 1);
    pictures->addLayout(left, 1);
    pictures->addLayout(right, 1);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    PageControl->setUsesScrollButtons(true);
    PageControl->setElideMode(Qt::ElideNone);
    const auto ids = set == PageSet::Effects ? std::span<const EffectId>(effects::EffectsPages)
                                             : std::span<const EffectId>(effects::ColorAdjustPages);
    for (EffectId id : ids) {
        // Pages are created without a parent and given to a scroll area; Pages relies on each tab
        // being such a scroll area holding one TEffectPage.
        TEffectPage* page = MakeEffectPage(id, nullptr);
        auto* scroll = new QScrollArea(PageControl);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        PageControl->addTab(scroll, QString::fromUtf8(page->Info().name.data(), qsizetype(page->Info().name.size())));
        // A page asks for a preview only after its controls have rested; a tab switch asks at
        // once, for the newly current page.
        connect(page, &TEffectPage::settingsSettled, this, &TEffectsDialog::UpdatePreview);
    }
    connect(PageControl, &QTabWidget::currentChanged, this, &TEffectsDialog::UpdatePreview);

    LStatus = new QLabel(this);
    LStatus->setObjectName("LStatus");
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TEffectsDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LStatus, 1);
    bottom->addWidget(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(pictures, 1);
    layout->addWidget(PageControl, 1);
    layout->addLayout(bottom);

    // The watcher's finished signal arrives on the GUI thread, so PreviewFinished may touch
    // widgets and running_ directly.
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &TEffectsDialog::PreviewFinished);

    const Remembered& memory = Memory(set);
    // Restores only when the remembered count equals the page count; on a first opening the memory
    // is empty and every page keeps its defaults.
    if (memory.settings.size() == Pages().size()) {
        const std::vector<TEffectPage*> pages = Pages();
        for (std::size_t i = 0; i < pages.size(); ++i)
            pages[i]->SetSettings(memory.settings[i]);
        // Keeps currentChanged from calling UpdatePreview while the tab is restored.
        const QSignalBlocker quiet(PageControl);
        PageControl->setCurrentIndex(memory.page);
    }
    resize(memory.size.isValid() ? memory.size
                                 : DefaultSize(parent ? parent->screen() : QGuiApplication::primaryScreen()));
}

QSize TEffectsDialog::DefaultSize(const QScreen* screen)
{
    // Given at 96 dots per inch, it follows the screen's resolution.
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    // At 144 dpi the 1000 x 860 size becomes 1500 x 1290; with 1920 x 1040 available it is bounded
    // to 1766 x 956 (92%), giving 1500 x 956.
    QSize size(int(std::lround(DefaultWidth * dpi / 96.0)), int(std::lround(DefaultHeight * dpi / 96.0)));
    if (screen) {
        const QSize room = screen->availableGeometry().size();
        size = size.boundedTo(QSize(int(room.width() * ScreenShare), int(room.height() * ScreenShare)));
    }
    return size;
}

void TEffectsDialog::done(int result)
{
    Remembered& memory = Memory(set_);
    memory.settings.clear();
    // Pages() is in tab order, so memory.settings lines up with the pages the next constructor
    // builds for this set.
    for (const TEffectPage* page : Pages())
        memory.settings.push_back(page->Settings());
    memory.page = PageControl->currentIndex();
    // A maximized or full-screen size is not kept, so the remembered size stays a normal window
    // size.
    if (!isMaximized() && !isFullScreen())
        memory.size = size();
    QDialog::done(result);
}

TEffectsDialog::~TEffectsDialog()
{
    // The job runs on a pool thread: the dialog asks it to stop and waits, so the watcher is not
    // destroyed while the job still runs.
    if (running_)
        running_->progress.RequestStop();
    watcher_.waitForFinished();
}

void TEffectsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The dialog is centred only on its first show; later showings keep where the user moved it.
    if (placed_)
        return;
    placed_ = true;
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect box = frameGeometry();
        box.moveCenter(screen->availableGeometry().center());
        move(box.topLeft());
    }
}

void TEffectsDialog::reject()
{
    if (running_)
        running_->progress.RequestStop();
    // With the pending request dropped, PreviewFinished starts nothing when the stopped job ends
    // and, seeing the stop, shows nothing.
    pending_.reset();
    QDialog::reject();
}

std::vector<TEffectPage*> TEffectsDialog::Pages() const
{
    std::vector<TEffectPage*> pages;
    for (int i = 0; i < PageControl->count(); ++i)
        pages.push_back(qobject_cast<TEffectPage*>(qobject_cast<QScrollArea*>(PageControl->widget(i))->widget()));
    return pages;
}

TEffectPage* TEffectsDialog::CurrentPage() const { return Pages()[std::size_t(PageControl->currentIndex())]; }

TEffectPage* TEffectsDialog::Page(EffectId id) const
{
    for (TEffectPage* p : Pages())
        if (p->Id() == id)
            return p;
    return nullptr;
}

EffectSettings TEffectsDialog::Settings() const { return CurrentPage()->Settings(); }

bool TEffectsDialog::PreviewBusy() const { return running_ || pending_ || CurrentPage()->Settling(); }

void TEffectsDialog::SetImage(const Bitmap& source, const Selection* selection)
{
    const Bitmap image = imageops::TrueColor(source);
    // Fits the image in PreviewWidth x PreviewHeight without enlarging it: 4000 x 3000 gives
    // min(1, 0.256, 0.256) = 0.256 and a 1024 x 768 copy. An 800 x 600 image keeps scale 1 and is
    // not resampled.
    scale_ = std::min({1.0, double(PreviewWidth) / image.Width(), double(PreviewHeight) / image.Height()});
    const int w = std::max(1, int(std::lround(image.Width() * scale_)));
    const int h = std::max(1, int(std::lround(image.Height() * scale_)));
    reduced_ = scale_ < 1 ? imageops::Resample(image, w, h, imageops::ResampleFilter::Triangle) : image;
    reducedSelection_.reset();
    if (selection && !selection->IsEmpty()) {
        // The selection over the reduced copy: a reduced pixel is inside when the pixel of the
        // full image under its centre is.
        const Selection sel = selection->ClippedTo(image.Width(), image.Height());
        const BoxRect& b = sel.Box();
        const double sx = double(w) / image.Width(), sy = double(h) / image.Height();
        // Box corners are inclusive, so the far edges use x2 + 1 and are clamped to the last
        // reduced pixel. With sx = 0.256 and x 100..199, rb spans 25..51; reduced pixel 25 maps
        // back to full x 99 (outside), pixel 26 to 103 (inside).
        BoxRect rb{int(std::floor(b.x1 * sx)), int(std::floor(b.y1 * sy)), std::min(w - 1, int(std::floor((b.x2 + 1) * sx))),
                   std::min(h - 1, int(std::floor((b.y2 + 1) * sy)))};
        std::vector<std::uint8_t> mask(std::size_t(rb.Width()) * std::size_t(rb.Height()));
        for (int y = rb.y1; y <= rb.y2; ++y)
            for (int x = rb.x1; x <= rb.x2; ++x)
                mask[std::size_t(y - rb.y1) * std::size_t(rb.Width()) + std::size_t(x - rb.x1)] =
                    sel.Contains(int((x + 0.5) / sx), int((y + 0.5) / sy));
        reducedSelection_ = Selection::FromMask(rb, std::move(mask));
    }
    // Both panes show the unchanged reduced copy until the first preview arrives.
    Original->SetPicture(Clipboard::ToQImage(reduced_));
    Preview->SetPicture(Clipboard::ToQImage(reduced_));
    for (TEffectPage* page : Pages())
        page->SetSource(reduced_);
    UpdatePreview();
}

void TEffectsDialog::UpdatePreview()
{
    // Before SetImage there is nothing to preview.
    if (reduced_.IsEmpty())
        return;
    StartPreview(Settings());
}

void TEffectsDialog::StartPreview(EffectSettings settings)
{
    if (running_) {
        // The newest request waits for the running one, which is asked to stop.
        pending_ = std::move(settings);
        running_->progress.RequestStop();
        return;
    }
    // The job gets its own copies of the image, selection and scale, so the worker never reads
    // dialog members that later requests or SetImage change.
    auto job = std::make_shared<Job>();
    job->settings = std::move(settings);
    job->image = reduced_;
    job->selection = reducedSelection_;
    job->scale = scale_;
    running_ = job;
    LStatus->setText(tr("Computing the preview..."));
    // The lambda holds its own reference to the job, keeping it alive after running_ lets it go.
    watcher_.setFuture(QtConcurrent::run([job] {
        try {
            effects::ApplyEffect(job->image, job->settings, job->selection ? &*job->selection : nullptr,
                                 &job->progress, job->scale);
        } catch (const EAbort&) {
            // A stop arrives as EAbort; any other exception's text, or "failed" when it has none,
            // ends up in LStatus.
            job->error = "stopped";
        } catch (const std::exception& e) {
            job->error = e.what();
            if (job->error.empty())
                job->error = "failed";
        }
    }));
}

void TEffectsDialog::PreviewFinished()
{
    // Taking running_ first leaves the dialog idle, so StartPreview below starts the pending
    // request instead of queuing it again.
    const std::shared_ptr<Job> job = std::move(running_);
    if (!job)
        return;
    // A finished job whose successor waits is dropped unshown, whether it completed or stopped.
    if (pending_) {
        EffectSettings next = std::move(*pending_);
        pending_.reset();
        StartPreview(std::move(next));
        return;
    }
    // After reject, which stops the job and clears pending_, nothing is shown and previewShown is
    // not emitted.
    if (job->progress.StopRequested())
        return;
    if (job->error.empty()) {
        Preview->SetPicture(Clipboard::ToQImage(job->image));
        LStatus->clear();
    } else {
        LStatus->setText(QString::fromStdString(job->error));
    }
    // Emitted for an error too, once LStatus holds its text.
    emit previewShown();
}

} // namespace vireo
