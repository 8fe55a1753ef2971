#pragma once
// The material preview of the SHADER STUDIO tab: the product's model shaded per texel by ten
// material maps and lit by an environment map, over a floor grid, with an axis cross in the lower
// left corner; orbit, pan and zoom with the mouse. It carries the staging view's mesh-state fields
// (its base), so the studio copies a mesh into it field by field and its export reads it back; it
// never computes UVs itself.
//
// Map and environment operations wait for the GL surface: until the first initialisation they are
// retried every 50 ms (12 times) while the view is visible and dropped while it is hidden. An
// environment map loaded before the first initialisation is read at once and uploaded there; a
// failure of that upload is announced by hdri_upload_failed.
#include "core/geometry/mesh_state.h"
#include "core/image/float_image.h"
#include "ui/gl/shader_viewer_math.h"
#include "ui/gl/shader_viewer_mesh.h"
#include "ui/gl/shader_viewer_programs.h"

#include <QByteArray>
#include <QOpenGLWidget>
#include <QPoint>
#include <QString>
#include <QSurfaceFormat>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brelvik {

// What load_obj and load_hdri give: success, or the error text.
struct ViewerResult {
    bool ok = false;
    std::optional<QString> error;
};

// The paths set_pbr_textures takes by name beside the first three; an empty path leaves its map.
struct PbrTexturePaths {
    QString coat_rough_path = {};
    QString sheen_path = {};
    QString sheen_rough_path = {};
    QString thin_film_path = {};
};

// Where the time of the last environment upload went, in milliseconds (the mipmaps as far as the
// call returns; a software rasteriser may finish them later).
struct HdriLoadTimings {
    double parse_ms = 0, convert_ms = 0, upload_ms = 0, mip_ms = 0;
};

class ShaderStudioViewerWidget : public QOpenGLWidget, public MeshState {
    Q_OBJECT
public:
    explicit ShaderStudioViewerWidget(QWidget* parent = nullptr);
    ~ShaderStudioViewerWidget() override;

    // A 24-bit depth buffer, 4 samples (none on a software rasteriser), double buffering and the
    // compatibility profile; the view takes it at construction.
    static QSurfaceFormat preview_format();

    // Camera (degrees; the distance along -Z is negative in front).
    double rotation_x = 20.0;
    double rotation_y = -30.0;
    double zoom = -5.0;
    std::optional<QPoint> _last_pos;

    bool _smooth_normals = true;
    std::optional<std::vector<Vec3f>> _vertex_normals_from_obj;  // the last OBJ file's "vn", per point

    // GL objects; 0 is none.
    unsigned int _prog_pbr = 0, _prog_flat = 0;
    unsigned int _vbo_mesh = 0, _vbo_grid = 0;
    int _vert_count = 0, _grid_vcount = 0;
    bool _glsl_ok = false;
    bool _use_vao = false;
    std::map<std::string, int> _loc_pbr, _loc_flat;

    // One texture per unit of the PBR program.
    unsigned int _tex_albedo = 0, _tex_metallic = 0, _tex_roughness = 0, _tex_reflection = 0,
                 _tex_coating = 0, _tex_coat_rough = 0, _tex_emission = 0, _tex_sheen = 0,
                 _tex_sheen_rough = 0, _tex_thin_film = 0, _tex_hdri = 0;

    bool _has_hdri = false;
    double _hdri_intensity = 1.0;
    double _hdri_rotation = 0.0;  // turns
    double _reflect_intensity = 1.0;

    // The programs' texts; a test replaces them before the first show to see a failed build.
    PreviewShaderSources shader_sources = default_preview_shader_sources();

    // ---- mesh and camera --------------------------------------------------------------------------
    // Reads an OBJ file into the mesh state (every point of the file, the faces of the selected
    // groups), rebuilds the buffer and frames the camera. A failure (also a point index outside the
    // file's points, named with its line) keeps the previous state and prints
    // "[ShaderViewer] OBJ Load Error: ".
    ViewerResult load_obj(const QString& path,
                          const std::optional<GroupList>& selected_groups = std::nullopt);
    // Rebuilds the model buffer from the mesh state once the programs exist; always repaints.
    void on_mesh_updated();
    // Takes another view's mesh state as it stands (the stage shared), drops the last OBJ file's
    // normals and rebuilds; what the studio's hand-off changes after the copy stays the studio's.
    void set_mesh_state(const MeshState& state);
    // Centres the orbit on mesh_bounds and sets the zoom; nothing without bounds.
    void frame_scene();
    void set_smooth_normals(bool smooth);

    // ---- maps (deferred until the GL surface is ready) --------------------------------------------
    // A file that holds the bytes its map's texture was made from leaves that texture in place.
    void update_texture(const QString& path);         // albedo, unit 0, RGBA
    void set_metallic_texture(const QString& path);   // unit 1, grey
    void set_roughness_texture(const QString& path);  // unit 2, grey
    // Units 3 to 9: reflection, coating, emission and the named ones; one repaint follows.
    void set_pbr_textures(const QString& refl_path, const QString& coat_path, const QString& em_path,
                          const PbrTexturePaths& more = {});
    void set_advanced_textures(const QString& refl_path, const QString& coat_path, const QString& em_path);
    void set_reflect_intensity(double value);

    // ---- environment -------------------------------------------------------------------------------
    // Reads the map and makes it the environment (RGB half-float, mipmapped, wrapping around the
    // seam, clamped at the poles). Before the first initialisation the map is read now and uploaded
    // then. The view keeps its previous environment on failure.
    ViewerResult load_hdri(const QString& path);
    void set_hdri_params(double intensity, double rotation_norm);
    HdriLoadTimings last_hdri_timings() const { return hdri_timings_; }

    // ---- helpers, public for the studio and the tests -----------------------------------------------
    void _when_gl_ready(std::function<void()> action, int retry = 0, int max_retries = 12);
    std::pair<Mat4f, Vec3f> _compute_mvp(int width, int height) const;
    PreviewTriangles _build_triangles() const;
    std::vector<Vec3f> _compute_normals(const std::vector<Vec3f>& points) const;
    void _load_default_cube();
    unsigned int _flat_tex(int r, int g, int b);
    unsigned int _flat_grey(int v) { return _flat_tex(v, v, v); }
    std::optional<unsigned int> _load_image_tex(const QString& path, bool grey = false);
    void _del_tex(std::optional<unsigned int> name);
    // The driver's largest texture side once the view is initialised.
    int max_texture_size() const { return max_texture_size_; }

signals:
    // An environment map read before the first initialisation could not be uploaded there.
    void hdri_upload_failed(const QString& error);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Gl;
    class ContextScope;
    struct PendingHdri {
        int width = 0, height = 0;
        std::vector<std::uint16_t> halves;
    };

    unsigned int _compile(const QString& vertex, const QString& fragment);
    void _bind_mesh_attribs();
    void _unbind_mesh_attribs();
    void _draw_buffer(unsigned int buffer, int location, int count);
    void _rebuild_mesh_vbo();
    void _setup_grid_vbo();
    void _draw_axes(int width, int height);

    void replace_texture(unsigned int& field, const QString& path, bool grey);
    // Decodes the bytes of the file at `path` (unread: nullopt) and uploads them; its suffix names
    // the format first, as for a reader of the file itself.
    std::optional<unsigned int> upload_image(const QString& path, const std::optional<QByteArray>& bytes,
                                             bool grey);
    ViewerResult upload_hdri(PendingHdri&& image);
    void release_gl_objects();
    bool gl_ready() const;

    std::unique_ptr<Gl> gl_;
    QMetaObject::Connection context_connection_;
    int max_texture_size_ = 0;
    std::optional<PendingHdri> pending_hdri_;
    HdriLoadTimings hdri_timings_;
    // What each map texture was made from, by its field: the studio writes all ten map files again
    // on every edit, most of them byte for byte as before, and a file that still holds the bytes of
    // its texture is neither decoded nor uploaded again.
    struct TextureSource {
        unsigned int texture = 0;
        bool grey = false;
        QByteArray bytes;
    };
    std::map<const unsigned int*, TextureSource> texture_sources_;
};

}  // namespace brelvik
