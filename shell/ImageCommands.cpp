// The commands of the "Image" and "Colors" menus that prepare and inspect images: negative,
// grey, true colour, clear, rotations, flips, histogram, colour count and reduction, black and
// white, channel split, canvas size, resampling, free rotation, merge, edge detection and the
// view's background colour. The pixels come from the image operations that `vireo image`
// runs too; long ones run on a worker thread with progress.
#include "Commands.h"

#include "ActionTable.h"
#include "Childwin.h"
#include "ColorSel.h"
#include "CommandContext.h"
#include "ConvBW.h"
#include "DialogSupport.h"
#include "DocumentChange.h"
#include "Histogram.h"
#include "ImageOps.h"
#include "Main.h"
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

namespace vireo::commands {

namespace {

using namespace imageops;

// One change of the document by a quick operation on its image.
void ChangeImage(CommandContext& context, TMDIChild& doc, const std::string& caption,
                 const std::function<void(Bitmap&)>& op)
{
    Bitmap image = context.Image(doc);
    op(image);
    TDocumentChange change = context.Change(doc, caption);
    context.SetImage(doc, std::move(image));
    change.Commit();
}

// One change of the document by a long operation, run on a worker thread on a copy of the
// image while the progress bar moves; Escape or Stop leave the document as it was.
void ChangeImageInBackground(CommandContext& context, TMDIChild& doc, const std::string& caption,
                             const std::function<Bitmap(const Bitmap&, Progress&)>& op)
{
    const Bitmap source = context.Image(doc);
    Progress progress;
    Bitmap result;
    QPointer<TMDIChild> alive(&doc);
    TDocumentChange change = context.Change(doc, caption);
    change.RunInBackground([&] { result = op(source, progress); }, progress);
    if (!alive)
        throw EAbort();
    context.SetImage(doc, std::move(result));
    change.Commit();
}

// What several commands do whether or not their work changed the image.
void ClearRedoAndRefresh(CommandContext& context, TMDIChild& doc)
{
    doc.Proc->ClearRedo();
    context.Refresh();
    context.ResetProgress();
}

// The undo caption of a rotation, "Rotate %f" filled in.
std::string RotateCaption(double angle)
{
    return "Rotate " + QLocale().toString(angle, 'f', 2).toStdString();
}

void RotateDocument(CommandContext& context, TMDIChild& doc, double angle, bool antialias)
{
    const TRGBTriple background = doc.Proc->Background;
    ChangeImageInBackground(context, doc, RotateCaption(angle), [=](const Bitmap& b, Progress& p) {
        return Rotate(b, angle, antialias, background, &p);
    });
}

void SplitDocument(CommandContext& context, TMDIChild& source, ChannelSpace space,
                   const std::array<const char*, 3>& suffixes)
{
    const QString name = source.objectName();
    const auto parts = SplitChannels(context.Image(source), space);
    std::array<TMDIChild*, 3> windows{};
    for (std::size_t i = 0; i < 3; ++i)
        windows[i] = context.Main().CreateChild(name + QLatin1String(suffixes[i]));
    for (std::size_t i = 0; i < 3; ++i) {
        context.SetImage(*windows[i], parts[i]);
        windows[i]->ImageEnView1->Update();
    }
    if (space == ChannelSpace::RGB)
        windows[0]->ImageEnView1->SetZoom(100);
    context.ResetProgress();
}

// Shows the resize dialog for the document's size under `title`; true on OK.
bool AskNewSize(CommandContext& context, const TMDIChild& doc, const QString& title)
{
    TfResize& dialog = *context.Main().fResize;
    dialog.ImageWidth = context.Image(doc).Width();
    dialog.ImageHeight = context.Image(doc).Height();
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

// The row of an action, to run the declared operation it names.
const ActionRow& RowOf(QAction* TMainForm::*member)
{
    for (const ActionRow& row : ActionRows())
        if (row.member == member)
            return row;
    throw std::logic_error("no action row for the member");
}

} // namespace

void ColorsConverttoTruecolor1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    // An image that already is true colour records nothing.
    if (context.Image(*doc).Format() != PixelFormat::Bgr24)
        ChangeImage(context, *doc, "ConvertTo24Bit", [](Bitmap& b) { ConvertTo24Bit(b); });
    ClearRedoAndRefresh(context, *doc);
}

void ImageClear1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        ChangeImage(context, *doc, "Clear", [doc](Bitmap& b) { Clear(b, doc->Proc->Background); });
}

void ImageRotate90cw(CommandContext& context)
{
    if (TMDIChild* doc = context.Document()) {
        RotateDocument(context, *doc, -90, false);
        doc->ImageEnView1->Fit();
    }
}

void ImageRotate90ccw(CommandContext& context)
{
    if (TMDIChild* doc = context.Document()) {
        RotateDocument(context, *doc, 90, false);
        doc->ImageEnView1->Fit();
    }
}

void ImageRotate180(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        RotateDocument(context, *doc, 180, false);
}

void ImageDiagonalFlip1(CommandContext& context)
{
    // Two steps, each undoable on its own; a stopped first one leaves out the second.
    RunDeclaredOperation(context, RowOf(&TMainForm::ImageHorizontalFlip1));
    RunDeclaredOperation(context, RowOf(&TMainForm::ImageVerticalFlip1));
}

void ImageHistogram1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TfHistogram& dialog = *context.Main().fHistogram;
    dialog.SetImage(context.Image(*doc));
    dialog.exec();
}

void ColorsCalccolornumber1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    const Selection* sel = context.SelectionOf(*doc);
    const std::uint64_t n = CountColors(context.Image(*doc), sel ? &sel->Box() : nullptr);
    QMessageBox::information(&context.Main(), QStringLiteral("Vireo Lab"),
                             QStringLiteral("The active images has %1 colors.").arg(qulonglong(n)));
}

void ColorsReducecolors1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    bool ok = false;
    const QString text = QInputDialog::getText(&context.Main(), QStringLiteral("Reduce Colors"),
                                               QStringLiteral("Insert colors of image:"), QLineEdit::Normal, QString(), &ok);
    if (!ok)
        return;
    const int colors = LenientInt(text);
    // Recorded also when the count leaves the image as it is.
    ChangeImageInBackground(context, *doc, "ConvertTo " + std::to_string(colors),
                            [colors](const Bitmap& b, Progress& p) { return ReduceColors(b, colors, &p); });
}

void ColorsConverttoBW1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TfConvBW& dialog = *context.Main().fConvBW;
    if (dialog.exec() != QDialog::Accepted) {
        context.ResetProgress();
        return;
    }
    if (dialog.ItemIndex() == 1) {
        ChangeImage(context, *doc, "ConvertToBWOrdered", [](Bitmap& b) { b = OrderedDitherBW(b); });
        return;
    }
    const int threshold = dialog.SpeedButton1->isChecked() ? AutoThreshold : LenientInt(dialog.Edit1->text());
    ChangeImage(context, *doc, "ConvertToBWThreshold " + std::to_string(threshold),
                [threshold](Bitmap& b) { b = ThresholdBW(b, threshold); });
}

void ColorsGetHSVchannels1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        SplitDocument(context, *doc, ChannelSpace::HSV, {" Hue", " Saturation", " Value"});
}

void ColorsGetRGBchannels1(CommandContext& context)
{
    if (TMDIChild* doc = context.Document())
        SplitDocument(context, *doc, ChannelSpace::RGB, {" Red", " Green", " Blue"});
}

void ImageResize1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc || !AskNewSize(context, *doc, QStringLiteral("Resize")))
        return;
    const TfResize& dialog = *context.Main().fResize;
    const int w = dialog.NewWidth(), h = dialog.NewHeight();
    const Bitmap& image = context.Image(*doc);
    // The same size records nothing.
    if (w > 0 && h > 0 && (w != image.Width() || h != image.Height())) {
        const TRGBTriple background = doc->Proc->Background;
        ChangeImage(context, *doc, "ImageResize " + std::to_string(w) + "," + std::to_string(h),
                    [=](Bitmap& b) { b = CanvasSize(b, w, h, background); });
    }
    ClearRedoAndRefresh(context, *doc);
}

void ImageResample1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc || !AskNewSize(context, *doc, QStringLiteral("Resample")))
        return;
    const TfResize& dialog = *context.Main().fResize;
    const int w = dialog.NewWidth(), h = dialog.NewHeight();
    const auto filter = static_cast<ResampleFilter>(dialog.ComboBox1->currentIndex());
    if (w > 0 && h > 0)
        ChangeImageInBackground(context, *doc, "Resample " + std::to_string(w) + ", " + std::to_string(h),
                                [=](const Bitmap& b, Progress& p) { return Resample(b, w, h, filter, &p); });
    ClearRedoAndRefresh(context, *doc);
}

void ImageRotate1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TfRotate& dialog = *context.Main().fRotate;
    // The preview shows a copy reduced to the preview's width.
    const Bitmap& image = context.Image(*doc);
    const int pw = dialog.PreviewWidth();
    const int ph = std::max(1, static_cast<int>(std::lround(double(image.Height()) * pw / image.Width())));
    dialog.SetPreview(Resample(image, pw, ph, ResampleFilter::None));
    if (dialog.exec() == QDialog::Accepted && dialog.Angle() != 0)
        RotateDocument(context, *doc, dialog.Angle(), dialog.CheckBox1->isChecked());
    ClearRedoAndRefresh(context, *doc);
}

void ImageMerge1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TMainForm& main = context.Main();
    TfMergeDialog& dialog = *main.fMergeDialog;
    const auto resetProgress = qScopeGuard([&context] { context.ResetProgress(); });
    dialog.DocumentCaptions = [window = &main] {
        QStringList captions;
        for (const TMDIChild* d : window->ChildrenInFrameOrder())
            captions << d->Caption();
        return captions;
    };
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int row = dialog.ListBox1->currentRow();
    const QList<TMDIChild*> docs = main.ChildrenInFrameOrder();
    if (row < 0 || row >= docs.size() || dialog.ListBox1->selectedItems().isEmpty())
        return;
    const Bitmap other = context.Image(*docs[row]);
    const int p = dialog.TrackBar1->value();
    ChangeImage(context, *doc, "Merge " + std::to_string(100 - p),
                [&](Bitmap& b) { Merge(b, other, p, context.SelectionOf(*doc)); });
}

void ImageEdgeDetect(CommandContext& context)
{
    // The snapshot carries no caption.
    if (TMDIChild* doc = context.Document())
        ChangeImageInBackground(context, *doc, "",
                                [](const Bitmap& b, Progress& p) { return EdgeDetect(b, EdgeParameters{7, 0, true, 0.9, 0.99}, &p); });
}

void ColorsBackground1(CommandContext& context)
{
    TMDIChild* doc = context.Document();
    if (!doc)
        return;
    TfColorSel& dialog = *context.Main().fColorSel;
    dialog.HSVBox1->SetColor(doc->ImageEnView1->BackgroundColor());
    dialog.HSVBox1Change();
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The view's colour around the image only: no undo entry.
    doc->ImageEnView1->SetBackgroundColor(dialog.HSVBox1->Color());
    doc->Proc->ClearRedo();
    context.Refresh();
}

} // namespace vireo::commands
