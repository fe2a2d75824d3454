// Checks that a screenshot of the workbench shows an image, pixel for pixel, somewhere on
// the screen: usage ScreenshotCheck SCREENSHOT IMAGE. Exit 0 when found.
#include <QImage>

#include <cstdio>

namespace {

bool ShownAt(const QImage& screen, const QImage& image, int x0, int y0)
{
    // A sparse grid first, then every pixel.
    for (int step : {37, 1})
        for (int y = 0; y < image.height(); y += step)
            for (int x = 0; x < image.width(); x += step)
                if (screen.pixel(x0 + x, y0 + y) != image.pixel(x, y))
                    return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ScreenshotCheck SCREENSHOT IMAGE\n");
        return 2;
    }
    const QImage screen = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage image = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (screen.isNull() || image.isNull()) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y + image.height() <= screen.height(); ++y)
        for (int x = 0; x + image.width() <= screen.width(); ++x)
            if (screen.pixel(x, y) == first && ShownAt(screen, image, x, y)) {
                std::printf("the image is shown at %d, %d\n", x, y);
                return 0;
            }
    std::fprintf(stderr, "the %d x %d image is not on the %d x %d screenshot\n", image.width(), image.height(),
                 screen.width(), screen.height());
    return 1;
}
