// The commands of the "Image" and "Colors" menus that prepare and inspect images: negative,
// grey, true colour, clear, rotations, flips, histogram, colour count and reduction, black and
// white, channel split, canvas size, resampling, free rotation, merge, edge detection and the
// view's background colour. The pixels come from the image operations that `vireo image`
// runs too; long ones run on a worker thread with progress.
#include "Main.h"

#include "ActionTable.h"
#include "Childwin.h"
#include "ColorSel.h"
#include "ConvBW.h"
#include "DialogSupport.h"
#include "DocumentChange.h"
#include "Histogram.h"
#include "ImageOps.h"
#include "MergeDialog.h"
#include "Rotate.h"
#include "resres.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLayout>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPointer>
#include <QSlider>
#include <QScopeGuard>
#include <QToolButton>

#include <cmath>

namespace vireo {

namespace {

using namespace imageops;

const Selection* SelectionOf(const TMDIChild& doc)
{
    return doc.ImageEnView1->HasSelection() ? &doc.ImageEnView1->GetSelection() : nullptr;
}

// One change of the document by a quick operation on its image.
void ChangeImage(TMainForm& main, TMDIChild& doc, const std::string& caption, const std::function<void(Bitmap&)>& op)
{
    Bitmap image = doc.ImageEnView1->IEBitmap();
    op(image);
    TDocumentChange change(main, doc, caption);
    doc.ImageEnView1->SetBitmap(std::move(image));
    change.Commit();
}

// One change of the document by a long operation, run on a worker thread on a copy of the
// image while the progress bar moves; Escape or Stop leave the document as it was.
void ChangeImageInBackground(TMainForm& main, TMDIChild& doc, const std::string& caption,
                             const std::function<Bitmap(const Bitmap&, Progress&)>& op)
{
    const Bitmap source = doc.ImageEnView1->IEBitmap();
    Progress progress;
    Bitmap result;
    QPointer<TMDIChild> alive(&doc);
    TDocumentChange change(main, doc, caption);
    change.RunInBackground([&] { result = op(source, progress); }, progress);
    if (!alive)
        throw EAbort();
    doc.ImageEnView1->SetBitmap(std::move(result));
    change.Commit();
}

// What several commands do whether or not their work changed the image.
void ClearRedoAndRefresh(TMainForm& main, TMDIChild& doc)
{
    doc.Proc->ClearRedo();
    main.updateUndo();
    main.ProgressBar1->setValue(0);
}

// The undo caption of a rotation, "Rotate %f" filled in.
std::string RotateCaption(double angle)
{
    return "Rotate " + QLocale().toString(angle, 'f', 2).toStdString();
}

void RotateDocument(TMainForm& main, TMDIChild& doc, double angle, bool antialias)
{
    const TRGBTriple background = doc.Proc->Background;
    ChangeImageInBackground(main, doc, RotateCaption(angle), [=](const Bitmap& b, Progress& p) {
        return Rotate(b, angle, antialias, background, &p);
    });
}

void SplitDocument(TMainForm& main, TMDIChild& source, ChannelSpace space, const std::array<const char*, 3>& suffixes,
                   const std::function<TMDIChild*(const QString&)>& create)
{
    const QString name = source.objectName();
    const auto parts = SplitChannels(source.ImageEnView1->IEBitmap(), space);
    std::array<TMDIChild*, 3> windows{};
    for (std::size_t i = 0; i < 3; ++i)
        windows[i] = create(name + QLatin1String(suffixes[i]));
    for (std::size_t i = 0; i < 3; ++i) {
        windows[i]->ImageEnView1->SetBitmap(parts[i]);
        windows[i]->ImageEnView1->Update();
    }
    if (space == ChannelSpace::RGB)
        windows[0]->ImageEnView1->SetZoom(100);
    main.ProgressBar1->setValue(0);
}

} // namespace

// The document windows in the order the commands enumerate them: the active one first, then
// the others in the order they were opened.
void TMainForm::ColorsConverttoTruecolor1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    // An image that already is true colour records nothing.
    if (doc->ImageEnView1->IEBitmap().Format() != PixelFormat::Bgr24)
        ChangeImage(*this, *doc, "ConvertTo24Bit", [](Bitmap& b) { ConvertTo24Bit(b); });
    ClearRedoAndRefresh(*this, *doc);
}

void TMainForm::ImageClear1Execute()
{
    if (TMDIChild* doc = ActiveChild())
        ChangeImage(*this, *doc, "Clear", [doc](Bitmap& b) { Clear(b, doc->Proc->Background); });
}

void TMainForm::ImageRotate90cwExecute()
{
    if (TMDIChild* doc = ActiveChild()) {
        RotateDocument(*this, *doc, -90, false);
        doc->ImageEnView1->Fit();
    }
}

void TMainForm::ImageRotate90ccwExecute()
{
    if (TMDIChild* doc = ActiveChild()) {
        RotateDocument(*this, *doc, 90, false);
        doc->ImageEnView1->Fit();
    }
}

void TMainForm::ImageRotate180Execute()
{
    if (TMDIChild* doc = ActiveChild())
        RotateDocument(*this, *doc, 180, false);
}

void TMainForm::ImageDiagonalFlip1Execute()
{
    // Two steps, each undoable on its own; a stopped first one leaves out the second.
    for (const ActionRow& row : ActionRows())
        if (row.member == &TMainForm::ImageHorizontalFlip1)
            RunDeclaredOperation(row);
    for (const ActionRow& row : ActionRows())
        if (row.member == &TMainForm::ImageVerticalFlip1)
            RunDeclaredOperation(row);
}

void TMainForm::ImageHistogram1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    fHistogram->SetImage(doc->ImageEnView1->IEBitmap());
    fHistogram->exec();
}

void TMainForm::ColorsCalccolornumber1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    const Selection* sel = SelectionOf(*doc);
    const std::uint64_t n = CountColors(doc->ImageEnView1->IEBitmap(), sel ? &sel->Box() : nullptr);
    QMessageBox::information(this, QStringLiteral("Vireo Lab"),
                             QStringLiteral("The active images has %1 colors.").arg(qulonglong(n)));
}

void TMainForm::ColorsReducecolors1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(this, QStringLiteral("Reduce Colors"),
                                               QStringLiteral("Insert colors of image:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    const int colors = LenientInt(text);
    // Recorded also when the count leaves the image as it is.
    ChangeImageInBackground(*this, *doc, "ConvertTo " + std::to_string(colors),
                            [colors](const Bitmap& b, Progress& p) { return ReduceColors(b, colors, &p); });
}

void TMainForm::ColorsConverttoBW1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    if (fConvBW->exec() != QDialog::Accepted) {
        ProgressBar1->setValue(0);
        return;
    }
    if (fConvBW->ItemIndex() == 1) {
        ChangeImage(*this, *doc, "ConvertToBWOrdered", [](Bitmap& b) { b = OrderedDitherBW(b); });
        return;
    }
    const int threshold = fConvBW->SpeedButton1->isChecked() ? AutoThreshold : LenientInt(fConvBW->Edit1->text());
    ChangeImage(*this, *doc, "ConvertToBWThreshold " + std::to_string(threshold),
                [threshold](Bitmap& b) { b = ThresholdBW(b, threshold); });
}

void TMainForm::ColorsGetHSVchannels1Execute()
{
    if (TMDIChild* doc = ActiveChild())
        SplitDocument(*this, *doc, ChannelSpace::HSV, {" Hue", " Saturation", " Value"},
                      [this](const QString& caption) { return CreateChild(caption); });
}

void TMainForm::ColorsGetRGBchannels1Execute()
{
    if (TMDIChild* doc = ActiveChild())
        SplitDocument(*this, *doc, ChannelSpace::RGB, {" Red", " Green", " Blue"},
                      [this](const QString& caption) { return CreateChild(caption); });
}

bool TMainForm::AskNewSize(TMDIChild& doc, const QString& title)
{
    fResize->ImageWidth = doc.ImageEnView1->IEBitmap().Width();
    fResize->ImageHeight = doc.ImageEnView1->IEBitmap().Height();
    fResize->setWindowTitle(title);
    return fResize->exec() == QDialog::Accepted;
}

void TMainForm::ImageResize1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc || !AskNewSize(*doc, QStringLiteral("Resize")))
        return;
    const int w = fResize->NewWidth(), h = fResize->NewHeight();
    const Bitmap& image = doc->ImageEnView1->IEBitmap();
    // The same size records nothing.
    if (w > 0 && h > 0 && (w != image.Width() || h != image.Height())) {
        const TRGBTriple background = doc->Proc->Background;
        ChangeImage(*this, *doc, "ImageResize " + std::to_string(w) + "," + std::to_string(h),
                    [=](Bitmap& b) { b = CanvasSize(b, w, h, background); });
    }
    ClearRedoAndRefresh(*this, *doc);
}

void TMainForm::ImageResample1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc || !AskNewSize(*doc, QStringLiteral("Resample")))
        return;
    const int w = fResize->NewWidth(), h = fResize->NewHeight();
    const auto filter = static_cast<ResampleFilter>(fResize->ComboBox1->currentIndex());
    if (w > 0 && h > 0)
        ChangeImageInBackground(*this, *doc, "Resample " + std::to_string(w) + ", " + std::to_string(h),
                                [=](const Bitmap& b, Progress& p) { return Resample(b, w, h, filter, &p); });
    ClearRedoAndRefresh(*this, *doc);
}

void TMainForm::ImageRotate1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    // The preview shows a copy reduced to the preview's width.
    const Bitmap& image = doc->ImageEnView1->IEBitmap();
    const int pw = fRotate->PreviewWidth();
    const int ph = std::max(1, static_cast<int>(std::lround(double(image.Height()) * pw / image.Width())));
    fRotate->SetPreview(Resample(image, pw, ph, ResampleFilter::None));
    if (fRotate->exec() == QDialog::Accepted && fRotate->Angle() != 0)
        RotateDocument(*this, *doc, fRotate->Angle(), fRotate->CheckBox1->isChecked());
    ClearRedoAndRefresh(*this, *doc);
}

void TMainForm::ImageMerge1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    const auto resetProgress = qScopeGuard([this] { ProgressBar1->setValue(0); });
    fMergeDialog->DocumentCaptions = [this] {
        QStringList captions;
        for (const TMDIChild* d : ChildrenInFrameOrder())
            captions << d->Caption();
        return captions;
    };
    if (fMergeDialog->exec() != QDialog::Accepted)
        return;
    const int row = fMergeDialog->ListBox1->currentRow();
    const QList<TMDIChild*> docs = ChildrenInFrameOrder();
    if (row < 0 || row >= docs.size() || fMergeDialog->ListBox1->selectedItems().isEmpty())
        return;
    const Bitmap other = docs[row]->ImageEnView1->IEBitmap();
    const int p = fMergeDialog->TrackBar1->value();
    ChangeImage(*this, *doc, "Merge " + std::to_string(100 - p),
                [&](Bitmap& b) { Merge(b, other, p, SelectionOf(*doc)); });
}

void TMainForm::ImageEdgeDetectExecute()
{
    // The snapshot carries no caption.
    if (TMDIChild* doc = ActiveChild())
        ChangeImageInBackground(*this, *doc, "",
                                [](const Bitmap& b, Progress& p) { return EdgeDetect(b, EdgeParameters{7, 0, true, 0.9, 0.99}, &p); });
}

void TMainForm::ColorsBackground1Execute()
{
    TMDIChild* doc = ActiveChild();
    if (!doc)
        return;
    fColorSel->HSVBox1->SetColor(doc->ImageEnView1->BackgroundColor());
    fColorSel->HSVBox1Change();
    if (fColorSel->exec() != QDialog::Accepted)
        return;
    // The view's colour around the image only: no undo entry.
    doc->ImageEnView1->SetBackgroundColor(fColorSel->HSVBox1->Color());
    doc->Proc->ClearRedo();
    updateUndo();
}

} // namespace vireo
