// Writes the generated seeds and regression inputs of the fuzz targets into their folders:
//   fuzz_seeds <tests/fuzz>
// Seeds are small files of every kind the readers meet; regression inputs are the inputs that
// once crashed the engine or took it out of memory, kept so that every run tries them again.
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/export/pbr_exporter.h"
#include "core/geometry/mesh_record.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"
#include "core/material/layer_material.h"
#include "support/pdf_builder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <string>

using namespace brelvik;
using brelvik::test::PdfBuilder;

namespace {

// Set once by main before the seed functions run; the relative paths given to put resolve against
// it.
QDir root;

// Creates the missing parent folders and replaces an existing file. A failed open or a short write
// ends the program with status 1, so files written earlier stay and later ones are not produced.
void put(const QString& rel, const std::string& bytes) {
    const QString path = root.filePath(rel);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        std::exit(1);
    }
}
// The conversion goes by size, so zero bytes inside a PDF survive. A bare string literal would
// convert equally well to either overload and not compile, which is why literals are wrapped in
// std::string at the calls.
void put(const QString& rel, const QByteArray& bytes) { put(rel, bytes.toStdString()); }
void put_json(const QString& rel, const Json& j) { put(rel, write_json(j, 2, false)); }

// ---- Artwork -------------------------------------------------------------------------------

// Layers, inks of three colours, a stroke, text and a die-cut frame: the artwork of the export
// job target too, whose seeds name these inks.
PdfBuilder layers_inks() {
    PdfBuilder b(200, 120);
    const int art = b.add_layer("Art");
    const int inks = b.add_layer("Inks", true, true);
    const int cut = b.add_layer("BK_CUT");
    // In a PDF order array a nested array that starts with a string is a labelled group, so one
    // layer sits a level below the other two.
    b.set_order(R"([0, ["Group", 1], 2])");
    b.begin_layer(art).fill_rect({100, 20, 150, 100}, {1, 1, 0}).end_marked();
    // Other seeds name these colours as text with two decimals, such as "Fill (0.12,0.32,0.55)"
    // and "Fill (0.90,0.65,0.05)". A colour changed here has to be changed there as well, or those
    // entries no longer name an ink of this artwork.
    b.begin_layer(inks)
        .fill_rect({10, 10, 60, 110}, {1, 0, 0})
        .fill_rect({70, 10, 90, 30}, {0.12, 0.32, 0.55})
        .fill_stroke_rect({160, 10, 190, 40}, {0.90, 0.65, 0.05}, {0, 0, 1}, 2)
        .stroke_line({10, 115}, {190, 115}, {0.5, 0.5, 0.5}, 1)
        .end_marked();
    b.begin_layer(cut).stroke_rect({2, 2, 198, 118}, {1, 0, 1}, 1, "[3 2] 0").end_marked();
    b.text({20, 60}, "Label", 14, {0, 0, 0});
    // The outer box is 70 by 50 and the inner one 50 by 30, which leaves a rim 10 units wide on
    // each side.
    b.frame({120, 60, 190, 110}, {130, 70, 180, 100}, {0, 0.5, 0}, true);
    return b;
}

// Images in clips and forms, for the element analysis and the bridge corrections.
PdfBuilder clipped_images() {
    PdfBuilder b(612, 792);
    const std::string red = b.add_image(4, 4, {1, 0, 0});
    const std::string blue = b.add_image(2, 3, {0, 0, 1});
    // The image reaches past the clip on each side, 50 to 300 against 100 to 200, so its placed
    // box and its visible box differ. The save and restore pair keeps the clip from applying to
    // what is drawn afterwards.
    b.save().clip_rect({100, 100, 200, 200}).draw_image(red, {50, 50, 300, 300}).restore();
    b.draw_image(blue, {400, 400, 500, 600});
    // The red image is used a second time, now inside a form, so the same image is met both
    // directly and one level down.
    const std::string form = b.add_form_with_image(red, {0, 0, 50, 50}, {0, 0, 60, 60});
    b.draw_form(form, 300, 650);
    b.fill_triangle({10, 700}, {80, 780}, {150, 700}, {0, 0.4, 0.8});
    return b;
}

PdfBuilder rotated_text() {
    PdfBuilder b(300, 150);
    b.set_rotate(90);
    b.set_page_count(2);
    // Marked content that is not a layer: the tag is a plain "Span", unlike the begin_layer
    // sections of the first artwork.
    b.begin_marked("Span").rotated_text({30, 100}, "Rotated", 18, {0.2, 0.2, 0.2}, 30).end_marked();
    b.fill_rect({0, 0, 300, 150}, {0.95, 0.95, 0.9}, 0.5);
    // Raw operators for a path under a moved origin: the cm shifts by 20 in both directions, so
    // the triangle's corners land at (20,20), (70,20) and (70,70). The q and Q pair limits the
    // shift to this path.
    b.raw("q 1 0 0 1 20 20 cm 0 0 m 50 0 l 50 50 l h f Q\n");
    return b;
}

// The built documents are overwritten on each run, while a change to encrypted_pdf reaches the
// seed folder only after the old file has been deleted.
void pdf_seeds() {
    put("pdf/seeds/layers_inks.pdf", layers_inks().bytes());
    put("pdf/seeds/clipped_images.pdf", clipped_images().bytes());
    put("pdf/seeds/rotated_text.pdf", rotated_text().bytes());
    put("pdf/seeds/zero_pages.pdf", test::zero_page_pdf());
    // Encryption salts differ from run to run: a seed that exists is kept as it is.
    if (!QFile::exists(root.filePath("pdf/seeds/encrypted.pdf")))
        put("pdf/seeds/encrypted.pdf", test::encrypted_pdf());
}

// ---- Models --------------------------------------------------------------------------------

const char* const BOX_OBJ =
    "# a box with two groups\nmtllib box.mtl\no Box\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nvn 0 0 -1\n"
    "g Label side\nusemtl paper\ns 1\nf 1/1/1 2/2/1 3/3/1 4/4/1\nf 2/1 6/2 7/3 3/4\n"
    "f 6//2 5//2 8//2 7//2\nf -4/-4 -3/-3 -2/-2 -1/-1\n"
    "g Caps\nf 4 3 7 8\nf 5/1 6/2 2/3 1/4\n";

void model_seeds() {
    // The box uses the four corner forms v/vt/vn, v/vt, v//vn and v, and negative indices that
    // count back from the newest element. With eight points and four UVs read, -4/-4 means 5/1.
    put("obj/seeds/box.obj", std::string(BOX_OBJ));
    // Besides the CRLF line ends, this one has a fourth coordinate on a point and a third one on a
    // UV.
    put("obj/seeds/triangle_crlf.obj",
        std::string("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0 1.0\r\nvt 0 0 0\r\nf 1/1 2/1 3/1\r\n"));
    // A bottle-like cylinder: rings of points with UVs and normals, a label band and caps.
    std::string bottle = "o Bottle\n";
    // Gives 64 points. Each writes one v, one vt and one vn in the same order, so a single number
    // addresses all three in the faces below.
    constexpr int segments = 16, rings = 4;
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double a = 6.283185307179586 * s / segments;
            bottle += "v " + py_float_repr(std::cos(a)) + " " + py_float_repr(r * 0.5) + " " +
                      py_float_repr(std::sin(a)) + "\n";
            // The first UV value runs from 0 to 15/16 and no seam column is added, so the last
            // quad of a band goes from 15/16 back to 0. The second runs from 0 on the first ring
            // to 1 on the fourth.
            bottle += "vt " + py_float_repr(static_cast<double>(s) / segments) + " " +
                      py_float_repr(r / 3.0) + "\n";
            bottle += "vn " + py_float_repr(std::cos(a)) + " 0 " + py_float_repr(std::sin(a)) + "\n";
        }
    for (int r = 0; r + 1 < rings; ++r) {
        // Four rings make three bands. The middle one is the label, so the group "Glass" is opened
        // twice with "Label" between.
        bottle += r == 1 ? "g Label\nusemtl label\n" : "g Glass\nusemtl glass\n";
        for (int s = 0; s < segments; ++s) {
            // OBJ counts from 1, hence the + 1, and the modulo closes the ring. For r = 1 and s =
            // 15, a is 32 and b wraps to 17; adding 16 gives the corners above them, so the face
            // is 32, 17, 33, 48.
            const int a = r * segments + s + 1, b = r * segments + (s + 1) % segments + 1;
            const std::string corners[4] = {std::to_string(a), std::to_string(b),
                                            std::to_string(b + segments), std::to_string(a + segments)};
            bottle += "f";
            for (const std::string& c : corners) bottle += " " + c + "/" + c + "/" + c;
            bottle += "\n";
        }
    }
    bottle += "g Cap\nf";
    // One face with 16 corners over the first ring, numbered 16 down to 1 and holding positions
    // only. The decrement happens in the test, so s is already 15 in the first pass and 0 in the
    // last.
    for (int s = segments; s-- > 0;) bottle += " " + std::to_string(s + 1);
    bottle += "\n";
    put("obj/seeds/bottle.obj", bottle);
    // No faces at all: a point with only two coordinates, an exponent, line and point elements,
    // and group lines without a name.
    put("obj/seeds/points_only.obj", std::string("v 1e3 -2.5 3\nv 4 5\nvn 0 1 0\nl 1 2\np 1\ng\ng \n"));

    // USDA as our own writers write it, and a hand-written stage with what the reader takes.
    const QString tmp = QDir::temp().filePath("brelvik-fuzz-seeds");
    QDir().mkpath(tmp);
    const QString obj = QDir(tmp).filePath("box.obj");
    // The writer takes a path, so the box text has to be on disk and closed before the call.
    QFile box(obj);
    if (!box.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::exit(1);
    box.write(BOX_OBJ);
    box.close();
    // A result left by an interrupted run is removed first, so what is read back below comes from
    // this run's writer.
    QFile::remove(QDir(tmp).filePath("box_geo.usda"));
    _write_geo_usda(obj, QDir(tmp).filePath("box_geo.usda"), "Box");
    QFile geo(QDir(tmp).filePath("box_geo.usda"));
    if (geo.open(QIODevice::ReadOnly)) put("usda/seeds/box_geo.usda", geo.readAll());
    // One quad: the single face count of 4 matches the four point indices and the four UV indices.
    // These lists have to stay in step if the mesh is changed.
    MeshRecord m;
    m.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    m.face_vertex_counts = {4};
    m.face_vertex_indices = {0, 1, 2, 3};
    m.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.uv_indices = std::vector<int>{0, 1, 2, 3};
    build_usd_scene_layered(QDir(tmp).filePath("scene.usda"), m, Json{{"roughness", 0.5}});
    QFile scene(QDir(tmp).filePath("scene.usda"));
    if (scene.open(QIODevice::ReadOnly)) put("usda/seeds/scene.usda", scene.readAll());
    QDir(tmp).removeRecursively();
    // The header has to be the very first bytes of the file, so it follows the opening of the raw
    // string directly. The stage gives its points only as time samples, indexes three UVs with six
    // corners for the two triangles, and hides a second mesh inside an "over".
    put("usda/seeds/stage.usda", std::string(R"(#usda 1.0
(
    defaultPrim = "World"
    metersPerUnit = 1
    upAxis = "Z"
)

def Xform "World" (
    kind = "component"
)
{
    def Scope "Looks" {}
    def Mesh "Body" (
        prepend apiSchemas = ["MaterialBindingAPI"]
    )
    {
        float3[] extent = [(-1, -1, -1), (1, 1, 1)]
        int[] faceVertexCounts = [3, 3]
        int[] faceVertexIndices = [0, 1, 2, 0, 2, 3]
        point3f[] points.timeSamples = {
            1: [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],
        }
        texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1)] (
            interpolation = "faceVarying"
        )
        int[] primvars:st:indices = [0, 1, 2, 0, 2, 1]
        uniform token subdivisionScheme = "none"
        def GeomSubset "cap" { int[] indices = [1] }
    }
    over "Other" { def Mesh "Inner" { point3f[] points = [(0, 0, 0)] } }
}
)"));
}

// ---- Export jobs ---------------------------------------------------------------------------

// Entries with ids of their own, so that the seeds come out the same on every run.
int next_id = 0;
// Keeps the id up to and including its first underscore and replaces the rest with the counter; an
// id without an underscore becomes the bare number, since npos + 1 wraps to 0. The counter is
// shared by the export job and record seeds, so inserting an entry or reordering the calls in main
// renumbers later ones.
Json fixed_id(Json entry) {
    entry["id"] = entry["id"].get<std::string>().substr(0, entry["id"].get<std::string>().find('_') + 1) +
                  std::to_string(++next_id);
    return entry;
}
Json shape_entry(const MaskShape& s) { return fixed_id(make_shape_entry(s.to_dict())); }
Json raster_entry(const QString& path) { return fixed_id(make_raster_entry(path)); }

// Passes the group through the program's own material and export functions, so the seeds follow
// the layout those produce. The entries are assigned to the group as one list, and mask_path stays
// null unless a caller gives one.
Json export_layer(const std::string& name, Json entries, Json mask_path = nullptr) {
    Json group = make_group(name);
    group["layers"] = std::move(entries);
    Json rec = new_mask_layer_material(mask_path, group);
    rec["metallic"] = 1.0;
    rec["thin_film_weight"] = 0.4;
    return _layer_dict_for_export(name, rec);
}

// Returns a fresh object each time, and callers overwrite the keys they vary. They leave
// shader_layers_order alone, so layers named "Art", "Paint", "Kept" or "Gold" appear in jobs whose
// order lists only "Red" and "__base__".
Json job_base() {
    Json job = Json::object();
    job["asset_name"] = "Card";
    job["layers_for_export"] = Json::array();
    job["shader_layers_order"] = Json::array({"Red", "__base__"});
    job["roi"] = Json::array({0.0, 0.0, 0.5, 1.0});
    job["mesh"] = Json::object();
    job["base_material"] = Json{{"roughness", 0.5}, {"diffuse_rgb", Json::array({200, 10, 10})}};
    job["proj_type"] = "Planar";
    job["proj_params"] = Json{{"type", "Planar"}, {"axis", "+Z"}, {"scale_u", 1.0}, {"scale_v", 1.0}};
    job["uv_source_mode"] = "Custom";
    job["obj_path"] = "card.obj";
    job["selected_groups"] = Json::array({"Label"});
    job["multi_rois"] = Json::array();
    job["res_val"] = "2048";
    job["pdf_path"] = "label.pdf";
    return job;
}

void export_job_seeds() {
    // Two levels above the folder given on the command line. If the example cannot be opened, this
    // seed is skipped and the rest go on.
    QFile example(root.filePath("../../examples/job.json"));
    if (example.open(QIODevice::ReadOnly)) put("export_job/seeds/example_job.json", example.readAll());

    RectShape left(0.0, 0.0, 0.5, 1.0);
    EllipseShape hole(0.5, 0.5, 0.2, 0.1);
    hole.set_blend_mode("subtract");
    hole.fading = 0.5;
    PolygonShape tri({{0.1, 0.1}, {0.9, 0.2}, {0.5, 0.9}});
    tri.closed = true;

    Json planar = job_base();
    // Each layer has a different mix: ink, element and shapes; layer entries with a number and
    // with a string as id; a painted raster with a polygon; and no entries at all but a mask path.
    // The braced lists are evaluated left to right, which fixes the ids: left gets 1, hole 2, the
    // raster 3 and tri 4.
    planar["layers_for_export"] = Json::array(
        {export_layer("Red", Json::array({make_color_entry("Fill (1.00,0.00,0.00)"),
                                          make_element_entry("path", "elem_1", "Fill (0.12,0.32,0.55)"),
                                          shape_entry(left), shape_entry(hole)})),
         export_layer("Art", Json::array({make_layer_entry(Json{{"id", 0}, {"name", "Art"}}),
                                          make_layer_entry(Json{{"id", "group_1"},
                                                                {"name", "Isolated Elements"},
                                                                {"type", "Sub-Layer"}})})),
         export_layer("Paint", Json::array({raster_entry("paint.png"), shape_entry(tri)})),
         export_layer("Kept", Json::array(), "mask.png")});
    put_json("export_job/seeds/planar_layers.json", planar);

    Json cylinder = job_base();
    cylinder["proj_type"] = "Cylindrical";
    cylinder["proj_params"] = Json{{"type", "Cylindrical"}, {"axis", "+Y"}, {"rotation", 15.0}};
    // This region reaches outside the 0 to 1 range, with a negative start and a last value above
    // 1.
    cylinder["roi"] = Json::array({0.1, -0.2, 0.8, 1.1});
    cylinder["layers_for_export"] = Json::array(
        {export_layer("Gold", Json::array({make_color_entry("Fill (0.90,0.65,0.05)"),
                                           make_element_entry("text", "elem_5", "Text (0.00,0.00,0.00)")}))});
    put_json("export_job/seeds/cylinder.json", cylinder);

    Json box = job_base();
    box["proj_type"] = "Unwrap_uv";
    box["uv_source_mode"] = "Original";
    // The single region is null here and the list of three takes its place.
    box["roi"] = nullptr;
    box["multi_rois"] = Json::array({Json::array({0.0, 0.0, 0.3, 0.5}), Json::array({0.3, 0.0, 0.3, 0.5}),
                                     Json::array({0.6, 0.5, 0.4, 0.5})});
    MeshRecord mesh;
    mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.face_vertex_counts = {4, 3};
    // Seven indices for a quad and a triangle, 4 + 3. There are five UVs for five points and no UV
    // indices are set.
    mesh.face_vertex_indices = {0, 1, 2, 3, 0, 3, 4};
    mesh.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
    box["mesh"] = mesh.to_json();
    box["layers_for_export"] =
        Json::array({export_layer("Red", Json::array({make_color_entry("Fill (1.00,0.00,0.00)")}))});
    put_json("export_job/seeds/box_unwrap_mesh.json", box);

    // Regression inputs: ROIs far off the page crashed the compositor's paste; huge numbers were
    // cast to int; a 200 KB job nested 100,000 deep overflowed the stack.
    const auto with = [](const char* key, Json value, const char* proj = "Cylindrical") {
        // The tested key is assigned last, so it wins over both the base job and the red layer.
        // Only proj_type follows the third argument; proj_params stays that of the planar base.
        Json j = job_base();
        j["proj_type"] = proj;
        j["layers_for_export"] =
            Json::array({export_layer("Red", Json::array({make_color_entry("Fill (1.00,0.00,0.00)")}))});
        j[key] = std::move(value);
        return j;
    };
    // -2147483648 is the lowest 32-bit int: it still fits by itself, but scaling it up by a page
    // size does not.
    put_json("export_job/regressions/roi_int_min.json",
             with("roi", Json::array({0.02, -2147483648.0, 0.96, 0.96})));
    put_json("export_job/regressions/roi_minus_5e6.json", with("roi", Json::array({0.02, -5e6, 0.96, 0.96})));
    put_json("export_job/regressions/roi_minus_1e7.json", with("roi", Json::array({0.02, -1e7, 0.96, 0.96})));
    // A double ends near 1.8e308, so these values are finite while the sum of two of them is
    // infinite.
    put_json("export_job/regressions/roi_1e308.json",
             with("roi", Json::array({0, 0, 1e308, 1e308}), "Planar"));
    put_json("export_job/regressions/roi_65536_wide.json",
             with("roi", Json::array({0, 0, 65536, 1}), "Planar"));
    put_json(
        "export_job/regressions/multi_rois_1e308.json",
        with("multi_rois", Json::array({Json::array({0, 0, 0.5, 0.5}), Json::array({1e308, 0, 1e308, 1})})));
    // The indices are 2^31, one past the largest signed 32-bit value, and 2^32, which becomes 0
    // when cut to 32 bits. There is only one point, so 0 is the sole index that refers to
    // anything.
    put_json("export_job/regressions/mesh_index_2_31.json",
             with("mesh", Json{{"points", Json::array({Json::array({0, 0, 0})})},
                               {"face_vertex_counts", Json::array({3})},
                               {"face_vertex_indices", Json::array({0, 2147483648LL, 4294967296LL})},
                               {"uv_indices", Json::array({3e9})}}));
    Json layer_id = with("roi", Json::array({0, 0, 1, 1}), "Planar");
    // These entries are spelled out by hand to put floating-point ids, far beyond what any integer
    // type holds, where the seeds have 0 or a string.
    layer_id["layers_for_export"] = Json::array(
        {export_layer("Art", Json::array({Json{{"id", 1e300}, {"name", "Art"}, {"type", "Layer"}},
                                          Json{{"id", -1e300}, {"name", "Art"}, {"type", "Sub-Layer"}}}))});
    put_json("export_job/regressions/layer_id_1e300.json", layer_id);
    // Assembled as raw text, so this program never has to build or write a value nested that deep
    // itself.
    put("export_job/regressions/nested_100000.json",
        "{\"pdf_path\": \"label.pdf\", \"roi\": " + std::string(100000, '[') + std::string(100000, ']') +
            "}");
}

// ---- Bridge manifests -----------------------------------------------------------------------

Json ai_group(Json children, bool clipped, Json bounds = nullptr) {
    // A null bounds argument leaves the key out altogether rather than writing a null, so readers
    // meet groups with and without bounds.
    Json g{{"type", "group"},
           {"name", "Group"},
           {"clipped", clipped},
           {"visible", true},
           {"children", std::move(children)}};
    if (!bounds.is_null()) g["bounds"] = std::move(bounds);
    return g;
}

void bridge_seeds() {
    const Json artboard{{"x", 0}, {"y", 792}, {"width", 612}, {"height", 792}};
    // The clip and the picture match the red image of clipped_images with y counted from the other
    // end: 792 - 692 = 100 and 792 - 592 = 200 for the clip, 792 - 742 = 50 and 792 - 492 = 300
    // for the picture.
    const Json clip{{"type", "path"}, {"is_clip_mask", true}, {"bounds", Json::array({100, 692, 200, 592})}};
    const Json pic{{"type", "raster"},
                   {"name", "pic"},
                   {"bounds", Json::array({50, 742, 300, 492})},
                   {"png", "pic.png"}};
    const Json placed{{"type", "placed"}, {"name", "placed"}, {"opacity", 100}};
    // The first clipped group has a clip path but no bounds of its own; the second has bounds but
    // no clip path, and its placed item sits one group further down. The text and the loose image
    // have no bounds.
    Json tree = Json::array(
        {Json{{"type", "layer"},
              {"name", "Layer 1"},
              {"locked", false},
              {"children", Json::array({ai_group(Json::array({clip, pic}), true),
                                        ai_group(Json::array({ai_group(Json::array({placed}), false)}), true,
                                                 Json::array({390, 392, 510, 192})),
                                        Json{{"type", "text"}, {"text_content", "Label"}},
                                        Json{{"type", "image"}, {"name", "loose"}}})}}});
    put_json("bridge_manifest/seeds/clipped.json",
             Json{{"document", "label.ai"}, {"artboard", artboard}, {"tree", tree}, {"layer_count", 1}});
    put_json("bridge_manifest/seeds/empty.json", Json{{"tree", Json::array()}});
    put_json(
        "bridge_manifest/seeds/scaled_artboard.json",
        Json{{"artboard", Json{{"x", 10}, {"y", 1584}, {"width", -1224}, {"height", 0}}},
             {"tree", Json::array({ai_group(Json::array({pic}), true, Json::array({0, 1584, 1224, 0}))})},
             {"layer_count", 2.5}});

    // Regression inputs: a layer count and bounds no int holds; nested clipped groups, which were
    // copied at every level (272 KB took 3.5 GB), both deeper than the JSON limit and within it.
    put_json(
        "bridge_manifest/regressions/layer_count_1e20.json",
        Json{{"artboard", artboard},
             {"layer_count", 1e20},
             {"tree",
              Json::array({ai_group(Json::array({pic}), true, Json::array({1e300, -1e300, 1e308, 5}))})}});
    // Each group opens an object and an array, so 2700 groups give more than 5400 levels of
    // nesting. Both loops have to run the same number of times for the text to stay valid JSON.
    std::string deep = "{\"layer_count\": 1, \"tree\": [";
    for (int i = 0; i < 2700; ++i)
        deep += "{\"type\": \"group\", \"clipped\": true, \"bounds\": [0, 10, 10, 0], \"children\": [";
    deep += "{\"type\": \"raster\"}";
    for (int i = 0; i < 2700; ++i) deep += "]}";
    deep += "]}";
    put("bridge_manifest/regressions/nested_clipped_groups_272k.json", deep);
    Json wide = Json::array({Json{{"type", "raster"}}});
    // Each level wraps the tree so far with 40 paths and a clip, 42 children in all, so 250 levels
    // hold 10,000 paths but only about 500 levels of nesting. The tree is moved into kids, then
    // wide is assigned anew.
    for (int level = 0; level < 250; ++level) {
        Json kids = std::move(wide);
        for (int i = 0; i < 40; ++i) kids.push_back(Json{{"type", "path"}});
        kids.push_back(clip);
        wide = Json::array({ai_group(std::move(kids), true)});
    }
    put("bridge_manifest/regressions/nested_wide_groups.json", write_json(Json{{"tree", wide}}));
    put("bridge_manifest/regressions/nested_100000.json",
        "{\"tree\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
}

// ---- Preferences, groups and materials ------------------------------------------------------

void record_seeds() {
    put("preferences/seeds/default.json",
        write_json(Json{{"show_ai_pdf_compat_reminder", true}}, 2, false) + "\n");
    // Starts with a UTF-8 byte order mark and has a number where the default file has a boolean.
    // The doubled backslashes leave JSON escapes in the file, the last two forming one surrogate
    // pair.
    put("preferences/seeds/others.json",
        std::string("\xEF\xBB\xBF{\"show_ai_pdf_compat_reminder\": 0, \"recent\": [\"a.ai\"], \"zoom\": 1.5, "
                    "\"n\": null, \"u\": \"\\u00e9\\ud83d\\ude00\"}"));
    put("preferences/regressions/nested_100000.json",
        "{\"show_ai_pdf_compat_reminder\": false, \"x\": " + std::string(100000, '[') +
            std::string(100000, ']') + "}");

    RectShape r(0.1, 0.2, 0.6, 0.7);
    EllipseShape e(0.5, 0.5, 0.25, 0.1);
    e.set_blend_mode("subtract");
    e.fading = 0.3;
    PolygonShape p({{0.1, 0.1}, {0.5, 0.05}, {0.9, 0.6}, {0.2, 0.8}});
    Json g1 = make_group("Gold");
    add_group_entry(g1, make_color_entry("Fill (1.00,0.00,0.00)"));
    add_group_entry(g1, make_element_entry("path", "elem_3", "Fill (0.12,0.32,0.55)"));
    add_group_entry(g1, make_layer_entry(Json{{"id", 2}, {"name", "Art"}, {"type", "Layer"}}));
    add_group_entry(g1, shape_entry(r));
    add_group_entry(g1, shape_entry(e));
    add_group_entry(g1, shape_entry(p));
    // The raster goes in through its own function, unlike the entries above. Its path need not
    // exist, since only the text of the record is written.
    store_raster_entry(g1, raster_entry("/nowhere/paint.png"));
    g1["roi_rect"] = Json::array({0.1, 0.1, 0.8, 0.8});
    // The older form maps keys to groups instead of listing them: one value is an object with some
    // numbers given as strings, the other a bare name padded with spaces.
    Json legacy = Json::object();
    legacy["first"] =
        Json{{"name", "Silver"},
             {"layers",
              Json::array({fixed_id(make_shape_entry(Json{
                  {"type", "rect"}, {"x0", 0}, {"y0", 0}, {"x1", "1"}, {"y1", 1}, {"fading", "0.5"}}))})}};
    legacy["second"] = "  Plain  ";
    put_json("shapes_groups/seeds/groups.json",
             Json{{"shader_groups", Json::array({g1, make_group("Empty")})},
                  {"roi_rect", Json::array({0.0, 0.25, 1.0, 0.5})},
                  {"multi_roi_rects",
                   Json::array({Json::array({0.0, 0.0, 0.4, 0.4}), Json::array({0.5, 0.5, 0.3, 0.2})})}});
    put_json("shapes_groups/seeds/legacy_map.json", legacy);
    // Both regression files reuse g1 unchanged, so only the region values set them apart from the
    // ordinary seed.
    put_json("shapes_groups/regressions/roi_int_min.json",
             Json{{"shader_groups", Json::array({g1})},
                  {"roi_rect", Json::array({0.02, -2147483648.0, 0.96, 0.96})}});
    put_json("shapes_groups/regressions/box_rects_1e308.json",
             Json{{"shader_groups", Json::array({g1})},
                  {"multi_roi_rects",
                   Json::array({Json::array({0, 0, 1e308, 1}), Json::array({-1e308, 0, 1, 1})})}});

    Json materials = Json::object();
    materials[BASE_LAYER_KEY] = new_base_layer_material("/masks/base.png");
    materials["Gold_Foil"] = new_mask_layer_material("/masks/gold.png", g1);
    // Four components instead of three, with a fraction, a negative number and one at the top of
    // the byte range.
    materials["Gold_Foil"]["emission_color"] = Json::array({255, 128.7, -3, 9});
    materials["Gold_Foil"]["thin_film"] = 0.8;
    materials["Matte"] = synced_layer_material();
    materials["Off"] = new_mask_layer_material(nullptr, make_group("Off"));
    materials["Off"]["enabled"] = false;
    // "Off" is disabled and also absent from the order list, so a reader meets a material that the
    // order does not mention.
    put_json(
        "layer_materials/seeds/materials.json",
        Json{{"shader_materials", materials},
             {"shader_layers_order", Json::array({"Gold_Foil", "Matte", "__base__"})},
             {"uvs", Json::array({Json::array({0, 0}), Json::array({1, 1}), Json::array({0.5, 0.25})})}});
    // The map stands alone without the "shader_materials" wrapper, and its metallic and roughness
    // values lie outside 0 to 1.
    put_json("layer_materials/seeds/plain_map.json",
             Json{{"Label", Json{{"diffuse", Json::array({10, 20, 30})},
                                 {"metallic", 2},
                                 {"roughness", -1},
                                 {"thin_film_ior", 9},
                                 {"thin_film_thickness_nm", 1e9}}}});
}

}  // namespace

// A wrong argument count returns 2, which a caller can tell from the 1 of a failed write. A
// relative folder is taken from the current directory.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <tests/fuzz folder>\n");
        return 2;
    }
    root = QDir(QString::fromLocal8Bit(argv[1]));
    pdf_seeds();
    model_seeds();
    export_job_seeds();
    bridge_seeds();
    record_seeds();
    return 0;
}
