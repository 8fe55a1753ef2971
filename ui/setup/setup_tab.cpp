/*
 * Builds the page where the user sets the host programs' executable paths and starts the plug-in
 * installs, and carries out the actions behind its buttons. The constructor works out the folders,
 * loads the saved paths and then builds the groups, since the path fields take their first text
 * from dcc_paths. A typed or browsed path goes through _commit_path into dcc_paths and from there
 * to the JSON file. The install handlers call the installer and show its result in a message box
 * or, for Houdini, in a dialog that also gets the shelf script.
 */
#include "ui/setup/setup_tab.h"

#include "core/base/app_preferences.h"
#include "core/base/console.h"
#include "core/base/user_paths.h"
#include "core/hosts/dcc_paths.h"
#include "core/hosts/dcc_plugin_installer.h"
#include "ui/setup/houdini_install_dialog.h"
#include "ui/widgets/dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// One row of the paths group, holding what differs between the hosts. _build_paths_group turns
// each entry of HOST_ROWS into a label, a field and a browse button, so a host is added in the
// table and not in the layout code.
struct HostRow {
    // Serves as the key in dcc_paths, path_edits and browse_buttons, as the end of the widgets'
    // object names and as a word in the file dialog's title. After a change here the field would
    // no longer show a path saved under the old key.
    const char* key;
    const char* label;
    const char* color;
    const char* placeholder;
};

// The placeholders show the Windows install locations the hosts are best known by.
const HostRow HOST_ROWS[] = {
    {"blender", "Blender (.exe):", "#00A3FF",
     "C:\\Program Files\\Blender Foundation\\Blender 4.0\\blender.exe"},
    {"c4d", "Cinema 4D (.exe):", "#B000FF", "C:\\Program Files\\Maxon Cinema 4D 2024\\Cinema 4D.exe"},
    {"houdini", "Houdini (.exe):", "#FF8C00",
     "C:\\Program Files\\Side Effects Software\\Houdini 21.0.596\\bin\\houdinifx.exe"},
};

// "*.exe" alone would hide every executable on systems whose programs carry no extension.
#ifdef _WIN32
const char* const EXECUTABLE_FILTER = "Executables (*.exe);;All Files (*)";
#else
// A Qt file dialog starts on the first filter of its list, so the order decides what the user sees
// before touching the filter.
const char* const EXECUTABLE_FILTER = "All Files (*);;Executables (*.exe)";
#endif

// Makes a styled group box with an empty vertical layout already set. Several _build_ methods
// fetch that layout with box->layout() and cast it statically to QVBoxLayout, so another layout
// class here would break them without a compile error. A min_height of 0 leaves the height to Qt's
// defaults.
QGroupBox* make_group(QWidget* parent, const QString& title, const QString& border,
                      const QString& title_color, const QString& background, int min_height) {
    auto* box = new QGroupBox(title, parent);
    // %1 is the background, %2 the border and %3 the title colour: the numbers follow the arg()
    // call below, not the order of the parameters. The 12px top margin gives the title its room,
    // as the title is positioned in the margin area.
    box->setStyleSheet(QString(R"(
QGroupBox { background-color: %1; border: 2px solid %2; border-radius: 8px; margin-top: 12px;
            font-size: 16px; font-weight: bold; color: %3; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 16px; padding: 0 6px; }
)")
                           .arg(background, border, title_color));
    auto* layout = new QVBoxLayout(box);
    // The larger top margin keeps the first widget clear of the title.
    layout->setContentsMargins(20, 30, 20, 20);
    layout->setSpacing(10);
    if (min_height > 0) {
        box->setMinimumHeight(min_height);
        // With a fixed vertical policy the box takes the height its contents ask for, but at least
        // min_height, and does not stretch on a tall page.
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    return box;
}

QLabel* make_text(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    // Without wrapping, the longest line of an explanation would dictate the minimum width of the
    // page.
    label->setWordWrap(true);
    label->setStyleSheet("color: #CCC; font-size: 13px; background: transparent;");
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* name, const QString& background,
                         const QString& border, int min_height) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumHeight(min_height);
    b->setCursor(Qt::PointingHandCursor);
    // A pressed button is normally hovered too, and the two rules then work together: one turns
    // the border white, the other darkens the background.
    b->setStyleSheet(QString(R"(
QPushButton { background-color: %1; color: white; border: 1px solid %2; border-radius: 6px;
              padding: 8px 18px; font-size: 13px; font-weight: bold; }
QPushButton:hover { border: 1px solid white; }
QPushButton:pressed { background-color: #111; }
)")
                         .arg(background, border));
    return b;
}

// The row joins the box's layout while still empty, which gives it an owner at once. Callers add
// their buttons and finish with addStretch(), so the buttons stay on the left at their natural
// width.
QHBoxLayout* button_row(QVBoxLayout* into) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    into->addLayout(row);
    return row;
}

// Puts the paths below the message, one per line after a blank line: "Done" with the paths A and B
// gives "Done", an empty line, "A", "B". Without paths the message stands alone, with no trailing
// blank lines.
QString result_text(const InstallTargetResult& r) {
    QString text = r.message;
    if (!r.paths.isEmpty()) text += "\n\n" + r.paths.join('\n');
    return text;
}

void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              bool selectable = false) {
    // The values in braces are matched by position to the structure show_message takes, so the two
    // must be changed together.
    show_message(parent, {icon, title, text, selectable, setup_message_box_style_sheet()});
}

}  // namespace

// Stands outside the unnamed namespace because setup_tab.h declares it for other files to use.
QString setup_message_box_style_sheet() {
    return QStringLiteral(R"(
QMessageBox { background-color: #2b2b2b; }
QMessageBox QLabel { color: white; font-size: 13px; }
QMessageBox QPushButton { background-color: #00A3FF; color: white; font-weight: bold; border: none;
                          border-radius: 4px; padding: 6px 18px; min-width: 72px; }
)");
}

// Members are initialised in the order the class declares them, so config_dir must stay declared
// before dcc_path_file, which is built from it. dcc_paths starts from the defaults, on which
// load_dcc_paths then merges the file if there is one.
SetupTab::SetupTab(QWidget* parent)
    : QWidget(parent),
      app_root(default_app_root()),
      base_dir(resolve_bundled_root(default_app_root())),
      config_dir(brelvik_config_dir()),
      dcc_path_file(QDir(config_dir).filePath("dcc_paths.json")),
      dcc_paths(default_dcc_paths()) {
    setObjectName("setup_tab");
    // Has to come before _build_paths_group, which reads dcc_paths for the fields. path_edits is
    // still empty at this point, so the refresh loop inside this call has nothing to do.
    load_dcc_paths();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("setup_scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    // Keeps the viewport from filling itself with its own background, so that of the page shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName("setup_content");
    // The selector names this one widget, because a rule for plain QWidget would reach the child
    // widgets as well.
    content->setStyleSheet("QWidget#setup_content { background: transparent; }");
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(20);
    layout->addWidget(_build_heading(content));
    layout->addWidget(_build_install_all_group(content));
    layout->addWidget(_build_preference_group(content));
    layout->addWidget(_build_paths_group(content));
    layout->addWidget(_build_blender_group(content));
    layout->addWidget(_build_houdini_group(content));
    layout->addWidget(_build_c4d_group(content));
    // Takes up the spare height, so the groups stay together at the top.
    layout->addStretch();
    scroll->setWidget(content);
}

QWidget* SetupTab::_build_heading(QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QString::fromUtf8("⚙️ PLUGINS & PATHS TRADERS"), w);
    title->setObjectName("setup_title");
    title->setStyleSheet("font-size: 24px; font-weight: bold; color: #00A3FF;");
    auto* sub = new QLabel("Configure your external DCC app paths and easily install Brelvik add-ons.", w);
    sub->setStyleSheet("font-size: 14px; color: #CCC;");
    layout->addWidget(title);
    layout->addWidget(sub);
    return w;
}

QWidget* SetupTab::_build_install_all_group(QWidget* parent) {
    // The height of 0 lets the box follow its text, which wraps to more lines on a narrow page.
    QGroupBox* box = make_group(parent, "Installation plugins 3D", "#00A3FF", "#00A3FF", "#141414", 0);
    box->setObjectName("group_install_all");
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    layout->addWidget(make_text(
        box, QString::fromUtf8("Installe automatiquement les add-ons dans les dossiers Blender, Houdini et "
                               "Cinema 4D détectés sur ce PC (même action que l’option du programme "
                               "d’installation Windows).")));
    btn_install_all = make_button(box, QString::fromUtf8("Installer tous les plugins détectés…"),
                                  "btn_install_all", "#004466", "#00A3FF", 42);
    layout->addWidget(btn_install_all);
    connect(btn_install_all, &QPushButton::clicked, this, &SetupTab::_install_all);
    return box;
}

QWidget* SetupTab::_build_preference_group(QWidget* parent) {
    QGroupBox* box = make_group(parent, "Application preferences", "#444", "white", "#1A1A1A", 90);
    box->setObjectName("group_preferences");
    chk_ai_reminder = new QCheckBox(
        QString::fromUtf8(
            "Show reminder when opening Adobe Illustrator (.ai) files (\"Create PDF Compatible File\")"),
        box);
    chk_ai_reminder->setObjectName("chk_ai_pdf_compat_reminder");
    chk_ai_reminder->setStyleSheet("color: #CCC; font-size: 13px;");
    // Set before the signal is connected, so showing the stored preference does not write it back.
    // After that each toggle stores the new state at once, with no separate save step.
    chk_ai_reminder->setChecked(show_ai_pdf_compat_reminder());
    connect(chk_ai_reminder, &QCheckBox::toggled, this, [](bool on) { set_show_ai_pdf_compat_reminder(on); });
    box->layout()->addWidget(chk_ai_reminder);
    return box;
}

QWidget* SetupTab::_build_paths_group(QWidget* parent) {
    QGroupBox* box = make_group(parent, QString::fromUtf8("🔗 Applications Executable Paths"), "#444", "white",
                                "#1A1A1A", 180);
    box->setObjectName("group_paths");
    auto* rows = new QGridLayout();
    rows->setHorizontalSpacing(10);
    rows->setVerticalSpacing(10);
    // Column 1 alone stretches, so the path fields take the spare width while labels and browse
    // buttons keep theirs.
    rows->setColumnStretch(1, 1);
    // The cast is needed because addLayout() belongs to the box layouts and not to the QLayout
    // base class that layout() returns.
    static_cast<QVBoxLayout*>(box->layout())->addLayout(rows);
    int r = 0;
    for (const HostRow& row : HOST_ROWS) {
        const QString key = row.key;
        auto* label = new QLabel(row.label, box);
        // 100 wide, or as wide as the bold label needs in this font; the column keeps the fields aligned.
        label->setMinimumWidth(100);
        label->setStyleSheet(QString("font-weight: bold; color: %1;").arg(row.color));
        auto* edit = new QLineEdit(dcc_path(dcc_paths, row.key), box);
        edit->setObjectName("dcc_path_" + key);
        edit->setPlaceholderText(row.placeholder);
        edit->setMinimumHeight(35);
        edit->setStyleSheet(
            "QLineEdit { background-color: #222; color: white; border: 1px solid #444; border-radius: 4px; "
            "padding: 0 8px; }");
        auto* browse = new QPushButton("Browse...", box);
        browse->setObjectName("btn_browse_" + key);
        browse->setMinimumHeight(35);
        browse->setStyleSheet(
            "QPushButton { background-color: #333; color: white; border: 1px solid #555; border-radius: 4px; "
            "padding: 0 14px; } QPushButton:hover { background-color: #444; }");
        rows->addWidget(label, r, 0);
        rows->addWidget(edit, r, 1);
        rows->addWidget(browse, r, 2);
        ++r;
        // Kept by key so that load_dcc_paths can refresh the fields and _browse_executable can
        // find the one to fill.
        path_edits.insert(key, edit);
        browse_buttons.insert(key, browse);
        // editingFinished comes on Enter or when the field loses the focus, not at each keystroke,
        // so half-typed paths are not saved while typing. key and edit are captured by value,
        // since these locals end with the loop pass.
        connect(edit, &QLineEdit::editingFinished, this,
                [this, key, edit] { _commit_path(key, edit->text()); });
        connect(browse, &QPushButton::clicked, this, [this, key] { _browse_executable(key); });
    }
    return box;
}

QWidget* SetupTab::_build_blender_group(QWidget* parent) {
    QGroupBox* box = make_group(parent, QString::fromUtf8("🔵 Blender"), "#00A3FF", "#00A3FF", "#1A1A1A", 140);
    box->setObjectName("group_blender");
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    layout->addWidget(make_text(
        box, QString::fromUtf8(
                 "Add-on Blender « brelvik_importer » — activer dans Edit > Preferences > Add-ons.")));
    QHBoxLayout* row = button_row(layout);
    btn_blender_install = make_button(box, QString::fromUtf8("Install Blender add-on…"),
                                      "btn_blender_install", "#003355", "#00A3FF", 40);
    btn_blender_open = make_button(box, QString::fromUtf8("Open add-on folder…"), "btn_blender_open",
                                   "#002244", "#00A3FF", 40);
    row->addWidget(btn_blender_install);
    row->addWidget(btn_blender_open);
    row->addStretch();
    connect(btn_blender_install, &QPushButton::clicked, this, &SetupTab::_install_blender);
    // Opens the add-on's folder in the installation's own data, not the place inside Blender that
    // an install writes to.
    connect(btn_blender_open, &QPushButton::clicked, this, [this] { _open_bundle_folder("BLENDER_ADDON"); });
    return box;
}

QWidget* SetupTab::_build_houdini_group(QWidget* parent) {
    QGroupBox* box = make_group(parent, QString::fromUtf8("🟠 Houdini Solaris (Karma / Redshift)"),
                                "#FF8C00", "#FF8C00", "#1A1A1A", 140);
    box->setObjectName("group_houdini");
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    layout->addWidget(make_text(
        box, QString::fromUtf8("Scripts : Import_BK_Solaris.py, Import_BK_Obj.py, BK_MtlxToRedshift.py, "
                               "bk_pbr_advanced.py, bk_node_colors.py, Import_BK.py\n"
                               "→ scripts/python/quorvane/ + pythonrc ; shelf : coller le petit lanceur "
                               "(message après install) qui charge scripts/brelvik_shelf_tool.py.")));
    QHBoxLayout* row = button_row(layout);
    // A single "&" would turn the next letter into a keyboard shortcut and hide the "&".
    btn_houdini_auto =
        make_button(box, "Auto-detect && Install", "btn_houdini_auto", "#4A2700", "#FF8C00", 40);
    btn_houdini_folder = make_button(box, QString::fromUtf8("Install to chosen folder…"),
                                     "btn_houdini_folder", "#4A2700", "#FF8C00", 40);
    row->addWidget(btn_houdini_auto);
    row->addWidget(btn_houdini_folder);
    row->addStretch();
    // Both buttons end in the same result dialog. The first leaves the choice of target to the
    // installer, the second asks the user for the folder.
    connect(btn_houdini_auto, &QPushButton::clicked, this, &SetupTab::_install_houdini_auto);
    connect(btn_houdini_folder, &QPushButton::clicked, this, &SetupTab::_install_houdini_chosen);
    return box;
}

QWidget* SetupTab::_build_c4d_group(QWidget* parent) {
    QGroupBox* box = make_group(parent, QString::fromUtf8("🟣 Cinema 4D (v2024 / v2026)"), "#B000FF",
                                "#B000FF", "#1A1A1A", 140);
    box->setObjectName("group_c4d");
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    layout->addWidget(make_text(
        box,
        QString::fromUtf8("Script Import_BK_C4D.py → library/scripts Maxon (Extensions > Script Manager).")));
    QHBoxLayout* row = button_row(layout);
    btn_c4d_install = make_button(box, QString::fromUtf8("Install C4D script…"), "btn_c4d_install", "#330055",
                                  "#B000FF", 40);
    btn_c4d_open =
        make_button(box, QString::fromUtf8("Open script folder…"), "btn_c4d_open", "#220033", "#B000FF", 40);
    row->addWidget(btn_c4d_install);
    row->addWidget(btn_c4d_open);
    row->addStretch();
    connect(btn_c4d_install, &QPushButton::clicked, this, &SetupTab::_install_c4d);
    connect(btn_c4d_open, &QPushButton::clicked, this, [this] { _open_bundle_folder("C4D_ADDON"); });
    return box;
}

// Can also be called once the page is built; the loop then puts the paths into the existing
// fields. setText() does not emit editingFinished, so showing loaded paths does not save them
// again.
void SetupTab::load_dcc_paths() {
    // The ::brelvik:: prefix is required: inside the class the plain name finds this method and
    // hides the free function of the same name. save_dcc_paths needs it for the same reason.
    if (QFileInfo::exists(dcc_path_file)) ::brelvik::load_dcc_paths(dcc_paths, dcc_path_file);
    for (auto it = path_edits.begin(); it != path_edits.end(); ++it)
        it.value()->setText(dcc_path(dcc_paths, it.key().toStdString()));
}

// The free function signals failure by throwing. Here the exception becomes a console line, a
// message box and a false result, so _commit_path needs no handler of its own.
bool SetupTab::save_dcc_paths() {
    try {
        ::brelvik::save_dcc_paths(dcc_paths, dcc_path_file);
        return true;
    } catch (const std::exception& e) {
        const QString line = QString("Error saving dcc paths: ") + QString::fromUtf8(e.what());
        console_line(line.toStdString());
        // The host launch reads the file, so a path that only looks saved would fail later unexplained.
        show_box(this, QMessageBox::Warning, "Error", line);
        return false;
    }
}

// Leaving a field and choosing a file both end here. The text is trimmed first, and an empty one
// is ignored, so clearing a field keeps the stored path.
void SetupTab::_commit_path(const QString& key, const QString& text) {
    // The error box takes the focus, which finishes the field's editing once more.
    if (_committing) return;
    const QString path = text.trimmed();
    if (path.isEmpty()) return;
    // The flag has to span the save, because the error box opens inside it. The nested call then
    // returns at the guard above instead of saving again and opening a second box.
    _committing = true;
    dcc_paths[key.toStdString()] = path.toStdString();
    save_dcc_paths();
    _committing = false;
}

void SetupTab::_browse_executable(const QString& key) {
    QLineEdit* edit = path_edit(key);
    const QString current = edit ? edit->text().trimmed() : QString();
    // For "C:/Apps/blender.exe" the dialog starts in "C:/Apps". An empty field gives an empty
    // start folder, which leaves the choice to the dialog.
    const QString start = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString chosen = choose_open_file(this, "Select " + key + " Executable", start, EXECUTABLE_FILTER);
    if (chosen.isEmpty()) return;
    // Qt hands out paths with forward slashes. On Windows "C:/Apps/a.exe" becomes "C:\Apps\a.exe",
    // the form a user would type; elsewhere the path stays as it is.
    const QString native = QDir::toNativeSeparators(chosen);
    if (edit) edit->setText(native);
    // Needed because setText() does not emit editingFinished, so the new path would be shown but
    // not saved.
    _commit_path(key, native);
}

void SetupTab::_install_all() {
    const DccInstallReport report = install_dcc_plugins(app_root);
    QString log;
    try {
        // log receives what write_install_log returns or, when it throws, the error text, and
        // either one ends up after "Journal :" below. A log that cannot be written therefore does
        // not keep the install result from being shown.
        log = write_install_log(report);
    } catch (const std::exception& e) {
        log = QString::fromUtf8(e.what());
        console_line("Could not write the install log: " + std::string(e.what()));
    }
    const QString text = report.summary_lines().join('\n') + "\n\nJournal : " + log;
    // One successful install is enough for the information icon; the warning icon means that none
    // succeeded.
    show_box(this, report.any_ok() ? QMessageBox::Information : QMessageBox::Warning,
             "Installation plugins 3D", text);
}

void SetupTab::_install_houdini_auto() {
    // The data folder is worked out again from app_root at each install, whereas
    // _open_bundle_folder uses the base_dir found by the constructor.
    const InstallTargetResult result = install_houdini(resolve_bundled_root(app_root));
    HoudiniInstallDialog dialog(this, result, HOUDINI_SHELF_TOOL());
    exec_dialog(dialog);
}

// Differs from _install_houdini_auto in that the chosen folder is passed as the single entry of
// the target list. Cancelling the folder dialog gives an empty string, and nothing is installed.
void SetupTab::_install_houdini_chosen() {
    const QString folder = choose_folder(this, "Select your Houdini preferences folder (e.g., houdini20.5)",
                                         QDir(QDir::homePath()).filePath("Documents"));
    if (folder.isEmpty()) return;
    const InstallTargetResult result = install_houdini(resolve_bundled_root(app_root), {folder});
    HoudiniInstallDialog dialog(this, result, HOUDINI_SHELF_TOOL());
    exec_dialog(dialog);
}

// result.ok decides the icon only; message and paths are shown either way. The last argument makes
// the text selectable, so a path can be copied from the box. _install_c4d works the same way.
void SetupTab::_install_blender() {
    const InstallTargetResult result = install_blender(resolve_bundled_root(app_root));
    show_box(this, result.ok ? QMessageBox::Information : QMessageBox::Warning,
             QString::fromUtf8("Blender — Brelvik"), result_text(result), true);
}

void SetupTab::_install_c4d() {
    const InstallTargetResult result = install_c4d(resolve_bundled_root(app_root));
    show_box(this, result.ok ? QMessageBox::Information : QMessageBox::Warning,
             QString::fromUtf8("Cinema 4D — Brelvik"), result_text(result), true);
}

// The name is joined to base_dir, so "C4D_ADDON" under "D:/app" gives "D:/app/C4D_ADDON". isDir()
// is false for a missing entry and for a plain file, and both end in the error box.
void SetupTab::_open_bundle_folder(const QString& name) {
    const QString folder = QDir(base_dir).filePath(name);
    if (!QFileInfo(folder).isDir()) {
        show_box(this, QMessageBox::Warning, "Error", "The " + name + " folder could not be found.");
        return;
    }
    open_folder_in_browser(folder);
}

}  // namespace brelvik
