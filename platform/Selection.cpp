/*
 * Builds selections as a bounding box plus a row-major byte mask with one byte per box pixel, and
 * applies them to bitmaps. The ellipse and polygon factories fill the mask by testing pixel
 * centres, and the magic wand floods out from a seed pixel. Ellipse, Polygon and FromMask then
 * call Shrink so the box hugs the pixels inside, while Rectangle and MagicWand build tight boxes
 * directly. Most image functions clip a selection to the bitmap first and then ask Contains for
 * each pixel of the box. Only CopyPixels and OnCanvas handle formats other than Bgr24; the others
 * skip or return early.
 */
#include "Selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace vireo {

namespace {

// Swaps corners as needed, so Ordered(5, 1, 2, 3) gives columns 2..5 and rows 1..3.
BoxRect Ordered(int x1, int y1, int x2, int y2)
{
    return BoxRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

std::size_t Area(const BoxRect& b)
{
    // Multiplies in size_t rather than int, so a large box does not overflow int; an empty box
    // gives 0 rather than a negative product.
    return b.IsEmpty() ? 0 : static_cast<std::size_t>(b.Width()) * static_cast<std::size_t>(b.Height());
}

} // namespace

Selection Selection::Rectangle(int x1, int y1, int x2, int y2)
{
    Selection s;
    s.shape_ = SelectionShape::Rectangle;
    s.box_ = Ordered(x1, y1, x2, y2);
    // Every pixel of the box is inside, so the box is already tight and Shrink is not needed.
    s.mask_.assign(Area(s.box_), 1);
    return s;
}

Selection Selection::Ellipse(int x1, int y1, int x2, int y2)
{
    Selection s;
    s.shape_ = SelectionShape::Ellipse;
    s.box_ = Ordered(x1, y1, x2, y2);
    s.mask_.assign(Area(s.box_), 0);
    const double rx = s.box_.Width() / 2.0, ry = s.box_.Height() / 2.0;
    const double cx = s.box_.x1 + rx, cy = s.box_.y1 + ry;
    for (int y = s.box_.y1; y <= s.box_.y2; ++y)
        for (int x = s.box_.x1; x <= s.box_.x2; ++x) {
            // Tests the pixel centre in coordinates where the ellipse is the unit circle. For box
            // 0..3, rx = cx = 2; corner pixel (0, 0) gives dx = dy = -0.75 and a sum of 1.125, so
            // it is outside, while (1, 0) gives 0.625 and is inside.
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            if (dx * dx + dy * dy <= 1.0)
                s.mask_[std::size_t(y - s.box_.y1) * std::size_t(s.box_.Width()) + std::size_t(x - s.box_.x1)] = 1;
        }
    // Edge rows or columns of the box can come out with no pixel inside, so the box is tightened.
    s.Shrink();
    return s;
}

Selection Selection::Polygon(std::vector<PointF> vertices)
{
    Selection s;
    s.shape_ = SelectionShape::Polygon;
    // Fewer than three vertices return an empty selection with no vertices kept.
    if (vertices.size() < 3)
        return s;
    double minX = vertices[0].x, maxX = minX, minY = vertices[0].y, maxY = minY;
    for (const PointF& p : vertices) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Rounds outward so every pixel the polygon touches is covered. A polygon reaching x = 4 gets
    // column 4 as well, although that column's centre at 4.5 is never inside; Shrink trims it
    // later.
    s.box_ = BoxRect{int(std::floor(minX)), int(std::floor(minY)), int(std::ceil(maxX)), int(std::ceil(maxY))};
    s.mask_.assign(Area(s.box_), 0);
    const std::size_t n = vertices.size();
    std::vector<double> crossings;
    for (int y = s.box_.y1; y <= s.box_.y2; ++y) {
        const double cy = y + 0.5;
        crossings.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const PointF& a = vertices[i];
            const PointF& b = vertices[(i + 1) % n];
            // The half-open test counts a vertex on the scanline for only one of its two edges and
            // skips horizontal edges. This also keeps b.y - a.y from being zero in the division.
            if ((a.y <= cy) != (b.y <= cy))
                crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        // Sorted crossings pair up as entry and exit points, which gives the even-odd rule. A
        // pixel is inside when its centre lies in [entry, exit).
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
            for (int x = s.box_.x1; x <= s.box_.x2; ++x) {
                const double cx = x + 0.5;
                if (cx >= crossings[k] && cx < crossings[k + 1])
                    s.mask_[std::size_t(y - s.box_.y1) * std::size_t(s.box_.Width()) + std::size_t(x - s.box_.x1)] = 1;
            }
    }
    // Vertices are stored only after the mask is built. If no pixel is inside, Shrink replaces the
    // whole selection with a default one, and the vertices go with it.
    s.vertices_ = std::move(vertices);
    s.Shrink();
    return s;
}

Selection Selection::MagicWand(const Bitmap& image, int x, int y, int tolerance)
{
    Selection s;
    s.shape_ = SelectionShape::Region;
    const int w = image.Width(), h = image.Height();
    // Another pixel format or a click outside the image gives an empty Region selection.
    if (image.Format() != PixelFormat::Bgr24 || x < 0 || y < 0 || x >= w || y >= h)
        return s;
    const TRGBTriple seed = image.Pixel(x, y);
    const auto near = [&](TRGBTriple p) {
        return std::abs(p.rgbtRed - seed.rgbtRed) <= tolerance && std::abs(p.rgbtGreen - seed.rgbtGreen) <= tolerance &&
               std::abs(p.rgbtBlue - seed.rgbtBlue) <= tolerance;
    };
    // Each pixel is flagged when it is pushed, not when it is popped, so it enters the stack at
    // most once. The explicit stack avoids recursion depth on large areas.
    std::vector<std::uint8_t> inside(std::size_t(w) * std::size_t(h), 0);
    std::vector<std::pair<int, int>> stack{{x, y}};
    // The seed is always inside, even when a negative tolerance leaves every neighbour out.
    inside[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 1;
    BoxRect box{x, y, x, y};
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        box.x1 = std::min(box.x1, px);
        box.x2 = std::max(box.x2, px);
        box.y1 = std::min(box.y1, py);
        box.y2 = std::max(box.y2, py);
        const int nx[4] = {px - 1, px + 1, px, px};
        const int ny[4] = {py, py, py - 1, py + 1};
        for (int k = 0; k < 4; ++k) {
            if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                continue;
            std::uint8_t& flag = inside[std::size_t(ny[k]) * std::size_t(w) + std::size_t(nx[k])];
            if (!flag && near(image.Pixel(nx[k], ny[k]))) {
                flag = 1;
                stack.emplace_back(nx[k], ny[k]);
            }
        }
    }
    // The box is the minimum and maximum of the pixels popped, so it is already tight and no
    // Shrink follows.
    s.box_ = box;
    s.mask_.resize(Area(box));
    for (int yy = box.y1; yy <= box.y2; ++yy)
        std::copy_n(inside.begin() + std::ptrdiff_t(std::size_t(yy) * std::size_t(w) + std::size_t(box.x1)), box.Width(),
                    s.mask_.begin() + std::ptrdiff_t(std::size_t(yy - box.y1) * std::size_t(box.Width())));
    return s;
}

Selection Selection::FromMask(BoxRect box, std::vector<std::uint8_t> mask, SelectionShape shape)
{
    // An empty box with an empty mask passes this check and becomes an empty selection through
    // Shrink.
    if (mask.size() != Area(box))
        throw std::invalid_argument("selection mask does not match its box");
    Selection s;
    s.shape_ = shape;
    s.box_ = box;
    s.mask_ = std::move(mask);
    s.Shrink();
    return s;
}

bool Selection::Contains(int x, int y) const
{
    // The bounds check comes first because the mask has no entries outside the box.
    if (box_.IsEmpty() || x < box_.x1 || x > box_.x2 || y < box_.y1 || y > box_.y2)
        return false;
    return mask_[std::size_t(y - box_.y1) * std::size_t(box_.Width()) + std::size_t(x - box_.x1)] != 0;
}

int Selection::PixelCount() const
{
    return static_cast<int>(std::count_if(mask_.begin(), mask_.end(), [](std::uint8_t m) { return m != 0; }));
}

void Selection::Shrink()
{
    // The result of an empty box, or of a mask with no non-zero byte, is a default-constructed
    // selection, which drops shape and vertices.
    if (box_.IsEmpty()) {
        *this = Selection{};
        return;
    }
    const int w = box_.Width(), h = box_.Height();
    // Starts from impossible extremes so that the first pixel found sets all four. If maxX stays
    // at -1, no pixel was inside.
    int minX = w, maxX = -1, minY = h, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask_[std::size_t(y) * std::size_t(w) + std::size_t(x)]) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    if (maxX < 0) {
        *this = Selection{};
        return;
    }
    if (minX == 0 && minY == 0 && maxX == w - 1 && maxY == h - 1)
        return;
    const BoxRect box{box_.x1 + minX, box_.y1 + minY, box_.x1 + maxX, box_.y1 + maxY};
    std::vector<std::uint8_t> mask(Area(box));
    for (int y = minY; y <= maxY; ++y)
        std::copy_n(mask_.begin() + std::ptrdiff_t(std::size_t(y) * std::size_t(w) + std::size_t(minX)), box.Width(),
                    mask.begin() + std::ptrdiff_t(std::size_t(y - minY) * std::size_t(box.Width())));
    box_ = box;
    mask_ = std::move(mask);
}

Selection Selection::ClippedTo(int width, int height) const
{
    if (IsEmpty())
        return {};
    // Intersects the box with the image. A box lying wholly off the image gives x2 < x1 or y2 <
    // y1, which is treated as empty.
    const BoxRect box{std::max(box_.x1, 0), std::max(box_.y1, 0), std::min(box_.x2, width - 1),
                      std::min(box_.y2, height - 1)};
    if (box == box_)
        return *this;
    if (box.IsEmpty())
        return {};
    std::vector<std::uint8_t> mask(Area(box));
    for (int y = box.y1; y <= box.y2; ++y)
        for (int x = box.x1; x <= box.x2; ++x)
            mask[std::size_t(y - box.y1) * std::size_t(box.Width()) + std::size_t(x - box.x1)] = Contains(x, y) ? 1 : 0;
    Selection s = FromMask(box, std::move(mask), shape_);
    if (!s.IsEmpty())
        s.vertices_ = vertices_;
    return s;
}

Bitmap CopySelection(const Bitmap& image, const Selection& selection, TRGBTriple background)
{
    if (selection.IsEmpty())
        return image;
    const Selection sel = selection.ClippedTo(image.Width(), image.Height());
    if (sel.IsEmpty())
        return Bitmap{};
    const BoxRect& b = sel.Box();
    Bitmap out(b.Width(), b.Height(), image.Format());
    CopyPixels(image, b, out, 0, 0);
    // Only Bgr24 boxes get the background outside the shape; other formats keep the box's original
    // pixels.
    if (image.Format() == PixelFormat::Bgr24)
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                if (!sel.Contains(x, y))
                    out.SetPixel(x - b.x1, y - b.y1, background);
    return out;
}

void FillSelection(Bitmap& image, const Selection& selection, TRGBTriple colour)
{
    const Selection sel = selection.ClippedTo(image.Width(), image.Height());
    if (sel.IsEmpty() || image.Format() != PixelFormat::Bgr24)
        return;
    const BoxRect& b = sel.Box();
    for (int y = b.y1; y <= b.y2; ++y)
        for (int x = b.x1; x <= b.x2; ++x)
            if (sel.Contains(x, y))
                image.SetPixel(x, y, colour);
}

void PasteStretched(Bitmap& image, const Selection& selection, const Bitmap& picture, bool keepShape)
{
    if (selection.IsEmpty() || picture.IsEmpty() || image.Format() != PixelFormat::Bgr24 ||
        picture.Format() != PixelFormat::Bgr24)
        return;
    // Stretching uses the unclipped box, so the picture maps onto the whole box even when part of
    // it lies off the image. Only the visible rows and columns are written. For a box 4 wide and a
    // picture 2 wide, offsets 0 to 3 take source columns 0, 0, 1 and 1.
    const BoxRect& b = selection.Box();
    const int bw = b.Width(), bh = b.Height();
    for (int y = std::max(b.y1, 0); y <= std::min(b.y2, image.Height() - 1); ++y) {
        const int sy = StretchedSource(y - b.y1, picture.Height(), bh);
        for (int x = std::max(b.x1, 0); x <= std::min(b.x2, image.Width() - 1); ++x) {
            if (keepShape && !selection.Contains(x, y))
                continue;
            const int sx = StretchedSource(x - b.x1, picture.Width(), bw);
            image.SetPixel(x, y, picture.Pixel(sx, sy));
        }
    }
}

void CopyPixels(const Bitmap& source, BoxRect from, Bitmap& target, int x, int y)
{
    if (source.Format() != target.Format())
        throw std::invalid_argument("CopyPixels between different pixel formats");
    // Clamps the source rectangle to the source image. Target positions are checked one by one
    // below, so anything falling outside the target is dropped.
    from.x1 = std::max(from.x1, 0);
    from.y1 = std::max(from.y1, 0);
    from.x2 = std::min(from.x2, source.Width() - 1);
    from.y2 = std::min(from.y2, source.Height() - 1);
    for (int sy = from.y1; sy <= from.y2; ++sy) {
        const int ty = y + (sy - from.y1);
        if (ty < 0 || ty >= target.Height())
            continue;
        for (int sx = from.x1; sx <= from.x2; ++sx) {
            const int tx = x + (sx - from.x1);
            if (tx < 0 || tx >= target.Width())
                continue;
            if (source.Format() == PixelFormat::Bgr24) {
                target.SetPixel(tx, ty, source.Pixel(sx, sy));
            } else {
                // Bits are packed with the most significant bit first. For sx = 10 this reads byte
                // 1 and shifts right by 5, and the matching target mask is 0x80 >> 2 = 0x20.
                const bool bit = (source.ScanLine(sy)[sx >> 3] >> (7 - (sx & 7))) & 1;
                std::uint8_t& byte = target.ScanLine(ty)[tx >> 3];
                const auto m = static_cast<std::uint8_t>(0x80 >> (tx & 7));
                byte = bit ? std::uint8_t(byte | m) : std::uint8_t(byte & ~m);
            }
        }
    }
}

} // namespace vireo

namespace vireo {

Bitmap OnCanvas(const Bitmap& image, int width, int height, TRGBTriple background)
{
    Bitmap canvas(width, height, image.Format());
    if (canvas.Format() == PixelFormat::Bgr24)
        canvas.Fill(background);
    else
        std::fill(canvas.Bits(), canvas.Bits() + canvas.ByteCount(), std::uint8_t(0xFF));
    // CopyPixels drops whatever does not fit, which cuts the picture when the canvas is smaller.
    CopyPixels(image, BoxRect{0, 0, image.Width() - 1, image.Height() - 1}, canvas, 0, 0);
    return canvas;
}

} // namespace vireo
