/*
 * Shows a mesh in a Qt widget through fixed-function OpenGL 2.1 and turns mouse, wheel and key
 * input into camera or projection changes. Methods that change the mesh, the projection or the
 * camera alter members and request a repaint; `paintGL` compares the mesh revision with the one
 * last uploaded and calls `rebuild_buffers` when they differ. A texture is uploaded at once when
 * the surface is ready and visible, otherwise it stays pending until a paint schedules it. GL
 * objects belong to `gl_`, set up in `initializeGL`, and are released with the context current,
 * either from the destructor or when the context is about to go.
 */
#include "ui/gl/viewer_3d.h"

#include "core/base/console.h"
#include "core/geometry/mesh_projection.h"
#include "ui/gl/staging_mesh_arrays.h"
#include "ui/gl/staging_texture.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace brelvik {
namespace {

constexpr int CORNER_AXES_SIZE = 150;  // pixels, at the bottom-left
constexpr int GRID_HALF_EXTENT = 10;
constexpr float WIREFRAME_GREY = 0.15f;
constexpr float GRID_GREY = 0.3f;

static_assert(sizeof(Vec3f) == 3 * sizeof(float), "points are uploaded as they lie in memory");

// While a buffer is bound, GL reads the pointer argument of the array calls as a byte offset into
// that buffer.
const void* offset_of(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

}  // namespace

// GL state of the current context, made anew by `initializeGL`. A null `f` means the 2.1 functions
// could not be had; painting, resizing and texture uploads then return early.
struct USDViewerWidget::Gl {
    QOpenGLFunctions_2_1* f = nullptr;
    int max_texture_size = STAGING_TEXTURE_MAX_SIZE;
    GLuint vertex_buffer = 0, uv_buffer = 0, triangle_buffer = 0, point_buffer = 0, edge_buffer = 0;
    GLsizei triangle_indices = 0, edge_indices = 0;
    bool has_uvs = false;
    StagingArray<uint32_t> corners;  // of the vertices in the buffers, for a rebuild of the UVs alone
    StagingUvArray uvs;              // kept, so a projection step reuses its memory
    // All bits set stands for nothing built yet, so the first paint with points fills the buffers.
    uint64_t built_revision = ~uint64_t{0};
    uint64_t built_geometry = ~uint64_t{0};
    bool built_edges = false;  // the wireframe's edges are in the buffers
    // Bytes of storage each buffer holds: what fits is copied in, not allocated (and first touched)
    // again, so that a projection step or another group selection of the same model uploads quickly.
    size_t vertex_capacity = 0, uv_capacity = 0, triangle_capacity = 0, point_capacity = 0, edge_capacity = 0;
};

// The format must be set before the widget gets its context, hence here. The compatibility profile
// is asked for because the drawing uses glBegin, the matrix stacks and fixed lighting.
USDViewerWidget::USDViewerWidget(QWidget* parent, bool preview_only_mode)
    : QOpenGLWidget(parent), preview_only(preview_only_mode) {
    QSurfaceFormat fmt = format();
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
    fmt.setVersion(2, 1);
    fmt.setDepthBufferSize(24);
    setFormat(fmt);
    setMouseTracking(true);  // moves without a button reach the gizmo's hover cursors
    setFocusPolicy(Qt::ClickFocus);
}

USDViewerWidget::~USDViewerWidget() {
    // The context outlives this part of the widget; its last signal must not reach it.
    QObject::disconnect(context_connection_);
    // Without a valid context there is nothing to delete; with one, it must be current for the
    // delete calls to reach its objects.
    if (gl_ && gl_->f && isValid()) {
        makeCurrent();
        release_gl_objects();
        doneCurrent();
    }
}

std::vector<std::string> USDViewerWidget::get_3d_file_groups(const QString& path) {
    // The namespace is needed: the bare name would find this member and call itself without end.
    // The same holds for the other forwarding methods here.
    return brelvik::get_3d_file_groups(path);
}

ModelLoadResult USDViewerWidget::load_usd(const QString& path,
                                          const std::optional<GroupList>& selected_groups,
                                          const std::optional<std::vector<QRectF>>& multi_roi_rects,
                                          int front_face_offset) {
    const ModelLoadResult result =
        brelvik::load_usd(*this, path, selected_groups, multi_roi_rects, front_face_offset);
    // A failed load leaves the camera where it was.
    if (result.loaded) frame_scene();
    update();
    return result;
}

void USDViewerWidget::import_obj_as_usd(const QString& path, const GroupList& selected_groups) {
    brelvik::import_obj_as_usd(*this, path, selected_groups);
}

void USDViewerWidget::extract_mesh_data(const std::optional<GroupList>& selected_groups) {
    brelvik::extract_mesh_data(*this, selected_groups);
}

void USDViewerWidget::create_default_cube() {
    brelvik::create_default_cube(*this);
    update();
}

void USDViewerWidget::set_mesh_state(MeshState state, std::shared_ptr<StagingPrebuilt> arrays) {
    // Assigns only the mesh state part of the widget; camera, texture and GL members stay as they
    // are.
    static_cast<MeshState&>(*this) = std::move(state);
    // Replaced even by null, so arrays prepared for an earlier state do not linger.
    // `rebuild_buffers` checks their revisions before using them.
    prebuilt_ = std::move(arrays);
    update();
}

// Emits no `projectionChanged` itself; `reset_projection` and `fit_to_mesh` do so after calling
// it, once the new projection is in place.
void USDViewerWidget::apply_projection(const Json& params) {
    ++projection_applications;
    brelvik::apply_projection(*this, params);
    update();
}

void USDViewerWidget::reset_projection() {
    const Json params = reset_projection_params();
    apply_projection(params);
    emit projectionChanged(params);
}

void USDViewerWidget::fit_to_mesh(const std::optional<QRectF>&) {
    const std::optional<Json> params = fitted_projection_params(*this, texture_img_size);
    // With no fitting parameters the projection stays as it is and no signal goes out.
    if (!params) return;
    apply_projection(*params);
    emit projectionChanged(*params);
}

void USDViewerWidget::set_uv_source(const QString& mode) {
    // Stored before the UVs are looked at, so the mode changes even for a model without original
    // UVs. `paintGL` draws the gizmo only while this is "Custom".
    uv_source_mode = mode.toStdString();
    if (mode == "Original") {
        if (original_uvs.empty()) return;
        mesh_uvs = original_uvs;
        // Original UVs without an index list leave the index list empty, so indices of an earlier
        // projection do not remain.
        mesh_uv_indices = original_uv_indices.value_or(std::vector<int>{});
        uvs_changed();
        update();
    } else if (mode == "Custom") {
        // Parameters of the last projection are used again, so going to "Original" and back
        // restores it. Only without any does the planar default below apply.
        Json params = last_projection_params;
        if (!params.is_object() || params.empty()) {
            params = Json::object();
            params["type"] = "Planar";
            params["axis"] = "+Z";
            params["planar_front_only"] = true;
        }
        apply_projection(params);
    }
}

// Sets centre and zoom, which also undoes panning, since a middle-button drag moves
// `model_center`. The rotation is kept. When the points give no framing, the camera does not move.
void USDViewerWidget::frame_scene() {
    const std::optional<Framing> f = frame_points(mesh_points);
    if (!f) return;
    model_center = f->center;
    zoom = f->zoom;
    update();
}

// ---- texture -------------------------------------------------------------------------------------

QOpenGLFunctions_2_1* USDViewerWidget::gl_functions() const { return gl_ ? gl_->f : nullptr; }

// A hidden widget counts as not ready even with a valid context; its texture waits for the first
// paint after it is shown.
bool USDViewerWidget::ready_for_upload() const { return isValid() && gl_ && gl_->f && isVisible(); }

void USDViewerWidget::update_texture(const QString& path) { update_texture(path, QImage()); }

void USDViewerWidget::update_texture(const QString& path, const QImage& image) {
    if (path.isEmpty()) {
        clear_texture();
        return;
    }
    // Path, image and flag are recorded before the readiness test, because `paintGL` starts the
    // delayed upload from them.
    current_texture_path = path;
    pending_image_ = image;
    texture_pending_ = true;
    // Known at once for a given image, so `fit_to_mesh` can use the size before the upload
    // happens. For a path alone the size follows in `upload_texture`.
    if (!image.isNull()) texture_img_size = image.size();
    if (!ready_for_upload()) return;  // the next paint schedules it
    makeCurrent();
    // Errors are caught here so that the pending state is cleared and the context released on
    // success and failure alike.
    try {
        upload_texture(path, image);
        update();
    } catch (const std::exception& e) {
        console_line(std::string("Texture load failed: ") + e.what());
    }
    // A failed image is not read again at every paint; the next update_texture tries again.
    texture_pending_ = false;
    pending_image_ = QImage();
    doneCurrent();
}

// Needs a current context and a non-null `gl_->f`. Reads the file only when no image is given. It
// throws on failure before `texture_id` is touched, so the previous texture stays in use.
void USDViewerWidget::upload_texture(const QString& path, const QImage& given) {
    QOpenGLFunctions_2_1* f = gl_->f;
    QImage image = given;
    if (image.isNull()) {
        QImageReader reader(path);
        image = reader.read();
        if (image.isNull())
            throw std::runtime_error(path.toStdString() + ": " + reader.errorString().toStdString());
    }
    // The smaller of the driver's limit and the fixed limit applies.
    const QImage px =
        staging_texture_pixels(image, std::min(gl_->max_texture_size, STAGING_TEXTURE_MAX_SIZE));
    if (px.isNull()) throw std::runtime_error(path.toStdString() + ": the image does not fit in memory");

    // Empties errors left by earlier calls; otherwise the check after the upload would blame this
    // texture for them.
    while (f->glGetError() != GL_NO_ERROR) {
    }
    GLuint tex = 0;
    f->glGenTextures(1, &tex);
    f->glBindTexture(GL_TEXTURE_2D, tex);
    // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would treat such
    // a texture as incomplete, so a filter without them is needed.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Four bytes per pixel make each row a multiple of 4, for instance 12 bytes for a width of 3,
    // so this alignment adds no padding between rows.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, px.width(), px.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    px.constBits());
    if (const GLenum err = f->glGetError(); err != GL_NO_ERROR) {
        f->glDeleteTextures(1, &tex);
        throw std::runtime_error("the texture upload failed with OpenGL error " + std::to_string(err));
    }
    // The previous texture goes only once its successor stands.
    if (texture_id) {
        const GLuint old = *texture_id;
        f->glDeleteTextures(1, &old);
    }
    texture_id = tex;
    // The size of the source image, not of the possibly reduced `px`, in line with what
    // `update_texture` stores for a given image.
    texture_img_size = image.size();
}

void USDViewerWidget::clear_texture() {
    // Forgotten even before the surface exists, so that a cleared image is not uploaded at the first paint.
    current_texture_path.reset();
    texture_pending_ = false;
    pending_image_ = QImage();
    // Before there is a usable surface, dropping the pending state above is all that is needed.
    if (!isValid() || !gl_ || !gl_->f) return;
    makeCurrent();
    if (texture_id) {
        const GLuint t = *texture_id;
        gl_->f->glDeleteTextures(1, &t);
        if (const GLenum err = gl_->f->glGetError(); err != GL_NO_ERROR)
            console_line("Error clearing texture: OpenGL error " + std::to_string(err));
    }
    texture_id.reset();
    doneCurrent();
    update();
}

// ---- GL set-up and drawing -----------------------------------------------------------------------

void USDViewerWidget::release_gl_objects() {
    // The caller must have made the context current, as the destructor and the context signal's
    // handler do.
    if (!gl_ || !gl_->f) return;
    QOpenGLFunctions_2_1* f = gl_->f;
    for (GLuint* b : {&gl_->vertex_buffer, &gl_->uv_buffer, &gl_->triangle_buffer, &gl_->point_buffer,
                      &gl_->edge_buffer}) {
        if (*b) f->glDeleteBuffers(1, b);
        *b = 0;
    }
    // Marks the buffers as never built, so the next paint on a new surface uploads everything
    // again.
    gl_->built_revision = gl_->built_geometry = ~uint64_t{0};
    gl_->built_edges = false;
    // The capacities must go with the buffers: a stale one would make `upload` copy into a new
    // buffer that has no storage yet.
    gl_->vertex_capacity = gl_->uv_capacity = gl_->triangle_capacity = gl_->point_capacity =
        gl_->edge_capacity = 0;
    if (texture_id) {
        const GLuint t = *texture_id;
        f->glDeleteTextures(1, &t);
        texture_id.reset();
        texture_pending_ = current_texture_path.has_value();  // uploaded again on the next surface
    }
}

// Qt calls this again when the widget gets a new context, for example after moving to another
// window. The fresh `Gl` therefore starts with no buffers and nothing marked as built.
void USDViewerWidget::initializeGL() {
    gl_ = std::make_unique<Gl>();
    gl_->f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (!gl_->f || !gl_->f->initializeOpenGLFunctions()) {
        gl_->f = nullptr;
        console_line("3D view: OpenGL 2.1 is not available; the view stays empty");
        return;
    }
    // Drops the link to an earlier context, so that only the present one triggers a release.
    QObject::disconnect(context_connection_);
    context_connection_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        release_gl_objects();
        doneCurrent();
    });
    QOpenGLFunctions_2_1* f = gl_->f;
    GLint max_size = 0;
    f->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // If the query yields nothing, the fixed limit from the member's initialiser stands.
    if (max_size > 0) gl_->max_texture_size = max_size;

    f->glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    // Set while the model-view is the identity, so the light stays fixed relative to the camera.
    const GLfloat light_position[4] = {1, 1, 1, 0};
    f->glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    f->glEnable(GL_LIGHT0);
    f->glEnable(GL_LIGHTING);
    // Lets glColor set the lit material, so the grey and the UV colours in `paintGL` show under
    // lighting. The tracked faces and parameters are chosen before tracking is enabled, so that no
    // other material value takes the current colour.
    f->glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    f->glEnable(GL_COLOR_MATERIAL);
    f->glEnable(GL_DEPTH_TEST);
    f->glEnable(GL_TEXTURE_2D);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Faces are drawn from both sides, so open meshes and reversed windings leave no holes.
    f->glDisable(GL_CULL_FACE);
    // A model set before the first show is kept; the cube only fills an empty view.
    if (!has_points()) create_default_cube();
}

void USDViewerWidget::resizeGL(int w, int h) {
    // Stored as well as loaded, because `paintGL` loads it at each paint and `draw_corner_axes`
    // puts it back after using its own.
    projection = perspective_matrix(FIELD_OF_VIEW_DEGREES, view_aspect(w, h), NEAR_PLANE, FAR_PLANE);
    if (!gl_ || !gl_->f) return;
    const qreal dpr = devicePixelRatioF();
    // Qt gives the size in logical pixels while GL counts device pixels: a width of 400 at a ratio
    // of 1.5 makes a viewport of 600.
    gl_->f->glViewport(0, 0, static_cast<GLsizei>(std::lround(w * dpr)),
                       static_cast<GLsizei>(std::lround(h * dpr)));
    gl_->f->glMatrixMode(GL_PROJECTION);
    gl_->f->glLoadMatrixd(projection.data());
    gl_->f->glMatrixMode(GL_MODELVIEW);
}

// Brings the GL buffers up to the current revisions; `paintGL` calls it with the context current.
// Geometry is uploaded only when its revision changed or edges are missing, while the UVs are
// renewed at each call.
void USDViewerWidget::rebuild_buffers() {
    QOpenGLFunctions_2_1* f = gl_->f;
    for (GLuint* b :
         {&gl_->vertex_buffer, &gl_->uv_buffer, &gl_->triangle_buffer, &gl_->point_buffer, &gl_->edge_buffer})
        if (!*b) f->glGenBuffers(1, b);
    // Reuses storage when the data fits and fills at least a quarter of it. With a capacity of
    // 1000 bytes, 300 are copied in, while 200 or 1200 get new storage of exactly that size. Zero
    // bytes take the second branch too and leave an empty buffer.
    auto upload = [f](GLenum target, GLuint buffer, size_t& capacity, size_t bytes, const void* data) {
        f->glBindBuffer(target, buffer);
        // Storage far too big for what it holds now is given back.
        if (bytes > 0 && bytes <= capacity && bytes >= capacity / 4) {
            f->glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
        } else {
            f->glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
            capacity = bytes;
        }
    };
    // Arrays built ahead count only for the state they were built for; its geometry also after a
    // projection step since.
    const std::shared_ptr<StagingPrebuilt> ahead = std::move(prebuilt_);
    // `ahead` was moved out of the member, so prepared arrays serve at most one rebuild. If they
    // were built at geometry 5 and mesh 8 and the mesh is now at 9, the geometry is still taken
    // but the UVs are built anew.
    const bool geometry_ahead = ahead && ahead->geometry_revision == geometry_revision;
    const bool uvs_ahead = geometry_ahead && ahead->mesh_revision == mesh_revision;
    // The preview-only drawing has no wireframe, and sorting a big model's edges costs as much as
    // the rest of the geometry.
    const bool with_edges = !preview_only;
    // A projection step changes the UVs alone: the faces, normals and edges stand.
    if (gl_->built_geometry != geometry_revision || (with_edges && !gl_->built_edges)) {
        StagingGeometry own;
        // Arrays prepared without edges do not serve when the wireframe is drawn; arrays with
        // edges serve either way.
        const bool take_ahead = geometry_ahead && (ahead->geometry.with_edges || !with_edges);
        if (!take_ahead) own = build_staging_geometry(*this, with_edges);
        StagingGeometry& g = take_ahead ? ahead->geometry : own;
        upload(GL_ARRAY_BUFFER, gl_->vertex_buffer, gl_->vertex_capacity,
               g.vertices.size() * sizeof(StagingPositionNormal), g.vertices.data());
        upload(GL_ELEMENT_ARRAY_BUFFER, gl_->triangle_buffer, gl_->triangle_capacity,
               g.triangles.size() * sizeof(uint32_t), g.triangles.data());
        // The wireframe's points and edges, only where it is drawn.
        upload(GL_ARRAY_BUFFER, gl_->point_buffer, gl_->point_capacity,
               g.with_edges ? mesh_points.size() * sizeof(Vec3f) : 0, mesh_points.data());
        upload(GL_ELEMENT_ARRAY_BUFFER, gl_->edge_buffer, gl_->edge_capacity,
               g.edges.size() * sizeof(uint32_t), g.edges.data());
        gl_->triangle_indices = static_cast<GLsizei>(g.triangles.size());
        gl_->edge_indices = static_cast<GLsizei>(g.edges.size());
        gl_->corners = std::move(g.corners);
        gl_->built_geometry = geometry_revision;
        // Takes the flag from the arrays actually used, which may hold edges even in preview-only
        // mode.
        gl_->built_edges = g.with_edges;
    }
    // The UVs built ahead belong to the same corners: those depend on the geometry alone.
    StagingUvArray& uvs = gl_->uvs;
    if (uvs_ahead)
        uvs = std::move(ahead->uvs);
    else
        build_staging_uvs(*this, gl_->corners, uvs);
    upload(GL_ARRAY_BUFFER, gl_->uv_buffer, gl_->uv_capacity, uvs.size() * sizeof(StagingUvColour),
           uvs.data());
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl_->has_uvs = !uvs.empty();
    // Set last, so a rebuild that ends in an exception is tried again at the next paint.
    gl_->built_revision = mesh_revision;
}

// Borrows the viewport and both matrices, then restores them from the members, so `paintGL` must
// have set `viewport`, `projection` and `modelview` first. Only the rotation is applied: the axes
// turn with the model but ignore pan and zoom.
void USDViewerWidget::draw_corner_axes() {
    QOpenGLFunctions_2_1* f = gl_->f;
    // Sized in device pixels, as the viewport counts them.
    const auto side = static_cast<GLsizei>(std::lround(CORNER_AXES_SIZE * devicePixelRatioF()));
    f->glViewport(0, 0, side, side);
    f->glMatrixMode(GL_PROJECTION);
    // The axes have length 1, so a range of 1.5 to each side holds them at any rotation.
    f->glLoadMatrixd(orthographic_matrix(-1.5, 1.5, -1.5, 1.5, -10, 10).data());
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    f->glRotated(rotation_x, 1, 0, 0);
    f->glRotated(rotation_y, 0, 1, 0);
    // With lighting and texture off the lines keep their plain red, green and blue.
    f->glDisable(GL_LIGHTING);
    f->glDisable(GL_TEXTURE_2D);
    f->glLineWidth(3.0f);
    f->glBegin(GL_LINES);
    f->glColor3f(1, 0, 0);
    f->glVertex3f(0, 0, 0);
    f->glVertex3f(1, 0, 0);
    f->glColor3f(0, 1, 0);
    f->glVertex3f(0, 0, 0);
    f->glVertex3f(0, 1, 0);
    f->glColor3f(0, 0, 1);
    f->glVertex3f(0, 0, 0);
    f->glVertex3f(0, 0, 1);
    f->glEnd();
    // Line width is GL state that persists; the wireframe and the grid would otherwise be drawn
    // thick.
    f->glLineWidth(1.0f);
    f->glEnable(GL_LIGHTING);
    f->glEnable(GL_TEXTURE_2D);
    // Back to the model's transforms, else the model would be drawn into the corner.
    f->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadMatrixd(projection.data());
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadMatrixd(modelview.data());
}

// Draws 21 lines in each direction, from -10 to 10, on the plane y = -1. They are in model
// coordinates and so follow the camera. `paintGL` has already switched lighting and texture off
// for the wireframe, so the grey appears as given.
void USDViewerWidget::draw_grid() {
    QOpenGLFunctions_2_1* f = gl_->f;
    f->glColor3f(GRID_GREY, GRID_GREY, GRID_GREY);
    f->glBegin(GL_LINES);
    for (int i = -GRID_HALF_EXTENT; i <= GRID_HALF_EXTENT; ++i) {
        f->glVertex3f(float(i), -1.0f, float(-GRID_HALF_EXTENT));
        f->glVertex3f(float(i), -1.0f, float(GRID_HALF_EXTENT));
        f->glVertex3f(float(-GRID_HALF_EXTENT), -1.0f, float(i));
        f->glVertex3f(float(GRID_HALF_EXTENT), -1.0f, float(i));
    }
    f->glEnd();
}

// The order matters: gizmo and axes go first without depth, then the filled mesh, then wireframe
// and grid against its depth values.
void USDViewerWidget::paintGL() {
    if (!isValid() || !gl_ || !gl_->f) return;
    QOpenGLFunctions_2_1* f = gl_->f;
    const qreal dpr = devicePixelRatioF();
    // Recomputed at each paint in device pixels and kept, because `draw_corner_axes` restores the
    // viewport from it.
    viewport = {0, 0, static_cast<int>(std::lround(width() * dpr)),
                static_cast<int>(std::lround(height() * dpr))};
    f->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    f->glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!has_points()) {
        gizmo_corners.clear();  // no handle to grab where none is shown
        return;
    }

    // The upload waits for the event loop because `update_texture` ends with doneCurrent, which
    // would take the context away in the middle of this paint. The flag keeps further paints from
    // queuing a second timer. With no image and no file at the path, the texture stays pending and
    // is tested again at the next paint.
    if (texture_pending_ && !upload_scheduled_ && current_texture_path &&
        (!pending_image_.isNull() || QFileInfo::exists(*current_texture_path))) {
        upload_scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            // The state is tested again because `clear_texture` or another update may have run
            // before the timer fired.
            upload_scheduled_ = false;
            if (texture_pending_ && current_texture_path)
                update_texture(*current_texture_path, pending_image_);
        });
    }

    modelview = orbit_model_view(zoom, rotation_x, rotation_y, model_center);
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadMatrixd(projection.data());
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadMatrixd(modelview.data());

    if (!preview_only) {
        // Drawn first without depth, so the model covers them wherever it lies on screen.
        f->glDisable(GL_DEPTH_TEST);
        f->glDepthMask(GL_FALSE);
        // Handles exist only for a custom projection with parameters; in other cases their corners
        // are dropped, so that a press cannot grab a handle that is not drawn.
        if (uv_source_mode == "Custom" && last_projection_params.is_object() &&
            !last_projection_params.empty())
            draw_gizmo();
        else
            gizmo_corners.clear();
        draw_corner_axes();
        // The mask also governs glClear: left off, it would keep the next paint from clearing the
        // depth buffer.
        f->glDepthMask(GL_TRUE);
        f->glEnable(GL_DEPTH_TEST);
    }

    // Buffers built for preview-only drawing may lack edges, so a view that needs the wireframe
    // rebuilds them even at an unchanged revision.
    if (gl_->built_revision != mesh_revision || (!preview_only && !gl_->built_edges)) rebuild_buffers();

    const bool textured = texture_id.has_value();
    if (textured) {
        f->glEnable(GL_TEXTURE_2D);
        f->glBindTexture(GL_TEXTURE_2D, *texture_id);
        // The texture is multiplied by the current colour, so anything but white would tint it.
        f->glColor3f(1, 1, 1);
    } else {
        f->glBindTexture(GL_TEXTURE_2D, 0);
        f->glDisable(GL_TEXTURE_2D);
        f->glColor3f(UNTEXTURED_GREY, UNTEXTURED_GREY, UNTEXTURED_GREY);
    }
    // Colours per vertex serve only the untextured full view; over a texture they would tint it.
    const bool uv_colours = gl_->has_uvs && !textured && !preview_only;

    constexpr GLsizei stride = sizeof(StagingPositionNormal);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_->vertex_buffer);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    // The pointer calls remember the buffer bound at that moment, so binding the UV buffer later
    // does not disturb positions and normals.
    f->glVertexPointer(3, GL_FLOAT, stride, offset_of(offsetof(StagingPositionNormal, position)));
    f->glEnableClientState(GL_NORMAL_ARRAY);
    f->glNormalPointer(GL_FLOAT, stride, offset_of(offsetof(StagingPositionNormal, normal)));
    constexpr GLsizei uv_stride = sizeof(StagingUvColour);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_->uv_buffer);
    if (gl_->has_uvs) {
        f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        f->glTexCoordPointer(2, GL_FLOAT, uv_stride, offset_of(offsetof(StagingUvColour, uv)));
    }
    if (uv_colours) {
        f->glEnableClientState(GL_COLOR_ARRAY);
        f->glColorPointer(3, GL_FLOAT, uv_stride, offset_of(offsetof(StagingUvColour, colour)));
    }
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_->triangle_buffer);
    // Pushes the filled triangles slightly back in depth, so that wireframe lines on the same
    // surface are not hidden by them.
    f->glEnable(GL_POLYGON_OFFSET_FILL);
    f->glPolygonOffset(1.0f, 1.0f);
    f->glDrawElements(GL_TRIANGLES, gl_->triangle_indices, GL_UNSIGNED_INT, nullptr);
    f->glDisable(GL_POLYGON_OFFSET_FILL);
    // The wireframe indexes the mesh points, not the vertex buffer, so these arrays must be off or
    // GL would fetch from them with unrelated indices. Disabling one that was never enabled does
    // no harm.
    f->glDisableClientState(GL_COLOR_ARRAY);
    f->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    f->glDisableClientState(GL_NORMAL_ARRAY);

    if (!preview_only) {
        f->glDisable(GL_TEXTURE_2D);
        f->glDisable(GL_LIGHTING);
        // Needed even after an earlier glColor: drawing with a colour array leaves the current
        // colour undefined.
        f->glColor3f(WIREFRAME_GREY, WIREFRAME_GREY, WIREFRAME_GREY);
        f->glBindBuffer(GL_ARRAY_BUFFER, gl_->point_buffer);
        // Stride 0 means tightly packed, which the size assertion on `Vec3f` guarantees.
        f->glVertexPointer(3, GL_FLOAT, 0, nullptr);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_->edge_buffer);
        f->glDrawElements(GL_LINES, gl_->edge_indices, GL_UNSIGNED_INT, nullptr);
    }
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    if (!preview_only) draw_grid();
    // `initializeGL` enables these only once, so they are switched back on here for the next
    // paint.
    f->glEnable(GL_LIGHTING);
    f->glEnable(GL_TEXTURE_2D);
}

// ---- camera --------------------------------------------------------------------------------------

void USDViewerWidget::mousePressEvent(QMouseEvent* event) {
    // Stored at the press so that the first move is measured from there.
    last_pos = event->position().toPoint();
    grab_gizmo_handle(*last_pos);
}

void USDViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Without an earlier position the step is zero, so the view does not jump.
    const QPoint from = last_pos.value_or(pos);
    last_pos = pos;
    const double dx = pos.x() - from.x(), dy = pos.y() - from.y();
    const Qt::MouseButtons buttons = event->buttons();
    // The gizmo gets a left drag first; only when it reports no handle in use does the drag orbit
    // the camera. The button test comes first, so moves without it never reach the handle code.
    if ((buttons & Qt::LeftButton) && drag_gizmo_handle(dx, dy)) {
        // a drag step of the projection
    } else if (buttons & Qt::LeftButton) {
        rotation_x += dy * ORBIT_DEGREES_PER_PIXEL;
        rotation_y += dx * ORBIT_DEGREES_PER_PIXEL;
    } else if (buttons & Qt::MiddleButton) {
        model_center = panned_center(model_center, dx, dy, zoom);
    } else if ((buttons & Qt::RightButton) && (event->modifiers() & Qt::AltModifier)) {
        // A right drag without Alt matches no branch here and ends in the else below, with no
        // repaint.
        zoom = drag_zoomed(zoom, dx, dy);
    } else {
        if (buttons == Qt::NoButton) show_gizmo_cursor(pos);
        return;  // a hover changes nothing that is drawn
    }
    update();
}

void USDViewerWidget::wheelEvent(QWheelEvent* event) {
    zoom = wheel_zoomed(zoom, event->angleDelta().y());
    update();
}

void USDViewerWidget::keyPressEvent(QKeyEvent* event) {
    // The widget receives keys only once it has focus, which a click gives it.
    if (event->key() == Qt::Key_F) {
        frame_scene();
        update();
        return;
    }
    // Other keys go to the base class, so that Qt can pass them on to the parent widget.
    QOpenGLWidget::keyPressEvent(event);
}

}  // namespace brelvik
