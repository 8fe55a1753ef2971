#pragma once
// The SHADER STUDIO page; its layer stack, parameters and export join it with the studio itself.
#include "core/base/json_fwd.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QComboBox;

namespace brelvik {

class ShaderStudioWidget : public QWidget {
    Q_OBJECT
public:
    explicit ShaderStudioWidget(QWidget* parent = nullptr);

    QComboBox* active_asset_combo = nullptr;
    std::shared_ptr<Json> project_assets;  // the window's product list, shared in place

    void set_project_assets(std::shared_ptr<Json> assets);
    // The current product's model path; the groups are ignored and nothing is loaded.
    void set_obj_path(const QString& path, const std::vector<std::string>& selected_groups = {});
};

}  // namespace brelvik
