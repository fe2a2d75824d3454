// The statistics dialog's difference image: a new document of |original - target| per channel,
// amplified automatically or by the chosen factor, with the factor in its caption; refused
// for images of different sizes.
#include "StatisticsFixture.h"

#include "Difference.h"
#include "Statistics.h"

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

using namespace vireo;
using namespace vireo::testing;

class DifferenceTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;

    // Runs the statistics command on `reference`, chooses the target entry named `target`
    // and the factor, clicks "Difference image" and closes the dialog; the message boxes
    // it shows are answered and their texts returned.
    QStringList MakeDifference(TMDIChild* reference, const QString& target, int scale)
    {
        wb->main->MDIClient->setActiveSubWindow(reference->SubWindow());
        QStringList messages;
        WhenModal<TFStatistics>([&](TFStatistics* d) {
            // The target list is filled when the dialog becomes active.
            QVERIFY(QTest::qWaitFor([d] { return QApplication::activeWindow() == d; }));
            d->ComboBox1->setCurrentIndex(d->ComboBox1->findText(target));
            d->SEDiffScale->setValue(scale);
            AnswerMessageBoxes({QMessageBox::Ok}, &messages);
            d->BDifference->click();
            d->BitBtn1->click();
        });
        wb->main->ImageStatistics->trigger();
        return messages;
    }

    static Bitmap Pattern()
    {
        Bitmap b(200, 150);
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                b.SetPixel(x, y, MakeRGB(x, y, x + y));
        return b;
    }

    static Bitmap Image(int w, int h, std::initializer_list<TRGBTriple> pixels)
    {
        Bitmap b(w, h);
        auto p = pixels.begin();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                b.SetPixel(x, y, *p++);
        return b;
    }

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    void imageAgainstItselfIsBlack()
    {
        WriteGrey(wb->Path("grey128.png"), 128);
        TMDIChild* reference = wb->Open(wb->Path("grey128.png"));
        QVERIFY(MakeDifference(reference, QStringLiteral("grey128.png"), imageops::AutoDifferenceScale).isEmpty());

        QCOMPARE(wb->main->MDIChildCount(), 2);
        TMDIChild* difference = wb->main->Children().last();
        QCOMPARE(difference->Caption(), QStringLiteral("Difference \u00d71 of grey128 and grey128.png"));
        Bitmap black(5, 5);
        QVERIFY(difference->ImageEnView1->IEBitmap() == black);
        // Made like a new document, but with nothing on disk: closing it asks.
        QVERIFY(difference->Modified);
        QVERIFY(!difference->HasFile);
        QCOMPARE(wb->main->ActiveChild(), difference);
        QVERIFY(wb->main->StatusText(0).startsWith(QStringLiteral("Difference \u00d71")));
    }

    void knownPairGivesAmplifiedDifferences_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("times");
        QTest::addColumn<QList<int>>("expected");  // blue, green, red of both pixels
        // Differences: pixel 0 blue 10, green 0, red 3; pixel 1 blue 1, green 20, red 0.
        QTest::newRow("auto: 255 / 20 gives x12") << 0 << "\u00d712" << QList<int>{120, 0, 36, 12, 240, 0};
        QTest::newRow("x1 is the plain difference") << 1 << "\u00d71" << QList<int>{10, 0, 3, 1, 20, 0};
        QTest::newRow("x16 clips at white") << 16 << "\u00d716" << QList<int>{160, 0, 48, 16, 255, 0};
    }
    void knownPairGivesAmplifiedDifferences()
    {
        QFETCH(int, scale);
        QFETCH(QString, times);
        QFETCH(QList<int>, expected);
        ImageFile::Save(Image(2, 1, {MakeRGB(100, 50, 20), MakeRGB(0, 255, 7)}), wb->Path("a.png").toStdString());
        ImageFile::Save(Image(2, 1, {MakeRGB(103, 50, 10), MakeRGB(0, 235, 8)}), wb->Path("b.png").toStdString());
        TMDIChild* a = wb->Open(wb->Path("a.png"));
        wb->Open(wb->Path("b.png"));
        QVERIFY(MakeDifference(a, QStringLiteral("b.png"), scale).isEmpty());

        TMDIChild* difference = wb->main->Children().last();
        QCOMPARE(difference->Caption(), QStringLiteral("Difference %1 of a and b.png").arg(times));
        const Bitmap& image = difference->ImageEnView1->IEBitmap();
        QList<int> actual;
        for (int x = 0; x < 2; ++x) {
            const TRGBTriple p = image.Pixel(x, 0);
            actual << p.rgbtBlue << p.rgbtGreen << p.rgbtRed;
        }
        QCOMPARE(actual, expected);
        // The chosen factor is offered again next time.
        QCOMPARE(QSettings().value(QStringLiteral("Statistics/DifferenceScale")).toInt(), scale);
    }

    void joinsSynchronisedViews()
    {
        ImageFile::Save(Pattern(), wb->Path("a.png").toStdString());
        TMDIChild* a = wb->Open(wb->Path("a.png"));
        wb->main->WindowSynchronise1->trigger();
        a->ImageEnView1->SetView(400, 150, 100);
        QVERIFY(MakeDifference(a, QStringLiteral("a.png"), imageops::AutoDifferenceScale).isEmpty());
        TMDIChild* difference = wb->main->Children().last();
        QCOMPARE(difference->ImageEnView1->Zoom(), 400.0);
        QCOMPARE(difference->ImageEnView1->XScr2Bmp(0), a->ImageEnView1->XScr2Bmp(0));
        QCOMPARE(a->ImageEnView1->Zoom(), 400.0);
        // Its window is made for the image at 100 %, not at the zoom it joined.
        QVERIFY(difference->SubWindow()->width() < 200 + 40);
        wb->main->WindowSynchronise1->trigger();
    }

    void imagesOfDifferentSizesAreRefused()
    {
        WriteGrey(wb->Path("small.png"), 128, 5, 5);
        WriteGrey(wb->Path("wide.png"), 128, 6, 5);
        TMDIChild* small = wb->Open(wb->Path("small.png"));
        wb->Open(wb->Path("wide.png"));
        const QStringList messages = MakeDifference(small, QStringLiteral("wide.png"), imageops::AutoDifferenceScale);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(QStringLiteral("differ in size (5 x 5 and 6 x 5)")), qPrintable(messages[0]));
        QCOMPARE(wb->main->MDIChildCount(), 2);
        QVERIFY(!wb->main->OperationRunning());
    }
};

QTEST_MAIN(DifferenceTest)
#include "DifferenceTest.moc"
