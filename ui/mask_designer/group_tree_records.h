#pragma once
// The SHADER GROUPS tree keeps its records as item data: a ShaderGroup on every top-level row, a
// GroupLayer on every entry row. The items hold copies: a changed record is written back.
#include "core/base/json_fwd.h"

class QTreeWidgetItem;

namespace brelvik {

// The record of a row; an empty object when the row holds none.
Json tree_item_record(const QTreeWidgetItem* item);
void set_tree_item_record(QTreeWidgetItem* item, const Json& record);
// The group row of a row: the row itself, or its top-level row for an entry row.
QTreeWidgetItem* group_row(QTreeWidgetItem* item);

}  // namespace brelvik
