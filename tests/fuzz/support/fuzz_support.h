#pragma once
// What the fuzz targets share: a process set up like a quiet headless run of the program, and the
// input as text or as a file.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brelvik::fuzz {

// Once per process: APPDATA, HOME and TMPDIR point at a private folder (nothing touches the real
// user's files), Qt draws offscreen through a QGuiApplication, the image limit is raised as at
// start-up and the engine uses one worker thread. Returns that private folder.
QString setup();

// A folder inside it for the files of the current input.
QString scratch_dir();

// The input written as a file (replacing the last one).
QString write_input(const QString& name, const uint8_t* data, size_t size);

inline std::string_view text_of(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace brelvik::fuzz
