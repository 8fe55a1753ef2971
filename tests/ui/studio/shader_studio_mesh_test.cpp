// The mesh handed into the studio's material view (from a 3D view or a stored mesh record), the
// model path, and the environment-map bar's handlers.
#include "studio_fixture.h"

#include "../dialog_recorder.h"
#include "core/base/user_paths.h"
#include "core/geometry/usd_stage.h"
#include "support/mesh_fixtures.h"
#include "ui/gl/shader_viewer.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

using namespace brelvik;

namespace {

// A 3D view as the studio sees one: a widget holding a mesh state.
class StandInView : public QWidget, public MeshState {};

// The extra point gets index 4, which no face uses, so bounds taken over all points differ from
// bounds taken over the faces.
Json quad_with_outlier(const std::string& obj_path) {
    Json rec = test::quad_mesh_data(obj_path);
    rec["points"].push_back(Json::array({50.0, 50.0, 50.0}));  // named by no face
    return rec;
}

class StudioMesh : public test::StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        env.set("TMPDIR", tmp.filePath("tmp"));
        QDir().mkpath(tmp.filePath("tmp"));
    }
    ShaderStudioViewerWidget& view() { return *studio->viewer; }

    // A staging view's state: a triangle with its own UVs and box-unwrap UVs beside them.
    void fill(StandInView& v, bool with_unwrap) {
        // A fresh stage object, so a test can compare pointers to see whether the view took over
        // this very one.
        v.usd_stage = std::make_shared<UsdStage>();
        v.mesh_points = {{0, 0, 0}, {2, 0, 0}, {0, 4, 0}};
        v.mesh_indices = {0, 1, 2};
        v.mesh_counts = {3};
        v.mesh_uvs = {{0, 0}, {1, 0}, {0, 1}};
        v.original_uvs = v.mesh_uvs;
        // Bounds and centre match the triangle: x runs from 0 to 2 and y from 0 to 4, with the
        // middle at (1, 2, 0).
        v.mesh_bounds = Bounds3{{0, 0, 0}, {2, 4, 0}};
        v.model_center = {1, 2, 0};
        v.uv_source_mode = "Custom";
        v.last_projection_params = Json{{"type", "Cylindrical"}};
        if (with_unwrap) {
            // Four UVs against three points: the count alone tells which set was handed on, 4 for
            // the unwrap and 3 for the shown UVs.
            v._unwrap_uvs = std::vector<Vec2f>{{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f}, {0.5f, 0.5f}};
            v._unwrap_uv_indices = std::vector<int>{0, 1, 2};
        }
    }
};

}  // namespace

TEST_F(StudioMesh, StoredMeshIsTakenOnlyForTheSameModel) {
    struct Case {
        const char* what;
        Json record;
        std::optional<QString> expected;
        bool taken;
    };
    // Each of these two records is a valid quad with one thing broken, so a refusal has a single
    // possible cause.
    Json no_points = test::quad_mesh_data("/m/b.obj");
    no_points["points"] = Json::array();
    Json no_path = test::quad_mesh_data("/m/b.obj");
    no_path.erase("obj_path");
    // Paths are compared after their separators and "." parts are evened out, but with letter case
    // kept. With no expected path the comparison is skipped, so even a record without a path is
    // taken.
    const Case cases[] = {
        {"separators only", test::quad_mesh_data("C:\\models\\bottle.obj"), QString("C:/models/./bottle.obj"),
         true},
        {"another file", test::quad_mesh_data("/models/jar.obj"), QString("/models/bottle.obj"), false},
        {"letter case counts", test::quad_mesh_data("/models/Bottle.obj"), QString("/models/bottle.obj"),
         false},
        {"no points", no_points, QString("/m/b.obj"), false},
        {"no model path", no_path, QString("/m/b.obj"), false},
        {"no model expected", no_path, std::nullopt, true},
        {"not a record", Json::array({1, 2}), std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Emptied first, so that 4 points afterwards mean the quad was taken and 0 that the
        // refused record left the view alone.
        view().mesh_points.clear();
        EXPECT_EQ(studio->apply_mesh_cache(c.record, c.expected), c.taken) << c.what;
        EXPECT_EQ(view().mesh_points.size(), c.taken ? 4u : 0u) << c.what;
    }
}

TEST_F(StudioMesh, StoredMeshFillsTheViewWithBoundsOverIndexedPoints) {
    // Stage and original UVs are set beforehand to show what a stored mesh does to them: the stage
    // is dropped, the original UVs are not touched.
    view().usd_stage = std::make_shared<UsdStage>();
    view().original_uvs = {{0.25f, 0.25f}};
    Json rec = quad_with_outlier("/m/b.obj");
    // The bad index is stored with the others and only skipped when the bounds are computed, so
    // code that walks `mesh_indices` later can meet it.
    rec["face_vertex_indices"] = Json::array({0, 1, 2, 3, 99});  // 99 names no point
    rec["face_vertex_counts"] = Json::array({5});
    rec["projection_params"] = Json{{"type", "Planar"}};
    ASSERT_TRUE(studio->apply_mesh_cache(rec, QString("/m/b.obj")));
    EXPECT_FALSE(view().usd_stage);
    EXPECT_EQ(view().mesh_points.size(), 5u);
    EXPECT_EQ(view().mesh_indices, (std::vector<int>{0, 1, 2, 3, 99}));
    EXPECT_EQ(view().mesh_uvs.size(), 4u);
    EXPECT_FALSE(view().mesh_uv_indices);  // null in the record
    EXPECT_EQ(view().uv_source_mode, "Original");
    EXPECT_EQ(view().last_projection_params, (Json{{"type", "Planar"}}));
    EXPECT_EQ(view().original_uvs, (std::vector<Vec2f>{{0.25f, 0.25f}}));  // left as it was
    ASSERT_TRUE(view().mesh_bounds);
    EXPECT_EQ(*view().mesh_bounds, (Bounds3{{0, 0, 0}, {1, 1, 0}}));  // the outlier is not a face's
    // The middle of 0 and 1; with the outlier included it would be 25.
    EXPECT_DOUBLE_EQ(view().model_center.x, 0.5);                     // framed

    // No index in range: the bounds stay as they were. Without indices: over every point.
    rec["face_vertex_indices"] = Json::array({7, 8, 9});
    rec["face_vertex_counts"] = Json::array({3});
    ASSERT_TRUE(studio->apply_mesh_cache(rec));
    EXPECT_EQ(*view().mesh_bounds, (Bounds3{{0, 0, 0}, {1, 1, 0}}));
    // An empty index list is a different case from one with only bad indices: every point counts,
    // and the outlier stretches the bounds to 50.
    rec["face_vertex_indices"] = Json::array();
    rec["face_vertex_counts"] = Json::array();
    ASSERT_TRUE(studio->apply_mesh_cache(rec));
    EXPECT_EQ(*view().mesh_bounds, (Bounds3{{0, 0, 0}, {50, 50, 50}}));
}

TEST_F(StudioMesh, HandOffCopiesTheViewAndStoresMeshDataInKeyOrder) {
    use(Json::array({test::product("A", {}), test::product("B", {})}));
    StandInView staging;
    fill(staging, true);
    // Stands for normals of a model loaded earlier; kept, they would not belong to the new mesh,
    // so the hand-off has to clear them.
    view()._vertex_normals_from_obj = std::vector<Vec3f>{{0, 0, 1}};
    // Switched off before the hand-off to show that the view ends up following the checkbox.
    studio->chk_smooth_normals->setChecked(false);

    // Index 1 is not the current product, which shows that the argument decides where the mesh
    // data is written.
    studio->set_mesh_from_viewer(&staging, 1);
    EXPECT_EQ(studio->_staging_viewer_ref.data(), static_cast<QWidget*>(&staging));
    EXPECT_EQ(view().usd_stage, staging.usd_stage);
    EXPECT_EQ(view().mesh_points, staging.mesh_points);
    // The staging view's box-unwrap UVs stand in for its shown ones.
    EXPECT_EQ(view().mesh_uvs, *staging._unwrap_uvs);
    EXPECT_EQ(view().mesh_uv_indices, staging._unwrap_uv_indices);
    EXPECT_EQ(view().original_uvs, staging.original_uvs);
    // The staging view says "Custom"; the mode is reset because the UVs received count as this
    // view's own originals.
    EXPECT_EQ(view().uv_source_mode, "Original");
    EXPECT_EQ(view().last_projection_params, staging.last_projection_params);
    EXPECT_FALSE(view()._vertex_normals_from_obj);
    EXPECT_FALSE(view()._smooth_normals);
    EXPECT_DOUBLE_EQ(view().model_center.y, 2.0);  // framed on the bounds

    EXPECT_EQ(asset(0)["mesh_data"], test::quad_mesh_data("/models/A.obj"));  // only product 1 is written
    // The list below is not alphabetical, so it also checks that the record keeps its keys in the
    // order they were written.
    const Json& data = asset(1)["mesh_data"];
    std::vector<std::string> keys;
    for (const auto& [k, v] : data.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"obj_path", "points", "face_vertex_counts", "face_vertex_indices",
                                        "uvs", "uv_indices", "projection_params"}));
    EXPECT_EQ(data["obj_path"], "/models/B.obj");  // the product's model while no path is set
    EXPECT_EQ(data["points"].size(), 3u);
    EXPECT_EQ(data["uvs"].size(), 4u);
    EXPECT_EQ(data["uv_indices"], Json::array({0, 1, 2}));
    EXPECT_EQ(data["projection_params"], (Json{{"type", "Cylindrical"}}));

    // Without unwrap UVs and with a model path set: the shown UVs, no indices, the set path.
    StandInView plain;
    fill(plain, false);
    // Empty projection parameters are stored as null, not as an empty object.
    plain.last_projection_params = Json::object();
    // From here the path set on the studio takes precedence over the product's own model path in
    // the stored data.
    studio->set_obj_path("/models/new.obj", std::vector<std::string>{"Body"});
    studio->set_mesh_from_viewer(&plain);  // the current product, 0
    EXPECT_EQ(asset(0)["mesh_data"]["obj_path"], "/models/new.obj");
    EXPECT_EQ(asset(0)["mesh_data"]["uvs"].size(), 3u);
    EXPECT_TRUE(asset(0)["mesh_data"]["uv_indices"].is_null());
    EXPECT_TRUE(asset(0)["mesh_data"]["projection_params"].is_null());
}

TEST_F(StudioMesh, HandOffWithoutProductsWritesNoMeshData) {
    StandInView staging;
    fill(staging, false);
    // With no product to write to, the view still receives the mesh; only the storing is skipped.
    studio->set_mesh_from_viewer(&staging);
    EXPECT_EQ(view().mesh_points.size(), 3u);

    use(Json::array({test::product("A", {})}));
    const Json before = asset(0)["mesh_data"];
    studio->set_mesh_from_viewer(&staging, 4);  // outside the list
    EXPECT_EQ(asset(0)["mesh_data"], before);
    // A null view is ignored, so the reference to the last staging view stays as it was.
    studio->set_mesh_from_viewer(nullptr, 0);
    EXPECT_EQ(studio->_staging_viewer_ref.data(), static_cast<QWidget*>(&staging));
}

TEST_F(StudioMesh, OwnViewAfterItsObjLoadDropsTheFileNormals) {
    use(Json::array({test::product("A", {})}));
    const QString obj =
        test::write_text_file(tmp, "box.obj",
                              "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 1 1\n"
                              "vt 0 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\n");
    ASSERT_TRUE(view().load_obj(obj).ok);
    // The file brings normals of its own; unless they are present here, their absence after the
    // hand-off would prove nothing.
    ASSERT_TRUE(view()._vertex_normals_from_obj);
    // Source and target are the same view, so the copy must not lose the mesh: its four points are
    // checked below.
    studio->set_mesh_from_viewer(studio->viewer, 0);
    EXPECT_FALSE(view()._vertex_normals_from_obj);
    EXPECT_EQ(view().mesh_points.size(), 4u);
    EXPECT_EQ(asset(0)["mesh_data"]["points"].size(), 4u);
    // Loading straight into the view sets no model path on the studio, so the product's path is
    // stored and not that of box.obj.
    EXPECT_EQ(asset(0)["mesh_data"]["obj_path"], "/models/A.obj");
}

TEST_F(StudioMesh, PresetMapsReportInTheStatusLine) {
    // This folder does not exist yet, so every preset counts as missing until it is created below.
    studio->hdri_dir = tmp.filePath("no_maps");
    studio->_hdri_btns.at("night.hdr")->click();
    EXPECT_EQ(studio->status_lbl->text(), "HDRI File missing: night.hdr. Please download assets.");
    // The clicked preset becomes the only checked one even though its file could not be found.
    for (const auto& [name, button] : studio->_hdri_btns)
        EXPECT_EQ(button->isChecked(), name == "night.hdr") << name.toStdString();

    QDir().mkpath(studio->hdri_dir);
    // The file exists but cannot be decoded, which leads to a different message from the one for a
    // missing file.
    test::write_file(QDir(studio->hdri_dir).filePath("sky.hdr"), "not a Radiance picture");
    studio->_on_preset_hdri("sky.hdr");
    EXPECT_TRUE(studio->status_lbl->text().startsWith("HDRI Error: "))
        << studio->status_lbl->text().toStdString();
    EXPECT_TRUE(studio->_hdri_btns.at("sky.hdr")->isChecked());

    studio->hdri_dir = QDir(resources_dir()).filePath("hdri");
    studio->_on_preset_hdri("studio.hdr");
    EXPECT_EQ(studio->status_lbl->text(), "Loaded HDRI: studio.hdr");
    EXPECT_DOUBLE_EQ(view()._hdri_intensity, 0.70);  // the view follows the sliders from the first map on
}

TEST_F(StudioMesh, OwnMapsThroughTheFileChooser) {
    test::DialogRecorder dialogs;
    // The recorder has no answer set yet, which acts as a cancelled chooser: the dialog is asked
    // for once and the status keeps its starting text.
    studio->btn_load_hdri->click();  // cancelled
    ASSERT_EQ(dialogs.files_asked.size(), 1u);
    EXPECT_EQ(dialogs.files_asked[0].title, "Charger HDRI");
    EXPECT_EQ(dialogs.files_asked[0].filter, "HDRI Files (*.hdr *.exr *.png *.jpg);;All Files (*)");
    EXPECT_EQ(studio->status_lbl->text(), "Create groups in Mask Designer, then come back here.");

    dialogs.file_answer = tmp.filePath("broken.exr");
    test::write_file(dialogs.file_answer, "garbage");
    studio->_on_load_hdri();
    EXPECT_TRUE(studio->status_lbl->text().startsWith("Error: ")) << studio->status_lbl->text().toStdString();

    dialogs.file_answer = tmp.filePath("mine.hdr");
    // A copy of a map from the resources under a new name, so the status must show the chosen
    // file's name and not a preset's.
    QFile::copy(QDir(resources_dir()).filePath("hdri/sky.hdr"), dialogs.file_answer);
    studio->_on_load_hdri();
    EXPECT_EQ(studio->status_lbl->text(), "Loaded Custom: mine.hdr");
    EXPECT_TRUE(studio->_hdri_btns.at("warehouse.hdr")->isChecked());  // the presets keep their state
}

TEST_F(StudioMesh, SlidersAndNormalsReachTheView) {
    // The intensity slider counts in hundredths, 150 giving 1.5, and the rotation is passed on as
    // a fraction of a full turn, 90 / 360 = 0.25.
    studio->_sl_hdri_int->setValue(150);
    studio->_sl_hdri_rot->setValue(90);
    EXPECT_DOUBLE_EQ(view()._hdri_intensity, 1.5);
    EXPECT_DOUBLE_EQ(view()._hdri_rotation, 0.25);
    EXPECT_EQ(studio->_lbl_hdri_int->text(), "1.50");
    studio->chk_smooth_normals->setChecked(false);
    EXPECT_FALSE(view()._smooth_normals);
    // Switched back on because `setChecked` signals only a change of state, so both directions are
    // exercised.
    studio->chk_smooth_normals->setChecked(true);
    EXPECT_TRUE(view()._smooth_normals);
}
