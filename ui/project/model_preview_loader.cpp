#include "ui/project/model_preview_loader.h"

#include "core/geometry/usd_stage.h"
#include "ui/gl/gl_support.h"
#include "ui/gl/staging_mesh_arrays.h"
#include "ui/gl/viewer_3d.h"
#include "ui/project/latest_job_runner.h"

namespace brelvik {

ModelPreviewLoader::ModelPreviewLoader(USDViewerWidget* view, QObject* parent)
    : QObject(parent),
      view_(view),
      cache_(std::make_unique<ObjModelCache>()),
      runner_(std::make_unique<LatestJobRunner>()) {}

ModelPreviewLoader::~ModelPreviewLoader() { runner_.reset(); }  // before the cache it uses

bool ModelPreviewLoader::idle() const { return runner_->idle(); }

void ModelPreviewLoader::load(const QString& path, const GroupList& selected_groups) {
    ObjModelCache* cache = cache_.get();
    runner_->run([this, path, selected_groups, cache]() -> std::function<void()> {
        auto state = std::make_shared<MeshState>();
        const ModelLoadResult result =
            brelvik::load_usd(*state, path, selected_groups, std::nullopt, 0, cache);
        return [this, path, state, result] {
            // A model that does not open leaves the view as it was; an OBJ that does not parse leaves
            // it empty, as the view's own load would.
            if (result.loaded || path.endsWith(".obj", Qt::CaseInsensitive))
                view_->set_mesh_state(std::move(*state));
            if (result.loaded) view_->frame_scene();
            view_->update();
            if (result.loaded)
                emit loaded(path);
            else
                emit failed(path, QString::fromStdString(result.error));
        };
    });
}

}  // namespace brelvik
