/*
 * Renders an artwork's base texture to an image file and prints sizes and timings as a JSON object
 * on standard output. The options are taken and checked before the document is opened, so a
 * missing argument fails without any work done. An optional region goes through parse_roi, which
 * rejects malformed input by throwing.
 */
#include "commands.h"

#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/json_io.h"
#include "core/base/text_number.h"
#include "core/export/pbr_exporter.h"
#include "core/image/export_resolution.h"
#include "core/mask/box_unwrap.h"
#include "core/pdf/pdf_document.h"

#include <QElapsedTimer>

#include <cstdio>
#include <stdexcept>

namespace brelvik::cli {
namespace {

QRectF parse_roi(const QString& text) {
    const QStringList parts = text.split(',');
    if (parts.size() != 4) throw std::runtime_error("--roi needs x,y,w,h");
    double v[4];
    for (int i = 0; i < 4; ++i) {
        // Trimming allows spaces after the commas, as in "0, 0, 0.5, 1".
        const auto n = parse_number<double>(parts[i].trimmed().toStdString());
        if (!n) throw std::runtime_error("--roi needs four numbers, not \"" + text.toStdString() + "\"");
        v[i] = *n;
    }
    const QRectF roi(v[0], v[1], v[2], v[3]);
    // Four valid numbers can still make an unusable rectangle; the returned text completes the
    // error message.
    if (const auto problem = norm_rect_problem(roi))
        throw std::runtime_error("--roi " + text.toStdString() + " has " + *problem);
    return roi;
}

}  // namespace

int cmd_base(const QStringList& in) {
    QStringList args = in;
    // Options come out of `args` first, so that whatever still looks like an option is refused and
    // the one argument left is the FILE.
    const QString res_text = take_option(args, "--res");
    const QString roi_text = take_option(args, "--roi");
    const QString projection = take_option(args, "--projection");
    const QString out = take_option(args, "-o");
    require_no_options(args);
    if (args.size() != 1) throw std::runtime_error("base needs one FILE");
    if (res_text.isEmpty()) throw std::runtime_error("base needs --res R");
    if (out.isEmpty()) throw std::runtime_error("base needs -o OUT.png");
    console_to_stderr(true);

    QElapsedTimer timer;
    timer.start();
    auto doc = PdfDocument::open(args.first());
    // Opening is timed on its own; the timer keeps running, so `seconds` below includes it.
    const double open_seconds = elapsed_seconds(timer);
    const int res = normalize_export_resolution(res_text);
    // Without --roi this stays empty, which the exporter receives as no region rather than as an
    // empty rectangle.
    std::optional<QRectF> roi;
    if (!roi_text.isEmpty()) roi = parse_roi(roi_text);
    BaseTextureStats stats;
    export_base_texture(*doc, roi, res, out, projection.isEmpty() ? "Planar" : projection.toStdString(),
                        &stats);
    const double seconds = elapsed_seconds(timer);

    // Counted from the written size, not the render size: 4000 x 2000 is 8 megapixels, and a write
    // of 0.5 s gives 16 per second.
    const double megapixels =
        static_cast<double>(stats.output_size.width()) * stats.output_size.height() / 1e6;
    Json j = Json::object();
    j["output"] = out.toStdString();
    j["width"] = stats.output_size.width();
    j["height"] = stats.output_size.height();
    j["dpi"] = stats.dpi;
    j["render_width"] = stats.render_size.width();
    j["render_height"] = stats.render_size.height();
    j["open_seconds"] = open_seconds;
    j["render_seconds"] = stats.render_seconds;
    j["resize_seconds"] = stats.resize_seconds;
    j["write_seconds"] = stats.write_seconds;
    // A write too short to measure reports 0 instead of dividing by zero.
    j["png_megapixels_per_second"] = stats.write_seconds > 0 ? megapixels / stats.write_seconds : 0.0;
    j["seconds"] = seconds;
    const std::string text = write_json(j);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace brelvik::cli
