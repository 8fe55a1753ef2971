// Any bytes as "dcc_paths.json": the reader never crashes, a refused text changes nothing, and what
// it accepted is written as ASCII with the host keys first and reads back to the same record.
#include "core/hosts/dcc_paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "dcc_paths fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brelvik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Json paths = default_dcc_paths();
    if (!merge_dcc_paths(paths, text)) {
        check(paths == default_dcc_paths(), "a refused text changed the record");
        return 0;
    }
    check(paths.is_object() && paths.size() >= DCC_PATH_KEYS.size(), "host keys missing");
    auto it = paths.begin();
    for (const char* key : DCC_PATH_KEYS) {
        check(it.key() == key && it.value().is_string(), "host keys not first, in order, as text");
        ++it;
    }

    const std::string written = dcc_paths_text(paths);
    for (unsigned char c : written) check(c < 0x80, "non-ASCII byte written");
    Json back = default_dcc_paths();
    check(merge_dcc_paths(back, written), "written text does not read back");
    check(back == paths, "record changed through a save and a load");
    check(dcc_paths_text(back) == written, "second save differs from the first");
    return 0;
}
