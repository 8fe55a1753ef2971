/*
 * Gives the tests private user folders, finds fixtures and golden files, reads and writes whole
 * files and runs child programs. read_file and write_file throw when the file cannot be opened,
 * while the lookups answer with an empty path or -1. compare_golden is built on these helpers and
 * returns its message instead of asserting, so that the macro can attach it to the failure.
 */
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace brelvik::test {

void prepare_process_environment() {
    // Lives for the whole process and is removed at its exit, with everything the tests left in it.
    static std::unique_ptr<QTemporaryDir> home;
    // Later calls keep the first folder, so paths already handed out stay valid.
    if (home) return;
    home = std::make_unique<QTemporaryDir>();
    const QByteArray root = QFile::encodeName(home->path());
    QDir().mkpath(home->path() + "/appdata");
    QDir().mkpath(home->path() + "/home");
    QDir().mkpath(home->path() + "/config");
    QDir().mkpath(home->path() + "/tmp");
    setenv("APPDATA", (root + "/appdata").constData(), 1);
    setenv("HOME", (root + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("TMPDIR", (root + "/tmp").constData(), 1);
}

QString fixtures_dir() {
    QString dir = qEnvironmentVariable("BRELVIK_FIXTURES");
    if (dir.isEmpty()) dir = QStringLiteral(BRELVIK_TEST_FIXTURES_DIR);
    // Absolute, so the path still holds if a test changes the working directory.
    return QFileInfo(dir).isDir() ? QFileInfo(dir).absoluteFilePath() : QString();
}

QString fixture(const QString& relative) {
    const QString dir = fixtures_dir();
    if (dir.isEmpty()) return {};
    const QString path = QDir(dir).filePath(relative);
    return QFileInfo::exists(path) ? path : QString();
}

QString golden_path(const QString& name) {
    return QDir(QStringLiteral(BRELVIK_TEST_GOLDEN_DIR)).filePath(name);
}

std::string read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void write_file(const QString& path, const std::string& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

int png_color_type(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(26);
    // The signature takes 8 bytes, the chunk's length and type 8, width and height 8 and the bit
    // depth 1, so the colour type is byte 25 and 26 bytes have to be there.
    if (head.size() < 26 || !head.startsWith("\x89PNG")) return -1;
    return static_cast<unsigned char>(head[25]);
}

QString built_program(const QString& name) { return QDir(QStringLiteral(BRELVIK_BINARY_DIR)).filePath(name); }

ProcessResult run_program(const QString& program, const QStringList& args, const QStringList& env,
                          int timeout_ms) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) {
        const int eq = kv.indexOf('=');
        // Split at the first equals sign: "A=b=c" sets A to "b=c". Entries without a name or
        // without the sign are dropped.
        if (eq > 0) e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p.setProcessEnvironment(e);
    p.start(program, args);
    ProcessResult r;
    if (!p.waitForStarted(30000)) {
        r.err = "cannot start " + program.toStdString();
        return r;
    }
    const bool finished = p.waitForFinished(timeout_ms);
    // The second wait lets the killed process end, so that what it had printed can still be
    // collected below.
    if (!finished) p.kill(), p.waitForFinished(5000);
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    r.status = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

std::string compare_golden(const QString& name, const std::string& actual) {
    const QString path = golden_path(name);
    if (qEnvironmentVariable("BRELVIK_UPDATE_GOLDEN") == "1") {
        write_file(path, actual);
        return {};
    }
    if (!QFileInfo::exists(path)) {
        write_file(path + ".actual", actual);
        return "golden file " + path.toStdString() + " is missing; actual output written to .actual";
    }
    if (read_file(path) == actual) {
        // Removes the file an earlier failed comparison left behind.
        QFile::remove(path + ".actual");
        return {};
    }
    write_file(path + ".actual", actual);
    return "output differs from " + path.toStdString() + "; actual output written beside it as .actual";
}

}  // namespace brelvik::test
