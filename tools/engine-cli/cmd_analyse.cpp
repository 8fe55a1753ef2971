/*
 * Analyses one artwork file and prints its page geometry, layers, colours and element counts as a
 * JSON object on standard output.
 */
#include "commands.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/elapsed.h"
#include "core/base/json_io.h"
#include "core/pdf/pdf_document.h"

#include <QElapsedTimer>

#include <cstdio>
#include <stdexcept>

namespace brelvik::cli {

int cmd_analyse(const QStringList& in) {
    QStringList args = in;
    require_no_options(args);
    if (args.size() != 1) throw std::runtime_error("analyse needs one FILE");
    console_to_stderr(true);  // stdout carries only the JSON object
    QElapsedTimer timer;
    timer.start();
    AIExtractor extractor(args.first());
    // Works on the document the extractor has already opened. The time is taken right after it, so
    // building the JSON is not counted.
    const ColorExtractor analysis(extractor.doc);
    const double seconds = elapsed_seconds(timer);

    const PageGeometry& page = extractor.doc->page1();
    Json out = Json::object();
    out["page"] = Json{{"width", page.width()}, {"height", page.height()}, {"rotation", page.rotation}};
    out["page_count"] = extractor.doc->page_count();
    out["layers"] = extractor.get_info()["layers"];
    out["drawings"] = extractor._cache_drawings.size();
    out["seconds"] = seconds;
    Json colors = Json::array();
    // Each colour becomes a [key, count] pair in an array, which keeps the order get_colors gives.
    for (const auto& [key, entry] : analysis.get_colors()) colors.push_back(Json::array({key, entry->count}));
    out["colors"] = std::move(colors);
    // The loop reads the old count as an int, so a type needs its zero here first; a kind the
    // artwork lacks still prints as 0.
    Json kinds = Json{{"path", 0}, {"image", 0}, {"text", 0}};
    for (const ElementRecord& e : analysis.elements) kinds[e.type] = kinds[e.type].get<int>() + 1;
    out["elements"] = std::move(kinds);
    const std::string text = write_json(out);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

}  // namespace brelvik::cli
