#pragma once
// A studio over a product list of its own, in a private per-user folder, for the studio tests.
#include "core/base/json_io.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "ui/studio/layer_item_widget.h"
#include "ui/studio/shader_studio.h"

#include <QLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace brelvik::test {

// A mesh record for the product's model: one quad. Every product of these tests carries one, so an
// export has geometry before the studio's views hand theirs over.
inline Json quad_mesh_data(const std::string& obj_path) {
    return Json{{"obj_path", obj_path},
                {"points", Json::array({Json::array({0.0, 0.0, 0.0}), Json::array({1.0, 0.0, 0.0}),
                                        Json::array({1.0, 1.0, 0.0}), Json::array({0.0, 1.0, 0.0})})},
                {"face_vertex_counts", Json::array({4})},
                {"face_vertex_indices", Json::array({0, 1, 2, 3})},
                {"uvs", Json::array({Json::array({0.0, 0.0}), Json::array({1.0, 0.0}),
                                     Json::array({1.0, 1.0}), Json::array({0.0, 1.0})})},
                {"uv_indices", nullptr},
                {"projection_params", nullptr}};
}

inline Json layer_record(std::vector<int> diffuse = {121, 121, 121}, bool enabled = true) {
    return Json{{"mask_path", nullptr}, {"enabled", enabled}, {"diffuse", diffuse},
                {"metallic", 0.0},      {"roughness", 0.2},   {"opacity", 1.0}};
}

// A product named `name` with records for `keys` (in that order) and, when given, a saved order.
inline Json product(const std::string& name, const std::vector<std::string>& keys,
                    const std::optional<std::vector<std::string>>& order = std::nullopt) {
    Json materials = Json::object();
    for (const std::string& k : keys) materials[k] = layer_record();
    Json p = Json{{"id", name}, {"name", name}, {"obj_path", "/models/" + name + ".obj"}};
    p["mesh_data"] = quad_mesh_data("/models/" + name + ".obj");
    p["shader_materials"] = materials;
    if (order) p["shader_layers_order"] = Json(*order);
    return p;
}

class StudioFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        env.set("APPDATA", tmp.filePath("appdata"));
        env.set("HOME", tmp.filePath("home"));
        studio = std::make_unique<ShaderStudioWidget>();
        studio->open_folder = [this](const QString& folder) { opened << folder; };
    }

    void use(Json products) {
        assets = std::make_shared<Json>(std::move(products));
        studio->set_project_assets(assets);
    }
    Json& asset(int i) { return (*assets)[static_cast<size_t>(i)]; }

    // The rows as the list shows them, top first: each container's layer key.
    std::vector<std::string> shown_rows() const {
        std::vector<std::string> keys;
        QLayout* list = studio->_layers_layout;
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* w = list->itemAt(i)->widget())
                keys.push_back(w->objectName().mid(3).toStdString());  // "lc_" + key
        return keys;
    }
    LayerItemWidget* row(const std::string& key) const { return studio->_layer_items.at(key); }

    QTemporaryDir tmp;
    ScopedEnv env;
    std::shared_ptr<Json> assets;
    std::unique_ptr<ShaderStudioWidget> studio;
    QStringList opened;
};

}  // namespace brelvik::test
