/*
 * Tests the clipboard layer. MakeMimeData turns a picture and its selection into clipboard data
 * offering the program's own format, then PNG, then a bitmap. ReadPicture takes the first of these
 * that both decodes and is allowed by an Accept value, and reports which one it used as a Source.
 * EncodeSelection and DecodeSelection carry pixels together with a selection shape and reject
 * malformed bytes. Every slot builds its data from Picture3x2 and LShape, so expected pixels and
 * shape come from the same helpers that made them.
 */
#include "Clipboard.h"

#include <QImage>
#include <QMimeData>
#include <QTest>

using namespace vireo;

namespace {
// Each pixel gets its own colour: red is x*80 (0, 80, 160), green is y*120 (0, 120), blue is
// always 7. A swapped row or column therefore changes a compared pixel.
Bitmap Picture3x2()
{
    Bitmap b(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            b.SetPixel(x, y, MakeRGB(x * 80, y * 120, 7));
    return b;
}
// The box runs from 0,0 to 2,1 inclusive, so it covers the 3 x 2 picture, with one mask value per
// pixel. Because the mask mixes zeros and ones, the shape is not a plain rectangle and the round
// trip really tests it.
Selection LShape()
{
    return Selection::FromMask(BoxRect{0, 0, 2, 1}, {1, 0, 0, 1, 1, 1});
}
} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    // A paste takes the first usable format, so putting the richest one first decides what a paste
    // gets.
    void copyOffersOurFormatThenPngThenABitmap()
    {
        const auto data = Clipboard::MakeMimeData(Picture3x2(), LShape(), true);
        const QStringList formats = data->formats();
        const auto at = [&](const QString& f) { return formats.indexOf(f); };
        // indexOf gives -1 for a missing format, so this check stops a missing own format from
        // passing the order comparisons below.
        QVERIFY(at(Clipboard::SelectionMimeType) >= 0);
        QVERIFY(at(Clipboard::SelectionMimeType) < at(Clipboard::PngMimeType));
        QVERIFY(at(Clipboard::PngMimeType) < at(Clipboard::BmpMimeType));
        QVERIFY(data->hasImage());
        QVERIFY(!Clipboard::MakeMimeData(Picture3x2(), LShape(), false)->hasFormat(Clipboard::SelectionMimeType));
    }

    void ourFormatKeepsPixelsAndShape()
    {
        const auto data = Clipboard::MakeMimeData(Picture3x2(), LShape(), true);
        // OwnPngBitmap allows all three formats, so the own format must win and bring its shape
        // with it.
        const auto picture = Clipboard::ReadPicture(data.get(), Clipboard::Accept::OwnPngBitmap);
        QVERIFY(picture);
        QCOMPARE(picture->source, Clipboard::Source::Own);
        QVERIFY(picture->image == Picture3x2());
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(picture->shape.Contains(x, y), LShape().Contains(x, y));
    }

    // Each row sets which formats are present, whether the own bytes are cut short, what Accept
    // allows, and which Source must result.
    void pasteTakesTheFirstUsableFormat_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("damageOwn");
        QTest::addColumn<bool>("png");
        QTest::addColumn<int>("accept");
        QTest::addColumn<int>("source");  // -1: nothing
        const int all = int(Clipboard::Accept::OwnPngBitmap), noPng = int(Clipboard::Accept::OwnBitmap);
        QTest::newRow("ours first") << true << false << true << all << int(Clipboard::Source::Own);
        // Only the first 20 bytes of the own format are kept, so decoding it fails; the reader
        // must then fall back to PNG instead of returning nothing.
        QTest::newRow("damaged ours falls back to PNG") << true << true << true << all << int(Clipboard::Source::Png);
        QTest::newRow("PNG before the bitmap") << false << false << true << all << int(Clipboard::Source::Png);
        // OwnBitmap leaves PNG out even when PNG is present, so the bitmap is taken.
        QTest::newRow("paste into a selection skips PNG") << false << false << true << noPng
                                                          << int(Clipboard::Source::Bitmap);
        QTest::newRow("only a bitmap") << false << false << false << all << int(Clipboard::Source::Bitmap);
    }
    void pasteTakesTheFirstUsableFormat()
    {
        QFETCH(bool, own);
        QFETCH(bool, damageOwn);
        QFETCH(bool, png);
        QFETCH(int, accept);
        QFETCH(int, source);
        // The full data is built once and the chosen formats are copied into a fresh QMimeData.
        // The bitmap is always copied, so every row has a last fallback.
        const auto full = Clipboard::MakeMimeData(Picture3x2(), LShape(), true);
        QMimeData data;
        if (own)
            data.setData(Clipboard::SelectionMimeType,
                         damageOwn ? full->data(Clipboard::SelectionMimeType).left(20)
                                   : full->data(Clipboard::SelectionMimeType));
        if (png)
            data.setData(Clipboard::PngMimeType, full->data(Clipboard::PngMimeType));
        data.setData(Clipboard::BmpMimeType, full->data(Clipboard::BmpMimeType));
        const auto picture = Clipboard::ReadPicture(&data, Clipboard::Accept(accept));
        QVERIFY(picture);
        QCOMPARE(int(picture->source), source);
        // Whatever the source, the pixels must match the original, so the PNG and bitmap paths
        // lose nothing on this opaque picture.
        QVERIFY(picture->image == Picture3x2());
    }

    void emptyClipboardGivesNothing()
    {
        QMimeData data;
        data.setText(QStringLiteral("not a picture"));
        QVERIFY(!Clipboard::ReadPicture(&data, Clipboard::Accept::OwnPngBitmap));
        // Null data gives an empty result as well.
        QVERIFY(!Clipboard::ReadPicture(nullptr, Clipboard::Accept::OwnPngBitmap));
    }

    void hostileSizesAreRefused()
    {
        QByteArray bytes = Clipboard::EncodeSelection(Picture3x2(), LShape());
        QVERIFY(Clipboard::DecodeSelection(bytes));
        // Claim 60000 x 60000 pixels with the data of 3 x 2.
        QByteArray huge = bytes;
        const quint32 big = 60000;
        // Bytes 12 and 16 are overwritten as the width and height the header claims. memcpy writes
        // them in the host's byte order.
        std::memcpy(huge.data() + 12, &big, 4);
        std::memcpy(huge.data() + 16, &big, 4);
        QVERIFY(!Clipboard::DecodeSelection(huge));
        // Data one byte short is refused, and so are the eight header bytes on their own.
        QVERIFY(!Clipboard::DecodeSelection(bytes.left(bytes.size() - 1)));
        QVERIFY(!Clipboard::DecodeSelection(QByteArray("VIREOSEL")));
    }

    void transparentPixelsLieOverWhite()
    {
        QImage image(2, 1, QImage::Format_ARGB32);
        // The first pixel is fully transparent black, so a white result shows it was laid over
        // white rather than taken at face value.
        image.setPixel(0, 0, qRgba(0, 0, 0, 0));
        image.setPixel(1, 0, qRgba(10, 20, 30, 255));
        const Bitmap b = Clipboard::FromQImage(image);
        QCOMPARE(b.Pixel(0, 0), MakeRGB(255, 255, 255));
        QCOMPARE(b.Pixel(1, 0), MakeRGB(10, 20, 30));
    }
};

QTEST_MAIN(ClipboardTest)
#include "ClipboardTest.moc"
