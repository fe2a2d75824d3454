/*
 * Checks each way of building a Selection (rectangle, ellipse, polygon, magic wand) by its
 * bounding box, pixel count and per-pixel membership. It then checks the free functions that copy,
 * fill and stretch-paste through a selection on a Bitmap. Ramp gives every pixel a distinct colour
 * that can be computed from its position, so expected colours follow from x and y. Each test
 * builds its own values and shares no state.
 */
#include "Selection.h"

#include <QTest>

using namespace vireo;

namespace {
// Used both as the background outside a copied shape and as the fill colour, because no Ramp pixel
// (blue 100) can equal it.
const TRGBTriple White = MakeRGB(255, 255, 255);

// A 6 x 4 image whose pixel (x, y) has red x * 10, green y * 10, blue 100.
Bitmap Ramp()
{
    // Red runs 0..50 across the six columns and green 0..30 down the four rows, so neighbouring
    // pixels differ by exactly 10 in one or two channels.
    Bitmap b(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            b.SetPixel(x, y, MakeRGB(x * 10, y * 10, 100));
    return b;
}
} // namespace

class SelectionTest : public QObject {
    Q_OBJECT
private slots:
    void rectangleCornersInAnyOrder()
    {
        // The corners are normalised, and both edges count: x 2..7 is 6 columns and y 3..9 is 7
        // rows, giving 42 pixels, while the opposite corner (7, 9) is inside.
        const Selection s = Selection::Rectangle(7, 9, 2, 3);
        QCOMPARE(s.Box(), (BoxRect{2, 3, 7, 9}));
        QCOMPARE(s.PixelCount(), 6 * 7);
        QVERIFY(s.Contains(7, 9));
        QVERIFY(!s.Contains(8, 9));
    }

    void ellipseIsInscribedInItsBox()
    {
        // The box is inclusive, 10 x 10 pixels, so the midpoints of the edges fall inside while
        // the corners fall outside the inscribed ellipse.
        const Selection s = Selection::Ellipse(0, 0, 9, 9);
        QCOMPARE(s.Box(), (BoxRect{0, 0, 9, 9}));
        QVERIFY(s.Contains(5, 5));
        QVERIFY(s.Contains(0, 4) && s.Contains(9, 5) && s.Contains(4, 0) && s.Contains(5, 9));
        QVERIFY(!s.Contains(0, 0) && !s.Contains(9, 9) && !s.Contains(0, 9));
        // Symmetric about both axes.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                QCOMPARE(s.Contains(x, y), s.Contains(9 - x, 9 - y));
    }

    void polygonTakesPixelsWhoseCentreIsInside()
    {
        // A right triangle with legs of 10 pixels along the top and left edges.
        const Selection s = Selection::Polygon({{0, 0}, {10, 0}, {0, 10}});
        // Pixel (x, y) has its centre at (x + 0.5, y + 0.5), inside when x + y + 1 < 10: (8, 0)
        // gives 9 and is in, (9, 1) and (5, 5) give 11 and are out.
        QVERIFY(s.Contains(0, 0));
        QVERIFY(s.Contains(8, 0));
        QVERIFY(!s.Contains(9, 1));
        QVERIFY(!s.Contains(5, 5));
        // Rows y = 0..8 hold 9 - y pixels each: 9 + 8 + ... + 1 = 45.
        QCOMPARE(s.PixelCount(), 45);  // pixels with x + y + 1 < 10
        QCOMPARE(s.Box(), (BoxRect{0, 0, 8, 8}));
    }

    // Two points enclose no area.
    void polygonWithTooFewPointsIsEmpty() { QVERIFY(Selection::Polygon({{0, 0}, {5, 5}}).IsEmpty()); }

    // The counts show each channel is compared on its own against the clicked colour: at 10, pixel
    // (1, 1) is 10 off in both red and green yet is taken, giving a 2 x 2 block. At 20 it is a 3 x
    // 3 block, not the whole image, which chaining neighbour to neighbour would give.
    void magicWand_data()
    {
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<int>("pixels");
        // Clicked at (0, 0) of the ramp: red and green grow by 10 per column and row.
        QTest::newRow("zero tolerance: only equal pixels") << 0 << 1;
        QTest::newRow("10 reaches one step each way") << 10 << 4;
        QTest::newRow("19 still one step") << 19 << 4;
        QTest::newRow("20 reaches two steps") << 20 << 9;
        QTest::newRow("everything") << 255 << 24;
    }
    void magicWand()
    {
        QFETCH(int, tolerance);
        QFETCH(int, pixels);
        const Selection s = Selection::MagicWand(Ramp(), 0, 0, tolerance);
        QCOMPARE(s.PixelCount(), pixels);
        QCOMPARE(s.Shape(), SelectionShape::Region);
    }

    void magicWandStaysWithinTheConnectedRegion()
    {
        // Two black islands separated by a white column: the wand takes only the clicked one.
        Bitmap b(5, 3);
        b.Fill(MakeRGB(0, 0, 0));
        for (int y = 0; y < 3; ++y)
            b.SetPixel(2, y, White);
        // Columns 3..4 by rows 0..2 make 6 pixels; the white column stops the fill from reaching
        // columns 0..1.
        const Selection s = Selection::MagicWand(b, 4, 1, Selection::DefaultWandTolerance);
        QCOMPARE(s.Box(), (BoxRect{3, 0, 4, 2}));
        QCOMPARE(s.PixelCount(), 6);
        // A click outside the 5 x 3 image, to the right or left, selects nothing.
        QVERIFY(Selection::MagicWand(b, 5, 1, 10).IsEmpty());
        QVERIFY(Selection::MagicWand(b, -1, 0, 10).IsEmpty());
    }

    void clippingToTheImage()
    {
        // x -3..4 clips to 0..4 and y -2..10 clips to 0..3, so 5 x 4 = 20 pixels.
        const Selection s = Selection::Rectangle(-3, -2, 4, 10).ClippedTo(6, 4);
        QCOMPARE(s.Box(), (BoxRect{0, 0, 4, 3}));
        QCOMPARE(s.PixelCount(), 20);
        QVERIFY(Selection::Rectangle(10, 10, 12, 12).ClippedTo(6, 4).IsEmpty());
    }

    void copyFillsOutsideTheShapeWithTheBackground()
    {
        const Bitmap image = Ramp();
        const Selection s = Selection::Polygon({{1, 0}, {5, 0}, {1, 4}});  // a triangle over columns 1..4
        const Bitmap copy = CopySelection(image, s, White);
        QCOMPARE(copy.Width(), s.Box().Width());
        QCOMPARE(copy.Height(), s.Box().Height());
        for (int y = 0; y < copy.Height(); ++y)
            for (int x = 0; x < copy.Width(); ++x) {
                // Copy pixel (x, y) comes from the image at the box's top-left corner plus (x, y).
                const int ix = s.Box().x1 + x, iy = s.Box().y1 + y;
                QCOMPARE(copy.Pixel(x, y), s.Contains(ix, iy) ? image.Pixel(ix, iy) : White);
            }
        // An empty selection copies the whole image unchanged.
        QVERIFY(CopySelection(image, Selection{}, White) == image);
    }

    void copyOfASelectionPastTheEdgesIsClipped()
    {
        // The rectangle clips to x 3..5 and y 2..3, so the copy is 3 x 2.
        const Bitmap copy = CopySelection(Ramp(), Selection::Rectangle(3, 2, 20, 20), White);
        QCOMPARE(copy.Width(), 3);
        QCOMPARE(copy.Height(), 2);
        // Copy (2, 1) is image (5, 3): red 5 * 10 = 50, green 3 * 10 = 30.
        QCOMPARE(copy.Pixel(2, 1), MakeRGB(50, 30, 100));
    }

    void fillFollowsTheShape()
    {
        Bitmap image = Ramp();
        // The ellipse's box spans the whole 6 x 4 image, so every pixel is either filled white or
        // keeps a Ramp colour that is never white.
        const Selection s = Selection::Ellipse(0, 0, 5, 3);
        FillSelection(image, s, White);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(image.Pixel(x, y) == White, s.Contains(x, y));
    }

    void pasteStretchedCoversTheBox_data()
    {
        QTest::addColumn<bool>("keepShape");
        QTest::newRow("a bitmap fills the whole box") << false;
        QTest::newRow("our own format keeps to the shape") << true;
    }
    void pasteStretchedCoversTheBox()
    {
        QFETCH(bool, keepShape);
        Bitmap image = Ramp();
        const Bitmap before = image;
        Bitmap picture(2, 1);
        picture.SetPixel(0, 0, MakeRGB(1, 2, 3));
        picture.SetPixel(1, 0, MakeRGB(4, 5, 6));
        // The 2 x 1 picture is stretched to the 4 x 4 box: columns 0..1 take the first pixel and
        // 2..3 the second, in every row; columns 4..5 lie outside the box and stay as they were.
        const Selection s = Selection::Ellipse(0, 0, 3, 3);
        PasteStretched(image, s, picture, keepShape);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                TRGBTriple expected = before.Pixel(x, y);
                // Without keepShape the whole box is painted; with it, only the pixels the ellipse
                // contains.
                if (x <= 3 && (!keepShape || s.Contains(x, y)))
                    expected = x < 2 ? MakeRGB(1, 2, 3) : MakeRGB(4, 5, 6);
                QCOMPARE(image.Pixel(x, y), expected);
            }
    }
};

// Runs the tests without creating a QApplication.
QTEST_APPLESS_MAIN(SelectionTest)
#include "SelectionTest.moc"
