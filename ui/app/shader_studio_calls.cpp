/*
 * Forwards the window's calls one to one to the studio widget, adapting argument types where the
 * two sides differ. It holds nothing but the studio pointer, so results and side effects are the
 * studio's own. Calls that touch the studio's 3D view first check that the view exists, while the
 * studio itself is used unchecked. The calls are virtual, so a subclass can record them instead of
 * passing them on.
 */
#include "ui/app/shader_studio_calls.h"

#include "core/base/json_io.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/shader_studio.h"

#include <map>

namespace brelvik {

// The pointer is neither checked nor deleted here; the studio has to be there whenever a call is
// forwarded.
ShaderStudioCalls::ShaderStudioCalls(ShaderStudioWidget* studio) : studio_(studio) {}
ShaderStudioCalls::~ShaderStudioCalls() = default;

void ShaderStudioCalls::set_obj_path(const QString& path, const std::vector<std::string>& selected_groups) {
    studio_->set_obj_path(path, selected_groups);
}

void ShaderStudioCalls::on_asset_selected(int index, bool refresh_preview) {
    studio_->on_asset_selected(index, refresh_preview);
}

void ShaderStudioCalls::persist_current_asset_materials() { studio_->persist_current_asset_materials(); }

void ShaderStudioCalls::_on_products_removed(int index) { studio_->_on_products_removed(index); }

void ShaderStudioCalls::set_context(std::shared_ptr<AIExtractor> extractor,
                                    std::shared_ptr<ColorExtractor> color_extractor,
                                    std::optional<QRectF> roi, int res_val, const QString& project_dir,
                                    const std::vector<QRectF>& multi_rois) {
    // The resolution travels as a JSON number. The ROI list is wrapped in an optional that always
    // has a value, so an empty list reaches the studio as an empty list and not as no list.
    studio_->set_context(std::move(extractor), std::move(color_extractor), roi, Json(res_val), project_dir,
                         std::optional<std::vector<QRectF>>(multi_rois));
}

void ShaderStudioCalls::set_base_path(const QString& path) { studio_->set_base_path(path); }

void ShaderStudioCalls::invalidate_preview_masks() { studio_->invalidate_preview_masks(); }

void ShaderStudioCalls::set_groups(const Json& groups, const QVariantMap& known_mask_paths) {
    // Rebuilt with std::string keys because the studio takes a std::map. A value that can't be
    // turned into text becomes an empty path, but its group name is still passed.
    std::map<std::string, QString> paths;
    for (auto it = known_mask_paths.begin(); it != known_mask_paths.end(); ++it)
        paths[it.key().toStdString()] = it.value().toString();
    studio_->set_groups(groups, paths);
}

bool ShaderStudioCalls::apply_mesh_cache(const Json& mesh_data, const QString& expected_obj_path) {
    // The expected path is always passed as a present value; an empty string is not turned into no
    // value.
    return studio_->apply_mesh_cache(mesh_data, std::optional<QString>(expected_obj_path));
}

void ShaderStudioCalls::set_mesh_from_viewer(QWidget* view, int asset_index) {
    studio_->set_mesh_from_viewer(view, std::optional<int>(asset_index), 0);
}

void ShaderStudioCalls::_refresh_preview() { studio_->_refresh_preview(); }

bool ShaderStudioCalls::view_load_obj(const QString& path, const std::optional<GroupList>& selected_groups) {
    // Without a view the load counts as failed: the check stops before load_obj, and the caller
    // gets false.
    return studio_->viewer && studio_->viewer->load_obj(path, selected_groups).ok;
}

void ShaderStudioCalls::view_update() {
    if (studio_->viewer) studio_->viewer->update();
}

// May be null, as the checks in the two methods above allow for; a caller that passes it on as a
// mesh source has to reckon with that.
QWidget* ShaderStudioCalls::view() const { return studio_->viewer; }

}  // namespace brelvik
