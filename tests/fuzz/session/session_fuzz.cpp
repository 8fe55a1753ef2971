// A session file as the window opens it: read (its products parsed side by side), checked and
// normalised; then written back as a save would write it, and read once more.
#include "support/fuzz_support.h"

#include "core/base/json_io.h"
#include "core/session/session_file.h"

#include <cstdlib>

using namespace brelvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup();
    const QString path = fuzz::write_input("input.bksession", data, size);

    // The side-by-side reader accepts exactly what the whole-text parser accepts, and reads the same.
    // (A NUL byte ends the whole-text parser's input early; the session reader refuses it.)
    const std::string_view text = fuzz::text_of(data, size);
    std::optional<Json> whole;
    try {
        if (text.find('\0') == std::string_view::npos) whole = parse_json(text);
    } catch (const JsonError&) {
    }
    Json payload;
    try {
        payload = read_session_json(path);
    } catch (const JsonError&) {
        if (whole) std::abort();
        return 0;
    }
    if (!whole || payload != *whole) std::abort();

    RestoredSession session;
    try {
        session = restore_session(std::move(payload));
    } catch (const JsonError&) {
        return 0;  // not an object
    }
    for (const Json& asset : session.assets)
        if (!asset.is_object() || !asset["shader_groups"].is_array() ||
            !asset["shader_materials"].is_object())
            std::abort();

    // What was restored saves, and reads back as the same products.
    SessionPayload p;
    p.project_name = session.project_name;
    p.pdf_path = session.pdf_path;
    p.resolution = session.resolution.value_or(1024);
    p.active_asset_index = session.active_asset_index;
    p.global_roi = session.global_roi;
    p.assets = &session.assets;
    const QString out = fuzz::scratch_dir() + "/saved.bksession";
    try {
        write_session_file(out, p);
    } catch (const std::runtime_error&) {
        std::abort();
    }
    const RestoredSession again = restore_session(read_session_json(out));
    if (again.assets.size() != session.assets.size() || again.project_name != session.project_name)
        std::abort();
    return 0;
}
