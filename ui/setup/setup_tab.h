#pragma once
// The SETUP / PLUGINS page: the host executables' paths ("dcc_paths.json"), the one preference, and
// the host plug-in installs with their result dialogs. The window reads `dcc_path_file` to pick its
// first tab. Every dialog goes through ui/widgets/dialogs.h.
#include "core/base/json_io.h"

#include <QMap>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace brelvik {

class SetupTab : public QWidget {
    Q_OBJECT
public:
    explicit SetupTab(QWidget* parent = nullptr);

    QString app_root;    // where the installs resolve their data root from: the executable's folder
    QString base_dir;    // the installation's data folder, holding BLENDER_ADDON and C4D_ADDON
    QString config_dir;  // the per-user configuration folder
    QString dcc_path_file;
    Json dcc_paths;  // "blender", "c4d", "houdini", then any other keys the file had

    // Merges the file into `dcc_paths` when it exists (a broken file changes nothing) and shows the paths.
    void load_dcc_paths();
    // Writes `dcc_paths`; on failure prints "Error saving dcc paths: ..." and shows it, keeping the values.
    bool save_dcc_paths();

    QLineEdit* path_edit(const QString& key) const { return path_edits.value(key); }

    QMap<QString, QLineEdit*> path_edits;  // by host key
    QMap<QString, QPushButton*> browse_buttons;
    QCheckBox* chk_ai_reminder = nullptr;
    QPushButton* btn_install_all = nullptr;
    QPushButton* btn_blender_install = nullptr;
    QPushButton* btn_blender_open = nullptr;
    QPushButton* btn_houdini_auto = nullptr;
    QPushButton* btn_houdini_folder = nullptr;
    QPushButton* btn_c4d_install = nullptr;
    QPushButton* btn_c4d_open = nullptr;

    void _commit_path(const QString& key, const QString& text);
    void _browse_executable(const QString& key);
    void _install_all();
    void _install_houdini_auto();
    void _install_houdini_chosen();
    void _install_blender();
    void _install_c4d();
    void _open_bundle_folder(const QString& name);

private:
    QWidget* _build_heading(QWidget* parent);
    QWidget* _build_install_all_group(QWidget* parent);
    QWidget* _build_preference_group(QWidget* parent);
    QWidget* _build_paths_group(QWidget* parent);
    QWidget* _build_blender_group(QWidget* parent);
    QWidget* _build_houdini_group(QWidget* parent);
    QWidget* _build_c4d_group(QWidget* parent);

    bool _committing = false;
};

// The style of the page's message boxes.
QString setup_message_box_style_sheet();

}  // namespace brelvik
