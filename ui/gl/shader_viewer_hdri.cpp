// The material preview's environment: a map file read to floats and uploaded as a mipmapped
// half-float texture, and the two lighting parameters.
#include "core/image/hdr_loader.h"
#include "ui/gl/shader_viewer.h"
#include "ui/gl/shader_viewer_gl.h"

#include <QElapsedTimer>

#include <algorithm>

namespace brelvik {
namespace {

// Restarting the timer makes successive calls time successive stages; 2,500,000 ns come back as
// 2.5.
double ms_since(QElapsedTimer& t) {
    const double ms = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return ms;
}

}  // namespace

ViewerResult ShaderStudioViewerWidget::load_hdri(const QString& path) {
    hdri_timings_ = {};
    QElapsedTimer t;
    t.start();
    ImageSizeLimits limits;
    // Before the first initialisation the driver's limit is still 0 and the loader's own limits
    // apply; upload_hdri checks the size again for that case.
    if (max_texture_size_ > 0) limits.max_side = std::min(limits.max_side, max_texture_size_);
    HdrLoadResult loaded = _load_hdr(path, limits);
    hdri_timings_.parse_ms = ms_since(t);
    if (!loaded.image) {
        const std::string text = loaded.error.value_or("");
        return {false, QString::fromStdString(text.empty() ? "Load failed" : text)};
    }
    PendingHdri px;
    px.width = loaded.image->width;
    px.height = loaded.image->height;
    px.halves = half_float_pixels(*loaded.image);
    loaded.image.reset();  // the float image goes before the texture takes its memory
    hdri_timings_.convert_ms = ms_since(t);

    if (!gl_ready()) {
        // Success here means that the file was read. A second load before the first show replaces
        // the waiting map.
        pending_hdri_ = std::move(px);  // uploaded by the first initialisation
        return {true, std::nullopt};
    }
    return upload_hdri(std::move(px));
}

ViewerResult ShaderStudioViewerWidget::upload_hdri(PendingHdri&& px) {
    // Both can fail apart: the view may be initialised on a context that lacks the 2.1 functions.
    if (!gl_ready() || !gl_->f) return {false, QString("OpenGL 2.1 is not available")};
    if (max_texture_size_ > 0 && (px.width > max_texture_size_ || px.height > max_texture_size_))
        return {false, QString("%1 x %2 pixels: a side is larger than the largest texture (%3)")
                           .arg(px.width)
                           .arg(px.height)
                           .arg(max_texture_size_)};
    ContextScope scope(this);
    QOpenGLFunctions_2_1* f = gl_->f;
    QElapsedTimer t;
    t.start();
    drain_gl_errors(gl_->ef);
    // The new texture is built under a local name, so until it is complete _tex_hdri and _has_hdri
    // still describe the old map.
    GLuint tex = 0;
    f->glGenTextures(1, &tex);
    f->glBindTexture(GL_TEXTURE_2D, tex);
    // A pixel takes 6 bytes, three half-floats, and rows are packed. At width 3 a row has 18
    // bytes, where GL's default alignment of 4 would expect 20 and skew the image.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16F, px.width, px.height, 0, GL_RGB, GL_HALF_FLOAT,
                    px.halves.data());
    GLenum err = f->glGetError();
    hdri_timings_.upload_ms = ms_since(t);
    if (err == GL_NO_ERROR) {
        // GL has its own copy once glTexImage2D returns. Swapping with an empty vector gives the
        // memory back before the mipmaps need theirs; clear() would keep the capacity.
        std::vector<std::uint16_t>().swap(px.halves);
        gl_->ef->glGenerateMipmap(GL_TEXTURE_2D);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);  // the panorama's seam wraps
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        err = f->glGetError();
        hdri_timings_.mip_ms = ms_since(t);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
    if (err != GL_NO_ERROR) {
        // Removes the unfinished texture only; the previous environment stays in use.
        f->glDeleteTextures(1, &tex);
        return {false,
                QString::fromStdString("the environment map could not be uploaded: " + gl_error_name(err))};
    }
    // The previous map goes only once its successor stands.
    _del_tex(_tex_hdri);
    _tex_hdri = tex;
    // paintGL hands this to the shader as uHasHDRI, which tells a loaded map from the plain grey
    // start texture.
    _has_hdri = true;
    update();
    return {true, std::nullopt};
}

void ShaderStudioViewerWidget::set_hdri_params(double intensity, double rotation_norm) {
    // No GL call is made here, so this works before the first initialisation too; paintGL reads
    // both values at each frame.
    _hdri_intensity = intensity;
    _hdri_rotation = rotation_norm;
    update();
}

}  // namespace brelvik
