// The OBJ files of a scene folder: the mesh record reader, the projected OBJ, the filtered copy,
// the extras, and the step that chooses among them.
#include "core/base/console.h"
#include "core/base/file_copy.h"
#include "core/base/py_format.h"
#include "core/base/streamed_file.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/obj_reader.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace brelvik {
namespace {

// An empty or missing original is a quiet no-op, so a return from here does not prove that path
// now exists.
void copy_model_if_present(const QString& original, const QString& path) {
    if (!original.isEmpty() && QFileInfo(original).isFile()) copy_file_keeping_times(original, path);
}

// Names that normalise to the same text collapse into one entry. Lookups must normalise their key
// first, as _extra_groups and _write_extras_obj do.
std::set<std::string> normalised_set(const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (const std::string& n : names) out.insert(normalised_group_name(n));
    return out;
}

// A canonical path resolves links and dot segments but is empty for a file that does not exist, so
// both must be non-empty before they decide. Otherwise, as when source.obj has not been written
// yet, the absolute paths are compared as text.
bool same_file(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty()) return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

// Python's repr of a list of strings, as the export's messages show group lists.
std::string py_list_repr(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        const std::string& s = names[i];
        // Double quotes are used only when the name holds a single quote and no double one: it's
        // becomes "it's". A name with both kinds stays in single quotes, and the loop below
        // escapes its single quotes.
        const char quote = s.find('\'') != std::string::npos && s.find('"') == std::string::npos ? '"' : '\'';
        out += quote;
        for (const char c : s) {
            if (c == '\\' || c == quote) out += '\\';
            out += c;
        }
        out += quote;
    }
    return out + "]";
}

void append_line(std::string& out, std::string_view line) {
    out += line;
    out += '\n';
}

}  // namespace

// Returns nothing for an empty path, a missing file, a file without faces or a read error, which
// is logged rather than thrown, so write_scene_geometry can fall back to the job's mesh.
std::optional<MeshRecord> _parse_full_obj_for_usd(const QString& obj_path) {
    if (obj_path.isEmpty() || !QFileInfo(obj_path).isFile()) return std::nullopt;
    try {
        ObjReadOptions opt;
        opt.read_normals = false;
        const ObjMesh m = read_obj_file(obj_path, opt);
        if (m.face_count() == 0) return std::nullopt;
        MeshRecord r;
        r.points = m.points;
        r.uvs = m.uvs;
        r.face_vertex_counts.reserve(m.face_count());
        for (size_t f = 0; f < m.face_count(); ++f) r.face_vertex_counts.push_back(m.corners_of(f));
        r.face_vertex_indices = m.corner_points;
        // A single corner without a UV reference leaves uv_indices empty, though uvs is still
        // filled, so OBJ_NO_INDEX is never handed on as if it were an index.
        bool every_corner = true;
        for (const int t : m.corner_uvs) every_corner = every_corner && t != OBJ_NO_INDEX;
        if (every_corner) r.uv_indices = m.corner_uvs;
        return r;
    } catch (const std::exception& e) {
        console_tagged("PBR_v2", std::string("_parse_full_obj_for_usd error: ") + e.what());
        return std::nullopt;
    }
}

// True means the mesh itself was written. False means it was not, and that the original model, if
// there is one, was copied to path instead. Fewer than 3 points, no corners or no UVs are refused
// up front; later failures are caught, logged and end in the same copy.
bool _write_projected_obj(const QString& path, const MeshRecord& mesh, const QString& original_obj_path) {
    if (mesh.points.size() < 3 || mesh.face_vertex_indices.empty() || mesh.uvs.empty()) {
        copy_model_if_present(original_obj_path, path);
        return false;
    }
    try {
        // The corner list is flat, each face taking its count of entries in turn: counts of 4 and
        // 3 need exactly 7 entries. Checking the sum first keeps k inside the list while the faces
        // are written. A negative count adds 0 here and writes no corners there.
        size_t corners = 0;
        for (const int c : mesh.face_vertex_counts) corners += static_cast<size_t>(std::max(c, 0));
        if (corners != mesh.face_vertex_indices.size())
            throw std::runtime_error("the face corner counts do not add up to the corner list");
        // Corner references follow the viewers' rule, so per-corner UVs get their own numbers.
        const std::optional<std::vector<int>> refs =
            corner_uv_references(mesh.uvs, mesh.uv_indices, mesh.points.size(), mesh.face_vertex_indices);
        if (!refs) throw std::runtime_error("the UVs fit none of the mesh's corners");

        // Text gathers in the writer's own buffer, with a chance to flush after each line. The
        // commit comes last, so an exception on the way skips it and ends in the copy below.
        StreamedFileWriter w(path);
        std::string& out = w.buffer();
        out += "# source.obj  \xE2\x80\x94  geometry from original, UVs projected by Brelvik\n";
        out += "# UVs match base.png / masks exactly; no UV correction needed.\n\n";
        for (const Vec3& p : mesh.points) {
            out += "v ";
            append_fixed(out, p.x, 6);
            out += ' ';
            append_fixed(out, p.y, 6);
            out += ' ';
            append_fixed(out, p.z, 6);
            out += '\n';
            w.flush_if_full();
        }
        for (const Vec2& t : mesh.uvs) {
            out += "vt ";
            append_fixed(out, t.u, 6);
            out += ' ';
            append_fixed(out, t.v, 6);
            out += '\n';
            w.flush_if_full();
        }
        // All faces go into one group, so the model's own group names do not survive in this file.
        out += "g Brelvik_Mesh\n";
        // k runs on across the faces and indexes both the corner points and refs. OBJ numbering
        // starts at 1, hence the + 1: point 0 with UV 4 is written as 1/5.
        size_t k = 0;
        for (const int count : mesh.face_vertex_counts) {
            out += 'f';
            for (int i = 0; i < count; ++i, ++k) {
                out += ' ';
                out += std::to_string(mesh.face_vertex_indices[k] + 1);
                out += '/';
                out += std::to_string((*refs)[k] + 1);
            }
            out += '\n';
            w.flush_if_full();
        }
        w.commit();
        return true;
    } catch (const std::exception& e) {
        console_tagged("PBR_v2", std::string("_write_projected_obj failed: ") + e.what());
        copy_model_if_present(original_obj_path, path);
        return false;
    }
}

// Copies the model line by line and drops only the f lines of unselected groups. Vertex, UV and
// normal lines stay for every group, because faces refer to them by their position in the file:
// leaving one out would shift the numbers of those after it.
void _write_filtered_obj(const QString& model, const QString& target,
                         const std::vector<std::string>& selected_groups) {
    const ObjFileText text(model);
    const GroupSelection selection(selected_groups, GroupSelection::Match::Normalised);
    StreamedFileWriter w(target);
    std::string& out = w.buffer();
    ObjLineCursor lines(text.view());
    std::string_view line;
    // Faces ahead of the first g or o line have no named group and are kept or dropped as Default.
    // The same goes for faces after a g or o line without a name.
    bool selected = selection.takes("Default");
    while (lines.next(line)) {
        std::string_view rest = line;
        const std::string_view key = obj_next_token(rest);
        if (key == "g" || key == "o") {
            // Only the first name on the line decides: for "g body lid", body is tested and lid is
            // ignored.
            const std::string_view name = obj_next_token(rest);
            selected = selection.takes(name.empty() ? std::string_view("Default") : name);
        } else if (key == "f" && !selected) {
            continue;
        }
        append_line(out, line);
        w.flush_if_full();
    }
    w.commit();
}

// Compares normalised names on both sides but returns them as the model declares them, so the log
// shows the file's spelling. Groups that normalise to default are passed over whether selected or
// not: with body selected out of body, lid and default, the result is lid alone.
std::vector<std::string> _extra_groups(const QString& model,
                                       const std::vector<std::string>& selected_groups) {
    const ObjFileText text(model);
    const std::set<std::string> selected = normalised_set(selected_groups);
    std::vector<std::string> extra;
    for (const std::string& g : obj_declared_groups(text.view())) {
        const std::string n = normalised_group_name(g);
        if (n == "default") continue;
        if (!selected.count(n)) extra.push_back(g);
    }
    return extra;
}

// Inside an extra group every line is kept; outside one, only vertex data and material lines are.
// The v, vt and vn lines of all groups are needed so that the face numbers still point at the same
// data as in the model.
void _write_extras_obj(const QString& model, const QString& target,
                       const std::vector<std::string>& extra_groups) {
    const ObjFileText text(model);
    const std::set<std::string> extra = normalised_set(extra_groups);
    StreamedFileWriter w(target);
    std::string& out = w.buffer();
    ObjLineCursor lines(text.view());
    std::string_view line;
    bool in_extra = false;
    while (lines.next(line)) {
        std::string_view rest = line;
        const std::string_view key = obj_next_token(rest);
        if (key == "g" || key == "o") {
            const std::string_view name = obj_next_token(rest);
            // Updated before the write test below, so the line that opens an extra group is itself
            // written, while one that opens another group is dropped. A line without a name ends
            // the extra group too.
            in_extra = !name.empty() && extra.count(normalised_group_name(name));
        }
        if (in_extra || key == "v" || key == "vt" || key == "vn" || key == "mtllib" || key == "usemtl") {
            append_line(out, line);
            w.flush_if_full();
        }
    }
    w.commit();
}

// The order of steps must hold, since later ones read files that earlier ones left in scene_dir:
// source.obj is written first, then extras.obj, then the USD files made from these two, and last
// the scene mesh is read back.
SceneGeometry write_scene_geometry(const SceneGeometryJob& job, const QString& scene_dir,
                                   const ExportLog& log_fn) {
    const auto log = [&log_fn](const std::string& msg) {
        if (log_fn)
            log_fn(msg);
        else
            console_tagged("PBR_v2", msg);
    };
    const QDir dir(scene_dir);
    const QString source = dir.filePath("source.obj");
    const QString extras = dir.filePath("extras.obj");
    const bool has_model = !job.obj_path.isEmpty() && QFileInfo(job.obj_path).isFile();
    SceneGeometry result;

    if (has_model) {
        bool written = false;
        // The projection type is matched regardless of case, uv_source_mode exactly. An unwrap job
        // whose mesh has no UVs does not stop here and can still take the custom branch.
        if (QString::fromStdString(job.projection_type).compare("Unwrap_uv", Qt::CaseInsensitive) == 0 &&
            !job.mesh.uvs.empty()) {
            log("Baking Unwrap UV mapping into source.obj...");
            written = _write_projected_obj(source, job.mesh, job.obj_path);
            if (written)
                log("  \xE2\x86\x92 source.obj written with " + std::to_string(job.mesh.uvs.size()) +
                    " Unwrap UVs");
            else
                log("  [WARN] Failed to write Unwrap UVs, falling back to copy");
        } else if (job.uv_source_mode == "Custom" && job.projection_params) {
            log("Baking Custom UV Projection into source.obj...");
            // Groups are matched by normalised name here, as for "extras.obj", so that every group
            // lands in exactly one of the two files.
            written = _patch_obj_uvs(job.obj_path, source, *job.projection_params, job.selected_groups,
                                     GroupSelection::Match::Normalised);
            if (!written) log("  [WARN] Failed to bake UVs, falling back to copy");
        }
        // Reached both when no baking applied and when it failed. After a failed unwrap this
        // replaces the plain copy, so the group selection still takes effect. If the model is
        // already the scene folder's source.obj, it stays as it is instead of being copied onto
        // itself.
        if (!written && !same_file(source, job.obj_path)) {
            if (!job.selected_groups.empty())
                _write_filtered_obj(job.obj_path, source, job.selected_groups);
            else
                copy_file_keeping_times(job.obj_path, source);
        }

        // With no group selected the whole model is the label geometry, already in source.obj:
        // nothing is extra, so no host imports it twice.
        if (!job.selected_groups.empty())
            result.extra_groups = _extra_groups(job.obj_path, job.selected_groups);
        if (!result.extra_groups.empty()) {
            _write_extras_obj(job.obj_path, extras, result.extra_groups);
            log("  \xE2\x86\x92 extras.obj written (" + std::to_string(result.extra_groups.size()) +
                " extra group(s): " + py_list_repr(result.extra_groups) + ")");
        }
    }

    const bool source_exists = QFileInfo(source).isFile();
    if (source_exists) {
        if (_write_geo_usda(source, dir.filePath("source_geo.usda")))
            log("  \xE2\x86\x92 source_geo.usda (clean Mesh, no Points)");
        else
            log("  [WARN] Failed to write source_geo.usda");
    }
    // An extras.obj left in the folder by an earlier export is not enough: this run must have
    // found extra groups as well.
    if (!result.extra_groups.empty() && QFileInfo(extras).isFile()) {
        if (_write_geo_usda(extras, dir.filePath("extras_geo.usda")))
            log("  \xE2\x86\x92 extras_geo.usda (clean Mesh, no Points)");
        else
            log("  [WARN] Failed to write extras_geo.usda");
    }

    // Reading source.obj back gives the caller the UVs and faces as written, not as planned.
    // Without that file the model itself is read, and if neither yields a mesh with points, the
    // job's own mesh is returned.
    std::optional<MeshRecord> scene;
    if (source_exists)
        scene = _parse_full_obj_for_usd(source);
    else if (!job.obj_path.isEmpty())
        scene = _parse_full_obj_for_usd(job.obj_path);
    result.scene_mesh = scene && !scene->points.empty() ? std::move(*scene) : job.mesh;
    return result;
}

}  // namespace brelvik
