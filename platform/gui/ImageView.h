// The image view: shows a document's image at any zoom over a chessboard of its background
// colour, scrolls, draws the zoomed image with one of the seven resampling filters (at once,
// or after a short pause when filtering is delayed), and lets the mouse select, zoom and pan.
#pragma once

#include "Bitmap.h"
#include "Selection.h"
#include "ViewMath.h"
#include "ZoomFilter.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFlags>
#include <QPainterPath>
#include <QTimer>

#include <optional>
#include <vector>

namespace vireo {

// What the mouse does in the view.
enum MouseInteractItem {
    miSelect = 0x01,
    miSelectPolygon = 0x02,
    miSelectCircle = 0x04,
    miSelectMagicWand = 0x08,
    miScroll = 0x10,
    miZoom = 0x20,
};
Q_DECLARE_FLAGS(MouseInteract, MouseInteractItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(MouseInteract)

enum class ViewCursor { Select, Hand, Zoom };

enum class BackgroundStyle { Solid, Chessboard };

class ImageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    // The image, read and written in place; call Update() after changing pixels and
    // ImageChange() once a change is complete.
    [[nodiscard]] Bitmap& IEBitmap() { return bitmap_; }
    [[nodiscard]] const Bitmap& IEBitmap() const { return bitmap_; }
    // Replaces the image. A new size removes the selection and rescales the scroll range.
    void SetBitmap(Bitmap bitmap);
    // Repaints from the image.
    void Update();
    // The image has changed: repaints and raises imageChanged.
    void ImageChange();

    [[nodiscard]] double Zoom() const { return transform_.Zoom(); }
    // Raises viewChanged when the zoom actually changes. Ends fitting unless `keepFitting`
    // (the zoom controls rounding a fitted zoom to a whole percentage).
    void SetZoom(double zoom, bool keepFitting = false);
    // Zooms and brings the image point under the client position (x, y) to the view's centre.
    void ZoomAt(double zoom, int x, int y);
    // The zoom at which the whole image fits the view; nothing for an empty image. The view
    // then keeps fitting: a new size of the view or of the image fits it again, until a zoom
    // is set.
    void Fit();
    // That zoom, with the view's scroll bars out of the way; 0 for an empty image.
    [[nodiscard]] double FitZoom() const;
    [[nodiscard]] bool Fitting() const { return fitting_; }
    // Scrolls so that the given image box is centred.
    void CentreBox(int x1, int y1, int w, int h);
    // Takes a zoom and a scroll offset (in zoomed pixels, clamped) in one step, as another
    // view shows them; raises viewChanged once when either changes.
    void SetView(double zoom, int offsetX, int offsetY);
    // Marks an image pixel with a small frame (the position another view's mouse points at);
    // nothing removes the mark.
    void SetMarker(std::optional<QPoint> pixel);
    [[nodiscard]] std::optional<QPoint> Marker() const { return marker_; }
    [[nodiscard]] const ViewTransform& Transform() const { return transform_; }
    [[nodiscard]] int XScr2Bmp(int x) const { return transform_.ClientToImageX(x); }
    [[nodiscard]] int YScr2Bmp(int y) const { return transform_.ClientToImageY(y); }
    // The client size that shows the whole image at the current zoom, frame included.
    [[nodiscard]] QSize IdealSize() const;

    [[nodiscard]] bool HasSelection() const { return !selection_.IsEmpty(); }
    [[nodiscard]] const Selection& GetSelection() const { return selection_; }
    void SetSelection(Selection selection);
    void Deselect();
    // The box of the selection the mouse is drawing now, in image pixels (inclusive).
    [[nodiscard]] std::optional<BoxRect> SelectingBox() const;

    [[nodiscard]] MouseInteract GetMouseInteract() const { return mouseInteract_; }
    void SetMouseInteract(MouseInteract mode);
    [[nodiscard]] ViewCursor GetCursor() const { return cursor_; }
    void SetViewCursor(ViewCursor cursor);
    // The shape every ViewCursor is drawn with; the magnifier is our own picture.
    [[nodiscard]] static QCursor CursorFor(ViewCursor cursor);

    [[nodiscard]] ZoomFilter GetZoomFilter() const { return zoomFilter_; }
    void SetZoomFilter(ZoomFilter filter);
    [[nodiscard]] bool DelayZoomFilter() const { return delayZoomFilter_; }
    void SetDelayZoomFilter(bool delay);
    // True while a delayed filter waits to be drawn.
    [[nodiscard]] bool FilterPending() const { return filterTimer_.isActive(); }

    [[nodiscard]] QColor BackgroundColor() const { return background_; }
    void SetBackgroundColor(const QColor& colour);
    [[nodiscard]] BackgroundStyle GetBackgroundStyle() const { return backgroundStyle_; }
    void SetBackgroundStyle(BackgroundStyle style);

    // Colour tolerance of the magic wand, per channel.
    int WandTolerance = Selection::DefaultWandTolerance;

    // How long the delayed filter waits after the last zoom or scroll.
    static constexpr int FilterDelayMs = 300;

signals:
    // The zoom or the scroll position changed.
    void viewChanged();
    void imageChanged();
    void selectionChanged();
    // The selection being drawn changed (SelectingBox).
    void selecting();
    // The mouse moved over the view; client coordinates.
    void mouseMoved(int x, int y);
    // A key was pressed while the view had the focus.
    void keyDown(QKeyEvent* event);
    // A right click asks for the context menu, at a global position.
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void SyncScrollBars();
    // Sets the fitting zoom; true when the zoom changed.
    bool ApplyFitZoom();
    void ViewMoved();
    [[nodiscard]] QPointF ToImage(const QPointF& client) const;
    [[nodiscard]] QPoint ClampedPixel(const QPointF& client) const;
    [[nodiscard]] QTransform ImageToClient() const;
    void DrawImage(QPainter& painter, const QRect& visible);
    void DrawSelection(QPainter& painter);
    void DrawMarker(QPainter& painter);
    void FinishPolygon();
    [[nodiscard]] QPainterPath OutlineOf(const Selection& selection) const;

    Bitmap bitmap_;
    ViewTransform transform_;
    Selection selection_;
    QPainterPath selectionOutline_;  // image coordinates
    MouseInteract mouseInteract_ = miSelect;
    ViewCursor cursor_ = ViewCursor::Select;
    ZoomFilter zoomFilter_ = ZoomFilter::None;
    bool delayZoomFilter_ = false;
    QColor background_ = Qt::white;
    BackgroundStyle backgroundStyle_ = BackgroundStyle::Chessboard;
    QTimer filterTimer_;
    bool syncing_ = false;
    std::optional<QPoint> marker_;
    bool fitting_ = false;

    // The filtered picture last drawn, and what it was drawn for.
    struct FilteredCache {
        QImage image;
        QRect visible;
        double zoom = 0;
        int offsetX = 0, offsetY = 0;
        quint64 generation = 0;
        ZoomFilter filter = ZoomFilter::None;
    } cache_;
    // A large image zoomed out is drawn from every step-th pixel of every step-th row.
    struct ReducedCopy {
        QImage image;
        int step = 0;
        quint64 generation = 0;
    } reduced_;
    quint64 generation_ = 0;

    // Mouse gestures in progress.
    enum class Drag { None, Box, Pan };
    Drag drag_ = Drag::None;
    QPoint dragStartPixel_;
    QPoint dragCurrentPixel_;
    QPoint panStart_;
    QPoint panStartOffset_;
    bool dragMoved_ = false;
    std::vector<PointF> polygon_;
    QPointF polygonCursor_;
};

} // namespace vireo
