// The effects dialog on its own: the two page sets, its size and window buttons, the preview
// being the effect itself on the reduced copy, the settle timer, and the pages' own controls.
#include "Clipboard.h"
#include "EffectPages.h"
#include "EffectsDialog.h"
#include "TestImages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>


using namespace vireo;
using effects::EffectId;
using effects::EffectSettings;

namespace {

// Passes a fixed seed, 11, for every size, so each call with the same width and height asks
// test::RandomImage for the same image on every run.
Bitmap Noise(int w, int h) { return test::RandomImage(w, h, 11); }

// Waits for the preview that the last change asked for.
bool WaitForPreview(TEffectsDialog& dialog)
{
    // The spy counts only previewShown signals emitted after it is made. The caller must start the
    // change first, and the signal has to arrive while qWaitFor spins the event loop below.
    QSignalSpy shown(&dialog, &TEffectsDialog::previewShown);
    // Requires a shown preview and PreviewBusy false together, so the picture checked afterwards
    // is not one still being replaced. Gives up and returns false after 10000 ms.
    return QTest::qWaitFor([&] { return shown.count() > 0 && !dialog.PreviewBusy(); }, 10000);
}

// Builds the expected preview by running the same ApplyEffect on a copy, then converting with
// Clipboard::ToQImage so it compares directly with Preview->Picture(). The scale is passed through
// for parameters measured in pixels, such as the sharpen radius.
QImage Expected(const Bitmap& image, const EffectSettings& s, const Selection* sel = nullptr, double scale = 1)
{
    // The image is const, so the effect runs on this local copy.
    Bitmap out = image;
    effects::ApplyEffect(out, s, sel, nullptr, scale);
    return Clipboard::ToQImage(out);
}

} // namespace

// A Qt Test class. Each private slot is a test function, and each slot ending in _data feeds rows
// to the slot of the same name without that suffix.
class EffectsDialogTest : public QObject {
    Q_OBJECT
private slots:
    void pageSetsPerCommand_data();
    void pageSetsPerCommand();
    void sizeAndWindowButtons();
    void previewIsTheEffectOnTheReducedCopy();
    void aDragAsksForOnePreview();
    void selectionInThePreview();
    void userFilterPresetsAndFiles();
    void fftPaintingMarksFrequencies();
    void refusedSettingsAreShown();
    void roomForItsPages_data();
    void roomForItsPages();
    // Last: what it checks stays for the rest of the run.
    void remembersSettingsPageAndSizeWithinARun();
};

// Each row pairs a page set with its pages' object names and their tab captions, both listed in
// tab order.
void EffectsDialogTest::pageSetsPerCommand_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("captions");
    // The set is stored as an int because the column is declared int; pageSetsPerCommand casts it
    // back to PageSet.
    QTest::newRow("Effects") << int(TEffectsDialog::PageSet::Effects)
                             << QStringList{"PageUserFilter", "PageBumpMap", "PageLens", "PageWave", "PageMorph", "PageRotate"}
                             << QStringList{"User filter", "Bump map", "Lens", "Wave", "Morph filters", "Rotate"};
    QTest::newRow("Color Adjust") << int(TEffectsDialog::PageSet::ColorAdjust)
                                  << QStringList{"PageContrast", "PageHSV",  "PageHSL",   "PageRGB",
                                                 "PageEqualization", "PageFFT", "PageGamma", "PageSharpen"}
                                  << QStringList{"Contrast",     "HSV", "HSL",           "RGB",
                                                 "Equalization", "FFT", "Gamma Correction", "Sharpen"};
}

// Checks that Pages() and the tab widget list the pages in the row's order, and that the buttons
// carry their captions.
void EffectsDialogTest::pageSetsPerCommand()
{
    QFETCH(int, set);
    QFETCH(QStringList, names);
    QFETCH(QStringList, captions);
    TEffectsDialog dialog(static_cast<TEffectsDialog::PageSet>(set));
    QStringList shownNames, shownCaptions;
    for (TEffectPage* page : dialog.Pages())
        shownNames << page->objectName();
    // Captions are read from PageControl rather than from the pages, so this checks the tab texts
    // the user actually sees.
    for (int i = 0; i < dialog.PageControl->count(); ++i)
        shownCaptions << dialog.PageControl->tabText(i);
    QCOMPARE(shownNames, names);
    QCOMPARE(shownCaptions, captions);
    QCOMPARE(dialog.OKBtn->text(), QString("OK"));
    QCOMPARE(dialog.CancelBtn->text(), QString("Cancel"));
}

void EffectsDialogTest::sizeAndWindowButtons()
{
    TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // DefaultWidth and DefaultHeight are taken at 96 dpi and scaled by logical dpi / 96. For
    // example, a width of 800 at 144 dpi would give lround(800 * 144 / 96) = 1200.
    const double dpi = screen->logicalDotsPerInch();
    const QSize room = screen->availableGeometry().size();
    const QSize wanted(int(std::lround(TEffectsDialog::DefaultWidth * dpi / 96)),
                       int(std::lround(TEffectsDialog::DefaultHeight * dpi / 96)));
    // The whole size where the screen has room for it, otherwise as much of it as fits.
    QVERIFY(dialog.width() <= room.width() && dialog.height() <= room.height());
    // Either the scaled default or the ScreenShare fraction of the available room, truncated by
    // int(). Each axis is checked on its own, so one may be capped while the other is not.
    QVERIFY(dialog.width() == wanted.width() || dialog.width() == int(room.width() * TEffectsDialog::ScreenShare));
    QVERIFY(dialog.height() == wanted.height() || dialog.height() == int(room.height() * TEffectsDialog::ScreenShare));
    QVERIFY(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The resize must be honoured exactly, so no fixed or maximum size may stand in the way of 900
    // x 700.
    dialog.resize(900, 700);
    QCOMPARE(dialog.size(), QSize(900, 700));
}

// At the size it opens with on a 1280 x 1024 screen: previews over 400 pixels wide, every tab
// caption whole and in view, the user filter's buttons inside the page, a spectrum to paint on.
void EffectsDialogTest::roomForItsPages_data()
{
    QTest::addColumn<int>("set");
    QTest::newRow("Effects") << int(TEffectsDialog::PageSet::Effects);
    QTest::newRow("Color Adjust") << int(TEffectsDialog::PageSet::ColorAdjust);
}

void EffectsDialogTest::roomForItsPages()
{
    QFETCH(int, set);
    TEffectsDialog dialog(static_cast<TEffectsDialog::PageSet>(set));
    // Uses the unscaled defaults, so the checks below do not depend on the test machine's dpi or
    // screen size.
    dialog.resize(TEffectsDialog::DefaultWidth, TEffectsDialog::DefaultHeight);
    dialog.show();
    // Widgets get their laid-out sizes only once the window is shown and exposed. The width checks
    // need this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.Original->width() >= 400);
    QVERIFY(dialog.Preview->width() >= 400);
    QVERIFY(dialog.Preview->height() >= 300);
    const QTabBar* tabs = dialog.PageControl->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        // Each tab's rectangle must lie wholly inside the tab bar, so no tab is scrolled out of
        // view. The caption is the failure message.
        QVERIFY2(tabs->rect().contains(tabs->tabRect(i)), qPrintable(tabs->tabText(i)));
        // Strictly wider than the caption's text advance, so the caption has room and is not cut
        // short.
        QVERIFY(tabs->tabRect(i).width() > tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)));
    }
    for (TEffectPage* page : dialog.Pages()) {
        // A page's parent is the viewport it sits in, and that viewport's parent is what the tab
        // holds. So the grandparent is made current.
        dialog.PageControl->setCurrentWidget(page->parentWidget()->parentWidget());
        // Lets the newly shown tab lay itself out before its geometry is read.
        QApplication::processEvents();
        const QWidget* viewport = page->parentWidget();
        // Only pages with a child named BSaveKernel are checked; findChild returns null for the
        // rest.
        if (auto* save = page->findChild<QPushButton*>("BSaveKernel")) {
            // Mapped into the viewport's coordinates, so the button's whole rectangle is compared
            // against the visible area.
            const QRect inView(save->mapTo(viewport, QPoint(0, 0)), save->size());
            QVERIFY(viewport->rect().contains(inView));
        }
        if (auto* fft = qobject_cast<TFftPage*>(page))
            QVERIFY(fft->Spectrum->height() >= 150);
    }
}

void EffectsDialogTest::previewIsTheEffectOnTheReducedCopy()
{
    // 2048 x 1000 is reduced to 1024 x 500: half scale, so the pixel-sized sharpen radius halves.
    const Bitmap image = Noise(2048, 1000);
    TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
    dialog.SetImage(image, nullptr);
    QVERIFY(WaitForPreview(dialog));
    // 2048 / 2 = 1024, so the width confirms the halving.
    QCOMPARE(dialog.Reduced().Width(), 1024);
    QCOMPARE(dialog.PreviewScale(), 0.5);
    QCOMPARE(dialog.Preview->Picture(), Clipboard::ToQImage(dialog.Reduced()));  // contrast 0: unchanged

    // Making Sharpen the current tab is what makes Settings() report the sharpen id below.
    dialog.PageControl->setCurrentWidget(dialog.Page(EffectId::Sharpen)->parentWidget()->parentWidget());
    dialog.Page(EffectId::Sharpen)->SetValue("radius", 2);
    QVERIFY(WaitForPreview(dialog));
    const EffectSettings s = dialog.Settings();
    QCOMPARE(s.id, EffectId::Sharpen);
    QCOMPARE(s.Value("radius"), 2.0);
    // Expected runs on the reduced copy with scale 0.5. So the preview must equal the effect
    // applied to the reduced bitmap with a halved radius, not a shrunken full-size result.
    QCOMPARE(dialog.Preview->Picture(), Expected(dialog.Reduced(), s, nullptr, 0.5));
}

void EffectsDialogTest::aDragAsksForOnePreview()
{
    TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
    dialog.SetImage(Noise(64, 48), nullptr);
    QVERIFY(WaitForPreview(dialog));
    // A fresh spy, made after the first preview has settled, counts only previews caused by the
    // drag.
    QSignalSpy shown(&dialog, &TEffectsDialog::previewShown);
    auto* slider = dialog.Page(EffectId::Contrast)->findChild<QSlider*>("contrastSlider");
    QVERIFY(slider);
    // Thirty value changes in a row with no event loop turn in between, all within one settle
    // period.
    for (int v = 1; v <= 30; ++v)
        slider->setValue(v);  // faster than the settle time
    // The spin box follows the slider at once, even though the preview waits for the settle timer.
    QCOMPARE(dialog.Page(EffectId::Contrast)->findChild<QSpinBox*>("contrast")->value(), 30);
    QVERIFY(QTest::qWaitFor([&] { return shown.count() > 0 && !dialog.PreviewBusy(); }, 5000));
    // Three more settle periods give any late second preview time to arrive before the count is
    // checked for exactly one.
    QTest::qWait(3 * TEffectPage::SettleMs);
    QCOMPARE(shown.count(), 1);
    // The single preview reflects the final value, 30, not an intermediate one.
    QCOMPARE(dialog.Preview->Picture(), Expected(dialog.Reduced(), dialog.Settings()));
}

void EffectsDialogTest::selectionInThePreview()
{
    const Bitmap image = Noise(40, 30);
    const Selection sel = Selection::Ellipse(5, 5, 30, 25);
    TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
    // Set before SetImage, so the very first preview already carries brightness 40.
    dialog.Page(EffectId::Contrast)->SetValue("brightness", 40);
    dialog.SetImage(image, &sel);
    QVERIFY(WaitForPreview(dialog));
    // Compares with the effect on the unreduced image and the same selection, so at 40 x 30 the
    // preview must match that directly.
    QCOMPARE(dialog.Preview->Picture(), Expected(image, dialog.Settings(), &sel));
}

void EffectsDialogTest::userFilterPresetsAndFiles()
{
    TEffectsDialog dialog(TEffectsDialog::PageSet::Effects);
    auto* page = qobject_cast<TUserFilterPage*>(dialog.Page(EffectId::UserFilter));
    QVERIFY(page);
    const int blur = page->CBPreset->findText("Gaussian blur");
    page->CBPreset->setCurrentIndex(blur);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices. So the
    // test emits it to run the page's preset handling.
    emit page->CBPreset->activated(blur);
    EffectSettings s = page->Settings();
    // The combo index minus one indexes KernelPresets, so entry 0 of the combo box is not a
    // preset.
    QCOMPARE(s.kernel, effects::KernelPresets()[std::size_t(blur - 1)].kernel);
    QCOMPARE(s.Value("divisor"), 256.0);
    // Weight names give row then column of the 7 x 7 grid. A 5 x 5 kernel starts at offset 1, so
    // Weight11 is its corner and Weight33 the grid centre.
    QCOMPARE(page->findChild<QSpinBox*>("Weight11")->value(), 1);  // 5 x 5 centred in the 7 x 7 grid
    QCOMPARE(page->findChild<QSpinBox*>("Weight33")->value(), 36);

    QTemporaryDir dir;
    const QString file = dir.filePath("k.txt");
    // Saves the blur settings, then switches to Edge so the later load has something to overwrite.
    page->SaveKernel(file);
    const int edge = page->CBPreset->findText("Edge");
    emit page->CBPreset->activated(edge);
    // Edge must differ from the blur settings, or the load below would prove nothing.
    QVERIFY(!(page->Settings() == s));
    page->LoadKernel(file);
    QCOMPARE(page->Settings(), s);
}

void EffectsDialogTest::fftPaintingMarksFrequencies()
{
    TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
    dialog.resize(900, 800);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* page = qobject_cast<TFftPage*>(dialog.Page(EffectId::FFT));
    // Index 5 is the FFT tab in the ColorAdjust page order.
    dialog.PageControl->setCurrentIndex(5);
    dialog.SetImage(Noise(32, 32), nullptr);
    QVERIFY(WaitForPreview(dialog));
    TSpectrumView* view = page->Spectrum;
    QVERIFY(view->isVisible());
    // A left click 5 pixels right of the spectrum's centre must add exactly one mark.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() / 2 + 5, view->height() / 2));
    QCOMPARE(view->Marks().size(), std::size_t(1));
    QVERIFY(WaitForPreview(dialog));
    // The mark is carried into the settings, and the preview is the effect computed with it.
    QCOMPARE(dialog.Settings().marks, view->Marks());
    QCOMPARE(dialog.Preview->Picture(), Expected(dialog.Reduced(), dialog.Settings()));
    // A right click at the same point removes that mark again.
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(view->width() / 2 + 5, view->height() / 2));
    QVERIFY(view->Marks().empty());
    dialog.CancelBtn->click();
}

void EffectsDialogTest::refusedSettingsAreShown()
{
    TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
    dialog.SetImage(Noise(16, 16), nullptr);
    QVERIFY(WaitForPreview(dialog));
    dialog.PageControl->setCurrentIndex(4);  // Equalization
    TEffectPage* page = dialog.Page(EffectId::Equalization);
    // A low of 200 above a high of 100 is one of the settings ApplyEffect refuses with
    // invalid_argument. The dialog still signals previewShown and puts the refusal's text in
    // LStatus.
    page->SetValue("low", 200);
    page->SetValue("high", 100);
    QVERIFY(WaitForPreview(dialog));
    QVERIFY2(dialog.LStatus->text().contains("from level"), qPrintable(dialog.LStatus->text()));
}

void EffectsDialogTest::remembersSettingsPageAndSizeWithinARun()
{
    // Holds the settings of every ColorAdjust page, in Pages() order, as left just before Cancel.
    std::vector<EffectSettings> chosen;
    {
        TEffectsDialog dialog(TEffectsDialog::PageSet::ColorAdjust);
        dialog.Page(EffectId::Gamma)->SetValue("gamma", 2.5);
        dialog.Page(EffectId::Contrast)->SetValue("brightness", -20);
        auto* fft = qobject_cast<TFftPage*>(dialog.Page(EffectId::FFT));
        // Puts one mark in the FFT page's spectrum, which the restored dialog must show again.
        fft->Spectrum->SetMarks({{0.1, 0.2, 0.03}});
        dialog.PageControl->setCurrentIndex(6);  // Gamma Correction
        dialog.resize(870, 690);
        for (const TEffectPage* page : dialog.Pages())
            chosen.push_back(page->Settings());
        dialog.CancelBtn->click();  // kept on Cancel too
    }
    {
        // A dialog of the other set, closed with OK, must not overwrite what the ColorAdjust set
        // remembered.
        TEffectsDialog dialog(TEffectsDialog::PageSet::Effects);
        auto* user = qobject_cast<TUserFilterPage*>(dialog.Page(EffectId::UserFilter));
        const int blur = user->CBPreset->findText("Gaussian blur");
        emit user->CBPreset->activated(blur);
        dialog.PageControl->setCurrentIndex(0);
        dialog.OKBtn->click();
    }
    // Both earlier dialogs were destroyed at the ends of their blocks, so everything checked here
    // outlived them.
    TEffectsDialog again(TEffectsDialog::PageSet::ColorAdjust);
    std::vector<EffectSettings> shown;
    for (const TEffectPage* page : again.Pages())
        shown.push_back(page->Settings());
    QVERIFY(shown == chosen);
    // Settings() follows the current page, so a gamma of 2.5 here also shows the Gamma tab was
    // restored as current.
    QCOMPARE(again.Settings().Value("gamma"), 2.5);
    // The size comes back exactly as resized, with no dpi scaling or screen capping applied.
    QCOMPARE(again.size(), QSize(870, 690));
    QCOMPARE(qobject_cast<TFftPage*>(again.Page(EffectId::FFT))->Spectrum->Marks().size(), std::size_t(1));
    // Restoring asks for no preview of its own: only the image does.
    QVERIFY(!again.PreviewBusy());

    // Each page set keeps its own.
    TEffectsDialog effects(TEffectsDialog::PageSet::Effects);
    // The Effects set restores its own tab, index 0, which is the user filter.
    QCOMPARE(effects.CurrentPage()->Id(), EffectId::UserFilter);
    // These are the Gaussian blur preset's values: a 5 x 5 kernel with divisor 256, as checked in
    // userFilterPresetsAndFiles.
    QCOMPARE(effects.Settings().kernel.size, 5);
    QCOMPARE(effects.Settings().Value("divisor"), 256.0);
}

// QTEST_MAIN creates the QApplication that the widgets need, then runs every test slot in
// declaration order.
QTEST_MAIN(EffectsDialogTest)
#include "EffectsDialogTest.moc"
