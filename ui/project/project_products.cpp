// The PROJECT tab's products: adding and removing them, and the mesh group checklist with the model
// preview of the selected one. Rows find their records by identity token, never by `id` alone.
#include "core/base/json_io.h"
#include "core/base/project_context.h"
#include "ui/app/project_model.h"
#include "ui/gl/viewer_3d.h"
#include "ui/project/model_preview_loader.h"
#include "ui/project/project_page.h"
#include "ui/widgets/dialogs.h"

#include <QFileInfo>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>

namespace brelvik {

// Copies name, path and id out of the record once, so a later change to the record does not reach
// the row. A bad index gives null and leaves the list alone.
QListWidgetItem* ProjectPage::add_product_row(int index) {
    if (!products_->valid_index(index)) return nullptr;
    const Json& asset = products_->at(index);
    const std::string name = value_or(asset, "name", "?");
    auto* row = new QListWidgetItem(QString::fromUtf8("📦 ") + QString::fromStdString(name));
    row->setToolTip(QString::fromStdString(value_or(asset, "obj_path", "")));
    row->setData(PRODUCT_ID_ROLE, QString::fromStdString(value_or(asset, "id", name)));
    // An index would go stale: once product 0 is removed, product 1 becomes 0. The token still
    // leads to the right record.
    row->setData(PRODUCT_IDENTITY_ROLE, QVariant::fromValue<qulonglong>(products_->identity(index)));
    asset_list_widget->addItem(row);
    return row;
}

int ProjectPage::asset_index_of_row(const QListWidgetItem* row) const {
    if (!row) return -1;
    const QVariant token = row->data(PRODUCT_IDENTITY_ROLE);
    // A row with a token does not fall back to its id. If the record is gone the negative answer
    // stands, and _drop_rows_without_records depends on it.
    if (token.isValid()) return products_->index_of_identity(token.toULongLong());
    // A row made without a token: the first record with its id.
    const std::string id = row->data(PRODUCT_ID_ROLE).toString().toStdString();
    for (int i = 0; i < products_->size(); ++i)
        if (value_or(products_->at(i), "id", "") == id) return i;
    return -1;
}

int ProjectPage::current_asset_index() const { return asset_index_of_row(asset_list_widget->currentItem()); }

void ProjectPage::_add_asset() {
    const QString path = choose_open_file(this, "Choose 3D File", "",
                                          "3D Files (*.obj *.usd *.usda *.usdc *.fbx *.glb *.gltf)");
    if (path.isEmpty()) return;
    // The suggested name drops the last suffix only: "chair.v2.obj" offers "CHAIR.V2". Cancelling
    // or a blank answer returns before the product list is touched.
    const std::optional<QString> answer = ask_text(
        this, "New 3D Product", "Give a name to this product:", QFileInfo(path).completeBaseName().toUpper());
    if (!answer || answer->trimmed().isEmpty()) return;
    const QString name = answer->trimmed();
    // The record goes in first because add_product_row reads it back from the model. With 3
    // products before, the new one is at 4 - 1 = 3.
    products_->append(make_project_asset(name, path, USDViewerWidget::get_3d_file_groups(path)));
    asset_list_widget->setCurrentItem(add_product_row(products_->size() - 1));
}

void ProjectPage::_on_asset_selected() {
    QListWidgetItem* row = asset_list_widget->currentItem();
    if (!row) {
        _obj_panel->hide();
        return;
    }
    const int index = asset_index_of_row(row);
    // A row whose record is gone leaves the panel and the preview as they were.
    if (index < 0) return;
    _obj_panel->show();
    const Json& asset = products_->at(index);
    const GroupList selected = text_entries(asset, "selected_groups");
    {
        // Filling the list changes check states, and each change would emit itemChanged. A handler
        // such as _on_obj_groups_changed would then store a half-filled checklist as the
        // selection.
        const QSignalBlocker quiet(_obj_group_list);
        _obj_group_list->clear();
        for (const std::string& group : text_entries(asset, "all_groups")) {
            auto* item = new QListWidgetItem(QString::fromStdString(group), _obj_group_list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const bool on = std::find(selected.begin(), selected.end(), group) != selected.end();
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    preview_loader_->load(QString::fromStdString(value_or(asset, "obj_path", "")), selected);
}

// Reads the whole checklist again instead of the changed item, so the stored order is that of the
// rows: ticking C and then A stores A, C. With nothing ticked an empty list is stored.
void ProjectPage::_on_obj_groups_changed(QListWidgetItem*) {
    const int index = current_asset_index();
    if (index < 0) return;
    GroupList checked;
    for (int i = 0; i < _obj_group_list->count(); ++i)
        if (const QListWidgetItem* item = _obj_group_list->item(i); item->checkState() == Qt::Checked)
            checked.push_back(item->text().toStdString());
    Json& asset = products_->at(index);
    // Stored before the signal goes out, so a receiver that looks up the record by index finds the
    // new groups.
    asset["selected_groups"] = checked;
    preview_loader_->load(QString::fromStdString(value_or(asset, "obj_path", "")), checked);
    emit obj_groups_changed(index);
}

void ProjectPage::_remove_asset() {
    QListWidgetItem* row = asset_list_widget->currentItem();
    if (!row) return;
    if (document_load_running && document_load_running()) {
        // The open's steps address products by index until its base preview is done.
        emit status_requested(QString::fromUtf8("⚠️ A document is still opening — please wait."));
        return;
    }
    // Look up the index while the row still exists; the next line deletes it. takeItem gives up
    // ownership, hence the delete. A row without a record is removed from the list alone.
    const int index = asset_index_of_row(row);
    delete asset_list_widget->takeItem(asset_list_widget->row(row));
    if (index >= 0) products_->remove(index);
    if (asset_list_widget->count() == 0) _obj_panel->hide();
}

void ProjectPage::_drop_rows_without_records() {
    // Runs from the end because taking a row moves the later ones up. With rows 1 and 2 stale,
    // going forward would take 1 and then step over the old 2.
    for (int i = asset_list_widget->count() - 1; i >= 0; --i)
        if (asset_index_of_row(asset_list_widget->item(i)) < 0) delete asset_list_widget->takeItem(i);
    if (asset_list_widget->count() == 0) _obj_panel->hide();
}

bool ProjectPage::preview_pending() const { return !preview_loader_->idle(); }

}  // namespace brelvik
