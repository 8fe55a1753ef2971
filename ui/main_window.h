#pragma once
// The main window: the hub that owns the analysers, the product list and the workspace state,
// builds every tab page and drives them.
#include "core/json_io.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QVariantMap>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QThread;
class QTreeWidget;

namespace brelvik {

class AIExtractor;
class ColorExtractor;
class SetupTab;
class ShaderStudioWidget;
class StagingWidget;

using NormRect = std::array<double, 4>;  // x, y, width, height over the page, 0..1, y down

class BrelvikApp : public QMainWindow {
    Q_OBJECT
public:
    explicit BrelvikApp(QWidget* parent = nullptr);
    ~BrelvikApp() override;

    // Window state
    std::shared_ptr<AIExtractor> current_extractor;
    std::shared_ptr<ColorExtractor> color_extractor;
    QVariantMap preview_cache;
    std::optional<NormRect> global_roi;
    QString _session_file_path;  // empty: no session file open
    int _wait_cursor_depth = 0;
    bool _bulk_load_in_progress = false;
    QString _session_dialog_path;
    std::optional<int> _pending_open_asset_idx;
    QThread* _base_preview_worker = nullptr;
    QThread* load_worker = nullptr;
    bool _visited_mask_designer = false;

    // The product list, shared in place with the staging tab and the studio.
    std::shared_ptr<Json> project_assets;
    QList<QString> _tab_colors;

    // Widgets other parts of the window use
    QLabel* file_path_label = nullptr;
    QTabWidget* main_tabs = nullptr;
    QWidget* mask_designer_page = nullptr;
    StagingWidget* staging_tab = nullptr;
    ShaderStudioWidget* shader_studio = nullptr;
    SetupTab* setup_tab = nullptr;
    QScrollArea* project_page = nullptr;
    QPushButton* btn_corner_setup = nullptr;
    QPushButton* btn_prev_tab = nullptr;
    QPushButton* btn_next_tab = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* btn_generate = nullptr;  // the studio's mask-only button, once the studio has one
    QLabel* status_bar = nullptr;
    QMenu* recent_sessions_menu = nullptr;
    QTreeWidget* group_list = nullptr;  // the SHADER GROUPS tree of the Mask designer

    // Menus and Help
    void _build_menu_bar();
    std::unique_ptr<QMessageBox> _make_about_dialog();
    void _show_about_dialog();
    void _open_privacy_policy();
    QString _jx_build_detail_line() const;

    // Frame and tabs
    void init_ui();
    QScrollArea* _build_project_tab();
    void _go_prev_tab();
    void _go_next_tab();
    void _update_nav_buttons(int index);
    void _update_tab_colors(int index);
    void _on_main_tab_changed(int index);
    QString _tab_accent(int index) const;

    // Sessions
    void new_session();
    void save_session();
    void save_session_as();
    void load_session();
    void _rebuild_recent_sessions_menu();

    // Busy levels around long interface work
    void _begin_shader_studio_busy(const QString& message, bool marquee = true);
    void _end_shader_studio_busy(const QString& message = QStringLiteral("Ready"));

    void _save_raster_to_group();
    void _load_shader_studio_deferred();

private:
    void _try_staging_view(int retries_left);
    QList<int> _visible_tab_indexes() const;
};

// The windowed start: the Qt application, the main window and the event loop.
int main(int argc, char** argv);

}  // namespace brelvik
