/*
 * Tests the zoom helpers and ViewTransform, which maps between viewport (client) pixels and image
 * pixels. When the zoomed image is smaller than the viewport it is centred; otherwise a scroll
 * offset is kept within range. Each transform is set up as image size, viewport size, zoom, then
 * offset. Zoom is in percent, and the keypad steps come from a fixed table whose values appear in
 * the rows below.
 */
#include "ViewMath.h"

#include <QTest>

using namespace vireo;

class ViewMathTest : public QObject {
    Q_OBJECT
private slots:
    void keypadSteps_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("down");
        QTest::addColumn<double>("up");
        QTest::newRow("on a step: neighbours") << 100.0 << 70.0 << 150.0;
        QTest::newRow("between steps: the steps around it") << 120.0 << 100.0 << 150.0;
        // At the top step of 2000 the step up stays at 2000, and at the bottom step of 5 the step
        // down stays at 5.
        QTest::newRow("largest step: plus stays") << 2000.0 << 1500.0 << 2000.0;
        QTest::newRow("smallest step: minus stays") << 5.0 << 5.0 << 7.0;
        // A zoom off the table clamps to its ends: 1 goes up to 7 and down to 5; 3500 goes down to
        // 1500 and up to 2000.
        QTest::newRow("below the table") << 1.0 << 5.0 << 7.0;
        QTest::newRow("above the table (a fitted small image)") << 3500.0 << 1500.0 << 2000.0;
        // Any fraction above a step counts as between steps, so stepping down lands on that step.
        QTest::newRow("fraction just above a step") << 100.5 << 100.0 << 150.0;
    }
    void keypadSteps()
    {
        QFETCH(double, zoom);
        QFETCH(double, down);
        QFETCH(double, up);
        QCOMPARE(ZoomStepDown(zoom), down);
        QCOMPARE(ZoomStepUp(zoom), up);
    }

    void roundZoomHalvesToEven()
    {
        // Ties go to the even integer: 62.5 gives 62 and 63.5 gives 64.
        QCOMPARE(RoundZoom(62.5), 62);
        QCOMPARE(RoundZoom(63.5), 64);
        QCOMPARE(RoundZoom(99.6), 100);
    }

    void clientToImage_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("clientX");
        QTest::addColumn<int>("column");
        // A 100 x 80 image in a 400 x 300 view.
        QTest::newRow("centred at 100%: left of the image is negative") << 100.0 << 0 << 149 << -1;
        // At 100% the 100-pixel-wide image leaves (400 - 100) / 2 = 150 pixels of margin, so
        // client 150 is column 0 and client 250 is column 100.
        QTest::newRow("centred at 100%: first column") << 100.0 << 0 << 150 << 0;
        QTest::newRow("centred at 100%: right of the image is at least the width") << 100.0 << 0 << 250 << 100;
        // At 200% the image is 200 wide with a margin of 100, so client 101 is (101 - 100) / 2 =
        // 0.
        QTest::newRow("200%: two client pixels a column") << 200.0 << 0 << 101 << 0;
        // At 1000% the image is 1000 wide, wider than the view, so there is no margin: column =
        // (client + offset) / 10, here (5 + 300) / 10 = 30 and (399 + 600) / 10 = 99.
        QTest::newRow("scrolled at 1000%") << 1000.0 << 300 << 5 << 30;
        QTest::newRow("scrolled at 1000%, last column") << 1000.0 << 600 << 399 << 99;
    }
    void clientToImage()
    {
        QFETCH(double, zoom);
        QFETCH(int, offsetX);
        QFETCH(int, clientX);
        QFETCH(int, column);
        ViewTransform t;
        t.SetImageSize(100, 80);
        t.SetViewportSize(400, 300);
        t.SetZoom(zoom);
        t.SetOffset(offsetX, 0);
        QCOMPARE(t.OffsetX(), offsetX);
        QCOMPARE(t.ClientToImageX(clientX), column);
        // And back: the column's left edge lies at or just left of the client position.
        QVERIFY(t.ImageToClientX(column) <= clientX);
        QVERIFY(t.ImageToClientX(column + 1) > clientX);
    }

    void offsetIsClampedToTheScrollRange()
    {
        ViewTransform t;
        t.SetImageSize(100, 80);
        t.SetViewportSize(400, 300);
        t.SetZoom(1000);
        // At 1000% the scroll range is 1000 - 400 = 600 wide and 800 - 300 = 500 high: 5000 clamps
        // to 600 and -5 to 0.
        t.SetOffset(5000, -5);
        QCOMPARE(t.OffsetX(), 1000 - 400);
        QCOMPARE(t.OffsetY(), 0);
        // Changing the zoom re-clamps the existing offset.
        t.SetZoom(100);  // smaller than the view: no scrolling at all
        QCOMPARE(t.OffsetX(), 0);
        QCOMPARE(t.MaxOffsetX(), 0);
    }

    void fitShowsTheWholeImage()
    {
        ViewTransform t;
        t.SetImageSize(640, 480);
        t.SetViewportSize(320, 400);
        // The width fits at 320 / 640 = 50% and the height at 400 / 480 ≈ 83%; the smaller ratio
        // wins. An empty image gives 0.
        QCOMPARE(t.FitZoom(), 50.0);
        t.SetImageSize(0, 0);
        QCOMPARE(t.FitZoom(), 0.0);
    }

    void zoomAboutBringsThePointToTheCentre()
    {
        ViewTransform t;
        t.SetImageSize(1000, 1000);
        t.SetViewportSize(200, 100);
        t.SetZoom(100);
        t.SetOffset(300, 400);
        // Client (50, 20) shows image point (350, 420).
        t.ZoomAbout(200, 50, 20);
        // After the zoom, image point (350, 420) sits at the viewport centre (100, 50).
        QCOMPARE(t.Zoom(), 200.0);
        QCOMPARE(t.ClientToImageX(100), 350);
        QCOMPARE(t.ClientToImageY(50), 420);
    }

    void centreBoxUsesTheRoundedZoomedBox()
    {
        ViewTransform t;
        t.SetImageSize(1000, 1000);
        t.SetViewportSize(200, 100);
        t.SetZoom(250);
        t.CentreBox(100, 200, 40, 20);
        // At 250% the box starts at (250, 500) and measures 100 x 50; the offset puts it in the
        // middle of the 200 x 100 view.
        QCOMPARE(t.OffsetX(), 250 - (200 - 100) / 2);
        QCOMPARE(t.OffsetY(), 500 - (100 - 50) / 2);
    }
};

QTEST_APPLESS_MAIN(ViewMathTest)
#include "ViewMathTest.moc"
