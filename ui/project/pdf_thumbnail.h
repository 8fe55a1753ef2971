#pragma once
// The PROJECT tab's artwork thumbnail: page 1 at zoom 0.4, fitted into its label.
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace brelvik {

inline constexpr double THUMBNAIL_ZOOM = 0.4;

// Page 1 of the file at zoom 0.4 on both axes, RGB. Safe on any thread (its own document handle).
// Throws std::exception with the reason when the file does not open or render.
QImage render_pdf_thumbnail(const QString& path);

// Scaled smoothly to fit inside `label_size` less 4 px on each side (at least 10 by 10), keeping its
// aspect ratio.
QPixmap fit_thumbnail(const QImage& image, QSize label_size);

}  // namespace brelvik
