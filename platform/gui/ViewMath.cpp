/*
 * Keeps a view's zoom, scroll offset and sizes consistent: every setter ends by clamping the
 * offset to what the zoomed image leaves to scroll. The client and image mappings take the image
 * origin from the offset, or from centring on an axis where the zoomed image is narrower than the
 * view. Zoom is a percentage held within the class limits, and the keypad step helpers walk the
 * ZoomSteps table.
 */
#include "ViewMath.h"

#include <algorithm>
#include <cmath>

namespace vireo {

void ViewTransform::SetImageSize(int width, int height)
{
    imageWidth_ = std::max(0, width);
    imageHeight_ = std::max(0, height);
    ClampOffset();
}

void ViewTransform::SetViewportSize(int width, int height)
{
    viewportWidth_ = std::max(0, width);
    viewportHeight_ = std::max(0, height);
    ClampOffset();
}

void ViewTransform::SetZoom(double zoom)
{
    zoom_ = std::clamp(zoom, MinZoom, MaxZoom);
    ClampOffset();
}

int ViewTransform::ZoomedWidth() const { return static_cast<int>(std::lround(imageWidth_ * zoom_ / 100.0)); }
int ViewTransform::ZoomedHeight() const { return static_cast<int>(std::lround(imageHeight_ * zoom_ / 100.0)); }
// Zero when the zoomed image fits the viewport, so ClampOffset pins the offset to 0 on that axis;
// e.g. a 1000 px image at 50% in a 400 px view allows 500 - 400 = 100.
int ViewTransform::MaxOffsetX() const { return std::max(0, ZoomedWidth() - viewportWidth_); }
int ViewTransform::MaxOffsetY() const { return std::max(0, ZoomedHeight() - viewportHeight_); }

void ViewTransform::SetOffset(int x, int y)
{
    offsetX_ = x;
    offsetY_ = y;
    ClampOffset();
}

void ViewTransform::ClampOffset()
{
    offsetX_ = std::clamp(offsetX_, 0, MaxOffsetX());
    offsetY_ = std::clamp(offsetY_, 0, MaxOffsetY());
}

double ViewTransform::OriginX() const
{
    const int zw = ZoomedWidth();
    // Integer division: a spare width of 101 px puts the image at 50, not 50.5.
    return zw < viewportWidth_ ? (viewportWidth_ - zw) / 2 : -offsetX_;
}

double ViewTransform::OriginY() const
{
    const int zh = ZoomedHeight();
    return zh < viewportHeight_ ? (viewportHeight_ - zh) / 2 : -offsetY_;
}

double ViewTransform::ClientToImageXF(double x) const { return (x - OriginX()) * 100.0 / zoom_; }
double ViewTransform::ClientToImageYF(double y) const { return (y - OriginY()) * 100.0 / zoom_; }
int ViewTransform::ClientToImageX(double x) const { return static_cast<int>(std::floor(ClientToImageXF(x))); }
int ViewTransform::ClientToImageY(double y) const { return static_cast<int>(std::floor(ClientToImageYF(y))); }
double ViewTransform::ImageToClientX(double x) const { return OriginX() + x * zoom_ / 100.0; }
double ViewTransform::ImageToClientY(double y) const { return OriginY() + y * zoom_ / 100.0; }

double ViewTransform::FitZoom() const
{
    if (imageWidth_ <= 0 || imageHeight_ <= 0 || viewportWidth_ <= 0 || viewportHeight_ <= 0)
        return 0.0;
    // The smaller ratio wins so that both sides fit: 1600 x 600 in an 800 x 600 view gives min(50,
    // 100) = 50.
    return std::min(viewportWidth_ * 100.0 / imageWidth_, viewportHeight_ * 100.0 / imageHeight_);
}

void ViewTransform::ZoomAbout(double zoom, double x, double y)
{
    // The image point is taken before the zoom changes, because the mapping depends on the old
    // zoom and origin; e.g. going from 100% to 200% in a 400 px wide view, image x 150 ends at
    // offset 150 * 2 - 200 = 100.
    const double ix = ClientToImageXF(x);
    const double iy = ClientToImageYF(y);
    SetZoom(zoom);
    offsetX_ = static_cast<int>(std::lround(ix * zoom_ / 100.0 - viewportWidth_ / 2.0));
    offsetY_ = static_cast<int>(std::lround(iy * zoom_ / 100.0 - viewportHeight_ / 2.0));
    ClampOffset();
}

void ViewTransform::CentreBox(int x1, int y1, int w, int h)
{
    const auto zoomed = [this](double v) { return static_cast<int>(std::lround(v * zoom_ / 100.0)); };
    // E.g. at 200% in a 400 px view, a box at x1 = 50 that is 100 wide gives 100 - (400 - 200) / 2
    // = 0.
    offsetX_ = zoomed(x1) - (viewportWidth_ - zoomed(w)) / 2;
    offsetY_ = zoomed(y1) - (viewportHeight_ - zoomed(h)) / 2;
    ClampOffset();
}

double ZoomStepDown(double zoom)
{
    // Finds the first step from index 1 on that is not below the zoom and returns the one before
    // it: 100 gives 70, and 5 gives 5.
    std::size_t i = 1;
    while (i < ZoomSteps.size() && ZoomSteps[i] < zoom)
        ++i;
    if (i == ZoomSteps.size())
        i = ZoomSteps.size() - 1;
    return ZoomSteps[i - 1];
}

double ZoomStepUp(double zoom)
{
    // Walks down to the last step that is not above the zoom and returns the one after it: 100
    // gives 150, 120 gives 150, and 2000 gives 2000.
    int i = static_cast<int>(ZoomSteps.size()) - 2;
    while (i >= 0 && ZoomSteps[static_cast<std::size_t>(i)] > zoom)
        --i;
    if (i < 0)
        i = 0;
    return ZoomSteps[static_cast<std::size_t>(i) + 1];
}

// nearbyint follows the current rounding mode, which by default rounds halves to even: 12.5 gives
// 12.
int RoundZoom(double zoom) { return static_cast<int>(std::nearbyint(zoom)); }

} // namespace vireo
