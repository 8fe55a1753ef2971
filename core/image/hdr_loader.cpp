/*
 * Chooses a reader for an environment map and turns the outcome into an image or an error text.
 * _load_hdr tries the readers in a fixed order: the name decides on Radiance, the file's signature
 * on OpenEXR, and Qt takes what is left. An error set by one reader stays in the result until a
 * later one succeeds or replaces it.
 */
#include "core/image/hdr_loader.h"

#include "core/image/exr_image.h"
#include "core/image/image_limits.h"
#include "core/image/radiance_hdr.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace brelvik {
namespace {

HdrLoadResult failed(std::string text) {
    HdrLoadResult r;
    r.error = std::move(text);
    return r;
}

// Qt's readers: RGB, value / 255, rows reversed so that the bottom row comes first.
HdrLoadResult read_through_image_library(const QString& path, const ImageSizeLimits& limits) {
    raise_image_allocation_limit();
    QImageReader reader(path);
    // The size from the header is checked before read() allocates the pixels; a reader that
    // reports no size here goes straight on to the read.
    if (const QSize s = reader.size(); s.isValid()) {
        try {
            check_image_size(s.width(), s.height(), limits);
        } catch (const ImageSizeError& e) {
            return failed(e.what());
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return failed(reader.errorString().toStdString());
    image = image.convertToFormat(QImage::Format_RGB888);
    HdrLoadResult r;
    FloatImage& img = r.image.emplace();
    img.width = image.width();
    img.height = image.height();
    img.pixels.resize(size_t(img.width) * size_t(img.height) * 3);
    for (int y = 0; y < img.height; ++y) {
        const uchar* in = image.constScanLine(y);
        float* out = img.row(img.height - 1 - y);
        for (int i = 0; i < img.width * 3; ++i) out[i] = float(in[i]) / 255.0f;
    }
    return r;
}

}  // namespace

std::string quoted_path(const QString& path) {
    std::string out = "'";
    for (const char c : path.toStdString()) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

HdrLoadResult _load_hdr(const QString& path, const ImageSizeLimits& limits) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return failed("Invalid file: " + quoted_path(path));

    HdrLoadResult r;
    // The extension alone does not settle the matter: when this reader gives nothing, the
    // signature test and Qt still get their turn.
    if (path.endsWith(".hdr", Qt::CaseInsensitive)) {
        r.image = _parse_radiance_hdr(path, limits);
        if (r.image) return r;
        r.error = "HDR parser failed";
    }
    if (is_exr_file(path)) {
        try {
            r.image = read_exr_image(path, limits);
            // Clears the text a failed Radiance attempt left behind, since an image comes without
            // an error.
            r.error.reset();
        } catch (const std::bad_alloc&) {
            r.error = "out of memory";
        } catch (const std::exception& e) {
            r.error = e.what();
        }
        return r;
    }
    // Kept apart from r, so that success returns without the earlier reader's error.
    HdrLoadResult fallback = read_through_image_library(path, limits);
    if (fallback.image) return fallback;
    r.error = fallback.error;
    return r;
}

}  // namespace brelvik
