/*
 * Paints the glyphs of the shared index list with QPainter on a 24-pixel transparent pixmap, and
 * the program's icon at any size. Glyph hands the index to Draw, which mixes a few shared helpers
 * (a page, a curved arrow, centred letters) with shapes drawn case by case, then adds a greyed
 * disabled pixmap made pixel by pixel from the normal one. ProgramPixmap paints on a 64-unit grid
 * scaled to the requested size, and ProgramIcon gathers it at seven sizes.
 */
#include "Glyphs.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vireo::Glyphs {

namespace {

// Side of each glyph in pixels; every coordinate in Draw and its helpers assumes a 24×24 canvas.
constexpr int kSize = 24;

void Page(QPainter& p)
{
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 3, 14, 18));
}

void Arrow(QPainter& p, bool clockwise)
{
    p.setPen(QPen(QColor(30, 90, 170), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    // Qt angles grow counter-clockwise from three o'clock: 150° with a −240° sweep and 30° with
    // +240° both end at 270°, the bottom of the circle, leaving a 120° gap on opposite sides.
    arc.arcMoveTo(QRectF(5, 5, 14, 14), clockwise ? 150 : 30);
    arc.arcTo(QRectF(5, 5, 14, 14), clockwise ? 150 : 30, clockwise ? -240 : 240);
    p.drawPath(arc);
    // The arc's end: centre (12, 12), radius 7, so the tip is at (12, 19).
    const QPointF tip = arc.currentPosition();
    p.setBrush(QColor(30, 90, 170));
    p.setPen(Qt::NoPen);
    // d flips the triangle: with d = 1 its base is 3 pixels above the tip and its apex 3 below;
    // with d = −1 it is mirrored vertically.
    const double d = clockwise ? -1 : 1;
    p.drawPolygon(QPolygonF{tip + QPointF(-4, -3 * d), tip + QPointF(4, -3 * d), tip + QPointF(0, 3 * d)});
}

void Letters(QPainter& p, const QString& text, const QColor& colour)
{
    QFont f = p.font();
    // Strings of two or more characters, such as "90" or "180", drop to 10 pixels; a single
    // character such as "°" gets 14.
    f.setPixelSize(text.size() > 1 ? 10 : 14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(colour);
    // Centred on the whole canvas, so when a case draws letters after an arrow they sit over its
    // middle.
    p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
}

void Draw(QPainter& p, int index)
{
    const QColor ink(40, 40, 40), blue(30, 90, 170), red(190, 40, 40);
    // An index with no case, Count included, reaches default and leaves the pixmap transparent.
    switch (index) {
    case New: Page(p); break;
    case Open:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(230, 190, 80));
        p.drawPolygon(QPolygonF{{2, 7}, {9, 7}, {11, 9}, {21, 9}, {21, 20}, {2, 20}});
        break;
    case Save:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(blue);
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.drawRect(QRectF(6, 14, 12, 7));
        break;
    case Print:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 2, 10, 8));
        p.setBrush(QColor(160, 160, 160));
        p.drawRect(QRectF(3, 9, 18, 8));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 14, 10, 7));
        break;
    case Cut:
        p.setPen(QPen(ink, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(7, 3), QPointF(15, 15));
        p.drawLine(QPointF(17, 3), QPointF(9, 15));
        p.drawEllipse(QPointF(7, 18), 3, 3);
        p.drawEllipse(QPointF(17, 18), 3, 3);
        break;
    case Copy:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 3, 11, 14));
        p.drawRect(QRectF(9, 7, 11, 14));
        break;
    case Paste:
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(200, 150, 90));
        p.drawRect(QRectF(4, 4, 14, 17));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(10, 9, 10, 13));
        break;
    case Undo: Arrow(p, false); break;
    case Redo: Arrow(p, true); break;
    case Effects: Letters(p, QStringLiteral("Fx"), QColor(120, 40, 160)); break;
    case Histogram:
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        for (int i = 0; i < 5; ++i) {
            // Bar heights for i = 0 to 4 come out as 9, 16, 8, 15 and 7, each bar standing on y =
            // 21.
            const int h = (i * 7 + 5) % 15 + 4;
            // Bars start 4 pixels apart and are 3 wide, leaving a 1-pixel gap between them.
            p.drawRect(QRectF(3 + i * 4, 21 - h, 3, h));
        }
        break;
    // Arrow before Letters: the red degree sign is painted over the counter-clockwise arrow.
    case Rotate: Arrow(p, false); Letters(p, QStringLiteral("°"), red); break;
    case Zoom:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 15), QPointF(21, 21));
        p.setPen(QPen(ink, 2));
        p.setBrush(QColor(200, 225, 255));
        p.drawEllipse(QPointF(10, 10), 7, 7);
        break;
    case Rotate90cw: Arrow(p, true); Letters(p, QStringLiteral("90"), red); break;
    case Rotate90ccw: Arrow(p, false); Letters(p, QStringLiteral("90"), red); break;
    case Rotate180: Arrow(p, true); Letters(p, QStringLiteral("180"), red); break;
    case HorizontalFlip:
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawPolygon(QPolygonF{{11, 4}, {11, 20}, {2, 20}});
        p.setBrush(QColor(150, 180, 230));
        p.drawPolygon(QPolygonF{{13, 4}, {13, 20}, {22, 20}});
        break;
    case VerticalFlip:
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawPolygon(QPolygonF{{4, 11}, {20, 11}, {20, 2}});
        p.setBrush(QColor(150, 180, 230));
        p.drawPolygon(QPolygonF{{4, 13}, {20, 13}, {20, 22}});
        break;
    case Polygon:
        p.setPen(QPen(ink, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF{{3, 8}, {12, 3}, {21, 10}, {16, 21}, {5, 18}});
        break;
    case Rectangle:
        p.setPen(QPen(ink, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3, 5, 18, 14));
        break;
    case Circle:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(3, 3, 18, 18));
        break;
    case MagicWand:
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 20), QPointF(15, 9));
        p.setPen(QPen(QColor(230, 170, 0), 1.5));
        p.drawLine(QPointF(18, 2), QPointF(18, 10));
        p.drawLine(QPointF(14, 6), QPointF(22, 6));
        break;
    case DiagonalFlip:
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawPolygon(QPolygonF{{3, 3}, {19, 3}, {3, 19}});
        p.setBrush(QColor(150, 180, 230));
        p.drawPolygon(QPolygonF{{21, 5}, {21, 21}, {5, 21}});
        break;
    case Pan:
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(250, 220, 190));
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(5 + i * 4, 3 + (i == 0 || i == 3 ? 3 : 0), 3.5, 12), 1.5, 1.5);
        p.drawRoundedRect(QRectF(5, 11, 16, 10), 4, 4);
        break;
    case Resample: Letters(p, QStringLiteral("⇲"), blue); break;
    case Merge:
        p.setPen(QPen(ink, 1.2));
        p.setBrush(QColor(30, 90, 170, 160));
        p.drawRect(QRectF(3, 3, 12, 12));
        p.setBrush(QColor(190, 40, 40, 160));
        p.drawRect(QRectF(9, 9, 12, 12));
        break;
    case AddNoise:
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 40; ++i) {
            // The modulo keeps x and y in 2 to 21, so every 2-pixel dot ends by 23, inside the
            // canvas; multipliers 37 and 53 scatter the 40 dots.
            const int x = (i * 37 + 11) % 20 + 2, y = (i * 53 + 7) % 20 + 2;
            // Colours cycle black, red, blue by i modulo 3.
            p.setBrush(i % 3 == 0 ? Qt::black : (i % 3 == 1 ? red : blue));
            p.drawRect(x, y, 2, 2);
        }
        break;
    case Scan:
        // A flatbed: the lid raised over the glass, and the light bar under it.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ink, 1.5));
        p.setBrush(QColor(200, 200, 205));
        p.drawRect(QRectF(2, 12, 20, 8));
        p.drawLine(QPointF(3, 11), QPointF(17, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawRect(QRectF(5, 14, 3, 4));
        break;
    default: break;
    }
}

// The disabled form of a glyph: its shape in light grey, faded, so that a greyed button reads
// as unavailable on any desktop style (the style's own generated form keeps dark ink dark).
QImage DisabledForm(const QImage& normal)
{
    // ARGB32 gives every pixel the 32-bit QRgb layout that the scanLine cast below relies on.
    QImage out = normal.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = row[x];
            const int alpha = qAlpha(c);
            // Fully transparent pixels stay as they are, so the glyph's outline is kept.
            if (alpha == 0)
                continue;
            // Dark ink becomes mid grey, light areas nearly white; all of it half transparent.
            const int grey = 128 + qGray(c) * 96 / 255;
            // Black (grey 0) becomes 128 and white becomes 224; an opaque alpha of 255 becomes
            // 140.
            row[x] = qRgba(grey, grey, grey, alpha * 55 / 100);
        }
    }
    return out;
}

} // namespace

QIcon Glyph(int index)
{
    QPixmap pm(kSize, kSize);
    // Transparent fill, so only the drawn shape shows over a button or menu.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    Draw(p, index);
    // The painter is ended before the pixmap is copied into the icon and converted for the
    // disabled form.
    p.end();
    QIcon icon(pm);
    icon.addPixmap(QPixmap::fromImage(DisabledForm(pm.toImage())), QIcon::Disabled);
    return icon;
}

QPixmap ProgramPixmap(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling by size / 64 lets the coordinates below use a 64-unit grid: at size 16 each unit is
    // a quarter pixel, at 128 two pixels.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 90));
    // The rounded green square behind the bird, 2 units in from each edge.
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // A small songbird in the colour-filter's three primaries.
    p.setBrush(QColor(240, 210, 60));
    p.drawEllipse(QRectF(14, 22, 30, 24));
    p.setBrush(QColor(200, 60, 50));
    p.drawEllipse(QRectF(34, 14, 16, 16));
    p.setBrush(QColor(60, 120, 210));
    p.drawPolygon(QPolygonF{{16, 36}, {4, 46}, {22, 42}});
    p.setBrush(QColor(250, 160, 40));
    p.drawPolygon(QPolygonF{{49, 20}, {58, 23}, {49, 26}});
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(43, 20), 1.8, 1.8);
    return pm;
}

QIcon ProgramIcon()
{
    QIcon icon;
    // Several sizes let QIcon choose the nearest pixmap for each place it is shown, rather than
    // scaling one.
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(ProgramPixmap(s));
    return icon;
}

} // namespace vireo::Glyphs
