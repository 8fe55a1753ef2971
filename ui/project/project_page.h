#pragma once
// The PROJECT tab: the project's name and folder, the artwork with its thumbnail, and the 3D products
// with their mesh groups and a small model preview. Products live in the window's product model;
// each row carries the model's identity token of its record, so that two products sharing an `id`
// stay apart. The open button is the window's (it starts the document open); the page asks for it
// with project_start_requested. Every dialog goes through ui/widgets/dialogs.h.
#include <QScrollArea>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace brelvik {

class LatestJobRunner;
class ModelPreviewLoader;
class ProjectModel;
class USDViewerWidget;

class ProjectPage : public QScrollArea {
    Q_OBJECT
public:
    // Row data: the product's `id` (Qt::UserRole) and its record's identity token.
    static constexpr int PRODUCT_ID_ROLE = Qt::UserRole;
    static constexpr int PRODUCT_IDENTITY_ROLE = Qt::UserRole + 1;

    explicit ProjectPage(ProjectModel* products, QWidget* parent = nullptr);
    ~ProjectPage() override;

    QLineEdit* _proj_name_edit = nullptr;
    QString _proj_base_dir;
    QLabel* _proj_base_lbl = nullptr;
    QLabel* _proj_fullpath_lbl = nullptr;  // the path preview
    QLabel* _pdf_path_lbl = nullptr;       // the artwork's file name; its tool tip is the chosen path
    QLabel* _pdf_preview_lbl = nullptr;
    QListWidget* asset_list_widget = nullptr;
    QWidget* _obj_panel = nullptr;
    QListWidget* _obj_group_list = nullptr;
    // Preview-only. Where the platform has no OpenGL widgets it is kept out of the page (and never
    // shown), and still loads the models.
    USDViewerWidget* _obj_preview = nullptr;
    QPushButton* btn_change_base = nullptr;
    QPushButton* btn_pick_pdf = nullptr;
    QPushButton* btn_add_asset = nullptr;
    QPushButton* btn_remove_asset = nullptr;
    QPushButton* btn_project_start = nullptr;
    QPushButton* btn_info_pdf = nullptr;
    QPushButton* btn_info_assets = nullptr;

    // Where the info box looks for its help image.
    QString resources_folder;
    // Whether a document is opening; product removal waits until it is done.
    std::function<bool()> document_load_running;

    void _pick_base_folder();
    void _update_path_preview(const QString& text);
    void _pick_pdf();
    void _maybe_show_ai_pdf_compat_reminder(const QString& path);
    // The thumbnail alone, for an existing path (a session restore).
    void _load_pdf_thumbnail_deferred(const QString& pdf_path);
    void _add_asset();
    void _remove_asset();
    void _on_asset_selected();
    void _on_obj_groups_changed(QListWidgetItem* item);
    void _show_info_box(bool ai_source_card);

    // The artwork path the open button uses.
    QString artwork_path() const;
    // The record of the current product row, as an index into the product list; -1 for none.
    int current_asset_index() const;
    int asset_index_of_row(const QListWidgetItem* row) const;
    // A row for the product at `index` ("📦 " + name, tool tip the model, the id, the token).
    QListWidgetItem* add_product_row(int index);

    // A thumbnail render or a model preview load still running, for tests and benchmarks.
    bool thumbnail_pending() const;
    bool preview_pending() const;

signals:
    void status_requested(const QString& text);
    void project_start_requested();
    // After the product's `selected_groups` changed on the checklist and the preview reloaded.
    void obj_groups_changed(int index);

private:
    QWidget* _build_name_row(QWidget* parent);
    QWidget* _build_sources_row(QWidget* parent);
    QWidget* _build_products_card(QWidget* parent);
    // Rows stand for records: a record removed elsewhere (or a new product list) takes its row along.
    void _drop_rows_without_records();
    void _render_thumbnail(const QString& path, const QString& failure_prefix);
    void _show_thumbnail_failure(const QString& failure_prefix, const QString& error);

    ProjectModel* products_;
    std::unique_ptr<USDViewerWidget> detached_preview_;  // where the platform has no OpenGL widgets
    std::unique_ptr<ModelPreviewLoader> preview_loader_;
    std::unique_ptr<LatestJobRunner> thumbnail_runner_;
};

}  // namespace brelvik
