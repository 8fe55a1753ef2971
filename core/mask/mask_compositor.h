#pragma once
// The one mask compositing rule: a shader group's entries composed into one white-on-black mask
// on a full-page canvas, then cut to the box-unwrap square or the ROI. The MASK CONSTRUCTION
// preview, the staging texture, the mask-only generation, the studio's preview masks and the
// scene export all compose through here, each with its own options (mask_site_options).
#include "core/base/json_io.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brelvik {

class MaskShape;

enum class EntryKind { ElementBatch, Color, Layer, Shape, Raster };
enum class ShapeBlur { None, Quality, Performance };

// Where the ink, element and layer renders come from; the document analysers implement it.
class MaskEntrySource {
public:
    virtual ~MaskEntrySource() = default;
    // The ink in its own colours on transparency. False for an unknown key (nothing written);
    // throws on a failed render or write.
    virtual bool export_color_mask(const std::string& color_key, const QString& output_path, int dpi) = 0;
    // The union of the elements, white on black. False for an empty list; throws on a render failure.
    virtual bool export_elements_batch_mask(const std::vector<std::string>& ids, const QString& output_path,
                                            int dpi) = 0;
    // The layer's own colours with alpha; returns the written path, throws on failure. Layer ids
    // are whole numbers or "group_N" text.
    virtual QString export_layer_mask(const Json& layer_id, const QString& output_path, int dpi) = 0;
    // The grey compositor's shortcut: combines the render just written to `path` into the 8-bit
    // grey canvas straight from memory, when the source kept it (laid over black, BT.601 grey,
    // then the per-pixel maximum, or the product with `multiply`), and lets it go. False when it
    // kept none of that size; the file is then read.
    virtual bool combine_kept(const QString& /*path*/, QImage& /*canvas*/, bool /*multiply*/) {
        return false;
    }
    // The colour compositor's shortcut: the image of the entry file at `path` when the source holds
    // it in memory, already fitted into a canvas of `canvas` size as a file read would be
    // (ARGB32_Premultiplied). None: the file is read.
    virtual std::optional<QImage> entry_image(EntryKind /*kind*/, const Json* /*entry*/,
                                              const QString& /*path*/, QSize /*canvas*/) {
        return std::nullopt;
    }
    // A colour shape image (its blur included) from an earlier composition of the same canvas size,
    // whose work file is still in place; none: the shape is rendered, blurred, written to
    // `work_path` and handed to shape_rendered.
    virtual std::optional<QImage> kept_shape(const Json& /*entry*/, const QString& /*work_path*/,
                                             QSize /*canvas*/, ShapeBlur /*blur*/) {
        return std::nullopt;
    }
    virtual void shape_rendered(const Json& /*entry*/, const QString& /*work_path*/, QSize /*canvas*/,
                                ShapeBlur /*blur*/, const QImage& /*image*/) {}
};

enum class MaskSite { Construction, Staging, MaskOnly, StudioPreview, SceneExport };
enum class EntryOrder { ByType, BatchFirst };  // by type: batch, inks, layers, shapes, painted mask
// Colour: QPainter (Lighten, Multiply, SourceOver). ColourThenGrey: the same, reduced to BT.601
// grey after the crop. Grey: 8-bit grey from the start with our own loops (maximum, product,
// alpha-over) and Lanczos fitting, holding at most two full-size grey images.
enum class MaskPixels { Colour, ColourThenGrey, Grey };
enum class CropOutside { Black, Transparent };
enum class Widening { None, AfterRoiCrop, Always };  // x pi for cylindrical projections

// Blurs a shape image in place; `background` is the colour the image was filled with.
using ShapeBlurHook =
    std::function<void(QImage& image, const QColor& background, double radius, ShapeBlur hint)>;

struct EntryStep {
    EntryKind kind;
    const Json* entry;  // none for the element batch
    int index;          // within its kind
    int count;          // entries of its kind (element ids for the batch)
    bool done;          // false before the render, true after it
};

struct EntryFailure {
    EntryKind kind;
    const Json* entry;  // none for the element batch
    std::string message;
    bool composing;  // false: the render failed; true: the rendered file could not be composed
    QString path;    // the rendered file when composing
};

// File name of an entry's work file in the site's folder. An empty name for a "Raster" entry
// uses the painted mask file in place.
using WorkFileNamer =
    std::function<QString(EntryKind kind, const Json* entry, const std::vector<std::string>& element_ids)>;

struct MaskCompositeOptions {
    EntryOrder order = EntryOrder::ByType;
    ShapeBlur blur = ShapeBlur::None;
    MaskPixels pixels = MaskPixels::Colour;
    CropOutside outside = CropOutside::Black;
    Widening widening = Widening::None;
    bool cylindrical = false;
    int final_resolution = 0;  // > 0: ensure_export_dimensions after the crop (square with box-unwrap)
    WorkFileNamer work_file;
    // A painted mask's work file holds its decoded pixels, never the bytes of whatever file the
    // entry names.
    bool decode_raster = false;
    ShapeBlurHook blur_hook;  // without one, shapes stay hard-edged
    std::function<void(const EntryStep&)> on_step;
    std::function<void(const EntryFailure&)> on_failure;  // may throw to end the whole composition
};

// The variant of each site; the site adds its resolution, projection, hooks and callbacks.
MaskCompositeOptions mask_site_options(MaskSite site);
WorkFileNamer mask_site_work_files(MaskSite site);

struct MaskCompositeInput {
    Json layers = Json::array();  // the group's GroupLayer entries
    int width = 0, height = 0;    // canvas covering page 1
    int dpi = 72;                 // render dpi of the entries
    std::optional<QRectF> roi;
    std::vector<QRectF> box_rects;
    QString work_dir;  // the site's folder for entry renders
};

struct MaskComposite {
    QImage image;      // ARGB32_Premultiplied or Grayscale8; null when the box-unwrap square has no side
    QRect crop;        // the crop in canvas pixels; a null rect when the whole canvas is kept
    int composed = 0;  // entry images that reached the canvas
};

// Entry failures go to on_failure and the entry is left out. Throws what a hook throws,
// std::invalid_argument for an empty canvas, no work folder or an ROI or box-unwrap rectangle that
// norm_rect_problem refuses, std::bad_alloc for a canvas that does not fit in memory.
MaskComposite compose_group_mask(const MaskCompositeInput& input, MaskEntrySource& source,
                                 const MaskCompositeOptions& options);

// The last steps of a composed mask: widened to int(width x pi) with the mask centred on black
// when `widen`, then, for a resolution > 0, brought to the export size (square form when `square`)
// in one pass.
QImage widen_and_size(const QImage& mask, bool widen, int final_resolution, bool square);

// fading^2 x max(W, H) x 0.05
double shape_blur_radius(double fading, int width, int height);

// The shape image: black with the path in white ("add"), or white with it in black ("subtract"),
// antialiased. Grey gives Grayscale8, else ARGB32_Premultiplied. No blur.
QImage render_shape_image(const MaskShape& shape, int width, int height, bool grey);

// Of page 1's rectangle as the renders see it, which already includes /Rotate: no swap here.
// Width / height, 1.0 for a page without height.
double page_aspect(double page_w, double page_h);
// int(side x dpi / 72) for both sides.
QSize page_pixel_size(double page_w, double page_h, double dpi);

}  // namespace brelvik
