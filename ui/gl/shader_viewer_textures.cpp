// The material preview's textures: flat default texels, image maps, the deferral until the GL
// surface exists, and the map setters of the studio.
#include "core/base/console.h"
#include "core/image/grey_ops.h"
#include "core/image/image_limits.h"
#include "ui/gl/shader_viewer.h"
#include "ui/gl/shader_viewer_gl.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace brelvik {
namespace {

// The pause between attempts in _when_gl_ready: with max_retries = 3 the action is tried at once
// and then after about 50, 100 and 150 ms.
constexpr int GL_READY_RETRY_MS = 50;

std::optional<QByteArray> read_whole_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns what it got before a failure, so the error state is what tells a truncated
    // read from a whole one. An empty file gives empty bytes, not an empty optional.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// A power of two has a single bit set, which v - 1 clears: 64 & 63 is 0, while 96 & 95 is 64. Zero
// would pass that test, hence v > 0.
bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The next mipmap level of a power-of-two picture of one-byte channels: each texel the rounded mean
// of a 2 x 2 block; a side of one texel pairs each texel with itself.
QImage half_level(const QImage& src, int channels) {
    const int w = std::max(1, src.width() / 2), h = std::max(1, src.height() / 2);
    // dx is a step in bytes and dy a step in rows; 0 on a one-texel side keeps the reads inside
    // the picture. A 4 x 1 picture becomes 2 x 1, each texel averaging two neighbours counted
    // twice.
    const int dx = src.width() > 1 ? channels : 0, dy = src.height() > 1 ? 1 : 0;
    QImage out(w, h, src.format());
    if (out.isNull()) throw std::runtime_error("not enough memory for a texture level");
    for (int y = 0; y < h; ++y) {
        const uchar* r0 = src.constScanLine(2 * y);
        const uchar* r1 = src.constScanLine(2 * y + dy);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < w; ++x, d += channels) {
            const uchar* t0 = r0 + 2 * x * channels;
            const uchar* t1 = r1 + 2 * x * channels;
            // The + 2 rounds to nearest: 0, 0, 1, 1 gives 1. Four times 255 gives 1022 >> 2 = 255,
            // so the result fits a byte.
            for (int c = 0; c < channels; ++c)
                d[c] = uchar((t0[c] + t0[c + dx] + t1[c] + t1[c + dx] + 2) >> 2);
        }
    }
    return out;
}

}  // namespace

// Runs the action at once when GL is ready, otherwise tries again from a timer. It is dropped
// without notice when the widget is hidden or the retries run out, so callers cannot count on it
// having run.
void ShaderStudioViewerWidget::_when_gl_ready(std::function<void()> action, int retry, int max_retries) {
    if (gl_ready()) {
        action();
        return;
    }
    // Maps sent while the studio's tab is hidden are sent again when it is shown.
    if (!isVisible()) return;
    if (retry >= max_retries) return;
    // With this as the timer's context object, a widget destroyed in the meantime cancels the
    // call. Each attempt starts from the event loop, so retries do not nest on the stack.
    QTimer::singleShot(GL_READY_RETRY_MS, this,
                       [this, action = std::move(action), retry, max_retries]() mutable {
                           _when_gl_ready(std::move(action), retry + 1, max_retries);
                       });
}

// Makes a 1 x 1 opaque texture of one colour and returns its name, or 0 on failure. The channels
// are meant as 0 to 255, since the casts below wrap anything else.
unsigned int ShaderStudioViewerWidget::_flat_tex(int r, int g, int b) {
    if (!gl_ready() || !gl_->f) return 0;
    ContextScope scope(this);
    QOpenGLFunctions_2_1* f = gl_->f;
    GLuint tex = 0;
    try {
        // Errors left by earlier calls would otherwise be picked up by the glGetError below and
        // condemn a good texture.
        drain_gl_errors(gl_->ef);
        const unsigned char texel[4] = {(unsigned char)r, (unsigned char)g, (unsigned char)b, 255};
        f->glGenTextures(1, &tex);
        f->glBindTexture(GL_TEXTURE_2D, tex);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        if (const GLenum err = f->glGetError(); err != GL_NO_ERROR)
            throw std::runtime_error(gl_error_name(err));
        return tex;
    } catch (const std::exception& e) {
        console_tagged("ShaderViewer", std::string("flat_tex error: ") + e.what());
        if (tex) f->glDeleteTextures(1, &tex);
        return 0;
    }
}

std::optional<unsigned int> ShaderStudioViewerWidget::_load_image_tex(const QString& path, bool grey) {
    if (path.isEmpty() || !QFileInfo::exists(path) || !gl_ready() || !gl_->f) return std::nullopt;
    return upload_image(path, read_whole_file(path), grey);
}

// Decodes the bytes and uploads them with a full mipmap chain; path serves for the format suffix
// and the messages. The caller owns the returned texture. Unreadable bytes are reported inside the
// try block, so they take the same route as decoding and GL errors: a console line and no value.
std::optional<unsigned int> ShaderStudioViewerWidget::upload_image(const QString& path,
                                                                   const std::optional<QByteArray>& bytes,
                                                                   bool grey) {
    if (!gl_ready() || !gl_->f) return std::nullopt;
    ContextScope scope(this);
    QOpenGLFunctions_2_1* f = gl_->f;
    GLuint tex = 0;
    try {
        if (!bytes) throw std::runtime_error(path.toStdString() + ": the file cannot be read");
        // Has to come before the read, because Qt's reader refuses pictures above its allocation
        // limit.
        raise_image_allocation_limit();
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        // The reader is given a buffer without a file name, so the format has to come from the
        // path's suffix.
        QImageReader reader(&buffer, QFileInfo(path).suffix().toLower().toLatin1());
        QImage image = reader.read();
        if (image.isNull())
            throw std::runtime_error(path.toStdString() + ": " + reader.errorString().toStdString());
        // With a limit of 4096, a picture of 8192 x 2048 becomes 4096 x 1024. A limit of 0 or less
        // skips the check.
        if (max_texture_size_ > 0 &&
            (image.width() > max_texture_size_ || image.height() > max_texture_size_))
            image = image.scaled(max_texture_size_, max_texture_size_, Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
        // The first image row becomes texture row 0, at the bottom.
        image = image.mirrored(false, true);
        image = grey ? luma_grey(image) : image.convertToFormat(QImage::Format_RGBA8888);

        drain_gl_errors(gl_->ef);
        f->glGenTextures(1, &tex);
        f->glBindTexture(GL_TEXTURE_2D, tex);
        const int channels = grey ? 1 : 4;
        GLint internal = grey ? GL_R8 : GL_RGBA8;
        GLenum format = grey ? GL_RED : GL_RGBA;
        // Qt pads rows to four bytes; the row length in pixels tells GL where each one starts.
        const auto upload = [&](int level, const QImage& picture) {
            f->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(picture.bytesPerLine() / channels));
            f->glTexImage2D(GL_TEXTURE_2D, level, internal, picture.width(), picture.height(), 0, format,
                            GL_UNSIGNED_BYTE, picture.constBits());
        };
        // With alignment 1 GL adds no padding of its own and the row length alone sets the stride:
        // a grey row 5 texels wide takes 8 bytes in Qt, so the row length is 8.
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        upload(0, image);
        // Reading the error also clears it, so a successful fallback is not failed by the final
        // check.
        if (grey && f->glGetError() != GL_NO_ERROR) {  // a driver without red-only textures
            internal = GL_LUMINANCE8;
            format = GL_LUMINANCE;
            upload(0, image);
        }
        // The software rasteriser draws each level of glGenerateMipmap and waits for it: 5 to 20 ms
        // for a 1024 x 1024 grey map, where the same means made here take about 2.
        if (power_of_two(image.width()) && power_of_two(image.height())) {
            QImage level = image;
            // Runs down to 1 x 1, as the mipmap filter set below needs every level: 8 x 2 gives 4
            // x 1, 2 x 1 and 1 x 1 as levels 1 to 3.
            for (int i = 1; level.width() > 1 || level.height() > 1; ++i) {
                level = half_level(level, channels);
                upload(i, level);
            }
        } else {
            gl_->ef->glGenerateMipmap(GL_TEXTURE_2D);
        }
        // The row length is context state that outlives this texture; left set, it would skew
        // later uploads. The catch block resets it for the same reason.
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glBindTexture(GL_TEXTURE_2D, 0);
        if (const GLenum err = f->glGetError(); err != GL_NO_ERROR)
            throw std::runtime_error(gl_error_name(err));
        return tex;
    } catch (const std::exception& e) {
        console_tagged("ShaderViewer", std::string("tex: ") + e.what());
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        if (tex) f->glDeleteTextures(1, &tex);
        return std::nullopt;
    }
}

// Accepts no value and 0 as nothing to delete, so replace_texture can pass a field that never held
// a texture.
void ShaderStudioViewerWidget::_del_tex(std::optional<unsigned int> name) {
    if (!name || *name == 0 || !gl_ || !gl_->f) return;
    ContextScope scope(this);
    const GLuint t = *name;
    gl_->f->glDeleteTextures(1, &t);
    drain_gl_errors(gl_->ef);  // a failure is of no consequence
}

// The field keeps its texture unless the new one loads; the old one goes with the context current.
// A file holding the very bytes the field's texture was made from leaves the texture as it is.
void ShaderStudioViewerWidget::replace_texture(unsigned int& field, const QString& path, bool grey) {
    if (path.isEmpty() || !QFileInfo::exists(path) || !gl_ready() || !gl_->f) return;
    const std::optional<QByteArray> bytes = read_whole_file(path);
    if (const auto known = texture_sources_.find(&field); bytes && known != texture_sources_.end()) {
        const TextureSource& s = known->second;
        // The record counts only while the field still holds the texture it describes; a field
        // changed elsewhere no longer matches s.texture and is loaded again. The same bytes wanted
        // as grey instead of colour also need a new texture.
        if (field != 0 && s.texture == field && s.grey == grey && s.bytes == *bytes) return;
    }
    const std::optional<unsigned int> tex = upload_image(path, bytes, grey);
    if (!tex) return;
    // Deleted only after the upload, so GL cannot give the new texture the old name. The setters
    // rely on this when they compare names to see whether anything changed.
    _del_tex(field);
    field = *tex;
    // bytes holds a value here, since upload_image returns no texture without one. Records are
    // keyed by the field's address, so field must be a variable that stays in place, such as a
    // member of the widget.
    texture_sources_[&field] = {field, grey, *bytes};
}

void ShaderStudioViewerWidget::update_texture(const QString& path) {
    _when_gl_ready([this, path] {
        // Read inside the action rather than before it, since the action may run later, when the
        // field has already changed.
        const unsigned int before = _tex_albedo;
        replace_texture(_tex_albedo, path, false);
        if (_tex_albedo != before) update();
    });
}

void ShaderStudioViewerWidget::set_metallic_texture(const QString& path) {
    _when_gl_ready([this, path] {
        const unsigned int before = _tex_metallic;
        replace_texture(_tex_metallic, path, true);
        if (_tex_metallic != before) update();
    });
}

void ShaderStudioViewerWidget::set_roughness_texture(const QString& path) {
    _when_gl_ready([this, path] {
        const unsigned int before = _tex_roughness;
        replace_texture(_tex_roughness, path, true);
        if (_tex_roughness != before) update();
    });
}

void ShaderStudioViewerWidget::set_pbr_textures(const QString& refl_path, const QString& coat_path,
                                                const QString& em_path, const PbrTexturePaths& more) {
    // The paths are captured by value because the action may run after the caller's strings are
    // gone. An empty or missing path leaves its map as it was.
    _when_gl_ready([this, refl_path, coat_path, em_path, more] {
        replace_texture(_tex_reflection, refl_path, true);
        replace_texture(_tex_coating, coat_path, true);
        replace_texture(_tex_emission, em_path, false);
        replace_texture(_tex_coat_rough, more.coat_rough_path, true);
        replace_texture(_tex_sheen, more.sheen_path, true);
        replace_texture(_tex_sheen_rough, more.sheen_rough_path, true);
        // Loaded in colour because the shader reads a separate quantity from each channel: weight
        // in red, thickness in green, refractive index in blue.
        replace_texture(_tex_thin_film, more.thin_film_path, false);
        update();
    });
}

void ShaderStudioViewerWidget::set_advanced_textures(const QString& refl_path, const QString& coat_path,
                                                     const QString& em_path) {
    set_pbr_textures(refl_path, coat_path, em_path);
}

// Only stores a number for the next repaint and makes no GL call, so it does not wait for the
// surface as the texture setters do.
void ShaderStudioViewerWidget::set_reflect_intensity(double value) {
    _reflect_intensity = value;
    update();
}

}  // namespace brelvik
