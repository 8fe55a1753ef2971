// The PROJECT tab's layout, the name and folder row, and the info boxes.
#include "ui/project/project_page.h"

#include "core/base/project_context.h"
#include "core/base/user_paths.h"
#include "ui/app/project_model.h"
#include "ui/gl/gl_support.h"
#include "ui/gl/viewer_3d.h"
#include "ui/project/latest_job_runner.h"
#include "ui/project/model_preview_loader.h"
#include "ui/project/project_info_box.h"
#include "ui/project/project_page_style.h"
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// The parent owns the label, so callers may drop the returned pointer, as the two headings in the
// constructor do.
QLabel* make_label(QWidget* parent, const QString& text, const QString& style, bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    label->setWordWrap(wrap);
    return label;
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* name, const QString& style) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(style);
    return b;
}

}  // namespace

// The order of steps matters: the base folder is set before the name row prints it, and the rows
// are built before the preview loader, because building the products card is what creates the view
// the loader fills.
ProjectPage::ProjectPage(ProjectModel* products, QWidget* parent)
    : QScrollArea(parent),
      resources_folder(resources_dir()),
      products_(products),
      thumbnail_runner_(std::make_unique<LatestJobRunner>()) {
    setObjectName("project_page");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Read by _build_name_row for both storage labels, so it has to be set before that call.
    _proj_base_dir = default_projects_base_dir();

    auto* container = new QWidget(this);
    container->setObjectName("projectContainer");
    container->setStyleSheet(project_container_style_sheet());
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(0);

    layout->addWidget(make_label(container, QString::fromUtf8("⬡ New Brelvik Project"),
                                 "font-size: 18px; font-weight: bold; color: #FFFFFF; margin-bottom: 4px;",
                                 false));
    layout->addWidget(make_label(container,
                                 "Define project name, select your AI source file and optional 3D model.",
                                 "color: #666; font-size: 11px; margin-bottom: 8px;", true));
    layout->addWidget(_build_name_row(container));
    layout->addSpacing(8);
    layout->addWidget(_build_sources_row(container));
    layout->addSpacing(8);

    btn_project_start = make_button(container, QString::fromUtf8("▶  Open in Quorvane"), "btn_project_start",
                                    open_button_style_sheet());
    btn_project_start->setFixedHeight(38);
    connect(btn_project_start, &QPushButton::clicked, this, &ProjectPage::project_start_requested);
    layout->addWidget(btn_project_start);
    layout->addStretch();
    // The scroll area takes ownership of the container, and with it the widgets built inside.
    setWidget(container);

    // Removing one product and resetting them all share a handler, which takes no account of which
    // signal called it.
    connect(products_, &ProjectModel::product_removed, this, &ProjectPage::_drop_rows_without_records);
    connect(products_, &ProjectModel::products_reset, this, &ProjectPage::_drop_rows_without_records);
    // _obj_preview is set by now, either inside the panel or as the detached view. The loader
    // keeps this raw pointer and does not own the view.
    preview_loader_ = std::make_unique<ModelPreviewLoader>(_obj_preview);
    // A failed load is passed on as a status message. The path is ignored because the reason alone
    // is shown.
    connect(preview_loader_.get(), &ModelPreviewLoader::failed, this,
            [this](const QString&, const QString& reason) {
                emit status_requested(QString::fromUtf8("⚠️ ") + reason);
            });
}

ProjectPage::~ProjectPage() {
    // The loads end before the view they fill and the page they report to.
    preview_loader_.reset();
    // The runner's destructor waits for a running render and drops its undelivered result. That
    // result captures this page and writes to its preview label, so it must not outlive either;
    // the label is deleted later, with the page's other child widgets.
    thumbnail_runner_.reset();
}

// The two cards share the width 2 to 3, which gives the longer folder paths more room than the
// name.
QWidget* ProjectPage::_build_name_row(QWidget* parent) {
    auto* row_widget = new QWidget(parent);
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    Card name = make_card(row_widget, "PROJECT NAME", false);
    _proj_name_edit = new QLineEdit(name.frame);
    _proj_name_edit->setObjectName("_proj_name_edit");
    _proj_name_edit->setPlaceholderText("e.g. PRODUCT_CAMPAIGN_01");
    _proj_name_edit->setStyleSheet(name_edit_style_sheet());
    // The handler writes to _proj_fullpath_lbl, which is created further down. Connecting first
    // works because nothing changes the text until the row is complete.
    connect(_proj_name_edit, &QLineEdit::textChanged, this, &ProjectPage::_update_path_preview);
    name.body->addWidget(_proj_name_edit);
    name.body->addStretch();
    row->addWidget(name.frame, 2);

    Card storage = make_card(row_widget, "STORAGE FOLDER", false);
    _proj_base_lbl = make_label(storage.frame, _proj_base_dir,
                                "color: #888; font-size: 11px; font-family: monospace; border: none;", true);
    _proj_base_lbl->setObjectName("_proj_base_lbl");
    storage.body->addWidget(_proj_base_lbl);
    // Before any name is typed this shows the base folder alone. _update_path_preview rewrites it
    // on each change of name or base folder, using "…" in place of an empty name.
    _proj_fullpath_lbl = make_label(storage.frame, QString::fromUtf8("→  ") + _proj_base_dir + "/",
                                    "color: #00A3FF; font-size: 10px; font-family: monospace; "
                                    "margin-top: 2px; border: none;",
                                    true);
    _proj_fullpath_lbl->setObjectName("_proj_fullpath_lbl");
    storage.body->addWidget(_proj_fullpath_lbl);
    btn_change_base = make_button(storage.frame, QString::fromUtf8("📁  Change Base Folder…"),
                                  "btn_change_base", plain_button_style_sheet());
    connect(btn_change_base, &QPushButton::clicked, this, &ProjectPage::_pick_base_folder);
    storage.body->addWidget(btn_change_base, 0, Qt::AlignLeft);
    row->addWidget(storage.frame, 3);
    return row_widget;
}

QWidget* ProjectPage::_build_sources_row(QWidget* parent) {
    auto* row_widget = new QWidget(parent);
    auto* row = new QHBoxLayout(row_widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    Card art = make_card(row_widget, "AI SOURCE / PDF", true);
    art.frame->setMaximumHeight(300);
    btn_info_pdf = art.info_button;
    btn_info_pdf->setObjectName("btn_info_pdf");
    // The flag picks the card's text: true for the artwork card, false for the products card.
    connect(btn_info_pdf, &QPushButton::clicked, this, [this] { _show_info_box(true); });
    // The label starts without a tooltip, so artwork_path() returns an empty string until a file
    // is chosen.
    _pdf_path_lbl = make_label(art.frame, "No file selected", file_label_empty_style_sheet(), true);
    _pdf_path_lbl->setObjectName("_pdf_path_lbl");
    art.body->addWidget(_pdf_path_lbl);
    btn_pick_pdf = make_button(art.frame, QString::fromUtf8("📂  Select AI / PDF file…"), "btn_pick_pdf",
                               accent_button_style_sheet());
    connect(btn_pick_pdf, &QPushButton::clicked, this, &ProjectPage::_pick_pdf);
    art.body->addWidget(btn_pick_pdf);
    _pdf_preview_lbl = make_label(art.frame, "No Preview", thumbnail_empty_style_sheet(), false);
    _pdf_preview_lbl->setObjectName("_pdf_preview_lbl");
    _pdf_preview_lbl->setAlignment(Qt::AlignCenter);
    _pdf_preview_lbl->setMinimumHeight(80);
    // The label can grow with the card, but only between 80 and 160 px high; its size at delivery
    // decides how large the thumbnail is drawn.
    _pdf_preview_lbl->setMaximumHeight(160);
    // The thumbnail is fitted to the label, never the label to the thumbnail.
    _pdf_preview_lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    art.body->addWidget(_pdf_preview_lbl, 1);
    row->addWidget(art.frame, 1);

    row->addWidget(_build_products_card(row_widget), 2);
    return row_widget;
}

// Puts the product list and its buttons on the left, and on the right a panel with the groups and
// the model preview. The panel starts hidden. Whichever branch below runs, _obj_preview ends up
// pointing at a view, so code that uses it needs no null check.
QWidget* ProjectPage::_build_products_card(QWidget* parent) {
    Card card = make_card(parent, "3D ASSETS / PRODUCTS", true);
    card.frame->setMaximumHeight(240);
    btn_info_assets = card.info_button;
    btn_info_assets->setObjectName("btn_info_assets");
    connect(btn_info_assets, &QPushButton::clicked, this, [this] { _show_info_box(false); });

    auto* content = new QHBoxLayout();
    content->setSpacing(0);
    auto* left_widget = new QWidget(card.frame);
    left_widget->setMaximumWidth(320);
    auto* left = new QVBoxLayout(left_widget);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(4);
    asset_list_widget = new QListWidget(left_widget);
    asset_list_widget->setObjectName("asset_list_widget");
    asset_list_widget->setStyleSheet(asset_list_style_sheet());
    asset_list_widget->setMinimumHeight(60);
    asset_list_widget->setMaximumHeight(120);
    // Reacts to the selection rather than to clicks, so keyboard moves and changes made by code
    // reach the handler too.
    connect(asset_list_widget, &QListWidget::itemSelectionChanged, this, &ProjectPage::_on_asset_selected);
    left->addWidget(asset_list_widget);
    btn_add_asset = make_button(left_widget, QString::fromUtf8("➕  Add 3D Product…"), "btn_add_asset",
                                accent_button_style_sheet());
    connect(btn_add_asset, &QPushButton::clicked, this, &ProjectPage::_add_asset);
    left->addWidget(btn_add_asset);
    btn_remove_asset = make_button(left_widget, QString::fromUtf8("🗑  Remove Product"), "btn_remove_asset",
                                   plain_button_style_sheet());
    connect(btn_remove_asset, &QPushButton::clicked, this, &ProjectPage::_remove_asset);
    left->addWidget(btn_remove_asset);
    content->addWidget(left_widget, 0, Qt::AlignTop);

    _obj_panel = new QWidget(card.frame);
    _obj_panel->setObjectName("_obj_panel");
    auto* panel = new QHBoxLayout(_obj_panel);
    panel->setContentsMargins(10, 0, 0, 0);
    panel->setSpacing(8);
    _obj_group_list = new QListWidget(_obj_panel);
    _obj_group_list->setObjectName("_obj_group_list");
    _obj_group_list->setStyleSheet(group_list_style_sheet());
    _obj_group_list->setMinimumHeight(130);
    _obj_group_list->setMaximumHeight(150);
    // Qt emits itemChanged for a changed check mark, but also for item data set by code. Filling
    // or editing a list in place therefore reaches the handler unless signals are blocked.
    connect(_obj_group_list, &QListWidget::itemChanged, this, &ProjectPage::_on_obj_groups_changed);
    panel->addWidget(_obj_group_list, 1);

    if (gl_widgets_supported()) {
        // The view paints no style sheet border: a frame around it does.
        auto* frame = new QFrame(_obj_panel);
        frame->setObjectName("_obj_preview_frame");
        // The selector names this one frame. Without it the rule would cascade to the widgets
        // inside.
        frame->setStyleSheet("QFrame#_obj_preview_frame { " + model_preview_frame_style_sheet() + " }");
        frame->setMinimumSize(200, 130);
        frame->setMaximumHeight(150);
        auto* inside = new QVBoxLayout(frame);
        // One pixel on each side keeps the view from covering the frame's border.
        inside->setContentsMargins(1, 1, 1, 1);
        _obj_preview = new USDViewerWidget(frame, true);
        inside->addWidget(_obj_preview);
        panel->addWidget(frame, 1);
    } else {
        // Without GL support the view is created with no parent and is kept out of the layout, so
        // the page owns it through detached_preview_. Loads still fill its state, but
        // ModelPreviewLoader skips building the arrays for drawing. The destructor resets the
        // loader before this member goes.
        detached_preview_ = std::make_unique<USDViewerWidget>(nullptr, true);
        _obj_preview = detached_preview_.get();
    }
    _obj_preview->setObjectName("_obj_preview");
    content->addWidget(_obj_panel, 2, Qt::AlignTop);
    _obj_panel->hide();

    card.body->addLayout(content, 1);
    return card.frame;
}

// Shows where the project would be stored, using the name as safe_project_name returns it, which
// can differ from what was typed. If nothing is left of the name, "…" stands in, so the line still
// reads as a folder below the base.
void ProjectPage::_update_path_preview(const QString& text) {
    QString safe = safe_project_name(text);
    if (safe.isEmpty()) safe = QString::fromUtf8("…");
    _proj_fullpath_lbl->setText(QString::fromUtf8("→  ") + join_native_path(_proj_base_dir, safe) + "/");
}

// Cancelling keeps the current base folder. Otherwise the member changes first, because
// _update_path_preview builds the full path from it; the name has not changed, so no textChanged
// signal would refresh that line.
void ProjectPage::_pick_base_folder() {
    const QString folder = choose_folder(this, "Select Projects Folder", _proj_base_dir);
    if (folder.isEmpty()) return;
    _proj_base_dir = folder;
    _proj_base_lbl->setText(folder);
    _update_path_preview(_proj_name_edit->text());
}

// The box is held here while it runs and is destroyed on return, well before the page that is its
// parent. Each opening builds a new one, so a changed resources_folder takes effect the next time.
void ProjectPage::_show_info_box(bool ai_source_card) {
    const std::unique_ptr<QDialog> box =
        make_info_box(this, ai_source_card ? ai_source_info_card() : assets_info_card(), resources_folder);
    exec_dialog(*box);
}

// The tooltip holds the full path set by _pick_pdf, while the label's text has just the file name.
// Code that gives this label another tooltip would change the artwork path as well.
QString ProjectPage::artwork_path() const { return _pdf_path_lbl->toolTip(); }

}  // namespace brelvik
