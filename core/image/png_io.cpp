/*
 * Turns a QImage into PNG bytes and, if asked, a file. encode_png brings the image to its working
 * form and gives the encoder a callback that reads rows from it; write_png has the whole PNG in
 * memory before it touches the file.
 */
#include "core/image/png_io.h"

#include "core/base/atomic_file.h"
#include "pixel_layout.h"

#include <cstring>
#include <new>
#include <string>

namespace brelvik {

PngOptions png_options(PngSpeed speed) {
    PngOptions o;
    switch (speed) {
        case PngSpeed::Archive:
            o.level = ARCHIVE_PNG_LEVEL;
            o.filter = ARCHIVE_PNG_FILTER;
            break;
        case PngSpeed::Fast:
            o.level = 1;
            o.filter = PngFilter::None;
            break;
    }
    return o;
}

QByteArray encode_png(const QImage& image, PngSpeed speed) {
    if (image.isNull()) throw ImageError("cannot write an empty image");
    Layout layout;
    const QImage src = working_form(image, layout);
    PngRows rows;
    rows.width = src.width();
    rows.height = src.height();
    rows.channels = layout == Layout::Grey ? 1 : layout == Layout::Opaque ? 3 : 4;
    const size_t len = static_cast<size_t>(rows.width) * static_cast<size_t>(rows.channels);
    // Only RGBX8888 rows carry a fourth byte that must be dropped; the other forms already have
    // the byte order PNG wants.
    const bool packed = layout != Layout::Opaque || src.format() == QImage::Format_RGB888;
    // Holds src by reference, so src must outlive the encoding; constScanLine does not detach,
    // which lets several threads read at once.
    rows.fetch = [&src, packed, len](int y, std::uint8_t* out) {
        const uchar* line = src.constScanLine(y);
        if (packed) {
            std::memcpy(out, line, len);
            return;
        }
        for (size_t i = 0, j = 0; j < len; i += 4, j += 3) {
            out[j] = line[i];
            out[j + 1] = line[i + 1];
            out[j + 2] = line[i + 2];
        }
    };
    try {
        return encode_png_rows(rows, png_options(speed));
    } catch (const std::bad_alloc&) {
        // Caught first because it derives from std::exception and would otherwise turn into an
        // ImageError.
        throw;
    } catch (const std::exception& e) {
        throw ImageError(std::string("encoding PNG: ") + e.what());
    }
}

void write_png(const QImage& image, const QString& path, PngSpeed speed) {
    const QByteArray data = encode_png(image, speed);
    try {
        write_file_atomically(path, data);
    } catch (const std::exception& e) {
        throw ImageError(e.what());
    }
}

}  // namespace brelvik
