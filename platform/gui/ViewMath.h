// The geometry of an image view: zoom, scroll position and the mapping between the view's
// client pixels and image pixels. No window is needed, so the rules can be tested alone.
#pragma once

#include <array>
#include <cstdint>

namespace vireo {

// Zoom is in percent. The scroll offset is in zoomed pixels; an image smaller than the view
// (at the current zoom) is centred and cannot scroll on that axis.
class ViewTransform {
public:
    static constexpr double MinZoom = 0.01;
    static constexpr double MaxZoom = 100000.0;

    void SetImageSize(int width, int height);
    void SetViewportSize(int width, int height);
    [[nodiscard]] int ImageWidth() const { return imageWidth_; }
    [[nodiscard]] int ImageHeight() const { return imageHeight_; }
    [[nodiscard]] int ViewportWidth() const { return viewportWidth_; }
    [[nodiscard]] int ViewportHeight() const { return viewportHeight_; }

    [[nodiscard]] double Zoom() const { return zoom_; }
    // Keeps the image point at the top-left of the view where it can; the offset is clamped.
    void SetZoom(double zoom);

    // Width and height of the whole image at the current zoom, in client pixels.
    [[nodiscard]] int ZoomedWidth() const;
    [[nodiscard]] int ZoomedHeight() const;

    [[nodiscard]] int OffsetX() const { return offsetX_; }
    [[nodiscard]] int OffsetY() const { return offsetY_; }
    [[nodiscard]] int MaxOffsetX() const;
    [[nodiscard]] int MaxOffsetY() const;
    void SetOffset(int x, int y);

    // Client position of the image's top-left corner.
    [[nodiscard]] double OriginX() const;
    [[nodiscard]] double OriginY() const;

    // Image column (row) under a client x (y): negative left of (above) the image, at least
    // the width (height) right of (below) it.
    [[nodiscard]] int ClientToImageX(double x) const;
    [[nodiscard]] int ClientToImageY(double y) const;
    // The same without rounding down to a pixel.
    [[nodiscard]] double ClientToImageXF(double x) const;
    [[nodiscard]] double ClientToImageYF(double y) const;
    [[nodiscard]] double ImageToClientX(double x) const;
    [[nodiscard]] double ImageToClientY(double y) const;

    // The zoom at which the whole image fits the view; 0 for an empty image or view.
    [[nodiscard]] double FitZoom() const;

    // Sets the zoom and scrolls so that the image point that lay under the client position
    // (x, y) comes to the centre of the view.
    void ZoomAbout(double zoom, double x, double y);

    // Scrolls so that the image box starting at (x1, y1), w x h pixels, is centred.
    void CentreBox(int x1, int y1, int w, int h);

private:
    void ClampOffset();
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
    double zoom_ = 100.0;
    int offsetX_ = 0;
    int offsetY_ = 0;
};

// Zoom percentages of the keypad's plus and minus keys.
inline constexpr std::array<std::int16_t, 17> ZoomSteps = {5,   7,   10,  15,  20,  30,   50,   70,  100,
                                                           150, 200, 300, 500, 700, 1000, 1500, 2000};
// The next smaller and larger step for a zoom, as the keypad keys choose them.
[[nodiscard]] double ZoomStepDown(double zoom);
[[nodiscard]] double ZoomStepUp(double zoom);

// Rounds to the nearest integer, halves to even.
[[nodiscard]] int RoundZoom(double zoom);

} // namespace vireo
