#pragma once
// Vector mask shapes drawn over the artwork: rectangles, ellipses and polygons in page
// coordinates normalised 0..1 (y down). One model serves the canvas tools, the group records
// (`shape_data`), the undo stack and every mask compositor. On-screen drawing lives in ui/.
#include "core/base/json_fwd.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

struct ShapeBounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const ShapeBounds&) const = default;
};

struct ShapeHandle {
    std::string id;
    double nx = 0, ny = 0;
};

// A record that cannot be turned into a shape (missing geometry, a fading that is no number).
class ShapeDataError : public JsonError {
public:
    using JsonError::JsonError;
};

class MaskShape {
public:
    static constexpr int HANDLE_SIZE = 8;

    bool selected = false;
    QColor color{255, 165, 0, 180};
    QColor fill_color{255, 165, 0, 40};
    double fading = 0.0;
    std::string blend_mode = "add";

    virtual ~MaskShape() = default;
    virtual std::unique_ptr<MaskShape> clone() const = 0;
    virtual std::string type() const = 0;  // "rect", "ellipse", "polygon"

    virtual bool contains(double nx, double ny) const = 0;
    virtual ShapeBounds get_bounds() const = 0;
    virtual void move(double dx, double dy) = 0;
    // Painter path in pixels of a width x height canvas, origin top left.
    virtual QPainterPath get_mask_path(double width, double height) const = 0;
    // Normalised point to widget pixels over the displayed page rectangle.
    QPointF _n2w(double nx, double ny, const QRectF& final_rect) const;
    virtual std::vector<ShapeHandle> get_handles() const { return {}; }
    // First handle within HANDLE_SIZE + 2 pixels on both axes, in get_handles order.
    std::optional<std::string> hit_handle(double nx, double ny, const QRectF& final_rect) const;
    virtual void resize_handle(const std::string& handle_id, double nx, double ny, bool proportional = false);
    virtual Json to_dict() const = 0;

    // None for an unknown or missing "type"; throws ShapeDataError for a rectangle or ellipse
    // without its geometry, or a "fading" that is not a number.
    static std::unique_ptr<MaskShape> from_dict(const Json& data);

    // Sets the mode together with its colours: the red of "subtract", else the type's own.
    void set_blend_mode(const std::string& mode);
    bool is_subtract() const { return blend_mode == "subtract"; }

protected:
    virtual void apply_type_colors() = 0;
    void apply_mode_colors();
};

class RectShape : public MaskShape {
public:
    double x0, y0, x1, y1;

    RectShape(double ax, double ay, double bx, double by);  // stores the corners ordered
    std::unique_ptr<MaskShape> clone() const override { return std::make_unique<RectShape>(*this); }
    std::string type() const override { return "rect"; }
    bool contains(double nx, double ny) const override;
    ShapeBounds get_bounds() const override { return {x0, y0, x1, y1}; }
    void move(double dx, double dy) override;
    QPainterPath get_mask_path(double width, double height) const override;
    std::vector<ShapeHandle> get_handles() const override;
    void resize_handle(const std::string& handle_id, double nx, double ny,
                       bool proportional = false) override;
    Json to_dict() const override;

protected:
    void apply_type_colors() override;
};

class EllipseShape : public MaskShape {
public:
    double cx, cy, rx, ry;

    EllipseShape(double cx, double cy, double rx, double ry);
    std::unique_ptr<MaskShape> clone() const override { return std::make_unique<EllipseShape>(*this); }
    std::string type() const override { return "ellipse"; }
    bool contains(double nx, double ny) const override;
    ShapeBounds get_bounds() const override { return {cx - rx, cy - ry, cx + rx, cy + ry}; }
    void move(double dx, double dy) override;
    QPainterPath get_mask_path(double width, double height) const override;
    std::vector<ShapeHandle> get_handles() const override;
    void resize_handle(const std::string& handle_id, double nx, double ny,
                       bool proportional = false) override;
    Json to_dict() const override;

protected:
    void apply_type_colors() override;
};

class PolygonShape : public MaskShape {
public:
    std::vector<QPointF> points;
    bool closed = false;

    explicit PolygonShape(std::vector<QPointF> pts = {});
    std::unique_ptr<MaskShape> clone() const override { return std::make_unique<PolygonShape>(*this); }
    std::string type() const override { return "polygon"; }
    bool contains(double nx, double ny) const override;
    ShapeBounds get_bounds() const override;
    void move(double dx, double dy) override;
    // Closed through the points from 3 points on, whether or not `closed` is set.
    QPainterPath get_mask_path(double width, double height) const override;
    std::vector<ShapeHandle> get_handles() const override;
    void resize_handle(const std::string& handle_id, double nx, double ny,
                       bool proportional = false) override;
    Json to_dict() const override;

    void add_point(double nx, double ny) { points.emplace_back(nx, ny); }
    void close();  // only from 3 points on
    bool is_near_first(double nx, double ny, double threshold = 0.015) const;

protected:
    void apply_type_colors() override;
};

}  // namespace brelvik
