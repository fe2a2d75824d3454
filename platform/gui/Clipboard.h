// Images on the clipboard. A copy offers, in this order: our own format, which keeps the
// selection's shape, then PNG, then a plain bitmap. A paste takes the first one it finds.
#pragma once

#include "Bitmap.h"
#include "Selection.h"

#include <QString>

#include <memory>
#include <optional>

class QImage;
class QMimeData;

namespace vireo {

namespace Clipboard {

// Our own format: the picture of the selection's box and, for every pixel, whether it lies
// inside the selection's shape.
inline const QString SelectionMimeType = QStringLiteral("application/x-vireo-lab-selection");
inline const QString PngMimeType = QStringLiteral("image/png");
inline const QString BmpMimeType = QStringLiteral("image/bmp");

enum class Source { Own, Png, Bitmap };

struct Picture {
    Bitmap image;        // 24-bit
    Selection shape;     // with Own: the shape, its box at (0, 0) over the whole picture; else empty
    Source source = Source::Bitmap;
};

// What a copy puts on the clipboard. `shape` is given in the picture's own coordinates.
[[nodiscard]] std::unique_ptr<QMimeData> MakeMimeData(const Bitmap& picture, const Selection& shape,
                                                      bool withOwnFormat);

enum class Accept { OwnPngBitmap, OwnBitmap };
// The first usable picture in the order given; nothing when there is none or it is damaged.
[[nodiscard]] std::optional<Picture> ReadPicture(const QMimeData* data, Accept accept);

// Conversions between our container and Qt's images. Transparent pixels are laid over white.
[[nodiscard]] QImage ToQImage(const Bitmap& bitmap);
[[nodiscard]] Bitmap FromQImage(const QImage& image);

// Our format as bytes, and back (nothing when the bytes are not a valid picture).
[[nodiscard]] QByteArray EncodeSelection(const Bitmap& picture, const Selection& shape);
[[nodiscard]] std::optional<Picture> DecodeSelection(const QByteArray& bytes);

} // namespace Clipboard

} // namespace vireo
