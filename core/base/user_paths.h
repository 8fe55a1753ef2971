#pragma once
// Where the program keeps per-user files and its temporary folders.
#include <QString>

namespace brelvik {

// "Brelvik" under APPDATA when it is set, else under the home folder (on every system).
QString brelvik_user_dir();

// "Brelvik/config" under APPDATA (else the home folder), created on every call. One configuration
// folder in every run mode, shared by the preferences, the host installer and the setup page.
QString brelvik_config_dir();
// The source tree this program was built from, when that tree is still there.
QString source_tree_dir();
// Whether the program's data (its "src/resources" or a host-script folder) lies beside the
// executable, or in its "_internal" folder: an installed program.
bool program_data_beside_executable();
// Started from the build of a source tree that is still there, without data of its own beside it.
bool is_development_run();

// Folder of the running executable; works before (and without) a Qt application object.
QString executable_dir();

// The program's data folder "resources": beside core/ and ui/ in a development run, "src/resources"
// beside the executable in a packaged one (or in its "_internal" folder).
QString resources_dir();

// A private per-user root inside the system temporary folder (mode 0700, owned by the user,
// never a link). The fixed folder names ("Brelvik_Preview", ...) live below it. Throws
// std::runtime_error when no safe root can be made.
QString private_temp_root();

// private_temp_root() + "/" + name, created when missing.
QString private_temp_dir(const QString& name);

}  // namespace brelvik
