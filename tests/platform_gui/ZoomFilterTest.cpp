/*
 * Tests ResampleArea, which scales a source rectangle to a target size using a ZoomFilter. A flat
 * image must come out unchanged for every filter, both enlarging and reducing, which shows that
 * each filter's weights add up to one. None must repeat source pixels in blocks. The smoothing
 * filters must blend a hard edge while leaving pixels far from it exact.
 */
#include "ZoomFilter.h"

#include <QTest>

using namespace vireo;

// Lets ZoomFilter be the type of a QTest data column.
Q_DECLARE_METATYPE(vireo::ZoomFilter)

class ZoomFilterTest : public QObject {
    Q_OBJECT
private slots:
    void uniformImageStaysUniform_data()
    {
        QTest::addColumn<ZoomFilter>("filter");
        QTest::addColumn<int>("size");
        // Indexed by enum value, so the order must match ZoomFilter and there must be
        // ZoomFilterCount names.
        const char* names[] = {"None", "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell"};
        for (int f = 0; f < ZoomFilterCount; ++f) {
            // A size of 37 enlarges the 11 x 7 source and a size of 3 reduces it.
            QTest::addRow("%s enlarging", names[f]) << ZoomFilter(f) << 37;
            QTest::addRow("%s reducing", names[f]) << ZoomFilter(f) << 3;
        }
    }
    void uniformImageStaysUniform()
    {
        // Weights that do not add up to one would brighten or darken a flat area.
        QFETCH(ZoomFilter, filter);
        QFETCH(int, size);
        Bitmap flat(11, 7);
        flat.Fill(MakeRGB(200, 17, 90));
        // The arguments are the source, the area's x, y, width and height, the output width and
        // height, and the filter.
        const Bitmap out = ResampleArea(flat, 0, 0, 11, 7, size, size, filter);
        QCOMPARE(out.Width(), size);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                QCOMPARE(out.Pixel(x, y), MakeRGB(200, 17, 90));
    }

    void noneRepeatsPixels()
    {
        Bitmap b(2, 2);
        b.SetPixel(0, 0, MakeRGB(10, 0, 0));
        b.SetPixel(1, 0, MakeRGB(20, 0, 0));
        b.SetPixel(0, 1, MakeRGB(30, 0, 0));
        b.SetPixel(1, 1, MakeRGB(40, 0, 0));
        // Scaling 2 x 2 to 6 x 6 makes each source pixel a 3 x 3 block, so output (x, y) maps to
        // source (x / 3, y / 3).
        const Bitmap out = ResampleArea(b, 0, 0, 2, 2, 6, 6, ZoomFilter::None);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                QCOMPARE(out.Pixel(x, y), b.Pixel(x / 3, y / 3));
    }

    void filtersSmoothAnEdge_data()
    {
        QTest::addColumn<ZoomFilter>("filter");
        QTest::newRow("Triangle") << ZoomFilter::Triangle;
        QTest::newRow("Lanczos3") << ZoomFilter::Lanczos3;
        QTest::newRow("Mitchell") << ZoomFilter::Mitchell;
    }
    void filtersSmoothAnEdge()
    {
        // Black left half, white right half, enlarged 8 times: the filtered edge passes
        // through grey, and far from the edge the colours stay put.
        QFETCH(ZoomFilter, filter);
        // Columns 0..3 are left as the Bitmap was created; the check at output column 0 expects
        // that to be black.
        Bitmap b(8, 1);
        for (int x = 4; x < 8; ++x)
            b.SetPixel(x, 0, MakeRGB(255, 255, 255));
        // The source edge at column 4 lands near output column 32, far from both ends.
        const Bitmap out = ResampleArea(b, 0, 0, 8, 1, 64, 1, filter);
        QCOMPARE(out.Pixel(0, 0).rgbtRed, std::uint8_t(0));
        QCOMPARE(out.Pixel(63, 0).rgbtRed, std::uint8_t(255));
        bool grey = false;
        for (int x = 0; x < 64; ++x)
            grey = grey || (out.Pixel(x, 0).rgbtRed > 60 && out.Pixel(x, 0).rgbtRed < 200);
        QVERIFY(grey);
    }
};

QTEST_APPLESS_MAIN(ZoomFilterTest)
#include "ZoomFilterTest.moc"
