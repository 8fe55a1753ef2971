/*
 * Copies the bundled scripts into the user folders of Houdini, Blender and Cinema 4D. The
 * command-line entry turns flags into options; install_dcc_plugins then finds the bundle and runs
 * the chosen installers one after another. Each installer uses the folders it is given or searches
 * for them, passes over folders it cannot use, and reports success when at least one was accepted.
 * The collected results feed the log, the console summary and the exit code.
 */
#include "core/hosts/dcc_plugin_installer.h"

#include "core/base/atomic_file.h"
#include "core/base/console.h"
#include "core/base/file_copy.h"
#include "core/base/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace brelvik {
namespace {

const QString HOUDINI_TARGET = QStringLiteral("Houdini");
const QString BLENDER_TARGET = QStringLiteral("Blender");
const QString C4D_TARGET = QStringLiteral("Cinema 4D");

// Without bl_info Blender neither lists nor enables the package, so the fallback carries one.
const char* const FALLBACK_BLENDER_INIT =
    "bl_info = {\"name\": \"Brelvik Importer\", \"version\": (1, 0, 0), \"blender\": (2, 80, 0), "
    "\"category\": \"Import-Export\"}\n"
    "from .import_bk import register, unregister\n";

QString join(const QString& dir, const QString& name) { return QDir(dir).filePath(name); }

// An unreadable file and an empty one both give an empty string, which the callers treat as
// missing.
QString read_dcc_text(const QString& name) {
    QFile f(join(join(resources_dir(), "dcc"), name));
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Brelvik installer text missing: %s\n", qPrintable(f.fileName()));
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

// A reinstall overwrites the old scripts; the copies keep the sources' times and permissions.
bool copy_keeping_times(const QString& src, const QString& dst) {
    try {
        copy_file_keeping_times(src, dst, TargetLink::Follow);  // host folders users may keep as links
    } catch (const std::exception&) {
        return false;
    }
    // The outcome is not checked: a copy whose permissions could not be set still counts as made.
    QFile::setPermissions(dst, QFileInfo(src).permissions());
    return true;
}

// Returns bare names, hidden folders included, and an empty list for a folder that does not exist.
// The order is unspecified by default, so callers that care about it sort the names themselves.
QStringList sub_dirs(const QString& dir, QDir::SortFlags sort = QDir::Unsorted) {
    QStringList out;
    const QDir d(dir);
    for (const QFileInfo& fi : d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, sort))
        out << fi.fileName();
    return out;
}

// Windows compares paths without regard to case; newest profile names sort first.
void sort_names_descending_nocase(QStringList& names) {
    // This compares text, not numbers: "houdini20.5" comes before "houdini19.5", but "houdini9.5"
    // would come before both.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) > 0;
    });
}

// An environment folder that is unset or relative would resolve against the working folder.
QString absolute_env_dir(const char* name) {
    const QString v = qEnvironmentVariable(name);
    return !v.isEmpty() && QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : QString();
}

bool is_valid_utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: the conversion to QString is what runs it, so hasError() means
    // nothing until this otherwise unused value exists.
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

// Appends the start-up block once; a pythonrc.py we cannot read or decode is the user's and stays as it is.
void add_pythonrc_block(const QString& profile, const QString& block) {
    const QString scripts = join(profile, "scripts");
    if (!QDir().mkpath(scripts)) return;
    const QString rc = join(scripts, "pythonrc.py");
    QByteArray old;
    if (QFileInfo::exists(rc)) {
        QFile f(rc);
        if (!f.open(QIODevice::ReadOnly)) return;
        old = f.readAll();
        // readAll() reports no failure by itself. Without the error test, a partly read file would
        // be written back short and the user's remaining lines lost.
        if (f.error() != QFileDevice::NoError || !is_valid_utf8(old)) return;
    }
    // The marker stands in the block's own first and last lines, so running the installer again
    // does not stack a second copy.
    if (old.contains(QByteArray(_BK_PYRC_MARKER))) return;
    QByteArray text = old;
    // Without this line break, the block's first comment line would be glued to the user's last
    // statement.
    if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
    text += block.toUtf8();
    try {
        write_file_atomically(rc, text, TargetLink::Follow);
    } catch (const std::exception&) {
        // The profile still counts as installed; Houdini starts without the block.
    }
}

InstallTargetResult failed(const QString& target, const QString& message) {
    return {target, false, message, {}};
}

}  // namespace

QString host_manifest_reader_path() { return join(join(resources_dir(), "dcc"), HOST_MANIFEST_READER); }

QString HOUDINI_SHELF_SCRIPT_BODY() { return read_dcc_text("houdini_shelf_tool.py"); }
QString HOUDINI_SHELF_LAUNCHER() { return read_dcc_text("houdini_shelf_launcher.py"); }

// Frames the shipped text with two marker lines; add_pythonrc_block looks for that marker to
// recognise an earlier installation. A missing body gives an empty result without markers, so that
// install_houdini can notice it.
QString houdini_pythonrc_block() {
    QString body = read_dcc_text("houdini_pythonrc_block.py");
    if (body.isEmpty()) return {};
    if (!body.endsWith('\n')) body += '\n';
    const QString marker = QString::fromUtf8(_BK_PYRC_MARKER);
    return "# --- " + marker + " ---\n" + body + "# --- End " + marker + " ---\n";
}

// One successful host is enough, and a report without results counts as a failure. run_cli_install
// derives its exit code from this.
bool DccInstallReport::any_ok() const {
    return std::any_of(results.begin(), results.end(), [](const InstallTargetResult& r) { return r.ok; });
}

QStringList DccInstallReport::summary_lines() const {
    QStringList lines;
    for (const InstallTargetResult& r : results) lines << r.target + ": " + r.message;
    return lines;
}

// A development run installs from the source tree, which holds the data folders.
QString default_app_root() { return is_development_run() ? source_tree_dir() : executable_dir(); }

// Tries the caller's root, the default root, the executable's folder and its "_internal"
// subfolder, in that order. A folder qualifies by holding HOUDINI_ADDON, whichever hosts are to be
// installed.
QString resolve_bundled_root(const QString& app_root) {
    QStringList candidates;
    if (!app_root.isEmpty()) candidates << app_root;
    candidates << default_app_root();
    const QString exe = executable_dir();
    if (!exe.isEmpty()) candidates << exe << join(exe, "_internal");
    QStringList tried;
    for (const QString& c : candidates) {
        if (c.isEmpty()) continue;
        // Paths are made absolute and cleaned before the comparison, so one folder reached by two
        // spellings is tested once.
        const QString abs = QDir::cleanPath(QDir(c).absolutePath());
        if (tried.contains(abs)) continue;
        tried << abs;
        if (QFileInfo(join(abs, "HOUDINI_ADDON")).isDir()) return abs;
    }
    // Nothing qualified: the first candidate is returned anyway, and each installer then reports
    // what it misses there.
    return tried.isEmpty() ? QDir::currentPath() : tried.first();
}

QString default_install_log_path() {
    return join(join(brelvik_user_dir(), "logs"), "dcc_plugin_install.log");
}

QStringList houdini_profiles_in(const QString& base_dir) {
    // The digit is required, so "houdini20.5" matches while a plain "houdini" folder does not.
    static const QRegularExpression profile("^houdini[0-9]", QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString& n : sub_dirs(base_dir))
        if (profile.match(n).hasMatch()) names << n;
    sort_names_descending_nocase(names);
    QStringList out;
    for (const QString& n : names) out << join(base_dir, n);
    return out;
}

// Takes only folders named like "4.2" and puts the newest first. The addons folders are not
// checked for existence, because install_blender creates them.
QStringList blender_version_addons_in(const QString& config) {
    static const QRegularExpression version("^([0-9]+)\\.([0-9]+)$");
    struct Entry {
        int major, minor;
        QString name;
    };
    std::vector<Entry> entries;
    for (const QString& n : sub_dirs(config)) {
        const auto m = version.match(n);
        if (m.hasMatch()) entries.push_back({m.captured(1).toInt(), m.captured(2).toInt(), n});
    }
    // Comparing the parts as numbers puts 4.10 before 4.9; a comparison as text would reverse
    // them.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.major != b.major ? a.major > b.major : a.minor > b.minor;
    });
    QStringList out;
    for (const Entry& e : entries) out << join(config, e.name + "/scripts/addons");
    return out;
}

// Accepts any folder name but, unlike blender_version_addons_in, keeps only those where
// scripts/addons already exists.
QStringList blender_windows_addons_in(const QString& blender) {
    QStringList names = sub_dirs(blender);
    sort_names_descending_nocase(names);
    QStringList out;
    for (const QString& n : names) {
        const QString addons = join(blender, n + "/scripts/addons");
        if (QFileInfo(addons).isDir()) out << addons;
    }
    return out;
}

// Matches folder names by either spelling, ignoring case. The library/scripts folder itself may
// not exist yet, since install_c4d creates it; a missing parent folder is passed over.
QStringList c4d_script_dirs_in(const QStringList& maxon_dirs) {
    QStringList out;
    for (const QString& maxon : maxon_dirs) {
        if (!QFileInfo(maxon).isDir()) continue;
        for (const QString& n : sub_dirs(maxon)) {
            const QString lower = n.toLower();
            if (lower.contains("cinema 4d") || lower.contains("c4d"))
                out << join(maxon, n + "/library/scripts");
        }
    }
    return out;
}

// Outside Windows, a usable HOUDINI_USER_PREF_DIR is the only result and the home folder is not
// searched. It need not exist yet, because install_houdini creates the subfolders it writes to.
QStringList find_houdini_prefs_roots() {
#ifdef _WIN32
    const QString docs = join(QDir::homePath(), "Documents");
    return QFileInfo(docs).isDir() ? houdini_profiles_in(docs) : QStringList();
#else
    // A value holding Houdini's version placeholder names no single folder.
    const QString pref = absolute_env_dir("HOUDINI_USER_PREF_DIR");
    if (!pref.isEmpty() && !pref.contains("__HVER__")) return {pref};
    return houdini_profiles_in(QDir::homePath());
#endif
}

QStringList find_blender_addons_dirs() {
#ifdef _WIN32
    const QString appdata = absolute_env_dir("APPDATA");
    if (appdata.isEmpty()) return {};
    const QString blender = join(appdata, "Blender Foundation/Blender");
    return QFileInfo(blender).isDir() ? blender_windows_addons_in(blender) : QStringList();
#else
    // An explicit scripts folder ends the search, so the folders of the individual versions are
    // left alone.
    const QString scripts = absolute_env_dir("BLENDER_USER_SCRIPTS");
    if (!scripts.isEmpty()) return {join(scripts, "addons")};
    QString config = absolute_env_dir("XDG_CONFIG_HOME");
    // Used both when XDG_CONFIG_HOME is unset and when it is relative, as absolute_env_dir returns
    // an empty string for either.
    if (config.isEmpty()) config = join(QDir::homePath(), ".config");
    return blender_version_addons_in(join(config, "blender"));
#endif
}

QStringList find_c4d_script_dirs() {
    // Cinema 4D keeps its user folders only on Windows (and macOS); elsewhere the same rule finds
    // them only where APPDATA or LOCALAPPDATA is set, as the program's own user folder is.
    QStringList maxon;
    // Both locations are collected without checking them; c4d_script_dirs_in drops those that do
    // not exist.
    for (const char* var : {"APPDATA", "LOCALAPPDATA"}) {
        const QString base = absolute_env_dir(var);
        if (!base.isEmpty()) maxon << join(base, "Maxon");
    }
    return c4d_script_dirs_in(maxon);
}

// Checks all that it needs from the installation before touching any profile, so a broken bundle
// changes nothing. Each profile then gets the scripts and the shared reader, loses older copies,
// and receives the start-up block and the shelf tool. A profile is left out only when its target
// folder cannot be made; later steps skip what they cannot copy or write.
InstallTargetResult install_houdini(const QString& bundled_root, const QStringList& prefs_roots) {
    const QString src = join(bundled_root, "HOUDINI_ADDON");
    if (!QFileInfo(src).isDir()) return failed(HOUDINI_TARGET, "HOUDINI_ADDON not found in app bundle.");
    // The shelf tool and the start-up block are the installation's own files: without them the
    // scripts would be copied but Houdini could neither find nor start them.
    const QString shelf_body = HOUDINI_SHELF_SCRIPT_BODY();
    const QString pythonrc_block = houdini_pythonrc_block();
    QStringList missing;
    if (pythonrc_block.isEmpty()) missing << "houdini_pythonrc_block.py";
    if (shelf_body.isEmpty()) missing << "houdini_shelf_tool.py";
    if (!missing.isEmpty())
        return failed(HOUDINI_TARGET, "Missing from the installation: " + missing.join(", ") + " in " +
                                          QDir::toNativeSeparators(join(resources_dir(), "dcc")) + ".");
    // Folders named by the caller replace the search entirely; they are not added to its results.
    const QStringList profiles = prefs_roots.isEmpty() ? find_houdini_prefs_roots() : prefs_roots;
    if (profiles.isEmpty())
        return failed(HOUDINI_TARGET, "No Houdini preferences folder found (e.g. Documents/houdini20.5).");

    QStringList installed;
    for (const QString& profile : profiles) {
        const QString python = join(profile, "scripts/python");
        const QString dest = join(python, HOUDINI_PYTHON_SUBDIR);
        if (!QDir().mkpath(dest)) continue;
        for (const char* name : HOUDINI_FILES) {
            const QString from = join(src, name);
            if (QFileInfo(from).isFile()) copy_keeping_times(from, join(dest, name));
        }
        // The scripts import the shared reader; like theirs, a failing copy is skipped.
        copy_keeping_times(host_manifest_reader_path(), join(dest, HOST_MANIFEST_READER));
        // Copies left directly in scripts/python by older installs would shadow the new folder.
        for (const char* name : HOUDINI_FILES) {
            const QFileInfo stale(join(python, name));
            // isFile() follows links and is false for a dangling one, hence the separate link
            // test. Removing a link leaves its target in place.
            if (stale.isFile() || stale.isSymLink()) QFile::remove(stale.filePath());
        }
        add_pythonrc_block(profile, pythonrc_block);
        try {
            write_file_atomically(join(profile, QString("scripts/") + HOUDINI_SHELF_SCRIPT_FILENAME),
                                  shelf_body.toUtf8(), TargetLink::Follow);
        } catch (const std::exception&) {
        }
        installed << dest;
    }
    if (installed.isEmpty())
        return failed(HOUDINI_TARGET, "Could not write to any Houdini scripts/python/quorvane folder.");
    const QString message = QString(
                                "Installed %1 scripts under scripts/python/%2 in %3 Houdini profile(s); "
                                "pythonrc updated for shell imports.")
                                .arg(int(HOUDINI_FILES.size()))
                                .arg(HOUDINI_PYTHON_SUBDIR)
                                .arg(installed.size());
    return {HOUDINI_TARGET, true, message, installed};
}

// Builds a package of three files: the import module, the shared reader and __init__.py. Unlike
// install_houdini, it counts a folder only when all three were written; the first failure moves on
// to the next folder.
InstallTargetResult install_blender(const QString& bundled_root, const QStringList& addons_dirs) {
    const QString src = join(bundled_root, "BLENDER_ADDON");
    const QString module = join(src, "import_BK.py");
    if (!QFileInfo(module).isFile()) return failed(BLENDER_TARGET, "import_BK.py not found in bundle.");
    const QString shipped_init = join(src, QString(BLENDER_ADDON_ID) + "/__init__.py");
    const QStringList targets = addons_dirs.isEmpty() ? find_blender_addons_dirs() : addons_dirs;
    if (targets.isEmpty())
        return failed(BLENDER_TARGET,
                      "No Blender addons folder found. Enable in Blender once, or set path in QVN Setup.");

    QStringList written;
    for (const QString& addons : targets) {
        const QString pkg = join(addons, BLENDER_ADDON_ID);
        if (!QDir().mkpath(pkg)) continue;
        // The copy's name is in lower case because the fallback __init__.py imports ".import_bk",
        // and Python distinguishes case in module names.
        if (!copy_keeping_times(module, join(pkg, "import_bk.py"))) continue;
        if (!copy_keeping_times(host_manifest_reader_path(), join(pkg, HOST_MANIFEST_READER))) continue;
        const QString init = join(pkg, "__init__.py");
        // The bundle's own __init__.py takes precedence; the built-in text is used only when the
        // bundle has none.
        if (QFileInfo(shipped_init).isFile()) {
            if (!copy_keeping_times(shipped_init, init)) continue;
        } else {
            try {
                write_file_atomically(init, QByteArray(FALLBACK_BLENDER_INIT), TargetLink::Follow);
            } catch (const std::exception&) {
                continue;
            }
        }
        written << pkg;
    }
    if (written.isEmpty()) return failed(BLENDER_TARGET, "Could not write Blender add-on package.");
    return {BLENDER_TARGET, true,
            QString("Add-on '%1' installed — enable in Edit > Preferences > Add-ons.").arg(BLENDER_ADDON_ID),
            written};
}

// The simplest of the three: one script for each folder, and a folder counts as soon as the copy
// succeeds.
InstallTargetResult install_c4d(const QString& bundled_root, const QStringList& script_dirs) {
    const QString script = join(bundled_root, QString("C4D_ADDON/") + C4D_SCRIPT_NAME);
    if (!QFileInfo(script).isFile()) return failed(C4D_TARGET, "Import_BK_C4D.py not found in bundle.");
    const QStringList targets = script_dirs.isEmpty() ? find_c4d_script_dirs() : script_dirs;
    if (targets.isEmpty())
        return failed(C4D_TARGET, "No Cinema 4D library/scripts folder found under %AppData%/Maxon.");

    QStringList written;
    for (const QString& dir : targets) {
        // Creates missing parent folders too, since the search returns library/scripts paths
        // without checking them.
        if (!QDir().mkpath(dir)) continue;
        if (!copy_keeping_times(script, join(dir, C4D_SCRIPT_NAME))) continue;
        written << dir;
    }
    if (written.isEmpty()) return failed(C4D_TARGET, "Could not copy script to Cinema 4D.");
    return {C4D_TARGET, true, "Script installed — run via Extensions > Script Manager or User Scripts.",
            written};
}

// The hosts are independent: a failed one is recorded and the next still runs. A host that was not
// chosen leaves no result, so it appears neither as a success nor as a failure.
DccInstallReport install_dcc_plugins(const QString& app_root, const DccInstallOptions& options) {
    const QString bundled = resolve_bundled_root(app_root);
    DccInstallReport report;
    if (options.houdini) report.results << install_houdini(bundled, options.houdini_prefs);
    if (options.blender) report.results << install_blender(bundled, options.blender_addons);
    if (options.c4d) report.results << install_c4d(bundled, options.c4d_scripts);
    return report;
}

// Writes one "[OK]" or "[FAIL]" line for each host, followed by the indented folders it was
// installed to. A failing write is passed on as an exception, which run_cli_install catches.
QString write_install_log(const DccInstallReport& report, const QString& log_path) {
    const QString path = log_path.isEmpty() ? default_install_log_path() : log_path;
    QString text = "Brelvik DCC plugin install\n\n";
    for (const InstallTargetResult& r : report.results) {
        // The three-argument arg() fills all places in one pass, so a "%1" inside a message is not
        // taken for a place to fill.
        text += QString("[%1] %2: %3\n").arg(r.ok ? "OK" : "FAIL", r.target, r.message);
        for (const QString& p : r.paths) text += "  -> " + p + "\n";
    }
    write_file_atomically(path, text.toUtf8());
    return path;
}

// Returns 2 when the arguments do not ask for an installation, 0 when at least one host succeeded
// and 1 when none did.
int run_cli_install(const QStringList& argv, const QString& app_root) {
    if (argv.isEmpty() || argv.first() != "--install-dcc-plugins") return 2;
    const QSet<QString> flags(argv.begin() + 1, argv.end());
    // No flags at all means every host. Otherwise the flags select: "--houdini --c4d" leaves
    // Blender out, while "--all" overrides any narrower choice.
    const bool all = flags.isEmpty() || flags.contains("--all");
    DccInstallOptions options;
    options.houdini = all || flags.contains("--houdini");
    options.blender = all || flags.contains("--blender");
    options.c4d = all || flags.contains("--c4d");

    const DccInstallReport report =
        install_dcc_plugins(app_root.isEmpty() ? default_app_root() : app_root, options);
    QString log;
    try {
        log = write_install_log(report);
    } catch (const std::exception& e) {
        // A log that cannot be written does not undo the installation, so the exit code is
        // unaffected; the path stays empty and the "Log:" line below is left out.
        std::fprintf(stderr, "Could not write the install log: %s\n", e.what());
    }
    for (const QString& line : report.summary_lines()) console_line(line.toStdString());
    if (!log.isEmpty()) console_line(("Log: " + log).toStdString());
    return report.any_ok() ? 0 : 1;
}

}  // namespace brelvik
