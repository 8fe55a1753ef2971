// Thumbnails through the material preview itself, so that they show what the studio shows. The view
// draws one and a half times the crop's side and the crop is its centre, where neither its corner
// axis cross nor the far edges of the grid reach; the crop, four pixels a thumbnail pixel, comes
// down with the project's Lanczos filter, which also stands in for the multisampling the preview
// leaves off on a software rasteriser.
#include "thumbnail_renderer.h"

#include "preset_maps.h"
#include "uv_sphere.h"

#include "core/image/lanczos_resize.h"
#include "ui/gl/shader_viewer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTemporaryDir>

namespace brelvik::thumbs {
namespace {

constexpr int OVERSAMPLE = 4;  // drawn pixels a thumbnail pixel side
constexpr int MAP_SIDE = 4;    // the flat maps' side
constexpr int SPHERE_RINGS = 64, SPHERE_SEGMENTS = 128;

// The fixed camera: the preview's own angles, a little from above, the sphere filling three
// quarters of the thumbnail.
constexpr double CAMERA_TILT = 20.0, CAMERA_TURN = -30.0, CAMERA_DISTANCE = 4.8;
// The studio turned so that its key and strip lights mirror on the upper half of the sphere, a
// little dimmer than its full strength so that white papers keep their shading.
constexpr double ENV_INTENSITY = 0.85, ENV_ROTATION = 0.375;
// The preview keeps reflections modest for everyday work (a gain under the specular weight); in the
// dark studio that leaves a foil nearly black at 96 px, so the thumbnails let them mirror fully.
constexpr double REFLECTIONS = 12.0;

int view_side(int size) { return size * OVERSAMPLE * 3 / 2; }

// What OpenGL this display offers, before any widget asks for it (a QOpenGLWidget without it only
// warns and draws nothing).
void require_opengl_2_1() {
    QOpenGLContext context;
    if (!context.create()) throw RendererUnavailable("no OpenGL context on this display");
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        throw RendererUnavailable("the OpenGL context of this display cannot be used");
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const std::string renderer = name ? name : "an unnamed renderer";
    const auto [major, minor] = context.format().version();
    context.doneCurrent();
    if (major < 2 || (major == 2 && minor < 1))
        throw RendererUnavailable("the material preview needs OpenGL 2.1; " + renderer + " offers " +
                                  std::to_string(major) + "." + std::to_string(minor));
}

class MaterialPreviewRenderer : public ThumbnailRenderer {
public:
    explicit MaterialPreviewRenderer(const QString& resources) {
        if (QGuiApplication::platformName() != "xcb")
            throw RendererUnavailable("the material preview needs an X display (run under xvfb-run)");
        const QString studio = QDir(resources).filePath("hdri/studio.hdr");
        if (!QFileInfo(studio).isFile())
            throw RendererUnavailable("no studio environment at " + studio.toStdString());
        if (!maps_.isValid()) throw RendererUnavailable("no temporary folder for the preview maps");
        require_opengl_2_1();

        view_ = std::make_unique<ShaderStudioViewerWidget>();
        // Shown, so that the view takes its maps at once, but never mapped on the screen.
        view_->setAttribute(Qt::WA_DontShowOnScreen);
        view_->resize(view_side(96), view_side(96));
        view_->show();
        (void)view_->grabFramebuffer();  // initialises the GL surface
        if (!view_->isValid()) throw RendererUnavailable("the material preview got no OpenGL surface");
        if (!view_->_glsl_ok)
            throw RendererUnavailable("the material preview's shading programs do not build");

        view_->set_mesh_state(uv_sphere(SPHERE_RINGS, SPHERE_SEGMENTS));
        view_->rotation_x = CAMERA_TILT;
        view_->rotation_y = CAMERA_TURN;
        view_->zoom = -CAMERA_DISTANCE;
        view_->model_center = {0, 0, 0};
        view_->set_reflect_intensity(REFLECTIONS);
        const ViewerResult env = view_->load_hdri(studio);
        if (!env.ok)
            throw RendererUnavailable("the studio environment does not load: " +
                                      env.error.value_or("").toStdString());
        view_->set_hdri_params(ENV_INTENSITY, ENV_ROTATION);
    }

    QImage render(const Json& preset, int size) override {
        const PreviewMapFiles m =
            write_flat_preview_maps(preview_texels(preset_layer_record(preset)), maps_.path(), MAP_SIDE);
        view_->update_texture(m.albedo);
        view_->set_metallic_texture(m.metallic);
        view_->set_roughness_texture(m.roughness);
        view_->set_pbr_textures(m.reflection, m.coating, m.emission,
                                {m.coat_roughness, m.sheen, m.sheen_roughness, m.thin_film});
        if (view_->width() != view_side(size)) view_->resize(view_side(size), view_side(size));
        const QImage frame = view_->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const int crop = size * OVERSAMPLE;
        const QRect centre((frame.width() - crop) / 2, (frame.height() - crop) / 2, crop, crop);
        return resize_lanczos(frame.copy(centre), size, size);
    }

private:
    QTemporaryDir maps_;
    std::unique_ptr<ShaderStudioViewerWidget> view_;
};

}  // namespace

std::unique_ptr<ThumbnailRenderer> make_material_preview_renderer(const QString& resources) {
    return std::make_unique<MaterialPreviewRenderer>(resources);
}

}  // namespace brelvik::thumbs
