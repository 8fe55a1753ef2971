#pragma once
// The program's display name and version, read by the title bar, the header, the About box and
// the session title; and the About box's build detail line.
#include <QString>

namespace brelvik {

inline constexpr const char* JX_APP_DISPLAY_NAME = "Quorvane V2.7.1";
inline constexpr const char* JX_APP_SEMVER = "2.7.1";

struct BuildDetailSource {
    bool packaged = false;
    QString executable;   // packaged: the program file whose time is shown
    QString source_root;  // development: the tree asked for its git revision
};

// What this process is: a packaged run, or a development run from the source tree.
BuildDetailSource current_build_detail_source();

// System, runtime, then the run mode's pieces, joined by " · "; a piece that cannot be had is left out.
QString build_detail_line(const BuildDetailSource& source);

}  // namespace brelvik
