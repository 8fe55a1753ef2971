/*
 * Rectangles, ellipses and polygons are built from JSON records, hit-tested, moved, resized by
 * their handles, turned into painter paths and written back as records. from_dict makes the shape
 * from its geometry, then sets the fading, then the blend mode, which also picks the colours; each
 * to_dict writes its own geometry and lets common_tail add the fields all types share. The handle
 * ids tie three methods together: get_handles issues them, hit_handle returns one for a nearby
 * point, and resize_handle interprets it. Geometry stays in normalised page units, and pixel sizes
 * enter only in _n2w and get_mask_path.
 */
#include "core/mask/mask_shapes.h"
#include "core/base/json_io.h"

#include <QPolygonF>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace brelvik {

namespace {

const QColor SUBTRACT_COLOR(255, 50, 50, 180);
const QColor SUBTRACT_FILL(255, 50, 50, 40);

// Throws instead of falling back to a default, so a damaged record cannot become a shape at a
// wrong position.
double geometry(const Json& data, const char* key) {
    const Json* v = find_key(data, key);
    if (!v) throw ShapeDataError(std::string("shape record has no \"") + key + "\"");
    if (!v->is_number()) throw ShapeDataError(std::string("shape record's \"") + key + "\" is not a number");
    return v->get<double>();
}

// float() of a record value: numbers, booleans and numeric text.
double fading_value(const Json& data) {
    const Json* v = find_key(data, "fading");
    // Only an absent key means no fading; a value of an unusable kind, such as a list, falls
    // through to the throw at the end.
    if (!v) return 0.0;
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        std::string s = v->get<std::string>();
        const auto blank = [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
        };
        while (!s.empty() && blank(s.front())) s.erase(s.begin());
        while (!s.empty() && blank(s.back())) s.pop_back();
        // from_chars takes a minus sign but no leading plus, so the plus is removed first: " +0.5
        // " reads as 0.5.
        if (!s.empty() && s.front() == '+') s.erase(s.begin());
        double d = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        // The whole text must be consumed: "0.5x" parses as 0.5 but stops before the x and is
        // refused. A number out of range for a double sets ec and is refused too.
        if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return d;
    }
    throw ShapeDataError("shape record's \"fading\" is not a number");
}

// Python truthiness, for flags stored by older writers.
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    // Any text with characters in it counts as true, "false" and "0" included.
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

Json common_tail(Json rec, const MaskShape& s) {
    rec["fading"] = s.fading;
    rec["blend_mode"] = s.blend_mode;
    return rec;
}

}  // namespace

// With a page rectangle at x = 100 and 400 wide, nx = 0.5 gives 300.
QPointF MaskShape::_n2w(double nx, double ny, const QRectF& final_rect) const {
    return {final_rect.x() + nx * final_rect.width(), final_rect.y() + ny * final_rect.height()};
}

std::optional<std::string> MaskShape::hit_handle(double nx, double ny, const QRectF& final_rect) const {
    // Compared in widget pixels, not page units, so a handle is equally easy to grab at any zoom.
    // Where handles overlap, the earlier one wins.
    const QPointF p = _n2w(nx, ny, final_rect);
    const double reach = HANDLE_SIZE + 2;
    for (const auto& h : get_handles()) {
        const QPointF w = _n2w(h.nx, h.ny, final_rect);
        if (std::abs(w.x() - p.x()) <= reach && std::abs(w.y() - p.y()) <= reach) return h.id;
    }
    return std::nullopt;
}

void MaskShape::resize_handle(const std::string&, double, double, bool) {}

void MaskShape::set_blend_mode(const std::string& mode) {
    // The mode must be stored before the colours are chosen, because is_subtract reads it.
    // Assigning blend_mode directly would leave the old colours in place.
    blend_mode = mode;
    apply_mode_colors();
}

void MaskShape::apply_mode_colors() {
    if (is_subtract()) {
        color = SUBTRACT_COLOR;
        fill_color = SUBTRACT_FILL;
    } else {
        apply_type_colors();
    }
}

std::unique_ptr<MaskShape> MaskShape::from_dict(const Json& data) {
    if (!data.is_object()) return nullptr;
    const std::string type = value_or(data, "type", "");
    std::unique_ptr<MaskShape> shape;
    if (type == "rect") {
        shape = std::make_unique<RectShape>(geometry(data, "x0"), geometry(data, "y0"), geometry(data, "x1"),
                                            geometry(data, "y1"));
    } else if (type == "ellipse") {
        shape = std::make_unique<EllipseShape>(geometry(data, "cx"), geometry(data, "cy"),
                                               geometry(data, "rx"), geometry(data, "ry"));
    } else if (type == "polygon") {
        std::vector<QPointF> pts;
        // Missing or null points give an empty polygon, whereas a malformed list or point throws.
        if (const Json* p = find_key(data, "points"); p && !p->is_null()) {
            if (!p->is_array()) throw ShapeDataError("polygon record's \"points\" is not a list");
            for (const auto& pt : *p) {
                if (!pt.is_array() || pt.size() != 2 || !pt[0].is_number() || !pt[1].is_number())
                    throw ShapeDataError("polygon record holds a point that is not two numbers");
                pts.emplace_back(pt[0].get<double>(), pt[1].get<double>());
            }
        }
        auto poly = std::make_unique<PolygonShape>(std::move(pts));
        const Json* c = find_key(data, "closed");
        // A record without the flag is read as closed, although a newly constructed polygon starts
        // open.
        poly->closed = c ? truthy(*c) : true;
        shape = std::move(poly);
    } else {
        return nullptr;
    }
    shape->fading = fading_value(data);
    const Json* mode = find_key(data, "blend_mode");
    // A missing mode, or one that is not text, becomes "add".
    shape->set_blend_mode(mode && mode->is_string() ? mode->get<std::string>() : std::string("add"));
    return shape;
}

// --- rectangle

RectShape::RectShape(double ax, double ay, double bx, double by)
    : x0(std::min(ax, bx)), y0(std::min(ay, by)), x1(std::max(ax, bx)), y1(std::max(ay, by)) {
    // Virtual dispatch does not reach a derived class from a constructor; the qualified name makes
    // plain which version runs.
    RectShape::apply_type_colors();
}

void RectShape::apply_type_colors() {
    color = QColor(255, 165, 0, 180);
    fill_color = QColor(255, 165, 0, 40);
}

bool RectShape::contains(double nx, double ny) const { return x0 <= nx && nx <= x1 && y0 <= ny && ny <= y1; }

void RectShape::move(double dx, double dy) {
    x0 += dx;
    x1 += dx;
    y0 += dy;
    y1 += dy;
}

QPainterPath RectShape::get_mask_path(double width, double height) const {
    QPainterPath path;
    path.addRect(QRectF(x0 * width, y0 * height, (x1 - x0) * width, (y1 - y0) * height));
    return path;
}

std::vector<ShapeHandle> RectShape::get_handles() const {
    return {{"tl", x0, y0}, {"tr", x1, y0}, {"bl", x0, y1}, {"br", x1, y1}};
}

void RectShape::resize_handle(const std::string& id, double nx, double ny, bool proportional) {
    if (!proportional) {
        // The letters of the id name the edges to move: "tl" sets x0 and y0 and leaves x1 and y1
        // where they are.
        if (id.find('l') != std::string::npos) x0 = nx;
        if (id.find('r') != std::string::npos) x1 = nx;
        if (id.find('t') != std::string::npos) y0 = ny;
        if (id.find('b') != std::string::npos) y1 = ny;
        return;
    }
    const double w0 = x1 - x0, h0 = y1 - y0;
    // A rectangle without width or height has no ratio to keep, and the divisions below would
    // fail.
    if (w0 == 0 || h0 == 0) return;
    // Proportional resizing follows nx alone and ignores ny, with the opposite corner fixed. From
    // (0.2, 0.2)-(0.6, 0.4) the ratio is 2, so dragging "br" to nx = 0.8 gives y1 = 0.2 + 0.6 / 2
    // = 0.5.
    const double ratio = w0 / h0;
    if (id == "br") {
        x1 = nx;
        y1 = y0 + (nx - x0) / ratio;
    } else if (id == "tl") {
        x0 = nx;
        y0 = y1 - (x1 - nx) / ratio;
    } else if (id == "tr") {
        x1 = nx;
        y0 = y1 - (nx - x0) / ratio;
    } else if (id == "bl") {
        x0 = nx;
        y1 = y0 + (x1 - nx) / ratio;
    }
}

Json RectShape::to_dict() const {
    Json rec = {{"type", "rect"}, {"x0", x0}, {"y0", y0}, {"x1", x1}, {"y1", y1}};
    return common_tail(std::move(rec), *this);
}

// --- ellipse

EllipseShape::EllipseShape(double cx_, double cy_, double rx_, double ry_)
    : cx(cx_), cy(cy_), rx(rx_), ry(ry_) {
    EllipseShape::apply_type_colors();
}

void EllipseShape::apply_type_colors() {
    color = QColor(0, 200, 255, 180);
    fill_color = QColor(0, 200, 255, 40);
}

bool EllipseShape::contains(double nx, double ny) const {
    // Guards the divisions below; an ellipse without extent contains nothing.
    if (rx <= 0 || ry <= 0) return false;
    const double u = (nx - cx) / rx, v = (ny - cy) / ry;
    return u * u + v * v <= 1.0;
}

void EllipseShape::move(double dx, double dy) {
    cx += dx;
    cy += dy;
}

QPainterPath EllipseShape::get_mask_path(double width, double height) const {
    QPainterPath path;
    // addEllipse takes the bounding box: cx = 0.5 and rx = 0.25 on a width of 800 give a left edge
    // of 200 and a width of 400.
    path.addEllipse(QRectF((cx - rx) * width, (cy - ry) * height, 2 * rx * width, 2 * ry * height));
    return path;
}

std::vector<ShapeHandle> EllipseShape::get_handles() const {
    return {{"top", cx, cy - ry}, {"right", cx + rx, cy}, {"bottom", cx, cy + ry}, {"left", cx - rx, cy}};
}

void EllipseShape::resize_handle(const std::string& id, double nx, double ny, bool proportional) {
    if (proportional) {
        // Whichever handle is dragged, both radii take the larger offset from the centre: 0.3
        // across and 0.1 down gives 0.3 for both.
        rx = ry = std::max(std::abs(nx - cx), std::abs(ny - cy));
        return;
    }
    // The centre stays fixed, and the absolute value keeps the radius from going negative when the
    // pointer crosses it.
    if (id == "right" || id == "left") rx = std::abs(nx - cx);
    if (id == "bottom" || id == "top") ry = std::abs(ny - cy);
}

Json EllipseShape::to_dict() const {
    Json rec = {{"type", "ellipse"}, {"cx", cx}, {"cy", cy}, {"rx", rx}, {"ry", ry}};
    return common_tail(std::move(rec), *this);
}

// --- polygon

PolygonShape::PolygonShape(std::vector<QPointF> pts) : points(std::move(pts)) {
    PolygonShape::apply_type_colors();
}

void PolygonShape::apply_type_colors() {
    color = QColor(180, 0, 255, 180);
    fill_color = QColor(180, 0, 255, 40);
}

bool PolygonShape::contains(double nx, double ny) const {
    if (!closed || points.size() < 3) return false;
    const QPolygonF poly(QList<QPointF>(points.begin(), points.end()));
    // Odd-even is also QPainterPath's default fill rule, so where an outline crosses itself the
    // hit test and the path agree on what is inside.
    return poly.containsPoint(QPointF(nx, ny), Qt::OddEvenFill);
}

ShapeBounds PolygonShape::get_bounds() const {
    if (points.empty()) return {};
    // Starts from a real point; starting from zeros would stretch the box to the page origin.
    ShapeBounds b{points[0].x(), points[0].y(), points[0].x(), points[0].y()};
    for (const auto& p : points) {
        b.x0 = std::min(b.x0, p.x());
        b.y0 = std::min(b.y0, p.y());
        b.x1 = std::max(b.x1, p.x());
        b.y1 = std::max(b.y1, p.y());
    }
    return b;
}

void PolygonShape::move(double dx, double dy) {
    for (auto& p : points) p += QPointF(dx, dy);
}

QPainterPath PolygonShape::get_mask_path(double width, double height) const {
    QPainterPath path;
    if (points.size() < 3) return path;
    path.moveTo(points[0].x() * width, points[0].y() * height);
    for (size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].x() * width, points[i].y() * height);
    path.closeSubpath();
    return path;
}

// Each id carries the point's index, so it stays valid only while the order of the points does not
// change.
std::vector<ShapeHandle> PolygonShape::get_handles() const {
    std::vector<ShapeHandle> out;
    out.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        out.push_back({"pt_" + std::to_string(i), points[i].x(), points[i].y()});
    return out;
}

void PolygonShape::resize_handle(const std::string& id, double nx, double ny, bool proportional) {
    if (id.rfind("pt_", 0) != 0) return;
    long long index = -1;
    const char* first = id.data() + 3;
    const auto [end, ec] = std::from_chars(first, id.data() + id.size(), index);
    // Refuses ids such as "pt_" or "pt_3x" and an index past the end, for instance after points
    // were removed.
    if (ec != std::errc() || end != id.data() + id.size() || index < 0 ||
        index >= static_cast<long long>(points.size()))
        return;
    if (!proportional) {
        points[static_cast<size_t>(index)] = QPointF(nx, ny);
        return;
    }
    const ShapeBounds b = get_bounds();
    if (b.x1 - b.x0 == 0 || b.y1 - b.y0 == 0) return;
    const QPointF c((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    const QPointF o = points[static_cast<size_t>(index)];
    const double ref = std::max(std::abs(o.x() - c.x()), std::abs(o.y() - c.y()));
    // A point at the box centre has no distance to scale from.
    if (ref == 0) return;
    // Scales the whole polygon about its box centre by the ratio of larger-axis offsets. With a
    // box from 0.2 to 0.6 on both axes, dragging the point (0.6, 0.6) to (0.7, 0.5) gives 0.3 /
    // 0.2 = 1.5, so the box becomes 0.1 to 0.7 and the dragged point lands on (0.7, 0.7), not
    // under the pointer.
    const double s = std::max(std::abs(nx - c.x()), std::abs(ny - c.y())) / ref;
    for (auto& p : points) p = c + (p - c) * s;
}

Json PolygonShape::to_dict() const {
    Json pts = Json::array();
    // Written as pairs of numbers, the only form of point from_dict accepts.
    for (const auto& p : points) pts.push_back(Json::array({p.x(), p.y()}));
    Json rec = {{"type", "polygon"}, {"points", std::move(pts)}, {"closed", closed}};
    return common_tail(std::move(rec), *this);
}

void PolygonShape::close() {
    if (points.size() >= 3) closed = true;
}

bool PolygonShape::is_near_first(double nx, double ny, double threshold) const {
    if (points.empty()) return false;
    // The threshold is in page units on each axis: 0.015 is 12 pixels on a page shown 800 wide.
    return std::abs(nx - points[0].x()) < threshold && std::abs(ny - points[0].y()) < threshold;
}

}  // namespace brelvik
