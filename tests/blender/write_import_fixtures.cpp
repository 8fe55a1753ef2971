// Writes OBJ files with the engine's writers into a folder, with "expected.json" telling what an
// importer must find in each: face count, used-vertex count and every corner's UV in order.
#include "core/base/json_io.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/obj_reader.h"
#include "core/geometry/uv_mapper.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <set>

using namespace brelvik;

namespace {

void write_text(const QString& path, const std::string& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), static_cast<qint64>(text.size())) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A carton 2 x 1 x 1 with a label group on its sides and a lid group, normals and own UVs.
std::string carton_model() {
    std::string s = "# carton\nmtllib carton.mtl\n";
    // The bits of i pick the corner: bit 0 gives x (0 or 2), bit 1 y and bit 2 z. So i = 5 writes
    // "v 2 0 1", which is vertex 6 because OBJ counts from 1.
    for (int i = 0; i < 8; ++i)
        s += "v " + std::to_string(i & 1 ? 2 : 0) + " " + std::to_string(i & 2 ? 1 : 0) + " " +
             std::to_string(i & 4 ? 1 : 0) + "\n";
    // Four UV corners, then six normals in the order +Z, -Z, +X, -X, +Y, -Y.
    s += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n";
    // The sides mix the ways to write a corner: with UV and normal, with a normal only (//), and
    // with negative indices that count back from the last vertex. With eight vertices, -8 -4 -2 -6
    // means 1 5 7 3, the face at x = 0.
    s += "g Label\nusemtl paper\nf 5/1/1 6/2/1 8/3/1 7/4/1\nf 1/1/2 3/2/2 4/3/2 2/4/2\n"
         "f 2//3 4//3 8//3 6//3\nf -8//4 -4//4 -2//4 -6//4\n";
    // One face with bare vertex indices and one with UVs but no normals.
    s += "g Lid\nusemtl card\nf 3 7 8 4\nf 1/1 2/2 6/3 5/4\n";
    return s;
}

// Reads a written file back and records what it holds. The set counts a vertex shared by several
// corners once and leaves out vertices that no face uses.
Json expectation(const QString& path) {
    const ObjMesh m = read_obj_file(path);
    std::set<int> used(m.corner_points.begin(), m.corner_points.end());
    Json uvs = Json::array();
    for (const int t : m.corner_uvs) {
        // The carton itself has corners without UV, so a writer that leaves such a corner in its
        // output stops the run here.
        if (t == OBJ_NO_INDEX) throw std::runtime_error(path.toStdString() + " has a corner without UV");
        uvs.push_back(Json::array({m.uvs[static_cast<size_t>(t)].u, m.uvs[static_cast<size_t>(t)].v}));
    }
    Json e = Json::object();
    e["faces"] = m.face_count();
    e["vertices"] = used.size();
    e["corner_uvs"] = std::move(uvs);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_import_fixtures FOLDER\n", stderr);
        return 2;
    }
    try {
        const QDir dir(QString::fromLocal8Bit(argv[1]));
        QDir().mkpath(dir.path());
        const QString model = dir.filePath("carton.obj");
        write_text(model, carton_model());

        Json expected = Json::object();
        const QString baked = dir.filePath("baked.obj");
        // A false result means that no file was written, so there would be nothing to describe.
        if (!_patch_obj_uvs(model, baked, parse_json(R"({"type": "Cylindrical", "axis": "+Y"})"), {"Label"}))
            throw std::runtime_error("the bake wrote nothing");
        expected["baked.obj"] = expectation(baked);

        MeshRecord mesh;
        // A unit square cut into two triangles: six corners over four points. Points 0 and 2
        // belong to both triangles, so their UVs are listed twice, in the order of
        // face_vertex_indices.
        mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        mesh.face_vertex_counts = {3, 3};
        mesh.face_vertex_indices = {0, 1, 2, 0, 2, 3};
        mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};  // one per corner
        const QString projected = dir.filePath("projected.obj");
        if (!_write_projected_obj(projected, mesh)) throw std::runtime_error("the projected OBJ failed");
        expected["projected.obj"] = expectation(projected);

        const QString remapped = dir.filePath("remapped.obj");
        // Six rectangles as x, y, width and height: a row of four at y 0.4 that runs from 0 to
        // 0.9, and one each at y 0.2 and 0.6. None overlap.
        const std::vector<QRectF> rects = {{0.0, 0.4, 0.3, 0.15},  {0.3, 0.4, 0.15, 0.15},
                                           {0.45, 0.4, 0.3, 0.15}, {0.75, 0.4, 0.15, 0.15},
                                           {0.0, 0.2, 0.3, 0.15},  {0.0, 0.6, 0.3, 0.15}};
        const QString copy = apply_smart_uv_remapping(model, rects);
        // QFile::copy does not overwrite, so a file left by an earlier run has to go first.
        QFile::remove(remapped);
        if (!QFile::copy(copy, remapped)) throw std::runtime_error("cannot copy the remapped model");
        expected["remapped.obj"] = expectation(remapped);

        // Written last, so a run that fails on a model writes no new expectations.
        write_json_file(dir.filePath("expected.json"), expected, 1, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write_import_fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
