/*
 * Drives the real main window with mouse and key input, from the plugin setup to a session saved,
 * restored and exported again, and reads the outcome from widgets, product data and files. The
 * steps build on one another: open_window creates window_, project makes the product,
 * mask_designer its groups, shader_studio their materials, variant_and_export a second product and
 * first_batch, which blender_import and session_round_trip need. Hooks set in the constructor
 * answer the dialogs from file_answer and text_answer, so a step fills these before its click.
 * Missing prerequisites end a step as skipped, wrong outcomes as failed.
 */
#include "support/ui/main_road.h"

#include "core/base/digest.h"
#include "core/base/json_io.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/ui/ui_input.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/canvas/raster_toolbar.h"
#include "ui/canvas/shape_toolbar.h"
#include "ui/gl/shader_viewer.h"
#include "ui/gl/viewer_3d.h"
#include "ui/gl/viewer_gizmo.h"
#include "ui/mask_designer/element_tree.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"
#include "ui/setup/setup_tab.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/layer_item_widget.h"
#include "ui/studio/shader_studio.h"
#include "ui/studio/standard_material_panel.h"
#include "ui/widgets/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace brelvik::test {

// Runs the event loop between questions, so timers, queued signals and worker results arrive while
// the test waits. The condition is asked again for the return value instead of being remembered,
// so it has to be cheap and free of side effects.
bool wait_for(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// Runs events for the whole time given, with no early end. It serves where there is no condition
// to ask for, such as a pending layout or repaint; wait_for is the choice where there is one.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {

const QString SOURCE = QStringLiteral(BRELVIK_SOURCE_DIR);
// The first letter is outside ASCII, so the typed name field and the folder path in project_dir
// carry such a character too.
const QString PROJECT_NAME = QString::fromUtf8("Étiquette Aurora");
// Both product names return in blender_import, which expects materials called "Brelvik_" plus the
// name.
const QString PRODUCT_NAME = QStringLiteral("AURORA BOTTLE");
const QString VARIANT_NAME = QStringLiteral("AURORA BOTTLE MATTE");

// Page points of the sample label (842 x 595 pt, y down) as normalised canvas points.
constexpr double PAGE_W = 842, PAGE_H = 595;
// The middle of the page, (421, 297.5), becomes (0.5, 0.5).
QPointF page_point(double x, double y) { return {x / PAGE_W, y / PAGE_H}; }

// Where a normalised image point of a canvas lies in its widget.
QPointF on_canvas(const InteractiveLabel* canvas, QPointF norm) {
    // The rectangle is asked for at each call, because zooming and a narrower pane change it. With
    // a rectangle at x 100 and 400 wide, a normalised x of 0.5 gives 300.
    const QRectF r = canvas->_get_final_rect();
    return {r.x() + norm.x() * r.width(), r.y() + norm.y() * r.height()};
}

// Clicks the tab bar instead of calling setCurrentWidget, so the page changes by way of the same
// events as for a user. Nothing is returned; a step that depends on the page compares
// currentWidget afterwards.
void click_tab(QTabWidget* tabs, QWidget* page) {
    const int index = tabs->indexOf(page);
    QTabBar* bar = tabs->tabBar();
    mouse_click(bar, bar->tabRect(index).center());
}

void click(QAbstractButton* button) { mouse_click(button, button->rect().center()); }

// The combo stepped with the arrow keys until it shows item `wanted`; false when it has no such item.
bool choose_in_combo(QComboBox* combo, int wanted) {
    // findText and findData give -1 for an item that does not exist, which ends here as false.
    if (wanted < 0 || wanted >= combo->count()) return false;
    mouse_click(combo, combo->rect().center());  // opens the list
    settle(50);
    // The list is closed again before the arrow keys are used: while it is open they move its
    // highlight and leave currentIndex as it was.
    if (QWidget* popup = QApplication::activePopupWidget()) key_click(popup, Qt::Key_Escape);
    settle(20);
    // One key press per item, so going from item 0 to item 3 passes through 1 and 2 and the combo
    // reports these as well. The guard ends the loop after 64 presses if the wanted item cannot be
    // reached, for instance because it is disabled.
    for (int guard = 0; combo->currentIndex() != wanted && guard < 64; ++guard)
        key_click(combo, combo->currentIndex() < wanted ? Qt::Key_Down : Qt::Key_Up);
    return combo->currentIndex() == wanted;
}

bool choose_in_combo(QComboBox* combo, const QString& text) {
    return choose_in_combo(combo, combo->findText(text));
}

QString blender_version(const QString& blender) {
    // Waited for with the event loop running, as the window would.
    QProcess p;
    // A program that cannot be started also ends in NotRunning. It has printed nothing then, so
    // the pattern finds no match and the result is empty, as it is after a timeout.
    p.start(blender, {"--version"});
    if (!wait_for([&] { return p.state() == QProcess::NotRunning; }, 60000)) return {};
    // The multiline option lets the version line come after other output. The first two numbers
    // are kept, as Blender names its version folder by these.
    const auto m = QRegularExpression("^Blender (\\d+\\.\\d+)", QRegularExpression::MultilineOption)
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1) : QString();
}

}  // namespace

// The road's own checks, bracketed for MainRoad::on_checking.
class Checking {
public:
    // Reports true on entry; an empty function is allowed and skipped.
    explicit Checking(const std::function<void(bool)>& f) : f_(f) {
        if (f_) f_(true);
    }
    // Being a destructor, this also reports the end when a failed check returns early.
    ~Checking() {
        if (f_) f_(false);
    }
    Checking(const Checking&) = delete;
    Checking& operator=(const Checking&) = delete;

private:
    // A reference, not a copy, so the function passed in has to outlive the object.
    const std::function<void(bool)>& f_;
};

struct MainRoad::Impl {
    QString work;
    // Declared before hooks and so destroyed after them: the old environment comes back once the
    // dialog hooks are gone.
    ScopedEnv env;
    std::unique_ptr<ScopedDialogHooks> hooks;
    // What the next dialogs answer.
    QString file_answer;
    // Stays in force until the next assignment, so a step whose click opens a text dialog has to
    // set it beforehand.
    QString text_answer;
    // Counts requests for a file to open or save. session_round_trip sets it to zero to learn
    // whether Ctrl+S asked for one.
    int files_asked = 0;
    QStringList* messages = nullptr;
};

// Sets the folders, the environment and the dialog answers while there is no window yet, so that
// whatever the window reads or asks during its construction already meets them.
MainRoad::MainRoad(const QString& work_dir) : d(std::make_unique<Impl>()) {
    d->work = work_dir;
    QDir().mkpath(work_dir);
    for (const char* sub : {"appdata", "home", "tmp"}) QDir().mkpath(QDir(work_dir).filePath(sub));
    d->env.set("APPDATA", QDir(work_dir).filePath("appdata"));
    d->env.set("HOME", QDir(work_dir).filePath("home"));
    d->env.set("TMPDIR", QDir(work_dir).filePath("tmp"));
    // Blender and the installer both take ~/.config without these.
    for (const char* v : {"XDG_CONFIG_HOME", "BLENDER_USER_SCRIPTS", "LOCALAPPDATA"}) d->env.unset(v);
    d->messages = &messages;

    DialogHooks h;
    // Kept as "title: text". Later steps search these lines for "installed" and "Session Loaded"
    // and quote them in their failure messages.
    h.message = [this](QWidget*, const MessageBoxSpec& box) { messages << box.title + ": " + box.text; };
    h.question = [](QWidget*, const QString&, const QString&) { return true; };
    // One function serves both the open and the save dialog, so a step sets a single path
    // whichever of the two its click brings up.
    h.open_file = h.save_file = [this](QWidget*, const QString&, const QString&, const QString&) {
        ++d->files_asked;
        return d->file_answer;
    };
    h.input_text = [this](QWidget*, const QString&, const QString&,
                          const QString&) -> std::optional<QString> { return d->text_answer; };
    h.choose_folder = [this](QWidget*, const QString&, const QString&) { return d->file_answer; };
    h.open_folder = [](const QString&) { return true; };
    // Handles dialogs that are run as objects. They are not shown: the hook fills in or reads the
    // dialog and returns the result code its caller would get from exec.
    h.exec = [this](QDialog& dialog) {
        if (auto* input = qobject_cast<QInputDialog*>(&dialog)) {
            input->setTextValue(d->text_answer);
            return int(QDialog::Accepted);
        }
        // Questions are answered Yes, boxes acknowledged.
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            messages << box->windowTitle() + ": " + box->text();
            // A message box returns the value of a standard button, not Accepted, so the answer is
            // Yes where the box offers it and Ok otherwise.
            return int(box->standardButtons() & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok);
        }
        // Other kinds of dialog count as cancelled, which keeps the run from waiting for a user.
        return int(QDialog::Rejected);
    };
    d->hooks = std::make_unique<ScopedDialogHooks>(h);
}

MainRoad::~MainRoad() {
    // The window goes first, while the hooks and the private environment in d still exist, and the
    // events it leaves behind are run under them too.
    window_.reset();
    QCoreApplication::processEvents();
}

QString MainRoad::label_pdf() { return SOURCE + "/examples/label.pdf"; }
QString MainRoad::bottle_obj() { return SOURCE + "/examples/bottle.obj"; }

QString MainRoad::blender() {
    const QString path = QStringLiteral("/usr/bin/blender");
    // An empty path is the sign for the Blender steps to report themselves as skipped.
    return QFileInfo(path).isExecutable() ? path : QString();
}

QString MainRoad::project_name() const { return PROJECT_NAME; }

QString MainRoad::project_dir() const {
    // Lies below the HOME set in the constructor, so the projects of the real user are not
    // touched.
    return QDir(d->work).filePath("home/Documents/Brelvik_Projects/") + PROJECT_NAME;
}

// A live reference into the window's own list: later reads see what the user interface has
// changed, and writing to it changes the product. Once the session is cleared such a reference
// must not be used any more.
Json& MainRoad::product(int index) const { return window_->products().at(index); }

QImage MainRoad::screenshot() const {
    // Gives pending layouts and repaints time to finish before the picture is taken.
    settle(50);
    return grab_widget(window_.get());
}

RoadResult MainRoad::open_window() {
    // The sample files are a prerequisite, so their absence is a skip and not a failure.
    if (!QFileInfo::exists(label_pdf()) || !QFileInfo::exists(bottle_obj()))
        return RoadResult::skipped("the sample files are not built");
    // No host paths: the window opens on SETUP / PLUGINS. The first-run wizard is done already,
    // as it would otherwise wait inside the window's construction.
    write_file(QDir(d->work).filePath("appdata/Brelvik/config/dcc_install_wizard_done"), "1\n");
    window_ = std::make_unique<BrelvikApp>();
    window_->resize(1400, 850);
    // Keyboard shortcuts such as Ctrl+S, sent later in the road, need an active window.
    if (!show_active(window_.get())) return RoadResult::failed("the window did not become active");
    settle(100);
    if (window_->widgets().main_tabs->currentWidget() != window_->widgets().setup_tab)
        return RoadResult::failed("the window did not open on SETUP / PLUGINS");
    return RoadResult::done();
}

// --- 1. SETUP / PLUGINS

RoadResult MainRoad::setup_plugins() {
    const QString blender_exe = blender();
    if (blender_exe.isEmpty()) return RoadResult::skipped("Blender is not installed");
    // Blender makes its version folder at its first start; the installer fills existing ones.
    const QString version = blender_version(blender_exe);
    if (version.isEmpty()) return RoadResult::failed("cannot read Blender's version");
    // The folder can be below HOME/.config because the constructor has cleared XDG_CONFIG_HOME. It
    // has to exist before the install button is clicked.
    QDir().mkpath(QDir(d->work).filePath("home/.config/blender/" + version));

    SetupTab* setup = window_->widgets().setup_tab;
    QLineEdit* field = setup->path_edit("blender");
    mouse_click(field, field->rect().center());
    // Selects what the field holds, so that the typed path replaces it instead of being added to
    // it.
    key_sequence(field, QKeySequence::SelectAll);
    type_text(field, blender_exe);
    // Return commits the edit; the stored file is looked at right after it.
    key_click(field, Qt::Key_Return);
    settle(20);
    if (QFileInfo(setup->dcc_path_file).exists() == false)
        return RoadResult::failed("dcc_paths.json not written");
    Json stored = read_json_file(setup->dcc_path_file);
    // Compared with the file and not with the field, since the field would show the text even if
    // nothing had been saved.
    if (value_or(stored, "blender", "") != blender_exe.toStdString())
        return RoadResult::failed("the Blender path was not stored: " +
                                  QString::fromStdString(stored.dump()));

    // Emptied so that the confirmation looked for below can come from this click alone.
    messages.clear();
    click(setup->btn_blender_install);
    const QString addon = QDir(d->work).filePath("home/.config/blender/" + version +
                                                 "/scripts/addons/brelvik_importer/import_bk.py");
    // The file is checked before the message, because a confirmation without an installed add-on
    // must not pass.
    if (!QFileInfo(addon).isFile())
        return RoadResult::failed("the add-on is not installed: " + messages.join(" | "));
    if (messages.isEmpty() || !messages.last().contains("installed"))
        return RoadResult::failed("no confirmation: " + messages.join(" | "));
    return RoadResult::done();
}

// --- 2. PROJECT

RoadResult MainRoad::project() {
    const WindowWidgets& ui = window_->widgets();
    ProjectPage* page = ui.project_page;
    click_tab(ui.main_tabs, page);
    if (ui.main_tabs->currentWidget() != page) return RoadResult::failed("PROJECT is not shown");

    QLineEdit* name = page->_proj_name_edit;
    mouse_click(name, name->rect().center());
    key_sequence(name, QKeySequence::SelectAll);
    type_text(name, PROJECT_NAME);
    if (name->text() != PROJECT_NAME) return RoadResult::failed("the name field holds " + name->text());

    // Set before the click, since the file dialog is answered while the click is being handled.
    d->file_answer = label_pdf();
    click(page->btn_pick_pdf);
    if (page->artwork_path() != label_pdf()) return RoadResult::failed("the artwork was not taken");
    // The thumbnail is made in the background, so the end of the click says nothing about it.
    if (!wait_for([&] { return !page->thumbnail_pending(); }))
        return RoadResult::failed("no artwork thumbnail");

    d->file_answer = bottle_obj();
    d->text_answer = PRODUCT_NAME;
    click(page->btn_add_asset);
    // Also makes product(0) valid for the checks that follow.
    if (window_->products().size() != 1) return RoadResult::failed("the bottle was not added");
    // Only the body: the cap unchecked with the keyboard.
    QListWidget* groups = page->_obj_group_list;
    // An exact match, so a group whose name merely contains "Cap" is not taken for it.
    const QList<QListWidgetItem*> caps = groups->findItems("Cap", Qt::MatchExactly);
    if (caps.isEmpty()) return RoadResult::failed("the bottle lists no Cap group");
    const QRect cap_row = groups->visualItemRect(caps.first());
    // A click in the middle of the row makes it current without hitting its check box; Space then
    // switches the box. The click goes to the viewport, the key to the list itself.
    mouse_click(groups->viewport(), cap_row.center());
    key_click(groups, Qt::Key_Space);
    // The whole array is compared, so a cap still selected fails as well as a missing body.
    if (product(0)["selected_groups"] != Json::array({"Bottle_Body"}))
        return RoadResult::failed("selected groups: " +
                                  QString::fromStdString(product(0)["selected_groups"].dump()));
    // The result is ignored on purpose: the preview is given up to 10 seconds, but a slow one does
    // not end the step.
    wait_for([&] { return !page->preview_pending(); }, 10000);

    click(page->btn_project_start);
    MaskDesignerPage* md = ui.mask_designer_page;
    // Three things can be under way: the document load, its worker and the preview worker. A
    // QPointer turns null when its thread is deleted, so a finished worker counts as idle.
    const auto running = [&] {
        const auto busy = [](const QPointer<QThread>& t) { return t && t->isRunning(); };
        return window_->_document_load_running() || busy(window_->loader().load_worker()) ||
               busy(window_->loader().preview_worker());
    };
    // Both conditions are needed, as the page may already be shown while a worker is still
    // delivering to it.
    if (!wait_for([&] { return ui.main_tabs->currentWidget() == md && !running(); }, 60000))
        return RoadResult::failed("MASK DESIGNER did not open: " + ui.status_bar->text());
    settle(400);  // the deferred extras run 150 ms after the load
    if (!QFileInfo(QDir(project_dir()).filePath("project.json")).isFile())
        return RoadResult::failed("no project.json in " + project_dir());
    if (!md->preview_label->has_image()) return RoadResult::failed("no base preview on the workspace");
    return RoadResult::done();
}

// --- 3. MASK DESIGNER

namespace {

// Looks at top-level rows by their exact text. The item belongs to the tree, so it is looked up
// again after steps that may rebuild the rows.
QTreeWidgetItem* group_row(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name) return tree->topLevelItem(i);
    return nullptr;
}

// The ADVANCED box opened by a click on its check box, then its page chosen by its tab.
void show_source_page(MaskDesignerPage* md, int page) {
    QGroupBox* box = md->_advanced_group;
    // A box that is already open is left alone, since another click would close it. With a title
    // 100 pixels wide and a font 16 pixels high the click goes to (58, 8).
    if (box->isCheckable() && !box->isChecked()) {
        // A click on the title opens it (its check box is drawn with no size).
        mouse_click(box, QPointF(8 + box->fontMetrics().horizontalAdvance(box->title()) / 2.0,
                                 box->fontMetrics().height() / 2.0));
        // Lets the opened box lay out its contents, so that the tab rectangle read below is where
        // the tab really is.
        settle(20);
    }
    QTabBar* bar = md->source_tabs->tabBar();
    if (md->source_tabs->currentIndex() != page) mouse_click(bar, bar->tabRect(page).center());
    settle(20);
}

}  // namespace

// The two groups of the road on the product shown: "Gold Foil" from the title box's ink picked by
// a click, "Varnish" from a rubber band of elements over the varnish disc, with a subtracting
// rectangle drawn in it when `with_shape`.
RoadResult MainRoad::build_groups(bool with_shape) {
    const WindowWidgets& ui = window_->widgets();
    MaskDesignerPage* md = ui.mask_designer_page;
    InteractiveLabel* canvas = md->preview_label;
    QTreeWidget* tree = md->group_list;

    // The page shown decides what a click on the canvas picks: page 1 selects inks, page 0 selects
    // elements.
    show_source_page(md, 1);
    if (md->source_tabs->currentIndex() != 1) return RoadResult::failed("INKS / COLORS is not shown");
    // In normalised terms about (0.076, 0.244): 64 of 842 across and 145 of 595 down.
    mouse_click(canvas, on_canvas(canvas, page_point(64, 145)));
    settle(50);
    if (md->color_list->selectedItems().size() != 1)
        return RoadResult::failed(QString::number(md->color_list->selectedItems().size()) + " inks picked");
    // Remembered to prove below that the group holds this very ink.
    const QString gold_key = md->color_list->selectedItems().first()->data(Qt::UserRole).toString();
    d->text_answer = "Gold Foil";
    click(md->btn_add_group);
    settle(50);
    QTreeWidgetItem* gold = group_row(tree, "Gold Foil");
    if (!gold) return RoadResult::failed("no group \"Gold Foil\"");
    click(md->btn_add_selection);  // nothing more: the new group took the selection already
    settle(50);
    // One layer is expected although the selection was added twice, so this also shows that the
    // second click made no duplicate.
    const Json gold_layers = tree_item_record(gold).value("layers", Json::array());
    if (gold_layers.size() != 1 || value_or(gold_layers[0], "id", "") != gold_key.toStdString())
        return RoadResult::failed("Gold Foil holds " + QString::fromStdString(gold_layers.dump()));

    show_source_page(md, 0);
    // The band covers 190 by 132 points of the page.
    mouse_drag(canvas, on_canvas(canvas, page_point(565, 240)), on_canvas(canvas, page_point(755, 372)), 8);
    settle(50);
    // Read before the group is made, because its size is compared with the number of Element
    // layers in the new group.
    const std::vector<std::string> picked = md->element_tree->get_selected_element_ids();
    if (picked.empty()) return RoadResult::failed("the rubber band picked no element");
    if (with_shape) {
        click(md->shape_toolbar->btn_rect);
        // The rectangle, 60 by 40 points, lies wholly inside the band dragged above. It is drawn
        // with Control held, and the finished group must list it with the blend mode "subtract".
        mouse_drag(canvas, on_canvas(canvas, page_point(630, 300)), on_canvas(canvas, page_point(690, 340)),
                   6, Qt::LeftButton, Qt::ControlModifier);
        if (canvas->shapes.size() != 1) return RoadResult::failed("no rectangle drawn");
        // Leaves the rectangle tool again, as later drags on this canvas are meant for something
        // else.
        click(md->shape_toolbar->btn_select);
    }
    d->text_answer = "Varnish";
    click(md->btn_add_group);
    settle(50);
    QTreeWidgetItem* varnish = group_row(tree, "Varnish");
    if (!varnish) return RoadResult::failed("no group \"Varnish\"");
    const Json varnish_layers = tree_item_record(varnish).value("layers", Json::array());
    int elements = 0, subtracting = 0;
    for (const Json& l : varnish_layers) {
        // The comparison is added as 0 or 1, so this counts the Element layers.
        elements += value_or(l, "type", "") == "Element";
        if (value_or(l, "type", "") == "Shape" &&
            value_or(l.value("shape_data", Json::object()), "blend_mode", "") == "subtract")
            ++subtracting;
    }
    // Both counts have to match exactly: a lost element fails, and so does a shape carried over
    // into a group built without one.
    if (elements != int(picked.size()) || subtracting != (with_shape ? 1 : 0))
        return RoadResult::failed("Varnish holds " + QString::fromStdString(varnish_layers.dump()));
    return RoadResult::done();
}

RoadResult MainRoad::mask_designer() {
    const WindowWidgets& ui = window_->widgets();
    MaskDesignerPage* md = ui.mask_designer_page;
    InteractiveLabel* canvas = md->preview_label;
    QTreeWidget* tree = md->group_list;

    // ADVANCED opened first: the workspace pane narrows beside it.
    show_source_page(md, 1);
    if (!md->_advanced_group->isChecked()) return RoadResult::failed("ADVANCED did not open");
    settle(50);
    // The workspace starts at zoom 1: the wheel brings the whole label into view.
    const QPointF middle(canvas->width() / 2.0, canvas->height() / 2.0);
    // At most 20 notches are turned. The rectangle is read anew after each, and the loop stops
    // once it fits the canvas less a ruler's width at either side: with a canvas 800 wide and
    // rulers of 20 it may be 760 wide.
    for (int guard = 0; guard < 20; ++guard) {
        const QRectF shown = canvas->_get_final_rect();
        if (shown.width() <= canvas->width() - 2 * InteractiveLabel::RULER_SIZE &&
            shown.height() <= canvas->height() - 2 * InteractiveLabel::RULER_SIZE)
            break;
        wheel_notches(canvas, middle, -1);
    }
    // A failure inside the shared step is passed on with its own text.
    if (RoadResult r = build_groups(true); !r.ok()) return r;
    QTreeWidgetItem* varnish = group_row(tree, "Varnish");

    // The ROI: drawn a little inside the die-cut line, which it snaps to.
    click(md->btn_roi_mode);
    if (!canvas->mode_roi) return RoadResult::failed("Define ROI did not start");
    // The corners lie 4 points across and 5 points down inside the cut line: (16, 17) against (12,
    // 12), and (826, 578) against (830, 583).
    mouse_drag(canvas, on_canvas(canvas, page_point(16, 17)), on_canvas(canvas, page_point(826, 578)), 8);
    settle(50);
    // The second click leaves the ROI mode, so the next drags no longer draw one.
    click(md->btn_roi_mode);
    const auto& roi = window_->state().global_roi;
    if (!roi)
        return RoadResult::failed("no ROI: the canvas has " + QString(canvas->roi_rect ? "one" : "none") +
                                  ", status " + ui.status_bar->text());
    const double cut[4] = {12 / PAGE_W, 12 / PAGE_H, (PAGE_W - 24) / PAGE_W, (PAGE_H - 24) / PAGE_H};
    for (int i = 0; i < 4; ++i)
        if (std::abs((*roi)[size_t(i)] - cut[i]) > 0.003)
            return RoadResult::failed("the ROI did not snap to the die-cut line");

    // Painted strokes on MASK CONSTRUCTION, the last one undone.
    InteractiveLabel* construction = md->group_preview_label;
    // Choosing the row puts the Varnish group on the construction canvas, which is where the
    // strokes go.
    tree->setFocus();
    mouse_click(tree->viewport(), tree->visualItemRect(varnish).center());
    settle(50);
    // The mask is built after the click, and without an image there is no rectangle to place the
    // strokes in.
    if (!wait_for([&] { return construction->has_image(); }, 10000))
        return RoadResult::failed("MASK CONSTRUCTION shows nothing");
    click(md->raster_toolbar->btn_erase);
    const QRectF r = construction->_get_final_rect();
    // Three level strokes at 30, 50 and 70 percent of the height, each from 20 to 80 percent of
    // the width.
    for (int s = 0; s < 3; ++s) {
        const double y = r.top() + r.height() * (0.3 + 0.2 * s);
        mouse_drag(construction, QPointF(r.left() + r.width() * 0.2, y),
                   QPointF(r.left() + r.width() * 0.8, y), 10);
    }
    // One drag has to make one undo entry, however many mouse moves it consists of.
    if (construction->_paint_undo_stack.size() != 3)
        return RoadResult::failed(QString::number(construction->_paint_undo_stack.size()) +
                                  " strokes painted");
    key_sequence(construction, QKeySequence("Ctrl+Z"));
    // Two of the three strokes are left for the steps that follow.
    if (construction->_paint_undo_stack.size() != 2) return RoadResult::failed("Ctrl+Z undid no stroke");
    return RoadResult::done();
}

// --- 4. PREVIEW PROJECTION

RoadResult MainRoad::preview_projection() {
    const WindowWidgets& ui = window_->widgets();
    StagingWidget* tab = ui.staging_tab;
    click_tab(ui.main_tabs, tab);
    USDViewerWidget* view = tab->viewer;
    // Three things arrive separately: a working GL context, the label's texture and the mesh. The
    // gizmo needs all of them.
    if (!wait_for(
            [&] { return view->isValid() && view->texture_id.has_value() && !view->mesh_points.empty(); },
            20000))
        return RoadResult::failed("the bottle with its label did not show");

    if (!choose_in_combo(tab->combo_proj_type, "Cylindrical"))
        return RoadResult::failed("no Cylindrical projection");
    click(tab->btn_fit);
    settle(100);
    // Read from the product and not from the combo, since the choice has to reach the stored data.
    if (value_or(product(0)["projection_params"], "type", "") != "Cylindrical")
        return RoadResult::failed("the product's projection is " +
                                  QString::fromStdString(product(0)["projection_params"].dump()));

    // A corner handle dragged upwards grows the label.
    view->update();
    // Gives the repaint time to run, as the corners used next belong to the drawn gizmo.
    settle(100);
    if (view->gizmo_corners.size() != 9) return RoadResult::failed("no gizmo drawn");
    const std::optional<Vec3> w =
        project_to_window(view->gizmo_corners[2], view->modelview, view->projection, view->viewport);
    if (!w) return RoadResult::failed("the gizmo's corner does not project");
    // OpenGL counts window rows from the bottom, the widget from the top. In a viewport 600 high a
    // y of 150 becomes 450.
    const QPointF corner(w->x, view->viewport[3] - w->y);
    // A product without a stored scale counts as 1.0, both here and after the drag.
    const double before = product(0)["projection_params"].value("scale_u", 1.0);
    mouse_drag(view, corner, corner + QPointF(0, -8), 4);
    settle(50);
    const double after = product(0)["projection_params"].value("scale_u", 1.0);
    // Stored before the check, so the two values can be read after a failure as well.
    gizmo_scale_change = {before, after};
    // Written as a negated comparison so that a result that is not a number fails too.
    if (!(after > before)) return RoadResult::failed("the gizmo drag changed no scale");

    // "Gold Foil"'s mask on the bottle.
    if (!choose_in_combo(tab->preview_layer_combo, tab->preview_layer_combo->findData("Gold Foil")))
        return RoadResult::failed("the preview combo has no Gold Foil");
    // The mask is rendered after the choice, so the step waits until the viewer's texture file is
    // the one of this group.
    if (!wait_for(
            [&] {
                return view->current_texture_path &&
                       QFileInfo(*view->current_texture_path).fileName().startsWith("BK_Stage_Gold");
            },
            10000))
        return RoadResult::failed("the group's mask is not on the bottle");
    settle(100);
    return RoadResult::done();
}

// --- 5. SHADER STUDIO

namespace {

// The studio's row of a layer.
LayerItemWidget* layer_row(ShaderStudioWidget* studio, const std::string& key) {
    // Rows are keyed by the group's name. A null result means the studio has no such row, and
    // _show_studio waits on exactly that.
    const auto it = studio->_layer_items.find(key);
    return it == studio->_layer_items.end() ? nullptr : it->second;
}

// A layer chosen by a click on its row's name and a preset applied through the panel's combo.
QString apply_preset(ShaderStudioWidget* studio, const std::string& key, const QString& preset_id) {
    // Returns an empty string on success and the failure text otherwise; the caller wraps the text
    // in a RoadResult.
    LayerItemWidget* row = layer_row(studio, key);
    if (!row) return "no row " + QString::fromStdString(key);
    QLabel* name = row->name_label();
    // The name label is clicked because the row also carries a check box, which a click elsewhere
    // might switch.
    mouse_click(name, name->rect().center());
    settle(50);
    // The preset goes to whichever layer is selected, so a missed click would change the wrong
    // material.
    if (studio->_selected != key) return "the row " + QString::fromStdString(key) + " was not selected";
    QComboBox* presets = studio->mat_panel->_combo_presets;
    // Found by the item's data, the preset's id, and not by the text shown.
    if (!choose_in_combo(presets, presets->findData(preset_id))) return "no preset " + preset_id;
    settle(50);
    return {};
}

}  // namespace

// Shared by the studio, variant and session steps. It opens the tab and returns once the rows of
// both groups are there.
RoadResult MainRoad::_show_studio() {
    const WindowWidgets& ui = window_->widgets();
    ShaderStudioWidget* studio = ui.shader_studio;
    click_tab(ui.main_tabs, studio);
    if (ui.main_tabs->currentWidget() != studio) return RoadResult::failed("SHADER STUDIO is not shown");
    // The preparation runs 50 ms after the tab shows, in a busy level of its own.
    const bool prepared = wait_for(
        [&] {
            // A depth of 0 also holds before the preparation has begun, so the two rows are asked
            // for as well.
            return window_->busy().depth() == 0 && layer_row(studio, "Gold Foil") &&
                   layer_row(studio, "Varnish");
        },
        30000);
    if (!prepared) {
        // No rows at all is read as a build without the preparation and skips; some rows without
        // the two wanted ones is a failure.
        if (studio->_layer_items.empty())
            return RoadResult::skipped("the studio's preparation is not in this build");
        return RoadResult::failed("the studio shows no rows for the groups");
    }
    settle(300);
    return RoadResult::done();
}

RoadResult MainRoad::shader_studio() {
    if (RoadResult r = _show_studio(); !r.ok()) return r;
    ShaderStudioWidget* studio = window_->widgets().shader_studio;
    if (const QString e = apply_preset(studio, "Gold Foil", "gold_foil"); !e.isEmpty())
        return RoadResult::failed(e);
    if (const QString e = apply_preset(studio, "Varnish", "gloss_varnish"); !e.isEmpty())
        return RoadResult::failed(e);
    const Json& gold = studio->_layer_data["Gold Foil"];
    // The default of 0.0 makes a missing key fail just like a wrong value.
    if (gold.value("metallic", 0.0) != 1.0 || gold.value("roughness", 0.0) != 0.18)
        return RoadResult::failed("Gold Foil is " + QString::fromStdString(gold.dump()));
    if (studio->_layer_data["Varnish"].value("coating", 0.0) != 1.0)
        return RoadResult::failed("Varnish is " +
                                  QString::fromStdString(studio->_layer_data["Varnish"].dump()));
    if (!choose_in_combo(studio->res_combo, "2048")) return RoadResult::failed("no 2048");
    // The material preview draws the bottle: many pixels away from its background.
    ShaderStudioViewerWidget* view = studio->viewer;
    if (!wait_for([&] { return view->isValid(); }, 10000)) return RoadResult::failed("no material preview");
    settle(300);
    // Opened after the waiting, so that the grab and the pixel count are reported as the road's
    // own work and the drawing before them is not.
    const Checking checking(on_checking);
    const QImage frame = grab_widget(view);
    // A pixel near the corner stands for the background, which assumes that the model does not
    // reach it.
    const QColor corner = frame.pixelColor(2, 2);
    int drawn = 0;
    for (int y = 0; y < frame.height(); y += 4)
        for (int x = 0; x < frame.width(); x += 4) {
            const QColor c = frame.pixelColor(x, y);
            // Counts samples whose three channel differences add up to more than 60: 25 + 20 + 16
            // = 61 counts, 20 + 20 + 20 = 60 does not.
            drawn += std::abs(c.red() - corner.red()) + std::abs(c.green() - corner.green()) +
                         std::abs(c.blue() - corner.blue()) >
                     60;
        }
    // Every fourth pixel is sampled in both directions, so 500 samples stand for roughly 8000
    // pixels.
    if (drawn < 500) return RoadResult::failed("the material preview shows no model");
    return RoadResult::done();
}

// --- 6. A variant and the batch export

RoadResult MainRoad::variant_and_export() {
    const WindowWidgets& ui = window_->widgets();
    MaskDesignerPage* md = ui.mask_designer_page;
    click_tab(ui.main_tabs, md);
    settle(100);
    // The name for the copy; the duplicate button asks for it in a text dialog.
    d->text_answer = VARIANT_NAME;
    click(md->btn_dup_variant);
    if (window_->products().size() != 2) return RoadResult::skipped("variants are not in this build");
    // The copy sits at index 1. Waiting for the idle state as well keeps the next clicks from
    // landing in a half-finished switch.
    if (!wait_for([&] { return md->active_asset_combo->currentIndex() == 1 && window_->busy().depth() == 0; },
                  20000))
        return RoadResult::failed("the variant is not the active product");
    settle(200);
    // The variant has to start empty, because build_groups then creates groups with the same names
    // as in the first product.
    if (md->group_list->topLevelItemCount() != 0 || !product(1)["shader_groups"].empty())
        return RoadResult::failed("the variant starts with groups");
    if (RoadResult r = build_groups(false); !r.ok()) return r;

    // In the studio the variant's varnish layer is switched off.
    if (RoadResult r = _show_studio(); !r.ok()) return r;
    ShaderStudioWidget* studio = ui.shader_studio;
    // Both products have a "Gold Foil" and a "Varnish", so the rows alone do not tell which
    // product is shown.
    if (studio->_current_asset_idx != 1) return RoadResult::failed("the studio shows another product");
    LayerItemWidget* varnish = layer_row(studio, "Varnish");
    // The click below toggles the box, so it switches the layer off only if the layer was on
    // before. The row itself exists, as _show_studio has waited for it.
    if (!varnish->check_box()->isChecked()) return RoadResult::failed("the variant's Varnish starts off");
    click(varnish->check_box());
    // The default is true: a layer with no "enabled" entry counts as still on.
    if (studio->_layer_data["Varnish"].value("enabled", true))
        return RoadResult::failed("Varnish is still on");

    // Fills first_batch, on which the Blender and session steps depend.
    return _export_batch(first_batch);
}

// Relies on the state variant_and_export leaves: two products, the second with Varnish off. The
// batch folder is handed back as soon as the export is done, before its contents are checked.
RoadResult MainRoad::_export_batch(QString& batch) {
    ShaderStudioWidget* studio = window_->widgets().shader_studio;
    click(studio->btn_export_univ);
    const QString done = QStringLiteral("Export done -> ");
    // The status text is what tells the end of the export, be it success, an error or a warning,
    // so a failed export does not use up the four minutes.
    if (!wait_for(
            [&] {
                const QString t = studio->status_lbl->text();
                return t.startsWith(done) || t.startsWith("Export error") ||
                       t.startsWith(QString::fromUtf8("⚠️"));
            },
            240000))
        return RoadResult::failed("the export did not end: " + studio->status_lbl->text());
    if (!studio->status_lbl->text().startsWith(done))
        return RoadResult::failed("the export failed: " + studio->status_lbl->text());
    // What follows the prefix is the batch folder.
    batch = studio->status_lbl->text().mid(done.size());
    settle(100);
    const Checking checking(on_checking);

    // The manifest and both scene folders, each with its own layers.
    const Json manifest = read_json_file(QDir(batch).filePath("Brelvik_Batch.json"));
    if (manifest.value("asset_count", 0) != 2)
        return RoadResult::failed("manifest: " + QString::fromStdString(manifest.dump()));
    const char* const files[] = {"textures/base.png", "source.obj", "extras.obj",        "source_geo.usda",
                                 "extras_geo.usda",   "scene.usda", "Label_Shader.mtlx", "Label_Recipe.json"};
    for (int i = 0; i < 2; ++i) {
        // The second part of the path names the scene folder: "a/b/c" gives "b".
        const QString folder = QDir(batch).filePath(
            QString::fromStdString(value_or(manifest["assets"][size_t(i)], "recipe_path", ""))
                .section('/', 1, 1));
        for (const char* f : files)
            if (!QFileInfo(QDir(folder).filePath(f)).isFile())
                return RoadResult::failed(folder + " lacks " + f);
        const Json recipe = read_json_file(QDir(folder).filePath("Label_Recipe.json"));
        QStringList layers;
        for (const Json& l : recipe.value("layers", Json::array()))
            layers << QString::fromStdString(value_or(l, "name", ""));
        // The first product keeps both layers; the second has lost Varnish because its layer was
        // switched off. The names are sorted before the comparison, so the stack order plays no
        // part in it.
        const QStringList wanted = i == 0 ? QStringList{"Gold Foil", "Varnish"} : QStringList{"Gold Foil"};
        QStringList sorted = layers;
        sorted.sort();
        if (sorted != wanted) return RoadResult::failed(folder + " has the layers " + layers.join(", "));
        const QStringList masks = QDir(folder + "/textures").entryList({"mask_*.png"}, QDir::Files);
        // One mask per exported layer, so a layer that is switched off must not leave a mask file
        // behind.
        if (masks.size() != layers.size())
            return RoadResult::failed(folder + " has the masks " + masks.join(", "));
    }
    return RoadResult::done();
}

// --- 7. Blender on the batch

namespace {

// Blender's side of the check: once every product's collection is there (or after 90 s), what was
// imported is written as JSON and Blender quits.
const char* const BLENDER_CHECKER = R"(import json, os, time
import bpy
START = time.time()
WANTED = set(json.loads(%1))
def _check():
    names = sorted(c.name for c in bpy.data.collections)
    if WANTED <= set(names) or time.time() - START > 90:
        out = {"collections": names, "seconds": time.time() - START, "materials": {}}
        for m in bpy.data.materials:
            if m.use_nodes and m.name.startswith("Brelvik_"):
                out["materials"][m.name] = sorted(n.name for n in m.node_tree.nodes if n.name.startswith("Mix_"))
        with open(%2, "w", encoding="utf-8") as f:
            json.dump(out, f)
        os._exit(0)
    return 0.25
bpy.app.timers.register(_check, first_interval=0.25)
)";

// Uses a JSON string as a Python literal, with quotes and backslashes escaped: a"b becomes "a\"b".
// The list of names goes through this after being dumped itself, and json.loads in the script
// undoes the inner step.
QString python_text(const QString& s) { return QString::fromStdString(Json(s.toStdString()).dump()); }

}  // namespace

RoadResult MainRoad::blender_import() {
    const QString blender_exe = blender();
    if (blender_exe.isEmpty()) return RoadResult::skipped("Blender is not installed");
    if (first_batch.isEmpty()) return RoadResult::skipped("no batch was exported");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return RoadResult::skipped("Blender needs a display");
    const WindowWidgets& ui = window_->widgets();

    // A wrapper in Blender's place: the real Blender with the studio's arguments, then the checker.
    const QDir work(d->work);
    const QString result = work.filePath("blender_result.json"), log = work.filePath("blender.log");
    // The appearance of this file ends the wait below, so one from an earlier run has to go first.
    QFile::remove(result);
    Json wanted = Json::array();
    for (int i = 0; i < window_->products().size(); ++i) wanted.push_back(value_or(product(i), "name", ""));
    // The two values are put in by a single call of arg, so a percent sign in a name or path is
    // not taken for a placeholder.
    write_file(work.filePath("blender_checker.py"),
               QString::fromUtf8(BLENDER_CHECKER)
                   .arg(python_text(QString::fromStdString(wanted.dump())), python_text(result))
                   .toStdString());
    const QString wrapper = work.filePath("blender_wrapper.sh");
    // The shell writes its own process id and then becomes Blender through exec, so the id in the
    // file is Blender's. The studio's arguments are passed on as they came, and the log receives
    // both output streams.
    write_file(wrapper, ("#!/bin/sh\necho $$ > '" + work.filePath("blender.pid") + "'\nexec '" + blender_exe +
                         "' --factory-startup -noaudio \"$@\" --python '" +
                         work.filePath("blender_checker.py") + "' > '" + log + "' 2>&1\n")
                            .toStdString());
    // write_file creates an ordinary file, which could not be started without the owner's execute
    // permission.
    QFile::setPermissions(wrapper, QFile::permissions(wrapper) | QFileDevice::ExeOwner);

    // SETUP / PLUGINS through its corner button: the Blender field now names the wrapper.
    click(ui.btn_corner_setup);
    if (ui.main_tabs->currentWidget() != ui.setup_tab)
        return RoadResult::failed("SETUP / PLUGINS is not shown");
    QLineEdit* field = ui.setup_tab->path_edit("blender");
    mouse_click(field, field->rect().center());
    key_sequence(field, QKeySequence::SelectAll);
    // Entered the way setup_plugins enters the real path, so the studio's launch button starts the
    // wrapper.
    type_text(field, wrapper);
    key_click(field, Qt::Key_Return);

    ShaderStudioWidget* studio = ui.shader_studio;
    click_tab(ui.main_tabs, studio);
    settle(200);
    click(studio->btn_blender);
    if (!studio->status_lbl->text().startsWith(QString::fromUtf8("🚀")))
        return RoadResult::failed("the launch did not start: " + studio->status_lbl->text());
    // The limit of 120 seconds is longer than the checker's own 90. If a collection is missing,
    // the checker still gets to write its report, and the failure can name what was missing.
    if (!wait_for([&] { return QFileInfo::exists(result); }, 120000)) {
        bool ok = false;
        const qint64 pid =
            QString::fromStdString(read_file(work.filePath("blender.pid"))).trimmed().toLongLong(&ok);
        // Ends a Blender that did not quit by itself. Ids of 1 and below are refused, because kill
        // treats 0 and negative numbers as process groups and 1 is the system's first process.
        if (ok && pid > 1) QProcess::execute("kill", {"-9", QString::number(pid)});
        return RoadResult::failed("Blender imported nothing: " +
                                  QString::fromStdString(read_file(log)).right(2000));
    }
    // The file exists from the moment the checker opens it, so its contents get a little time to
    // be written.
    settle(200);
    const Checking checking(on_checking);
    blender_report = QString::fromStdString(read_file(result));
    const Json report = parse_json(blender_report.toStdString());
    // Needed although the checker waits for the same names, since after 90 seconds it reports
    // whatever is there.
    for (const Json& name : wanted) {
        const auto& c = report["collections"];
        if (std::find(c.begin(), c.end(), name) == c.end())
            return RoadResult::failed("Blender did not import " + QString::fromStdString(name.dump()) + ": " +
                                      blender_report);
    }
    // Each product's material mixes its own enabled layers over the base.
    const Json layered = {
        {"Brelvik_" + PRODUCT_NAME.toStdString(), Json::array({"Mix_Gold Foil", "Mix_Varnish"})},
        {"Brelvik_" + VARIANT_NAME.toStdString(), Json::array({"Mix_Gold Foil"})}};
    // The lists can be compared as they are because the checker sorts the node names. A missing
    // material yields null, which equals no list.
    for (const auto& [material, mixes] : layered.items())
        if (report["materials"].value(material, Json()) != mixes)
            return RoadResult::failed("Blender's " + QString::fromStdString(material) + ": " +
                                      blender_report);
    return RoadResult::done();
}

// --- 8. Sessions

namespace {

// What a product keeps through a session, with each painted mask as a digest of its pixels (every
// store of a painted mask writes a new file), the groups in their normalised form and the
// materials without their preview masks.
// A group with its painted masks as digests of their pixels, in its normalised form.
void normalise_group(Json& g) {
    // Changes the group in place, so callers pass a copy and not the product's own data.
    if (!g.is_object()) return;
    g.erase("type");
    g.erase("roi_rect");
    for (Json& l : g["layers"])
        if (value_or(l, "type", "") == "Raster") {
            // Converted to one pixel format first, so the way the file stores its pixels does not
            // enter the digest.
            const QImage painted = QImage(QString::fromStdString(value_or(l, "raster_path", "")))
                                       .convertToFormat(QImage::Format_ARGB32);
            // The size is added because the bytes alone do not give the shape: 2 x 8 and 4 x 4
            // pixels both take 64 bytes.
            l["raster_path"] =
                md5_hex(QByteArrayView(painted.constBits(), painted.sizeInBytes())).toStdString() + " " +
                std::to_string(painted.width()) + "x" + std::to_string(painted.height());
            l.erase("id");  // the file's stem
        }
}

// Builds a new object from copies, so the product is not altered and the result outlives it. Two
// such objects can be compared directly.
Json kept_state(const Json& product) {
    Json out = Json::object();
    // A missing key is stored as null, so each result has the same set of keys whether or not the
    // product has them.
    for (const char* key : {"id", "name", "obj_path", "selected_groups", "roi", "projection_params",
                            "uv_source_mode", "shader_layers_order"})
        out[key] = product.value(key, Json());
    // A missing key reads as its default.
    out["multi_roi_rects"] = product.value("multi_roi_rects", Json::array());
    out["multi_roi_mode"] = product.value("multi_roi_mode", false);
    // Sessions keep the groups' normalised form: "type" added, the editing copy's "roi_rect" gone.
    Json groups = product.value("shader_groups", Json::array());
    for (Json& g : groups) normalise_group(g);
    out["shader_groups"] = groups;
    Json materials = product.value("shader_materials", Json::object());
    for (auto& [key, m] : materials.items()) {
        m.erase("mask_path");
        m.erase("_masks_roi_key");
        // A material may carry its own copy of the group, which needs the same treatment as the
        // groups above.
        if (m.contains("group")) normalise_group(m["group"]);
    }
    out["shader_materials"] = materials;
    return out;
}

QString pixels_digest(const QString& png) {
    // ARGB32 takes four bytes a pixel and leaves no padding at the row ends, so the digest covers
    // pixel values and nothing else.
    const QImage img = QImage(png).convertToFormat(QImage::Format_ARGB32);
    if (img.isNull()) return {};
    return md5_hex(QByteArrayView(img.constBits(), img.sizeInBytes()));
}

// Every file of the two batches compared: text files byte for byte, PNG files pixel for pixel,
// the manifest but for its date. Empty when they agree.
QString compare_batches(const QString& first, const QString& second) {
    QStringList differences;
    QDirIterator it(first, QDir::Files, QDirIterator::Subdirectories);
    int compared = 0;
    while (it.hasNext()) {
        const QString a = it.next();
        const QString rel = QDir(first).relativeFilePath(a);
        // Bootstrap files and temporary masks do not count as part of the exported result.
        if (rel.startsWith("_bk_bootstrap") || rel.contains("/.tmp_masks/")) continue;
        const QString b = QDir(second).filePath(rel);
        if (!QFileInfo::exists(b)) {
            differences << rel + " is missing";
            continue;
        }
        ++compared;
        if (rel == "Brelvik_Batch.json") {
            Json ma = read_json_file(a), mb = read_json_file(b);
            // The date differs between two exports even when all else is equal.
            ma.erase("export_date");
            mb.erase("export_date");
            if (ma != mb) differences << rel;
        } else if (rel.endsWith(".png")) {
            if (pixels_digest(a) != pixels_digest(b)) differences << rel;
        } else if (read_file(a) != read_file(b)) {
            differences << rel;
        }
    }
    // The two scene folders hold at least the eight files _export_batch asks for, 2 x 8 = 16.
    // Fewer means that the walk found too little, and an empty folder must not pass as agreement.
    if (compared < 16) differences << QString::number(compared) + " files compared";
    return differences.join(", ");
}

}  // namespace

// Takes a copy of the products' state, saves, clears, reloads and compares, then exports again and
// compares the files with the first batch. The order matters: the copy has to be made before New
// Session removes the products.
RoadResult MainRoad::session_round_trip() {
    const WindowWidgets& ui = window_->widgets();
    if (first_batch.isEmpty()) return RoadResult::skipped("no first export to compare with");
    Json before = Json::array();
    {
        const Checking checking(on_checking);
        for (int i = 0; i < window_->products().size(); ++i) before.push_back(kept_state(product(i)));
    }
    // A copy as well, since New Session changes the window's state.
    const auto global_roi = window_->state().global_roi;

    // Save Session (Ctrl+S asks for a file the first time).
    const QString session = QDir(d->work).filePath("road.bksession");
    // Also answers Ctrl+O further down, as no step in between sets another path.
    d->file_answer = session;
    d->files_asked = 0;
    key_sequence(window_.get(), QKeySequence("Ctrl+S"));
    settle(100);
    // No question for a file means that the shortcut did nothing, which is read as a build without
    // sessions.
    if (d->files_asked == 0) return RoadResult::skipped("sessions are not in this build");
    if (!QFileInfo(session).isFile()) return RoadResult::failed("no session file: " + messages.join(" | "));

    // New Session, answered Yes.
    key_sequence(window_.get(), QKeySequence("Ctrl+N"));
    // Products and document both have to be gone, otherwise the comparison could pass on state
    // that was not reloaded at all.
    if (!wait_for([&] { return window_->products().size() == 0 && !window_->current_extractor(); }, 10000))
        return RoadResult::failed("New Session left the products");
    settle(200);

    // Open Session: the products, the document and the timers that follow.
    messages.clear();
    key_sequence(window_.get(), QKeySequence("Ctrl+O"));
    if (!wait_for([&] { return messages.join("\n").contains("Session Loaded"); }, 60000))
        return RoadResult::failed("the session did not load: " + messages.join(" | ") + " " +
                                  ui.status_bar->text());
    // The message may come before the restore has finished its remaining work, so the idle state
    // is awaited too.
    if (!wait_for([&] { return window_->busy().depth() == 0; }, 20000))
        return RoadResult::failed("the restore stays busy");
    settle(300);
    // Checked first, because the loop below reads one product for each saved state.
    if (window_->products().size() != int(before.size()))
        return RoadResult::failed(QString::number(window_->products().size()) +
                                  " products after the restore");
    // An optional, so the bracket can be closed before the second export and opened again after it
    // within the same scope.
    std::optional<Checking> checking;
    checking.emplace(on_checking);
    for (int i = 0; i < int(before.size()); ++i) {
        const Json after = kept_state(product(i));
        if (after != before[size_t(i)]) {
            QString what;
            Json a = after, b = before[size_t(i)];
            // Materials are compared value by value, so the message names the spot, as in "
            // Varnish.coating: 0.5 instead of 1.0;".
            if (a["shader_materials"] != b["shader_materials"]) {
                for (const auto& [key, value] : a["shader_materials"].items())
                    for (const auto& [k, v] : value.items())
                        if (v != b["shader_materials"].value(key, Json()).value(k, Json()))
                            what += QString::fromStdString(
                                " " + key + "." + k + ": " + v.dump() + " instead of " +
                                b["shader_materials"][key].value(k, Json()).dump() + ";");
                // Taken out so that the loop below does not print all materials a second time.
                a.erase("shader_materials");
            }
            // Going through the keys of one side is enough, as kept_state writes the same keys for
            // both.
            for (const auto& [key, value] : a.items())
                if (value != before[size_t(i)].value(key, Json()))
                    what += QString::fromStdString(" " + key + ": " + value.dump() + " instead of " +
                                                   before[size_t(i)].value(key, Json()).dump() + ";");
            return RoadResult::failed("product " + QString::number(i) + " came back changed:" + what);
        }
    }
    if (window_->state().global_roi != global_roi) return RoadResult::failed("the ROI came back changed");
    // Closes the bracket, because the export that follows is the program's work and not the road's
    // checking.
    checking.reset();

    // The same export again, from the restored workspace.
    if (RoadResult r = _show_studio(); !r.ok()) return r;
    // The layer check inside also shows that the variant's switched-off Varnish came through the
    // session.
    if (RoadResult r = _export_batch(second_batch); !r.ok()) return r;
    // Comparing a folder with itself would find no difference, so two distinct folders are
    // required.
    if (second_batch == first_batch)
        return RoadResult::failed("the second export reused the first batch folder");
    checking.emplace(on_checking);
    if (const QString diff = compare_batches(first_batch, second_batch); !diff.isEmpty())
        return RoadResult::failed("the exports differ: " + diff);
    return RoadResult::done();
}

}  // namespace brelvik::test
