// The USDA reader, and the scene file written from what it read.
#include "support/fuzz_support.h"

#include "core/base/json_io.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/mesh_record.h"
#include "core/geometry/usd_stage.h"

#include <QDir>

#include <exception>

using namespace brelvik;

// Runs one input along two routes: parsed as text in memory, then saved as model.usda for the
// group listing. Each parsed mesh becomes a record that goes through UV lookup and a JSON round
// trip. Results are discarded; a std::exception on the first route merely ends it, skipping the
// remaining meshes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    try {
        const UsdStage stage = UsdStage::from_usda_text(fuzz::text_of(data, size));
        for (const UsdMesh& m : stage.meshes) {
            MeshRecord r;
            r.points = m.points;
            r.face_vertex_counts = m.face_vertex_counts;
            r.face_vertex_indices = m.face_vertex_indices;
            r.uvs = m.st;
            // With no indices in the mesh, uv_indices keeps its default instead of holding an
            // empty list.
            if (!m.st_indices.empty()) r.uv_indices = m.st_indices;
            (void)corner_uv_references(r.uvs, r.uv_indices, r.points.size(), r.face_vertex_indices);
            (void)MeshRecord::from_json(r.to_json());
            // A mesh of 9999 points is still written, one of 10000 is not.
            if (m.points.size() < 10000)
                build_usd_scene_layered(QDir(fuzz::scratch_dir()).filePath("scene.usda"), r, Json::object());
        }
    } catch (const std::exception&) {
    }
    // Outside the try, so this also runs for text the parser rejected, and an exception here
    // leaves the function.
    const QString path = fuzz::write_input("model.usda", data, size);
    (void)get_3d_file_groups(path);
    return 0;
}
