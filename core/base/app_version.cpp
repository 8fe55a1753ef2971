/*
 * Puts together the one-line build description from the system, the Qt version and the way the
 * program was started. current_build_detail_source finds out whether the run is packaged and where
 * its executable or source tree lies, and build_detail_line turns that into text, asking git for
 * the revision in a development run. The git calls block the caller until they end or time out.
 */
#include "core/base/app_version.h"

#include "core/base/user_paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QtGlobal>

#ifndef _WIN32
#include <sys/utsname.h>
#endif

namespace brelvik {
namespace {

QString system_piece() {
#ifdef _WIN32
    const QString release = QSysInfo::productVersion();
    return release.isEmpty() ? QString() : "Windows " + release;
#else
    struct utsname u {};
    if (uname(&u) != 0) return {};
    return QString::fromLocal8Bit(u.sysname) + " " + QString::fromLocal8Bit(u.release);
#endif
}

// Runs git in `dir` with a short time-out; its error output is discarded.
struct GitRun {
    // The defaults describe a run that never completed; they are what the caller gets when git
    // cannot be started or is killed.
    bool finished = false;
    int exit_code = -1;
    QByteArray out;
};

GitRun run_git(const QString& dir, const QStringList& args) {
    QProcess git;
    git.setWorkingDirectory(dir);
    git.setStandardErrorFile(QProcess::nullDevice());
    git.start("git", args);
    GitRun r;
    if (!git.waitForStarted(4000)) return r;
    // A hung git is killed and then given a second to end. With the two waits of up to 4 seconds
    // before it, one call can block for about 9 seconds.
    if (!git.waitForFinished(4000)) {
        git.kill();
        git.waitForFinished(1000);
        return r;
    }
    // A crash leaves finished false, so the exit code counts only when finished is true.
    r.finished = git.exitStatus() == QProcess::NormalExit;
    r.exit_code = git.exitCode();
    r.out = git.readAllStandardOutput();
    return r;
}

}  // namespace

BuildDetailSource current_build_detail_source() {
    BuildDetailSource s;
    s.packaged = !is_development_run();
    if (s.packaged) {
        // Qt can tell the program's path only once an application object exists; without one the
        // path stays empty and the executable's time is left out.
        if (QCoreApplication::instance()) s.executable = QCoreApplication::applicationFilePath();
    } else {
        s.source_root = source_tree_dir();
    }
    return s;
}

QString build_detail_line(const BuildDetailSource& source) {
    QStringList pieces;
    if (const QString sys = system_piece(); !sys.isEmpty()) pieces << sys;
    // qVersion gives the Qt library loaded at run time, which can differ from the one compiled
    // against.
    pieces << QString("Qt ") + qVersion();
    if (source.packaged) {
        pieces << "bundled executable";
        const QFileInfo exe(source.executable);
        if (!source.executable.isEmpty() && exe.exists())
            pieces << "exe " + exe.lastModified().toLocalTime().toString("yyyy-MM-dd HH:mm");
    } else {
        pieces << "development";
        if (!source.source_root.isEmpty()) {
            const GitRun head = run_git(source.source_root, {"rev-parse", "--short", "HEAD"});
            const QString rev = QString::fromUtf8(head.out).trimmed();
            // Outside a repository, or in one without commits, rev-parse fails, so the git piece
            // is dropped and the second git call is not made.
            if (head.finished && head.exit_code == 0 && !rev.isEmpty()) {
                QString piece = "git " + rev;
                // With --quiet, git diff prints nothing and tells of differences by exit code 1.
                const GitRun diff = run_git(source.source_root, {"diff", "--quiet"});
                if (diff.finished && diff.exit_code != 0) piece += " (dirty)";
                pieces << piece;
            }
        }
    }
    return pieces.join(QString::fromUtf8(" \u00b7 "));
}

}  // namespace brelvik
