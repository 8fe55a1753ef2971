/*
 * Drives the project page inside the whole application window, from filling in the inputs to
 * pressing the open button and waiting for the load. Pressing open checks the inputs, writes
 * project.json and starts a load in the background, so the tests look at some things right after
 * the press and at others only after settle(). Dialogs are answered by a recorder, which also
 * keeps the message boxes for inspection. Status lines are collected in the order they are shown.
 */
#include "../dialog_recorder.h"
#include "../window_fixture.h"
#include "project_fixture.h"

#include "core/base/json_io.h"
#include "core/base/project_context.h"
#include "support/file_size_limit.h"
#include "ui/app/document_loader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>

#include <cstdlib>

using namespace brelvik;

namespace {

class ProjectOpen : public test::WindowFixture {
protected:
    // A failed ASSERT in the base SetUp only returns from that function, so it is checked here
    // before a window is opened on a broken setup. The project folder is moved into the temporary
    // directory before anything can be written.
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        page = w->widgets().project_page;
        QObject::connect(w.get(), &BrelvikApp::status_shown, [this](const QString& s) { statuses << s; });
        page->_proj_base_dir = tmp.filePath("projects");
    }
    // Background work is allowed to end before the window goes, since the loader and the page
    // belong to it. After the reset, page dangles.
    void TearDown() override {
        settle();
        w.reset();
    }
    // Waits up to 30 seconds for the load, both loader workers, the thumbnails and the previews to
    // be quiet at the same moment. The result is taken before the extra wait, so it does not cover
    // work that starts during it.
    bool settle() {
        const bool done = QTest::qWaitFor(
            [this] {
                // A worker that does not exist counts as not running.
                const auto running = [](QThread* t) { return t && t->isRunning(); };
                return !w->_document_load_running() && !running(w->loader().load_worker()) &&
                       !running(w->loader().preview_worker()) && !page->thumbnail_pending() &&
                       !page->preview_pending();
            },
            30000);
        QTest::qWait(250);  // the timers the open chains
        return done;
    }
    void press_open() {
        test::mouse_click(page->btn_project_start, page->btn_project_start->rect().center());
    }

    QString artwork(const QString& name) {
        test::PdfBuilder b(144, 72);
        const int art = b.add_layer("Art");
        b.begin_layer(art).fill_rect({10, 10, 40, 40}, {0, 0, 1}).end_marked();
        const QString path = tmp.filePath(name);
        b.save(path);
        return path;
    }
    // The answer has to be in place before the click, because the dialog is answered while the
    // click is being handled. The same holds in add(), which replaces file_answer with its own
    // file.
    void pick(const QString& artwork_path) {
        dialogs.file_answer = artwork_path;
        page->btn_pick_pdf->click();
    }
    void add(const QString& name) {
        const QString obj = tmp.filePath(name + ".obj");
        test::write_file(obj, test::BODY_CAP_OBJ);
        dialogs.file_answer = obj;
        dialogs.text_answer = name;
        page->btn_add_asset->click();
    }
    // Name, artwork and one product: everything the open checks.
    void fill(const QString& name) {
        page->_proj_name_edit->setText(name);
        pick(artwork("label.pdf"));
        add(QString::fromUtf8("Crème"));
    }
    // Expects the name without surrounding spaces, as the page trims it before choosing the
    // folder.
    QString project_json(const QString& name) const {
        return QDir(project_folder(page->_proj_base_dir, name)).filePath("project.json");
    }

    // Declared before the window so that it outlives it.
    test::DialogRecorder dialogs;
    std::unique_ptr<BrelvikApp> w;
    ProjectPage* page = nullptr;
    QStringList statuses;
};

}  // namespace

// The other tests rely on these positions: index 0 is this page and index 1 is MASK DESIGNER.
TEST_F(ProjectOpen, TheWindowHoldsThePageAsItsFirstTab) {
    EXPECT_EQ(w->widgets().main_tabs->widget(0), page);
    EXPECT_EQ(w->findChild<QWidget*>("projectContainer"), page->widget());
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0);
}

// The checks run in a fixed order, name, artwork, product, and stop at the first problem. Each
// step here supplies one more input to reach the next check.
TEST_F(ProjectOpen, InputProblemsAreReportedBeforeAnythingIsCreated) {
    QStringList status_at_box;
    dialogs.on_message = [&](const MessageBoxSpec&) { status_at_box << w->widgets().status_bar->text(); };

    press_open();
    EXPECT_EQ(statuses.value(0), QString::fromUtf8("⚠️ Please provide a project name."));
    // A missing name is reported in the status line alone; the other two problems also open a box.
    EXPECT_TRUE(dialogs.messages.empty());

    page->_proj_name_edit->setText("  Spring  ");
    const QString gone = artwork("gone.pdf");
    // The first pass has no artwork chosen, the second a file that is deleted after it was picked.
    // Both must give the same report, so the open has to look at the disk again.
    for (const QString& chosen : {QString(), gone}) {
        if (!chosen.isEmpty()) {
            pick(chosen);
            QFile::remove(chosen);
        }
        // Clears the message left by the previous pass, which would otherwise still be in the
        // status bar when the box opens and upset the order check below.
        w->_show_status("Ready");
        statuses.clear();
        dialogs.messages.clear();
        press_open();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Missing AI / PDF File");
        EXPECT_EQ(dialogs.messages[0].text,
                  QString::fromUtf8("⚠️ Please select an AI / PDF source file before opening."));
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);
        EXPECT_EQ(statuses,
                  QStringList({QString::fromUtf8("⚠️ Please select an AI/PDF source file first.")}));
        EXPECT_NE(status_at_box.last(), statuses[0]) << "the box comes before the status line";
    }

    pick(artwork("label.pdf"));
    statuses.clear();
    dialogs.messages.clear();
    press_open();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, "Missing 3D Product");
    EXPECT_EQ(dialogs.messages[0].text,
              QString::fromUtf8("⚠️ Please add at least one 3D Product before opening the project."));
    EXPECT_EQ(statuses, QStringList({QString::fromUtf8("⚠️ Please add at least one 3D product first.")}));
    EXPECT_FALSE(QFileInfo::exists(page->_proj_base_dir)) << "no folder created";
    EXPECT_FALSE(w->_document_load_running());
}

TEST_F(ProjectOpen, CompleteOpenWritesProjectJsonAndShowsMaskDesigner) {
    fill(QString::fromUtf8("  Café Spring  "));
    ASSERT_TRUE(settle());
    statuses.clear();
    press_open();
    // The load has only started at this point, yet project.json is read just below: it is written
    // before the press returns.
    EXPECT_TRUE(w->_document_load_running());
    EXPECT_TRUE(w->state()._just_started_project);
    EXPECT_EQ(statuses.last(), QString::fromUtf8("Project 'Café Spring' initialized. Loading AI file..."));
    const QString path = project_json(QString::fromUtf8("Café Spring"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), page->_proj_base_dir + "/" + QString::fromUtf8("Café Spring"));

    const std::string text = test::read_file(path);
    const Json doc = parse_json(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    // The order in the file counts, not just the set of keys; sorted keys would put assets first.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "pdf_path", "assets", "created_at"}));
    const QString created = QString::fromStdString(doc["created_at"].get<std::string>());
    const QRegularExpression iso("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$");
    EXPECT_TRUE(iso.match(created).hasMatch()) << created.toStdString();
    // The fraction is left out when the microseconds are zero, so a row of six zeros must not
    // appear.
    EXPECT_FALSE(created.endsWith(".000000"));
    // The first 19 characters are the date and time without the fraction. Text without a zone is
    // read as local time, so a UTC stamp would be hours off in most zones.
    EXPECT_LT(
        std::abs(QDateTime::fromString(created.left(19), Qt::ISODate).secsTo(QDateTime::currentDateTime())),
        60)
        << "local time";
    // The creation time cannot be known in advance, so it is read from the file and put into the
    // expected text.
    EXPECT_EQ(text, project_json_text(QString::fromUtf8("Café Spring"), tmp.filePath("label.pdf"),
                                      w->products().products(), created))
        << "indent 4 and \\u escapes";
    // These two searches spell out the bytes themselves, because the comparison above uses the
    // application's own writer and would share a mistake with it.
    EXPECT_NE(text.find("\"Caf\\u00e9 Spring\""), std::string::npos);
    EXPECT_NE(text.find("\n    \"assets\": [\n        {\n            \"id\": \"CR\\u00c8ME\""),
              std::string::npos);

    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0) << "not before the base preview";
    ASSERT_TRUE(settle());
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 1) << "MASK DESIGNER after the base preview";
    EXPECT_TRUE(w->_is_open_document(tmp.filePath("label.pdf")));
}

TEST_F(ProjectOpen, TheOpenDocumentAgainIsResumedWithoutReloadOrWrite) {
    fill("Spring");
    press_open();
    ASSERT_TRUE(settle());
    const QString path = project_json("Spring");
    const std::string bytes = test::read_file(path);
    // The modification time reveals a rewrite that happens to produce the same bytes.
    const QDateTime written = QFileInfo(path).lastModified();
    const auto extractor = w->current_extractor();
    // The first open left MASK DESIGNER in front. Going back makes the later index of 1 proof that
    // the second press switched tabs.
    w->widgets().main_tabs->setCurrentIndex(0);
    QTest::qWait(20);

    statuses.clear();
    page->_proj_name_edit->setText("Spring");
    press_open();
    // Checked without waiting: resuming takes effect within the press, unlike a real load.
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 1);
    EXPECT_EQ(statuses.last(), "Resumed active project session (Skipped reload).");
    EXPECT_FALSE(w->_document_load_running()) << "nothing reloaded";
    EXPECT_EQ(w->current_extractor(), extractor);
    EXPECT_EQ(test::read_file(path), bytes);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
}

TEST_F(ProjectOpen, UnwritableProjectFolderStillOpensTheProject) {
    // A plain file stands where the base folder should be, so no project folder can be created
    // under it.
    test::write_file(tmp.filePath("not_a_folder"), "x");
    page->_proj_base_dir = tmp.filePath("not_a_folder");
    fill("Spring");
    statuses.clear();
    QStringList status_at_box;
    dialogs.on_message = [&](const MessageBoxSpec&) { status_at_box << w->widgets().status_bar->text(); };
    testing::internal::CaptureStdout();
    press_open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to save project metadata: cannot create folder"), std::string::npos) << out;
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(
        dialogs.messages[0].text.startsWith(QString::fromUtf8("⚠️ Could not write project.json: ")));
    // The order here is the reverse of the input problems, where the box comes first.
    EXPECT_EQ(status_at_box.value(0), dialogs.messages[0].text) << "the status line, then the box";
    EXPECT_TRUE(w->_document_load_running()) << "the load starts";
    EXPECT_EQ(statuses.last(), "Project 'Spring' initialized. Loading AI file...");
    EXPECT_EQ(test::read_file(tmp.filePath("not_a_folder")), "x");
}

TEST_F(ProjectOpen, FailedRewriteLeavesTheOldProjectJsonWhole) {
    fill("Spring");
    press_open();
    ASSERT_TRUE(settle());
    const QString path = project_json("Spring");
    const std::string old_bytes = test::read_file(path);
    ASSERT_FALSE(old_bytes.empty());

    pick(artwork("label_v2.pdf"));  // another document, so the open does not resume
    add("Jar");
    ASSERT_TRUE(settle());
    statuses.clear();
    {
        // The limit covers only the press, so it hits the rewrite and is gone before the checks
        // and the clean-up.
        const test::FileSizeLimit limit(16);
        press_open();
    }
    EXPECT_EQ(test::read_file(path), old_bytes) << "byte-identical";
    ASSERT_FALSE(statuses.isEmpty());
    // Other status lines follow as the open continues, so the list is filtered for exactly one
    // warning.
    EXPECT_TRUE(statuses.filter(QString::fromUtf8("⚠️ Could not write project.json: ")).size() == 1)
        << statuses.join(" | ").toStdString();
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList({"project.json"}))
        << "no temporary file left";
    EXPECT_TRUE(w->_document_load_running());
}

// Nothing may wait for the load in this test, since each refusal depends on it still running.
TEST_F(ProjectOpen, OpenDuringALoadStartsNothing) {
    fill("Spring");
    press_open();
    ASSERT_TRUE(w->_document_load_running());
    QThread* worker = w->loader().load_worker();
    // With the file gone, a second write would be noticed by its return.
    QFile::remove(project_json("Spring"));
    statuses.clear();
    dialogs.messages.clear();
    page->_proj_name_edit->clear();  // not even the name is looked at
    press_open();
    EXPECT_EQ(statuses,
              QStringList({QString::fromUtf8("⚠️ A document is still opening — please wait.")}));
    EXPECT_TRUE(dialogs.messages.empty());
    // The same worker pointer shows that the second press did not replace the load in progress.
    EXPECT_EQ(w->loader().load_worker(), worker);
    EXPECT_FALSE(QFileInfo::exists(project_json("Spring")));

    statuses.clear();
    page->btn_remove_asset->click();
    EXPECT_EQ(w->products().size(), 1) << "products stay while the open runs";
    EXPECT_EQ(statuses.value(0), QString::fromUtf8("⚠️ A document is still opening — please wait."));
}
