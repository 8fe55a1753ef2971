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
    const bool with_edges = !view_->preview_only;
    const bool drawn = gl_widgets_supported();  // a view kept out of the window never paints
    runner_->run([this, path, selected_groups, cache, with_edges, drawn]() -> std::function<void()> {
        auto state = std::make_shared<MeshState>();
        const ModelLoadResult result =
            brelvik::load_usd(*state, path, selected_groups, std::nullopt, 0, cache);
        // What the view uploads is built here too, so the interface thread only uploads and draws.
        std::shared_ptr<StagingPrebuilt> arrays;
        if (result.loaded && drawn) arrays = prebuild_staging_arrays(*state, with_edges);
        return [this, path, state, result, arrays] {
            // A model that does not open leaves the view as it was; an OBJ that does not parse leaves
            // it empty, as the view's own load would.
            if (result.loaded || path.endsWith(".obj", Qt::CaseInsensitive))
                view_->set_mesh_state(std::move(*state), arrays);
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
