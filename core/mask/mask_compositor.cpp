/*
 * Builds one mask for a group by laying its entries over a black canvas, then crops, widens and
 * sizes it. Composer::run sorts the entries into a plan; compose_one gets an entry's picture from
 * the source, a painted file or a shape, and compose_file blends those that come as files. An
 * entry that fails is reported and skipped, so the others still compose. The site functions at the
 * end choose the order, blur, pixel type and work file names that steer these steps.
 */
#include "core/mask/mask_compositor.h"

#include "core/base/digest.h"
#include "core/base/file_copy.h"
#include "core/base/file_kind.h"
#include "core/base/parallel.h"
#include "core/image/export_resolution.h"
#include "core/image/grey_file_combine.h"
#include "core/image/grey_ops.h"
#include "core/image/image_limits.h"
#include "core/image/lanczos_resize.h"
#include "core/image/paste.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace brelvik {

namespace {

// Makes the text that batch file names are hashed from. The ids b, a give BATCH_a_b when sorted,
// the same for either order, and plain ba when not, so there another order means another file.
std::string joined(const std::vector<std::string>& ids, bool sorted_with_prefix) {
    std::vector<std::string> v = ids;
    if (sorted_with_prefix) std::sort(v.begin(), v.end());
    std::string out = sorted_with_prefix ? "BATCH_" : "";
    for (size_t i = 0; i < v.size(); ++i) {
        if (sorted_with_prefix && i) out += "_";
        out += v[i];
    }
    return out;
}

// A null entry, or one without an id, is named by the text of an empty Json value.
std::string id_of(const Json* entry) {
    const Json* id = entry ? find_key(*entry, "id") : nullptr;
    return entry_id_text(id ? *id : Json());
}

// For an unknown type the returned Color is a filler, so callers have to test known first.
EntryKind kind_of(const std::string& type, bool& known) {
    known = true;
    if (type == "Element") return EntryKind::ElementBatch;
    if (type == "Color") return EntryKind::Color;
    if (type == "Layer" || type == "Sub-Layer") return EntryKind::Layer;
    if (type == "Shape") return EntryKind::Shape;
    if (type == "Raster") return EntryKind::Raster;
    known = false;
    return EntryKind::Color;
}

// A source can report success and still leave no file or an empty one; this keeps such a path from
// being opened.
bool usable_file(const QString& path) {
    const QFileInfo fi(path);
    return !path.isEmpty() && fi.isFile() && fi.size() > 0;
}

// One step of the plan. entry points into the input's layers, which must outlive the run, and is
// null for the element batch, which stands for several entries. index and count run within one
// kind, not over the whole plan.
struct Planned {
    EntryKind kind;
    const Json* entry;
    int index = 0, count = 0;
};

// A grey image has no alpha, so outside matters for colour alone.
QImage blank_like(QSize size, bool grey, CropOutside outside) {
    QImage img(size, grey ? QImage::Format_Grayscale8 : QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) throw std::bad_alloc();
    if (grey)
        img.fill(0);
    else
        img.fill(outside == CropOutside::Transparent ? QColor(0, 0, 0, 0) : QColor(Qt::black));
    return img;
}

// Draws `img` at (x, y) onto the canvas with `mode`, in bands of rows on the worker threads. The
// three modes the rule uses work pixel by pixel, so the bands give what one painter would.
void draw_in_bands(QImage& canvas, const QImage& img, int x, int y, QPainter::CompositionMode mode) {
    constexpr int BAND = 64;
    uchar* bits = canvas.bits();  // detached here, once, before the bands share the memory
    const qsizetype bpl = canvas.bytesPerLine();
    // Clips the drawn rows to the canvas, as y is negative for an image that starts above it. Rows
    // 30 to 169 are 140 rows and make 3 bands, of 64, 64 and 12.
    const int first = std::max(0, y), last = std::min(canvas.height(), y + img.height());
    if (last <= first) return;
    const int bands = (last - first + BAND - 1) / BAND;
    parallel_for(bands, [&](int b) {
        const int y0 = first + b * BAND, y1 = std::min(last, y0 + BAND);
        // Wraps the canvas rows of this band without copying them, so the painter writes straight
        // into the canvas. Bands share no row, which lets them run at the same time.
        QImage band(bits + static_cast<qsizetype>(y0) * bpl, canvas.width(), y1 - y0, bpl, canvas.format());
        // Starts at the image row that belongs at y0; constBits keeps the tasks from detaching the
        // shared image.
        const QImage part(img.constBits() + static_cast<qsizetype>(y0 - y) * img.bytesPerLine(), img.width(),
                          y1 - y0, img.bytesPerLine(), img.format());
        QPainter painter(&band);
        painter.setCompositionMode(mode);
        painter.drawImage(x, 0, part);
    });
}

// Holds the state of one composition. It keeps references to the input, source and options, so
// these must live until run returns. run fills ids_ before a work path is asked for, because the
// batch name depends on the complete list, and it moves canvas_ away at the end, so an object
// serves for one run.
class Composer {
public:
    // ColourThenGrey is composed in colour and reduced in finish, so it does not set grey_.
    Composer(const MaskCompositeInput& in, MaskEntrySource& src, const MaskCompositeOptions& opt)
        : in_(in), src_(src), opt_(opt), grey_(opt.pixels == MaskPixels::Grey) {}

    MaskComposite run();

private:
    // An empty result means that the entry has no work file; for a painted mask that makes
    // compose_one read the original in place.
    QString work_path(EntryKind kind, const Json* entry) const {
        const QString name = opt_.work_file ? opt_.work_file(kind, entry, ids_) : QString();
        return name.isEmpty() ? QString() : QDir(in_.work_dir).filePath(name);
    }
    void step(const Planned& p, bool done) const {
        if (opt_.on_step) opt_.on_step({p.kind, p.entry, p.index, p.count, done});
    }
    // composing tells a failure while blending a file from one while producing the entry's
    // picture; the path is passed along in the first case.
    void fail(const Planned& p, const std::string& msg, bool composing, const QString& path = {}) const {
        if (opt_.on_failure) opt_.on_failure({p.kind, p.entry, msg, composing, path});
    }
    void compose_one(const Planned& p);
    void compose_file(const Planned& p, const QString& path, QPainter::CompositionMode mode,
                      GreyCombine grey);
    QImage finish(QImage canvas, MaskComposite& result) const;

    const MaskCompositeInput& in_;
    MaskEntrySource& src_;
    const MaskCompositeOptions& opt_;
    const bool grey_;
    std::vector<std::string> ids_;
    QImage canvas_;
    int composed_ = 0;
};

// Checks the input, plans the order, composes entry by entry and hands the canvas to finish. Bad
// input throws before a folder is made or a pixel allocated, while a standard exception from a
// single entry is handled in compose_one and does not end the run.
MaskComposite Composer::run() {
    if (in_.width < 1 || in_.height < 1) throw std::invalid_argument("the mask canvas is empty");
    if (in_.work_dir.isEmpty()) throw std::invalid_argument("no work folder for the entry renders");
    if (in_.roi)
        if (const auto problem = norm_rect_problem(*in_.roi))
            throw std::invalid_argument("the ROI has " + *problem);
    for (const QRectF& r : in_.box_rects)
        if (const auto problem = norm_rect_problem(r))
            throw std::invalid_argument("a box-unwrap rectangle has " + *problem);
    raise_image_allocation_limit();
    QDir().mkpath(in_.work_dir);

    // Plan the order; kinds count their own entries for the sites' progress texts.
    std::vector<Planned> others;
    // Indexed by the numeric value of EntryKind, so it needs a slot for each kind.
    std::vector<std::vector<Planned>> by_kind(5);
    if (in_.layers.is_array()) {
        for (const auto& e : in_.layers) {
            if (!e.is_object()) continue;
            bool known = false;
            const EntryKind k = kind_of(value_or(e, "type", ""), known);
            if (!known) continue;
            if (k == EntryKind::ElementBatch) {
                // Elements are rendered together as one batch, so just their ids are collected
                // here, in layer order.
                ids_.push_back(id_of(&e));
                continue;
            }
            Planned p{k, &e};
            p.index = static_cast<int>(by_kind[static_cast<int>(k)].size());
            by_kind[static_cast<int>(k)].push_back(p);
            others.push_back(p);
        }
    }
    // The totals are known once the whole list has been read, so they are filled in by a second
    // pass.
    for (auto& p : others) p.count = static_cast<int>(by_kind[static_cast<int>(p.kind)].size());
    std::vector<Planned> plan;
    // The batch goes first in both orders and carries the number of elements as its count.
    if (!ids_.empty()) plan.push_back({EntryKind::ElementBatch, nullptr, 0, static_cast<int>(ids_.size())});
    // Order changes the result: a subtracting shape darkens what lies beneath it, but an entry
    // lightened in later can fill the hole again. Here the other entries keep their order in the
    // list.
    if (opt_.order == EntryOrder::BatchFirst) {
        plan.insert(plan.end(), others.begin(), others.end());
    } else {
        // Grouped by kind, with the list order kept inside a kind, so shapes cut into colours and
        // layers wherever they stood in the list, and painted masks come last.
        for (EntryKind k : {EntryKind::Color, EntryKind::Layer, EntryKind::Shape, EntryKind::Raster})
            for (const auto& p : others)
                if (p.kind == k) plan.push_back(p);
    }

    // Black is neutral for the lighten and maximum steps, so the first entry arrives unchanged.
    canvas_ = blank_like(QSize(in_.width, in_.height), grey_, CropOutside::Black);
    for (const auto& p : plan) {
        step(p, false);
        compose_one(p);
        // Reported for skipped and failed entries too, so progress reaches its end.
        step(p, true);
    }
    MaskComposite result;
    // Zero tells the caller that nothing was drawn, since the image can be plain black either way.
    result.composed = composed_;
    result.image = finish(std::move(canvas_), result);
    return result;
}

// Produces the picture of one entry. The kinds that end up as a file leave its path for
// compose_file below the switch, whereas a shape is blended from memory and returns early. An
// exception in the switch is reported as a failure to produce the entry, not to blend it.
void Composer::compose_one(const Planned& p) {
    QString path;
    const Json* e = p.entry;
    try {
        switch (p.kind) {
            case EntryKind::ElementBatch:
                path = work_path(p.kind, nullptr);
                // False means that there is nothing to draw: the entry is skipped without a
                // failure report.
                if (!src_.export_elements_batch_mask(ids_, path, in_.dpi)) return;
                break;
            case EntryKind::Color:
                path = work_path(p.kind, e);
                if (!src_.export_color_mask(id_of(e), path, in_.dpi)) return;
                break;
            case EntryKind::Layer: {
                const Json* id = find_key(*e, "id");
                // The source answers with the path to read, so the file it names is used, not the
                // suggested work path.
                path = src_.export_layer_mask(id ? *id : Json(), work_path(p.kind, e), in_.dpi);
                break;
            }
            case EntryKind::Raster: {
                const QString original = QString::fromStdString(value_or(*e, "raster_path", ""));
                // Tested before copying or decoding, so that the report names the painted file and
                // the reason.
                if (const auto why = not_a_file_reason(original)) {
                    fail(p, "the painted mask file " + original.toStdString() + " cannot be read: " + *why,
                         false);
                    return;
                }
                path = work_path(p.kind, e);
                if (path.isEmpty())
                    path = original;
                else if (opt_.decode_raster)
                    write_png(open_export_image(original), path, PngSpeed::Fast);
                else
                    // Copies keep the painted mask's times, so the copy reads as the same paint.
                    copy_file_keeping_times(original, path);
                break;
            }
            case EntryKind::Shape: {
                const Json* data = find_key(*e, "shape_data");
                const auto shape = MaskShape::from_dict(data ? *data : Json());
                // Data that does not describe a shape is skipped quietly.
                if (!shape) return;
                const QString work = work_path(p.kind, e);
                const QSize size(in_.width, in_.height);
                std::optional<QImage> kept;
                // Kept shapes are looked up by entry, work path, size and blur, and in colour
                // alone; a grey run draws the shape afresh.
                if (!grey_) kept = src_.kept_shape(*e, work, size, opt_.blur);
                QImage img;
                if (kept) {
                    img = std::move(*kept);
                } else {
                    img = render_shape_image(*shape, in_.width, in_.height, grey_);
                    if (!grey_ && opt_.blur != ShapeBlur::None && opt_.blur_hook && shape->fading > 0) {
                        // The blur needs the colour that surrounds the shape: white around a
                        // subtracting one, black around an adding one.
                        const QColor bg = shape->is_subtract() ? QColor(Qt::white) : QColor(Qt::black);
                        opt_.blur_hook(img, bg, shape_blur_radius(shape->fading, in_.width, in_.height),
                                       opt_.blur);
                    }
                    if (!work.isEmpty()) write_png(img, work, PngSpeed::Fast);
                    // Comes after the blur and the write, so the source receives the finished
                    // picture rather than the sharp one.
                    if (!grey_) src_.shape_rendered(*e, work, size, opt_.blur, img);
                }
                // A subtracting shape is black on white. Multiplying clears the canvas inside it,
                // as 200 * 0 is 0, and leaves it alone outside, where the factor is 255 / 255. An
                // adding shape is white on black and takes the maximum.
                if (grey_) {
                    if (shape->is_subtract())
                        grey_multiply(canvas_, img);
                    else
                        grey_max(canvas_, img);
                } else {
                    draw_in_bands(canvas_, img, 0, 0,
                                  shape->is_subtract() ? QPainter::CompositionMode_Multiply
                                                       : QPainter::CompositionMode_Lighten);
                }
                ++composed_;
                return;
            }
        }
    } catch (const std::exception& ex) {
        fail(p, ex.what(), false);
        return;
    }
    // A missing or empty file counts as nothing to draw and is not reported.
    if (!usable_file(path)) return;
    const bool raster = p.kind == EntryKind::Raster;
    // A painted mask is laid over the canvas by its alpha, so its dark paint can cover what is
    // below; the other files can only brighten.
    compose_file(p, path, raster ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Lighten,
                 raster ? GreyCombine::AlphaOver : GreyCombine::Maximum);
}

void Composer::compose_file(const Planned& p, const QString& path, QPainter::CompositionMode mode,
                            GreyCombine grey_mode) {
    try {
        // The source may blend a picture it still holds straight into the canvas. When it does,
        // the empty branch is the whole work; when it declines, the file is read instead.
        // Alpha-over blending does not take this shortcut.
        if (grey_ && grey_mode != GreyCombine::AlphaOver &&
            src_.combine_kept(path, canvas_, grey_mode == GreyCombine::Multiply)) {
        } else if (grey_) {
            combine_grey_file(canvas_, path, grey_mode);
        } else {
            std::optional<QImage> kept = src_.entry_image(p.kind, p.entry, path, canvas_.size());
            QImage img = kept ? std::move(*kept) : open_export_image(path);
            // Done before scaling, because averaging premultiplied pixels keeps the hidden colour
            // of transparent ones out of the edges.
            if (img.format() != QImage::Format_ARGB32_Premultiplied)
                img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Fits the image inside the canvas and centres it: 400 x 400 on a canvas of 1000 x 500
            // becomes 500 x 500 at x 250. The canvas beside it stays untouched.
            if (img.size() != canvas_.size())
                img = img.scaled(canvas_.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            draw_in_bands(canvas_, img, (canvas_.width() - img.width()) / 2,
                          (canvas_.height() - img.height()) / 2, mode);
        }
        // Reached after a successful blend, so a file that fails to open or draw is not counted.
        ++composed_;
    } catch (const std::exception& ex) {
        fail(p, ex.what(), true, path);
    }
}

// The ROI in canvas pixels, each value int(v x side). The readers keep ROIs near the page; one
// that reaches far beyond it is refused here rather than wrapped around. Within +-2^30 pixels,
// sums and negations of the values stay within an int.
QRect roi_pixels(const QRectF& roi, int W, int H) {
    constexpr double reach = 1 << 30;
    const double v[4] = {roi.x() * W, roi.y() * H, roi.width() * W, roi.height() * H};
    // The negated comparison also refuses NaN, which could not be converted to an int.
    for (double d : v)
        if (!(std::abs(d) <= reach)) throw std::invalid_argument("the ROI reaches too far past the page");
    return QRect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                 static_cast<int>(v[3]));
}

// Cuts the crop from the canvas, reduces it to grey if asked, then widens and sizes it. It takes
// the canvas by value so that the memory can be released early, and records the crop in result
// when a square or an ROI applied.
QImage Composer::finish(QImage canvas, MaskComposite& result) const {
    const int W = canvas.width(), H = canvas.height();
    bool roi_cropped = false;
    const bool square = !in_.box_rects.empty();
    QRect crop(0, 0, W, H);
    if (square) {
        // The list is known to be non-empty here, so the optional holds a square.
        crop = box_unwrap_square(in_.box_rects, W, H)->pixels();
        result.crop = crop;
        // A square without a whole pixel gives a null image, although entries may have been
        // composed.
        if (crop.width() <= 0) return {};
    } else if (in_.roi) {
        const QRect r = roi_pixels(*in_.roi, W, H);
        // An ROI that truncates to nothing leaves the whole canvas as the crop, and roi_cropped
        // stays false, so it does not trigger AfterRoiCrop widening either.
        if (r.width() > 0 && r.height() > 0) {
            crop = r;
            result.crop = crop;
            roi_cropped = true;
        }
    }
    const bool widen = opt_.cylindrical && (opt_.widening == Widening::Always ||
                                            (opt_.widening == Widening::AfterRoiCrop && roi_cropped));
    const QRect inside = crop.intersected(canvas.rect());
    // A crop inside the canvas is read in place, without a copy.
    const auto view = [&canvas](const QRect& r) {
        // Points into the canvas without owning it, so the canvas must outlive the view. depth() /
        // 8 is the size of a pixel in bytes: 1 for grey, 4 for colour.
        return QImage(canvas.constBits() + static_cast<qsizetype>(r.y()) * canvas.bytesPerLine() +
                          static_cast<qsizetype>(r.x()) * (canvas.depth() / 8),
                      r.width(), r.height(), canvas.bytesPerLine(), canvas.format());
    };
    QImage out;
    if (inside == crop) {
        out = crop == canvas.rect() ? canvas : view(crop);
    } else if (grey_ && !widen && opt_.final_resolution > 0 && inside.isEmpty()) {
        // Nothing of the canvas in the crop: black at the export size, without building the crop.
        return blank_like(export_dimensions(crop.size(), opt_.final_resolution, square), true,
                          CropOutside::Black);
    } else if (grey_ && !widen && opt_.final_resolution > 0) {
        // The part on the canvas, sized as if it lay on the black crop, which is never built.
        const QSize target = export_dimensions(crop.size(), opt_.final_resolution, square);
        // The offsets place the visible part within the crop: a crop starting at x -50 with the
        // canvas starting at 0 puts it 50 pixels in.
        return resize_placed_lanczos(view(inside), crop.width(), crop.height(), inside.x() - crop.x(),
                                     inside.y() - crop.y(), target.width(), target.height());
    } else {
        out = blank_like(crop.size(), grey_, opt_.outside);
        // The canvas origin lies at minus the crop's corner, so parts of the crop beyond the
        // canvas keep the fill.
        paste(out, canvas, -crop.x(), -crop.y());
        canvas = QImage();  // the full canvas goes before the final sizing
    }

    // Reduced after blending, so the entries were combined in colour, and before sizing, so the
    // resize works on one channel.
    if (opt_.pixels == MaskPixels::ColourThenGrey) out = luma_grey(out);
    // out may still be a view, so the canvas has to stay alive through this call and the copy test
    // that follows.
    QImage sized = widen_and_size(out, widen, opt_.final_resolution, square);
    // Still the canvas's memory (nothing to widen or resize): the result gets its own.
    if (!canvas.isNull() && sized.constBits() >= canvas.constBits() &&
        sized.constBits() < canvas.constBits() + canvas.sizeInBytes())
        sized = sized.copy();
    return sized;
}

}  // namespace

// Centres the mask in a width pi times its own when widen is set, and sizes it when
// final_resolution is above zero. With neither to do it returns the mask itself, sharing its
// memory, which is why finish checks for that.
QImage widen_and_size(const QImage& mask, bool widen, int final_resolution, bool square) {
    // A mask 1000 wide becomes 3141 wide, and at is 1070, which leaves black on both sides.
    const int wide = widen ? static_cast<int>(mask.width() * std::numbers::pi) : mask.width();
    const int at = (wide - mask.width()) / 2;
    if (final_resolution > 0) {
        const QSize target = export_dimensions(QSize(wide, mask.height()), final_resolution, square);
        // When the export size equals the present size no resampling is done, and the plain paste
        // below handles the widening.
        if (target != QSize(wide, mask.height()))
            // Widened and sized in one pass, so the widened image is never held whole.
            return resize_placed_lanczos(mask, wide, mask.height(), at, 0, target.width(), target.height());
    }
    if (!widen) return mask;
    QImage widened = blank_like(QSize(wide, mask.height()), mask.format() == QImage::Format_Grayscale8,
                                CropOutside::Black);
    paste(widened, mask, at, 0);
    return widened;
}

// Gives the settings for one place that shows or exports a mask. Settings that a case does not
// assign keep the defaults of MaskCompositeOptions.
MaskCompositeOptions mask_site_options(MaskSite site) {
    MaskCompositeOptions o;
    o.work_file = mask_site_work_files(site);
    switch (site) {
        case MaskSite::Construction:
        case MaskSite::StudioPreview:
            o.order = EntryOrder::ByType;
            o.blur = ShapeBlur::Quality;
            break;
        case MaskSite::Staging:
            o.order = EntryOrder::BatchFirst;
            // The part of a crop beyond the canvas stays see-through here instead of black.
            o.outside = CropOutside::Transparent;
            break;
        case MaskSite::MaskOnly:
            o.order = EntryOrder::BatchFirst;
            o.blur = ShapeBlur::Performance;
            o.pixels = MaskPixels::ColourThenGrey;
            // Widens a cylindrical mask after an ROI crop, but not for a box square or the full
            // page.
            o.widening = Widening::AfterRoiCrop;
            break;
        case MaskSite::SceneExport:
            o.order = EntryOrder::BatchFirst;
            // Composes in grey from the start, a path on which compose_one neither blurs shapes
            // nor uses kept ones.
            o.pixels = MaskPixels::Grey;
            o.widening = Widening::Always;
            break;
    }
    return o;
}

// Chooses how work files are named. The prefixes differ between sites, so sites working in the
// same folder do not overwrite each other's files; Construction and StudioPreview share theirs.
// Hashing turns an id of whatever length or characters into a name of fixed length.
WorkFileNamer mask_site_work_files(MaskSite site) {
    switch (site) {
        case MaskSite::Construction:
        case MaskSite::StudioPreview:
            return [](EntryKind kind, const Json* entry, const std::vector<std::string>& ids) -> QString {
                switch (kind) {
                    case EntryKind::ElementBatch:
                        // The ids are joined in layer order, so reordering the elements leads to a
                        // new file.
                        return "batch_elems_" + md5_hex(joined(ids, false)) + ".png";
                    case EntryKind::Color:
                        return "color_" + md5_hex(id_of(entry)) + ".png";
                    case EntryKind::Layer:
                        return "layer_" + md5_hex(id_of(entry)) + ".png";
                    case EntryKind::Shape:
                        return "shape_" + md5_hex(id_of(entry)) + ".png";
                    case EntryKind::Raster:
                        return {};  // the painted mask is read in place
                }
                return {};
            };
        case MaskSite::Staging:
            return [](EntryKind kind, const Json* entry, const std::vector<std::string>& ids) -> QString {
                switch (kind) {
                    case EntryKind::ElementBatch:
                        // Sorted first, so the same elements in another order reuse the name.
                        return "stg_batch_" + md5_hex(joined(ids, true)) + ".png";
                    case EntryKind::Color:
                        return "stg_c_" + md5_hex(id_of(entry)) + ".png";
                    case EntryKind::Layer:
                        return "stg_l_" + md5_hex(id_of(entry)) + ".png";
                    case EntryKind::Shape:
                        return "stg_s_" + md5_hex(id_of(entry)) + ".png";
                    case EntryKind::Raster:
                        // Unlike in the two sites above, a painted mask gets a work file here, so
                        // it is copied or decoded before blending.
                        return "stg_r_" + md5_hex(id_of(entry)) + ".png";
                }
                return {};
            };
        case MaskSite::MaskOnly:
            return [](EntryKind kind, const Json* entry, const std::vector<std::string>& ids) -> QString {
                if (kind == EntryKind::ElementBatch)
                    return "high_batch_" + md5_hex(joined(ids, true)) + ".png";
                // Entries are told apart by id alone here; the kind does not enter the name.
                return "high_" + md5_hex(id_of(entry) + "_HIGH") + ".png";
            };
        case MaskSite::SceneExport:
            return [](EntryKind kind, const Json* entry, const std::vector<std::string>& ids) -> QString {
                if (kind == EntryKind::ElementBatch)
                    return "pbr_batch_" + md5_hex(joined(ids, true)) + ".png";
                return "pbr_" + md5_hex(id_of(entry)) + ".png";
            };
    }
    return {};
}

// The options and source are used by reference during this call and not kept after it.
MaskComposite compose_group_mask(const MaskCompositeInput& input, MaskEntrySource& source,
                                 const MaskCompositeOptions& options) {
    return Composer(input, source, options).run();
}

double shape_blur_radius(double fading, int width, int height) {
    // Grows with the square of the fading: on a longer side of 2000, a fading of 1 gives 100
    // pixels and 0.5 gives 0.25 * 2000 * 0.05 = 25.
    return fading * fading * std::max(width, height) * 0.05;
}

// Draws the shape without blur: white on black to add, black on white to subtract. The grey form
// holds the same picture in one byte per pixel.
QImage render_shape_image(const MaskShape& shape, int width, int height, bool grey) {
    const bool subtract = shape.is_subtract();
    const QPainterPath path = shape.get_mask_path(width, height);
    if (grey) {
        // Alpha8 takes antialiased paint, and its bytes read as grey without a copy.
        QImage img(width, height, QImage::Format_Alpha8);
        if (img.isNull()) throw std::bad_alloc();
        img.fill(subtract ? 255u : 0u);
        {
            // The inner scope ends the painter before the image changes its format below.
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            // Source replaces the stored alpha in proportion to coverage. With the default mode a
            // brush of alpha 0 would leave the image unchanged, and a subtracting shape would not
            // appear; here a half-covered edge pixel goes from 255 to about 127.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, subtract ? 0 : 255));
            p.drawPath(path);
        }
        img.reinterpretAsFormat(QImage::Format_Grayscale8);
        return img;
    }
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) throw std::bad_alloc();
    img.fill(subtract ? Qt::white : Qt::black);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(subtract ? Qt::black : Qt::white);
    p.drawPath(path);
    return img;
}

// A page of zero height counts as square rather than dividing by zero.
double page_aspect(double page_w, double page_h) { return page_h == 0 ? 1.0 : page_w / page_h; }

QSize page_pixel_size(double page_w, double page_h, double dpi) {
    // Page units are 1/72 inch, and fractions of a pixel are dropped: 595 x 842 at 150 dpi gives
    // 1239 x 1754.
    return QSize(static_cast<int>(page_w * dpi / 72.0), static_cast<int>(page_h * dpi / 72.0));
}

}  // namespace brelvik
