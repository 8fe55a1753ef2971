/*
 * Keeps a JSON object as text in a tree row's column 0, reads it back and climbs from a row to its
 * top-level ancestor.
 */
#include "ui/mask_designer/group_tree_records.h"

#include "core/base/json_io.h"

#include <QTreeWidgetItem>

namespace brelvik {

Json tree_item_record(const QTreeWidgetItem* item) {
    if (!item) return Json::object();
    const QString text = item->data(0, Qt::UserRole).toString();
    if (text.isEmpty()) return Json::object();
    // Parsing without exceptions: malformed text gives a discarded value, which is no object, so
    // the result is empty.
    Json record = Json::parse(text.toStdString(), nullptr, false);
    return record.is_object() ? record : Json::object();
}

void set_tree_item_record(QTreeWidgetItem* item, const Json& record) {
    if (item) item->setData(0, Qt::UserRole, QString::fromStdString(record.dump()));
}

QTreeWidgetItem* group_row(QTreeWidgetItem* item) {
    while (item && item->parent()) item = item->parent();
    return item;
}

}  // namespace brelvik
