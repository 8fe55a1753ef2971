#pragma once
// What the window's preparations push into Shader studio, under the studio's own names. The window
// never reaches into the studio otherwise (beyond the fields the studio shares by name), so a test
// can put a recording stand-in here and see every call, in order, with what it carried.
#include "core/base/json_fwd.h"
#include "core/geometry/mesh_state.h"

#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace brelvik {

class AIExtractor;
class ColorExtractor;
class ShaderStudioWidget;

class ShaderStudioCalls {
public:
    explicit ShaderStudioCalls(ShaderStudioWidget* studio);
    virtual ~ShaderStudioCalls();
    ShaderStudioCalls(const ShaderStudioCalls&) = delete;
    ShaderStudioCalls& operator=(const ShaderStudioCalls&) = delete;

    ShaderStudioWidget* studio() const { return studio_; }

    virtual void set_obj_path(const QString& path, const std::vector<std::string>& selected_groups);
    virtual void on_asset_selected(int index, bool refresh_preview);
    virtual void persist_current_asset_materials();
    virtual void _on_products_removed(int index);
    virtual void set_context(std::shared_ptr<AIExtractor> extractor,
                             std::shared_ptr<ColorExtractor> color_extractor, std::optional<QRectF> roi,
                             int res_val, const QString& project_dir, const std::vector<QRectF>& multi_rois);
    virtual void set_base_path(const QString& path);
    virtual void invalidate_preview_masks();
    // `known_mask_paths`: group name -> an already known mask path.
    virtual void set_groups(const Json& groups, const QVariantMap& known_mask_paths);
    // Whether the studio's view now holds the cached mesh.
    virtual bool apply_mesh_cache(const Json& mesh_data, const QString& expected_obj_path);
    // `view`: a 3D view holding a mesh state (the staging view, or the studio's own view).
    virtual void set_mesh_from_viewer(QWidget* view, int asset_index);
    virtual void _refresh_preview();
    // The studio's own view: reads a model file (true on success) and repaints.
    virtual bool view_load_obj(const QString& path, const std::optional<GroupList>& selected_groups);
    virtual void view_update();
    // The studio's own view as a mesh source for set_mesh_from_viewer.
    virtual QWidget* view() const;

private:
    ShaderStudioWidget* studio_;
};

}  // namespace brelvik
