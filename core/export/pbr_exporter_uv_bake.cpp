/*
 * Bakes a projection into a copy of an OBJ file by giving the corners of the selected faces new
 * texture coordinates. The text is gone through twice: first parsed into a mesh for groups, bounds
 * and normals, then copied line by line with face lines rewritten. Both passes must see the same
 * text, because faces are matched by line number. Old "vt" lines stay in the copy and are counted,
 * so that new numbers continue after them.
 */
#include "core/base/py_format.h"
#include "core/base/streamed_file.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/obj_reader.h"
#include "core/geometry/projection_uv.h"

#include <QFileInfo>

#include <span>

namespace brelvik {
namespace {

void append_uv_line(std::string& out, const Vec2& uv) {
    out += "vt ";
    append_fixed(out, uv.u, 6);
    out += ' ';
    append_fixed(out, uv.v, 6);
    out += '\n';
}

// "f" with every corner's vertex token as read, the new texture number and, when the corner had a
// third field, that field as read.
void append_face_line(std::string& out, std::string_view rest, int first_uv_number) {
    // With 9 as the first number, "1/2/3 4//7 5" becomes "1/9/3 4/10/7 5/11".
    out += 'f';
    int number = first_uv_number;
    for (std::string_view tok = obj_next_token(rest); !tok.empty(); tok = obj_next_token(rest)) {
        const size_t s1 = tok.find('/');
        out += ' ';
        out += tok.substr(0, s1);
        out += '/';
        out += std::to_string(number++);
        if (s1 != std::string_view::npos) {
            const size_t s2 = tok.find('/', s1 + 1);
            if (s2 != std::string_view::npos) {
                const size_t s3 = tok.find('/', s2 + 1);
                out += '/';
                out += tok.substr(s2 + 1, s3 == std::string_view::npos ? tok.npos : s3 - s2 - 1);
            }
        }
    }
    out += '\n';
}

}  // namespace

bool _patch_obj_uvs(const QString& in_obj, const QString& out_obj, const Json& proj_params,
                    const std::vector<std::string>& selected_groups, GroupSelection::Match match) {
    // The early returns come before the writer is created, so a false result leaves the output
    // path untouched.
    if (!QFileInfo(in_obj).isFile()) return false;
    const ProjectionParams params = ProjectionParams::from_json(proj_params);
    if (params.kind() == ProjectionKind::None) return false;

    const ObjFileText file(in_obj);
    const std::string_view text = file.view();
    ObjReadOptions opt;
    opt.skip_short_vertices = true;
    // Old UVs are replaced and normal fields are copied from the text, so neither needs parsing.
    opt.read_uvs = false;
    opt.read_normals = false;
    const ObjMesh mesh = read_obj_text(text, opt);
    if (mesh.points.empty()) return false;

    const GroupSelection selection(selected_groups, match);
    const std::vector<char> group_taken = selection.group_flags(mesh);
    std::vector<char> used(mesh.points.size(), 0);
    bool any_used = false;
    for (size_t f = 0; f < mesh.face_count(); ++f) {
        if (!group_taken[static_cast<size_t>(mesh.face_groups[f])]) continue;
        for (int c = mesh.face_starts[f]; c < mesh.face_starts[f + 1]; ++c) used[mesh.corner_points[c]] = 1;
        any_used = true;
    }
    // Only points of selected faces set the projection's bounds, so that other parts of the model
    // do not shift or stretch it. If no face is selected, all points count.
    const Bounds3 bounds = *(any_used ? bounds_of(mesh.points, used) : bounds_of(mesh.points));
    const UvProjection project(params, bounds);
    const bool cull = params.culls_faces();

    StreamedFileWriter writer(out_obj);
    std::string& out = writer.buffer();
    ObjLineCursor lines(text);
    std::string_view line;
    size_t face = 0;
    int uv_count = 0;
    bool group_selected = true;
    while (lines.next(line)) {
        std::string_view rest = line;
        const std::string_view key = obj_next_token(rest);
        bool copy = true;
        if (key == "vt") {
            // The line is still copied, so it keeps its place in the numbering.
            ++uv_count;
        } else if (key == "g" || key == "o") {
            const std::string_view name = obj_next_token(rest);
            // Only the group line itself is dropped for an unselected group. Vertex lines are
            // copied whatever their group, which keeps the vertex numbers in the face lines valid.
            group_selected = selection.takes(name.empty() ? std::string_view("Default") : name);
            copy = group_selected;
        } else if (key == "f") {
            copy = false;
            // `face` advances only on lines the reader recorded, which keeps it in step with the
            // mesh even when faces are then left out as unselected.
            const bool recorded = face < mesh.face_count() && mesh.face_lines[face] == lines.line_number();
            if (!recorded) continue;  // a face line without corners
            const size_t f = face++;
            if (!group_taken[static_cast<size_t>(mesh.face_groups[f])]) continue;
            const std::span<const int> corners(mesh.corner_points.data() + mesh.face_starts[f],
                                               static_cast<size_t>(mesh.corners_of(f)));
            const bool culled =
                cull && !face_points_toward_axis(face_geometric_normal(mesh.points, corners), params.axis);
            // Each corner gets its own "vt", even where faces share a point, since a culled
            // neighbour needs a different UV there. After 4 earlier "vt" lines, a quad writes
            // numbers 5 to 8 and the count becomes 8.
            for (const int p : corners)
                append_uv_line(out, culled ? CULLED_PLANAR_UV : project(mesh.points[static_cast<size_t>(p)]));
            append_face_line(out, rest, uv_count + 1);
            uv_count += static_cast<int>(corners.size());
        }
        if (copy) {
            out += line;
            // A last line without a line end is copied without one.
            if (lines.line_had_end()) out += '\n';
        }
        writer.flush_if_full();
    }
    writer.commit();
    return true;
}

}  // namespace brelvik
