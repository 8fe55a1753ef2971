#pragma once
// Our own small USD layer: reads USDA text into the meshes the viewers use, and builds the same
// in-memory stage from an OBJ file. Other encodings fail with a message naming the format.
#include "core/geometry/mesh_types.h"

#include <QDateTime>
#include <QString>

#include <memory>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelvik {

struct ObjMesh;

class UsdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UsdMesh {
    std::string path;  // "/World/Model/Mesh"
    std::string name;  // the prim's own name
    std::vector<Vec3> points;
    std::vector<int> face_vertex_counts;
    std::vector<int> face_vertex_indices;
    std::vector<Vec2> st;          // the "st" texture coordinates, empty when the mesh has none
    std::string st_interpolation;  // "vertex", "faceVarying", ...; empty when not authored
    std::vector<int> st_indices;   // empty when not indexed (absent or None)
};

struct UsdStage {
    std::string up_axis = "Y";        // the layer's upAxis, Y when not authored
    double meters_per_unit = 0.01;    // the layer's metersPerUnit, centimetres when not authored
    std::vector<UsdMesh> meshes;      // defined Mesh prims at any depth, in traversal order
    std::vector<std::string> groups;  // OBJ stages: the file's g/o names in file order, else ["Default"]

    // A USDA text file (whatever its extension). Binary crate files, .usdz packages, FBX and glTF
    // files throw UsdError naming their format; so does malformed text, naming the line.
    static UsdStage open(const QString& path);
    static UsdStage from_usda_text(std::string_view text);

    // One mesh prim "/Mesh" with every point of the file and the faces of the selected groups
    // (normalised names; an empty selection takes all). "st" is per corner, indexed, when every kept
    // corner names a texture coordinate. Throws (ObjError) on malformed files.
    static UsdStage from_obj(const QString& path, const std::vector<std::string>& selected_groups = {});
    // The same from an OBJ already parsed (without normals) and the names its group lines declare.
    static UsdStage from_obj_mesh(const ObjMesh& obj, const std::vector<std::string>& declared_groups,
                                  const std::vector<std::string>& selected_groups = {});
};

// One OBJ file kept parsed, for a view that shows the same model again with other groups: the file
// is read again only when its path, size or modification time changed. A file that fails to parse
// is not kept.
class ObjModelCache {
public:
    // As UsdStage::from_obj, and throws as it does.
    UsdStage stage(const QString& path, const std::vector<std::string>& selected_groups);
    void clear();

private:
    QString path_;  // absolute
    qint64 size_ = -1;
    QDateTime modified_;
    std::shared_ptr<const ObjMesh> mesh_;
    std::vector<std::string> groups_;
};

// The model's mesh groups as the PROJECT tab lists them: an OBJ file's g/o names in first-seen
// order, else the stage's mesh prim names; ["Default"] when there are none. A failure prints
// "Error reading 3D groups: ..." and keeps what was found.
std::vector<std::string> get_3d_file_groups(const QString& path);

}  // namespace brelvik
