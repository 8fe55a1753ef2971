// The OBJ reader with the options of its readers, and what the scene export does with a model:
// the projected copy, the group split and the USD layer.
#include "support/fuzz_support.h"

#include "core/base/json_io.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/obj_reader.h"
#include "core/geometry/usd_stage.h"

#include <QDir>

#include <exception>

using namespace brelvik;

namespace {

void read_with(std::string_view text, const ObjReadOptions& options) {
    try {
        const ObjMesh mesh = read_obj_text(text, options);
        const GroupSelection some({"label", mesh.groups.back()}, GroupSelection::Match::Normalised);
        (void)some.face_flags(mesh);
        for (size_t f = 0; f < mesh.face_count(); ++f) (void)mesh.corners_of(f);
    } catch (const ObjError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const std::string_view text = fuzz::text_of(data, size);
    read_with(text, {});
    ObjReadOptions lenient;
    lenient.lenient = true;
    lenient.group_naming = ObjGroupNaming::RestOfLine;
    lenient.skip_short_vertices = true;
    read_with(text, lenient);
    (void)obj_declared_groups(text, ObjGroupNaming::RestOfLine);

    const QString model = fuzz::write_input("model.obj", data, size);
    const QDir out(fuzz::scratch_dir());
    try {
        const std::vector<std::string> groups = _extra_groups(model, {"label"});
        _patch_obj_uvs(model, out.filePath("source.obj"),
                       Json{{"type", "Cylindrical"}, {"axis", "+Y"}, {"scale_u", 1.0}, {"rotation", 30.0}},
                       {"label"}, GroupSelection::Match::Normalised);
        _write_extras_obj(model, out.filePath("extras.obj"), groups);
        _write_geo_usda(model, out.filePath("source_geo.usda"));
        const UsdStage stage = UsdStage::from_obj(model, {"label"});
        (void)stage.meshes.size();
        (void)get_3d_file_groups(model);
    } catch (const std::exception&) {
        // Malformed models are refused with an error; only crashes and undefined behaviour count.
    }
    return 0;
}
