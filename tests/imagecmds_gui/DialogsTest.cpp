// The six parameter dialogs on their own, driven by their controls' names.
#include "ColorSel.h"
#include "ConvBW.h"
#include "Histogram.h"
#include "ImageView.h"
#include "MergeDialog.h"
#include "Rotate.h"
#include "resres.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace vireo;

// Each private slot is a test that QTest finds by name. A slot ending in _data fills a table of
// rows, and the slot of the same name without that suffix runs once per row, reading the row's
// columns with QFETCH.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void resizeKeepsTheAspectRatio_data()
    {
        QTest::addColumn<bool>("aspect");
        QTest::addColumn<int>("field");  // 1 width, 2 height
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("other");
        // The 400 x 300 image is set in the test, so 200 wide gives 200 * 300 / 400 = 150 high,
        // and 150 high gives 150 * 400 / 300 = 200 wide.
        QTest::newRow("width 200 gives height 150") << true << 1 << "200" << "150";
        QTest::newRow("height 150 gives width 200") << true << 2 << "150" << "200";
        QTest::newRow("zero gives zero") << true << 1 << "0" << "0";
        QTest::newRow("text counts as zero") << true << 1 << "abc" << "0";
        // 2 * 300 / 400 = 1.5 is expected to become 2, and 6 * 300 / 400 = 4.5 to become 4: exact
        // halves go to the even neighbour rather than always up.
        QTest::newRow("half rounds down to even") << true << 1 << "2" << "2";    // 1.5
        QTest::newRow("half rounds up to even") << true << 1 << "6" << "4";      // 4.5
        // The typed width of 200 leaves the height at the image's 300, because the box is
        // unchecked.
        QTest::newRow("unchecked: no coupling") << false << 1 << "200" << "300";
    }
    void resizeKeepsTheAspectRatio()
    {
        QFETCH(bool, aspect);
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, other);
        TfResize d;
        d.ImageWidth = 400;
        d.ImageHeight = 300;
        // The fields are compared only after show(), since the dialog copies ImageWidth and
        // ImageHeight into them as it opens.
        d.show();
        QCOMPARE(d.findChild<QLineEdit*>("Edit1")->text(), QStringLiteral("400"));
        QCOMPARE(d.findChild<QLineEdit*>("Edit2")->text(), QStringLiteral("300"));
        d.findChild<QCheckBox*>("CheckBox1")->setChecked(aspect);
        auto* typedIn = d.findChild<QLineEdit*>(field == 1 ? "Edit1" : "Edit2");
        auto* follows = d.findChild<QLineEdit*>(field == 1 ? "Edit2" : "Edit1");
        // Clearing first makes the typed text replace the old value instead of being appended to
        // it. keyClicks sends one key at a time, so the other field updates after every character,
        // and only its last text is compared.
        typedIn->clear();
        QTest::keyClicks(typedIn, typed);
        QCOMPARE(follows->text(), other);
    }

    void resizeOpensWithTheImageSizeAndFilterNoneButKeepsAspect()
    {
        TfResize d;
        d.ImageWidth = 640;
        d.ImageHeight = 480;
        // These values are set before opening so the test can show which ones opening resets: the
        // filter goes back to "None", while the aspect box keeps its unchecked state.
        d.ComboBox1->setCurrentIndex(5);
        d.CheckBox1->setChecked(false);
        d.show();
        QCOMPARE(d.Edit1->text(), QStringLiteral("640"));
        QCOMPARE(d.Edit2->text(), QStringLiteral("480"));
        QCOMPARE(d.ComboBox1->currentText(), QStringLiteral("None"));
        QCOMPARE(d.ComboBox1->count(), 7);
        QVERIFY(!d.CheckBox1->isChecked());
    }

    void mergeCaptionAndList()
    {
        TfMergeDialog d;
        auto* slider = d.findChild<QSlider*>("TrackBar1");
        auto* group = d.findChild<QGroupBox*>("GroupBox2");
        QCOMPARE(slider->value(), 50);
        // Before any value change the title is the dialog's initial text, trailing space included.
        // The rewritten titles that follow have no trailing space, so each is compared as it
        // stands.
        QCOMPARE(group->title(), QStringLiteral(" &Merge 50% "));
        slider->setValue(30);
        // The title shows the merged share, which is 100 minus the slider value: a value of 30
        // gives 70%.
        QCOMPARE(group->title(), QStringLiteral(" &Merge 70%"));
        d.DocumentCaptions = [] {
            // The two paths end in the same file name, and both rows are kept, each shown by its
            // last path part. A caption with no slash is shown whole.
            return QStringList{"/data/a/cat.png", "/data/b/cat.png", "MDIChild Red"};
        };
        // The dialog calls DocumentCaptions when it opens, so the list is read only after show().
        d.show();
        auto* list = d.findChild<QListWidget*>("ListBox1");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("cat.png"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("cat.png"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("MDIChild Red"));
        QCOMPARE(group->title(), QStringLiteral(" &Merge 70%"));  // kept when the dialog opens
    }

    // The list opens on the document used before the active one (the active one comes first),
    // and Merge cannot be pressed without a source.
    void mergeOpensOnTheLikeliestSource_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("selected");
        // The first caption stands for the active document. Row 1 is chosen whenever there are two
        // or more captions, 0 when the active one is alone, and no row (-1) when the list is
        // empty.
        QTest::newRow("two documents: the other one") << QStringList{"active.png", "other.png"} << 1;
        QTest::newRow("three documents: the one used before") << QStringList{"a.png", "b.png", "c.png"} << 1;
        QTest::newRow("the active one alone") << QStringList{"only.png"} << 0;
        QTest::newRow("none") << QStringList{} << -1;
    }
    void mergeOpensOnTheLikeliestSource()
    {
        QFETCH(QStringList, captions);
        QFETCH(int, selected);
        TfMergeDialog d;
        d.DocumentCaptions = [captions] { return captions; };
        d.show();
        QCOMPARE(d.ListBox1->currentRow(), selected);
        QCOMPARE(d.ListBox1->selectedItems().size(), selected < 0 ? 0 : 1);
        // Merge is enabled exactly when a row is selected, so it follows every selection change
        // below.
        QCOMPARE(d.Button1->isEnabled(), selected >= 0);
        if (selected < 0)
            return;
        d.ListBox1->clearSelection();
        QVERIFY(!d.Button1->isEnabled());
        d.ListBox1->setCurrentRow(0);
        QVERIFY(d.Button1->isEnabled());
        // Opening again chooses afresh.
        d.hide();
        d.show();
        QCOMPARE(d.ListBox1->currentRow(), selected);
    }

    // 0 is at the top: Up and Page Up move the handle up, which raises the merged share.
    void mergeSliderKeysFollowThePicture_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("title");
        // From 50%, Up lowers the slider value by one step to 49, which shows as 51%. Page moves
        // by 10, giving 60% and 40%.
        QTest::newRow("Up") << int(Qt::Key_Up) << " &Merge 51%";
        QTest::newRow("Down") << int(Qt::Key_Down) << " &Merge 49%";
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << " &Merge 60%";
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << " &Merge 40%";
    }
    void mergeSliderKeysFollowThePicture()
    {
        QFETCH(int, key);
        QFETCH(QString, title);
        TfMergeDialog d;
        d.show();
        const int handleBefore = HandleTop(*d.TrackBar1);
        QTest::keyClick(d.TrackBar1, Qt::Key(key));
        QCOMPARE(d.GroupBox2->title(), title);
        const bool up = key == Qt::Key_Up || key == Qt::Key_PageUp;
        // The handle must rise for Up and Page Up and drop for Down and Page Down. This checks the
        // drawn position, not just the value.
        QCOMPARE(HandleTop(*d.TrackBar1) < handleBefore, up);
    }

    // Alt and the underlined letter of a label reach its field.
    void labelsHaveMnemonics_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focused");
        QTest::newRow("resize: width") << "fResize" << int(Qt::Key_W) << "Edit1";
        QTest::newRow("resize: height") << "fResize" << int(Qt::Key_H) << "Edit2";
        QTest::newRow("resize: aspect ratio") << "fResize" << int(Qt::Key_A) << "CheckBox1";
        QTest::newRow("resize: filter") << "fResize" << int(Qt::Key_F) << "ComboBox1";
        QTest::newRow("merge: source image") << "fMergeDialog" << int(Qt::Key_S) << "ListBox1";
        QTest::newRow("merge: proportion") << "fMergeDialog" << int(Qt::Key_M) << "TrackBar1";
    }
    void labelsHaveMnemonics()
    {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(QString, focused);
        // Both dialog types are held through the QDialog base, so a single code path serves every
        // row.
        std::unique_ptr<QDialog> d;
        if (dialog == "fResize")
            d = std::make_unique<TfResize>();
        else
            d = std::make_unique<TfMergeDialog>();
        d->show();
        // Shortcuts and focus changes reach only the active window, so the test waits for
        // activation before sending Alt with the letter.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        QTest::keyClick(d.get(), Qt::Key(key), Qt::AltModifier);
        QVERIFY(QApplication::focusWidget());
        // Each row names the object expected to hold focus: the label's buddy field, or the check
        // box itself.
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    }

    void colorSelectRewritesAllSixAndTheSwatch()
    {
        TfColorSel d;
        d.show();
        auto edit = [&](const char* name) { return d.findChild<QSpinBox*>(name); };
        // Edit1 to Edit3 hold red, green and blue. Edit4 to Edit6 hold hue in degrees and
        // saturation and value on a 0 to 99 scale, so pure red reads 0, 99, 99.
        edit("Edit1")->setValue(255);
        edit("Edit2")->setValue(0);
        edit("Edit3")->setValue(0);
        QCOMPARE(edit("Edit4")->value(), 0);
        QCOMPARE(edit("Edit5")->value(), 99);
        QCOMPARE(edit("Edit6")->value(), 99);
        // Panel2 is the swatch, and it shows the colour through its palette's Window role.
        QCOMPARE(d.findChild<QWidget*>("Panel2")->palette().color(QPalette::Window), QColor(255, 0, 0));
        // A new hue: red, green and blue follow from the picker.
        edit("Edit4")->setValue(120);
        QCOMPARE(edit("Edit1")->value(), 0);
        QCOMPARE(edit("Edit2")->value(), 255);
        QCOMPARE(edit("Edit3")->value(), 0);
        edit("Edit6")->setValue(0);
        // With value set to 0, green drops to 0 while hue and saturation stay as they were, and
        // the swatch turns black.
        QCOMPARE(edit("Edit2")->value(), 0);
        QCOMPARE(d.findChild<QWidget*>("Panel2")->palette().color(QPalette::Window), QColor(0, 0, 0));
        // The picker set from outside, then the dialog opened: the fields follow it.
        d.hide();
        d.HSVBox1->SetColor(QColor(10, 200, 30));
        d.show();
        QCOMPARE(edit("Edit1")->value(), 10);
        QCOMPARE(edit("Edit2")->value(), 200);
        QCOMPARE(edit("Edit3")->value(), 30);
        QCOMPARE(edit("Edit4")->value(), 126);  // (30 - 10) / 190 * 60 + 120
        // 190 / 200 * 99 = 94.05 and 200 / 255 * 99 = 77.6 become 94 and 78, so the fields round
        // to the nearest whole number instead of cutting off the fraction.
        QCOMPARE(edit("Edit5")->value(), 94);   // 190 / 200 * 99
        QCOMPARE(edit("Edit6")->value(), 78);   // 200 / 255 * 99
    }

    void histogramShowsTheChosenChannel()
    {
        TfHistogram d;
        auto* channel = d.findChild<QComboBox*>("ComboBox1");
        auto* style = d.findChild<QComboBox*>("ComboBox2");
        auto* box = d.findChild<THistogramBox*>("HistogramBox1");
        QCOMPARE(channel->currentText(), QStringLiteral("RGB (Gray)"));
        QCOMPARE(style->currentText(), QStringLiteral("Bars"));
        QCOMPARE(box->Channels(), int(THistogramBox::Gray));
        Bitmap red(4, 4);
        red.Fill(MakeRGB(255, 0, 0));
        d.SetImage(red);
        d.show();
        // Where each channel's single bar stands: grey level 76 for pure red, red at 255.
        auto barAt = [&](int level) {
            const QImage shot = box->grab().toImage();
            return shot.pixelColor(box->BinLeft(level), box->PlotArea().bottom() - 2);
        };
        // The silver is the plot's empty ground. A pixel that is not silver at that point means a
        // bar stands there.
        const QColor silver(0xC0, 0xC0, 0xC0);
        QVERIFY(barAt(76) != silver);
        QCOMPARE(barAt(255), silver);
        channel->setCurrentText(QStringLiteral("Red"));
        QCOMPARE(box->Channels(), int(THistogramBox::Red));
        QCOMPARE(barAt(76), silver);
        // In the Red channel every pixel counts at 255, so the bar is there and drawn in a red
        // hue, and level 76 is empty.
        QVERIFY(barAt(255).red() > 150 && barAt(255).green() < 50);
        channel->setCurrentText(QStringLiteral("Blue"));
        QCOMPARE(box->Channels(), int(THistogramBox::Blue));
        style->setCurrentText(QStringLiteral("Lines"));
        QCOMPARE(box->GetStyle(), THistogramBox::Style::Lines);
    }

    void histogramAxesAndStatistics()
    {
        TfHistogram d;
        Bitmap image(2, 2);
        image.SetPixel(0, 0, MakeRGB(10, 20, 30));
        image.SetPixel(1, 0, MakeRGB(10, 40, 30));
        image.SetPixel(0, 1, MakeRGB(30, 60, 30));
        image.SetPixel(1, 1, MakeRGB(30, 80, 30));
        d.SetImage(image);
        d.show();
        const struct {
            const char* channel;
            const char* mean;
            const char* median;
            const char* deviation;
        } rows[] = {{"Red", "20.00", "20", "10.00"}, {"Green", "50.00", "50", "22.36"}, {"Blue", "30.00", "30", "0.00"}};
        for (const auto& r : rows) {
            QCOMPARE(d.StatisticLabel("Mean", r.channel)->text(), QString(r.mean));
            QCOMPARE(d.StatisticLabel("Median", r.channel)->text(), QString(r.median));
            QCOMPARE(d.StatisticLabel("Deviation", r.channel)->text(), QString(r.deviation));
        }
        const LevelStatistics gray = StatisticsOf(imageops::ComputeHistogram(image).gray);
        // The grey figures come from the library's own histogram, formatted the same way, rather
        // than from a hand-computed value.
        QCOMPARE(d.StatisticLabel("Mean", "Gray")->text(), QString::number(gray.mean, 'f', 2));

        // Scales drawn beside and below the bins: dark marks on the silver ground there.
        const QImage shot = d.HistogramBox1->grab().toImage();
        const QRect area = d.HistogramBox1->PlotArea();
        // A pixel whose HSV value is below 100 counts as a dark mark drawn on the silver ground.
        auto marked = [&](const QRect& where) {
            for (int y = where.top(); y <= where.bottom(); ++y)
                for (int x = where.left(); x <= where.right(); ++x)
                    if (shot.pixelColor(x, y).value() < 100)
                        return true;
            return false;
        };
        // The left strip ends 2 pixels short of the plot, and the bottom strip starts 3 below it,
        // so the plot's own edge never counts as a scale mark. The bottom strip runs to the last
        // row of the grab.
        QVERIFY(marked(QRect(0, area.top(), area.left() - 2, area.height())));
        QVERIFY(marked(QRect(area.left(), area.bottom() + 3, area.width(), shot.height() - area.bottom() - 3)));
    }

    void levelStatistics_data()
    {
        QTest::addColumn<QList<QPair<int, qulonglong>>>("counts");  // level, count
        QTest::addColumn<double>("mean");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("deviation");
        using Counts = QList<QPair<int, qulonglong>>;
        QTest::newRow("no pixels") << Counts{} << 0.0 << 0.0 << 0.0;
        QTest::newRow("one level") << Counts{{7, 3}} << 7.0 << 7.0 << 0.0;
        QTest::newRow("even count: the middle two levels' mean")
            << Counts{{1, 1}, {2, 1}, {3, 1}, {4, 1}} << 2.5 << 2.5 << std::sqrt(1.25);
        // Three pixels at 10 and one at 20: ranks 2 and 3 both fall at 10, giving a median of 10.
        // The mean is 50 / 4 = 12.5, and 3 * 2.5² + 7.5² = 75, divided by 4 gives 18.75.
        QTest::newRow("both middle ranks in one level") << Counts{{10, 3}, {20, 1}} << 12.5 << 10.0 << std::sqrt(18.75);
        // With n = 3 the middle rank is 2, which falls at level 0. The mean is 255 / 3 = 85, and 2
        // * 85² + 170² = 43350.
        QTest::newRow("odd count") << Counts{{0, 2}, {255, 1}} << 85.0 << 0.0 << std::sqrt(43350.0 / 3);
        // n times the sum of squares is beyond 64 bits.
        QTest::newRow("400 million pixels") << Counts{{0, 200'000'000}, {255, 200'000'000}} << 127.5 << 127.5 << 127.5;
    }
    void levelStatistics()
    {
        using Counts = QList<QPair<int, qulonglong>>;
        QFETCH(Counts, counts);
        QFETCH(double, mean);
        QFETCH(double, median);
        QFETCH(double, deviation);
        // Levels missing from the row stay at zero. A level listed twice would keep its last
        // count, not their sum.
        std::array<std::uint64_t, 256> histogram{};
        for (const auto& [level, n] : counts)
            histogram[std::size_t(level)] = n;
        const LevelStatistics s = StatisticsOf(histogram);
        QCOMPARE(s.mean, mean);
        QCOMPARE(s.median, median);
        // The deviation gets a relative bound. The added 1 turns it into an absolute 1e-12 when
        // the expected deviation is 0.
        QVERIFY(std::abs(s.deviation - deviation) <= 1e-12 * (1 + deviation));
    }

    void histogramCountTicks_data()
    {
        QTest::addColumn<qulonglong>("highest");
        QTest::addColumn<QList<qulonglong>>("ticks");
        QTest::newRow("empty") << 0ull << QList<qulonglong>{0};
        QTest::newRow("a few: every count") << 3ull << QList<qulonglong>{0, 1, 2, 3};
        // Ticks start at 0, go up by the step, and stop at the last multiple not above the highest
        // count: with 16, the list ends at 15, and with 1000, at 1000 itself.
        QTest::newRow("steps of 5") << 16ull << QList<qulonglong>{0, 5, 10, 15};
        QTest::newRow("steps of 200, top included") << 1000ull << QList<qulonglong>{0, 200, 400, 600, 800, 1000};
        QTest::newRow("100 megapixels") << 123456789ull << QList<qulonglong>{0, 50000000, 100000000};
    }
    void histogramCountTicks()
    {
        QFETCH(qulonglong, highest);
        QFETCH(QList<qulonglong>, ticks);
        const std::vector<std::uint64_t> got = THistogramBox::CountTicks(highest);
        QCOMPARE(QList<qulonglong>(got.begin(), got.end()), ticks);
    }

    void blackAndWhiteEnablesWhatTheMethodUses()
    {
        TfConvBW d;
        auto* group = d.findChild<QGroupBox*>("GroupBox1");
        auto* edit = d.findChild<QLineEdit*>("Edit1");
        auto* label = d.findChild<QLabel*>("Label1");
        QVERIFY(group->isEnabled());
        d.findChild<QRadioButton*>("RadioOrdered")->setChecked(true);
        QVERIFY(!group->isEnabled());
        // ItemIndex reports the checked method: 1 is the ordered one, whose settings group is
        // disabled.
        QCOMPARE(d.ItemIndex(), 1);
        d.findChild<QRadioButton*>("RadioThreshold")->setChecked(true);
        QVERIFY(group->isEnabled());
        // SpeedButton1 toggles. Pressed, it disables the edit and its label, and a second click
        // brings them back.
        d.findChild<QToolButton*>("SpeedButton1")->click();
        QVERIFY(!edit->isEnabled());
        QVERIFY(!label->isEnabled());
        d.findChild<QToolButton*>("SpeedButton1")->click();
        QVERIFY(edit->isEnabled());
    }

    void rotatePreviewFollowsTheAngle()
    {
        TfRotate d;
        Bitmap image(30, 20);
        image.Fill(MakeRGB(10, 20, 30));
        d.SetPreview(image);
        d.Edit1->setValue(45);
        d.CheckBox1->setChecked(true);
        // The angle and antialiasing were set before show() to prove that opening resets them. The
        // preview image, set the same way, is kept.
        d.show();  // opening resets the angle and antialiasing
        QCOMPARE(d.Edit1->value(), 0);
        QVERIFY(!d.CheckBox1->isChecked());
        QVERIFY(d.ImageEnView1->IEBitmap() == image);
        d.Edit1->setValue(90);
        // A quarter turn swaps the 30 x 20 preview to 20 x 30.
        QCOMPARE(d.ImageEnView1->IEBitmap().Width(), 20);
        QCOMPARE(d.ImageEnView1->IEBitmap().Height(), 30);
        d.Edit1->setValue(0);
        // Back at 0 the preview equals the source exactly, so each angle is applied to the source
        // and not to the previous result.
        QVERIFY(d.ImageEnView1->IEBitmap() == image);
        d.Edit1->setValue(400);
        // The spin box caps the angle at its maximum instead of reducing it modulo 360.
        QCOMPARE(d.Angle(), 359);  // no wrap-around
    }

    // The command reduces the document to this width before the dialog has ever been shown.
    void rotatePreviewWidthIsTheViewsBeforeTheFirstShow()
    {
        TfRotate d;
        const int before = d.PreviewWidth();
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Before the first show the view reports the width its viewport has once exposed, at least
        // 300 pixels.
        QCOMPARE(before, d.ImageEnView1->viewport()->width());
        QVERIFY(before >= 300);
        d.resize(d.width() + 100, d.height());
        // The layout settles only after events are processed, so QTRY_COMPARE waits for the
        // viewport and PreviewWidth to agree. Adding 100 to the dialog then adds exactly 100 to
        // the preview width.
        QTRY_COMPARE(d.PreviewWidth(), d.ImageEnView1->viewport()->width());
        QCOMPARE(d.PreviewWidth(), before + 100);
    }

    void blackAndWhiteAutoLooksPressed()
    {
        TfConvBW d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        auto* button = d.findChild<QToolButton*>("SpeedButton1");
        const QImage up = button->grab().toImage();
        button->click();
        QVERIFY(button->isChecked());
        const QImage down = button->grab().toImage();
        // Not just a frame line: the button's face changes colour.
        const QPoint middle(up.width() / 8, up.height() / 2);
        QVERIFY(up.pixelColor(middle) != down.pixelColor(middle));
        button->click();
        // Releasing must restore the unpressed picture pixel for pixel.
        QCOMPARE(button->grab().toImage(), up);
    }

private:
    // The slider handle's top edge in the widget.
    static int HandleTop(const QSlider& slider)
    {
        // This fills the same option a QSlider builds for its own painting, so the style returns
        // the handle rectangle where it is drawn. The upsideDown rule matches the slider's own for
        // vertical and left-to-right horizontal sliders.
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = slider.orientation();
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = slider.sliderPosition();
        option.sliderValue = slider.value();
        option.upsideDown = slider.invertedAppearance() == (slider.orientation() == Qt::Horizontal);
        option.tickPosition = slider.tickPosition();
        return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).top();
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot. The moc
// include is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
