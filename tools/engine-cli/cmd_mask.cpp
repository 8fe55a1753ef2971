/*
 * Writes one mask picture from an artwork, selected by ink, by a list of elements or by layer, and
 * prints the seconds it took. All arguments are checked before the artwork is opened, so a bad
 * call fails quickly. A layer mask goes through the extractor, while ink and element masks share
 * the colour analysis; both paths end at the same timing line.
 */
#include "commands.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/py_format.h"
#include "core/base/text_number.h"
#include "core/pdf/pdf_document.h"

#include <QElapsedTimer>

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace brelvik::cli {
namespace {

// The parser's empty result becomes an error that names the option; range checks are left to the
// caller.
int whole_number(const QString& text, const char* what) {
    const std::string s = text.toStdString();
    const auto v = parse_number<int>(s);
    if (!v) throw std::runtime_error(std::string(what) + " needs a whole number, not \"" + s + "\"");
    return *v;
}

}  // namespace

int cmd_mask(const QStringList& in) {
    QStringList args = in;
    const QString color = take_option(args, "--color");
    const QString ids = take_option(args, "--elements");
    const QString layer = take_option(args, "--layer");
    const QString dpi_text = take_option(args, "--dpi");
    const QString out = take_option(args, "-o");
    require_no_options(args);
    if (args.size() != 1) throw std::runtime_error("mask needs one FILE");
    // Each test counts as 0 or 1, so the sum must be exactly 1: no selector gives 0 and two
    // selectors give 2, and both are refused.
    if (int(!color.isEmpty()) + int(!ids.isEmpty()) + int(!layer.isEmpty()) != 1)
        throw std::runtime_error("mask needs one of --color KEY, --elements ID,ID,... or --layer ID");
    if (dpi_text.isEmpty()) throw std::runtime_error("mask needs --dpi N");
    if (out.isEmpty()) throw std::runtime_error("mask needs -o OUT.png");
    const int dpi = whole_number(dpi_text, "--dpi");
    if (dpi < 1 || dpi > 2400) throw std::runtime_error("--dpi must lie in 1..2400");
    console_to_stderr(true);  // stdout carries only the timing

    QElapsedTimer timer;
    if (!layer.isEmpty()) {
        AIExtractor extractor(args.first());
        // A numeric id names a layer by number; "group_N" and other text stay text.
        const std::string id = layer.toStdString();
        // The id becomes a number only if the whole text was consumed: "12" gives the number 12,
        // while "12a" stops at the "a" and stays text. A number too large for int also stays text.
        int number = 0;
        auto res = std::from_chars(id.data(), id.data() + id.size(), number);
        const Json layer_id =
            res.ec == std::errc() && res.ptr == id.data() + id.size() ? Json(number) : Json(id);
        // Started after the extractor is built, so the printed time leaves out opening the
        // artwork. The other branch does the same.
        timer.start();
        extractor.export_layer_mask(layer_id, out, dpi);
    } else {
        ColorExtractor analysis(PdfDocument::open(args.first()));
        timer.start();
        if (!color.isEmpty()) {
            // An unknown key is caught here, so that it gets its own message instead of being
            // reported as a failed write.
            if (!analysis.colors.contains(color.toStdString()))
                throw std::runtime_error("no colour key \"" + color.toStdString() + "\" in " +
                                         args.first().toStdString());
            std::string failure;
            if (!analysis.export_color_mask(color.toStdString(), out, dpi, nullptr, &failure))
                throw std::runtime_error("the ink mask could not be written to " + out.toStdString() + ": " +
                                         failure);
        } else {
            // Empty parts are skipped and spaces trimmed, so "a1, b2," gives the two ids "a1" and
            // "b2".
            std::vector<std::string> list;
            for (const QString& id : ids.split(',', Qt::SkipEmptyParts))
                list.push_back(id.trimmed().toStdString());
            if (!analysis.export_elements_batch_mask(list, out, dpi))
                throw std::runtime_error("--elements lists no id");
        }
    }
    const double seconds = elapsed_seconds(timer);
    const std::string line = seconds_text(seconds) + " s\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

}  // namespace brelvik::cli
