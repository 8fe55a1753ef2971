#pragma once
// The Mask designer's product thumbnail: the active product's model seen straight from the front,
// lit grey triangles on near-black framed by its bounding rectangle in translucent green, not
// interactive (mouse and wheel go on to the parent). Where OpenGL cannot be used, a label "No
// preview" stands in; both are reached through one small interface.
#include "core/geometry/mesh_state.h"
#include "ui/gl/thumbnail_mesh.h"

#include <QLabel>
#include <QOpenGLWidget>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

inline constexpr int THUMBNAIL_WIDTH = 180;
inline constexpr int THUMBNAIL_HEIGHT = 120;

// What the window's thumbnail refresh asks of the view. The label does nothing with any of it.
class ProductThumbnailView {
public:
    virtual ~ProductThumbnailView() = default;
    virtual QWidget* widget() = 0;
    // Reads the model through the per-process cache (no value or an empty list: every group).
    virtual void load_obj(const QString& path,
                          const std::optional<GroupList>& selected_groups = std::nullopt) = 0;
    // A mesh as consecutive x, y, z numbers and consecutive index triples.
    virtual void load_from_mesh_data(const std::vector<double>& points, const std::vector<int>& indices) = 0;
    // No points, no triangles, no frame; repaints.
    virtual void clear() = 0;
};

class ProductThumbnailWidget {
public:
    // A new GL view, or the fallback label when the one-time probe found OpenGL unusable.
    static ProductThumbnailView* create(QWidget* parent = nullptr);
    // Why OpenGL cannot be used, or no value when it can (probed once per process).
    static std::optional<std::string> gl_unavailable_reason();
};

class _ThumbnailGL : public QOpenGLWidget, public ProductThumbnailView {
    Q_OBJECT
public:
    explicit _ThumbnailGL(QWidget* parent = nullptr);
    ~_ThumbnailGL() override;

    std::shared_ptr<const std::vector<Vec3f>> _verts;
    std::shared_ptr<const std::vector<ThumbTriangle>> _tris;
    std::optional<ThumbBox> _bbox;

    QWidget* widget() override { return this; }
    void load_obj(const QString& path,
                  const std::optional<GroupList>& selected_groups = std::nullopt) override;
    void load_from_mesh_data(const std::vector<double>& points, const std::vector<int>& indices) override;
    void clear() override;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Gl;
    void show_mesh(ThumbnailMesh mesh);
    void rebuild_buffer();
    void release_gl_objects();

    std::unique_ptr<Gl> gl_;
    QMetaObject::Connection context_connection_;
    uint64_t revision_ = 0;  // of the lists shown; the buffer follows it
};

// "No preview" in the thumbnail's place.
class ProductThumbnailLabel : public QLabel, public ProductThumbnailView {
    Q_OBJECT
public:
    explicit ProductThumbnailLabel(QWidget* parent = nullptr);
    QWidget* widget() override { return this; }
    void load_obj(const QString&, const std::optional<GroupList>& = std::nullopt) override {}
    void load_from_mesh_data(const std::vector<double>&, const std::vector<int>&) override {}
    void clear() override {}
};

}  // namespace brelvik
