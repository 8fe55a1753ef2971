/*
 * Loads a 3D model with optional group, box and front-face settings and prints the size of the
 * resulting mesh state as one JSON line. The settings are validated before the load starts, and a
 * setting that was not given is passed on as absent or as its default. The load fills a local mesh
 * state, which the report then reads.
 */
#include "commands.h"

#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/text_number.h"
#include "core/geometry/mesh_state.h"
#include "core/mask/box_unwrap.h"

#include <QElapsedTimer>

#include <cstdio>
#include <stdexcept>

namespace brelvik::cli {
namespace {

// Keeps "no list" apart from "empty list" in the output: an absent list prints null, an empty one
// prints 0.
Json count_or_null(const std::optional<std::vector<Vec2f>>& list) {
    return list ? Json(list->size()) : Json(nullptr);
}

}  // namespace

int cmd_model(const QStringList& in) {
    QStringList args = in;
    // Must be read before take_option removes the option. It separates a missing --groups, which
    // leaves the optional unset, from an empty value, which passes an empty group list.
    const bool has_groups = args.contains("--groups");
    const QString groups_text = take_option(args, "--groups");
    const QString rects_text = take_option(args, "--box-rects");
    const QString face_text = take_option(args, "--front-face");
    require_no_options(args);
    if (args.size() != 1) throw std::runtime_error("model needs one FILE");

    std::optional<GroupList> groups;
    if (has_groups) {
        groups.emplace();
        for (const QString& g : groups_text.split(',', Qt::SkipEmptyParts)) groups->push_back(g.trimmed().toStdString());
    }
    std::optional<std::vector<QRectF>> rects;
    if (!rects_text.isEmpty()) {
        Json value;
        try {
            value = parse_json(rects_text.toStdString());
        } catch (const JsonError& e) {
            throw std::runtime_error(std::string("--box-rects is not JSON: ") + e.what());
        }
        // An empty result is accepted only for an empty input: "[]" passes as a list of no
        // rectangles, while a non-empty array that yields no rectangle is refused.
        rects = norm_rects_from_json(value);
        if (!value.is_array() || (rects->empty() && !value.empty()))
            throw std::runtime_error("--box-rects needs a list of [x, y, width, height] rectangles");
    }
    int front_face = 0;
    if (!face_text.isEmpty()) {
        const auto v = parse_number<int>(face_text.toStdString());
        if (!v || *v < 0 || *v > 3) throw std::runtime_error("--front-face needs a whole number 0..3");
        front_face = *v;
    }
    console_to_stderr(true);  // stdout carries only the JSON line

    const QString& path = args.first();
    MeshState state;
    QElapsedTimer timer;
    timer.start();
    const ModelLoadResult result = load_usd(state, path, groups, rects, front_face);
    // Taken directly after the load, so the group listing further down is not part of the time.
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // The mesh state is reported only after a successful load; otherwise the loader's own reason
    // becomes the error.
    if (!result.loaded) throw std::runtime_error(result.error);

    Json out = Json::object();
    out["groups"] = get_3d_file_groups(path);
    out["points"] = state.mesh_points.size();
    out["faces"] = state.mesh_counts.size();
    out["corners"] = state.mesh_indices.size();
    out["uvs"] = state.mesh_uvs.size();
    // Missing UV indices are reported as 0, unlike the unwrap UVs above the bounds, which print
    // null when absent.
    out["uv_indices"] = state.mesh_uv_indices ? state.mesh_uv_indices->size() : 0;
    out["own_uvs"] = state.original_uvs.size();
    out["unwrap_uvs"] = count_or_null(state._unwrap_uvs);
    if (state.mesh_bounds) {
        const Bounds3& b = *state.mesh_bounds;
        out["bounds"] = {{"min", {b.min.x, b.min.y, b.min.z}}, {"max", {b.max.x, b.max.y, b.max.z}}};
    } else {
        out["bounds"] = nullptr;
    }
    out["seconds"] = seconds;
    const std::string line = write_json(out) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

}  // namespace brelvik::cli
