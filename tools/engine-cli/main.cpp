// quorvane-engine: a headless driver of the engine for benchmarks, diagnostics and end-to-end checks.
#include "commands.h"

#include "core/base/json_io.h"

#include "core/image/image_limits.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <string>

namespace brelvik::cli {

ExportJobFile read_export_job_file(const QString& path) {
    const QFileInfo job_file(path);
    return read_export_job(read_json_file(job_file.absoluteFilePath()), job_file.absoluteDir());
}

// Matches the name exactly and removes the first occurrence with the argument after it, whatever
// that is: [FILE, --dpi, 300] becomes [FILE] and returns "300". A second "--dpi" stays in the list
// for require_no_options to refuse. A name at the very end has no value and throws.
QString take_option(QStringList& args, const QString& name) {
    const int i = args.indexOf(name);
    if (i < 0) return {};
    if (i + 1 >= args.size()) throw std::runtime_error(name.toStdString() + " needs a value");
    const QString v = args.at(i + 1);
    args.remove(i, 2);
    return v;
}

// Call it after the last take_option, since a known option still in the list would be reported as
// unknown. Only a double dash is tested; a leftover such as "-x" stays a plain argument and is
// left to the command's own count check.
void require_no_options(const QStringList& args) {
    for (const QString& a : args)
        if (a.startsWith("--")) throw std::runtime_error("unknown option " + a.toStdString());
}

}  // namespace brelvik::cli

namespace {

// Holds a literal percent sign in the batch text, so print it with fputs or as a %s argument,
// never as the format string itself.
const char* kUsage =
    "usage: quorvane-engine COMMAND ...\n"
    "  analyse FILE            page, layers, inks and elements of an artwork as JSON\n"
    "  mask FILE (--color KEY | --elements ID,ID,... | --layer ID) --dpi N -o OUT.png\n"
    "                          an ink, element or layer mask; prints the seconds it took\n"
    "  base FILE --res R [--roi x,y,w,h] [--projection TYPE] -o OUT.png\n"
    "                          the base colour texture; prints its timings as JSON\n"
    "  export JOB.json -o SCENE_DIR [--threads N]\n"
    "                          one product's scene folder from an export job; prints the progress,\n"
    "                          then one JSON line with the seconds of every step\n"
    "  model FILE [--groups A,B] [--box-rects JSON] [--front-face N]\n"
    "                          a 3D model loaded as the staging view loads it; prints its mesh\n"
    "                          state's sizes, groups and bounds as one JSON line\n"
    "  batch -o OUT [--res R] [--bootstrap] JOB.json...\n"
    "                          one batch folder in OUT from export jobs that share one artwork;\n"
    "                          prints \"NN% message\" lines, then one JSON line with the batch\n";

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Done before any command runs, so that it holds for every picture a command loads.
    brelvik::raise_image_allocation_limit();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        // Asked-for help is a success on stdout with status 0; a call with no arguments gets the
        // same text on stderr with status 2.
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    const std::map<QString, std::function<int(const QStringList&)>> commands = {
        {"analyse", brelvik::cli::cmd_analyse}, {"mask", brelvik::cli::cmd_mask},
        {"base", brelvik::cli::cmd_base},       {"export", brelvik::cli::cmd_export},
        {"model", brelvik::cli::cmd_model},     {"batch", brelvik::cli::cmd_batch},
    };
    // Takes the command's name off the list, so the handler sees only its own arguments.
    const QString name = args.takeFirst();
    auto it = commands.find(name);
    if (it == commands.end()) {
        std::fprintf(stderr, "error: unknown command %s\n%s", name.toUtf8().constData(), kUsage);
        return 2;
    }
    // The commands report failure by throwing. Here that becomes one line on stderr and status 1,
    // which keeps it apart from status 2 for a wrong call.
    try {
        return it->second(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
