/*
 * Picks the pixel layout the image loops work in, converting only images not already in such a
 * form, and checks for grey input.
 */
#include "pixel_layout.h"

#include <string>

namespace brelvik {

QImage working_form(const QImage& image, Layout& layout) {
    if (image.format() == QImage::Format_Grayscale8) {
        layout = Layout::Grey;
        return image;
    }
    if (image.hasAlphaChannel()) {
        layout = Layout::Alpha;
        return image.format() == QImage::Format_RGBA8888 ? image
                                                         : image.convertToFormat(QImage::Format_RGBA8888);
    }
    layout = Layout::Opaque;
    // Opaque covers three and four bytes a pixel, so callers must check the format before stepping
    // through a row.
    if (image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_RGBX8888) return image;
    return image.convertToFormat(QImage::Format_RGBX8888);
}

void require_grey(const QImage& img, const char* what) {
    if (img.format() != QImage::Format_Grayscale8)
        throw ImageError(std::string(what) + " must be an 8-bit grey image");
}

}  // namespace brelvik
