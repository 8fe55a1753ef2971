// make-preset-thumbs: draws the thumbnail of every preset of a material preset catalogue through the
// studio's material preview.
//
//   make-preset-thumbs RESOURCES [OUT]     (under xvfb-run, or on a desktop with OpenGL 2.1)
//
// reads RESOURCES/material_presets.json and writes OUT/<id>.png (OUT defaults to
// RESOURCES/preset_thumbs), 96 x 96 each: a sphere of the preset's material under
// RESOURCES/hdri/studio.hdr. Without an X display or OpenGL it writes nothing and exits with 1.
// The committed thumbnails under resources/preset_thumbs are this tool's output; a test keeps them
// close to it.
#include "thumbnail_renderer.h"

#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/image/png_io.h"
#include "core/material/material_presets_catalog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <exception>

namespace {

constexpr int THUMB_SIZE = 96;

// The same rule the program uses to find a thumbnail: an id that could name a path elsewhere is
// never written.
bool safe_id(const std::string& id) {
    return !id.empty() && id.find_first_of("/\\") == std::string::npos &&
           id.find("..") == std::string::npos && id.find('\0') == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brelvik;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-preset-thumbs RESOURCES [OUT]\n");
        return 2;
    }
    // The preview is a QOpenGLWidget, which draws on the xcb platform only; without a display Qt
    // falls back to the offscreen platform and the renderer refuses, instead of aborting here.
    qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    console_to_stderr(true);  // the preview's diagnostics; standard output is the tool's summary
    QApplication app(argc, argv);

    const QString resources = QString::fromLocal8Bit(argv[1]);
    const QString catalogue_path = QDir(resources).filePath("material_presets.json");
    const QString out =
        argc == 3 ? QString::fromLocal8Bit(argv[2]) : QDir(resources).filePath("preset_thumbs");
    if (!QFileInfo(catalogue_path).isFile()) {
        std::fprintf(stderr, "error: no catalogue at %s\n", catalogue_path.toLocal8Bit().constData());
        return 1;
    }
    try {
        const Json catalogue = read_material_presets_file(catalogue_path);
        auto renderer = thumbs::make_material_preview_renderer(resources);
        if (!QDir().mkpath(out)) {
            std::fprintf(stderr, "error: cannot create %s\n", out.toLocal8Bit().constData());
            return 1;
        }
        int written = 0;
        for (const Json& preset : catalogue["presets"]) {
            const std::string id = preset_id(preset);
            if (!safe_id(id)) {
                std::fprintf(stderr, "skipped a preset without a usable id\n");
                continue;
            }
            write_png(renderer->render(preset, THUMB_SIZE),
                      QDir(out).filePath(QString::fromStdString(id) + ".png"));
            ++written;
        }
        std::printf("%d thumbnails written to %s\n", written, out.toLocal8Bit().constData());
    } catch (const thumbs::RendererUnavailable& e) {
        std::fprintf(stderr, "error: no thumbnails drawn: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
