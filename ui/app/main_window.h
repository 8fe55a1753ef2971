#pragma once
// The main window: a thin shell that builds the frame, the menus and the tabs, owns the shared parts
// (the product model, the busy protocol, the document loader) and wires the pages together. Each
// concern's handlers live in a file of their own (main_window_<concern>.cpp); the pages are widget
// classes of their own and share the product model and signals, never each other's insides.
#include "core/base/json_fwd.h"
#include "ui/app/busy_controller.h"
#include "ui/app/norm_rect.h"
#include "ui/staging/staging_host.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QKeyEvent;
class QLabel;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QPoint;
class QRect;
class QRectF;
class QScrollArea;
class QShortcut;
class QTabWidget;
class QTreeWidgetItem;

namespace brelvik {

class AIExtractor;
class CoalescedRefresh;
class ColorExtractor;
struct ColorEntry;
struct ElementRecord;
struct Rect;
struct CanvasShortcutContext;
class DocumentLoader;
struct GroupPreviewState;
struct SessionPayload;
class MaskDesignerPage;
class ProjectModel;
class ProjectPage;
class SetupTab;
class ShaderStudioCalls;
class ShaderStudioWidget;
class StagingTextureSink;
class StagingWidget;

// The window's own state, under the names its handlers use; read through BrelvikApp::state().
struct WindowState {
    QVariantMap preview_cache;
    std::optional<NormRect> global_roi;
    // Named ROIs in the order first saved; kept in memory only.
    std::vector<std::pair<QString, NormRect>> saved_rois;
    QString _session_file_path;  // empty: no session file open
    QString _session_dialog_path;
    std::optional<int> _pending_open_asset_idx;
    bool _visited_mask_designer = false;
    bool _just_started_project = false;
    int _last_active_asset_idx = -1;
    // Session-restore flags read by the document open
    QString _pending_session_load_dialog_path;  // empty: no restore pending
    std::optional<int> _session_pending_active_idx;
    bool _shader_studio_force_reload = false;
    QList<QString> _tab_colors;
    // Products and the studio's preparation
    bool _syncing_assets = false;  // inside the fast switch's second step
    // (model path, selected mesh groups) last shown in the thumbnail
    std::optional<std::pair<QString, std::vector<std::string>>> _thumb_preview_cache_key;
    std::optional<QString> _last_shader_tab_hash;  // what the studio was last prepared for
};

// The shell's widgets and the pages, under the names the handlers use.
struct WindowWidgets {
    QLabel* file_path_label = nullptr;
    QTabWidget* main_tabs = nullptr;
    ProjectPage* project_page = nullptr;
    MaskDesignerPage* mask_designer_page = nullptr;
    StagingWidget* staging_tab = nullptr;
    ShaderStudioWidget* shader_studio = nullptr;
    SetupTab* setup_tab = nullptr;
    QPushButton* btn_corner_setup = nullptr;
    QPushButton* btn_prev_tab = nullptr;
    QPushButton* btn_next_tab = nullptr;
    QProgressBar* progress_bar = nullptr;
    QPushButton* btn_generate = nullptr;  // the studio's mask-only button (btn_generate_masks)
    QLabel* status_bar = nullptr;
    QMenu* recent_sessions_menu = nullptr;

    // Window-wide shortcuts of the MASK DESIGNER page.
    QShortcut* shortcut_enter = nullptr;   // Return
    QShortcut* shortcut_enter2 = nullptr;  // Enter on the keypad
    QShortcut* shortcut_undo = nullptr;
    QShortcut* shortcut_deselect = nullptr;
    QShortcut* shortcut_mc_erase = nullptr;
    QShortcut *_sc_left = nullptr, *_sc_right = nullptr, *_sc_up = nullptr, *_sc_down = nullptr;
    QShortcut *_sc_s_left = nullptr, *_sc_s_right = nullptr, *_sc_s_up = nullptr, *_sc_s_down = nullptr;
};

class BrelvikApp : public QMainWindow, public StagingHost {
    Q_OBJECT
public:
    explicit BrelvikApp(QWidget* parent = nullptr);
    ~BrelvikApp() override;

    // Read-only views for the pages' hosts and the tests; changes go through the handlers, the
    // models and the widgets.
    const WindowState& state() const { return state_; }
    const WindowWidgets& widgets() const { return ui_; }
    ProjectModel& products() const { return *products_; }
    BusyController& busy() const { return *busy_; }
    DocumentLoader& loader() const { return *loader_; }

    // The product list, shared in place with the staging tab and the studio.
    const std::shared_ptr<Json>& project_assets() const;
    const std::shared_ptr<AIExtractor>& current_extractor() const;
    const std::shared_ptr<ColorExtractor>& color_extractor() const;

    // Menus and Help
    void _build_menu_bar();
    std::unique_ptr<QMessageBox> _make_about_dialog();
    void _show_about_dialog();
    void _open_privacy_policy();
    QString _jx_build_detail_line() const;

    // Frame and tabs
    void init_ui();
    ProjectPage* _build_project_tab();
    void _go_prev_tab();
    void _go_next_tab();
    void _update_nav_buttons(int index);
    void _update_tab_colors(int index);
    void _on_main_tab_changed(int index);
    QString _tab_accent(int index) const;

    // PROJECT tab (the page's handlers; the open is the window's)
    void _pick_base_folder();
    void _update_path_preview(const QString& text);
    void _pick_pdf();
    void _maybe_show_ai_pdf_compat_reminder(const QString& path);
    void _load_pdf_thumbnail_deferred(const QString& pdf_path);
    void _add_asset();
    void _remove_asset();
    void _on_asset_selected();
    void _on_obj_groups_changed(QListWidgetItem* item);
    void _on_project_start();

    // Sessions (main_window_sessions.cpp) and the recent-sessions list
    void new_session();
    void save_session();
    void save_session_as();
    void load_session();
    // The live state brought into the records first (the studio's materials and orders, the
    // active product's groups, ROI and box-unwrap rectangles), then gathered.
    SessionPayload _prepare_session_payload();
    // Appends ".bksession" unless present in any case; false after the "Save Error" box.
    bool _write_session_file(const QString& path);
    QString _session_name_from_title() const;
    QString _session_default_basename() const;
    QString _session_default_dir() const;
    // The whole file is read, checked and normalised before the workspace is reset: a file that
    // cannot be used changes nothing.
    void _load_session_from_path(const QString& path);
    void _refresh_project_tab_ui(const QString& pdf_path = {});
    void _finish_session_mask_and_thumb(int index);
    void _show_session_loaded_dialog(const QString& session_path);
    std::unique_ptr<QMessageBox> _make_session_loaded_dialog(const QString& session_path);
    std::unique_ptr<QMessageBox> _make_new_session_question();
    QString _recent_sessions_path() const;
    QStringList _get_recent_sessions() const;
    void _add_to_recent_sessions(const QString& path);
    void _build_recent_menu(QMenu* menu);
    void _clear_recent_sessions();
    void _rebuild_recent_sessions_menu();
    void _reset_workspace_for_new_session();

    // Busy protocol (busy()); prefer BusyLevel, which pairs every begin with its end.
    void _begin_shader_studio_busy(const QString& message, bool marquee = true);
    void _set_shader_studio_progress(int value, const QString& message);
    void _end_shader_studio_busy(const QString& message = QStringLiteral("Ready"));
    void _release_all_wait_cursors();
    void _set_preview_widgets_frozen(bool frozen);
    void _maybe_process_events_during_load(int step = 0);
    void _reset_busy_state();
    int _wait_cursor_depth() const;
    bool _bulk_load_in_progress() const override;
    void log_debug(const QString& message);
    void _show_status(const QString& text) override;  // the status line, announced through status_shown

    // Document open (loader()). A caller that holds a busy level already hands it over; the load
    // closes it when its base preview is done or has failed.
    void load_pdf(const QString& file_path, BusyLevel caller_level = {});
    // The open of a new project: MASK DESIGNER is shown once the base preview is done.
    void _start_project_load(const QString& file_path);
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
    bool _document_load_running() const;
    bool _is_open_document(const QString& path) const;
    void _abandon_document_load();

    // Mask designer steps of the open
    int _apply_bk_cut_snap_rects();  // returns the number of guides
    void _rebuild_element_tree();
    void _update_generate_button();

    // Group mask previews and staging textures. A preview pumps events between its renders; a call
    // arriving meanwhile marks it stale, and it runs once more at the end.
    void update_group_preview(QTreeWidgetItem* target_item = nullptr, bool show_progress = true);
    void update_group_preview(bool show_progress) { update_group_preview(nullptr, show_progress); }
    std::optional<QString> generate_staging_texture(
        const Json& asset_data, const std::optional<QString>& group_name = std::nullopt) override;
    // Where previews are pushed: the staging view unless a test puts its own sink (null: the view).
    void set_staging_texture_sink(StagingTextureSink* sink);
    // The PREVIEW PROJECTION page's questions to the window.
    std::optional<QRectF> staging_page_roi() const override;
    std::vector<QRectF> staging_box_unwrap_rects() const override;
    std::optional<QSizeF> staging_page_size() const override;

    // Mask designer page: layout toggles, the canvas shortcuts and the compositor width
    void toggle_fullscreen_mask(bool checked);
    void _on_advanced_toggled(bool checked);
    CanvasShortcutContext _canvas_shortcut_context() const;
    std::optional<std::string> _interactive_canvas_target() const;
    void _undo_shortcut_handler();
    void _deselect_shortcut_handler();
    int _mask_compositor_width() const;
    void _clear_selection();

    // Vector shapes of the workspace (main_window_shapes.cpp)
    void _on_shape_tool_changed(const QString& tool);
    void _on_shape_selection_changed();
    void _on_shape_fading_changed(double fading);
    void _move_shapes_pixels(int dx, int dy);

    // Painted masks of MASK CONSTRUCTION (main_window_raster.cpp)
    void _on_raster_tool_changed(const QString& tool);
    void _clear_raster();
    void _shortcut_mask_construction_tool(const QString& tool);
    void _mask_construction_brush_wheel(int direction);
    // Writes the painted mask as a new file and makes it the group's Raster layer. The product whose
    // group record follows is the active one unless `product_index` names another (a product switch
    // saves into the product the tree still shows); -1 updates the tree only.
    void _save_raster_to_group(QTreeWidgetItem* item, std::optional<int> product_index = std::nullopt);
    void on_group_current_item_changed(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // The steps of a group change that belong to the painted mask, for the places that rebuild the
    // group tree with its signals blocked (the product switch, a session restore): the layer and its
    // undo dropped, then the current row's painted mask loaded (or an empty layer), the selection
    // dropped.
    void _drop_paint_layer();
    void _load_paint_layer_for_group(QTreeWidgetItem* current);
    // Around such a rebuild: the current row's mask stored into `shown_product_index` (the product
    // the tree still shows) before, and the new current row's mask loaded after.
    void _store_painted_mask_before_tree_rebuild(int shown_product_index);
    void _load_painted_mask_after_tree_rebuild();
    // The project folder of the painted masks and the mask-only textures: the base folder joined
    // with the safe project name ("Untitled_Project" when that is empty).
    QString _project_folder() const;
    QString _project_base_dir() const;
    QString _project_name_text() const;
    // The PREVIEW PROJECTION tab's projection type choice; empty without one.
    QString _projection_type_choice() const;
    // The product the Mask designer's combo names, or -1.
    int _active_asset_index() const;

    // Mask-only texture generation (main_window_mask_only.cpp)
    void on_generate_clicked();

    // Picking and the shader group panel
    void on_preview_clicked(double norm_x, double norm_y, bool is_ctrl = false, bool is_shift = false);
    void on_marquee_select(double nx1, double ny1, double nx2, double ny2, bool is_ctrl, bool is_shift);
    void on_color_selected(QListWidgetItem* item);
    void sync_preview_highlights();
    void sync_element_highlights();
    void select_color_group_elements(const QString& color_key, bool clear_others = true);
    void add_selection_to_group();
    // False when the group already holds an entry of that id.
    bool add_layer_to_group(const Json& layer_data, QTreeWidgetItem* group_item, bool silent = false);
    void _sync_groups_to_active_asset();
    void _clear_main_designer_selection_after_new_group();
    void add_shader_group();
    void rename_shader_group();
    void delete_shader_group();
    void setup_tree_context_menu();
    void on_tree_context_menu(const QPoint& pos);

    // ROI and box-unwrap editing
    void toggle_roi_mode(bool checked);
    void toggle_multi_roi_mode(bool checked);
    void save_roi();
    void load_roi();
    void _apply_saved_roi(const NormRect& rect);
    void reset_roi();
    void on_group_roi_changed(const QRectF& rect);
    // The die-cut snap rectangles: one per path of the "BK_CUT" ink, normalised by the page
    // rectangle, at most `max_guides` of them.
    static std::vector<QRectF> _build_bk_cut_snap_rects(
        const std::vector<std::pair<std::string, const ColorEntry*>>& colors,
        const std::vector<ElementRecord>& elements, const Rect& page_rect, int max_guides = 400);
    // The crop of a full-page canvas of width x height pixels: the box-unwrap square, else the ROI
    // (`global_roi`, else the selected group's `roi_rect`), else the whole canvas.
    QRect _full_page_crop(int width, int height) const;
    // The top-level row of the selected row of the SHADER GROUPS tree; none without a selection.
    QTreeWidgetItem* _selected_group_item() const;

    // Products and variants. Every operation that takes an index does nothing when it names no
    // product; indexes are looked up again after every event pump, dialog and timer.
    void _apply_roi_for_asset_index(int index);
    void _duplicate_variant();
    void _rename_variant();
    void _delete_variant();
    void _sync_asset_combos_silent(int index);
    void _apply_mask_designer_asset_context(int index, bool update_preview = true);
    void _on_mask_designer_asset_changed(int index);
    void _finish_mask_designer_asset_changed(int index);
    void _on_shader_studio_asset_changed(int index);
    void _finish_shader_studio_asset_changed(int index);
    void refresh_3d_product_preview();

    // Shader studio preparation
    std::optional<QString> _compute_shader_base_texture_path(std::optional<int> index = std::nullopt);
    static bool _mesh_cache_valid_for_asset(const Json& asset);
    void _ensure_shader_studio_mesh(int index, bool prefer_staging = false);
    void _load_shader_studio_deferred();
    void _bootstrap_shader_studio_for_asset(int index, bool force_masks = false);
    void _refresh_shader_studio_for_asset(int index, bool show_progress = false);
    // The state hash of the preparation for the product at `index` as the Mask designer shows it now.
    QString _shader_tab_state_hash(int index) const;
    // The project folder handed to the studio's context.
    QString _shader_studio_project_dir() const;
    // What the preparations call on the studio; a test puts a recording stand-in in its place.
    ShaderStudioCalls& studio_calls() const { return *_studio_calls; }
    void set_studio_calls(std::unique_ptr<ShaderStudioCalls> calls);

    // Sessions
    Json _normalize_shader_groups(const Json& groups) const;
    void _complete_session_restore_after_pdf(int index);
    void _end_session_load_ui();

signals:
    void status_shown(const QString& text);

protected:
    // Keys the window shortcuts leave to the focused widget (see _keeps_key_from_shortcuts).
    bool event(QEvent* event) override;

private:
    void _build_mask_designer_wiring();
    void _build_mask_designer_shortcuts();
    void _build_shape_tool_wiring();
    void _build_raster_tool_wiring();
    bool _keeps_key_from_shortcuts(const QKeyEvent& key) const;
    void _close_load_busy_level(const QString& message);
    // The other pages' part of a checklist change on the PROJECT tab.
    void _on_project_groups_changed(int index);
    void _try_staging_view(int retries_left);
    // The active product's ROI, box-unwrap rectangles and mode on the workspace canvas, and the
    // group tree rebuilt from its groups, after a session restore.
    void _restore_session_canvas_state(int index);
    void _restore_session_group_tree(int index);
    void _compose_group_preview(QTreeWidgetItem* target_item, bool show_progress);
    QList<int> _visible_tab_indexes() const;

    WindowState state_;
    WindowWidgets ui_;
    ProjectModel* products_ = nullptr;
    BusyController* busy_ = nullptr;
    DocumentLoader* loader_ = nullptr;
    BusyLevel _load_busy_level;
    BusyLevel _studio_busy_level;
    CoalescedRefresh* _roi_preview_refresh = nullptr;
    bool _adding_selection = false;  // add_selection_to_group pumps events once
    std::unique_ptr<ShaderStudioCalls> _studio_calls;
    // The deferred preparation pumps events: a showing of the tab meanwhile runs it once more after.
    bool _studio_prep_running = false;
    bool _studio_prep_again = false;
    // The group tree's top-level records in tree order.
    Json _group_tree_records() const;
    // The product's mesh cache when it stands for its model (the rule of _mesh_cache_valid_for_asset):
    // the record inside the product, or `parsed` holding the record its JSON text gives; else null.
    static const Json* _valid_mesh_cache(const Json& asset, Json& parsed);
    void _prepare_shader_studio_deferred();
    // ROI base textures already rendered: file -> the load generation and the ROI (its text) they
    // were rendered from.
    std::map<QString, std::pair<int, std::string>> _base_roi_rendered;
    std::shared_ptr<GroupPreviewState> _group_preview;  // made at the first preview
    bool _generating_masks = false;                     // the mask-only generation runs (it pumps events)
};

// The windowed start: the Qt application, the main window and the event loop.
int main(int argc, char** argv);

}  // namespace brelvik
