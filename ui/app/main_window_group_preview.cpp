// The Mask designer's combined-mask previews: the selected group composed on a full-page canvas,
// cropped to the box-unwrap square or the ROI, shown on MASK CONSTRUCTION and pushed to the staging
// view; and the staging textures that the PREVIEW PROJECTION page asks for (the label, or one
// group's mask, 1024 wide).
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/base/user_paths.h"
#include "core/image/png_io.h"
#include "core/mask/box_unwrap.h"
#include "core/mask/mask_compositor.h"
#include "core/mask/mask_shapes.h"
#include "core/mask/shader_group.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/preview_renders.h"
#include "ui/canvas/interactive_label.h"
#include "ui/gl/staging_texture.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/staging/staging_tab.h"
#include "ui/widgets/graphics_blur.h"

#include <QComboBox>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTreeWidget>

#include <algorithm>

namespace brelvik {

// What the window keeps between previews: the re-entrancy guard and the entry renders.
struct GroupPreviewState {
    // True while update_group_preview is in its loop. A call that arrives then only leaves its
    // wishes in the next three fields and returns.
    bool running = false;
    bool stale = false;
    // The row named by the latest call that arrived during a run; null stands for the selected
    // group.
    QTreeWidgetItem* pending_target = nullptr;
    // Gathered with "or" over the calls that arrived during a run, so one request for progress is
    // enough to show it in the repeat.
    bool pending_progress = false;
    // Opened with begin() for a colour extractor and load generation before a composition, and
    // closed with end() after it.
    PreviewRenderCache renders;
    StagingTextureSink* sink = nullptr;  // none: the staging view
};

namespace {

// The height follows from the page's aspect, and the crop may make the finished texture smaller
// than this.
constexpr int STAGING_TEXTURE_WIDTH = 1024;

// Every character other than a letter or a digit (of any script) becomes "_".
QString letters_and_digits(const QString& text) {
    QString out;
    // Walking code points instead of QChars keeps a letter stored as a surrogate pair in one
    // piece, so it is tested and copied whole. "Box 2-A" becomes "Box_2_A".
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c))
            out += QString::fromUcs4(&c, 1);
        else
            out += QChar('_');
    }
    return out;
}

// "_" + the last blank-separated word of the product choice, cleaned; empty without text.
QString product_suffix(const QString& choice) {
    // Runs of blanks count as one separator and empty parts are dropped: "Carton  Left-2" gives
    // the words "Carton" and "Left-2", and so the suffix "_Left_2".
    const QStringList words = choice.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : "_" + letters_and_digits(words.last());
}

QString entry_id(const Json* entry) {
    if (!entry) return {};
    // A record without an id is passed on as a null JSON value, so entry_id_text decides how that
    // reads.
    const Json* id = find_key(*entry, "id");
    return QString::fromStdString(entry_id_text(id ? *id : Json()));
}

QString entry_name(const Json* entry) {
    // A failure may come without an entry, and it is then logged under this general name. An entry
    // whose name is missing or not a string goes by its id.
    if (!entry) return "Elements";
    if (const Json* name = find_key(*entry, "name"); name && name->is_string())
        return QString::fromStdString(name->get<std::string>());
    return entry_id(entry);
}

std::string number(double v) { return py_float_repr(v); }

struct PageSize {
    double width = 0, height = 0;
    int rotation = 0;
    double aspect() const { return page_aspect(width, height); }
};

PageSize page_size_of(const AIExtractor& extractor) {
    // Reads through the extractor and its document without a check, so callers must first make
    // sure that a document is open.
    const PageGeometry& g = extractor.doc->page1();
    return {g.width(), g.height(), g.rotation};
}

// False for shape data that names no shape; data the shape model refuses is named by the
// compositor's own failure.
bool readable_shape(const Json* data) {
    try {
        return MaskShape::from_dict(data ? *data : Json()) != nullptr;
    } catch (const std::exception&) {
        return true;
    }
}

// A canvas cut to `crop`; what lies outside the canvas is transparent (QImage::copy fills it with 0).
QImage crop_canvas(const QImage& canvas, const QRect& crop) {
    if (crop == canvas.rect()) return canvas;
    // The change to a format with an alpha channel has to come before the copy: in a format
    // without alpha, the zero fill would read as black instead of transparent.
    return canvas.convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(crop);
}

}  // namespace

void BrelvikApp::set_staging_texture_sink(StagingTextureSink* sink) {
    // Makes the state here as well, so that a sink can be set before the first preview has run.
    if (!_group_preview) _group_preview = std::make_shared<GroupPreviewState>();
    // Kept as a plain pointer without ownership: the caller must keep the sink alive until another
    // one, or null, is set.
    _group_preview->sink = sink;
}

// Answers with the global ROI only. The fallbacks, the group's "roi_rect" for a preview and the
// product's "roi" for a staging texture, are applied by the code that asks.
std::optional<QRectF> BrelvikApp::staging_page_roi() const { return to_qrect(state_.global_roi); }

std::vector<QRectF> BrelvikApp::staging_box_unwrap_rects() const {
    return ui_.mask_designer_page->preview_label->multi_roi_rects;
}

std::optional<QSizeF> BrelvikApp::staging_page_size() const {
    if (!current_extractor()) return std::nullopt;
    const PageSize p = page_size_of(*current_extractor());
    return QSizeF(p.width, p.height);
}

// --- MASK CONSTRUCTION preview

void BrelvikApp::update_group_preview(QTreeWidgetItem* target_item, bool show_progress) {
    if (!_group_preview) _group_preview = std::make_shared<GroupPreviewState>();
    // Held for the whole call: the events a preview pumps must not free it under our feet.
    const std::shared_ptr<GroupPreviewState> guard = _group_preview;
    GroupPreviewState& st = *guard;
    // Three calls arriving during one render lead to a single repeat, not three: the last target
    // replaces the earlier ones, and progress is shown if this or an earlier waiting call wanted
    // it.
    if (st.running) {
        st.stale = true;
        st.pending_target = target_item;
        st.pending_progress = st.pending_progress || show_progress;
        return;
    }
    st.running = true;
    // Clears the flag on every way out, an exception included. If it stayed set, each later call
    // would only mark the state stale and no preview would run again.
    struct Done {
        GroupPreviewState& st;
        ~Done() { st.running = false; }
    } done{st};

    QTreeWidgetItem* target = target_item;
    bool progress = show_progress;
    for (;;) {
        // The wishes are cleared before composing, not after, so that whatever arrives while this
        // round pumps events is still there for the check below.
        st.stale = false;
        st.pending_target = nullptr;
        st.pending_progress = false;
        _compose_group_preview(target, progress);
        if (!st.stale) break;
        // The row asked for last, if the tree still holds it; else the selected group.
        target = nullptr;
        QTreeWidget* tree = ui_.mask_designer_page->group_list;
        // Compares top-level rows, so a request that named a layer row inside a group is matched
        // through its group. Without a match the target stays null and the selected group is
        // composed.
        for (int i = 0; st.pending_target && i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i) == group_row(st.pending_target)) target = st.pending_target;
        progress = st.pending_progress;
    }
}

// The shared pointers are copied, not referenced: a pump further down can replace the window's
// document, and these copies keep the old one alive until this preview has returned.
void BrelvikApp::_compose_group_preview(QTreeWidgetItem* target_item, bool show_progress) {
    const std::shared_ptr<AIExtractor> extractor = current_extractor();
    const std::shared_ptr<ColorExtractor> colours = color_extractor();
    if (!extractor || !colours) return;
    _update_generate_button();

    MaskDesignerPage* md = ui_.mask_designer_page;
    QTreeWidgetItem* item = target_item ? group_row(target_item) : _selected_group_item();
    if (!item) return;
    // From here on only this copy is read: the pumps below may delete or change the row.
    const Json group = tree_item_record(item);
    // Cleared so that nothing below can reach the row by mistake once events have been pumped.
    item = nullptr;
    const QString name = QString::fromStdString(value_or(group, "name", ""));
    Json layers = Json::array();
    if (const Json* l = find_key(group, "layers"); l && l->is_array()) layers = *l;
    const int n = static_cast<int>(layers.size());

    // The global ROI wins over the group's own "roi_rect". When there is no global one, the
    // group's rectangle is taken over as the global ROI, so later previews and staging_page_roi()
    // see it too.
    std::optional<QRectF> roi = staging_page_roi();
    if (!roi)
        if (const Json* r = find_key(group, "roi_rect")) roi = norm_rect_from_json(*r);
    if (roi) {
        md->preview_label->set_roi_rect(roi);
        if (!state_.global_roi) state_.global_roi = NormRect{roi->x(), roi->y(), roi->width(), roi->height()};
    } else {
        md->preview_label->set_roi_rect(std::nullopt);
    }
    // A copy, so that edits made to the rectangles during a pump do not change the crop of a
    // composition already under way.
    const std::vector<QRectF> box_rects = md->preview_label->multi_roi_rects;
    const QString preview_file =
        QDir(private_temp_root())
            .filePath("Brelvik_3D_Preview" + product_suffix(md->active_asset_combo->currentText()) + ".png");

    log_debug("PREVIEW UPDATE: Group '" + name + "' has " + QString::number(n) + " layers.");
    const PageSize page = page_size_of(*extractor);
    const int W = _mask_compositor_width();
    // Dividing by the aspect keeps the page's proportions, with the fraction cut off: a width of
    // 2000 and an aspect of 1.5 give 1333 rows.
    const int H = static_cast<int>(W / page.aspect());
    console_tagged("RATIO", "Page " + number(page.width) + " x " + number(page.height) + " pt, rotation " +
                                std::to_string(page.rotation) + ", aspect " + number(page.aspect()));
    console_tagged("RATIO", "Canvas " + std::to_string(W) + " x " + std::to_string(H));
    InteractiveLabel* construction = md->group_preview_label;

    // The common end of the empty and the composed case. `image` is already cropped, while `crop`
    // tells where it lies on the W x H canvas; a null crop means that the image is the whole
    // canvas.
    const auto show_and_push = [&](const QImage& image, const QRect& crop) {
        construction->_paint_canvas_w = W;
        construction->_paint_canvas_h = H;
        // Stored as fractions of the full canvas: a crop at 500, 250 of 1000 x 500 pixels on a
        // 2000 x 1000 canvas becomes 0.25, 0.25, 0.5, 0.5.
        construction->_paint_display_norm = crop.isNull()
                                                ? QRectF(0, 0, 1, 1)
                                                : QRectF(double(crop.x()) / W, double(crop.y()) / H,
                                                         double(crop.width()) / W, double(crop.height()) / H);
        construction->setPixmap(QPixmap::fromImage(image));
        construction->fit_zoom();
        try {
            // The composition lies on an opaque canvas: written without its alpha channel.
            const QImage opaque(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                                QImage::Format_RGB32);
            // `opaque` borrows the pixels of `image` instead of copying them, so it must not
            // outlive it, and `image` has to be in a 32-bit format for its bytes to be read as
            // RGB32.
            write_png(opaque, preview_file, PngSpeed::Fast);
        } catch (const std::exception& e) {
            // A failed write is only logged; the push below still goes ahead, because the sink
            // also receives the image from memory.
            log_debug("Failed to save the 3D preview: " + QString::fromUtf8(e.what()));
        }
        StagingTextureSink* sink = _group_preview->sink;
        if (!sink) sink = ui_.staging_tab->viewer;
        if (sink) sink->push_texture(preview_file, image);
    };

    // An empty group still replaces the picture, so the previous group's mask does not stay on
    // show. This comes before the progress bar is touched, so nothing has to be hidden again.
    if (n == 0) {
        QImage black(W, H, QImage::Format_ARGB32_Premultiplied);
        black.fill(Qt::black);
        log_debug("Group has no layers.");
        show_and_push(black, QRect());
        return;
    }

    // Pixels per point times 72, which makes a render about as wide as the canvas. A 2000 pixel
    // canvas over a 600 point page gives 240 dpi; a 100 point page would give 1440 and is held at
    // 450.
    const int dpi = std::clamp(static_cast<int>(W / page.width * 72), 72, 450);
    log_debug("Rendering Group '" + name + "' with " + QString::number(n) +
              " layers. DPI: " + QString::number(dpi));
    if (show_progress) {
        ui_.progress_bar->setRange(0, 100);
        ui_.progress_bar->setValue(0);
        ui_.progress_bar->show();
        _show_status("Starting preview render...");
        _maybe_process_events_during_load(0);
    }

    // Remembered for the check after the composition, whose progress steps pump events and so may
    // let another document load begin.
    const int generation = loader_->generation();
    GroupPreviewState& st = *_group_preview;
    st.renders.begin(colours.get(), generation);
    PreviewEntrySource source(extractor, colours, &st.renders);
    MaskCompositeInput in;
    in.layers = layers;
    in.width = W;
    in.height = H;
    in.dpi = dpi;
    in.roi = roi;
    in.box_rects = box_rects;
    try {
        in.work_dir = private_temp_dir("Brelvik_Preview");
    } catch (const std::exception& e) {
        log_debug("Preview folder unavailable: " + QString::fromUtf8(e.what()));
        return;
    }
    MaskCompositeOptions opt = mask_site_options(MaskSite::Construction);
    opt.blur_hook = scene_blur_hook();
    // A step is reported with `done` set or not; only the reports without it change the status
    // line.
    opt.on_step = [&](const EntryStep& s) {
        if (s.done) return;
        // The index counts from zero, so the first of three entries is shown as "1/3...".
        const QString of = QString::number(s.index + 1) + "/" + QString::number(s.count) + "...";
        switch (s.kind) {
            // The elements go out together as one step, so the text names their total instead of a
            // position. This case pumps events itself and returns, passing over the
            // every-second-step rule below.
            case EntryKind::ElementBatch: {
                const QString text = QString::fromUtf8("⚡ FAST BATCH RENDER: Sending ") +
                                     QString::number(s.count) + " elements to engine...";
                log_debug(text);
                _show_status(text);
                _maybe_process_events_during_load(1);
                return;
            }
            case EntryKind::Color:
                _show_status("Rendering color mask " + of);
                break;
            case EntryKind::Layer:
                _show_status("Rendering layer mask " + of);
                break;
            case EntryKind::Shape:
                _show_status("Rendering user shapes " + of);
                break;
            case EntryKind::Raster:
                _show_status("Processing painted masks " + of);
                break;
        }
        // Pumps at indexes 0, 2, 4 and so on, which keeps the window responsive without paying for
        // a pump at each entry.
        if (s.index % 2 == 0) _maybe_process_events_during_load(s.index);
    };
    opt.on_failure = [&](const EntryFailure& f) {
        const QString error = QString::fromUtf8(f.message.c_str());
        // A failure while composing concerns a rendered file that could not be loaded, so its path
        // is logged. The others arise while an entry is being rendered and are logged by kind.
        if (f.composing) {
            log_debug("Failed to load Pixmap: " + f.path);
            return;
        }
        switch (f.kind) {
            case EntryKind::ElementBatch:
                log_debug("Batch element error: " + error);
                break;
            case EntryKind::Color:
                log_debug("Color " + entry_id(f.entry) + " error: " + error);
                break;
            case EntryKind::Layer:
                log_debug("Layer " + entry_id(f.entry) + " error: " + error);
                break;
            case EntryKind::Shape:
            case EntryKind::Raster:
                log_debug("Shape error: " + error);
                break;
        }
    };
    // Entries the compositor would pass over without a word are named in the log.
    for (auto it = in.layers.begin(); it != in.layers.end();) {
        const Json* data = it->is_object() ? find_key(*it, "shape_data") : nullptr;
        // The object test comes first because looking up a key makes sense only on a record; a
        // bare number or string in the list is left to the branch below.
        const bool shape = it->is_object() && value_or(*it, "type", "") == "Shape";
        if (!it->is_object()) {
            log_debug("Entry error: not a layer record: " + QString::fromStdString(it->dump()));
            it = in.layers.erase(it);
        } else if (shape && !readable_shape(data)) {
            log_debug("Shape error: unreadable shape data in " + entry_id(&*it));
            it = in.layers.erase(it);
        } else {
            ++it;
        }
    }

    MaskComposite result;
    try {
        result = compose_group_mask(in, source, opt);
    } catch (const std::exception& e) {
        log_debug("Preview composition failed: " + QString::fromUtf8(e.what()));
        if (show_progress) ui_.progress_bar->hide();
        // The catch branch returns before the regular end() below, so the round of the render
        // cache is closed here as well.
        st.renders.end();
        return;
    }
    st.renders.end();
    if (show_progress) ui_.progress_bar->hide();
    // A document opened meanwhile brings its own preview; this one belongs to the old document.
    if (loader_->generation() != generation || color_extractor() != colours) return;

    _show_status("Preview updated: " + QString::number(result.composed) + " elements composed.");
    // Only a note in the log: the composed image is still shown and pushed, so a group with
    // nothing to draw also updates the view.
    if (result.composed == 0) log_debug("NO VALID PATHS to compose!");
    if (!result.crop.isNull())
        console_tagged(
            "RATIO",
            "Crop " + std::to_string(result.crop.x()) + ", " + std::to_string(result.crop.y()) + ", " +
                std::to_string(result.crop.width()) + " x " + std::to_string(result.crop.height()) + " -> " +
                std::to_string(result.image.width()) + " x " + std::to_string(result.image.height()));
    QImage image = result.image;
    if (image.isNull()) {
        // A box-unwrap square without a side keeps nothing: the black canvas stands for it.
        image = QImage(W, H, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        result.crop = QRect();
    }
    show_and_push(image, result.crop);
}

// --- Staging textures

std::optional<QString> BrelvikApp::generate_staging_texture(const Json& asset_data,
                                                            const std::optional<QString>& group_name) {
    const std::shared_ptr<AIExtractor> extractor = current_extractor();
    const std::shared_ptr<ColorExtractor> colours = color_extractor();
    if (!extractor || !colours) return std::nullopt;

    const PageSize page = page_size_of(*extractor);
    const int W = STAGING_TEXTURE_WIDTH;
    // With an aspect of 1.5 the height is 682. The lower bound of 1 matters for an extremely wide
    // page, where the division would be cut to 0 and leave no canvas to draw on.
    const int H = std::max(1, static_cast<int>(W / page.aspect()));
    // The product's stored "roi" is used only when no global ROI is set, and unlike in the preview
    // it is not written back to the window state.
    std::optional<QRectF> roi = staging_page_roi();
    if (!roi)
        if (const Json* r = find_key(asset_data, "roi")) roi = norm_rect_from_json(*r);
    const std::vector<QRectF> box_rects = staging_box_unwrap_rects();
    // The same formula as in the preview but with lower bounds: 1024 pixels over a 600 point page
    // give 122 dpi, and narrow pages stop at 150.
    const int dpi = std::clamp(static_cast<int>(W / page.width * 72), 36, 150);

    QString work_dir, root;
    try {
        // Intermediate files go to the work folder; the finished texture goes to the root, under a
        // name built from the group.
        work_dir = private_temp_dir("Brelvik_Preview");
        root = private_temp_root();
    } catch (const std::exception& e) {
        log_debug("Staging folder unavailable: " + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    const Json* groups_ptr = find_key(asset_data, "shader_groups");
    // A missing or malformed "shader_groups" counts as no groups, so the code below can loop
    // without further checks.
    const Json groups = groups_ptr && groups_ptr->is_array() ? *groups_ptr : Json::array();

    // The staging variant over `layers`, cropped (transparent outside the box-unwrap square).
    const auto compose = [&](const Json& layers) -> QImage {
        MaskCompositeInput in;
        in.layers = layers;
        in.width = W;
        in.height = H;
        in.dpi = dpi;
        in.roi = roi;
        in.box_rects = box_rects;
        in.work_dir = work_dir;
        MaskCompositeOptions opt = mask_site_options(MaskSite::Staging);
        opt.on_failure = [&](const EntryFailure& f) {
            log_debug("Staging group render error (" + entry_name(f.entry) +
                      "): " + QString::fromUtf8(f.message.c_str()));
        };
        // No render cache is passed, so a staging request leaves alone the renders that the Mask
        // designer's previews keep between runs.
        PreviewEntrySource source(extractor, colours, nullptr);
        try {
            return compose_group_mask(in, source, opt).image;
        } catch (const std::exception& e) {
            log_debug("Staging group render error (" + QString("composition") +
                      "): " + QString::fromUtf8(e.what()));
            QImage black(W, H, QImage::Format_ARGB32_Premultiplied);
            black.fill(Qt::black);
            return crop_canvas(black, full_page_crop(box_rects, roi, W, H));
        }
    };
    const auto entries_of = [](const Json& group) {
        const Json* l = find_key(group, "layers");
        return l && l->is_array() ? *l : Json::array();
    };

    QImage texture;
    // Without a group name the texture is the printed label itself; the entries of all the groups
    // are gathered first only as a fallback in case the page cannot be rendered.
    if (!group_name) {
        Json all = Json::array();
        for (const Json& g : groups)
            for (const Json& e : entries_of(g)) all.push_back(e);
        try {
            const QImage label = render_page1(*extractor->doc, 72, RenderColor::Rgb, false);
            // Thrown to reach the catch below, so an empty render takes the same fallback as a
            // failed one. A failure to write the base picture ends there too.
            if (label.isNull()) throw std::runtime_error("the page rendered empty");
            write_png(label, QDir(work_dir).filePath("base_preview_stage.png"), PngSpeed::Fast);
            QImage canvas(W, H, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::black);
            // Rounding can leave the fitted picture slightly smaller than the canvas: a 600 x 400
            // label on 1024 x 682 becomes 1023 x 682. The black fill shows in the column left
            // over.
            const QImage fitted = label.scaled(W, H, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // The painter is a temporary that ends with this statement, so drawing on the canvas
            // is finished before it is cropped.
            QPainter(&canvas).drawImage((W - fitted.width()) / 2, (H - fitted.height()) / 2, fitted);
            texture = crop_canvas(canvas, full_page_crop(box_rects, roi, W, H));
        } catch (const std::exception& e) {
            // Without any entries the failure is not logged, but the fallback still runs and
            // composes an empty list.
            if (!all.empty())
                log_debug("Failed to generate base color for staging: " + QString::fromUtf8(e.what()));
            texture = compose(all);
        }
    } else {
        // The first group with exactly this name supplies the entries. If none matches, the list
        // stays empty and is composed as it is; an unknown name is not treated as an error.
        Json layers = Json::array();
        for (const Json& g : groups)
            if (g.is_object() && QString::fromStdString(value_or(g, "name", "")) == *group_name) {
                layers = entries_of(g);
                break;
            }
        texture = compose(layers);
    }
    // A null image cannot be written as a PNG, so a single transparent pixel takes its place and
    // the caller still gets a file.
    if (texture.isNull()) {
        texture = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        texture.fill(Qt::transparent);
    }

    // A group called "Gold Foil" ends up in BK_Stage_Gold_Foil.png. The name is the same on each
    // call, so the path alone does not tell a caller that the picture has changed.
    const QString stem = group_name ? letters_and_digits(*group_name) : QStringLiteral("Combined");
    const QString path = QDir(root).filePath("BK_Stage_" + stem + ".png");
    try {
        write_png(texture, path, PngSpeed::Fast);
    } catch (const std::exception& e) {
        log_debug("Failed to save the staging texture: " + QString::fromUtf8(e.what()));
        // The path is returned only after the write went through; a caller that gets nothing must
        // not count on an earlier file under that name being up to date.
        return std::nullopt;
    }
    return path;
}

}  // namespace brelvik
