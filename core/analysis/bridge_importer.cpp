/*
 * Reads an exported manifest and uses its clipping groups to correct the visible rectangles of
 * images found in the PDF. BridgeManifest loads and normalises the JSON, collect_clipped_rasters
 * walks its tree and converts each clip to page points, and apply_manifest_clip_bounds matches
 * those rectangles to image elements by overlap. The last step works on a ColorExtractor whose
 * elements are already built, and it replaces any clip rectangle set earlier.
 */
#include "core/analysis/bridge_importer.h"

#include "core/analysis/color_extractor.h"
#include "core/base/console.h"
#include "core/pdf/pdf_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <optional>

namespace brelvik {

BridgeManifest::BridgeManifest(const QString& path) {
    manifest_path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    export_folder = QFileInfo(manifest_path).absolutePath();
    QFile f(manifest_path);
    // Testing isFile first gives a directory the same "no such file" message as a missing path,
    // since only a regular file passes.
    if (!QFileInfo(manifest_path).isFile())
        throw BridgeError("cannot read " + manifest_path.toStdString() + ": no such file");
    if (!f.open(QIODevice::ReadOnly))
        throw BridgeError("cannot read " + manifest_path.toStdString() + ": " +
                          f.errorString().toStdString());
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    try {
        // The view borrows the buffer without copying it, so bytes has to outlive the parse.
        data = parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    } catch (const JsonError& e) {
        throw BridgeError("malformed manifest " + manifest_path.toStdString() + ": " + e.what());
    }
    if (!data.is_object())
        throw BridgeError("malformed manifest " + manifest_path.toStdString() + ": not an object");
    document_name = value_or(data, "document", "Unknown");
    const Json* ab = find_key(data, "artboard");
    // A value of the wrong type is treated like a missing one, so later code can rely on an object
    // here and an array for the tree.
    artboard = ab && ab->is_object() ? *ab : Json::object();
    const Json* t = find_key(data, "tree");
    tree = t && t->is_array() ? *t : Json::array();
    layer_count = value_or(data, "layer_count", 0);
}

QString bridge_manifest_path(const QString& artwork_path) {
    // completeBaseName drops only the last suffix: "label.v2.ai" leads to
    // "label.v2_Brelvik/manifest.json".
    const QFileInfo art(artwork_path);
    return art.dir().filePath(art.completeBaseName() + "_Brelvik/manifest.json");
}

// Shifts by the artboard origin, flips y and scales to the page. With an artboard at x 0, y 800,
// 400 wide and 800 high on a 200 x 400 page, both scales are 0.5, and [100, 700, 300, 500] becomes
// 50, 50, 150, 150.
Rect illustrator_bounds_to_page(const Json& bounds, const Json& artboard, double page_w, double page_h) {
    if (!bounds.is_array() || bounds.size() < 4)
        throw BridgeError("bounds need four numbers: " + write_json(bounds));
    double b[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!bounds[i].is_number()) throw BridgeError("bounds need four numbers: " + write_json(bounds));
        b[i] = bounds[i].get<double>();
        if (!std::isfinite(b[i])) throw BridgeError("bounds need four finite numbers: " + write_json(bounds));
    }
    const double ax = value_or(artboard, "x", 0.0);
    const double ay = value_or(artboard, "y", 0.0);
    // A missing size falls back to the page's own, which gives a scale of 1. A zero size also
    // gives 1 below instead of a division by zero.
    const double aw = std::abs(value_or(artboard, "width", page_w));
    const double ah = std::abs(value_or(artboard, "height", page_h));
    const double sx = aw == 0 ? 1.0 : page_w / aw;
    const double sy = ah == 0 ? 1.0 : page_h / ah;
    const double x0 = (b[0] - ax) * sx, y0 = (ay - b[1]) * sy;
    const double x1 = (b[2] - ax) * sx, y1 = (ay - b[3]) * sy;
    // Sorting the corners keeps x0 <= x1 and y0 <= y1 even when the bounds arrive flipped.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

namespace {

bool is_true(const Json& node, const char* key) { return value_or(node, key, false); }

// An explicit null counts as no bounds, so such a node is passed over instead of making the
// conversion throw.
bool has_bounds(const Json& node) {
    const Json* b = find_key(node, "bounds");
    return b && !b->is_null();
}

bool is_raster(const std::string& type) { return type == "raster" || type == "image" || type == "placed"; }

// Gathers rasters depth first, in manifest order. It holds the artboard by reference, so that
// object must outlive the walk.
struct Collector {
    const Json& artboard;
    double w, h;
    std::vector<ClippedRaster> out;

    // The nodes of a list, each walked in place: nested groups are never copied, so the cost
    // stays in proportion to the manifest however deep it nests.
    void walk(const Json& nodes, const std::optional<Rect>& inherited) {
        if (!nodes.is_array()) return;
        for (const Json& node : nodes) walk_node(node, inherited);
    }

    // Works out the clip of this node, then hands it to the children. Rasters are recognised only
    // as children, so one at the top level of the tree is not collected; it could have no clip
    // there anyway.
    void walk_node(const Json& node, const std::optional<Rect>& inherited) {
        if (!node.is_object()) return;
        const Json* kids = find_key(node, "children");
        std::optional<Rect> own;
        if (value_or(node, "type", "") == "group" && is_true(node, "clipped")) {
            if (kids && kids->is_array()) {
                for (const Json& child : *kids) {
                    // The first mask that has bounds decides the clip, and later masks in the same
                    // group are not looked at.
                    if (child.is_object() && is_true(child, "is_clip_mask") && has_bounds(child)) {
                        own = illustrator_bounds_to_page(child["bounds"], artboard, w, h);
                        break;
                    }
                }
            }
            // Without a usable mask the group's own bounds stand in for the clip.
            if (!own && has_bounds(node)) own = illustrator_bounds_to_page(node["bounds"], artboard, w, h);
        }
        if (!kids || !kids->is_array()) return;
        // An inner clip replaces the outer one and is not intersected with it: inside an outer 0
        // to 100 and an inner 50 to 150, a raster gets 50 to 150.
        const std::optional<Rect> clip = own ? own : inherited;
        for (const Json& child : *kids) {
            if (!child.is_object()) continue;
            const std::string type = value_or(child, "type", "");
            if (is_raster(type) && !is_true(child, "is_clip_mask")) {
                if (clip) out.push_back({*clip, child});
            } else if (type == "group" || type == "layer") {
                // Sub-layers are walked like groups without a clip of their own.
                walk_node(child, clip);
            }
        }
    }
};

}  // namespace

std::vector<ClippedRaster> collect_clipped_rasters(const Json& tree, const Json& artboard, double page_w,
                                                   double page_h) {
    Collector c{artboard, page_w, page_h, {}};
    c.walk(tree, std::nullopt);
    // A member of a local object is not moved on return by itself, so without std::move the vector
    // and its JSON nodes would be copied.
    return std::move(c.out);
}

void ColorExtractor::apply_manifest_clip_bounds(const BridgeManifest& manifest) {
    auto lock = doc->lock();
    const PageGeometry& page = doc->page1();
    const std::vector<ClippedRaster> rasters =
        collect_clipped_rasters(manifest.tree, manifest.artboard, page.width(), page.height());
    if (rasters.empty()) {
        console_tagged("Bridge", "No clipped raster elements found in manifest");
        return;
    }
    console_tagged("Bridge",
                   "Found " + std::to_string(rasters.size()) + " clipped raster elements in manifest");
    int applied = 0;
    for (const ClippedRaster& raster : rasters) {
        const Rect& r = raster.pdf_rect;
        ElementRecord* best = nullptr;
        double best_area = -1;
        for (ElementRecord& img : elements) {
            if (img.type != "image") continue;
            const Rect inter = img.bbox.intersect(r);
            if (inter.is_empty()) continue;
            // Coverage is measured against the manifest rectangle, not the image. An image
            // overlapping 60 x 100 of a 100 x 100 clip scores 0.6 and qualifies, while exactly
            // half does not.
            const double coverage = r.area() > 0 ? inter.area() / r.area() : 0.0;
            // The largest overlap wins, and on a tie the earlier element stays.
            if (coverage > 0.5 && inter.area() > best_area) {
                best_area = inter.area();
                best = &img;
            }
        }
        if (!best) continue;
        // From here on get_effective_rect answers with this rectangle instead of the image's full
        // box.
        best->clipped_bbox = r;
        ++applied;
        console_line("  MANIFEST CLIP: Image " + best->id + " bbox " + write_json(rect_to_json(best->bbox)) +
                     " -> " + write_json(rect_to_json(r)));
    }
    console_tagged("Bridge", "Applied " + std::to_string(applied) + " clipping corrections from manifest");
}

}  // namespace brelvik
