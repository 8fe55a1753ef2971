#pragma once
// The PREVIEW PROJECTION page. Its 3D view, product choice and projection controls join it with
// the staging page itself; until then the page is empty and its view never becomes ready.
#include <QWidget>

class QComboBox;
class QOpenGLWidget;

namespace brelvik {

class StagingWidget : public QWidget {
    Q_OBJECT
public:
    explicit StagingWidget(QWidget* parent = nullptr);

    QOpenGLWidget* viewer = nullptr;
    QComboBox* active_asset_combo = nullptr;

    void on_asset_selected(int index);
};

}  // namespace brelvik
