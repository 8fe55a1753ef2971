/*
 * Checks the two exports of a layered material, a MaterialX document and a JSON recipe, together
 * with the reader that restores the stacking order from a recipe. Layers are handed over bottom to
 * top; the document chains them through mix nodes, while the recipe also lists their order top to
 * bottom. Helpers build layer records as the scene export does, and a small XML reader turns a
 * document into nodes, references and comments that the tests can compare. Golden files fix the
 * complete text, and the remaining tests cover single rules such as colour conversion, escaping,
 * UV bounds and failed writes.
 */
#include "core/material/material_bridge.h"
#include "core/base/py_format.h"
#include "core/material/layer_material.h"

#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace brelvik;

namespace {

Json rec(const char* text) { return parse_json(text); }

// An ExportLayer as the scene export hands it over, after its mask texture was written.
Json layer(const std::string& name, const Json& material = Json::object()) {
    Json l = _layer_dict_for_export(name, material);
    // The writers skip a layer that has no "_tex_name", so without this line the layer would be
    // missing from both outputs.
    l["_tex_name"] = "mask_" + sanitized_layer_name(name) + ".png";
    return l;
}

// Foil comes first and is therefore the lower layer. It sets emission, sheen and thin film, while
// Gold covers label artwork, reduced opacity and an integer coating.
Json two_layers() {
    Json foil = layer("Foil", rec(R"({"diffuse": [200, 180, 40], "metallic": 1.0, "roughness": 0.35,
        "emission_strength": 2.5, "emission_color": [255, 10, 121], "sheen": 0.25,
        "thin_film_weight": 0.8, "thin_film_thickness_nm": 420, "thin_film_ior": 1.5})"));
    Json gold = layer("Gold", rec(R"({"use_label_artwork": true, "opacity": 0.5, "coating": 1})"));
    return Json::array({foil, gold});
}

struct MtlxCheck {
    // Empty when the document passed. If several node checks fail, the last one found is the one
    // kept.
    std::string error;
    std::vector<std::string> nodes;                          // in document order
    std::map<std::string, std::vector<std::string>> inputs;  // node -> "input=nodename"
    std::vector<std::string> comments;
};

// Parses the document and checks that it is well-formed, node names are unique and every
// nodename names a node.
MtlxCheck check_mtlx(const std::string& text) {
    MtlxCheck c;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    // The latest element that is neither an input nor the root; the inputs that follow are filed
    // under it.
    std::string current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isComment()) c.comments.push_back(xml.text().toString().toStdString());
        if (!xml.isStartElement()) continue;
        const std::string name = xml.attributes().value("name").toString().toStdString();
        if (xml.name() == u"input") {
            // Inputs with a plain value are left out, so the map shows just the links between
            // nodes.
            if (xml.attributes().hasAttribute("nodename"))
                c.inputs[current].push_back(name + "=" +
                                            xml.attributes().value("nodename").toString().toStdString());
        } else if (xml.name() != u"materialx") {
            current = name;
            c.nodes.push_back(name);
        }
    }
    // After a parse error the lists end where reading stopped, so the checks below would report
    // names that are missing merely because of that.
    if (xml.hasError()) {
        c.error = xml.errorString().toStdString();
        return c;
    }
    // The set is built once all nodes are known, so a reference may point forward in the document.
    // It also swallows repeats, which is why a smaller size means a duplicate name.
    const std::set<std::string> names(c.nodes.begin(), c.nodes.end());
    if (names.size() != c.nodes.size()) c.error = "duplicate node names";
    for (const auto& [node, refs] : c.inputs)
        for (const auto& r : refs)
            if (!names.count(r.substr(r.find('=') + 1))) c.error = node + " refers to a missing node: " + r;
    return c;
}

}  // namespace

TEST(MaterialBridge, GoldenDocuments) {
    const std::string empty = materialx_document(Json::object(), Json::array(), "./textures", UvCorrection{});
    EXPECT_GOLDEN("materialx_no_layers.mtlx", empty);
    const MtlxCheck e = check_mtlx(empty);
    EXPECT_EQ(e.error, "");
    // With nothing to mix, the material takes the base shader directly.
    EXPECT_EQ(e.inputs.at("Brelvik_Material"), std::vector<std::string>{"surfaceshader=Base_color"});

    Json base = base_material_record(rec(R"({"metallic": 0, "roughness": 0.9})"));
    const std::string two = materialx_document(base, two_layers(), "./textures", UvCorrection{});
    EXPECT_GOLDEN("materialx_two_layers.mtlx", two);
    const MtlxCheck t = check_mtlx(two);
    EXPECT_EQ(t.error, "");
    // Each mix lays its own shader over the result so far: Foil over the base, then Gold over
    // Mix_Foil. The material must take the last mix, otherwise the upper layers would have no
    // effect.
    EXPECT_EQ(t.inputs.at("Mix_Foil"),
              (std::vector<std::string>{"fg=Shader_Foil", "bg=Base_color", "mix=Mask_Foil"}));
    EXPECT_EQ(t.inputs.at("Mix_Gold"),
              (std::vector<std::string>{"fg=Shader_Gold", "bg=Mix_Foil", "mix=Mask_Gold"}));
    EXPECT_EQ(t.inputs.at("Brelvik_Material"), std::vector<std::string>{"surfaceshader=Mix_Gold"});

    RecipeOptions opt;
    opt.rel_tex_dir = "./textures";
    opt.asset_name = "Caf\xC3\xA9 Bottle";
    // A neutral correction given outright, so the golden recipe does not depend on a UV list.
    opt.uv_correction_override = UvCorrection{};
    opt.selected_groups = {"Body"};
    opt.extra_groups = {"Cap"};
    EXPECT_GOLDEN("recipe_two_layers.json", write_json(shader_recipe(base, two_layers(), opt), 4, true));
}

TEST(MaterialBridge, ColourValuesInBothFiles) {
    struct Case {
        int component;
        const char* display;
        const char* linear;
    };
    // The document holds the component divided by 255 with four decimals, while the recipe holds
    // it converted to linear light by the sRGB curve. 10 lies on the straight part near black: 10
    // / 255 = 0.0392, and divided by 12.92 that is 0.003035. 200 lies on the power part and gives
    // 0.57758.
    const Case cases[] = {
        {200, "0.7843", "0.57758"}, {255, "1.0000", "1.0"},
        {10, "0.0392", "0.003035"}, {121, "0.4745", "0.191202"},
        {0, "0.0000", "0.0"},       {300, "1.0000", "1.0"},  // clamped when read from a file
    };
    for (const auto& c : cases) {
        Json base = Json::object();
        // Must be set here, because a base record without this key makes the document use
        // base.png.
        base["use_label_artwork"] = false;
        base["diffuse_rgb"] = Json::array({c.component, c.component, c.component});
        const std::string d = c.display;
        EXPECT_NE(materialx_document(base, Json::array()).find("value=\"" + d + ", " + d + ", " + d + "\""),
                  std::string::npos)
            << c.component;
        const std::string l = c.linear;
        EXPECT_EQ(write_json(shader_recipe(base, Json::array())["base_material"]["color"]),
                  "[" + l + ", " + l + ", " + l + "]")
            << c.component;
    }
}

TEST(MaterialBridge, UserTextKeepsTheDocumentWellFormed) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> mix_nodes;
    };
    // Different layer names can give the same node name. "Gold Foil" and "Gold_Foil" both clean up
    // to Gold_Foil, so the second gets _2; a layer really called "Gold_Foil_2" then finds that
    // name taken and becomes Gold_Foil_2_2. The other rows hold text that XML restricts: quotes,
    // angle brackets, an ampersand, double hyphens and a control character.
    const Case cases[] = {
        {{"Gold Foil", "Gold_Foil", "Gold_Foil_2"},
         {"Mix_Gold_Foil", "Mix_Gold_Foil_2", "Mix_Gold_Foil_2_2"}},
        {{"Say \"hi\" <b> & -- it's--", "a-"}, {"Mix_Say__hi___b_______it_s__", "Mix_a_"}},
        {{"Caf\xC3\xA9 \xF0\x9F\x8E\xA8", "tab\there\x01"}, {"Mix_Caf___", "Mix_tab_here_"}},
    };
    for (const auto& c : cases) {
        Json layers = Json::array();
        for (const auto& n : c.names) layers.push_back(layer(n));
        const std::string doc = materialx_document(Json::object(), layers);
        const MtlxCheck check = check_mtlx(doc);
        // Stops at a malformed document and prints it, since its node list would mean nothing.
        ASSERT_EQ(check.error, "") << doc;
        std::vector<std::string> mixes;
        for (const auto& n : check.nodes)
            if (n.rfind("Mix_", 0) == 0) mixes.push_back(n);
        EXPECT_EQ(mixes, c.mix_nodes);
        // The user's name stays readable in the layer comment, and the recipe keeps it exactly.
        const Json recipe = shader_recipe(Json::object(), layers);
        for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(recipe["layers"][i]["name"], c.names[i]);
    }
    // A texture folder given by the caller reaches attributes, and reads back unchanged.
    const std::string doc = materialx_document(Json::object(), Json::array({layer("L")}), "tex & <\"dir\">");
    ASSERT_EQ(check_mtlx(doc).error, "");
    QXmlStreamReader xml(QByteArray::fromStdString(doc));
    std::vector<std::string> files;
    // Reading the values back through an XML parser undoes the escaping, so the expected paths
    // below are written in their raw form.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.attributes().value("name") == u"file")
            files.push_back(xml.attributes().value("value").toString().toStdString());
    EXPECT_EQ(files, (std::vector<std::string>{"tex & <\"dir\">/base.png", "tex & <\"dir\">/mask_L.png"}));

    // XML forbids two hyphens in a row inside a comment, so the writer puts a space between them.
    const MtlxCheck quoted = check_mtlx(materialx_document(Json::object(), Json::array({layer("x--y")})));
    EXPECT_NE(std::find(quoted.comments.begin(), quoted.comments.end(), " ── Layer: x- -y ── "),
              quoted.comments.end());
}

TEST(MaterialBridge, OptionalSurfaceInputsAndThinFilm) {
    struct Case {
        const char* material;
        std::vector<std::string> extra_inputs;  // optional inputs of Shader_L, in order
        const char* recipe_film;                // thin_film_ior .. thin_film
    };
    // The film inputs depend on the thickness and not on the weight: 0.8 at thickness 0 writes
    // none, while 30000 at weight 0 writes both, clamped to 10000 and 4. The sheen roughness
    // appears along with a sheen above 0. The recipe differs in that it carries the film values in
    // each case.
    const Case cases[] = {
        {"{}", {}, "1.33, 0.0, 0.0, 0.0"},
        {R"({"thin_film_weight": 0.8, "thin_film_thickness_nm": 0})", {}, "1.33, 0.0, 0.8, 0.8"},
        {R"({"thin_film": 0.5})",
         {"thin_film_thickness=250.0000", "thin_film_IOR=1.3300"},
         "1.33, 250.0, 0.5, 0.5"},
        {R"({"thin_film": 3})",
         {"thin_film_thickness=1500.0000", "thin_film_IOR=1.3300"},
         "1.33, 1500.0, 1.0, 1.0"},
        {R"({"thin_film_thickness_nm": 30000, "thin_film_ior": 9})",
         {"thin_film_thickness=10000.0000", "thin_film_IOR=4.0000"},
         "4.0, 10000.0, 0.0, 0.0"},
        {R"({"emission_strength": 3, "emission_color": [255, 0, 10]})",
         {"emission=3.0000", "emission_color=1.0000, 0.0000, 0.0392"},
         "1.33, 0.0, 0.0, 0.0"},
        {R"({"sheen": 0.5, "sheen_roughness": 0.1})",
         {"sheen=0.5000", "sheen_roughness=0.1000"},
         "1.33, 0.0, 0.0, 0.0"},
    };
    for (const auto& c : cases) {
        // Raw records too, as the writers accept partial layers: the older thin-film keys must survive.
        Json l = rec(c.material);
        l["name"] = "L";
        l["_tex_name"] = "mask_L.png";
        const std::string doc = materialx_document(Json::object(), Json::array({l}));
        ASSERT_EQ(check_mtlx(doc).error, "");
        QXmlStreamReader xml(QByteArray::fromStdString(doc));
        std::vector<std::string> extras;
        bool in_shader = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            const auto attrs = xml.attributes();
            const QString n = attrs.value("name").toString();
            // An element other than an input switches the flag, so inputs count until the next
            // node begins. The inputs for colour, metalness and roughness are filtered out because
            // they are not the optional ones under test.
            if (xml.name() != u"input")
                in_shader = n == "Shader_L";
            else if (in_shader && n != "base_color" && n != "metalness" && n != "specular_roughness")
                extras.push_back((n + "=" + attrs.value("value").toString()).toStdString());
        }
        EXPECT_EQ(extras, c.extra_inputs) << c.material;

        const Json r = shader_recipe(Json::object(), Json::array({l}))["layers"][0];
        const std::string film = py_float_repr(r["thin_film_ior"].get<double>()) + ", " +
                                 py_float_repr(r["thin_film_thickness_nm"].get<double>()) + ", " +
                                 py_float_repr(r["thin_film_weight"].get<double>()) + ", " +
                                 py_float_repr(r["thin_film"].get<double>());
        EXPECT_EQ(film, c.recipe_film) << c.material;
        // Unlike the document, the recipe states the emission colour even when the record sets
        // none.
        EXPECT_TRUE(r.contains("emission_color")) << c.material;
    }
}

TEST(MaterialBridge, RecipeLayersAndOrder) {
    Json layers = two_layers();
    Json untextured = _layer_dict_for_export("Varnish", Json::object());  // its mask was never made
    layers.push_back(untextured);

    const Json r = shader_recipe(Json::object(), layers);
    ASSERT_EQ(r["layers"].size(), 2u);
    EXPECT_EQ(r["layers"][0]["mask"], "textures/mask_Foil.png");
    // Derived from the textured layers when the caller gives no order: reversed, so the top layer
    // leads, and closed by the base. Varnish is absent because it has no mask.
    EXPECT_EQ(write_json(r["shader_layers_order"]), R"(["Gold", "Foil", "__base__"])");
    EXPECT_TRUE(r["uv_bounds"].is_null());
    EXPECT_EQ(materialx_document(Json::object(), layers).find("Varnish"), std::string::npos);

    RecipeOptions opt;
    opt.shader_layers_order = {"Varnish", "Gold", "Foil", "__base__"};
    // A given order is passed on whole, so it still names Varnish although no such layer is
    // written.
    EXPECT_EQ(shader_recipe(Json::object(), layers, opt)["shader_layers_order"].size(), 4u);

    const Json empty = shader_recipe(Json::object(), Json::array());
    EXPECT_EQ(empty["layers"], Json::array());
    EXPECT_EQ(write_json(empty["shader_layers_order"]), R"(["__base__"])");

    // A layer with a mask but no name is an error, not something to skip as with a missing mask.
    Json nameless = Json::array({rec(R"({"_tex_name": "mask_x.png"})")});
    EXPECT_THROW(shader_recipe(Json::object(), nameless), std::runtime_error);
}

TEST(MaterialBridge, ReaderStacking) {
    struct Case {
        const char* recipe;
        std::vector<std::string> names;
    };
    // Without an order the list is taken as it stands, bottom to top, nameless layers included.
    // With one, the named layers come first in reverse order, unknown names such as "Gone" are
    // passed over, and layers the order does not mention go on top, as Ink does. A nameless layer
    // is dropped in that case.
    const Case cases[] = {
        {"{}", {}},
        {R"({"layers": [{"name": "Foil"}, {"name": "Gold"}]})", {"Foil", "Gold"}},
        {R"({"layers": [{"name": "Foil"}, {"name": "Gold"}], "shader_layers_order": ["Gold", "__base__"]})",
         {"Gold", "Foil"}},
        {R"({"layers": [{"name": "Foil"}, {"name": "Gold"}, {"name": "Ink"}],
             "shader_layers_order": ["Foil", "Gone", "Gold", "__base__"]})",
         {"Gold", "Foil", "Ink"}},
        {R"({"layers": [{"name": "Foil"}, {}], "shader_layers_order": ["Foil", "__base__"]})", {"Foil"}},
        {R"({"layers": [{"name": "Foil"}, {}]})", {"Foil", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const Json& l : recipe_layers_bottom_to_top(rec(c.recipe))) names.push_back(l.value("name", ""));
        EXPECT_EQ(names, c.names) << c.recipe;
    }
}

TEST(MaterialBridge, UvBounds) {
    // Point i has u = i / 100 and v = 1 - i / 200, so v falls while u rises and each axis must be
    // sorted by itself.
    auto uvs = [](int n) {
        Json list = Json::array();
        // Descending, so the bounds only come out right after sorting.
        for (int i = n - 1; i >= 0; --i) list.push_back(Json::array({i / 100.0, 1.0 - i / 200.0}));
        return list;
    };
    // Nine points are too few to give bounds, and the same goes for no list at all.
    EXPECT_FALSE(calculate_uv_correction("Planar", uvs(9)).second);
    EXPECT_FALSE(calculate_uv_correction("Planar", nullptr).second);
    Json broken = uvs(20);
    // One coordinate that is not a number makes the whole list unusable; it is not simply left
    // out.
    broken[3] = Json::array({"a", 1});
    EXPECT_FALSE(calculate_uv_correction("Planar", broken).second);

    const auto [corr, bounds] = calculate_uv_correction("Cylindrical", uvs(100));
    ASSERT_TRUE(bounds);
    // The bounds cut off the outliers by taking sorted entries 5 and 95 of the 100. For u these
    // are 0.05 and 0.95. The v values run from 0.505 to 1.0, so the same entries are 0.505 + 5 /
    // 200 = 0.53 and 0.505 + 95 / 200 = 0.98.
    EXPECT_DOUBLE_EQ(bounds->min_u, 0.05);
    EXPECT_DOUBLE_EQ(bounds->max_u, 0.95);
    EXPECT_DOUBLE_EQ(bounds->min_v, 0.53);
    EXPECT_DOUBLE_EQ(bounds->max_v, 0.98);
    // The bounds are reported for information; the correction itself stays neutral.
    EXPECT_EQ(write_json(to_json(corr)), R"({"location": [0.0, 0.0, 0.0], "scale": [1.0, 1.0, 1.0]})");

    RecipeOptions computed;
    computed.mesh_uvs_list = uvs(100);
    EXPECT_EQ(write_json(shader_recipe(Json::object(), Json::array(), computed)["uv_bounds"]),
              R"({"min_u": 0.05, "max_u": 0.95, "min_v": 0.53, "max_v": 0.98})");
    RecipeOptions overridden = computed;  // an override wins over the UV list, bounds included
    overridden.uv_correction_override = UvCorrection{{0.1, 0.2, 0.0}, {2.0, 0.5, 1.0}};
    const Json r = shader_recipe(Json::object(), Json::array(), overridden);
    EXPECT_TRUE(r["uv_bounds"].is_null());
    EXPECT_EQ(write_json(r["uv_correction"]), R"({"location": [0.1, 0.2, 0.0], "scale": [2.0, 0.5, 1.0]})");
    EXPECT_NE(materialx_document(Json::object(), Json::array(), "t", overridden.uv_correction_override)
                  .find("value=\"2.0000, 0.5000\""),
              std::string::npos);
}

TEST(MaterialBridge, WritersReportFailuresAndKeepOldFiles) {
    QTemporaryDir dir;
    const QString mtlx = dir.filePath("Label_Shader.mtlx");
    const QString recipe = dir.filePath("Label_Recipe.json");
    build_materialx_layered(mtlx, Json::object(), two_layers(), "./textures");
    build_shader_recipe_json(recipe, Json::object(), two_layers());
    EXPECT_EQ(test::read_file(mtlx), materialx_document(Json::object(), two_layers(), "./textures"));
    const std::string recipe_text = test::read_file(recipe);
    EXPECT_EQ(recipe_text, write_json(shader_recipe(Json::object(), two_layers()), 4, true));
    // The recipe file ends without a line break, which a byte-for-byte comparison would notice.
    EXPECT_NE(recipe_text.back(), '\n');

    Json nameless = Json::array({rec(R"({"_tex_name": "mask_x.png"})")});
    // The recipe cannot be built, so the call must throw before it touches the file already in
    // place.
    EXPECT_THROW(build_shader_recipe_json(recipe, Json::object(), nameless), std::runtime_error);
    EXPECT_EQ(test::read_file(recipe), recipe_text);

    // An ordinary file stands where the paths below need a folder, so neither writer can create
    // its output.
    test::write_file(dir.filePath("file"), "x");
    EXPECT_THROW(
        build_materialx_layered(dir.filePath("file/Label_Shader.mtlx"), Json::object(), Json::array()),
        std::runtime_error);
    EXPECT_THROW(
        build_shader_recipe_json(dir.filePath("file/Label_Recipe.json"), Json::object(), Json::array()),
        std::runtime_error);
}

TEST(MaterialBridge, SanitisedNamesWorkPerCodePoint) {
    EXPECT_EQ(sanitized_layer_name("Gold Foil"), "Gold_Foil");
    // Each character outside the permitted set becomes one underscore, however many bytes it
    // takes: the accented letter, the hyphen and the emoji give three, and the underscore already
    // there makes four.
    EXPECT_EQ(sanitized_layer_name("Caf\xC3\xA9-\xF0\x9F\x8E\xA8_9"), "Caf____9");
    EXPECT_EQ(sanitized_layer_name(""), "");
}
