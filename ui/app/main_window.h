#pragma once
// The main window: the hub that owns the analysers, the product list and the workspace state,
// builds every tab page and drives them.
#include "core/base/json_io.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTreeWidget;

namespace brelvik {

class AIExtractor;
class ColorExtractor;
class SetupTab;
class ShaderStudioWidget;
class StagingWidget;

using NormRect = std::array<double, 4>;  // x, y, width, height over the page, 0..1, y down

class BrelvikApp;

// One open busy level of the window. Ending it, or dropping it, closes exactly that level once; a
// level that a reset of the busy state has already swept away closes nothing, so it can never
// close a newer level by mistake.
class BusyLevel {
public:
    BusyLevel() = default;
    BusyLevel(BrelvikApp* window, const QString& message, bool marquee = true);
    BusyLevel(BusyLevel&& other) noexcept;
    BusyLevel& operator=(BusyLevel&& other) noexcept;
    BusyLevel(const BusyLevel&) = delete;
    BusyLevel& operator=(const BusyLevel&) = delete;
    ~BusyLevel();

    void end(const QString& message = QStringLiteral("Ready"));
    bool is_open() const;

private:
    QPointer<BrelvikApp> window_;
    quint64 epoch_ = 0;
};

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
    QPointer<QThread> _base_preview_worker;
    QPointer<QThread> load_worker;
    bool _visited_mask_designer = false;
    bool _just_started_project = false;
    int _last_active_asset_idx = -1;

    // Session-restore flags read by the document open
    QString _pending_session_load_dialog_path;  // empty: no restore pending
    std::optional<int> _session_pending_active_idx;
    bool _shader_studio_force_reload = false;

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

    // Mask designer widgets the document open fills
    QTabWidget* source_tabs = nullptr;  // "ELEMENTS", "INKS / COLORS"
    QWidget* element_tree = nullptr;
    QListWidget* color_list = nullptr;
    QTreeWidget* layer_tree = nullptr;  // filled by every load, placed in no layout
    QLabel* preview_label = nullptr;    // the workspace canvas
    QLabel* group_preview_label = nullptr;
    QComboBox* active_asset_combo = nullptr;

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
    void _reset_workspace_for_new_session();

    // Busy protocol: prefer BusyLevel, which pairs every begin with its end.
    void _begin_shader_studio_busy(const QString& message, bool marquee = true);
    void _set_shader_studio_progress(int value, const QString& message);
    void _end_shader_studio_busy(const QString& message = QStringLiteral("Ready"));
    void _release_all_wait_cursors();
    void _set_preview_widgets_frozen(bool frozen);
    void _maybe_process_events_during_load(int step = 0);
    // Depth 0, no override cursor, canvases repainting, whatever levels were open.
    void _reset_busy_state();
    void log_debug(const QString& message);
    void _show_status(const QString& text);  // the status line, announced through status_shown

    // Document open. A caller that holds a busy level already hands it over; the load closes it
    // when its base preview is done or has failed.
    void load_pdf(const QString& file_path, BusyLevel caller_level = {});
    static void _purge_preview_temp_files(const QString& temp_dir);
    void update_load_progress(int value, const QString& message);
    void on_load_finished(std::shared_ptr<AIExtractor> extractor,
                          std::shared_ptr<ColorExtractor> color_extractor);
    void _on_load_pdf_error(const QString& message);
    void _render_base_preview_deferred();
    void _on_base_preview_rendered(const QString& path);
    void _on_base_preview_render_failed(const QString& message);
    void _finish_initial_project_open(int index);
    void _continue_project_open();
    void _finish_project_open_tab_switch();
    void _deferred_pdf_loaded_extras();
    void _apply_bridge_clip_corrections();
    // From load_pdf until the base preview is done or has failed, or the load's error is handled.
    bool _document_load_running() const { return _load_running; }
    // Whether `path` names the document whose analysers are open (not merely the last path tried).
    bool _is_open_document(const QString& path) const;
    // Drops the running load: whatever its workers still deliver is ignored.
    void _abandon_document_load();

    // Mask designer steps of the open
    int _apply_bk_cut_snap_rects();  // returns the number of guides
    void _rebuild_element_tree();
    void _update_generate_button();
    void update_group_preview(bool show_progress = true);

    // Products and variants
    void _apply_roi_for_asset_index(int index);
    void _apply_mask_designer_asset_context(int index, bool update_preview);
    void _on_mask_designer_asset_changed(int index);
    void _on_shader_studio_asset_changed(int index);
    void refresh_3d_product_preview();

    void _save_raster_to_group();
    void _load_shader_studio_deferred();

    // Sessions
    Json _normalize_shader_groups(const Json& groups) const;
    void _complete_session_restore_after_pdf(int index);
    void _end_session_load_ui();

signals:
    void status_shown(const QString& text);

private:
    friend class BusyLevel;
    void _build_mask_designer_page();
    void _close_load_busy_level(const QString& message);

    quint64 _busy_epoch = 1;
    int _load_generation = 0;
    bool _load_running = false;
    BusyLevel _load_busy_level;
    BusyLevel _studio_busy_level;
    std::shared_ptr<std::atomic<bool>> _preview_wanted;  // cleared when the load is abandoned
    void _try_staging_view(int retries_left);
    QList<int> _visible_tab_indexes() const;
};

// The windowed start: the Qt application, the main window and the event loop.
int main(int argc, char** argv);

}  // namespace brelvik
