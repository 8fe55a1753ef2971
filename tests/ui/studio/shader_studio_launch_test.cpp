/*
 * Runs the studio's send-to-host command against a small shell script in place of a real 3D host.
 * The fixture writes that script, and the tests point the host path config at it, call
 * `_on_send_dcc` and read the outcome from the status label. The script dumps its arguments to a
 * log, which `host_arguments` polls, so a test can tell which arguments arrived, or that nothing
 * ran. Config, project folder and batch folders have to be in place before the send.
 */
#include "studio_fixture.h"

#include "core/hosts/blender_bootstrap.h"
#include "support/mesh_fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QThread>

using namespace brelvik;

namespace {

class StudioLaunch : public test::StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        // The script fills a `.tmp` file and then renames it, so the poll on `log_path` cannot
        // pick up a half-written list.
        log_path = tmp.filePath("argv.log");
        // A host that writes its arguments, one a line, and ends.
        fake_host = test::write_text_file(tmp, "fake_host.sh",
                                          "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log_path.toStdString() +
                                              ".tmp'\nmv '" + log_path.toStdString() + ".tmp' '" +
                                              log_path.toStdString() + "'\n");
        // Without the owner's execute bit the script could not be started as a program.
        QFile(fake_host).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void write_host_paths(const Json& paths) {
        test::write_file(tmp.filePath("appdata/Brelvik/config/dcc_paths.json"), write_json(paths, 4));
    }

    QString status() const { return studio->status_lbl->text(); }

    // The fake host's arguments once it has run; none when it did not within 10 s.
    std::optional<QStringList> host_arguments() const {
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(log_path) && t.elapsed() < 10000) QThread::msleep(20);
        if (!QFileInfo::exists(log_path)) return std::nullopt;
        QString text = QString::fromStdString(test::read_file(log_path));
        // With no arguments the shell's `printf` still prints one newline, so the log is "\n";
        // chopping it leaves an empty text and hence an empty list, which differs from the
        // `nullopt` of a host that never ran.
        if (text.endsWith('\n')) text.chop(1);
        return text.isEmpty() ? QStringList{} : text.split('\n');
    }

    QString log_path, fake_host;
};

}  // namespace

TEST_F(StudioLaunch, EveryMissingPieceHasItsMessage) {
    const QString project = tmp.filePath("Project");
    struct Step {
        std::function<void()> arrange;
        const char* status;
    };
    // The steps build on each other: each keeps the config and folders of those before it, so
    // their order decides which check is the first to fail.
    const Step steps[] = {
        {[] {}, "❌ Error: config/dcc_paths.json missing!"},
        {[&] { write_host_paths(Json::object()); }, "❌ Path for blender not found in config."},
        {[&] {
             write_host_paths(Json{{"blender", ""}});
         },
         "❌ Path for blender not found in config."},
        {[&] {
             // A path that names no existing file gets the same message as an empty or absent
             // entry.
             write_host_paths(Json{{"blender", tmp.filePath("nowhere/blender").toStdString()}});
         },
         "❌ Path for blender not found in config."},
        {[&] {
             write_host_paths(Json{{"blender", fake_host.toStdString()}});
         },
         "❌ No Export found! Export first."},
        {[&] { studio->_project_dir = project; }, "❌ No Export found! Export first."},
        {[&] { QDir().mkpath(project + "/USD/Not_a_batch"); }, "❌ No Universal Export found!"},
    };
    for (const Step& s : steps) {
        s.arrange();
        studio->_on_send_dcc("blender");
        EXPECT_EQ(status(), QString::fromUtf8(s.status));
    }
    EXPECT_FALSE(QFileInfo::exists(log_path));  // nothing was started
}

TEST_F(StudioLaunch, BlenderStartsOnTheLatestBatchWithItsStartUpScript) {
    write_host_paths(Json{{"blender", fake_host.toStdString()}, {"houdini", "/elsewhere"}});
    studio->_project_dir = tmp.filePath("Project");
    const QString usd = tmp.filePath("Project/USD");
    // The two batches lie one second apart across a month's end, and the assertion below relies on
    // their folder names sorting by time.
    const QString older = create_batch_folder(usd, QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59)));
    const QString later = create_batch_folder(usd, QDateTime(QDate(2026, 3, 1), QTime(0, 0, 0)));
    ASSERT_LT(older, later);

    studio->_on_send_dcc("blender");
    EXPECT_EQ(status(), QString::fromUtf8("🚀 Launching blender..."));
    const auto args = host_arguments();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, (QStringList{"--python", later + "/_bk_bootstrap.py"}));
    EXPECT_NE(test::read_file(later + "/_bk_bootstrap.py")
                  .find("BRELVIK_MANIFEST = \"" + later.toStdString() + "/Brelvik_Batch.json\""),
              std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(older + "/_bk_bootstrap.py"));
}

TEST_F(StudioLaunch, OtherHostsStartWithoutArgumentsAndAStartFailureIsShown) {
    write_host_paths(Json{{"houdini", fake_host.toStdString()}, {"c4d", fake_host.toStdString()}});
    studio->_project_dir = tmp.filePath("Project");
    // A batch exists here, so a missing bootstrap script comes from the choice of host and not
    // from a missing export.
    const QString batch = create_batch_folder(tmp.filePath("Project/USD"));
    studio->_on_send_dcc("houdini");
    EXPECT_EQ(status(), QString::fromUtf8("🚀 Launching houdini..."));
    const auto args = host_arguments();
    ASSERT_TRUE(args.has_value());
    EXPECT_TRUE(args->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(batch + "/_bk_bootstrap.py"));

    // The file still exists, so the path lookup passes and the failure arises only when the
    // process is started.
    QFile(fake_host).setPermissions(QFile::ReadOwner | QFile::WriteOwner);  // no longer a program
    studio->_on_send_dcc("c4d");
    EXPECT_TRUE(status().startsWith(QString::fromUtf8("❌ Launch Error: "))) << status().toStdString();
}
