/*
 * Draws a Bitmap in a scrolling viewport at the zoom and offset held by transform_, and turns
 * mouse input into panning, zooming and box, ellipse, polygon or magic-wand selections. transform_
 * and the scroll bars mirror each other: code changes zoom or offset in transform_ and then
 * SyncScrollBars writes ranges and values to the bars, while scrolling by the user flows back
 * through scrollContentsBy. ViewMoved repaints and emits viewChanged; Update counts a new
 * generation_, which invalidates the reduced copy and the filtered cache DrawImage keeps. fitting_
 * keeps the zoom at FitZoom across resizes and new images until SetZoom without keepFitting,
 * ZoomAt or SetView clears it.
 */
#include "ImageView.h"

#include "Clipboard.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace vireo {

namespace {

// A Bgr24 bitmap is wrapped around its own bits without copying, so the QImage is only usable
// while that buffer lives; this is why the filtered cache stores a copy() of a local bitmap. Other
// formats go through Clipboard::ToQImage.
QImage ImageOf(const Bitmap& bitmap)
{
    if (bitmap.IsEmpty())
        return {};
    if (bitmap.Format() == PixelFormat::Bgr24)
        return QImage(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.Stride(), QImage::Format_BGR888);
    return Clipboard::ToQImage(bitmap);
}

// Below this many pixels the whole image is drawn directly at every zoom.
constexpr qint64 kReducedDrawingPixels = 8'000'000;

// Every step-th pixel of every step-th row, starting with the first: the pixels nearest
// drawing picks when it shrinks the image by that factor.
QImage Subsampled(const Bitmap& bitmap, int step)
{
    // Sizes round up so a last partial block still gets a pixel: width 10 with step 4 gives 3
    // columns, taken from x 0, 4 and 8.
    const int w = (bitmap.Width() + step - 1) / step, h = (bitmap.Height() + step - 1) / step;
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y * step);
        auto* target = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Three bytes per pixel in blue, green, red order; DrawImage calls this only for Bgr24
            // bitmaps.
            const std::uint8_t* bgr = row + std::size_t(x) * step * 3;
            target[x] = qRgb(bgr[2], bgr[1], bgr[0]);
        }
    }
    return out;
}

QPixmap ChessboardTile(const QColor& colour)
{
    constexpr int square = 8;
    QPixmap tile(2 * square, 2 * square);
    tile.fill(colour);
    QPainter p(&tile);
    // Light backgrounds get a darker square, near-black ones a lighter square, so the pattern
    // stays visible; the 16 by 16 tile with two diagonal dark squares repeats into a chessboard.
    const QColor dark = colour.lightness() > 40 ? colour.darker(112) : colour.lighter(160);
    p.fillRect(0, 0, square, square, dark);
    p.fillRect(square, square, square, square, dark);
    return tile;
}

QPixmap MagnifierPixmap()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Each stroke is drawn first in wide white and then in narrower black over it, so lens and
    // handle show on light and dark images alike; the lens centre (12, 12) is the hotspot
    // CursorFor gives.
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(29, 29));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(29, 29));
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(255, 255, 255, 90));
    p.drawEllipse(QPointF(12, 12), 8, 8);
    return pm;
}

} // namespace

ImageView::ImageView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("ImageEnView1"));
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole viewport itself, so Qt need not erase it first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(FilterDelayMs);
    // When the single-shot filter timer fires, the viewport repaints and DrawImage, seeing the
    // timer no longer active, draws the filtered image.
    connect(&filterTimer_, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    SetViewCursor(ViewCursor::Select);
    transform_.SetViewportSize(viewport()->width(), viewport()->height());
}

void ImageView::SetBitmap(Bitmap bitmap)
{
    // Only a size change resets the unfinished polygon, the drag, the selection and the scroll
    // ranges, and reapplies fitting; a same-size bitmap keeps the selection.
    const bool resized = bitmap.Width() != bitmap_.Width() || bitmap.Height() != bitmap_.Height();
    bitmap_ = std::move(bitmap);
    if (resized) {
        polygon_.clear();
        drag_ = Drag::None;
        if (HasSelection())
            Deselect();
        transform_.SetImageSize(bitmap_.Width(), bitmap_.Height());
        SyncScrollBars();
        if (fitting_)
            ApplyFitZoom();
    }
    Update();
}

void ImageView::Update()
{
    // Each new generation tells the reduced copy and the filtered cache that the pixels changed
    // even when size and zoom did not.
    ++generation_;
    viewport()->update();
}

void ImageView::ImageChange()
{
    Update();
    emit imageChanged();
}

void ImageView::SetZoom(double zoom, bool keepFitting)
{
    const bool wasFitting = fitting_;
    fitting_ = fitting_ && keepFitting;
    // The comparison uses transform_'s zoom after setting it, so a request that leaves the zoom as
    // it was causes no scroll sync, repaint or move signal.
    const double before = transform_.Zoom();
    transform_.SetZoom(zoom);
    if (transform_.Zoom() == before) {
        if (wasFitting != fitting_)
            emit viewChanged();  // the same zoom, no longer fitting
        return;
    }
    SyncScrollBars();
    ViewMoved();
}

void ImageView::ZoomAt(double zoom, int x, int y)
{
    fitting_ = false;
    transform_.ZoomAbout(zoom, x, y);
    SyncScrollBars();
    ViewMoved();
}

double ImageView::FitZoom() const
{
    // Computed on a copy of transform_ with maximumViewportSize, the area without scroll bars, so
    // the live transform is untouched and the fit does not shrink for bars the fitted image would
    // not need.
    ViewTransform whole = transform_;
    const QSize area = maximumViewportSize();
    whole.SetViewportSize(area.width(), area.height());
    return whole.FitZoom();
}

void ImageView::Fit()
{
    if (bitmap_.IsEmpty())
        return;
    // If ApplyFitZoom changed the zoom, SetZoom has already emitted viewChanged through ViewMoved;
    // otherwise the signal is sent only when fitting has just been switched on.
    const bool wasFitting = std::exchange(fitting_, true);
    if (!ApplyFitZoom() && !wasFitting)
        emit viewChanged();  // the same zoom, now fitting
}

// Returns whether the zoom changed; a non-positive fit zoom is ignored. When it returns true,
// SetZoom has already synced the bars and repainted, which resizeEvent relies on.
bool ImageView::ApplyFitZoom()
{
    if (bitmap_.IsEmpty())
        return false;
    const double zoom = FitZoom();
    const double before = Zoom();
    if (zoom > 0)
        SetZoom(zoom, true);
    return Zoom() != before;
}

void ImageView::CentreBox(int x1, int y1, int w, int h)
{
    transform_.CentreBox(x1, y1, w, h);
    SyncScrollBars();
    ViewMoved();
}

void ImageView::SetView(double zoom, int offsetX, int offsetY)
{
    fitting_ = false;  // it follows another view now
    const double zoomBefore = transform_.Zoom();
    const int xBefore = transform_.OffsetX(), yBefore = transform_.OffsetY();
    transform_.SetZoom(zoom);
    // The scroll range follows the zoom (scroll bars may come or go) before the offset is set.
    SyncScrollBars();
    transform_.SetOffset(offsetX, offsetY);
    // The second sync copies the offset now held by transform_ into the scroll bar values.
    SyncScrollBars();
    if (transform_.Zoom() != zoomBefore || transform_.OffsetX() != xBefore || transform_.OffsetY() != yBefore)
        ViewMoved();
}

void ImageView::SetMarker(std::optional<QPoint> pixel)
{
    // An unchanged marker causes no repaint.
    if (marker_ == pixel)
        return;
    marker_ = pixel;
    viewport()->update();
}

QSize ImageView::IdealSize() const
{
    // The zoomed image plus the frame on both sides, with no room reserved for scroll bars.
    return QSize(transform_.ZoomedWidth() + 2 * frameWidth(), transform_.ZoomedHeight() + 2 * frameWidth());
}

void ImageView::SetSelection(Selection selection)
{
    selection_ = std::move(selection);
    // The outline is built once per selection change, so paintEvent does not rebuild a pixel-run
    // outline on every repaint.
    selectionOutline_ = OutlineOf(selection_);
    viewport()->update();
    emit selectionChanged();
}

void ImageView::Deselect() { SetSelection(Selection{}); }

std::optional<BoxRect> ImageView::SelectingBox() const
{
    if (drag_ == Drag::Box) {
        // During a box drag, the inclusive pixel rectangle between the press pixel and the current
        // pixel, in either drag direction.
        const QRect r = QRect(dragStartPixel_, dragCurrentPixel_).normalized();
        return BoxRect{r.left(), r.top(), r.right(), r.bottom()};
    }
    if (polygon_.empty())
        return std::nullopt;
    // The pixels whose centres the outline drawn so far can enclose.
    double x1 = polygonCursor_.x(), y1 = polygonCursor_.y(), x2 = x1, y2 = y1;
    for (const PointF& v : polygon_) {
        x1 = std::min(x1, v.x);
        y1 = std::min(y1, v.y);
        x2 = std::max(x2, v.x);
        y2 = std::max(y2, v.y);
    }
    // Floor of the minimum and ceiling of the maximum minus one: vertices spanning x 2.5 to 7.0
    // give pixel columns 2 through 6.
    return BoxRect{int(std::floor(x1)), int(std::floor(y1)), int(std::ceil(x2)) - 1, int(std::ceil(y2)) - 1};
}

void ImageView::SetMouseInteract(MouseInteract mode)
{
    mouseInteract_ = mode;
    // Changing the mode abandons any drag and any unfinished polygon.
    drag_ = Drag::None;
    polygon_.clear();
    viewport()->update();
}

void ImageView::SetViewCursor(ViewCursor cursor)
{
    cursor_ = cursor;
    viewport()->setCursor(CursorFor(cursor));
}

QCursor ImageView::CursorFor(ViewCursor cursor)
{
    switch (cursor) {
    case ViewCursor::Select: return QCursor(Qt::CrossCursor);
    case ViewCursor::Hand: return QCursor(Qt::OpenHandCursor);
    case ViewCursor::Zoom: {
        // Built on the first use of the zoom cursor and reused afterwards.
        static const QPixmap magnifier = MagnifierPixmap();
        return QCursor(magnifier, 12, 12);
    }
    }
    // Reached only by a value outside the listed cursors.
    return QCursor(Qt::ArrowCursor);
}

void ImageView::SetZoomFilter(ZoomFilter filter)
{
    zoomFilter_ = filter;
    viewport()->update();
}

void ImageView::SetDelayZoomFilter(bool delay)
{
    delayZoomFilter_ = delay;
    // With the delay off, DrawImage ignores the timer, so a pending one is stopped instead of
    // causing an extra repaint.
    if (!delay)
        filterTimer_.stop();
    viewport()->update();
}

void ImageView::SetBackgroundColor(const QColor& colour)
{
    background_ = colour;
    viewport()->update();
}

void ImageView::SetBackgroundStyle(BackgroundStyle style)
{
    backgroundStyle_ = style;
    viewport()->update();
}

void ImageView::SyncScrollBars()
{
    // Setting ranges and values on the bars can call scrollContentsBy; syncing_ makes that call
    // return early so transform_ is not overwritten with values from a half-updated bar.
    syncing_ = true;
    // The viewport once the scroll bars that the zoomed image needs are shown.
    const QSize whole = maximumViewportSize();
    const int zw = transform_.ZoomedWidth(), zh = transform_.ZoomedHeight();
    const int barH = horizontalScrollBar()->sizeHint().height();
    const int barV = verticalScrollBar()->sizeHint().width();
    int w = whole.width(), h = whole.height();
    // One bar can make the other necessary: a 500 by 400 viewport with a 600 by 390 image needs a
    // horizontal bar, and with a 17-pixel bar the remaining height 383 is below 390, so a vertical
    // bar follows.
    bool needH = zw > w, needV = zh > h;
    if (needH && !needV)
        needV = zh > h - barH;
    if (needV && !needH)
        needH = zw > w - barV;
    if (needH)
        h -= barH;
    if (needV)
        w -= barV;
    // transform_ gets the space left after the bars, never negative.
    transform_.SetViewportSize(std::max(0, w), std::max(0, h));
    horizontalScrollBar()->setRange(0, transform_.MaxOffsetX());
    verticalScrollBar()->setRange(0, transform_.MaxOffsetY());
    horizontalScrollBar()->setPageStep(std::max(1, w));
    verticalScrollBar()->setPageStep(std::max(1, h));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    // Values are set after the ranges so the bars do not clamp them to the old range.
    horizontalScrollBar()->setValue(transform_.OffsetX());
    verticalScrollBar()->setValue(transform_.OffsetY());
    syncing_ = false;
}

void ImageView::ViewMoved()
{
    // Each move restarts the single-shot timer, so the filtered drawing happens only once moves
    // pause for FilterDelayMs; until then DrawImage draws unfiltered.
    if (delayZoomFilter_ && zoomFilter_ != ZoomFilter::None)
        filterTimer_.start();
    viewport()->update();
    emit viewChanged();
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // When the fit zoom changed, SetZoom has already synced and repainted. Otherwise the new
    // viewport size may narrow the scroll range and move the offset, and only an actual offset
    // change counts as a view move.
    if (fitting_ && ApplyFitZoom())
        return;
    const int ox = transform_.OffsetX(), oy = transform_.OffsetY();
    SyncScrollBars();
    if (ox != transform_.OffsetX() || oy != transform_.OffsetY())
        ViewMoved();
    else
        viewport()->update();
}

void ImageView::scrollContentsBy(int, int)
{
    if (syncing_)
        return;
    // The scroll deltas are not used; the offset is read whole from the bar values.
    transform_.SetOffset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    ViewMoved();
}

QTransform ImageView::ImageToClient() const
{
    // The zoom is a percentage: 200 gives a scale of 2, with the image origin as the translation.
    const double s = transform_.Zoom() / 100.0;
    return QTransform(s, 0, 0, s, transform_.OriginX(), transform_.OriginY());
}

QPointF ImageView::ToImage(const QPointF& client) const
{
    return {transform_.ClientToImageXF(client.x()), transform_.ClientToImageYF(client.y())};
}

QPoint ImageView::ClampedPixel(const QPointF& client) const
{
    // Pixels are clamped to the image, so a drag that leaves the image ends on an edge pixel;
    // std::max keeps the clamp bounds ordered when the bitmap is empty.
    const int x = std::clamp(transform_.ClientToImageX(client.x()), 0, std::max(0, bitmap_.Width() - 1));
    const int y = std::clamp(transform_.ClientToImageY(client.y()), 0, std::max(0, bitmap_.Height() - 1));
    return {x, y};
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QRect all = viewport()->rect();
    if (backgroundStyle_ == BackgroundStyle::Chessboard)
        p.fillRect(all, QBrush(ChessboardTile(background_)));
    else
        p.fillRect(all, background_);
    if (bitmap_.IsEmpty())
        return;
    const QRectF imageRect(transform_.OriginX(), transform_.OriginY(), transform_.ZoomedWidth(),
                           transform_.ZoomedHeight());
    // toAlignedRect rounds outward to whole client pixels, and the intersection limits drawing to
    // the part inside the viewport.
    const QRect visible = imageRect.toAlignedRect() & all;
    if (!visible.isEmpty())
        DrawImage(p, visible);
    DrawSelection(p);
    DrawMarker(p);
}

void ImageView::DrawMarker(QPainter& p)
{
    if (!marker_)
        return;
    // The pixel's square, at least a few screen pixels wide, in white inside black.
    const QRectF pixel = ImageToClient().mapRect(QRectF(marker_->x(), marker_->y(), 1, 1));
    const QPointF centre = pixel.center();
    // The half-side is at least 3 plus 1.5 for the pens: a 1-pixel-wide square at zoom 100 gives
    // half 4.5, a 9-pixel box; at zoom 1000 a 10-pixel square gives half 6.5.
    const double half = std::max(pixel.width() / 2.0, 3.0) + 1.5;
    const QRectF box(centre.x() - half, centre.y() - half, 2 * half, 2 * half);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    // A 3-pixel black pen and then a 1-pixel white pen on the same rectangle give a white line
    // edged in black, visible on any colour.
    p.setPen(QPen(Qt::black, 3));
    p.drawRect(box);
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(box);
}

void ImageView::DrawImage(QPainter& p, const QRect& visible)
{
    const double zoom = transform_.Zoom();
    // The visible client rectangle mapped back to image coordinates: at zoom 200, 400 visible
    // client pixels cover 200 image pixels.
    const QRectF source(transform_.ClientToImageXF(visible.left()), transform_.ClientToImageYF(visible.top()),
                        visible.width() * 100.0 / zoom, visible.height() * 100.0 / zoom);
    // Filtering needs a filter, a zoom other than 100, a Bgr24 bitmap and no pending delay timer.
    const bool filtered = zoomFilter_ != ZoomFilter::None && zoom != 100.0 && bitmap_.Format() == PixelFormat::Bgr24 &&
                          !(delayZoomFilter_ && filterTimer_.isActive());
    if (!filtered) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Zoomed out to half or less, a large image is drawn from a reduced copy kept until the
        // image or the zoom step changes: each repaint then reads a few pixels per screen pixel
        // instead of the whole picture, and the window stays responsive.
        const int step = int(100.0 / zoom);
        if (step >= 2 && bitmap_.Format() == PixelFormat::Bgr24 &&
            qint64(bitmap_.Width()) * bitmap_.Height() >= kReducedDrawingPixels) {
            // The reduced copy is rebuilt when missing, when the step changes or when the image
            // has changed since it was taken.
            if (reduced_.image.isNull() || reduced_.step != step || reduced_.generation != generation_)
                reduced_ = ReducedCopy{Subsampled(bitmap_, step), step, generation_};
            // Reduced pixel (i, j) stands for image pixel (i * step, j * step), so the source
            // rectangle is divided by the step.
            const QRectF reducedSource(source.x() / step, source.y() / step, source.width() / step,
                                       source.height() / step);
            p.drawImage(QRectF(visible), reduced_.image, reducedSource);
            return;
        }
        // Clearing releases the reduced copy once drawing no longer uses it.
        reduced_ = {};
        p.drawImage(QRectF(visible), ImageOf(bitmap_), source);
        return;
    }
    // The cache is keyed on the visible rectangle, zoom, offset, generation and filter; panning by
    // a single pixel resamples the visible area.
    if (cache_.image.isNull() || cache_.visible != visible || cache_.zoom != zoom ||
        cache_.offsetX != transform_.OffsetX() || cache_.offsetY != transform_.OffsetY() ||
        cache_.generation != generation_ || cache_.filter != zoomFilter_) {
        // The result has exactly the visible size, so it is drawn at the top-left corner without
        // further scaling.
        const Bitmap drawn = ResampleArea(bitmap_, source.x(), source.y(), source.width(), source.height(),
                                          visible.width(), visible.height(), zoomFilter_);
        cache_ = FilteredCache{ImageOf(drawn).copy(), visible, zoom, transform_.OffsetX(), transform_.OffsetY(),
                               generation_, zoomFilter_};
    }
    p.drawImage(visible.topLeft(), cache_.image);
}

QPainterPath ImageView::OutlineOf(const Selection& s) const
{
    QPainterPath path;
    if (s.IsEmpty())
        return path;
    const BoxRect& b = s.Box();
    // A Rectangle whose every box pixel is selected becomes one rectangle; the pixel count tells
    // it from a rectangle with pixels missing.
    if (s.Shape() == SelectionShape::Rectangle && s.PixelCount() == b.Width() * b.Height()) {
        path.addRect(QRectF(b.x1, b.y1, b.Width(), b.Height()));
        return path;
    }
    // A polygon with at least three vertices is drawn from its vertices, in image coordinates.
    if (s.Shape() == SelectionShape::Polygon && s.Vertices().size() >= 3) {
        QPolygonF polygon;
        for (const PointF& v : s.Vertices())
            polygon << QPointF(v.x, v.y);
        path.addPolygon(polygon);
        path.closeSubpath();
        return path;
    }
    // Any other shape: the boundary between selected and unselected pixels, in runs.
    for (int y = b.y1; y <= b.y2 + 1; ++y) {
        int start = -1;
        for (int x = b.x1; x <= b.x2 + 1; ++x) {
            const bool edge = x <= b.x2 && s.Contains(x, y) != s.Contains(x, y - 1);
            if (edge && start < 0)
                start = x;
            if (!edge && start >= 0) {
                path.moveTo(start, y);
                path.lineTo(x, y);
                start = -1;
            }
        }
    }
    // Vertical edges lie between column x - 1 and column x, found the same way column by column.
    for (int x = b.x1; x <= b.x2 + 1; ++x) {
        int start = -1;
        for (int y = b.y1; y <= b.y2 + 1; ++y) {
            const bool edge = y <= b.y2 && s.Contains(x, y) != s.Contains(x - 1, y);
            if (edge && start < 0)
                start = y;
            if (!edge && start >= 0) {
                path.moveTo(x, start);
                path.lineTo(x, y);
                start = -1;
            }
        }
    }
    return path;
}

void ImageView::DrawSelection(QPainter& p)
{
    QPainterPath path;
    // A box drag shows first, then an unfinished polygon, then the stored outline.
    if (drag_ == Drag::Box) {
        const QRect r = QRect(dragStartPixel_, dragCurrentPixel_).normalized();
        const QRectF box(r.left(), r.top(), r.width(), r.height());
        if (mouseInteract_ & miSelectCircle)
            path.addEllipse(box);
        else
            path.addRect(box);
    } else if (!polygon_.empty()) {
        QPolygonF line;
        for (const PointF& v : polygon_)
            line << QPointF(v.x, v.y);
        // The unfinished polygon ends at the pointer and is left open.
        line << polygonCursor_;
        path.addPolygon(line);
    } else if (HasSelection()) {
        path = selectionOutline_;
    }
    if (path.isEmpty())
        return;
    // The path is in image coordinates and is mapped to client coordinates at the current zoom and
    // offset.
    const QPainterPath mapped = ImageToClient().map(path);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    // Width-0 pens stay one screen pixel wide at every zoom; black dashes over a white line show
    // on any background.
    QPen white(Qt::white, 0);
    p.setPen(white);
    p.drawPath(mapped);
    QPen dashes(Qt::black, 0, Qt::DashLine);
    p.setPen(dashes);
    p.drawPath(mapped);
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // Reset on every press; the release uses it to tell a click from a drag.
    dragMoved_ = false;
    if (event->button() == Qt::RightButton) {
        // The right button only zooms out, and only in zoom mode.
        if (mouseInteract_ & miZoom)
            ZoomAt(ZoomStepDown(Zoom()), int(pos.x()), int(pos.y()));
        return;
    }
    if (event->button() != Qt::LeftButton || bitmap_.IsEmpty())
        return;
    // The mode flags are tested in this order and the first match wins. Zoom mode also starts a
    // pan: a left click that does not move zooms in when released.
    if (mouseInteract_ & (miZoom | miScroll)) {
        drag_ = Drag::Pan;
        panStart_ = pos.toPoint();
        panStartOffset_ = QPoint(transform_.OffsetX(), transform_.OffsetY());
        if (!(mouseInteract_ & miZoom))
            viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (mouseInteract_ & (miSelect | miSelectCircle)) {
        drag_ = Drag::Box;
        dragStartPixel_ = dragCurrentPixel_ = ClampedPixel(pos);
        emit selecting();
        return;
    }
    if (mouseInteract_ & miSelectPolygon) {
        const QPointF at = ToImage(pos);
        // Vertices are kept in fractional image coordinates clamped to the image's edges, so a
        // polygon can reach the border exactly.
        const PointF v{std::clamp(at.x(), 0.0, double(bitmap_.Width())), std::clamp(at.y(), 0.0, double(bitmap_.Height()))};
        if (polygon_.size() >= 3) {
            const QPointF first(transform_.ImageToClientX(polygon_.front().x), transform_.ImageToClientY(polygon_.front().y));
            // The closing test is in client pixels: a click within 4 screen pixels of the first
            // vertex closes a polygon of at least 3 vertices at any zoom.
            if (QLineF(first, pos).length() <= 4.0) {
                FinishPolygon();
                return;
            }
        }
        polygon_.push_back(v);
        polygonCursor_ = QPointF(v.x, v.y);
        emit selecting();
        viewport()->update();
        return;
    }
    if (mouseInteract_ & miSelectMagicWand) {
        const int x = transform_.ClientToImageX(pos.x()), y = transform_.ClientToImageY(pos.y());
        // A click outside the image clears the selection.
        if (x >= 0 && y >= 0 && x < bitmap_.Width() && y < bitmap_.Height())
            SetSelection(Selection::MagicWand(bitmap_, x, y, WandTolerance));
        else
            Deselect();
    }
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // Reported in client coordinates, floored.
    emit mouseMoved(int(std::floor(pos.x())), int(std::floor(pos.y())));
    switch (drag_) {
    case Drag::Box:
        dragCurrentPixel_ = ClampedPixel(pos);
        emit selecting();
        // Once the current pixel has differed from the press pixel, the drag counts as moved even
        // if it returns.
        dragMoved_ = dragMoved_ || dragCurrentPixel_ != dragStartPixel_;
        viewport()->update();
        break;
    case Drag::Pan: {
        const QPoint delta = pos.toPoint() - panStart_;
        // A pan starts only after 3 pixels of Manhattan distance, so a slightly shaky zoom click
        // still counts as a click; after that the offset follows the pointer from the offset at
        // the press.
        if (delta.manhattanLength() >= 3)
            dragMoved_ = true;
        if (dragMoved_) {
            transform_.SetOffset(panStartOffset_.x() - delta.x(), panStartOffset_.y() - delta.y());
            SyncScrollBars();
            ViewMoved();
        }
        break;
    }
    case Drag::None:
        // Between clicks, the polygon's last segment follows the pointer.
        if (!polygon_.empty()) {
            const QPointF at = ToImage(pos);
            polygonCursor_ = QPointF(std::clamp(at.x(), 0.0, double(bitmap_.Width())),
                                     std::clamp(at.y(), 0.0, double(bitmap_.Height())));
            emit selecting();
            viewport()->update();
        }
        break;
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Drag drag = drag_;
    // drag_ is cleared before the selection is set, so the repaint SetSelection schedules draws
    // the stored outline rather than the rubber band.
    drag_ = Drag::None;
    if (drag == Drag::Box) {
        // A click without movement clears the selection.
        if (!dragMoved_) {
            Deselect();
            return;
        }
        const QPoint a = dragStartPixel_, b = dragCurrentPixel_;
        // The shape spans the inclusive press and current pixels.
        SetSelection((mouseInteract_ & miSelectCircle) ? Selection::Ellipse(a.x(), a.y(), b.x(), b.y())
                                                       : Selection::Rectangle(a.x(), a.y(), b.x(), b.y()));
    } else if (drag == Drag::Pan) {
        // Restores the cursor the view set, replacing the closed hand.
        SetViewCursor(cursor_);
        if (!dragMoved_ && (mouseInteract_ & miZoom)) {
            const QPointF pos = event->position();
            // Shift zooms out, otherwise in, centred on the released point.
            const double zoom = (event->modifiers() & Qt::ShiftModifier) ? ZoomStepDown(Zoom()) : ZoomStepUp(Zoom());
            ZoomAt(zoom, int(pos.x()), int(pos.y()));
        }
    }
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair has already added its vertex through mousePressEvent; the double
    // click then finishes the polygon. Otherwise the double click acts as another press.
    if ((mouseInteract_ & miSelectPolygon) && event->button() == Qt::LeftButton && polygon_.size() >= 3) {
        FinishPolygon();
        return;
    }
    mousePressEvent(event);
}

void ImageView::FinishPolygon()
{
    std::vector<PointF> vertices = std::move(polygon_);
    // The moved-from vector is cleared so polygon_ is known to be empty.
    polygon_.clear();
    // The finished polygon is clipped to the image size.
    SetSelection(Selection::Polygon(std::move(vertices)).ClippedTo(bitmap_.Width(), bitmap_.Height()));
}

void ImageView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // Without Ctrl the wheel scrolls as usual.
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // 120 units make one notch; smaller high-resolution deltas give 0 steps and are ignored, and
    // each event zooms one step whatever its size.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0)
        return;
    const QPointF pos = event->position();
    // The image point under the pointer, taken before the zoom changes.
    const double ix = transform_.ClientToImageXF(pos.x()), iy = transform_.ClientToImageYF(pos.y());
    const double zoom = steps > 0 ? ZoomStepUp(Zoom()) : ZoomStepDown(Zoom());
    transform_.SetZoom(zoom);
    // The new offset puts that image point back under the pointer: image x 100 at client x 50,
    // zoomed to 200, gives offset 100 * 200 / 100 - 50 = 150.
    transform_.SetOffset(int(std::lround(ix * zoom / 100.0 - pos.x())), int(std::lround(iy * zoom / 100.0 - pos.y())));
    SyncScrollBars();
    ViewMoved();
    event->accept();
}

void ImageView::keyPressEvent(QKeyEvent* event)
{
    // Every key is reported first, before the view's own handling.
    emit keyDown(event);
    // Escape abandons an unfinished polygon.
    if (event->key() == Qt::Key_Escape && !polygon_.empty()) {
        polygon_.clear();
        emit selecting();
        viewport()->update();
    }
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Plain scroll keys go to the base class; their keypad forms and all other keys are
        // accepted and not passed on.
        if (!keypad) {
            QAbstractScrollArea::keyPressEvent(event);
            break;
        }
        [[fallthrough]];
    default:
        // The view's keys stay with the view; the document window sees only its own.
        event->accept();
        break;
    }
}

void ImageView::contextMenuEvent(QContextMenuEvent* event)
{
    // Only the global position is sent; the receiver shows any menu.
    emit contextMenuRequested(event->globalPos());
    event->accept();
}

} // namespace vireo
