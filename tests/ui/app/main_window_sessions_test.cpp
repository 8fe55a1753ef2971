// Sessions in the real window: Save / Save As / Open / New Session, the restore chain, refused
// files, the recent-sessions submenu. Every dialog goes through the dialog seam.
#include "../dialog_recorder.h"
#include "../window_fixture.h"
#include "core/base/json_io.h"
#include "core/base/user_paths.h"
#include "support/sample_product.h"
#include "support/test_env.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"
#include "ui/studio/shader_studio.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brelvik;
using brelvik::test::read_file;

namespace {

// Builds a product record with nested lists, fractions, a negative number, booleans and a null.
// The round-trip test compares whole records, so each of these has to come back from a session
// file unchanged. `obj` goes into both `obj_path` and `mesh_data`; the tests never create that
// file.
Json product(const std::string& name, const QString& obj) {
    Json a = Json::object();
    a["id"] = name;
    a["name"] = name;
    a["obj_path"] = obj.toStdString();
    a["all_groups"] = Json::array({"Default"});
    a["selected_groups"] = Json::array({"Default"});
    a["shader_groups"] = Json::array({Json{{"name", "Gold"},
                                           {"type", "Group"},
                                           {"layers", Json::array({Json{{"id", 3}, {"name", "Path 3"}}})}}});
    a["roi"] = Json::array({0.1, 0.2, 0.5, 0.25});
    a["multi_roi_rects"] =
        Json::array({Json::array({0.0, 0.0, 0.5, 0.5}), Json::array({0.5, 0.0, 0.5, 0.5})});
    a["multi_roi_mode"] = true;
    a["projection_params"] = Json{{"type", "Cylindrical"}, {"scale_u", 1.5}};
    a["mesh_data"] =
        Json{{"obj_path", obj.toStdString()}, {"points", Json::array({Json::array({0.0, 1.5, -2.0})})}};
    a["shader_materials"] =
        Json{{"Gold", Json{{"diffuse", Json::array({255, 128, 0})}, {"group", nullptr}, {"enabled", true}}}};
    a["shader_layers_order"] = Json::array({"Gold", "__base__"});
    return a;
}

// Writes the bytes as given, with no text conversion, so a test can store invalid UTF-8.
// Truncating lets one path be reused for several contents. The assertion ends only this helper:
// after a failed open the calling test is marked failed but keeps running.
void write_bytes(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The file's text without its `saved_at` line.
std::string without_saved_at(std::string text) {
    // Cuts from the key up to, but not including, the end of its line. The time of saving differs
    // between two saves, so it must go before their texts can be compared. Text without the key
    // comes back as it is.
    const size_t at = text.find("\"saved_at\"");
    return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
}

// Holds a window whose status messages and dialogs are recorded and answered without a user.
// Message boxes reach the tests by two routes: those run as dialogs are kept in `boxes`, the
// others are found as specs in `dialogs.messages`. A test has to count in the right one, hence the
// two count helpers.
class Sessions : public test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        // Keeps the whole history, because a load shows several messages in a row and the status
        // bar keeps only the latest.
        QObject::connect(w.get(), &BrelvikApp::status_shown, [this](const QString& s) { statuses << s; });
        // Stores a message box as `title|text` and another dialog as its title alone. Only the New
        // Session question gets `answer`; each other dialog is closed with Ok, so a test sets
        // `answer` before it calls `new_session()`.
        dialogs.on_dialog = [this](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            boxes.push_back(box ? box->windowTitle() + "|" + box->text() : d.windowTitle());
            if (box && box->windowTitle() == "Session Loaded")
                loaded_box_tab = w->widgets().main_tabs->currentIndex();
            return box && box->windowTitle() == "New Session" ? answer : int(QMessageBox::Ok);
        };
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // Gives work that is still queued time to run while the window exists. The window is then
        // destroyed by hand, because `w` is declared before `dialogs` and `statuses` and would
        // otherwise outlive them, although the callbacks write into both lists through `this`.
        settle(400);
        w.reset();
    }
    // Runs the event loop for a fixed time so that delayed steps of a load can fire. It waits for
    // no condition and reports nothing, so it suits loads without a readable PDF and checks that
    // something does not appear; loads of real artwork use `wait_until`.
    void settle(int ms = 250) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Two products with every key, resolution 4096, an ROI, the second product active with its
    // box-unwrap rectangles on the canvas.
    void fill_workspace() {
        Json list =
            Json::array({product("Bottle", tmp.filePath("a.obj")), product("Jar", tmp.filePath("b.obj"))});
        // Makes the two products differ in box-unwrap mode, so restoring the wrong one as active
        // would show on the canvas.
        list[0]["multi_roi_mode"] = false;
        w->products().reset(list);
        MaskDesignerPage* md = w->widgets().mask_designer_page;
        {
            // Built by hand below, as a switch to Jar would leave it.
            const QSignalBlocker quiet(md->active_asset_combo);
            md->active_asset_combo->addItems({QString::fromUtf8("📦 Bottle"), QString::fromUtf8("📦 Jar")});
            md->active_asset_combo->setCurrentIndex(1);
        }
        w->widgets().project_page->_proj_name_edit->setText(QString::fromUtf8("Crème"));
        w->widgets().shader_studio->res_combo->setCurrentText("4096");
        // Sets the window's global ROI through the handler for canvas changes; the canvas itself
        // is given the same rectangle just below.
        w->on_group_roi_changed(QRectF(0.1, 0.2, 0.3, 0.4));
        InteractiveLabel* canvas = md->preview_label;
        canvas->set_roi_rect(QRectF(0.1, 0.2, 0.3, 0.4));
        // The same two faces as in Jar's record, so the canvas and the record of the active
        // product agree when the session is saved.
        canvas->multi_roi_rects = {QRectF(0, 0, 0.5, 0.5), QRectF(0.5, 0, 0.5, 0.5)};
        canvas->set_multi_roi_mode(true);
        // The tree shows the active product's groups, as the group panel keeps them.
        const Json gold = list[1]["shader_groups"][0];
        // Row, record and child entry are set up like those the group panel would show, with the
        // child taking the first of the group's layers.
        auto* row = new QTreeWidgetItem(QStringList("Gold"));
        set_tree_item_record(row, gold);
        auto* entry = new QTreeWidgetItem(row);
        set_tree_item_record(entry, gold["layers"][0]);
        md->group_list->addTopLevelItem(row);
    }
    // Answers the file dialog with `path` and returns the path the window then holds. The two can
    // differ, since a missing suffix is added: `work` comes back as `work.bksession`.
    QString save_as(const QString& path) {
        dialogs.file_answer = path;
        w->save_session_as();
        return w->state()._session_file_path;
    }
    // The separator is part of the match, so a box whose title merely begins with `title` is not
    // counted.
    int count_boxes(const QString& title) const {
        int n = 0;
        for (const QString& b : boxes) n += b.startsWith(title + "|");
        return n;
    }
    int count_messages(const QString& title) const {
        int n = 0;
        for (const MessageBoxSpec& m : dialogs.messages) n += m.title == title;
        return n;
    }

    std::unique_ptr<BrelvikApp> w;
    test::DialogRecorder dialogs;
    QStringList statuses, boxes;
    int answer = QMessageBox::Yes;
    int loaded_box_tab = -2;
};

// Saves a full workspace, empties it, loads the file and saves again. Equal bytes at the end show
// that nothing was lost or reshaped on the way.
TEST_F(Sessions, SaveNewSessionOpenRestoresTheWorkspaceAndSavesTheSameBytes) {
    fill_workspace();
    const QString path = save_as(tmp.filePath("work"));
    ASSERT_EQ(path, QDir::cleanPath(tmp.filePath("work.bksession")));
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Quorvane V2.7.1 — work.bksession"));
    EXPECT_TRUE(statuses.contains("Session saved"));
    const std::string first = read_file(path);
    const Json saved = parse_json(first);
    std::vector<std::string> keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    // Compares a list in file order, so adding, dropping or moving a top-level key fails here.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "saved_at", "project_name", "project_base_dir", "pdf_path",
                                        "resolution", "active_asset_index", "global_roi", "assets"}));
    // Matches raw text, which parsing would hide: two-space indentation, and the resolution
    // written as a number although the combo box holds the text `4096`.
    EXPECT_NE(first.find("\n  \"resolution\": 4096,\n  \"active_asset_index\": 1,"), std::string::npos);
    // The accented letter must be stored as its two UTF-8 bytes, C3 A8, and not as an escape
    // sequence.
    EXPECT_NE(first.find("\"project_name\": \"Cr\xC3\xA8me\""), std::string::npos);
    EXPECT_EQ(saved["global_roi"], Json::array({0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(saved["assets"][1]["multi_roi_rects"],
              Json::array({Json::array({0.0, 0.0, 0.5, 0.5}), Json::array({0.5, 0.0, 0.5, 0.5})}));
    EXPECT_EQ(saved["assets"][1]["multi_roi_mode"], true);

    answer = QMessageBox::Yes;
    w->new_session();
    // The workspace has to be empty before loading, otherwise values left over from
    // `fill_workspace()` could pass for restored ones.
    ASSERT_EQ(w->products().size(), 0);
    EXPECT_EQ(w->windowTitle(), "Quorvane V2.7.1");
    EXPECT_TRUE(w->widgets().mask_designer_page->preview_label->multi_roi_rects.empty());

    // Drops the New Session question, so the count below covers this load alone.
    boxes.clear();
    w->_load_session_from_path(path);
    settle();
    ASSERT_EQ(count_boxes("Session Loaded"), 1) << boxes.join("\n").toStdString();
    EXPECT_TRUE(boxes.back().contains("3D products: 2")) << boxes.back().toStdString();
    EXPECT_TRUE(boxes.back().contains("File: work.bksession"));
    // A load raises the busy level while it runs; any other value than 0 at the end would mean
    // that starts and ends do not pair up.
    EXPECT_EQ(w->busy().depth(), 0);
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0);

    // Compares the complete records, not selected keys, with what was read from the file before
    // the workspace was emptied.
    EXPECT_EQ(w->products().products(), saved["assets"]);
    EXPECT_EQ(w->widgets().shader_studio->res_combo->currentText(), "4096");
    ASSERT_TRUE(w->state().global_roi);
    EXPECT_EQ(Json(*w->state().global_roi), saved["global_roi"]);
    const MaskDesignerPage* md = w->widgets().mask_designer_page;
    EXPECT_EQ(md->active_asset_combo->currentIndex(), 1);
    EXPECT_EQ(md->active_asset_combo->itemText(1), QString::fromUtf8("📦 Jar"));
    EXPECT_EQ(md->preview_label->multi_roi_rects.size(), 2u);
    EXPECT_TRUE(md->preview_label->multi_roi_mode);
    EXPECT_TRUE(md->btn_multi_roi->isChecked());
    // Only Jar's single group is in the tree, with its one layer as a child; Bottle's group would
    // make it two.
    ASSERT_EQ(md->group_list->topLevelItemCount(), 1);
    EXPECT_EQ(md->group_list->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(w->widgets().project_page->asset_list_widget->count(), 2);
    EXPECT_EQ(w->widgets().project_page->_proj_name_edit->text(), QString::fromUtf8("Crème"));
    EXPECT_FALSE(w->state()._session_pending_active_idx) << "the load's end clears the pending index";

    w->save_session();  // the file exists: written in place, no dialog
    EXPECT_EQ(without_saved_at(read_file(path)), without_saved_at(first));
}

// Tries files that cannot be read as a session and then one that can, but holds unusable values.
// The first kind must leave products, list, title, busy level and recent files alone; the second
// kind loads with defaults.
TEST_F(Sessions, RefusedFilesChangeNothing) {
    w->products().reset(Json::array({product("Keep", tmp.filePath("k.obj"))}));
    w->widgets().project_page->add_product_row(0);
    // A title the program would not set itself, so any update of the title during a refused load
    // becomes visible.
    w->setWindowTitle("untouched");
    const std::string good = R"({"version": "1.0", "assets": [{"name": "A"}]})";
    struct Bad {
        const char* what;
        std::string bytes;
    };
    // The truncated case drops the last three characters, `}]}`, from a valid file, so parsing
    // fails only at the very end, after a usable version and product name.
    for (const Bad& b : std::vector<Bad>{{"a list at the top", "[1, 2]"},
                                         {"invalid UTF-8", "{\"project_name\": \"\xFF\"}"},
                                         {"truncated", good.substr(0, good.size() - 3)},
                                         {"not JSON", "garbage"}}) {
        SCOPED_TRACE(b.what);
        const QString path = tmp.filePath("bad.bksession");
        write_bytes(path, b.bytes);
        // Each round must produce one message of its own; without clearing, the count would grow
        // from file to file.
        dialogs.messages.clear();
        w->_load_session_from_path(path);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, "Load Error");
        EXPECT_TRUE(dialogs.messages[0].text.startsWith("Cannot read session file:\n"));
        EXPECT_EQ(w->products().size(), 1);
        EXPECT_EQ(w->products().at(0)["name"], "Keep");
        EXPECT_EQ(w->windowTitle(), "untouched");
        EXPECT_EQ(w->widgets().project_page->asset_list_widget->count(), 1);
        EXPECT_EQ(w->busy().depth(), 0);
        // A refused file must not enter the recent list, or the submenu would offer it again.
        EXPECT_TRUE(w->_get_recent_sessions().isEmpty());
    }

    // Odd values inside a valid object: the records that can be used, the rest as defaults.
    const QString odd = tmp.filePath("odd.bksession");
    // Each value has the wrong type or length. The 5 among the assets is skipped and leaves one
    // product, an ROI of two numbers becomes no ROI, the index given as text falls back to 0, and
    // the resolution given as text falls back to 1024.
    write_bytes(odd, R"({"assets": [5, {"name": "A"}], "global_roi": [1, 2], "active_asset_index": "1",
                         "resolution": "8192", "project_name": 7})");
    w->_load_session_from_path(odd);
    settle();
    EXPECT_EQ(w->products().size(), 1);
    EXPECT_FALSE(w->state().global_roi);
    EXPECT_EQ(w->widgets().mask_designer_page->active_asset_combo->currentIndex(), 0);
    EXPECT_EQ(w->widgets().shader_studio->res_combo->currentText(), "1024");
    EXPECT_EQ(w->busy().depth(), 0);
    EXPECT_EQ(count_boxes("Session Loaded"), 1);
}

// A session whose PDF is gone still loads its products. The warning comes first, and the path is
// remembered so that saving again does not lose the reference.
TEST_F(Sessions, MissingArtworkWarnsThenLoads) {
    const QString path = tmp.filePath("m.bksession");
    // `write_json` puts the quotes around the path and escapes it, so the file stays valid JSON
    // whatever characters the temporary folder contains.
    write_bytes(path, "{\"pdf_path\": " + write_json(tmp.filePath("x.pdf").toStdString()) +
                          ", \"assets\": [{\"name\": \"A\", \"obj_path\": \"\"}]}");
    w->_load_session_from_path(path);
    settle();
    ASSERT_EQ(count_messages("Source File Missing"), 1);
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.messages[0].text.contains(tmp.filePath("x.pdf")));
    ASSERT_EQ(count_boxes("Session Loaded"), 1);
    // The label shows the file name alone, while the warning above contains the full path.
    EXPECT_EQ(w->widgets().project_page->_pdf_path_lbl->text(),
              QString::fromUtf8("⚠️ File not found: x.pdf"));
    EXPECT_EQ(w->widgets().main_tabs->currentIndex(), 0);
    EXPECT_TRUE(statuses.contains("Session loaded: m.bksession"));

    // Saved again, the session still names the artwork.
    save_as(tmp.filePath("m2"));
    EXPECT_EQ(parse_json(read_file(tmp.filePath("m2.bksession")))["pdf_path"],
              tmp.filePath("x.pdf").toStdString());
}

// Takes the session file, the recent list, the stored path and the title after one good save, then
// checks that a failing save alters none of them.
TEST_F(Sessions, AFailedSaveShowsSaveErrorAndChangesNothing) {
    fill_workspace();
    const QString good = save_as(tmp.filePath("good"));
    const std::string before = read_file(good);
    const std::string recents = read_file(w->_recent_sessions_path());
    // An ordinary file stands where the next path needs a folder, so writing `blocker/s` fails
    // without relying on access rights.
    write_bytes(tmp.filePath("blocker"), "x");

    EXPECT_FALSE(w->_write_session_file(tmp.filePath("blocker/s")));
    ASSERT_EQ(count_messages("Save Error"), 1);
    EXPECT_EQ(dialogs.messages.back().icon, QMessageBox::Critical);
    EXPECT_TRUE(dialogs.messages.back().text.startsWith("Could not save session:\n"));
    EXPECT_EQ(w->state()._session_file_path, good);
    EXPECT_EQ(read_file(w->_recent_sessions_path()), recents);
    EXPECT_EQ(read_file(good), before);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Quorvane V2.7.1 — good.bksession"));
}

// Goes through both answers to the New Session question, then the reset of an already empty
// workspace, then the file name proposed afterwards.
TEST_F(Sessions, NewSessionAsksWithNoAsDefaultAndProposesAFreshName) {
    fill_workspace();
    save_as(tmp.filePath("kept"));
    const auto question = w->_make_new_session_question();
    // With No as the default button, pressing Enter by habit keeps the work. The question is built
    // here without being shown.
    EXPECT_EQ(question->defaultButton(), question->button(QMessageBox::No));

    answer = QMessageBox::No;
    w->new_session();
    EXPECT_EQ(w->products().size(), 2);
    // Answering No also keeps the link to the saved file, so a later plain save would still go
    // there.
    EXPECT_EQ(w->state()._session_file_path, QDir::cleanPath(tmp.filePath("kept.bksession")));

    answer = QMessageBox::Yes;
    w->new_session();
    EXPECT_EQ(w->products().size(), 0);
    EXPECT_TRUE(statuses.contains(QString::fromUtf8("New session — open a project from the Project tab.")));
    EXPECT_EQ(w->widgets().project_page->_proj_name_edit->text(), "");
    EXPECT_EQ(w->widgets().project_page->_pdf_path_lbl->text(), "No file selected");
    EXPECT_EQ(w->widgets().mask_designer_page->active_asset_combo->count(), 0);
    EXPECT_FALSE(w->widgets().mask_designer_page->preview_label->roi_rect);
    EXPECT_FALSE(w->widgets().mask_designer_page->btn_multi_roi->isChecked());

    // An empty workspace is reset without a question.
    const size_t asked = boxes.size();
    w->new_session();
    EXPECT_EQ(boxes.size(), asked);

    dialogs.file_answer.clear();
    // `save_as` at the start already recorded a file dialog; clearing the list leaves only the one
    // opened below.
    dialogs.files_asked.clear();
    w->save_session_as();
    ASSERT_EQ(dialogs.files_asked.size(), 1u);
    EXPECT_EQ(dialogs.files_asked[0].title, "Save Session As");
    // After a new session the proposal is a general name in the projects folder and no longer
    // `kept.bksession`, so the earlier file is not offered for overwriting.
    EXPECT_EQ(dialogs.files_asked[0].dir,
              QDir(tmp.filePath("home")).filePath("Documents/Brelvik_Projects/session.bksession"));
    EXPECT_EQ(dialogs.files_asked[0].filter, "Brelvik Session (*.bksession);;All Files (*)");
}

// Follows the submenu from its placeholder through two saved sessions, opening one of them, and
// clearing the list.
TEST_F(Sessions, RecentSubmenuListsOpensAndClears) {
    QMenu* menu = w->widgets().recent_sessions_menu;
    w->_rebuild_recent_sessions_menu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "(No recent sessions)");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    save_as(tmp.filePath("one"));
    const QString two = save_as(tmp.filePath("two.BKSESSION"));
    // The suffix is recognised regardless of case, so no second `.bksession` is appended.
    EXPECT_TRUE(two.endsWith("two.BKSESSION"));
    w->_rebuild_recent_sessions_menu();
    const QList<QAction*> actions = menu->actions();
    // Two sessions with the newest first, a separator and the clear command. The menu does not
    // follow the saves by itself here, so it is rebuilt before each reading.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "  two.BKSESSION");
    EXPECT_EQ(actions[0]->toolTip(), two);
    EXPECT_EQ(actions[1]->text(), "  one.bksession");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QString::fromUtf8("🗑  Clear Recent List"));

    actions[1]->trigger();  // opens "one"
    settle();
    EXPECT_EQ(w->state()._session_file_path, QDir::cleanPath(tmp.filePath("one.bksession")));
    // Opening a session moves it to the front: `one` was second in the menu and now leads the
    // list.
    EXPECT_EQ(w->_get_recent_sessions().front(), w->state()._session_file_path);

    w->_rebuild_recent_sessions_menu();
    // The clear command is the last action. No rebuild is called after it, so the command itself
    // must both empty the file and bring the placeholder back.
    menu->actions().back()->trigger();
    EXPECT_EQ(parse_json(read_file(w->_recent_sessions_path())), Json::array());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "(No recent sessions)");
}

// Loads a session with real artwork and checks the order of the restore steps, the state they
// leave and the end of the document load. It is skipped when the example PDF is not there.
TEST_F(Sessions, TheFullChainOnTheExampleLabel) {
    const QString pdf = QDir(test::examples_dir()).filePath("label.pdf");
    if (!QFileInfo(pdf).isFile()) GTEST_SKIP() << "no examples/label.pdf";
    const QString path = tmp.filePath("label.bksession");
    Json s{{"version", "1.0"},
           {"pdf_path", pdf.toStdString()},
           {"active_asset_index", 0},
           {"assets", Json::array({product("Bottle", tmp.filePath("none.obj"))})}};
    write_bytes(path, write_json(s, 2, false));

    w->_load_session_from_path(path);
    // Waits for the box with a limit of 60 seconds, as reading a real PDF has no fixed duration;
    // on a timeout the recorded messages show how far the load came.
    ASSERT_TRUE(wait_until([this] { return count_boxes("Session Loaded") > 0; }, 60000))
        << statuses.join("\n").toStdString();
    // Gives the position of the first matching message, or -1. Since messages are stored in order
    // of arrival, comparing positions compares times. The first check demands at least 0 and each
    // later step must be greater, so a missing step fails as well.
    auto at = [this](const QString& text) {
        for (int i = 0; i < statuses.size(); ++i)
            if (statuses[i].contains(text)) return i;
        return -1;
    };
    const int pdf_step = at(QString::fromUtf8("Loading session — PDF: label.pdf…"));
    const int studio_step = at(QString::fromUtf8("Restoring session — Shader Studio…"));
    const int loaded = at("Session loaded: label.bksession");
    EXPECT_GE(pdf_step, 0);
    EXPECT_GT(studio_step, pdf_step);
    EXPECT_GT(loaded, studio_step);
    EXPECT_TRUE(w->current_extractor());
    EXPECT_EQ(w->busy().depth(), 0);
    EXPECT_EQ(w->products().size(), 1);
    EXPECT_FALSE(w->state()._session_pending_active_idx);
    // The studio holds the product's materials, colours as colours, in the saved stack order.
    const ShaderStudioWidget* studio = w->widgets().shader_studio;
    EXPECT_EQ(studio->_layer_data_source_idx, 0);
    EXPECT_EQ(studio->_layers_order, (std::vector<std::string>{"Gold", "__base__"}));
    // Checked before the lookup, because `studio` is const and `[]` cannot add a missing key
    // there.
    ASSERT_TRUE(studio->_layer_data.contains("Gold"));
    EXPECT_EQ(studio->_layer_data["Gold"]["diffuse"], Json::array({255, 128, 0}));
    // The load closes the busy level it was handed.
    ASSERT_TRUE(wait_until([this] { return !w->_document_load_running(); }));
    EXPECT_EQ(w->busy().depth(), 0);
}

// The PDF exists but cannot be opened, unlike the missing one above. The rest of the restore is
// given up without a success box, while the products and the session path already set remain.
TEST_F(Sessions, ABrokenArtworkDropsTheRestoreAndItsBox) {
    const QString pdf = tmp.filePath("broken.pdf");
    // Starts with a PDF header but has no document behind it, so the failure comes from reading
    // the file and not from looking for it.
    write_bytes(pdf, "%PDF-1.7\nnot really a document");
    const QString path = tmp.filePath("broken.bksession");
    write_bytes(path, "{\"pdf_path\": " + write_json(pdf.toStdString()) +
                          ", \"assets\": [{\"name\": \"A\", \"obj_path\": \"\"}]}");
    w->_load_session_from_path(path);
    ASSERT_TRUE(wait_until([this] { return statuses.contains("PDF load failed"); }, 60000))
        << statuses.join("\n").toStdString();
    // Leaves time for a box that should not come; counting right after the failure message could
    // miss a late one.
    settle(600);
    EXPECT_EQ(count_boxes("Session Loaded"), 0);
    EXPECT_EQ(w->busy().depth(), 0);
    // A pending index left behind would still be waiting when the next document is loaded.
    EXPECT_FALSE(w->state()._session_pending_active_idx);
    EXPECT_EQ(w->products().size(), 1) << "the products stay restored";
    EXPECT_EQ(w->state()._session_file_path, QDir::cleanPath(path));
}

}  // namespace
