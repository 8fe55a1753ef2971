// Shader group records as products and sessions hold them: normalised, their entries added and
// removed, their shapes read, edited, drawn and written back, and every entry composed into a
// mask at the five sites (renders of inks, elements and layers come from a stand-in).
#include "support/fuzz_support.h"

#include "core/base/json_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/mask_compositor.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <exception>

using namespace brelvik;

namespace {

constexpr int W = 32, H = 24;

// Renders the size of the canvas, a quarter lit; unknown keys and layers as the analysers give them.
class StandIn : public MaskEntrySource {
public:
    bool export_color_mask(const std::string& key, const QString& path, int) override {
        if (key.empty() || key[0] == 'x') return false;
        return save(path, QColor(255, 0, 0));
    }
    bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& path, int) override {
        if (ids.empty()) return false;
        return save(path, Qt::white);
    }
    QString export_layer_mask(const Json& id, const QString& path, int) override {
        if (!id.is_number()) throw std::runtime_error("no such layer");
        save(path, QColor(0, 0, 255, 128));
        return path;
    }

private:
    static bool save(const QString& path, const QColor& c) {
        QImage img(W, H, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter(&img).fillRect(0, 0, W / 2, H / 2, c);
        return img.save(path);
    }
};

void exercise_shape(const Json& data) {
    std::unique_ptr<MaskShape> shape;
    try {
        shape = MaskShape::from_dict(data);
    } catch (const ShapeDataError&) {
        return;
    }
    if (!shape) return;
    const ShapeBounds b = shape->get_bounds();
    (void)shape->contains((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
    (void)shape->hit_handle(b.x0, b.y0, QRectF(0, 0, 400, 300));
    (void)render_shape_image(*shape, W, H, true);
    (void)render_shape_image(*shape, W, H, false);
    const Json back = shape->to_dict();
    if (!MaskShape::from_dict(back)) std::abort();  // what a shape writes, it reads back
    for (const ShapeHandle& h : shape->get_handles())
        shape->resize_handle(h.id, h.nx + 0.1, h.ny - 0.1, true);
    shape->move(0.25, -0.25);
    (void)shape->get_mask_path(W, H);
}

std::optional<QRectF> raw_rect(const Json* v) {
    if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
    for (const Json& n : *v)
        if (!n.is_number()) return std::nullopt;
    return QRectF((*v)[0].get<double>(), (*v)[1].get<double>(), (*v)[2].get<double>(), (*v)[3].get<double>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    Json groups;
    try {
        groups = parse_json(fuzz::text_of(data, size));
    } catch (const JsonError&) {
        return 0;
    }
    // The rectangles as they stand, unchecked: the compositor must refuse what the readers would.
    const std::optional<QRectF> roi = raw_rect(find_key(groups, "roi_rect"));
    std::vector<QRectF> boxes;
    if (const Json* rects = find_key(groups, "multi_roi_rects"); rects && rects->is_array())
        for (const Json& r : *rects)
            if (const auto rect = raw_rect(&r)) boxes.push_back(*rect);
    const Json* listed = find_key(groups, "shader_groups");
    Json normalised = normalize_shader_groups(listed ? *listed : groups);
    StandIn source;
    const QString work = QDir(fuzz::scratch_dir()).filePath("work");
    for (Json& group : normalised) {
        for (const Json& entry : Json(group["layers"])) {
            (void)entry_id_text(entry.contains("id") ? entry["id"] : Json());
            if (const Json* shape = find_key(entry, "shape_data")) exercise_shape(*shape);
        }
        Json copy = group;
        (void)add_group_entry(copy, make_color_entry("Fill (1.00,0.00,0.00)"));
        (void)add_group_entry(copy, make_layer_entry(Json{{"id", 3}, {"name", "Art"}}));
        if (!copy["layers"].empty()) (void)remove_group_entry(copy, copy["layers"][0].value("id", Json()));
        store_raster_entry(copy, make_raster_entry(work + "/absent.png"));

        for (MaskSite site : {MaskSite::Construction, MaskSite::Staging, MaskSite::MaskOnly,
                              MaskSite::StudioPreview, MaskSite::SceneExport}) {
            MaskCompositeInput in;
            in.layers = group["layers"];
            in.width = W;
            in.height = H;
            in.roi = roi;
            in.box_rects = boxes;
            in.work_dir = work;
            MaskCompositeOptions opt = mask_site_options(site);
            opt.cylindrical = site == MaskSite::MaskOnly || site == MaskSite::SceneExport;
            opt.final_resolution = opt.cylindrical ? 40 : 0;
            opt.decode_raster = site == MaskSite::SceneExport;
            try {
                (void)compose_group_mask(in, source, opt);
            } catch (const std::invalid_argument&) {
                // ROIs and rectangles far off the page are refused.
            }
        }
    }
    return 0;
}
