#pragma once
// The staging 3D view: one product model with the label texture on it, drawn with the
// fixed-function pipeline. On the PREVIEW PROJECTION tab it adds the corner axes, a wireframe, a
// ground grid and the UV layout as colours; in `preview_only` mode (the PROJECT tab) the model alone.
// The mesh state it draws is its own base, so other views copy it as one value.
#include "core/base/json_io.h"
#include "core/geometry/mesh_state.h"
#include "ui/gl/staging_texture.h"
#include "ui/gl/viewer_camera.h"

#include <QImage>
#include <QOpenGLWidget>

class QOpenGLFunctions_2_1;
#include <QPoint>
#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

struct StagingPrebuilt;

class USDViewerWidget : public QOpenGLWidget, public MeshState, public StagingTextureSink {
    Q_OBJECT
public:
    explicit USDViewerWidget(QWidget* parent = nullptr, bool preview_only = false);
    ~USDViewerWidget() override;

    // The model's mesh groups, as the PROJECT tab lists them.
    static std::vector<std::string> get_3d_file_groups(const QString& path);

    bool preview_only;
    double rotation_x = 0.0;  // orbit angles, degrees
    double rotation_y = 0.0;
    double zoom = -5.0;  // the model's distance along the view axis; negative is in front
    std::optional<QPoint> last_pos;
    std::optional<unsigned int> texture_id;       // the uploaded label texture
    std::optional<QString> current_texture_path;  // the image that is, or is to be, the texture
    std::optional<QSize> texture_img_size;        // size of the last image given (before any scaling)
    // The transforms of the last paint, for picking.
    std::array<int, 4> viewport{0, 0, 0, 0};
    Matrix4 modelview{};
    Matrix4 projection{};
    // The projection gizmo: its nine handles as the last paint drew them (empty when it drew none)
    // and the handle the last press grabbed.
    std::vector<Vec3> gizmo_corners;
    std::optional<int> active_handle;
    // Counts the projections applied, so a caller can tell whether a record it announced was applied.
    uint64_t projection_applications = 0;

    // Loads a model, frames the camera and repaints; see the mesh state's load.
    ModelLoadResult load_usd(const QString& path,
                             const std::optional<GroupList>& selected_groups = std::nullopt,
                             const std::optional<std::vector<QRectF>>& multi_roi_rects = std::nullopt,
                             int front_face_offset = 0);
    void import_obj_as_usd(const QString& path, const GroupList& selected_groups);
    void extract_mesh_data(const std::optional<GroupList>& selected_groups);
    void create_default_cube();
    // Takes a state loaded elsewhere (a worker's load) as the view's own, and when given the arrays
    // that prebuild_staging_arrays(state, !preview_only) made for it off the interface thread: the
    // next paint uploads those instead of building its own. Nothing is framed.
    void set_mesh_state(MeshState state, std::shared_ptr<StagingPrebuilt> arrays = nullptr);
    void apply_projection(const Json& params);
    // Applies the defaults and announces them with projectionChanged.
    void reset_projection();
    // Applies the fitted scale and announces it; nothing without bounds. The ROI is not used.
    void fit_to_mesh(const std::optional<QRectF>& roi = std::nullopt);
    // "Original" shows the model's own UVs when it has any; "Custom" projects the last record.
    void set_uv_source(const QString& mode);
    // Remembers the image and uploads it by the staging texture rule; an empty path clears.
    void update_texture(const QString& path);
    // The same with the file's content handed over: nothing is read back. While the view cannot
    // upload (hidden, no surface yet) the image is only remembered, and its size is known at once.
    void update_texture(const QString& path, const QImage& image);
    void push_texture(const QString& path, const QImage& image) override { update_texture(path, image); }
    void clear_texture();
    void frame_scene();

signals:
    void projectionChanged(const Json& params);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The projection gizmo, drawn in the model's frame before the model, and its handles.
    void draw_gizmo();
    void draw_handles(const std::vector<Vec3>& points);
    // The handle within reach of the widget position, by the last paint's transforms.
    std::optional<int> get_handle_at_pos(double x, double y) const;

private:
    struct Gl;
    // The gizmo's part of the mouse handlers: a press grabs a handle, a hover sets the cursor, a
    // left-button move with a grabbed handle is a drag step (true) instead of a camera move.
    void grab_gizmo_handle(const QPoint& pos);
    void show_gizmo_cursor(const QPoint& pos);
    bool drag_gizmo_handle(double dx, double dy);
    QOpenGLFunctions_2_1* gl_functions() const;
    bool ready_for_upload() const;
    void upload_texture(const QString& path, const QImage& image);
    void release_gl_objects();
    void rebuild_buffers();
    void draw_corner_axes();
    void draw_grid();

    std::unique_ptr<Gl> gl_;
    std::shared_ptr<StagingPrebuilt> prebuilt_;  // taken by the next rebuild of the buffers
    QMetaObject::Connection context_connection_;
    bool texture_pending_ = false;  // the remembered image still has to be uploaded
    QImage pending_image_;          // the remembered image when it was handed over, else read from its file
    bool upload_scheduled_ = false;
};

}  // namespace brelvik
