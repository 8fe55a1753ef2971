#pragma once
// Installs the host import scripts (Houdini, Blender, Cinema 4D) into the hosts' user folders.
// Runs synchronously on the calling thread and never shows a window; callers present the results.
#include <QString>
#include <QStringList>

#include <array>

namespace brelvik {

inline constexpr std::array<const char*, 6> HOUDINI_FILES = {
    "Import_BK_Solaris.py", "Import_BK_Obj.py",  "BK_MtlxToRedshift.py",
    "bk_pbr_advanced.py",   "bk_node_colors.py", "Import_BK.py",
};
inline constexpr const char* HOUDINI_PYTHON_SUBDIR = "quorvane";
inline constexpr const char* _BK_PYRC_MARKER = "Quorvane: scripts/python/quorvane sys.path v2";
inline constexpr const char* HOUDINI_SHELF_SCRIPT_FILENAME = "brelvik_shelf_tool.py";
inline constexpr const char* BLENDER_ADDON_ID = "brelvik_importer";
inline constexpr const char* C4D_SCRIPT_NAME = "Import_BK_C4D.py";
// The batch and recipe reader the Houdini scripts and the Blender add-on share, installed beside
// them (the Cinema 4D script runs alone and carries it inlined). It ships in resources/dcc.
inline constexpr const char* HOST_MANIFEST_READER = "bk_manifest.py";
QString host_manifest_reader_path();

// The Python texts ship as files in resources/dcc; empty when that file cannot be read.
QString HOUDINI_SHELF_SCRIPT_BODY();  // written into every Houdini profile's scripts folder
QString HOUDINI_SHELF_LAUNCHER();     // pasted once by the user into a Houdini shelf button
inline QString HOUDINI_SHELF_TOOL() { return HOUDINI_SHELF_LAUNCHER(); }
// The whole pythonrc start-up block, marker lines included; empty when its body cannot be read.
QString houdini_pythonrc_block();

struct InstallTargetResult {
    QString target;  // "Houdini", "Blender" or "Cinema 4D"
    bool ok = false;
    QString message;
    QStringList paths;
};

struct DccInstallReport {
    QList<InstallTargetResult> results;  // Houdini, Blender, Cinema 4D; only the hosts asked for
    bool any_ok() const;
    QStringList summary_lines() const;
};

QString default_app_root();
QString resolve_bundled_root(const QString& app_root = {});
QString default_install_log_path();

QStringList find_houdini_prefs_roots();
QStringList find_blender_addons_dirs();
QStringList find_c4d_script_dirs();

// The searches by folder layout, so that each platform's rule can be checked anywhere.
QStringList houdini_profiles_in(const QString& base_dir);       // "houdini" + digit, newest name first
QStringList blender_version_addons_in(const QString& config);   // <config>/X.Y/scripts/addons, newest first
QStringList blender_windows_addons_in(const QString& blender);  // <entry>/scripts/addons that exist
QStringList c4d_script_dirs_in(const QStringList& maxon_dirs);  // <c4d entry>/library/scripts

InstallTargetResult install_houdini(const QString& bundled_root, const QStringList& prefs_roots = {});
InstallTargetResult install_blender(const QString& bundled_root, const QStringList& addons_dirs = {});
InstallTargetResult install_c4d(const QString& bundled_root, const QStringList& script_dirs = {});

struct DccInstallOptions {
    bool houdini = true;
    bool blender = true;
    bool c4d = true;
    QStringList houdini_prefs;
    QStringList blender_addons;
    QStringList c4d_scripts;
};
DccInstallReport install_dcc_plugins(const QString& app_root = {}, const DccInstallOptions& options = {});

// Writes the install log (to the default place when `log_path` is empty) and returns its path.
// Throws std::runtime_error when the log cannot be written.
QString write_install_log(const DccInstallReport& report, const QString& log_path = {});

// argv starts at "--install-dcc-plugins"; returns the process exit code (0 any ok, 1 none, 2 misuse).
int run_cli_install(const QStringList& argv, const QString& app_root = {});

}  // namespace brelvik
