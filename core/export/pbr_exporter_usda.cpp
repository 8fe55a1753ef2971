// The USD text files of a scene folder: the geometry layers and the layered scene.
#include "core/base/console.h"
#include "core/base/py_format.h"
#include "core/base/streamed_file.h"
#include "core/export/pbr_exporter.h"

#include <algorithm>

namespace brelvik {
namespace {

// Whatever is not Vertex gets "faceVarying", the indexed case included; that one differs only by
// the `:indices` array which append_primvars adds after the values.
const char* interpolation_token(UvInterpolation i) {
    return i == UvInterpolation::Vertex ? "vertex" : "faceVarying";
}

// Long arrays are written in pieces so the writer can pass them to the disk as they grow.
void append_points(StreamedFileWriter& w, const std::vector<Vec3>& points) {
    // `out` refers to the writer's own buffer, which may be passed on and emptied in the middle of
    // the array. Code here may therefore only append and must not look back at text already
    // written.
    std::string& out = w.buffer();
    out += '[';
    for (size_t i = 0; i < points.size(); ++i) {
        // The separator goes in front of every element but the first, so there is no trailing
        // comma and an empty list comes out as "[]".
        out += i ? ", (" : "(";
        append_fixed(out, points[i].x, 6);
        out += ", ";
        append_fixed(out, points[i].y, 6);
        out += ", ";
        append_fixed(out, points[i].z, 6);
        out += ')';
        w.flush_if_full();
    }
    out += ']';
}

// Pairs in the same layout and with the same flushing as append_points: (0.5, 1) is written as
// "(0.500000, 1.000000)".
void append_uvs(StreamedFileWriter& w, const std::vector<Vec2>& uvs) {
    std::string& out = w.buffer();
    out += '[';
    for (size_t i = 0; i < uvs.size(); ++i) {
        out += i ? ", (" : "(";
        append_fixed(out, uvs[i].u, 6);
        out += ", ";
        append_fixed(out, uvs[i].v, 6);
        out += ')';
        w.flush_if_full();
    }
    out += ']';
}

// Stops at the closing bracket without a newline, like the two writers above, so that the caller
// decides whether metadata or a line break follows.
void append_ints(StreamedFileWriter& w, const std::vector<int>& values) {
    std::string& out = w.buffer();
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(values[i]);
        w.flush_if_full();
    }
    out += ']';
}

std::string tuple2(double a, double b, int decimals) {
    return "(" + format_fixed(a, decimals) + ", " + format_fixed(b, decimals) + ")";
}

// The "st" primvar and its "uv" twin, which some hosts read instead.
void append_primvars(StreamedFileWriter& w, const MeshRecord& m, const std::string& indent) {
    const UvInterpolation interp =
        usd_uv_interpolation(m.uvs.size(), m.uv_indices, m.face_vertex_indices.size());
    // Both names carry identical values, interpolation and indices; a change to one has to reach
    // the other, or hosts would disagree about the mapping.
    for (const char* name : {"st", "uv"}) {
        w.buffer() += indent + "texCoord2f[] primvars:" + name + " = ";
        append_uvs(w, m.uvs);
        w.buffer() += " (\n" + indent + "    interpolation = \"" + interpolation_token(interp) + "\"\n" +
                      indent + ")\n";
        // Only this case dereferences `uv_indices`. The indices pick entries of the value array,
        // so they must be written under the same primvar name.
        if (interp == UvInterpolation::FaceVaryingIndexed) {
            w.buffer() += indent + "int[] primvars:" + name + ":indices = ";
            append_ints(w, *m.uv_indices);
            w.buffer() += '\n';
        }
    }
}

// Reads element `i` of a list and falls back when the key is missing, the value is no array, the
// list is too short or the element is no number. With {"scale": [2]}, index 0 gives 2 and index 1
// gives the fallback.
double json_list_number(const Json& rec, const char* key, size_t i, double fallback) {
    const Json* v = find_key(rec, key);
    if (!v || !v->is_array() || v->size() <= i || !(*v)[i].is_number()) return fallback;
    return (*v)[i].get<double>();
}

}  // namespace

// Converts one OBJ file into a geometry layer holding a single mesh as its default prim. False
// means that the OBJ gave no points or that writing failed; a write failure is also logged, so the
// caller sees no exception from it.
bool _write_geo_usda(const QString& obj_path, const QString& usda_path, const std::string& prim_name) {
    const std::optional<MeshRecord> rec = _parse_full_obj_for_usd(obj_path);
    if (!rec || rec->points.empty()) return false;
    try {
        const MeshRecord& m = *rec;
        // Dereferencing the bounds relies on the check above that there is at least one point.
        const Bounds3 box = *bounds_of(m.points);
        StreamedFileWriter w(usda_path);
        std::string& out = w.buffer();
        out += "#usda 1.0\n(\n    defaultPrim = \"" + prim_name +
               "\"\n    upAxis = \"Y\"\n    metersPerUnit = 1\n)\n\n";
        out += "def Mesh \"" + prim_name + "\"\n{\n";
        // The extent is an array of exactly two points, minimum corner then maximum corner, so
        // append_points can write it too.
        out += "    float3[] extent = ";
        append_points(w, {box.min, box.max});
        out += "\n    int[] faceVertexCounts = ";
        append_ints(w, m.face_vertex_counts);
        out += "\n    int[] faceVertexIndices = ";
        append_ints(w, m.face_vertex_indices);
        out += "\n    point3f[] points = ";
        append_points(w, m.points);
        out += "\n    uniform token subdivisionScheme = \"none\"\n";
        if (!m.uvs.empty()) append_primvars(w, m, "    ");
        out += "}\n";
        w.commit();
        return true;
    } catch (const std::exception& e) {
        console_tagged("PBR_v2", std::string("_write_geo_usda failed: ") + e.what());
        return false;
    }
}

// Writes the scene around one mesh and a preview material built on the base texture. The layer
// list and the projection type are not used here: mask layers reach the scene only through the
// MaterialX sublayer. Nothing is caught, so a write error ends the caller's export.
QString build_usd_scene_layered(const QString& usd_path, const MeshRecord& mesh, const Json& base_material,
                                const Json& /*layers*/, const std::string& tex_dir_rel,
                                const std::string& /*projection_type*/, const std::string& dcc_target,
                                const Json& uv_correction) {
    // These hosts get the MaterialX document as a sublayer and bind its material; any other target
    // binds the preview material. The match is exact and case-sensitive, so "Maya" would count as
    // another target.
    static const char* const MATERIALX_HOSTS[] = {"houdini", "c4d", "maya", "max"};
    const bool layered = std::find(std::begin(MATERIALX_HOSTS), std::end(MATERIALX_HOSTS), dcc_target) !=
                         std::end(MATERIALX_HOSTS);
    const std::string mat = "/World/Materials/Base_Material";
    // Missing scale entries become 1 and missing locations 0, which leaves the UVs unchanged.
    const double su = json_list_number(uv_correction, "scale", 0, 1.0);
    const double sv = json_list_number(uv_correction, "scale", 1, 1.0);
    const double tx = json_list_number(uv_correction, "location", 0, 0.0);
    const double ty = json_list_number(uv_correction, "location", 1, 0.0);

    StreamedFileWriter w(usd_path);
    std::string& out = w.buffer();
    out += "#usda 1.0\n(\n    defaultPrim = \"World\"\n";
    // The path is relative to the scene file, so the MaterialX document has to lie beside it under
    // this exact name. The exporter writes that document after this file.
    if (layered) out += "    subLayers = [\n        @./Label_Shader.mtlx@\n    ]\n";
    out += "    upAxis = \"Y\"\n    metersPerUnit = 0.01\n)\n\n";
    out += "def Xform \"World\"\n{\n";
    out += "    def Xform \"Model\" (\n    )\n    {\n";
    // The binding sits on the Model prim and is inherited by the mesh below it. The MaterialX path
    // must match the material name in the sublayered document, or the binding points at nothing.
    out += std::string("        rel material:binding = <") +
           (layered ? "/MaterialX/Materials/Brelvik_Material" : mat.c_str()) + ">\n";
    // Without points the Model prim stays empty, while the materials below are still written.
    if (!mesh.points.empty()) {
        out += "\n        def Mesh \"Mesh\"\n        {\n";
        out += "            point3f[] points = ";
        append_points(w, mesh.points);
        out += "\n            int[] faceVertexCounts = ";
        append_ints(w, mesh.face_vertex_counts);
        out += "\n            int[] faceVertexIndices = ";
        append_ints(w, mesh.face_vertex_indices);
        out += '\n';
        append_primvars(w, mesh, "            ");
        out += "            uniform token subdivisionScheme = \"none\"\n        }\n";
    }
    out += "    }\n\n";
    // Base_Material is written for every target, including those whose binding points to
    // MaterialX.
    out += "    def Scope \"Materials\"\n    {\n";
    out += "        def Material \"Base_Material\"\n        {\n";
    out += "            token outputs:surface.connect = <" + mat + "/PBRShader.outputs:surface>\n\n";
    // Start of the shader chain: the "st" primvar feeds UVTransform, whose result feeds
    // BaseColorTex, which feeds PBRShader. The connections are plain text paths, so renaming a
    // prim means changing each path that names it.
    out +=
        "            def Shader \"PrimvarReader\"\n            {\n"
        "                uniform token info:id = \"UsdPrimvarReader_float2\"\n"
        "                token inputs:varname = \"st\"\n"
        "                float2 outputs:result\n            }\n\n";
    // UsdTransform2d scales first and then translates: with scale 2 and translation 0.25, u = 0.5
    // becomes 1.25.
    out +=
        "            def Shader \"UVTransform\"\n            {\n"
        "                uniform token info:id = \"UsdTransform2d\"\n"
        "                float2 inputs:in.connect = <" +
        mat + "/PrimvarReader.outputs:result>\n" +
        "                float2 inputs:scale = " + tuple2(su, sv, 6) + "\n" +
        "                float2 inputs:translation = " + tuple2(tx, ty, 6) + "\n" +
        "                float2 outputs:result\n            }\n\n";
    // UVs outside 0..1 tile the texture because both wrap modes are "repeat".
    out +=
        "            def Shader \"BaseColorTex\"\n            {\n"
        "                uniform token info:id = \"UsdUVTexture\"\n"
        "                asset inputs:file = @" +
        tex_dir_rel + "/base.png@\n" +
        "                token inputs:wrapS = \"repeat\"\n"
        "                token inputs:wrapT = \"repeat\"\n"
        "                float2 inputs:st.connect = <" +
        mat + "/UVTransform.outputs:result>\n" +
        "                color3f outputs:rgb\n"
        "                float outputs:a\n            }\n\n";
    // Opacity follows the texture's alpha, which is 1 throughout for the opaque base.png the
    // exporter writes. Metallic and roughness fall back to 0 and 0.9, the values of the exporter's
    // default base material.
    out +=
        "            def Shader \"PBRShader\"\n            {\n"
        "                uniform token info:id = \"UsdPreviewSurface\"\n"
        "                color3f inputs:diffuseColor.connect = <" +
        mat + "/BaseColorTex.outputs:rgb>\n" + "                float inputs:opacity.connect = <" + mat +
        "/BaseColorTex.outputs:a>\n" + "                float inputs:metallic = " +
        format_fixed(value_or(base_material, "metallic", 0.0), 4) + "\n" +
        "                float inputs:roughness = " +
        format_fixed(value_or(base_material, "roughness", 0.9), 4) + "\n" +
        "                int inputs:useSpecularWorkflow = 0\n" + "                token outputs:surface\n" +
        "            }\n        }\n    }\n}\n";
    w.commit();
    return usd_path;
}

}  // namespace brelvik
