/*
 * Moves pictures between Bitmap and QImage, and packs them for the clipboard in the program's own
 * format, as PNG, as BMP and as a plain image. The own format stores a magic tag, a version, the
 * size, Bgr24 rows and one mask byte per pixel. This lets a pasted selection keep its shape.
 * ReadPicture tries the formats in a fixed order of preference and falls through whenever decoding
 * fails.
 */
#include "Clipboard.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>
#include <QMimeData>
#include <QPainter>

#include <cstring>

namespace vireo::Clipboard {

namespace {

constexpr char kMagic[8] = {'V', 'I', 'R', 'E', 'O', 'S', 'E', 'L'};
constexpr quint32 kVersion = 1;
// Pictures bigger than this on the clipboard are refused rather than allocated.
constexpr quint64 kMaxPixels = 400'000'000;

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

QImage ToQImage(const Bitmap& bitmap)
{
    if (bitmap.IsEmpty())
        return {};
    if (bitmap.Format() == PixelFormat::Mono1) {
        // Index 0 of the colour table is black and index 1 is white. The conversion yields a new
        // image that does not point into the bitmap's bits.
        QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_Mono);
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        return image.convertToFormat(QImage::Format_RGB888);
    }
    // A QImage built on an external buffer does not own it, so copy() detaches the result from the
    // bitmap's memory.
    return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888).copy();
}

Bitmap FromQImage(const QImage& source)
{
    if (source.isNull())
        return {};
    QImage image = source;
    // Composites transparent pixels over white, since Bitmap has no alpha.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, image);
        p.end();
        image = flat;
    }
    image = image.convertToFormat(QImage::Format_BGR888);
    Bitmap out(image.width(), image.height());
    const auto bytes = static_cast<std::size_t>(image.width()) * 3;
    // Copies row by row, three bytes per pixel, because the two sides may pad their rows
    // differently.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.ScanLine(y), image.constScanLine(y), bytes);
    return out;
}

QByteArray EncodeSelection(const Bitmap& picture, const Selection& shape)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(kMagic, sizeof kMagic);
    const int w = picture.Width(), h = picture.Height();
    out << kVersion << quint32(w) << quint32(h);
    for (int y = 0; y < h; ++y)
        out.writeRawData(reinterpret_cast<const char*>(picture.ScanLine(y)), w * 3);
    // The mask defaults to all inside, so an empty shape means the whole picture. Shape
    // coordinates are picture coordinates.
    QByteArray mask(qsizetype(w) * h, '\1');
    if (!shape.IsEmpty())
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mask[qsizetype(y) * w + x] = shape.Contains(x, y) ? '\1' : '\0';
    out.writeRawData(mask.constData(), int(mask.size()));
    return bytes;
}

std::optional<Picture> DecodeSelection(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::LittleEndian);
    char magic[sizeof kMagic];
    if (in.readRawData(magic, sizeof magic) != int(sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return std::nullopt;
    quint32 version = 0, w = 0, h = 0;
    in >> version >> w >> h;
    if (in.status() != QDataStream::Ok || version != kVersion || w == 0 || h == 0 || w > 65535 || h > 65535 ||
        quint64(w) * h > kMaxPixels)
        return std::nullopt;
    // Each pixel takes 3 colour bytes plus 1 mask byte, and 12 covers version, width and height. A
    // 2 x 2 picture therefore needs the magic size plus 28 bytes, and any other length is refused.
    const quint64 need = sizeof kMagic + 12 + quint64(w) * h * 4;
    if (quint64(bytes.size()) != need)
        return std::nullopt;
    Picture picture;
    picture.source = Source::Own;
    picture.image = Bitmap(int(w), int(h));
    for (quint32 y = 0; y < h; ++y)
        in.readRawData(reinterpret_cast<char*>(picture.image.ScanLine(int(y))), int(w * 3));
    std::vector<std::uint8_t> mask(std::size_t(w) * h);
    in.readRawData(reinterpret_cast<char*>(mask.data()), int(mask.size()));
    // FromMask shrinks the shape's box to its inside pixels, while the image keeps its full size.
    picture.shape = Selection::FromMask(BoxRect{0, 0, int(w) - 1, int(h) - 1}, std::move(mask));
    return picture;
}

std::unique_ptr<QMimeData> MakeMimeData(const Bitmap& picture, const Selection& shape, bool withOwnFormat)
{
    auto data = std::make_unique<QMimeData>();
    const QImage image = ToQImage(picture);
    // The own format carries 3 bytes per pixel, so it is written only for Bgr24 pictures.
    if (withOwnFormat && picture.Format() == PixelFormat::Bgr24)
        data->setData(SelectionMimeType, EncodeSelection(picture, shape));
    data->setData(PngMimeType, Encoded(image, "PNG"));
    data->setData(BmpMimeType, Encoded(image, "BMP"));
    data->setImageData(image);
    return data;
}

std::optional<Picture> ReadPicture(const QMimeData* data, Accept accept)
{
    if (!data)
        return std::nullopt;
    // The own format is preferred because it keeps the selection's shape. If it fails to decode,
    // the next formats are tried.
    if (data->hasFormat(SelectionMimeType))
        if (auto picture = DecodeSelection(data->data(SelectionMimeType)))
            return picture;
    const auto fromBytes = [](const QByteArray& bytes, const char* format, Source source) -> std::optional<Picture> {
        QImage image;
        if (bytes.isEmpty() || !image.loadFromData(bytes, format))
            return std::nullopt;
        return Picture{FromQImage(image), Selection{}, source};
    };
    // PNG is read only when the caller accepts it; BMP and the plain image are always tried.
    if (accept == Accept::OwnPngBitmap && data->hasFormat(PngMimeType))
        if (auto picture = fromBytes(data->data(PngMimeType), "PNG", Source::Png))
            return picture;
    if (data->hasFormat(BmpMimeType))
        if (auto picture = fromBytes(data->data(BmpMimeType), "BMP", Source::Bitmap))
            return picture;
    if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull())
            return Picture{FromQImage(image), Selection{}, Source::Bitmap};
    }
    return std::nullopt;
}

} // namespace vireo::Clipboard
