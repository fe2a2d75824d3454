/*
 * Tests the ImageView widget through Qt Test. Before each slot, init builds a fresh 300 x 200 view
 * showing a 40 x 20 quadrant picture, and cleanup destroys it afterwards. Slots send synthesised
 * mouse events to the viewport and check the resulting selection, zoom, scroll and cursor state;
 * drawing is checked by grabbing the viewport as an image. Click points come from the view's
 * ViewTransform, which maps image coordinates to client coordinates, so the tests hold wherever
 * the view places the picture.
 */
#include "ImageView.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace vireo;

namespace {
// Four coloured quadrants, so that drawn pixels can be told apart.
Bitmap Quadrants(int w, int h)
{
    // Red is top left, green top right, blue bottom left and yellow bottom right, split at w/2 and
    // h/2. For 40 x 20 the split is at x 20 and y 10.
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, x < w / 2 ? (y < h / 2 ? MakeRGB(255, 0, 0) : MakeRGB(0, 0, 255))
                                       : (y < h / 2 ? MakeRGB(0, 255, 0) : MakeRGB(255, 255, 0)));
    return b;
}
} // namespace

class ImageViewTest : public QObject {
    Q_OBJECT
private:
    // Recreated for every slot, so zoom, tool and selection never carry over from one test to the
    // next.
    std::unique_ptr<ImageView> view;
private slots:
    void init()
    {
        view = std::make_unique<ImageView>();
        view->resize(300, 200);
        view->SetBitmap(Quadrants(40, 20));
        view->show();
        // Grabs and mouse events need a window that is actually shown, so the slot waits for it
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup() { view.reset(); }

    void imageOverAChessboard()
    {
        const QImage shot = view->viewport()->grab().toImage();
        const ViewTransform& t = view->Transform();
        // The origin is used as the client position of the image's top-left pixel. At zoom 100,
        // offsets 1,1 and 38,18 fall in the red and yellow quadrants.
        const int x0 = int(t.OriginX()), y0 = int(t.OriginY());
        QCOMPARE(QColor(shot.pixel(x0 + 1, y0 + 1)), QColor(255, 0, 0));
        QCOMPARE(QColor(shot.pixel(x0 + 38, y0 + 18)), QColor(255, 255, 0));
        // Around the image: the white background and its darker squares.
        QSet<QRgb> around;
        // Row 2, from x 0 to 31, lies above the centred image, so it samples only the background.
        // Exactly two colours there show a chessboard rather than a flat fill.
        for (int x = 0; x < 32; ++x)
            around.insert(shot.pixel(x, 2));
        QCOMPARE(around.size(), 2);
        QVERIFY(around.contains(qRgb(255, 255, 255)));
    }

    void setZoomSignalsOnlyRealChanges()
    {
        QSignalSpy spy(view.get(), &ImageView::viewChanged);
        // 100 is already the zoom, so no signal is sent. 250 is a change and sends exactly one.
        view->SetZoom(100);
        QCOMPARE(spy.count(), 0);
        view->SetZoom(250);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(view->Zoom(), 250.0);
    }

    void rectangleDragSelects()
    {
        // The +1 puts each point inside its pixel rather than on the edge, so rounding cannot land
        // on a neighbour. The resulting box includes both corner pixels.
        view->SetZoom(400);  // 160 x 80, centred in the viewport
        const ViewTransform& t = view->Transform();
        const QPoint from(int(t.ImageToClientX(2)) + 1, int(t.ImageToClientY(3)) + 1);
        const QPoint to(int(t.ImageToClientX(10)) + 1, int(t.ImageToClientY(7)) + 1);
        QSignalSpy spy(view.get(), &ImageView::selectionChanged);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(view->HasSelection());
        QCOMPARE(view->GetSelection().Box(), (BoxRect{2, 3, 10, 7}));
        QCOMPARE(view->GetSelection().Shape(), SelectionShape::Rectangle);
        // A click without dragging removes it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, from);
        QVERIFY(!view->HasSelection());
        // Two signals in all: one for the dragged selection and one for its removal by the click.
        QCOMPARE(spy.count(), 2);
    }

    void circleAndWandTools()
    {
        view->SetZoom(400);
        const ViewTransform& t = view->Transform();
        view->SetMouseInteract(miSelectCircle);
        const QPoint a(int(t.ImageToClientX(0)) + 1, int(t.ImageToClientY(0)) + 1);
        // Dragging from pixel 0,0 to 9,9 bounds an ellipse. The corner pixel lies outside it and
        // the centre pixel 5,5 inside.
        const QPoint b(int(t.ImageToClientX(9)) + 1, int(t.ImageToClientY(9)) + 1);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, a);
        QTest::mouseMove(view->viewport(), b);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, b);
        QCOMPARE(view->GetSelection().Shape(), SelectionShape::Ellipse);
        QVERIFY(!view->GetSelection().Contains(0, 0));
        QVERIFY(view->GetSelection().Contains(5, 5));

        view->SetMouseInteract(miSelectMagicWand);
        // Pixel 30,15 is in the yellow quadrant (x at least 20, y at least 10). The wand takes
        // exactly that quadrant, 20,10 to 39,19.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(int(t.ImageToClientX(30)), int(t.ImageToClientY(15))));
        QCOMPARE(view->GetSelection().Box(), (BoxRect{20, 10, 39, 19}));  // the yellow quadrant
    }

    void polygonToolClosesOnDoubleClick()
    {
        view->SetZoom(400);
        view->SetMouseInteract(miSelectPolygon);
        const ViewTransform& t = view->Transform();
        const auto at = [&](double x, double y) { return QPoint(int(t.ImageToClientX(x)), int(t.ImageToClientY(y))); };
        // Single clicks only add vertices; the double click closes the polygon. Vertices at 0 and
        // 10 enclose pixels 0 to 9, hence the box 0,0 to 9,9.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(0, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(10, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at(10, 10));
        QVERIFY(!view->HasSelection());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at(0, 10));
        QVERIFY(view->HasSelection());
        QCOMPARE(view->GetSelection().Shape(), SelectionShape::Polygon);
        QCOMPARE(view->GetSelection().Box(), (BoxRect{0, 0, 9, 9}));
    }

    void zoomToolClicksZoomInAboutThePoint()
    {
        // A click with the zoom tool goes from 100 to 150, and a Shift click goes back to 100.
        view->SetMouseInteract(MouseInteract(miZoom) | miScroll);
        const ViewTransform& t = view->Transform();
        const QPoint p(int(t.ImageToClientX(30)), int(t.ImageToClientY(5)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(view->Zoom(), 150.0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, p);
        QCOMPARE(view->Zoom(), 100.0);
    }

    void panToolScrolls()
    {
        // At 2000 % the 40 x 20 picture is 800 x 400, larger than the viewport, so the scroll bars
        // have range. Dragging 50 pixels to the left scrolls 50 to the right, and the transform's
        // offset follows the scroll bar.
        view->SetZoom(2000);  // 800 x 400 in a smaller viewport
        view->SetMouseInteract(miScroll);
        const int before = view->horizontalScrollBar()->value();
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(150, 100));
        QTest::mouseMove(view->viewport(), QPoint(100, 100));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
        QCOMPARE(view->horizontalScrollBar()->value(), before + 50);
        QCOMPARE(view->Transform().OffsetX(), before + 50);
    }

    void cursorsOfTheTools()
    {
        view->SetViewCursor(ViewCursor::Select);
        QCOMPARE(view->viewport()->cursor().shape(), Qt::CrossCursor);
        view->SetViewCursor(ViewCursor::Hand);
        QCOMPARE(view->viewport()->cursor().shape(), Qt::OpenHandCursor);
        view->SetViewCursor(ViewCursor::Zoom);
        // The zoom cursor is drawn from a bitmap, not one of Qt's standard shapes.
        QCOMPARE(view->viewport()->cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(view->GetCursor(), ViewCursor::Zoom);
    }

    void delayedFilteringWaitsAfterAZoom()
    {
        view->SetZoomFilter(ZoomFilter::Triangle);
        // With the delay on, a zoom leaves filtering pending until a timer fires; the check polls
        // for up to 2000 ms. With the delay off, nothing is left pending.
        view->SetDelayZoomFilter(true);
        view->SetZoom(300);
        QVERIFY(view->FilterPending());
        QTRY_VERIFY_WITH_TIMEOUT(!view->FilterPending(), 2000);
        view->SetDelayZoomFilter(false);
        view->SetZoom(350);
        QVERIFY(!view->FilterPending());
    }

    void filteredDrawingDiffersFromNearest()
    {
        view->SetBitmap(Quadrants(8, 8));
        // 8 x 8 at 1500 % is 120 x 120. Nearest-neighbour keeps the quadrant edges hard and
        // Lanczos3 does not, so the two grabs must differ.
        view->SetZoom(1500);
        const QImage nearest = view->viewport()->grab().toImage();
        view->SetZoomFilter(ZoomFilter::Lanczos3);
        const QImage filtered = view->viewport()->grab().toImage();
        QVERIFY(nearest != filtered);
    }

    void largeImageZoomedOutShowsItsCurrentPixels()
    {
        // Large enough to be drawn from a reduced copy: the copy follows every change.
        Bitmap big(4000, 2000);
        big.Fill(MakeRGB(255, 0, 0));
        view->SetBitmap(big);
        // At 5 % the 4000 x 2000 picture is drawn at 200 x 100, so origin plus 100,50 is its
        // centre.
        view->SetZoom(5);
        const QPoint centre(int(view->Transform().OriginX() + 100), int(view->Transform().OriginY() + 50));
        QCOMPARE(QColor(view->viewport()->grab().toImage().pixel(centre)), QColor(255, 0, 0));
        // The bitmap is changed in place, and only Update brings the drawn picture up to date;
        // without it the red would still show.
        view->IEBitmap().Fill(MakeRGB(0, 0, 255));
        view->Update();
        QCOMPARE(QColor(view->viewport()->grab().toImage().pixel(centre)), QColor(0, 0, 255));
        // A single pixel every 20 columns and rows, at zoom 5 %: the reduced copy takes exactly
        // those, so the whole picture drawn is that colour.
        for (int y = 0; y < 2000; y += 20)
            for (int x = 0; x < 4000; x += 20)
                view->IEBitmap().SetPixel(x, y, MakeRGB(0, 255, 0));
        // Every 20th pixel gives 200 columns and 100 rows, exactly the 200 x 100 that is drawn.
        view->Update();
        QCOMPARE(QColor(view->viewport()->grab().toImage().pixel(centre)), QColor(0, 255, 0));
    }

    void newSizeRemovesTheSelection()
    {
        view->SetSelection(Selection::Rectangle(1, 1, 5, 5));
        // A new picture of the same size keeps the selection; a different size drops it.
        view->SetBitmap(Quadrants(40, 20));
        QVERIFY(view->HasSelection());
        view->SetBitmap(Quadrants(30, 20));
        QVERIFY(!view->HasSelection());
    }
};

QTEST_MAIN(ImageViewTest)
#include "ImageViewTest.moc"
