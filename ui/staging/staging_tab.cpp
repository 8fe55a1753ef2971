#include "ui/staging/staging_tab.h"

#include <QVBoxLayout>

namespace brelvik {

StagingWidget::StagingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("staging_tab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    viewer = new USDViewerWidget(this);
    layout->addWidget(viewer);
}

void StagingWidget::on_asset_selected(int) {}

void StagingWidget::set_project_assets(std::shared_ptr<Json> assets, bool) {
    project_assets = std::move(assets);
}

void StagingWidget::set_source_preview(const QString& path) { source_preview_path = path; }

}  // namespace brelvik
