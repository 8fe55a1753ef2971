#pragma once
// The PROJECT tab's model preview: `load_usd(path, selected_groups)` into a preview view, with the
// file read, parsed and extracted off the interface thread. The view takes the state of the newest
// request only, and an OBJ file stays parsed between requests for it, so that toggling a group does
// not read the file again.
#include "core/geometry/mesh_state.h"

#include <QObject>
#include <QString>

#include <memory>

namespace brelvik {

class LatestJobRunner;
class USDViewerWidget;

class ModelPreviewLoader : public QObject {
    Q_OBJECT
public:
    explicit ModelPreviewLoader(USDViewerWidget* view, QObject* parent = nullptr);
    // Waits for a load still running.
    ~ModelPreviewLoader() override;

    void load(const QString& path, const GroupList& selected_groups);
    // No load runs or waits.
    bool idle() const;

signals:
    void loaded(const QString& path);
    // The view keeps what it showed (a file that did not open) or shows nothing (an OBJ that did not
    // parse), as the view's own load does.
    void failed(const QString& path, const QString& reason);

private:
    USDViewerWidget* view_;
    std::unique_ptr<ObjModelCache> cache_;  // touched by the running job only
    std::unique_ptr<LatestJobRunner> runner_;
};

}  // namespace brelvik
