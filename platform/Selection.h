// A selection of image pixels: its shape, its bounding box (first and last columns and rows,
// all inclusive) and, for every pixel of the box, whether it lies inside the shape. Built
// from the four selection tools; the image operations that respect a selection's shape
// (cut, copy, crop, paste into the selection) live here too.
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <vector>

namespace vireo {

struct BoxRect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive; x2 < x1 means empty
    [[nodiscard]] int Width() const { return x2 - x1 + 1; }
    [[nodiscard]] int Height() const { return y2 - y1 + 1; }
    [[nodiscard]] bool IsEmpty() const { return x2 < x1 || y2 < y1; }
    friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

struct PointF {
    double x = 0, y = 0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

enum class SelectionShape : std::uint8_t { Rectangle, Polygon, Ellipse, Region };

class Selection {
public:
    Selection() = default;

    // The pixels of columns x1 to x2 and rows y1 to y2; the corners may come in any order.
    static Selection Rectangle(int x1, int y1, int x2, int y2);
    // The ellipse inscribed in that box: a pixel is inside when its centre is.
    static Selection Ellipse(int x1, int y1, int x2, int y2);
    // A polygon with vertices in image coordinates (pixel (x, y) covers x..x+1, y..y+1); a
    // pixel is inside when its centre is, by the even-odd rule.
    static Selection Polygon(std::vector<PointF> vertices);
    // The pixels connected to (x, y) through its four neighbours whose every channel differs
    // from the clicked pixel's by at most `tolerance`. Empty when (x, y) is outside the image.
    static Selection MagicWand(const Bitmap& image, int x, int y, int tolerance);
    // Any shape, given as a mask over the box, row by row (non-zero is inside).
    static Selection FromMask(BoxRect box, std::vector<std::uint8_t> mask, SelectionShape shape = SelectionShape::Region);

    static constexpr int DefaultWandTolerance = 15;

    [[nodiscard]] bool IsEmpty() const { return box_.IsEmpty(); }
    [[nodiscard]] SelectionShape Shape() const { return shape_; }
    [[nodiscard]] const BoxRect& Box() const { return box_; }
    [[nodiscard]] const std::vector<PointF>& Vertices() const { return vertices_; }
    [[nodiscard]] const std::vector<std::uint8_t>& Mask() const { return mask_; }
    [[nodiscard]] bool Contains(int x, int y) const;
    [[nodiscard]] int PixelCount() const;

    // The part inside an image of the given size; the box shrinks to the pixels that remain.
    [[nodiscard]] Selection ClippedTo(int width, int height) const;

    friend bool operator==(const Selection&, const Selection&) = default;

private:
    void Shrink();  // tightens the box around the pixels inside; empty when there are none
    SelectionShape shape_ = SelectionShape::Rectangle;
    BoxRect box_;
    std::vector<PointF> vertices_;
    std::vector<std::uint8_t> mask_;
};

// The selection's box cut out of the image (clipped to it); pixels of the box outside the
// shape take `background`. Without a selection, a copy of the whole image.
[[nodiscard]] Bitmap CopySelection(const Bitmap& image, const Selection& selection, TRGBTriple background);
// Fills the selected pixels, exactly along the shape.
void FillSelection(Bitmap& image, const Selection& selection, TRGBTriple colour);
// Nearest-pixel stretching of `sourceSize` pixels over `targetSize`: the source pixel that the
// target pixel at `offset` takes.
[[nodiscard]] inline int StretchedSource(int offset, int sourceSize, int targetSize)
{
    return static_cast<int>((static_cast<long long>(offset) * sourceSize) / targetSize);
}
// Stretches `picture` over the selection's box (nearest pixel). With `keepShape`, only
// pixels inside the selection's shape change; without it, the whole box.
void PasteStretched(Bitmap& image, const Selection& selection, const Bitmap& picture, bool keepShape);
// Copies `source` into `target` with its top-left at (x, y); what falls outside is dropped.
void CopyPixels(const Bitmap& source, BoxRect from, Bitmap& target, int x, int y);
// The image on a canvas of width x height: the old picture at the top-left, cut at the right
// and bottom when the canvas is smaller, new area in `background` (white in a 1-bit image).
[[nodiscard]] Bitmap OnCanvas(const Bitmap& image, int width, int height, TRGBTriple background);

} // namespace vireo
