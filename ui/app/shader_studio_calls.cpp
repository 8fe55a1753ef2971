#include "ui/app/shader_studio_calls.h"

#include "core/base/json_io.h"
#include "ui/gl/shader_viewer.h"
#include "ui/studio/shader_studio.h"

#include <map>

namespace brelvik {
namespace {

// The studio's document context, preview masks and mesh hand-off are built beside this window code;
// until a member is there, calling it does nothing. A member that is there is always called, so a
// changed signature fails the build instead of going quiet.
template <class S>
constexpr bool has_set_context = requires { &S::set_context; };
template <class S>
constexpr bool has_set_base_path = requires { &S::set_base_path; };
template <class S>
constexpr bool has_set_groups = requires { &S::set_groups; };
template <class S>
constexpr bool has_invalidate_preview_masks = requires { &S::invalidate_preview_masks; };
template <class S>
constexpr bool has_apply_mesh_cache = requires { &S::apply_mesh_cache; };
template <class S>
constexpr bool has_set_mesh_from_viewer = requires { &S::set_mesh_from_viewer; };

// They arrive together: a studio with only some of them lost one to a rename.
constexpr int present_members =
    has_set_context<ShaderStudioWidget> + has_set_base_path<ShaderStudioWidget> +
    has_set_groups<ShaderStudioWidget> + has_invalidate_preview_masks<ShaderStudioWidget> +
    has_apply_mesh_cache<ShaderStudioWidget> + has_set_mesh_from_viewer<ShaderStudioWidget>;
static_assert(present_members == 0 || present_members == 6,
              "the studio offers only some of set_context, set_base_path, set_groups, "
              "invalidate_preview_masks, apply_mesh_cache and set_mesh_from_viewer");

template <class S>
void call_set_context(S& s, std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors,
                      std::optional<QRectF> roi, int res_val, const QString& project_dir,
                      const std::vector<QRectF>& multi_rois) {
    if constexpr (has_set_context<S>)
        s.set_context(std::move(extractor), std::move(colors), roi, Json(res_val), project_dir,
                      std::optional<std::vector<QRectF>>(multi_rois));
}

template <class S>
void call_set_base_path(S& s, const QString& path) {
    if constexpr (has_set_base_path<S>) s.set_base_path(path);
}

template <class S>
void call_set_groups(S& s, const Json& groups, const QVariantMap& known) {
    if constexpr (has_set_groups<S>) {
        std::map<std::string, QString> paths;
        for (auto it = known.begin(); it != known.end(); ++it)
            paths[it.key().toStdString()] = it.value().toString();
        s.set_groups(groups, paths);
    }
}

template <class S>
void call_invalidate_preview_masks(S& s) {
    if constexpr (has_invalidate_preview_masks<S>) s.invalidate_preview_masks();
}

template <class S>
bool call_apply_mesh_cache(S& s, const Json& mesh_data, const QString& expected) {
    if constexpr (has_apply_mesh_cache<S>)
        return s.apply_mesh_cache(mesh_data, std::optional<QString>(expected));
    else
        return false;
}

template <class S>
void call_set_mesh_from_viewer(S& s, QWidget* view, int index) {
    if constexpr (has_set_mesh_from_viewer<S>) s.set_mesh_from_viewer(view, std::optional<int>(index), 0);
}

}  // namespace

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
                                    std::shared_ptr<ColorExtractor> color_extractor, std::optional<QRectF> roi,
                                    int res_val, const QString& project_dir,
                                    const std::vector<QRectF>& multi_rois) {
    call_set_context(*studio_, std::move(extractor), std::move(color_extractor), roi, res_val, project_dir,
                     multi_rois);
}

void ShaderStudioCalls::set_base_path(const QString& path) { call_set_base_path(*studio_, path); }

void ShaderStudioCalls::invalidate_preview_masks() { call_invalidate_preview_masks(*studio_); }

void ShaderStudioCalls::set_groups(const Json& groups, const QVariantMap& known_mask_paths) {
    call_set_groups(*studio_, groups, known_mask_paths);
}

bool ShaderStudioCalls::apply_mesh_cache(const Json& mesh_data, const QString& expected_obj_path) {
    return call_apply_mesh_cache(*studio_, mesh_data, expected_obj_path);
}

void ShaderStudioCalls::set_mesh_from_viewer(QWidget* view, int asset_index) {
    call_set_mesh_from_viewer(*studio_, view, asset_index);
}

void ShaderStudioCalls::_refresh_preview() { studio_->_refresh_preview(); }

bool ShaderStudioCalls::view_load_obj(const QString& path, const std::optional<GroupList>& selected_groups) {
    return studio_->viewer && studio_->viewer->load_obj(path, selected_groups).ok;
}

void ShaderStudioCalls::view_update() {
    if (studio_->viewer) studio_->viewer->update();
}

QWidget* ShaderStudioCalls::view() const { return studio_->viewer; }

}  // namespace brelvik
