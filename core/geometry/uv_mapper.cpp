/*
 * Gives each face of a box-like OBJ model new texture coordinates inside one of the caller's
 * rectangles. The remapping call parses the model without its old coordinates, sorts the faces by
 * the nearest side of the bounding box, and lets assign_box_sides choose a rectangle for each
 * side. Each corner is then projected onto its side, scaled into that rectangle and given its own
 * UV number. _rewrite_obj finally walks the same text again and matches faces by line number, so
 * the text and the parsed mesh must belong together.
 */
#include "core/geometry/uv_mapper.h"

#include "core/base/atomic_file.h"
#include "core/base/console.h"
#include "core/base/digest.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/geometry/obj_reader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace brelvik {
namespace {

// Indexed by BoxSide, so the order here must follow the enum's.
constexpr const char* SIDE_NAMES[BOX_SIDE_COUNT] = {"left", "right", "bottom", "top", "back", "front"};

// The index is the rectangle's place in the caller's list; it survives the sorting and splitting
// below, and it is what ends up in the result.
struct BandRect {
    int index;
    double x, y, w, h, cx, cy, ratio;
};

// A rectangle without height gets the ratio 1.0, which avoids a division by zero and treats it as
// square.
BandRect band_rect(const QRectF& r, int index) {
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    return {index, x, y, w, h, x + w / 2, y + h / 2, h <= 0 ? 1.0 : w / h};
}

// The stable sort keeps rectangles with equal x in the caller's order, so the result does not vary
// between runs.
void sort_by_x(std::vector<BandRect>& v) {
    std::stable_sort(v.begin(), v.end(), [](const BandRect& a, const BandRect& b) { return a.x < b.x; });
}

std::string f3(double v) { return format_fixed(v, 3); }
std::string f4(double v) { return format_fixed(v, 4); }

int idx(BoxSide s) { return static_cast<int>(s); }

// Box dimensions (width, height) of a side and a point's local position on it.
struct SideFrame {
    double fw, fh;
    double lx, ly;
};

// Local x grows to the right and local y upwards as the side is seen from outside, with y up and
// the front at the largest z. That is why Back and Right measure from the maximum: on a box with x
// from 0 to 2, the point x = 2 has lx = 0 on the back, its left edge, but lx = 2 on the front.
SideFrame side_frame(BoxSide side, const Bounds3& b, const Vec3& p) {
    const double W = b.max.x - b.min.x, H = b.max.y - b.min.y, D = b.max.z - b.min.z;
    switch (side) {
        case BoxSide::Front:
            return {W, H, p.x - b.min.x, p.y - b.min.y};
        case BoxSide::Back:
            return {W, H, b.max.x - p.x, p.y - b.min.y};
        case BoxSide::Right:
            return {D, H, b.max.z - p.z, p.y - b.min.y};
        case BoxSide::Left:
            return {D, H, p.z - b.min.z, p.y - b.min.y};
        case BoxSide::Top:
            return {W, D, p.x - b.min.x, b.max.z - p.z};
        case BoxSide::Bottom:
            return {W, D, p.x - b.min.x, p.z - b.min.z};
    }
    return {1, 1, 0, 0};
}

// Averages the face's corners and takes the side whose plane is nearest to that centre; normals
// and winding play no part. In a box from 0 to 2 on all axes, the centre (1, 1, 2) gives the
// distances 1, 1, 1, 1, 2, 0, so the face belongs to the front.
BoxSide face_side(const ObjMesh& mesh, size_t f, const Bounds3& b) {
    Vec3 c;
    const int n = mesh.corners_of(f);
    for (int k = mesh.face_starts[f]; k < mesh.face_starts[f + 1]; ++k) {
        const Vec3& p = mesh.points[static_cast<size_t>(mesh.corner_points[k])];
        c = {c.x + p.x, c.y + p.y, c.z + p.z};
    }
    c = {c.x / n, c.y / n, c.z / n};
    // The distances stand in BoxSide order, because the winning position is cast straight to the
    // enum.
    const double d[BOX_SIDE_COUNT] = {c.x - b.min.x, b.max.x - c.x, c.y - b.min.y,
                                      b.max.y - c.y, c.z - b.min.z, b.max.z - c.z};
    // The strict comparison lets the earlier side win a tie.
    int best = 0;
    for (int s = 1; s < BOX_SIDE_COUNT; ++s)
        if (d[s] < d[best]) best = s;
    return static_cast<BoxSide>(best);
}

}  // namespace

// Works in two stages: first the rectangles are split into a horizontal band of upright sides and
// the lids above and below it, then the band is laid round the box from left to right. W, H and D
// serve only to tell wide panels from narrow ones.
std::array<int, BOX_SIDE_COUNT> assign_box_sides(const std::vector<QRectF>& rects, double W, double H,
                                                 double D, int front_face_offset) {
    std::array<int, BOX_SIDE_COUNT> side;
    side.fill(-1);
    std::vector<BandRect> all;
    for (size_t i = 0; i < rects.size(); ++i) all.push_back(band_rect(rects[i], static_cast<int>(i)));

    std::vector<BandRect> band, top, bottom;
    if (all.size() <= 4) {
        band = all;
    } else {
        std::vector<BandRect> by_cy = all;
        std::stable_sort(by_cy.begin(), by_cy.end(),
                         [](const BandRect& a, const BandRect& b) { return a.cy < b.cy; });
        // For an even count this is the upper of the two middle values. With centres at 0.2, four
        // times 0.5 and 0.8, it is 0.5; if the tallest rectangle is 0.3 high, only centres less
        // than 0.15 away join the band, so 0.2 becomes a top and 0.8 a bottom.
        const double median = by_cy[by_cy.size() / 2].cy;
        double max_h = 0;
        for (const BandRect& r : all) max_h = std::max(max_h, r.h);
        const double half = 0.5 * max_h;
        for (const BandRect& r : all) {
            if (std::fabs(r.cy - median) < half)
                band.push_back(r);
            else
                (r.cy < median ? top : bottom).push_back(r);
        }
        if (band.size() < 2) {
            // Too few in one row: tell the upright sides from the lids by their shape instead.
            band.clear(), top.clear(), bottom.clear();
            // The median still decides between top and bottom here; a flat rectangle centred
            // exactly on it counts as a bottom.
            for (const BandRect& r : all) {
                if (r.ratio < 1.5)
                    band.push_back(r);
                else
                    (r.cy < median ? top : bottom).push_back(r);
            }
        }
    }
    sort_by_x(band);

    // A panel is wide when its ratio is at least as close to W/H as to D/H. For W = 4, H = 2, D =
    // 2 the ratios are 2.0 and 1.0, so a panel of 1.4 is narrow. When W equals D every comparison
    // is a tie and all panels are wide.
    const double wide_ratio = H > 0 ? W / H : 1.0;
    const double narrow_ratio = H > 0 ? D / H : 1.0;
    std::vector<BandRect> wide;
    size_t narrow = 0;
    for (const BandRect& r : band) {
        if (std::fabs(r.ratio - wide_ratio) <= std::fabs(r.ratio - narrow_ratio))
            wide.push_back(r);
        else
            ++narrow;
    }
    console_line("UV_MAPPER: wide=" + std::to_string(wide.size()) + " narrow=" + std::to_string(narrow));

    const BoxSide base[4] = {BoxSide::Front, BoxSide::Right, BoxSide::Back, BoxSide::Left};
    // The second modulo brings negative offsets into 0..3: -1 becomes 3. The offset is the front's
    // place in the sorted band: with 1, the leftmost rectangle goes to the left side and the
    // second to the front.
    const int k = ((front_face_offset % 4) + 4) % 4;
    BoxSide wrap[4];
    for (int i = 0; i < 4; ++i) wrap[i] = base[(i - k + 4) % 4];

    // A full band is laid round the box in wrap order, whatever the rectangles' shapes: on a cube
    // every panel looks "wide", and pairing only two of them would put a side panel on the back.
    if (band.size() >= 4 || (!wide.empty() && narrow > 0)) {
        for (size_t i = 0; i < std::min<size_t>(4, band.size()); ++i) side[idx(wrap[i])] = band[i].index;
    } else if (wide.size() >= 2) {
        // Panels of one shape only, fewer than four: the first two are taken for opposite sides,
        // so they go two steps apart in the wrap order.
        side[idx(wrap[0])] = wide[0].index;
        side[idx(wrap[2])] = wide[1].index;
    }
    // Reached when neither case above applied, for example with a single rectangle or with narrow
    // ones only; these simply follow the wrap order.
    if (std::all_of(side.begin(), side.end(), [](int s) { return s < 0; }))
        for (size_t i = 0; i < std::min<size_t>(4, band.size()); ++i) side[idx(wrap[i])] = band[i].index;

    if (!top.empty()) side[idx(BoxSide::Top)] = top.front().index;
    if (!bottom.empty()) side[idx(BoxSide::Bottom)] = bottom.front().index;
    // Band rectangles past the fourth fill lids that are still free, top before bottom. Six
    // rectangles in one row thus give the fifth to the top and the sixth to the bottom.
    for (size_t i = 4; i < band.size(); ++i) {
        if (side[idx(BoxSide::Top)] < 0)
            side[idx(BoxSide::Top)] = band[i].index;
        else if (side[idx(BoxSide::Bottom)] < 0)
            side[idx(BoxSide::Bottom)] = band[i].index;
    }
    console_line("UV_MAPPER: band=" + std::to_string(band.size()) + " top=" + std::to_string(top.size()) +
                 " bottom=" + std::to_string(bottom.size()));
    for (int s = 0; s < BOX_SIDE_COUNT; ++s)
        if (side[s] >= 0)
            console_line(std::string("UV_MAPPER: ") + SIDE_NAMES[s] + " <- ROI " + std::to_string(side[s]));
    return side;
}

QString apply_smart_uv_remapping(const QString& filepath, const std::vector<QRectF>& multi_roi_rects,
                                 int front_face_offset) {
    if (multi_roi_rects.empty()) return filepath;
    const ObjFileText file(filepath);
    // This is only a view into the file object, which must stay alive until _rewrite_obj has
    // walked the text.
    const std::string_view text = file.view();
    ObjReadOptions opt;
    opt.read_uvs = false;  // the model's own texture coordinates are replaced
    const ObjMesh mesh = read_obj_text(text, opt);
    if (mesh.face_count() == 0) return filepath;

    // The result is dereferenced unchecked, which relies on the face test above having returned
    // for a model without faces.
    const Bounds3 box = *bounds_of(mesh.points);
    const double W = box.max.x - box.min.x, H = box.max.y - box.min.y, D = box.max.z - box.min.z;
    console_line("UV_MAPPER: box W=" + f3(W) + " H=" + f3(H) + " D=" + f3(D) +
                 " front_face_offset=" + std::to_string(front_face_offset));
    for (size_t i = 0; i < multi_roi_rects.size(); ++i) {
        const QRectF& r = multi_roi_rects[i];
        const double ratio = r.height() <= 0 ? 1.0 : r.width() / r.height();
        console_line("UV_MAPPER: ROI " + std::to_string(i) + " x=" + f3(r.x()) + " y=" + f3(r.y()) +
                     " w=" + f3(r.width()) + " h=" + f3(r.height()) + " ratio=" + f3(ratio));
    }

    std::vector<std::vector<size_t>> faces_of(BOX_SIDE_COUNT);
    for (size_t f = 0; f < mesh.face_count(); ++f) faces_of[idx(face_side(mesh, f, box))].push_back(f);
    std::string counts = "UV_MAPPER: faces per side:";
    for (int s = 0; s < BOX_SIDE_COUNT; ++s)
        counts += std::string(" ") + SIDE_NAMES[s] + "=" + std::to_string(faces_of[s].size());
    console_line(counts);

    const std::array<int, BOX_SIDE_COUNT> side_rect =
        assign_box_sides(multi_roi_rects, W, H, D, front_face_offset);

    // UVs are appended side by side in walk order, not in file order, so uv_numbers maps each
    // corner back to its 1-based UV. If the first left face starts at corner 12, uv_numbers[12] is
    // 1. Corners never share a UV, even where they share a point.
    std::vector<Vec2> uvs;
    uvs.reserve(mesh.corner_count());
    std::vector<int> uv_numbers(mesh.corner_count(), 0);
    const BoxSide walk[BOX_SIDE_COUNT] = {BoxSide::Left, BoxSide::Front, BoxSide::Right,
                                          BoxSide::Back, BoxSide::Top,   BoxSide::Bottom};
    std::array<std::pair<Vec2, Vec2>, BOX_SIDE_COUNT> ranges;  // per side: (min u, min v), (max u, max v)
    for (const BoxSide s : walk) {
        const int ri = side_rect[idx(s)];
        // A side without a rectangle collapses into a tiny square at the centre of the texture.
        const QRectF r = ri >= 0 ? multi_roi_rects[static_cast<size_t>(ri)] : QRectF(0.5, 0.5, 0.001, 0.001);
        // The inverted infinite range is replaced by the first corner. A side without faces keeps
        // it, which is why the report below prints ranges only for sides that have faces.
        Vec2 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
        Vec2 hi{-lo.u, -lo.v};
        for (const size_t f : faces_of[idx(s)]) {
            for (int c = mesh.face_starts[f]; c < mesh.face_starts[f + 1]; ++c) {
                const SideFrame fr =
                    side_frame(s, box, mesh.points[static_cast<size_t>(mesh.corner_points[c])]);
                // The lower limit on the extent prevents a division by zero on a flat model, and
                // the clamp holds rounding errors inside the rectangle.
                const double un = std::clamp(fr.lx / std::max(fr.fw, 0.0001), 0.0, 1.0);
                const double vn = std::clamp(fr.ly / std::max(fr.fh, 0.0001), 0.0, 1.0);
                // Rectangles count y downwards but v counts upwards, hence the flip. With y = 0.25
                // and height 0.5, the side's upper edge (vn = 1) gets v = 0.75 and its lower edge
                // v = 0.25.
                const Vec2 uv{r.x() + un * r.width(), 1.0 - (r.y() + (1.0 - vn) * r.height())};
                uvs.push_back(uv);
                uv_numbers[static_cast<size_t>(c)] = static_cast<int>(uvs.size());
                lo = {std::min(lo.u, uv.u), std::min(lo.v, uv.v)};
                hi = {std::max(hi.u, uv.u), std::max(hi.v, uv.v)};
            }
        }
        ranges[idx(s)] = {lo, hi};
    }
    console_line("UV_MAPPER: " + std::to_string(uvs.size()) + " UVs generated");
    for (const BoxSide s : walk) {
        const int ri = side_rect[idx(s)];
        std::string line = std::string("UV_MAPPER: ") + SIDE_NAMES[idx(s)];
        if (!faces_of[idx(s)].empty()) {
            const auto& [lo, hi] = ranges[idx(s)];
            line += " U " + f4(lo.u) + ".." + f4(hi.u) + " V " + f4(lo.v) + ".." + f4(hi.v);
        }
        if (ri >= 0) {
            const QRectF& r = multi_roi_rects[static_cast<size_t>(ri)];
            line += " ROI x=" + f3(r.x()) + " w=" + f3(r.width());
        } else {
            line += " NO ROI";
        }
        console_line(line);
    }

    const QString abs = QFileInfo(filepath).absoluteFilePath();
    // The hash covers the path alone, so remapping the same model with other rectangles writes to
    // the same file name.
    const QString hash = md5_hex(abs.toUtf8()).left(12);
    const QString out =
        private_temp_root() + "/bk_remapped_box_" + hash + "_" + QFileInfo(filepath).fileName();
    return _rewrite_obj(text, out, mesh, uvs, uv_numbers);
}

// Vertex data comes from the mesh, while the text supplies the order of groups, materials and
// faces, so each face stays under the lines that governed it. Since all points now precede the
// first face, indices relative to the current position would no longer fit; absolute ones are
// written instead.
QString _rewrite_obj(std::string_view model_text, const QString& out_path, const ObjMesh& mesh,
                     const std::vector<Vec2>& new_uvs, const std::vector<int>& uv_numbers) {
    std::string out = "# Brelvik Smart UV Remapper\n";
    // A UV line with both values in 0..1 takes 21 characters, so 24 for each leaves a little room.
    out.reserve(model_text.size() + new_uvs.size() * 24);
    auto vec3_line = [&out](const char* key, const Vec3& v) {
        out += key;
        for (const double c : {v.x, v.y, v.z}) {
            out += ' ';
            append_fixed(out, c, 6);
        }
        out += '\n';
    };
    for (const Vec3& p : mesh.points) vec3_line("v", p);
    for (const Vec2& t : new_uvs) {
        out += "vt ";
        append_fixed(out, t.u, 6);
        out += ' ';
        append_fixed(out, t.v, 6);
        out += '\n';
    }
    for (const Vec3& n : mesh.normals) vec3_line("vn", n);

    ObjLineCursor lines(model_text);
    std::string_view line;
    size_t face = 0;
    while (lines.next(line)) {
        std::string_view rest = line;
        const std::string_view key = obj_next_token(rest);
        if (key == "g" || key == "usemtl" || key == "o") {
            out += line;
            // The face counter advances only when the line number matches, so a face line the
            // reader recorded no face for is skipped without shifting the ones that follow.
            out += '\n';
        } else if (key == "f" && face < mesh.face_count() && mesh.face_lines[face] == lines.line_number()) {
            const size_t f = face++;
            out += 'f';
            for (int c = mesh.face_starts[f]; c < mesh.face_starts[f + 1]; ++c) {
                out += ' ';
                // Mesh indices start at 0 and OBJ's at 1, while the UV numbers already start at 1.
                // Point 0 with UV 5 and normal 2 becomes "1/5/3"; without a normal the corner ends
                // after the UV.
                out += std::to_string(mesh.corner_points[c] + 1);
                out += '/';
                out += std::to_string(uv_numbers[static_cast<size_t>(c)]);
                if (mesh.corner_normals[c] != OBJ_NO_INDEX) {
                    out += '/';
                    out += std::to_string(mesh.corner_normals[c] + 1);
                }
            }
            out += '\n';
        }
    }
    // fromRawData does not copy, so the text must outlive this call.
    write_file_atomically(out_path, QByteArray::fromRawData(out.data(), static_cast<qsizetype>(out.size())));
    return out_path;
}

}  // namespace brelvik
