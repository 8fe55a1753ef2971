#pragma once
// A recording stand-in for what the window's preparations push into Shader studio: every call in
// order, with what it carried, passed on to the real studio (the stack, its records and the
// write-backs stay real). Members the studio does not offer yet do nothing there.
#include "core/base/json_io.h"
#include "ui/app/shader_studio_calls.h"
#include "ui/studio/shader_studio.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brelvik::test {

class StudioRecorder : public ShaderStudioCalls {
public:
    using ShaderStudioCalls::ShaderStudioCalls;

    QStringList calls;  // names, in order
    // Called after every call is recorded, with its name (a test may pump events or change the
    // products there).
    std::function<void(const QString&)> on_call;
    // What apply_mesh_cache answers; no value: what the studio answers.
    std::optional<bool> mesh_cache_answer;
    // Whether the studio's own view reads a model file; no value: the view itself.
    std::optional<bool> view_load_answer;

    struct Context {
        std::shared_ptr<AIExtractor> extractor;
        std::optional<QRectF> roi;
        int res_val = 0;
        QString project_dir;
        std::vector<QRectF> multi_rois;
    };
    std::vector<Context> contexts;
    QStringList base_paths;
    std::vector<Json> groups_given;
    std::vector<bool> groups_forced;  // the studio's force flag at each set_groups
    std::vector<int> selected;        // on_asset_selected's indexes
    std::vector<Json> mesh_caches;
    std::vector<std::pair<QWidget*, int>> mesh_copies;  // set_mesh_from_viewer
    QStringList model_paths;                            // set_obj_path

    int count(const QString& name) const { return static_cast<int>(calls.count(name)); }
    void clear() {
        calls.clear();
        contexts.clear();
        base_paths.clear();
        groups_given.clear();
        groups_forced.clear();
        selected.clear();
        mesh_caches.clear();
        mesh_copies.clear();
        model_paths.clear();
    }

    void set_obj_path(const QString& path, const std::vector<std::string>& groups) override {
        model_paths << path;
        ShaderStudioCalls::set_obj_path(path, groups);
        record("set_obj_path");
    }
    void on_asset_selected(int index, bool refresh_preview) override {
        selected.push_back(index);
        ShaderStudioCalls::on_asset_selected(index, refresh_preview);
        record("on_asset_selected");
    }
    void persist_current_asset_materials() override {
        ShaderStudioCalls::persist_current_asset_materials();
        record("persist_current_asset_materials");
    }
    void _on_products_removed(int index) override {
        ShaderStudioCalls::_on_products_removed(index);
        record("_on_products_removed");
    }
    void set_context(std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors,
                     std::optional<QRectF> roi, int res_val, const QString& project_dir,
                     const std::vector<QRectF>& multi_rois) override {
        contexts.push_back({extractor, roi, res_val, project_dir, multi_rois});
        ShaderStudioCalls::set_context(std::move(extractor), std::move(colors), roi, res_val, project_dir,
                                       multi_rois);
        record("set_context");
    }
    void set_base_path(const QString& path) override {
        base_paths << path;
        ShaderStudioCalls::set_base_path(path);
        record("set_base_path");
    }
    void invalidate_preview_masks() override {
        ShaderStudioCalls::invalidate_preview_masks();
        record("invalidate_preview_masks");
    }
    void set_groups(const Json& groups, const QVariantMap& known) override {
        groups_given.push_back(groups);
        groups_forced.push_back(studio()->_force_mask_regeneration);
        ShaderStudioCalls::set_groups(groups, known);
        record("set_groups");
    }
    bool apply_mesh_cache(const Json& mesh_data, const QString& expected) override {
        mesh_caches.push_back(mesh_data);
        const bool real = ShaderStudioCalls::apply_mesh_cache(mesh_data, expected);
        record("apply_mesh_cache");
        return mesh_cache_answer.value_or(real);
    }
    void set_mesh_from_viewer(QWidget* view, int index) override {
        mesh_copies.emplace_back(view, index);
        ShaderStudioCalls::set_mesh_from_viewer(view, index);
        record("set_mesh_from_viewer");
    }
    void _refresh_preview() override {
        ShaderStudioCalls::_refresh_preview();
        record("_refresh_preview");
    }
    bool view_load_obj(const QString& path, const std::optional<GroupList>& groups) override {
        const bool ok = view_load_answer ? *view_load_answer : ShaderStudioCalls::view_load_obj(path, groups);
        record("view_load_obj");
        return ok;
    }
    void view_update() override {
        ShaderStudioCalls::view_update();
        record("view_update");
    }

private:
    void record(const char* name) {
        calls << name;
        if (on_call) on_call(name);
    }
};

}  // namespace brelvik::test
