// The six parameter dialogs on their own, driven by their controls' names.
#include "ColorSel.h"
#include "ConvBW.h"
#include "Histogram.h"
#include "ImageView.h"
#include "MergeDialog.h"
#include "Rotate.h"
#include "resres.h"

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
#include <QTest>
#include <QToolButton>

using namespace vireo;

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void resizeKeepsTheAspectRatio_data()
    {
        QTest::addColumn<bool>("aspect");
        QTest::addColumn<int>("field");  // 1 width, 2 height
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("other");
        QTest::newRow("width 200 gives height 150") << true << 1 << "200" << "150";
        QTest::newRow("height 150 gives width 200") << true << 2 << "150" << "200";
        QTest::newRow("zero gives zero") << true << 1 << "0" << "0";
        QTest::newRow("text counts as zero") << true << 1 << "abc" << "0";
        QTest::newRow("half rounds down to even") << true << 1 << "2" << "2";    // 1.5
        QTest::newRow("half rounds up to even") << true << 1 << "6" << "4";      // 4.5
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
        d.show();
        QCOMPARE(d.findChild<QLineEdit*>("Edit1")->text(), QStringLiteral("400"));
        QCOMPARE(d.findChild<QLineEdit*>("Edit2")->text(), QStringLiteral("300"));
        d.findChild<QCheckBox*>("CheckBox1")->setChecked(aspect);
        auto* typedIn = d.findChild<QLineEdit*>(field == 1 ? "Edit1" : "Edit2");
        auto* follows = d.findChild<QLineEdit*>(field == 1 ? "Edit2" : "Edit1");
        typedIn->clear();
        QTest::keyClicks(typedIn, typed);
        QCOMPARE(follows->text(), other);
    }

    void resizeOpensWithTheImageSizeAndFilterNoneButKeepsAspect()
    {
        TfResize d;
        d.ImageWidth = 640;
        d.ImageHeight = 480;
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
        QCOMPARE(group->title(), QStringLiteral(" Merge 50% "));
        slider->setValue(30);
        QCOMPARE(group->title(), QStringLiteral(" Merge 70%"));
        d.DocumentCaptions = [] {
            return QStringList{"/data/a/cat.png", "/data/b/cat.png", "MDIChild Red"};
        };
        d.show();
        auto* list = d.findChild<QListWidget*>("ListBox1");
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(0)->text(), QStringLiteral("cat.png"));
        QCOMPARE(list->item(1)->text(), QStringLiteral("cat.png"));
        QCOMPARE(list->item(2)->text(), QStringLiteral("MDIChild Red"));
        QVERIFY(list->selectedItems().isEmpty());
        QCOMPARE(group->title(), QStringLiteral(" Merge 70%"));  // kept when the dialog opens
    }

    void colorSelectRewritesAllSixAndTheSwatch()
    {
        TfColorSel d;
        d.show();
        auto edit = [&](const char* name) { return d.findChild<QSpinBox*>(name); };
        edit("Edit1")->setValue(255);
        edit("Edit2")->setValue(0);
        edit("Edit3")->setValue(0);
        QCOMPARE(edit("Edit4")->value(), 0);
        QCOMPARE(edit("Edit5")->value(), 99);
        QCOMPARE(edit("Edit6")->value(), 99);
        QCOMPARE(d.findChild<QWidget*>("Panel2")->palette().color(QPalette::Window), QColor(255, 0, 0));
        // A new hue: red, green and blue follow from the picker.
        edit("Edit4")->setValue(120);
        QCOMPARE(edit("Edit1")->value(), 0);
        QCOMPARE(edit("Edit2")->value(), 255);
        QCOMPARE(edit("Edit3")->value(), 0);
        edit("Edit6")->setValue(0);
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
            const int x = 4 + level * (box->width() - 8) / 256;  // the bin's first column
            return shot.pixelColor(x, box->height() - 8);
        };
        const QColor silver(0xC0, 0xC0, 0xC0);
        QVERIFY(barAt(76) != silver);
        QCOMPARE(barAt(255), silver);
        channel->setCurrentText(QStringLiteral("Red"));
        QCOMPARE(box->Channels(), int(THistogramBox::Red));
        QCOMPARE(barAt(76), silver);
        QVERIFY(barAt(255).red() > 150 && barAt(255).green() < 50);
        channel->setCurrentText(QStringLiteral("Blue"));
        QCOMPARE(box->Channels(), int(THistogramBox::Blue));
        style->setCurrentText(QStringLiteral("Lines"));
        QCOMPARE(box->GetStyle(), THistogramBox::Style::Lines);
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
        QCOMPARE(d.ItemIndex(), 1);
        d.findChild<QRadioButton*>("RadioThreshold")->setChecked(true);
        QVERIFY(group->isEnabled());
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
        d.show();  // opening resets the angle and antialiasing
        QCOMPARE(d.Edit1->value(), 0);
        QVERIFY(!d.CheckBox1->isChecked());
        QVERIFY(d.ImageEnView1->IEBitmap() == image);
        d.Edit1->setValue(90);
        QCOMPARE(d.ImageEnView1->IEBitmap().Width(), 20);
        QCOMPARE(d.ImageEnView1->IEBitmap().Height(), 30);
        d.Edit1->setValue(0);
        QVERIFY(d.ImageEnView1->IEBitmap() == image);
        d.Edit1->setValue(400);
        QCOMPARE(d.Angle(), 359);  // no wrap-around
    }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
