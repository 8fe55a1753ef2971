/*
 * Renders page 1 of a PDF without its BK_CUT layer entries and stores the picture as a PNG. The
 * document's layer state is changed only for the render, the PNG is encoded in memory, and the
 * output file is touched last, under a lock and with the caller's consent. Lap times go to the
 * console along the way.
 */
#include "core/analysis/base_preview.h"

#include "core/base/atomic_file.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/pdf/page_render.h"
#include "core/pdf/pdf_document.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>

#include <mutex>
#include <stdexcept>
#include <string>

namespace brelvik {
namespace {

std::mutex& preview_write_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::optional<BasePreview> render_base_preview(const QString& pdf_path, int dpi, const QString& output_path,
                                               const std::function<bool()>& may_write) {
    QElapsedTimer step;
    step.start();
    std::shared_ptr<PdfDocument> doc = PdfDocument::open(pdf_path);
    console_tagged("BasePreview", "open: " + lap_text(step));

    BasePreview result;
    result.path = output_path;
    QImage image;
    {
        // The guard switches the remembered entries back on, whatever happens in between.
        OcgStateGuard restore(*doc);
        for (const OcUiItem& item : doc->ui_items()) {
            // Entries already off are passed over, so the count covers real changes only.
            if (item.kind == OcUiItem::Label || item.text != "BK_CUT" || !item.on) continue;
            doc->set_ocg_enabled(item.ocg_index, false);
            ++result.cut_entries_off;
        }
        console_tagged("BasePreview", "BK_CUT entries off: " + std::to_string(result.cut_entries_off) + " (" +
                                          lap_text(step) + ")");
        // This has to run inside the block, because the guard's destructor turns the layers back
        // on.
        image = render_page1(*doc, dpi, RenderColor::Rgb, true);
    }
    result.pixel_size = image.size();
    console_tagged("BasePreview", "render " + std::to_string(image.width()) + "x" +
                                      std::to_string(image.height()) + " px at " + std::to_string(dpi) +
                                      " dpi: " + lap_text(step));

    // Encoding before the lock is taken keeps slow work out of it and leaves the old file alone if
    // encoding fails.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("cannot encode the base preview as PNG");
    {
        std::lock_guard lock(preview_write_mutex());
        // Asking and writing share one lock, so no other preview can write between the answer and
        // the replacement. An empty function counts as consent.
        if (may_write && !may_write()) {
            console_tagged("BasePreview", "discarded: a newer load took over");
            return std::nullopt;
        }
        write_file_atomically(output_path, png);
    }
    console_tagged("BasePreview", "save: " + lap_text(step));
    return result;
}

}  // namespace brelvik
