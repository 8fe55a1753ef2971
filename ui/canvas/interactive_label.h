#pragma once
// The page canvas of the Mask designer: one image (the label's pixmap) zoomed and panned inside the
// widget, gestures turned into points normalised to that image ((0, 0) top left, (1, 1) bottom
// right, y down), rulers and guides, the state of the ROI, shape and paint tools that work on it,
// and the vector undo. The label paints everything itself; its own text is never shown.
#include "core/base/json_io.h"
#include "core/mask/mask_shapes.h"
#include "ui/canvas/image_reduction.h"
#include "ui/canvas/paint_undo.h"

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class QFont;
class QPainter;

namespace brelvik {

using NormBox = std::array<double, 4>;  // nx1, ny1, nx2, ny2

// A ruler tick: its widget position along the ruler and the image-pixel coordinate it stands for.
struct RulerTick {
    double pos = 0;
    long long value = 0;
    bool operator==(const RulerTick&) const = default;
};

// One state of the vector undo: the shapes as their records, the single ROI, the box-unwrap
// rectangles and the guides. Selection is not part of it.
struct VectorSnapshot {
    Json shapes = Json::array();
    std::optional<QRectF> roi_rect;
    std::vector<QRectF> multi_roi_rects;
    std::vector<double> guides_h, guides_v;
};

// Every k-th rectangle, k = max(1, count div max_count), from the first, at most max_count of
// them; the whole list when it is no longer. Keeps die-cut snapping to a few hundred tests a move.
std::vector<QRectF> thin_snap_rects(const std::vector<QRectF>& rects, size_t max_count);

class InteractiveLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr double MIN_ZOOM = 0.1;
    static constexpr double MAX_ZOOM = 50.0;
    static constexpr int RULER_SIZE = 20;  // thickness of the two ruler bands, widget pixels
    static constexpr int GUIDE_PICK_DISTANCE = 4;
    static constexpr double GUIDE_SNAP = 0.02;  // normalised distance at which tool points snap
    static constexpr int CLICK_DISTANCE = 5;    // Manhattan distance from which a drag is a band

    explicit InteractiveLabel(QWidget* parent = nullptr);
    explicit InteractiveLabel(const QString& text, QWidget* parent = nullptr);
    ~InteractiveLabel() override;

    // --- Viewport and general state
    double zoom_factor = 1.0;  // widget pixels per image pixel
    QPoint pan_offset;         // shift of the image from its centred position
    QPoint last_mouse_pos;     // last press or move position
    QColor bg_color{"#222"};
    std::vector<NormBox> highlights;
    std::optional<QPoint> drag_start, drag_current;  // rubber band of the select tool
    std::vector<double> guides_h, guides_v;          // normalised y and x, in creation order
    char _dragging_guide = 0;                        // 0, 'h' or 'v'
    QString shape_tool = "select";
    std::function<void(int)> brush_wheel_step_callback;  // +1 or -1; MASK CONSTRUCTION only

    // --- ROI and box-unwrap editing
    bool mode_roi = false;
    bool multi_roi_mode = false;
    std::optional<QRectF> roi_rect;
    std::vector<QRectF> multi_roi_rects;  // rectangle i is face i + 1
    int active_roi_index = -1;
    bool drawing_roi = false;
    std::optional<QPointF> roi_start, roi_current;
    bool dragging_roi = false;
    QPointF _roi_drag_offset;
    QPointF _roi_drag_start_p;
    QRectF _roi_original_rect;
    std::vector<QRectF> snap_lines;
    std::vector<QRectF> _snap_lines_roi;

    // --- Vector shapes and their undo
    std::vector<std::unique_ptr<MaskShape>> shapes;  // drawing order, the last on top
    bool _shape_drawing = false;                     // also the marquee gestures of MASK CONSTRUCTION
    std::optional<QPointF> _shape_start_n, _shape_current_n;
    QString _shape_blend_mode = "add";
    PolygonShape* _active_polygon = nullptr;  // under construction, already in `shapes`
    MaskShape* _dragging_shape = nullptr;
    QPointF _drag_shape_offset;
    MaskShape* _resizing_shape = nullptr;
    std::optional<std::string> _resize_handle_id;
    bool _resize_proportional = false;
    std::vector<VectorSnapshot> _undo_stack;  // newest last
    int _max_undo = 50;

    // --- Painted mask (MASK CONSTRUCTION)
    std::optional<QImage> paint_layer;  // ARGB32 premultiplied
    // The layer covers only the displayed crop: it was made at the displayed image's size while
    // the full compositor canvas was unknown.
    bool _paint_layer_is_crop = false;
    int _paint_canvas_w = 0, _paint_canvas_h = 0;
    std::optional<QRectF> _paint_display_norm;
    double brush_size_norm = 0.02;
    std::optional<QPainterPath> selection_path;  // pixels of the displayed image
    bool _paint_drawing = false;                 // an erase stroke is in progress
    std::optional<QPointF> _paint_last_p;
    std::vector<QPointF> _lasso_points;
    // One step per stroke, newest last: the pixels the stroke changed, as they were before it.
    std::vector<PaintUndoStep> _paint_undo_stack;
    int _max_paint_undo = 40;
    // What the steps may hold together; the oldest go first beyond it (the newest always stays).
    std::size_t _paint_undo_budget = std::size_t(96) << 20;

    // --- Viewport
    bool has_image() const;
    QSize image_size() const;  // (0, 0) without an image
    // Whole image in view, pan reset; nothing without an image.
    void fit_zoom();
    // The image's display rectangle in widget coordinates; (0, 0, 1, 1) without an image.
    QRectF _get_final_rect() const;
    // Widget point to normalised image point, unclamped; (0, 0) without an image.
    QPointF _widget_to_norm(double wx, double wy) const;
    void set_bg(const QString& color);
    void set_highlights(std::vector<NormBox> boxes);
    void set_highlight(const NormBox& box);
    void clear_highlight();
    // A tool's press point snapped to the guides: x to a vertical guide within GUIDE_SNAP, then y
    // to a horizontal one, each against the value as snapped so far.
    QPointF _snap_to_guides(double nx, double ny) const;
    // The drawn ticks of a ruler, one every 100 image pixels, for an image whose display rectangle
    // starts at `origin` along the ruler: those past the corner square and before `length`.
    static std::vector<RulerTick> ruler_ticks(double origin, double zoom, int length);

    // --- ROI and box-unwrap editing
    static constexpr double ROI_SNAP = 0.035;         // press, release and dragged edges
    static constexpr double ROI_SNAP_DRAWING = 0.02;  // the corner shown while drawing
    static constexpr double MIN_ROI_SIZE = 0.01;      // a drawn ROI must be wider and taller
    static constexpr size_t MAX_ROI_SNAP_RECTS = 400;
    // ROI editing: left-button gestures edit ROIs; the cursor is a cross while it is on.
    void set_roi_mode(bool enabled);
    void set_multi_roi_mode(bool enabled);
    // The single ROI, without roi_changed.
    void set_roi_rect(const std::optional<QRectF>& rect);
    // The die-cut snap rectangles and the subset of at most 400 that the ROI gestures use.
    void set_snap_lines(std::vector<QRectF> rects);
    const std::vector<QRectF>& roi_snap_rects() const { return _snap_lines_roi; }
    // What bounds new rectangles and ellipses: the active face in box-unwrap mode, else the
    // single ROI; none when that has no area.
    std::optional<QRectF> _get_active_shape_roi() const;
    QPointF _clamp_point_to_active_shape_roi(double nx, double ny) const;
    // A corner snapped to the snap rectangles' edges (the box-unwrap faces first in box-unwrap
    // mode), then to the guides, within `distance`; every test against the point as given, so
    // the last match wins and guides win over edges.
    QPointF _snap_roi_point(double nx, double ny, double distance) const;

    // --- Vector undo and shape selection
    bool any_shape_selected() const;
    void push_undo();
    void undo();
    void clear_undo();
    void deselect_all_shapes();
    void delete_selected_shapes();
    void clear_all_shapes();
    // The selected shapes moved by a normalised delta, as one undo step; false (and nothing done)
    // without an image or a selection.
    bool move_selected_shapes(double dx, double dy);
    // The rectangle of a rectangle, ellipse or marquee gesture from its two corners: square in
    // image pixels with Shift, centred on the first corner with Alt, then ordered and, when
    // `bounded`, kept inside the active shape ROI. Left, top, right and bottom as a rectangle.
    QRectF _shape_rect(QPointF start, QPointF current, Qt::KeyboardModifiers modifiers, bool bounded) const;

    // --- Painted mask
    static constexpr double MIN_SHAPE_SIZE = 0.005;  // a drawn rectangle must be wider and taller
    static constexpr double MIN_MARQUEE_PX = 5;      // a marquee under this in both sides drops
    // (_paint_canvas_w, _paint_canvas_h) when both are positive, else the displayed image's size;
    // none without an image.
    std::optional<QSize> _paint_layer_target_size() const;
    void _ensure_paint_layer();
    // A normalised point of the displayed image to pixels of the paint layer.
    QPointF _norm_display_to_canvas_px(QPointF p) const;
    void _draw_paint_stroke(QPointF p1, QPointF p2);
    void push_paint_undo_snapshot();
    // The stroke just ended, flattened to hard edges and laid over the layer as it was before it.
    void _flatten_paint_layer_binary_mask();
    std::pair<double, double> _brush_display_radii_widget(const QRectF& rect) const;
    // A new layer (the undo and the selection stay as they are); none drops it.
    void set_paint_layer(std::optional<QImage> layer, bool is_crop = false);
    // The layer filled transparent, the undo emptied and the selection dropped; false without a layer.
    bool clear_paint_layer();

    // --- Paint undo and selection
    bool undo_paint();
    void clear_paint_undo();
    void _clear_selection();
    // The bytes the paint undo holds.
    std::size_t paint_undo_bytes() const;

    // The hints do not follow the pixmap, so a large page cannot push the window off the screen.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked_at(double nx, double ny, bool ctrl, bool shift);
    void selection_rect_changed(double nx1, double ny1, double nx2, double ny2, bool ctrl, bool shift);
    void roi_changed(const QRectF& rect);  // an empty rectangle: the ROI was cleared
    void shape_selection_changed();
    void shapes_changed();

protected:
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The display rectangle as painting uses it: its four values truncated to integers.
    QRect _paint_rect() const;

    // Guides and rulers
    bool _guide_press(const QPoint& pos, Qt::KeyboardModifiers modifiers);
    void _finish_guide(const QPoint& pos);
    void _paint_rulers_and_guides(QPainter& painter, const QRect& rect);

    // Painting
    void _paint_image(QPainter& painter, const QRect& rect);
    void _paint_highlights(QPainter& painter, const QRect& rect) const;
    void _paint_band(QPainter& painter) const;
    void _paint_shapes(QPainter& painter, const QRect& rect);
    void _paint_tool_frame(QPainter& painter) const;
    void _paint_roi_layer(QPainter& painter, const QRect& rect) const;
    void _paint_layer_image(QPainter& painter, const QRect& rect);
    void _paint_gesture_preview(QPainter& painter, const QRect& rect) const;
    void _paint_selection(QPainter& painter, const QRect& rect) const;
    void _paint_brush_outline(QPainter& painter, const QRect& rect) const;
    void _paint_drawing_shape(QPainter& painter, const QRect& rect) const;

    // The shapes as last drawn, where they lie in the visible widget and a margin around it. It
    // is drawn again only when anything the shapes show has changed or the view leaves it, so a
    // pan costs a copy.
    struct ShapeLayer {
        QImage image;
        QRect region;   // display coordinates: relative to the display rectangle's corner
        QSize display;  // the display rectangle's size it was drawn for
        std::uint64_t key = 0;
    };
    ShapeLayer _shape_layer;
    // The image and the paint layer reduced, drawn in their place when the view shrinks them a lot.
    // Changes of the layer made here are applied to its reduction where they happened; any other
    // change rebuilds it.
    ImageReduction _image_reduction, _layer_reduction;
    QRect _layer_dirty;           // layer pixels changed since its reduction was brought up to date
    qint64 _layer_dirty_key = 0;  // the layer's cacheKey after the last change noted here
    qint64 _layer_reduced_key = 0;
    // Around a change of the layer: whether the reduction knew the layer before it, then the part
    // changed.
    bool _layer_change_begins() const;
    void _layer_changed(const QRect& part, bool known);
    // Ruler labels drawn once per value: upright for the top ruler, turned for the left one.
    struct RulerLabel {
        QImage top, left;
    };
    std::unordered_map<long long, RulerLabel> _ruler_labels;  // for the widget's font and pixel ratio
    qreal _ruler_labels_dpr = 0;
    const RulerLabel& _ruler_label(long long value, const QFont& font);

    void _click_or_band(const QPoint& release, Qt::KeyboardModifiers modifiers);
    bool _erase_or_lasso_in_progress() const { return _paint_drawing || !_lasso_points.empty(); }

    // The tools' gestures, reached through the press, move and release orders.
    void _roi_press(QMouseEvent* event);
    void _roi_move(QMouseEvent* event);
    void _roi_release(QMouseEvent* event);
    void _roi_drag_move(const QPointF& p, bool shift);
    void _nudge_roi(int key, bool shift);
    bool _delete_active_box_face();
    void _tool_press(QMouseEvent* event);
    bool _select_press(QMouseEvent* event);  // true when a handle or a shape took the press
    void _paint_gesture_move(QMouseEvent* event);
    void _shape_gesture_move(QMouseEvent* event);
    void _handle_drag_move(QMouseEvent* event);
    void _shape_drag_move(QMouseEvent* event);
    void _tool_release(QMouseEvent* event);
    void _handle_drag_release(QMouseEvent* event);
    void _shape_drag_release(QMouseEvent* event);
    void _end_paint_stroke();

    // Shape and paint gestures
    void _shape_press(QMouseEvent* event);
    void _polygon_press(QMouseEvent* event);
    void _erase_press(QMouseEvent* event);
    void _shape_release(QMouseEvent* event);
    void _marquee_release(QMouseEvent* event);
    void _lasso_release(QMouseEvent* event);
    void _combine_selection(const QPainterPath& path, Qt::KeyboardModifiers modifiers);
    void _trim_paint_undo();
    // The selection in pixels of the paint layer, for clipping strokes; none without one.
    std::optional<QPainterPath> _selection_in_layer_px() const;

    // The stroke in progress: its pieces' ends in layer pixels, the part of the layer they reach
    // with the flattening's reach, and the selection it is clipped to.
    struct Stroke {
        std::vector<std::pair<QPointF, QPointF>> segments;
        QRect bounds;
        std::optional<QPainterPath> clip;
        double width = 0;
    };
    Stroke _stroke;
    bool _cursor_over = false;  // the pointer is over the canvas (the brush outline follows it)
};

}  // namespace brelvik
