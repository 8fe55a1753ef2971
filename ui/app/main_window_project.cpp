// The PROJECT tab's side of the window: the page and its wiring, the open of a project (its checks,
// the project folder with "project.json", the document open), and what a change of a product's mesh
// groups means for the other pages.
#include "core/base/console.h"
#include "core/base/json_io.h"
#include "core/base/project_context.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/project/project_page.h"
#include "ui/project/project_page_style.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>

namespace brelvik {
namespace {

void show_warning(QWidget* parent, const QString& title, const QString& text) {
    show_message(parent, {QMessageBox::Warning, title, text, false, warning_box_style_sheet()});
}

// Whether a page whose product list is `list` and whose current product is `current` shows the
// product at `index`: the same place in the list and the same id.
bool shows_product(const std::shared_ptr<Json>& list, const QComboBox* combo, int index, const Json& record) {
    const int current = combo ? combo->currentIndex() : -1;
    if (!list || !list->is_array() || current != index || current < 0 || current >= int(list->size()))
        return false;
    return value_or((*list)[static_cast<size_t>(current)], "id", "") == value_or(record, "id", "");
}

GroupList selected_groups_of(const Json& record) {
    GroupList out;
    if (const Json* list = find_key(record, "selected_groups"); list && list->is_array())
        for (const Json& v : *list)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

}  // namespace

ProjectPage* BrelvikApp::_build_project_tab() {
    auto* page = new ProjectPage(products_, ui_.main_tabs);
    page->document_load_running = [this] { return _document_load_running(); };
    connect(page, &ProjectPage::status_requested, this, &BrelvikApp::_show_status);
    connect(page, &ProjectPage::project_start_requested, this, &BrelvikApp::_on_project_start);
    connect(page, &ProjectPage::obj_groups_changed, this, &BrelvikApp::_on_project_groups_changed);
    return page;
}

void BrelvikApp::_pick_base_folder() { ui_.project_page->_pick_base_folder(); }
void BrelvikApp::_update_path_preview(const QString& text) { ui_.project_page->_update_path_preview(text); }
void BrelvikApp::_pick_pdf() { ui_.project_page->_pick_pdf(); }
void BrelvikApp::_maybe_show_ai_pdf_compat_reminder(const QString& path) {
    ui_.project_page->_maybe_show_ai_pdf_compat_reminder(path);
}
void BrelvikApp::_load_pdf_thumbnail_deferred(const QString& pdf_path) {
    ui_.project_page->_load_pdf_thumbnail_deferred(pdf_path);
}
void BrelvikApp::_add_asset() { ui_.project_page->_add_asset(); }
void BrelvikApp::_remove_asset() { ui_.project_page->_remove_asset(); }
void BrelvikApp::_on_asset_selected() { ui_.project_page->_on_asset_selected(); }
void BrelvikApp::_on_obj_groups_changed(QListWidgetItem* item) {
    ui_.project_page->_on_obj_groups_changed(item);
}

void BrelvikApp::_on_project_groups_changed(int index) {
    if (!products_->valid_index(index)) return;
    const QString obj_path = QString::fromStdString(value_or(products_->at(index), "obj_path", ""));
    const GroupList groups = selected_groups_of(products_->at(index));
    if (StagingWidget* staging = ui_.staging_tab;
        shows_product(staging->_project_assets, staging->active_asset_combo, index, products_->at(index)))
        staging->load_custom_model(obj_path, groups);
    // The staging load may pump events; the record is looked up again.
    if (ShaderStudioWidget* studio = ui_.shader_studio; products_->valid_index(index) &&
                                                        studio->_project_assets == products_->shared() &&
                                                        studio->_current_asset_idx == index)
        studio->set_obj_path(obj_path, groups);
    refresh_3d_product_preview();
}

void BrelvikApp::_on_project_start() {
    ProjectPage* page = ui_.project_page;
    if (_document_load_running()) {
        // The open's purge, analysers and base preview must not mix with another open.
        _show_status(QString::fromUtf8("⚠️ A document is still opening — please wait."));
        return;
    }
    const QString name = page->_proj_name_edit->text().trimmed();
    if (name.isEmpty()) {
        _show_status(QString::fromUtf8("⚠️ Please provide a project name."));
        return;
    }
    const QString path = page->artwork_path();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        show_warning(this, "Missing AI / PDF File",
                     QString::fromUtf8("⚠️ Please select an AI / PDF source file before opening."));
        _show_status(QString::fromUtf8("⚠️ Please select an AI/PDF source file first."));
        return;
    }
    if (products_->size() == 0) {
        show_warning(
            this, "Missing 3D Product",
            QString::fromUtf8("⚠️ Please add at least one 3D Product before opening the project."));
        _show_status(QString::fromUtf8("⚠️ Please add at least one 3D product first."));
        return;
    }
    if (_is_open_document(path)) {
        ui_.main_tabs->setCurrentIndex(1);
        _show_status("Resumed active project session (Skipped reload).");
        return;
    }

    try {
        write_project_json(project_folder(page->_proj_base_dir, name), name, path, products_->products());
    } catch (const std::exception& e) {
        // The open goes on without it; an older "project.json" stays whole.
        console_line(std::string("Failed to save project metadata: ") + e.what());
        const QString warning =
            QString::fromUtf8("⚠️ Could not write project.json: ") + QString::fromUtf8(e.what());
        _show_status(warning);
        show_warning(this, "Project Folder", warning);
    }

    load_pdf(path);
    _show_status("Project '" + name + "' initialized. Loading AI file...");
    state_._just_started_project = true;
}

}  // namespace brelvik
