#pragma once
// Where the program keeps per-user files and its temporary folders.
#include <QString>

namespace brelvik {

// "Brelvik" under APPDATA when it is set, else under the home folder (on every system).
QString brelvik_user_dir();

// The source tree this program was built from, when that tree is still there (a development run).
QString source_tree_dir();
bool is_development_run();

// A private per-user root inside the system temporary folder (mode 0700, owned by the user,
// never a link). The fixed folder names ("Brelvik_Preview", ...) live below it. Throws
// std::runtime_error when no safe root can be made.
QString private_temp_root();

// private_temp_root() + "/" + name, created when missing.
QString private_temp_dir(const QString& name);

}  // namespace brelvik
