// session_bench: a save and an open of a large session, as the window does them: 5 products, each
// with a mesh cache of 100,000 triangles (points, UVs, faces), written with the streamed writer
// and replaced atomically, then read (products parsed side by side), checked and normalised.
// Usage: session_bench [--products N] [--triangles T]
// Prints one line per step, then one JSON object: file_mb, save_s, load_s, save_peak_mb (the rise
// of the resident peak during the save) and save_peak_ratio (that rise over the file size).
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/py_format.h"
#include "core/session/session_file.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

using namespace brelvik;

namespace {

long long status_kb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A grid of about `triangles` triangles with a UV per point, as the staging view hands it over.
Json mesh_cache(const std::string& obj, int triangles, std::mt19937& rng) {
    int side = 2;
    while (2 * (side - 1) * (side - 1) < triangles) ++side;
    std::uniform_real_distribution<double> jitter(-0.001, 0.001);
    Json points = Json::array(), uvs = Json::array(), counts = Json::array(), indices = Json::array();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            points.push_back(Json::array({x * 0.01 + jitter(rng), y * 0.01 + jitter(rng), jitter(rng)}));
            uvs.push_back(Json::array({x / double(side - 1), y / double(side - 1)}));
        }
    int made = 0;
    for (int y = 0; y + 1 < side && made < triangles; ++y)
        for (int x = 0; x + 1 < side && made < triangles; ++x)
            for (int t = 0; t < 2 && made < triangles; ++t, ++made) {
                const int a = y * side + x;
                const int tri[2][3] = {{a, a + 1, a + side}, {a + 1, a + side + 1, a + side}};
                counts.push_back(3);
                for (int c : tri[t]) indices.push_back(c);
            }
    Json uv_indices = indices;
    return Json{{"obj_path", obj},
                {"points", std::move(points)},
                {"face_vertex_counts", std::move(counts)},
                {"face_vertex_indices", std::move(indices)},
                {"uvs", std::move(uvs)},
                {"uv_indices", uv_indices},
                {"projection_params", Json{{"type", "Cylindrical"}}}};
}

std::string seconds(double s) { return format_fixed(s, 3); }

}  // namespace

int main(int argc, char** argv) {
    int products = 5, triangles = 100000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--products") == 0)
            products = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--triangles") == 0)
            triangles = std::atoi(argv[++i]);
    }
    QTemporaryDir dir;
    std::mt19937 rng(1);
    Json assets = Json::array();
    for (int p = 0; p < products; ++p) {
        const std::string obj = "/models/product_" + std::to_string(p) + ".obj";
        Json a{{"id", "P" + std::to_string(p)},
               {"name", "Product " + std::to_string(p)},
               {"obj_path", obj},
               {"all_groups", Json::array({"Default"})},
               {"selected_groups", Json::array({"Default"})}};
        a["shader_groups"] =
            Json::array({Json{{"name", "Gold"}, {"type", "Group"}, {"layers", Json::array()}}});
        a["mesh_data"] = mesh_cache(obj, triangles, rng);
        a["shader_materials"] = Json{{"Gold", Json{{"diffuse", Json::array({1.0, 0.8, 0.2})}}}};
        assets.push_back(std::move(a));
    }
    const QString path = dir.filePath("bench.bksession");
    SessionPayload payload{"2026-12-27T01:00:00",          "Bench", "/base", "/art/label.pdf", 4096, 0,
                           SessionRoi{0.1, 0.1, 0.8, 0.8}, &assets};

    reset_peak();
    const long long before_kb = status_kb("VmRSS:");
    QElapsedTimer t;
    t.start();
    write_session_file(path, payload);
    const double save_s = t.nsecsElapsed() / 1e9;
    const long long peak_rise_kb = status_kb("VmHWM:") - before_kb;
    const double file_mb = QFileInfo(path).size() / 1048576.0;
    std::printf("save: %s s, %s MB\n", seconds(save_s).c_str(), format_fixed(file_mb, 1).c_str());

    t.restart();
    const RestoredSession restored = restore_session(read_session_json(path));
    const double load_s = t.nsecsElapsed() / 1e9;
    std::printf("load: %s s, %zu products\n", seconds(load_s).c_str(), restored.assets.size());
    if (restored.assets.size() != static_cast<size_t>(products)) return 1;

    const double peak_mb = peak_rise_kb / 1024.0;
    std::printf(
        "{\"file_mb\": %s, \"save_s\": %s, \"load_s\": %s, \"save_peak_mb\": %s, \"save_peak_ratio\": %s}\n",
        format_fixed(file_mb, 1).c_str(), seconds(save_s).c_str(), seconds(load_s).c_str(),
        format_fixed(peak_mb, 1).c_str(), format_fixed(peak_mb / file_mb, 2).c_str());
    return 0;
}
