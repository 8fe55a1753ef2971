#include "ui/staging/staging_tab.h"

#include "ui/gl/gl_support.h"

#include <QVBoxLayout>

namespace brelvik {

StagingWidget::StagingWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("staging_tab");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (gl_widgets_supported()) {
        viewer = new USDViewerWidget(this);
        layout->addWidget(viewer);
    } else {
        // Kept out of the window, so the page shows nothing and the view never becomes ready.
        detached_viewer_ = std::make_unique<USDViewerWidget>();
        viewer = detached_viewer_.get();
    }
}

StagingWidget::~StagingWidget() = default;

void StagingWidget::on_asset_selected(int) {}

void StagingWidget::set_project_assets(std::shared_ptr<Json> assets, bool) {
    project_assets = std::move(assets);
}

void StagingWidget::set_source_preview(const QString& path) { source_preview_path = path; }

void StagingWidget::load_custom_model(const QString&, const GroupList&) {}

}  // namespace brelvik
