#include "ui/studio/shader_studio.h"

namespace brelvik {

ShaderStudioWidget::ShaderStudioWidget(QWidget* parent) : QWidget(parent) { setObjectName("shader_studio"); }

void ShaderStudioWidget::set_project_assets(std::shared_ptr<Json> assets) {
    project_assets = std::move(assets);
}

void ShaderStudioWidget::set_obj_path(const QString&, const std::vector<std::string>&) {}

}  // namespace brelvik
