/*
 * Draws the product model with fixed-function OpenGL 2.1, or falls back to a label when a one-time
 * probe fails. Loading or clearing only swaps the shared vertex and triangle lists, raises
 * revision_ and asks for a repaint. The next paintGL compares that number with the buffer's
 * built_revision and uploads the triangles again when they differ, so GL work on a mesh happens
 * while the context is current. The Gl struct holds what belongs to one context and is made anew
 * by initializeGL. If the GL functions are missing, its `f` stays null and the drawing methods
 * return early.
 */
#include "ui/gl/product_thumbnail.h"

#include "core/base/console.h"
#include "ui/gl/gl_support.h"
#include "ui/gl/viewer_camera.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brelvik {
namespace {

constexpr float BACKGROUND = 0.06f;
constexpr float MODEL_GREY = 0.85f;
constexpr float FRAME_COLOUR[4] = {0.0f, 0.85f, 0.3f, 0.55f};
// The frame's z, within the 200 that DEPTH_RANGE allows on either side of zero.
constexpr double FRAME_DEPTH = 100.0;
constexpr double DEPTH_RANGE = 200.0;

// Used by both the probe and the widget, so the probe tests the kind of context the widget will
// request. The compatibility profile is needed for glBegin, the matrix stack and lighting.
QSurfaceFormat thumbnail_format() {
    QSurfaceFormat fmt = QSurfaceFormat::defaultFormat();
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
    fmt.setVersion(2, 1);
    fmt.setDepthBufferSize(24);
    return fmt;
}

// Returns no value on success, otherwise the reason as text. It goes through the steps a real view
// needs, from platform to context, surface and functions, and stops at the first that fails.
std::optional<std::string> probe_gl() {
    if (!QGuiApplication::instance()) return std::string("no application is running");
    if (!gl_widgets_supported())
        return "the '" + QGuiApplication::platformName().toStdString() +
               "' platform cannot show OpenGL widgets";
    QOpenGLContext context;
    context.setFormat(thumbnail_format());
    if (!context.create()) return std::string("no OpenGL context could be created");
    // Making a context current takes a surface, and the offscreen one avoids opening a window.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid()) return std::string("no surface for an OpenGL context could be created");
    if (!context.makeCurrent(&surface)) return std::string("the OpenGL context could not be made current");
    auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(&context);
    // A context may be created with another version than requested, so the 2.1 functions
    // themselves are tested.
    const bool fixed_function = f && f->initializeOpenGLFunctions();
    const QSurfaceFormat got = context.format();
    context.doneCurrent();
    if (!fixed_function)
        return "OpenGL " + std::to_string(got.majorVersion()) + "." + std::to_string(got.minorVersion()) +
               " offers no fixed-function drawing";
    return std::nullopt;
}

// One corner of a drawn triangle: its point and its face's normal (signed bytes, as GL scales them).
struct ThumbVertex {
    float position[3];
    int8_t normal[4];
};
// The size is also the stride given to GL: 12 bytes of position and 4 of normal. The fourth normal
// byte only fills up the word.
static_assert(sizeof(ThumbVertex) == 16);

// Maps -1..1 to -127..127, rounding to the nearest: 1 gives 127, and 0.5 gives 63.5, then 64. The
// half is added away from zero because the cast cuts towards zero.
int8_t normal_byte(float c) {
    const float s = std::clamp(c, -1.0f, 1.0f) * 127.0f;
    return static_cast<int8_t>(s + (s >= 0 ? 0.5f : -0.5f));
}

// While a buffer is bound, GL reads its pointer arguments as byte offsets into that buffer.
const void* offset_of(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

// The bound buffer's triangles, each corner with its point and its face's normal.
void draw_vertex_buffer(QOpenGLFunctions_2_1* f, GLsizei vertices) {
    // The caller must have bound the buffer, since the two pointer calls below refer to whichever
    // is bound. The binding and both client states are cleared again at the end.
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_NORMAL_ARRAY);
    f->glVertexPointer(3, GL_FLOAT, sizeof(ThumbVertex), offset_of(offsetof(ThumbVertex, position)));
    f->glNormalPointer(GL_BYTE, sizeof(ThumbVertex), offset_of(offsetof(ThumbVertex, normal)));
    f->glDrawArrays(GL_TRIANGLES, 0, vertices);
    f->glDisableClientState(GL_NORMAL_ARRAY);
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

// ---- the factory ---------------------------------------------------------------------------------

std::optional<std::string> ProductThumbnailWidget::gl_unavailable_reason() {
    // The static keeps the first answer for the whole process, including "no application is
    // running", so the first call must come after the application object exists. The message is
    // likewise printed once at most.
    static const std::optional<std::string> reason = [] {
        std::optional<std::string> r = probe_gl();
        if (r)
            console_line("[Brelvik] ProductThumbnailWidget: OpenGL unavailable (" + *r +
                         "), using label fallback");
        return r;
    }();
    return reason;
}

// The caller gets the interface and reaches the QWidget through widget(). A given parent owns the
// new view.
ProductThumbnailView* ProductThumbnailWidget::create(QWidget* parent) {
    if (gl_unavailable_reason()) return new ProductThumbnailLabel(parent);
    return new _ThumbnailGL(parent);
}

ProductThumbnailLabel::ProductThumbnailLabel(QWidget* parent) : QLabel("No preview", parent) {
    setFixedSize(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    setAlignment(Qt::AlignCenter);
}

// ---- the GL view ---------------------------------------------------------------------------------

struct _ThumbnailGL::Gl {
    QOpenGLFunctions_2_1* f = nullptr;
    GLuint vertex_buffer = 0;
    GLsizei vertices = 0;
    // All bits set, which revision_ does not equal as it counts up from 0, so the first paint of a
    // mesh always uploads.
    uint64_t built_revision = ~uint64_t{0};
};

_ThumbnailGL::_ThumbnailGL(QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(thumbnail_format());
    setFixedSize(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
    setFocusPolicy(Qt::NoFocus);
    // paintGL dereferences the lists without a null check, so they start out as those of an empty
    // mesh.
    const ThumbnailMesh empty;
    _verts = empty.verts;
    _tris = empty.tris;
}

_ThumbnailGL::~_ThumbnailGL() {
    // The base class destroys the context after gl_ is gone, and the lambda connected in
    // initializeGL must not run then. The buffer is therefore released here, with the context made
    // current for it.
    QObject::disconnect(context_connection_);
    if (gl_ && gl_->f && isValid()) {
        makeCurrent();
        release_gl_objects();
        doneCurrent();
    }
}

void _ThumbnailGL::show_mesh(ThumbnailMesh mesh) {
    _verts = std::move(mesh.verts);
    _tris = std::move(mesh.tris);
    _bbox = mesh.bbox;
    // Tells paintGL that the buffer is out of date; nothing is uploaded here, where the context
    // need not be current.
    ++revision_;
    update();
}

void _ThumbnailGL::load_obj(const QString& path, const std::optional<GroupList>& selected_groups) {
    show_mesh(load_thumbnail_obj(path, selected_groups));
}

void _ThumbnailGL::load_from_mesh_data(const std::vector<double>& points, const std::vector<int>& indices) {
    // Empty input leaves the model shown so far in place; clear() is the way to remove it.
    if (points.empty() || indices.empty()) return;
    show_mesh(thumbnail_mesh_from_arrays(points, indices));
}

void _ThumbnailGL::clear() { show_mesh(ThumbnailMesh{}); }

// The owning context must be current. Resetting built_revision makes the next paint build the
// buffer again.
void _ThumbnailGL::release_gl_objects() {
    if (!gl_ || !gl_->f) return;
    if (gl_->vertex_buffer) gl_->f->glDeleteBuffers(1, &gl_->vertex_buffer);
    gl_->vertex_buffer = 0;
    gl_->built_revision = ~uint64_t{0};
}

// Qt calls this again when the widget gets a new context, for instance after a move to another
// window. Buffer names from the old context mean nothing there, hence the fresh Gl.
void _ThumbnailGL::initializeGL() {
    gl_ = std::make_unique<Gl>();
    gl_->f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (!gl_->f || !gl_->f->initializeOpenGLFunctions()) {
        gl_->f = nullptr;
        console_tagged("ProductThumbnail", "OpenGL 2.1 is not available; the thumbnail stays empty");
        return;
    }
    // Drops the link to an earlier context, so that one connection at most is active.
    QObject::disconnect(context_connection_);
    context_connection_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        release_gl_objects();
        doneCurrent();
    });
    QOpenGLFunctions_2_1* f = gl_->f;
    f->glClearColor(BACKGROUND, BACKGROUND, BACKGROUND, 1.0f);
    f->glEnable(GL_DEPTH_TEST);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    // A direction in eye space: set while the model-view is the identity.
    const GLfloat light_position[4] = {0.5f, 1.0f, 1.0f, 0.0f};
    f->glLightfv(GL_LIGHT0, GL_POSITION, light_position);
    f->glEnable(GL_LIGHTING);
    f->glEnable(GL_LIGHT0);
    // Lets glColor set the material, which lighting would otherwise ignore. The mode is chosen
    // before the enable, because enabling copies the current colour at once.
    f->glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    f->glEnable(GL_COLOR_MATERIAL);

    // One small triangle drawn as a model is, so that the driver prepares that drawing here and not
    // in the first paint of a model; every paint clears it away.
    const ThumbVertex warm[3] = {
        {{0, 0, 0}, {0, 0, 127, 0}}, {{1, 0, 0}, {0, 0, 127, 0}}, {{0, 1, 0}, {0, 0, 127, 0}}};
    // The first model reuses this buffer name but replaces its contents, since built_revision has
    // not been touched.
    f->glGenBuffers(1, &gl_->vertex_buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_->vertex_buffer);
    f->glBufferData(GL_ARRAY_BUFFER, sizeof(warm), warm, GL_STATIC_DRAW);
    draw_vertex_buffer(f, 3);
}

void _ThumbnailGL::resizeGL(int w, int h) {
    // In device pixels, so that a high-density screen shows the whole view and not its corner.
    if (!gl_ || !gl_->f) return;
    // At a ratio of 1.5, the 180 x 120 widget gets a viewport of 270 x 180.
    const qreal dpr = devicePixelRatioF();
    gl_->f->glViewport(0, 0, static_cast<GLsizei>(std::lround(w * dpr)),
                       static_cast<GLsizei>(std::lround(h * dpr)));
}

namespace {

// Flat shading needs a normal per face, so every triangle gets its own three corners. A degenerate
// triangle keeps the normal before it; one that names a missing point is left out.
std::vector<ThumbVertex> thumbnail_vertices(const std::vector<Vec3f>& pts,
                                            const std::vector<ThumbTriangle>& tris) {
    // Sized for the case that no triangle is dropped, then cut to the corners written. Skipped
    // triangles leave no gap, as `v` advances only on a write.
    std::vector<ThumbVertex> out(tris.size() * 3);
    ThumbVertex* v = out.data();
    int8_t normal[4] = {0, 0, 127, 0};  // GL's initial normal
    // Capped at the largest int, so that a negative index such as -1, which becomes 0xffffffff,
    // always fails the comparison.
    const auto n = static_cast<unsigned>(std::min<size_t>(pts.size(), 0x7fffffff));
    for (const ThumbTriangle& t : tris) {
        // Negative indices become large unsigned ones, so one comparison a corner checks both ends.
        if (unsigned(t[0]) >= n || unsigned(t[1]) >= n || unsigned(t[2]) >= n) continue;
        const Vec3f &p0 = pts[size_t(t[0])], &p1 = pts[size_t(t[1])], &p2 = pts[size_t(t[2])];
        const float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
        const float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
        // Cross product of the two edges from p0. The corners (0,0,0), (1,0,0), (0,1,0) give
        // (0,0,1), facing the viewer.
        const float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Zero length means a triangle without area; a length that is not finite would spoil the
        // division.
        if (len > 0 && std::isfinite(len)) {
            normal[0] = normal_byte(nx / len);
            normal[1] = normal_byte(ny / len);
            normal[2] = normal_byte(nz / len);
        }
        for (const Vec3f* p : {&p0, &p1, &p2})
            *v++ = {{p->x, p->y, p->z}, {normal[0], normal[1], normal[2], 0}};
    }
    out.resize(size_t(v - out.data()));
    return out;
}

}  // namespace

// Needs a current context and a usable `f`, both of which paintGL provides. glBufferData replaces
// the whole store, so a mesh of any size can follow another.
void _ThumbnailGL::rebuild_buffer() {
    QOpenGLFunctions_2_1* f = gl_->f;
    const std::vector<ThumbVertex> vertices = thumbnail_vertices(*_verts, *_tris);
    if (!gl_->vertex_buffer) f->glGenBuffers(1, &gl_->vertex_buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_->vertex_buffer);
    f->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ThumbVertex)),
                    vertices.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_->vertices = static_cast<GLsizei>(vertices.size());
    gl_->built_revision = revision_;
}

void _ThumbnailGL::paintGL() {
    if (!gl_ || !gl_->f) return;
    QOpenGLFunctions_2_1* f = gl_->f;
    const qreal dpr = devicePixelRatioF();
    f->glViewport(0, 0, static_cast<GLsizei>(std::lround(width() * dpr)),
                  static_cast<GLsizei>(std::lround(height() * dpr)));
    f->glClearColor(BACKGROUND, BACKGROUND, BACKGROUND, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Placed after the clear, so a cleared view shows plain background and not the previous model.
    if (_verts->empty() || !_bbox) return;

    // Framing uses the logical size; the pixel ratio enters through the viewport alone.
    const ThumbFraming v = thumbnail_framing(*_bbox, width(), height());
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadMatrixd(orthographic_matrix(v.center_x - v.half_width, v.center_x + v.half_width,
                                         v.center_y - v.half_height, v.center_y + v.half_height, -DEPTH_RANGE,
                                         DEPTH_RANGE)
                         .data());
    f->glMatrixMode(GL_MODELVIEW);
    // With an identity model-view, model coordinates are eye coordinates, so the view runs
    // straight along the z axis.
    f->glLoadIdentity();

    if (gl_->built_revision != revision_) rebuild_buffer();
    f->glEnable(GL_DEPTH_TEST);
    f->glEnable(GL_LIGHTING);
    f->glColor3f(MODEL_GREY, MODEL_GREY, MODEL_GREY);
    f->glBindBuffer(GL_ARRAY_BUFFER, gl_->vertex_buffer);
    draw_vertex_buffer(f, gl_->vertices);

    // Unlit, the frame keeps its exact colour and alpha; without the depth test it is drawn over
    // the model even where that lies nearer.
    f->glDisable(GL_LIGHTING);
    f->glDisable(GL_DEPTH_TEST);
    f->glEnable(GL_BLEND);
    f->glLineWidth(1.0f);
    f->glColor4f(FRAME_COLOUR[0], FRAME_COLOUR[1], FRAME_COLOUR[2], FRAME_COLOUR[3]);
    const ThumbBox& b = *_bbox;
    f->glBegin(GL_LINE_LOOP);
    f->glVertex3d(b.min_x, b.min_y, FRAME_DEPTH);
    f->glVertex3d(b.max_x, b.min_y, FRAME_DEPTH);
    f->glVertex3d(b.max_x, b.max_y, FRAME_DEPTH);
    f->glVertex3d(b.min_x, b.max_y, FRAME_DEPTH);
    f->glEnd();
    // Lighting stays off here, because the next paint enables it again before drawing the model.
    f->glEnable(GL_DEPTH_TEST);
}

// Not interactive: every press, move, release and wheel turn goes on to the parent.
void _ThumbnailGL::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void _ThumbnailGL::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }
void _ThumbnailGL::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
void _ThumbnailGL::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace brelvik
