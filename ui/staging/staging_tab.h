#pragma once
// The PREVIEW PROJECTION page. Its product choice and projection controls join it with the staging
// page itself; until then the page holds the staging 3D view alone.
#include "core/base/json_io.h"
#include "ui/gl/viewer_3d.h"

#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;

namespace brelvik {

class StagingWidget : public QWidget {
    Q_OBJECT
public:
    explicit StagingWidget(QWidget* parent = nullptr);
    ~StagingWidget() override;

    USDViewerWidget* viewer = nullptr;
    QComboBox* active_asset_combo = nullptr;
    std::shared_ptr<Json> project_assets;  // the window's product list, shared in place
    QString source_preview_path;

    void on_asset_selected(int index);
    void set_project_assets(std::shared_ptr<Json> assets, bool load_mesh = true);
    void set_source_preview(const QString& path);
    // Loads the model with the box-unwrap rectangles and emits the projection; the projection
    // controls bring it.
    void load_custom_model(const QString& path, const GroupList& selected_groups);

private:
    std::unique_ptr<USDViewerWidget> detached_viewer_;  // where the platform has no OpenGL widgets
};

}  // namespace brelvik
