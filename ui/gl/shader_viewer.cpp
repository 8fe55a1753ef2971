/*
 * Draws the widget's mesh, a floor grid and an axis cross through OpenGL 2.1, and turns mouse
 * input into camera changes. Camera and mesh live in plain fields: initializeGL builds programs,
 * textures and buffers, on_mesh_updated refills the model buffer from the mesh fields, and paintGL
 * reads camera, counts and texture names afresh at each repaint. Work on GL objects needs the
 * context current, which Qt sees to in its callbacks and ContextScope or makeCurrent elsewhere.
 * _glsl_ok gates the drawing, and release_gl_objects zeroes the GL names so that set-up can run
 * again in another context.
 */
#include "ui/gl/shader_viewer.h"

#include "core/base/console.h"
#include "ui/gl/shader_viewer_gl.h"
#include "ui/gl/viewer_camera.h"

#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLVertexArrayObject>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brelvik {
namespace {

constexpr float CLEAR_GREY = 0.07f;
constexpr float GRID_GREY = 0.2f;
constexpr int AXIS_CROSS_SIZE = 80;  // pixels, at the lower left

// With a buffer bound, glVertexAttribPointer reads its pointer argument as a byte offset into that
// buffer, hence the cast from a number.
const void* byte_offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

}  // namespace

// A code without a case is printed in decimal: 0x0503 gives "OpenGL error 1283".
std::string gl_error_name(unsigned int error) {
    switch (error) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        case 0x0506:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        default:
            return "OpenGL error " + std::to_string(error);
    }
}

// Each glGetError call takes one flag away. The cap of 32 ends the loop even if the driver keeps
// reporting an error, as can happen without a usable context.
void drain_gl_errors(QOpenGLFunctions* f) {
    for (int i = 0; i < 32 && f->glGetError() != GL_NO_ERROR; ++i) {
    }
}

ShaderStudioViewerWidget::ShaderStudioViewerWidget(QWidget* parent) : QOpenGLWidget(parent) {
    // The format has to be set before Qt creates the context, which happens when the widget is
    // first shown.
    setFormat(preview_format());
    // With tracking on, move events arrive without a button held too, so mouseMoveEvent keeps
    // _last_pos current between drags.
    setMouseTracking(true);
    uv_source_mode = "Original";
}

ShaderStudioViewerWidget::~ShaderStudioViewerWidget() {
    // The context outlives this part of the widget; its last signal must not reach it.
    QObject::disconnect(context_connection_);
    // GL names can be deleted only while their context is current. If the context went first, its
    // signal has already run release_gl_objects and gl_ is null, so nothing is left to do here.
    if (gl_ && isValid()) {
        makeCurrent();
        release_gl_objects();
        doneCurrent();
    }
}

namespace {

bool software_rasteriser() {
    // The static local runs the probe once per process, at the first call, with a throwaway
    // context on an offscreen surface. If that context can't be set up the answer is false, and
    // preview_format then asks for 4 samples.
    static const bool software = [] {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) return false;
        const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
        const QString name = QString::fromLatin1(renderer ? renderer : "");
        context.doneCurrent();
        return name.contains("llvmpipe") || name.contains("softpipe") || name.contains("swrast") ||
               name.contains("Software Rasterizer");
    }();
    return software;
}

}  // namespace

QSurfaceFormat ShaderStudioViewerWidget::preview_format() {
    QSurfaceFormat fmt;
    fmt.setRenderableType(QSurfaceFormat::OpenGL);
    fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
    fmt.setVersion(2, 1);
    fmt.setDepthBufferSize(24);
    // A software rasteriser resolving 4 samples stays well below 30 frames a second at 1280 x 800
    // (material_preview_bench); it draws without them.
    fmt.setSamples(software_rasteriser() ? 0 : 4);
    fmt.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return fmt;
}

// True says that the entry points are there, not that the programs were built or that gl_->f
// exists; callers check _glsl_ok or gl_->f as well where they need them.
bool ShaderStudioViewerWidget::gl_ready() const { return isValid() && gl_ && gl_->ef; }

// ---- GL set-up -----------------------------------------------------------------------------------

void ShaderStudioViewerWidget::release_gl_objects() {
    // Without the 2.1 functions initializeGL stops before it makes any program, texture or buffer,
    // so dropping the entry points is enough.
    if (!gl_ || !gl_->f) {
        gl_.reset();
        return;
    }
    QOpenGLFunctions_2_1* f = gl_->f;
    // The loops go over pointers to the fields, so each name is zeroed where it is stored and a
    // second call finds nothing to delete.
    for (unsigned int* p : {&_prog_pbr, &_prog_flat}) {
        if (*p) f->glDeleteProgram(*p);
        *p = 0;
    }
    for (unsigned int* b : {&_vbo_mesh, &_vbo_grid}) {
        if (*b) f->glDeleteBuffers(1, b);
        *b = 0;
    }
    for (unsigned int* t :
         {&_tex_albedo, &_tex_metallic, &_tex_roughness, &_tex_reflection, &_tex_coating, &_tex_coat_rough,
          &_tex_emission, &_tex_sheen, &_tex_sheen_rough, &_tex_thin_film, &_tex_hdri}) {
        if (*t) f->glDeleteTextures(1, t);
        *t = 0;
    }
    texture_sources_.clear();  // the names may come back for other textures in another context
    _vert_count = _grid_vcount = 0;
    _glsl_ok = false;
    _has_hdri = false;
    // From here paintGL, resizeGL and gl_ready see no GL state, until initializeGL makes a new
    // one.
    gl_.reset();
}

unsigned int ShaderStudioViewerWidget::_compile(const QString& vertex, const QString& fragment) {
    return compile_preview_program(gl_->f, vertex, fragment);
}

void ShaderStudioViewerWidget::initializeGL() {
    // Qt calls initializeGL again when the widget gets a new context, for instance after moving to
    // another top-level window, so everything tied to a context starts afresh here.
    gl_ = std::make_unique<Gl>();
    texture_sources_.clear();
    gl_->ef = context()->functions();
    // Drops the link to an earlier context, so that its destruction can't release the objects made
    // in this one.
    QObject::disconnect(context_connection_);
    context_connection_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        release_gl_objects();
        doneCurrent();
    });
    QOpenGLFunctions* ef = gl_->ef;
    const auto* version = reinterpret_cast<const char*>(ef->glGetString(GL_VERSION));
    console_tagged("ShaderViewer", std::string("GL: ") + (version ? version : ""));
    GLint max_size = 0;
    ef->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // load_hdri and upload_hdri hold their image sizes against this limit; it is 0 until the first
    // initialisation.
    max_texture_size_ = max_size;

    ef->glClearColor(CLEAR_GREY, CLEAR_GREY, CLEAR_GREY, 1.0f);
    ef->glEnable(GL_DEPTH_TEST);
    ef->glEnable(GL_MULTISAMPLE);
    drain_gl_errors(ef);  // a context without multisampling refuses it; that is fine

    // The set-up runs in a lambda called on the spot: its early return leaves just this part, and
    // the waiting environment map below is still handled.
    [this] {
        // The factory gives null when the context can't offer 2.1. A failed initialisation is
        // turned into null as well, so one test of gl_->f covers both cases.
        gl_->f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
        if (gl_->f && !gl_->f->initializeOpenGLFunctions()) gl_->f = nullptr;
        if (gl_->f) {
            _prog_pbr = _compile(shader_sources.pbr_vertex, shader_sources.pbr_fragment);
            _prog_flat = _compile(shader_sources.flat_vertex, shader_sources.flat_fragment);
        }
        // Also reached when gl_->f is null, since both programs are then still 0; the message
        // stands for that case too.
        if (!_prog_pbr || !_prog_flat) {
            console_tagged("ShaderViewer", "Shader compile failed!");
            return;
        }
        QOpenGLFunctions_2_1* f = gl_->f;
        _glsl_ok = true;
        // Locations are fixed once a program is linked, so they are looked up once. An attribute
        // the compiler removed gives -1, which the drawing code skips.
        for (const char* name : {"aPos", "aNrm", "aUV"})
            _loc_pbr[name] = f->glGetAttribLocation(_prog_pbr, name);
        _loc_flat["aPos"] = f->glGetAttribLocation(_prog_flat, "aPos");

        // Only probed: every draw sets its attribute arrays up from the buffer itself.
        {
            QOpenGLVertexArrayObject vao;
            _use_vao = vao.create();
            if (_use_vao) {
                vao.bind();
                vao.release();
                vao.destroy();
            }
            console_tagged("ShaderViewer", _use_vao ? "VAO available" : "VAO not available — using VBO only");
        }

        // Plain colours stand in until map files arrive, so that each sampler has a texture to
        // read. The grey one for the environment leaves _has_hdri false, and paintGL passes that
        // on as uHasHDRI.
        _tex_albedo = _flat_tex(200, 200, 200);
        _tex_metallic = _flat_tex(0, 0, 0);
        _tex_roughness = _flat_tex(128, 128, 128);
        _tex_reflection = _flat_tex(128, 128, 128);
        _tex_coating = _flat_tex(0, 0, 0);
        _tex_coat_rough = _flat_tex(7, 7, 7);  // int(0.03 x 255)
        _tex_emission = _flat_tex(0, 0, 0);
        _tex_sheen = _flat_tex(0, 0, 0);
        _tex_sheen_rough = _flat_tex(128, 128, 128);
        _tex_thin_film = _flat_tex(0, 0, 0);
        _tex_hdri = _flat_tex(220, 220, 220);

        // The steps from here on may fail one by one without stopping the view. With buffer and
        // count at 0, _draw_buffer skips the grid and the model is still drawn.
        try {
            _setup_grid_vbo();
        } catch (const std::exception& e) {
            console_tagged("ShaderViewer", std::string("Grid VBO setup failed (non-fatal): ") + e.what());
            _vbo_grid = 0;
            _grid_vcount = 0;
        }
        // A mesh handed over before the first show is kept; the cube fills in only for an empty
        // state. Neither has a GL buffer yet, so the rebuild below serves both.
        if (!has_points()) {
            try {
                _load_default_cube();
            } catch (const std::exception& e) {
                console_tagged("ShaderViewer",
                               std::string("Default cube load failed (non-fatal): ") + e.what());
            }
        }
        try {
            _rebuild_mesh_vbo();
        } catch (const std::exception& e) {
            console_tagged("ShaderViewer", std::string("Mesh VBO rebuild failed (non-fatal): ") + e.what());
        }
        console_tagged("ShaderViewer", "GLSL 1.30 ready");
    }();

    if (pending_hdri_) {
        // The pixels are moved out and the slot emptied before the upload, so a failed map is not
        // tried again at a later initialisation. load_hdri has already reported success by now,
        // which is why a failure goes out as a signal.
        PendingHdri px = std::move(*pending_hdri_);
        pending_hdri_.reset();
        const ViewerResult r = upload_hdri(std::move(px));
        if (!r.ok) emit hdri_upload_failed(r.error.value_or("Load failed"));
    }
}

void ShaderStudioViewerWidget::resizeGL(int w, int h) {
    if (!gl_) return;
    // Qt gives the size in logical pixels, while the viewport counts device pixels: 800 x 600 at a
    // ratio of 1.5 becomes 1200 x 900.
    const qreal dpr = devicePixelRatioF();
    gl_->ef->glViewport(0, 0, int(w * dpr), int(h * dpr));
}

void ShaderStudioViewerWidget::_setup_grid_vbo() {
    QOpenGLFunctions_2_1* f = gl_->f;
    const std::vector<float> lines = preview_grid_lines();
    // Old errors are cleared first, so that the check after the upload speaks for this buffer
    // alone.
    drain_gl_errors(gl_->ef);
    f->glGenBuffers(1, &_vbo_grid);
    f->glBindBuffer(GL_ARRAY_BUFFER, _vbo_grid);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lines.size() * sizeof(float)), lines.data(), GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (const GLenum err = f->glGetError(); err != GL_NO_ERROR) throw std::runtime_error(gl_error_name(err));
    // Three floats make a vertex, so a line with its 6 floats counts as 2. The count is set last:
    // an upload that throws leaves it untouched.
    _grid_vcount = int(lines.size() / 3);
}

// Needs the context current: initializeGL has it, and on_mesh_updated brings it with ContextScope.
// Throws with the name of the GL error when the upload fails.
void ShaderStudioViewerWidget::_rebuild_mesh_vbo() {
    if (!gl_ || !gl_->f) {
        _vert_count = 0;
        _vbo_mesh = 0;
        return;
    }
    QOpenGLFunctions_2_1* f = gl_->f;
    const PreviewTriangles tris = _build_triangles();
    _vert_count = tris.vertex_count;
    // An empty mesh keeps its old buffer, but the count of 0 stops paintGL from drawing it.
    if (_vert_count == 0) return;
    drain_gl_errors(gl_->ef);
    // The buffer name is made once and kept; glBufferData replaces the whole content, so a mesh of
    // another size needs no new name.
    if (!_vbo_mesh) f->glGenBuffers(1, &_vbo_mesh);
    f->glBindBuffer(GL_ARRAY_BUFFER, _vbo_mesh);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(tris.data.size() * sizeof(float)), tris.data.data(),
                    GL_STATIC_DRAW);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (const GLenum err = f->glGetError(); err != GL_NO_ERROR) {
        // Zeroed before the throw, or paintGL would read vertices that the buffer may not hold.
        _vert_count = 0;
        throw std::runtime_error(gl_error_name(err));
    }
}

// ---- drawing -------------------------------------------------------------------------------------

void ShaderStudioViewerWidget::_bind_mesh_attribs() {
    QOpenGLFunctions_2_1* f = gl_->f;
    f->glBindBuffer(GL_ARRAY_BUFFER, _vbo_mesh);
    // Component count and byte offset of each attribute within one interleaved vertex.
    const std::pair<const char*, std::pair<int, size_t>> attribs[] = {
        {"aPos", {3, 0}}, {"aNrm", {3, PREVIEW_NORMAL_OFFSET}}, {"aUV", {2, PREVIEW_UV_OFFSET}}};
    for (const auto& [name, layout] : attribs) {
        // The names must be among those initializeGL looked up: operator[] adds an unknown name
        // with the value 0, which would pass for a real location.
        const int loc = _loc_pbr[name];
        if (loc < 0) continue;  // removed by the compiler
        f->glEnableVertexAttribArray(GLuint(loc));
        f->glVertexAttribPointer(GLuint(loc), layout.first, GL_FLOAT, GL_FALSE, PREVIEW_VERTEX_BYTES,
                                 byte_offset(layout.second));
    }
}

void ShaderStudioViewerWidget::_unbind_mesh_attribs() {
    QOpenGLFunctions_2_1* f = gl_->f;
    // Arrays left enabled would stay so for the flat program's draws, which use the same context
    // and may use the same location numbers.
    for (const auto& [name, loc] : _loc_pbr)
        if (loc >= 0) f->glDisableVertexAttribArray(GLuint(loc));
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Draws pairs of vertices as lines. The caller has to bind the flat program and set its uniforms
// first.
void ShaderStudioViewerWidget::_draw_buffer(unsigned int buffer, int location, int count) {
    if (count == 0 || !buffer || location < 0) return;
    QOpenGLFunctions_2_1* f = gl_->f;
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f->glEnableVertexAttribArray(GLuint(location));
    // Line vertices are bare positions, 3 floats of 4 bytes, hence the stride of 12, unlike the
    // interleaved model buffer.
    f->glVertexAttribPointer(GLuint(location), 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    f->glDrawArrays(GL_LINES, 0, count);
    f->glDisableVertexAttribArray(GLuint(location));
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ShaderStudioViewerWidget::_draw_axes(int, int) {
    if (!gl_ || !gl_->f) return;
    QOpenGLFunctions_2_1* f = gl_->f;
    const int side = int(AXIS_CROSS_SIZE * devicePixelRatioF());
    // The cross gets its own square viewport, 160 device pixels a side at a ratio of 2. paintGL
    // puts the full viewport back afterwards.
    f->glViewport(0, 0, side, side);
    f->glUseProgram(_prog_flat);
    // Takes the two angles alone, so the cross turns with the view but ignores pan and zoom.
    const Mat4f mvp = axis_cross_mvp(rotation_x, rotation_y);
    // GL_TRUE has GL transpose the matrix while reading it, because Mat4f is laid out row by row
    // and GL expects columns.
    f->glUniformMatrix4fv(f->glGetUniformLocation(_prog_flat, "uMVP"), 1, GL_TRUE, &mvp[0][0]);
    const GLint colour = f->glGetUniformLocation(_prog_flat, "uColor");
    struct Axis {
        float to[3];
        float rgba[4];
    };
    const Axis axes[] = {
        {{1, 0, 0}, {1, 0.2f, 0.2f, 1}}, {{0, 1, 0}, {0.2f, 1, 0.2f, 1}}, {{0, 0, 1}, {0.2f, 0.4f, 1, 1}}};
    for (const Axis& a : axes) {
        // One line from the origin to the axis tip, in a buffer that lives for this draw only.
        const float line[6] = {0, 0, 0, a.to[0], a.to[1], a.to[2]};
        GLuint buffer = 0;
        f->glGenBuffers(1, &buffer);
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
        f->glBufferData(GL_ARRAY_BUFFER, sizeof(line), line, GL_DYNAMIC_DRAW);
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        f->glUniform4fv(colour, 1, a.rgba);
        _draw_buffer(buffer, _loc_flat["aPos"], 2);
        f->glDeleteBuffers(1, &buffer);
    }
}

void ShaderStudioViewerWidget::paintGL() {
    if (!gl_) return;
    QOpenGLFunctions* ef = gl_->ef;
    // QOpenGLWidget draws into a framebuffer object of its own, so framebuffer 0 would be the
    // wrong target.
    ef->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    ef->glClearColor(CLEAR_GREY, CLEAR_GREY, CLEAR_GREY, 1.0f);
    ef->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without working programs the view shows just the cleared background.
    if (!_glsl_ok) return;

    QOpenGLFunctions_2_1* f = gl_->f;
    // At least 1, so that a collapsed widget can't bring a zero size into the projection.
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    const auto [mvp, cam] = _compute_mvp(w, h);

    if (has_points() && _vbo_mesh && _vert_count > 0) {
        // Depth first, so that the expensive shading runs once a pixel however often the model
        // covers it (front and back of a closed model, a self-overlapping one).
        const int depth_loc = _loc_flat["aPos"];
        // Without the location this pass is left out: the depth test then stays at GL_LESS and the
        // shaded pass fills the depth buffer itself.
        if (depth_loc >= 0) {
            f->glUseProgram(_prog_flat);
            f->glUniformMatrix4fv(f->glGetUniformLocation(_prog_flat, "uMVP"), 1, GL_TRUE, &mvp[0][0]);
            f->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            f->glBindBuffer(GL_ARRAY_BUFFER, _vbo_mesh);
            f->glEnableVertexAttribArray(GLuint(depth_loc));
            // The positions come first in each vertex, so the offset is null, but the stride spans
            // the whole interleaved vertex.
            f->glVertexAttribPointer(GLuint(depth_loc), 3, GL_FLOAT, GL_FALSE, PREVIEW_VERTEX_BYTES, nullptr);
            f->glDrawArrays(GL_TRIANGLES, 0, _vert_count);
            f->glDisableVertexAttribArray(GLuint(depth_loc));
            f->glBindBuffer(GL_ARRAY_BUFFER, 0);
            f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The second pass meets the depths the first one wrote, and GL_LESS would reject those
            // equal values and leave the model blank. This relies on both vertex shaders computing
            // the same position from uMVP and aPos.
            f->glDepthFunc(GL_LEQUAL);
        }
        f->glUseProgram(_prog_pbr);
        // The vertices are used as they stand in the mesh state, so the model matrix is the
        // identity and uCam is in the same space.
        const Mat4f model = mat4_identity();
        f->glUniformMatrix4fv(f->glGetUniformLocation(_prog_pbr, "uMVP"), 1, GL_TRUE, &mvp[0][0]);
        f->glUniformMatrix4fv(f->glGetUniformLocation(_prog_pbr, "uM"), 1, GL_TRUE, &model[0][0]);
        f->glUniform3f(f->glGetUniformLocation(_prog_pbr, "uCam"), cam.x, cam.y, cam.z);
        f->glUniform1f(f->glGetUniformLocation(_prog_pbr, "uHDRIIntensity"), float(_hdri_intensity));
        f->glUniform1f(f->glGetUniformLocation(_prog_pbr, "uHDRIRotation"), float(_hdri_rotation));
        f->glUniform1i(f->glGetUniformLocation(_prog_pbr, "uHasHDRI"), _has_hdri ? 1 : 0);
        f->glUniform1f(f->glGetUniformLocation(_prog_pbr, "uReflectIntensity"), float(_reflect_intensity));
        // The order is that of PREVIEW_SAMPLERS, because the index serves as texture unit and as
        // sampler name: _tex_roughness at index 2 goes to unit 2. A swap in one list alone would
        // feed a map to the wrong sampler.
        const unsigned int textures[11] = {_tex_albedo,      _tex_metallic,   _tex_roughness, _tex_reflection,
                                           _tex_coating,     _tex_coat_rough, _tex_emission,  _tex_sheen,
                                           _tex_sheen_rough, _tex_thin_film,  _tex_hdri};
        for (int unit = 0; unit < 11; ++unit) {
            f->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            f->glBindTexture(GL_TEXTURE_2D, textures[unit]);
            f->glUniform1i(f->glGetUniformLocation(_prog_pbr, PREVIEW_SAMPLERS[size_t(unit)]), unit);
        }
        _bind_mesh_attribs();
        f->glDrawArrays(GL_TRIANGLES, 0, _vert_count);
        _unbind_mesh_attribs();
        f->glActiveTexture(GL_TEXTURE0);
        // Back to the default for the grid, the axes and the next frame's depth pass.
        f->glDepthFunc(GL_LESS);
    }

    f->glUseProgram(_prog_flat);
    f->glUniformMatrix4fv(f->glGetUniformLocation(_prog_flat, "uMVP"), 1, GL_TRUE, &mvp[0][0]);
    f->glUniform4f(f->glGetUniformLocation(_prog_flat, "uColor"), GRID_GREY, GRID_GREY, GRID_GREY, 1.0f);
    // Drawn after the model, so the depth test hides the grid lines behind it.
    _draw_buffer(_vbo_grid, _loc_flat["aPos"], _grid_vcount);

    _draw_axes(w, h);

    const qreal dpr = devicePixelRatioF();
    // _draw_axes has left the small square viewport, and resizeGL runs only on a size change;
    // without this the next frame would be squeezed into the corner.
    f->glViewport(0, 0, int(w * dpr), int(h * dpr));
    f->glUseProgram(0);
}

// ---- mesh and camera -----------------------------------------------------------------------------

std::pair<Mat4f, Vec3f> ShaderStudioViewerWidget::_compute_mvp(int width, int height) const {
    const PreviewCamera cam = preview_camera(width, height, rotation_x, rotation_y, zoom, model_center);
    return {cam.mvp, cam.position};
}

PreviewTriangles ShaderStudioViewerWidget::_build_triangles() const {
    return build_preview_triangles(*this, _smooth_normals, _vertex_normals_from_obj);
}

std::vector<Vec3f> ShaderStudioViewerWidget::_compute_normals(const std::vector<Vec3f>& points) const {
    // The points come from the caller and the faces from the widget's own state, so the points
    // must fit mesh_indices.
    return compute_preview_normals(points, mesh_counts, mesh_indices);
}

void ShaderStudioViewerWidget::_load_default_cube() {
    // Built aside and moved over field by field, so mesh-state fields not listed here, such as
    // uv_source_mode, keep their values. Nothing is uploaded: the buffer is rebuilt by the caller.
    MeshState cube;
    create_default_cube(cube);
    mesh_points = std::move(cube.mesh_points);
    mesh_indices = std::move(cube.mesh_indices);
    mesh_counts = std::move(cube.mesh_counts);
    mesh_uvs = std::move(cube.mesh_uvs);
    mesh_uv_indices = std::move(cube.mesh_uv_indices);
    mesh_bounds = cube.mesh_bounds;
    mesh_changed();
}

void ShaderStudioViewerWidget::on_mesh_updated() {
    // Before the programs exist the new mesh just waits in the state, and initializeGL builds the
    // buffer from it.
    if (_glsl_ok && gl_ready()) {
        ContextScope scope(this);
        try {
            _rebuild_mesh_vbo();
        } catch (const std::exception& e) {
            console_tagged("ShaderViewer", std::string("Mesh VBO rebuild failed (non-fatal): ") + e.what());
        }
    }
    update();
}

void ShaderStudioViewerWidget::set_mesh_state(const MeshState& state) {
    // The cast limits the assignment to the mesh-state base; camera, maps and GL objects stay as
    // they are.
    static_cast<MeshState&>(*this) = state;
    // These normals belong to the points of the last OBJ file and would not fit the new mesh.
    _vertex_normals_from_obj.reset();
    mesh_changed();
    on_mesh_updated();
}

void ShaderStudioViewerWidget::frame_scene() {
    if (!mesh_bounds) return;
    const Bounds3& b = *mesh_bounds;
    // The middle of the box on each axis: x from -1 to 3 gives 1.
    model_center = {(b.min.x + b.max.x) / 2, (b.min.y + b.max.y) / 2, (b.min.z + b.max.z) / 2};
    zoom = preview_framing_zoom(b);
    update();
}

void ShaderStudioViewerWidget::set_smooth_normals(bool smooth) {
    _smooth_normals = smooth;
    // The normals are part of the vertex data, so the switch takes effect only through a rebuild.
    on_mesh_updated();
}

ViewerResult ShaderStudioViewerWidget::load_obj(const QString& path,
                                                const std::optional<GroupList>& selected_groups) {
    // The file is read into a local object, so both error returns leave the current mesh
    // untouched.
    PreviewObj obj;
    try {
        obj = read_preview_obj(path, selected_groups);
    } catch (const PreviewObjError& e) {
        const QString text = QString::fromStdString(e.what());
        // These two texts go back to the caller without a line in the console.
        if (text != "Invalid path" && text != "No vertices found")
            console_tagged("ShaderViewer", "OBJ Load Error: " + text.toStdString());
        return {false, text};
    } catch (const std::exception& e) {
        console_tagged("ShaderViewer", std::string("OBJ Load Error: ") + e.what());
        return {false, QString::fromStdString(e.what())};
    }
    mesh_points = std::move(obj.points);
    mesh_uvs = std::move(obj.uvs);
    mesh_counts = std::move(obj.counts);
    mesh_indices = std::move(obj.indices);
    mesh_uv_indices = std::move(obj.uv_indices);
    // Has to be in place before on_mesh_updated, since _build_triangles passes it on.
    _vertex_normals_from_obj = std::move(obj.normals);
    mesh_bounds = obj.bounds;
    mesh_changed();
    on_mesh_updated();
    frame_scene();
    return {true, std::nullopt};
}

void ShaderStudioViewerWidget::mousePressEvent(QMouseEvent* event) {
    // Sets the starting point, so the first move of a drag counts from the press.
    _last_pos = event->position().toPoint();
}

void ShaderStudioViewerWidget::mouseMoveEvent(QMouseEvent* event) {
    // Until the first press there is no position to measure from.
    if (!_last_pos) return;
    const QPoint pos = event->position().toPoint();
    const double dx = pos.x() - _last_pos->x(), dy = pos.y() - _last_pos->y();
    const Qt::MouseButtons buttons = event->buttons();
    // One action per move, the left button before the middle, and the right one only together with
    // Alt. With left and middle both held, the view orbits.
    if (buttons & Qt::LeftButton) {
        rotation_y += dx * ORBIT_DEGREES_PER_PIXEL;
        rotation_x += dy * ORBIT_DEGREES_PER_PIXEL;
        update();
    } else if (buttons & Qt::MiddleButton) {
        model_center = panned_center(model_center, dx, dy, zoom);
        update();
    } else if ((buttons & Qt::RightButton) && (event->modifiers() & Qt::AltModifier)) {
        zoom = drag_zoomed(zoom, dx, dy);
        update();
    }
    // Each move is measured from the one before: x going 100, 103, 105 adds 3 and then 2 pixels to
    // the drag.
    _last_pos = pos;
}

void ShaderStudioViewerWidget::wheelEvent(QWheelEvent* event) {
    // Qt gives the wheel angle in eighths of a degree, so a usual mouse notch is 120 or -120.
    zoom = wheel_zoomed(zoom, event->angleDelta().y());
    update();
}

}  // namespace brelvik
