// analysis_bench: how long a load's analysis of page 1 takes (the layer handle and the element
// analysis on a freshly opened document, as the loader builds them), and how many times it runs the
// page's content through the interpreter.
// Usage: analysis_bench [FILE | --paths N] [--runs R]
//   FILE        an artwork (default: examples/label.pdf)
//   --paths N   a generated page of N paths (fills, strokes, fill and stroke pairs, clip groups, a
//               few clipped images and some text), built in memory
// Prints one line per run, then one JSON object: paths, spans, images, seconds (the median run),
// passes (content runs per analysis).
#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/user_paths.h"
#include "core/pdf/page_content.h"
#include "core/pdf/pdf_document.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace brelvik;

namespace {

// Fixed notation with two decimals and a point in any locale: a PDF number may not have an
// exponent.
std::string num(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::string flate(const std::string& raw) {
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    // compress2 has replaced the worst-case bound in len with the real size. Cutting the tail off
    // matters because the callers take /Length from size().
    out.resize(len);
    return out;
}

// A one-page PDF with `paths` paths in the mix an artwork of printed labels has.
QByteArray generated_page(int paths) {
    const double W = 842, H = 595;
    const char* colours[] = {"0.12 0.32 0.55", "0.9 0.65 0.05", "0.75 0.1 0.15",
                             "0.2 0.6 0.3",    "0 0 0",         "1 1 1"};
    std::string c;
    c += "/OC /Art BDC\n";
    // The fixed seed gives the same page for the same N, so timings can be compared between runs.
    // An added or dropped rnd call shifts every shape after it.
    unsigned seed = 12345;
    auto rnd = [&seed](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0;
    };
    for (int i = 0; i < paths; ++i) {
        // Each 50 paths share one clip rectangle of half the page size. With 120 paths, groups
        // open at 0, 50 and 100, and the Q before the second and third closes the one before; the
        // last is closed after the loop.
        if (i % 50 == 0) {
            if (i) c += "Q\n";
            c += "q " + num(rnd(0, W / 2)) + " " + num(rnd(0, H / 2)) + " " + num(W / 2) + " " + num(H / 2) +
                 " re W n\n";
        }
        const double x = rnd(10, W - 40), y = rnd(10, H - 40), s = rnd(2, 30);
        std::string shape;
        // The shape holds only path construction, no painting operator, so that the same outline
        // can be filled, stroked or both below.
        switch (i % 3) {
            case 0:
                shape = num(x) + " " + num(y) + " " + num(s) + " " + num(s * 0.7) + " re\n";
                break;
            case 1:
                shape = num(x) + " " + num(y) + " m " + num(x + s) + " " + num(y) + " l " + num(x + s / 2) +
                        " " + num(y + s) + " l h\n";
                break;
            default:
                shape = num(x) + " " + num(y) + " m " + num(x + s) + " " + num(y + s) + " " + num(x + 2 * s) +
                        " " + num(y - s) + " " + num(x + 3 * s) + " " + num(y) + " c " + num(x + s) + " " +
                        num(y - s) + " " + num(x) + " " + num(y) + " " + num(x) + " " + num(y) + " c h\n";
        }
        const std::string fill = std::string(colours[i % 6]) + " rg ";
        // Two places on in the table, so stroke and fill differ: i = 5 fills with entry 5 and
        // strokes with entry 1.
        const std::string stroke = std::string(colours[(i + 2) % 6]) + " RG 0.5 w ";
        // Of 20 paths in a row, 14 are filled, 3 stroked, 2 painted by one B, and the last is
        // filled and then stroked. That one writes its outline twice, since a painting operator
        // uses up the current path.
        const int kind = i % 20;
        if (kind < 14)
            c += fill + shape + "f\n";
        else if (kind < 17)
            c += stroke + shape + "S\n";
        else if (kind < 19)
            c += fill + stroke + shape + "B\n";
        else
            c += fill + shape + "f " + stroke + shape + "S\n";  // separate fill and stroke of one outline
    }
    if (paths > 0) c += "Q\n";
    // All three draw the one /Im object, 200 units wide, through a 150-unit clip: the first covers
    // x 80 to 280 but shows only 100 to 250.
    for (int i = 0; i < 3; ++i)
        c += "q " + num(100 + i * 200) + " 100 150 150 re W n 200 0 0 200 " + num(80 + i * 200) +
             " 80 cm /Im Do Q\n";
    c += "EMC\n/OC /Txt BDC\nBT /F1 9 Tf\n";
    // Tm sets the position afresh for each line, so the steps don't add up; the last baseline is
    // 20 + 39 * 13.5 = 546.5, still below the page height of 595.
    for (int i = 0; i < 40; ++i)
        c += std::string(i % 2 ? "0 0 0" : "0.75 0.1 0.15") + " rg 1 0 0 1 40 " + num(20 + i * 13.5) +
             " Tm (Ingredients line " + std::to_string(i) + ": water, sugar, lemon) Tj\n";
    c += "ET\nEMC\n";

    std::string pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) pixels += {char(x * 4), char(y * 4), char(128)};

    // The entry at index i becomes object i + 1, and the references such as "4 0 R" are written by
    // hand to match, so the order must stay. The two empty entries, objects 4 and 7, are the
    // streams filled in below.
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R] /D << /Order [5 0 R 6 0 R] >> "
        ">> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + num(W) + " " + num(H) +
            "] /Contents 4 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
            "/Helvetica "
            ">> >> /XObject << /Im 7 0 R >> /Properties << /Art 5 0 R /Txt 6 0 R >> >> >>",
        "",
        "<< /Type /OCG /Name (Artwork) >>",
        "<< /Type /OCG /Name (Text) >>",
        "",
    };
    const std::string content = flate(c);
    // /Length counts the compressed bytes alone, not the line break before endstream.
    objs[3] = "<< /Filter /FlateDecode /Length " + std::to_string(content.size()) + " >>\nstream\n" +
              content + "\nendstream";
    const std::string image = flate(pixels);
    objs[6] =
        "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode /Length " +
        std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream";
    std::string out = "%PDF-1.6\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objs.size(); ++i) {
        // Taken before the object is written, because the xref table needs the byte where "N 0
        // obj" starts; the first is 9, just after the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // One more than the objects, as entry 0 is the head of the free list.
    out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::string line = std::to_string(off);
        // An xref entry is exactly 20 bytes, so the offset is padded to ten digits: 9 gives
        // "0000000009 00000 n " and a line feed.
        out += std::string(10 - line.size(), '0') + line + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

int main(int argc, char** argv) {
    QString file = source_tree_dir() + "/examples/label.pdf";
    // -1 means that a file is read; --paths 0 still generates a page, with just the images and the
    // text. At least one run is enforced below, since the results divide by runs and read the
    // first time.
    int generated = -1, runs = 9;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--paths") && i + 1 < argc)
            generated = std::max(0, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            file = QString::fromLocal8Bit(argv[i]);
    }
    QByteArray bytes;
    if (generated >= 0) {
        bytes = generated_page(generated);
        file = QString("generated page of %1 paths").arg(generated);
    } else {
        // The whole file is in memory before the first timer starts, so disk access is not part of
        // the times.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
            return 2;
        }
        bytes = f.readAll();
    }
    console_to_stderr(true);
    // Has to come after the "cannot read" message, which would otherwise be lost.
    std::freopen("/dev/null", "w", stderr);  // the analysis's own diagnostics are not measured output

    std::vector<double> seconds;
    int paths = 0, spans = 0, images = 0;
    const long runs_before = page1_content_runs();
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        // Each run opens its own document from the same bytes, and the timer covers the opening as
        // well as both analyses. Counting the elements comes after the time is taken.
        const auto doc = PdfDocument::open_bytes(bytes, "bench.pdf");
        const AIExtractor layers(doc);
        const ColorExtractor analysis(doc);
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        // Reset in each run, so the totals are those of the last run and not a sum.
        paths = spans = images = 0;
        for (const ElementRecord& e : analysis.elements) {
            paths += e.type == "path";
            spans += e.type == "text";
            images += e.type == "image";
        }
        std::printf("run %d: %.4f s\n", run + 1, seconds.back());
    }
    // The counter's growth over all runs, shared out per run: 18 more after 9 runs gives 2.
    const double passes = static_cast<double>(page1_content_runs() - runs_before) / runs;
    // Sorting a copy keeps seconds.front() the first run. Of 9 runs the median is index 4; an even
    // count takes the upper middle.
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: first run %.4f s, median %.4f s, best %.4f s\n", qPrintable(file), seconds.front(),
                sorted[sorted.size() / 2], sorted.front());
    Json out = Json::object();
    out["paths"] = paths;
    out["spans"] = spans;
    out["images"] = images;
    out["seconds"] = sorted[sorted.size() / 2];
    out["passes"] = passes;
    std::printf("%s\n", write_json(out).c_str());
    return 0;
}
