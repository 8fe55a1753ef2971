/*
 * Fills a three-column tree from the analyser's colour entries and reports which elements are
 * picked, by row selection, by check box or through a selected group. A populate pass builds the
 * rows outside the tree, adds them in one call and then indexes them by element id and colour key.
 * Model signals keep the shared state in step: the set of checked rows, and a flag that marks the
 * index stale so that the next lookup rebuilds it. Kind, key and id sit in user roles of column 0,
 * and lookups read those roles, not the visible text.
 */
#include "ui/mask_designer/element_tree.h"

#include "core/analysis/color_extractor.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QItemSelection>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>

namespace brelvik {

namespace {

// The group under this key gets its own colour and caption, no child rows and no selectable flag.
const QString DIE_CUT_KEY = QStringLiteral("BK_CUT");
const QString COLOR_GROUP = QStringLiteral("color_group");
const QString ELEMENT = QStringLiteral("element");

// A size truncated to whole points the way int() does; sizes that are no number count as 0.
long long whole_points(double v) {
    // The bound keeps the cast below within the range of long long, outside which the conversion
    // is undefined. 120.9 gives 120 and -3.7 gives -3.
    if (!std::isfinite(v) || std::abs(v) > 1e15) return 0;
    return static_cast<long long>(std::trunc(v));
}

QString size_text(const Rect& r) {
    // A rectangle of 120.9 by 40.2 points reads "120x40".
    return QString::number(whole_points(r.width())) + "x" + QString::number(whole_points(r.height()));
}

QString capitalised(const std::string& word) {
    QString s = QString::fromStdString(word);
    // The rest of the word stays as it is: "path" becomes "Path". The empty check keeps s[0]
    // within the string.
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

// The first n characters (code points, so a character outside the BMP is never split).
QString first_characters(const std::string& text, int n) {
    // UCS-4 has one entry per code point, so both the count and the cut work on code points.
    // Longer text is cut without an ellipsis.
    const QList<uint> ucs = QString::fromStdString(text).toUcs4();
    if (ucs.size() <= n) return QString::fromStdString(text);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), n);
}

// Restores what the pass switched off, however it ends.
class QuietPass {
public:
    // The initialisers read the current settings before the body changes them.
    explicit QuietPass(QTreeWidget* tree)
        : tree_(tree), sorting_(tree->isSortingEnabled()), updates_(tree->updatesEnabled()) {
        tree_->setSortingEnabled(false);
        tree_->setUpdatesEnabled(false);
        // blockSignals returns the previous state, so a block set by a caller outlives this pass.
        blocked_ = tree_->blockSignals(true);
    }
    ~QuietPass() {
        // Sorting comes back last because switching it on sorts at once, and by then the rows are
        // complete.
        tree_->blockSignals(blocked_);
        tree_->setUpdatesEnabled(updates_);
        if (sorting_) tree_->setSortingEnabled(true);
    }
    // A copy would restore the settings a second time, at the wrong moment.
    QuietPass(const QuietPass&) = delete;
    QuietPass& operator=(const QuietPass&) = delete;

private:
    QTreeWidget* tree_;
    bool sorting_, updates_, blocked_ = false;
};

// The item stays in a unique_ptr until the tree takes it, so a pass that fails midway frees the
// group together with the children it already has.
std::unique_ptr<QTreeWidgetItem> group_item(const QString& key, const ColorEntry& entry) {
    auto item = std::make_unique<QTreeWidgetItem>();
    item->setData(0, ElementTreeWidget::KIND_ROLE, COLOR_GROUP);
    item->setData(0, ElementTreeWidget::KEY_ROLE, key);
    item->setText(0, key);
    const bool die_cut = key == DIE_CUT_KEY;
    // The number is the entry's own count, while the child rows are built from entry.items.
    item->setText(1, QString::number(entry.count) +
                         (die_cut ? QStringLiteral(" cut paths (reference)") : QStringLiteral(" items")));
    const QBrush colour(QColor(die_cut ? "#FF0000" : "#00A3FF"));
    for (int c = 0; c < 3; ++c) item->setForeground(c, colour);
    // setFlags replaces the item's default flags. The die-cut row stays enabled, which keeps it
    // from being greyed out.
    item->setFlags(die_cut ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// Returns an item without a parent; the caller has to hand it to a group, which then owns it.
QTreeWidgetItem* element_item(const ElementRecord& r, const QString& key, int position) {
    auto* item = new QTreeWidgetItem();
    item->setData(0, ElementTreeWidget::KIND_ROLE, ELEMENT);
    item->setData(0, ElementTreeWidget::KEY_ROLE, key);
    const QString id = QString::fromStdString(r.id);
    item->setData(0, ElementTreeWidget::ID_ROLE, id);
    item->setText(0, ElementTreeWidget::element_label(r, position));
    item->setText(1, capitalised(r.type));
    item->setText(2, id);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Setting a state is what makes the check box appear: without a check state value the view
    // draws none.
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

}  // namespace

ElementTreeWidget::ElementTreeWidget(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setHeaderLabels({"Element", "Type", "ID"});
    setIndentation(20);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnWidth(0, 200);
    // The text colour sits on the tree, not on its items: an item rule's colour would paint over
    // the groups' own colours.
    setStyleSheet(
        "QTreeWidget { background-color: #1a1a1a; border: none; color: #EEE; }\n"
        "QTreeWidget::item { padding: 5px; }\n"
        "QTreeWidget::item:selected { background-color: #00A3FF; color: white; }\n"
        "QTreeWidget::item:hover { background-color: #252525; }\n"
        "QHeaderView::section { background-color: #222; color: #AAA; border: none; "
        "border-right: 1px solid #333; padding: 4px; }");
    // A move or a sort keeps the items alive but can change which row comes first for an id.
    const auto stale = [this] { index_valid_ = false; };
    QAbstractItemModel* m = model();
    // Rows inserted outside a populate pass may arrive already checked, so they are scanned along
    // with their descendants.
    connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                index_valid_ = false;
                if (!populating_) _note_check_states(parent, first, last, false);  // built unchecked
            });
    // This has to run before the removal, while the items can still be reached through their
    // parent; afterwards checked_ would hold dangling pointers.
    connect(m, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                index_valid_ = false;
                _note_check_states(parent, first, last, true);
            });
    connect(m, &QAbstractItemModel::rowsMoved, this, stale);
    connect(m, &QAbstractItemModel::layoutChanged, this, stale);
    connect(m, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        index_valid_ = false;
        checked_.clear();
    });
    // A check box change reaches the tree's itemChanged before the model's later receivers, and
    // this connection comes before any receiver outside: they read the new state. While the
    // tree's signals are blocked the model still tells.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        // The check boxes are in column 0, so changes in other columns don't matter here.
        if (column == 0) _note_check_state(item);
    });
    connect(m, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top_left, const QModelIndex& bottom_right, const QList<int>& roles) {
                // An empty role list means that anything may have changed, so it counts as a
                // possible check change.
                if (!roles.isEmpty() && !roles.contains(Qt::CheckStateRole)) return;
                for (int row = top_left.row(); row <= bottom_right.row(); ++row)
                    _note_check_state(itemFromIndex(model()->index(row, 0, top_left.parent())));
            });
}

// Safe to repeat: one change may arrive through both itemChanged and dataChanged, and the set ends
// up the same. A partially checked row counts as not checked.
void ElementTreeWidget::_note_check_state(const QTreeWidgetItem* item) {
    if (!item) return;
    if (item->checkState(0) == Qt::Checked)
        checked_.insert(item);
    else
        checked_.remove(item);
}

// The base class empties its model after this class's members are gone: nothing may reach them.
ElementTreeWidget::~ElementTreeWidget() { disconnect(model(), nullptr, this, nullptr); }

void ElementTreeWidget::_note_check_states(const QModelIndex& parent, int first, int last, bool removed) {
    // With no checked rows there is nothing to drop, which saves walking a large subtree.
    if (removed && checked_.isEmpty()) return;
    // Top-level rows have an invalid parent index; the invisible root item stands in for it.
    const QTreeWidgetItem* parent_item = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
    if (!parent_item) return;
    std::vector<const QTreeWidgetItem*> stack;
    for (int row = first; row <= last; ++row)
        if (const QTreeWidgetItem* item = parent_item->child(row)) stack.push_back(item);
    // The signal names just the top rows of what is inserted or removed, so their descendants are
    // visited here.
    while (!stack.empty()) {
        const QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        if (removed)
            checked_.remove(item);
        else
            _note_check_state(item);
        for (int c = 0; c < item->childCount(); ++c) stack.push_back(item->child(c));
    }
}

QString ElementTreeWidget::element_label(const ElementRecord& r, int position) {
    if (r.type == "path")
        return "Path #" + QString::number(position) + " (" + size_text(r.draw_cmd.rect) + ")";
    if (r.type == "text") return "Text: \"" + first_characters(r.span.text, 20) + "\"";
    if (r.type == "image") return "Image (" + size_text(r.bbox) + ")";
    return "Element #" + QString::number(position);
}

void ElementTreeWidget::populate_from_extractor(const ColorExtractor* ce) {
    // Declared first and so destroyed last: populating_ is already false again when the tree's
    // settings come back.
    const QuietPass quiet(this);
    // Resets the flag on every way out, including the early return and an exception.
    struct Building {
        bool& flag;
        ~Building() { flag = false; }
    } building{populating_};
    clear();
    // clear() has deleted the rows, so the cached pointers must go too. With no analyser the pass
    // ends here with an empty tree.
    checked_.clear();
    element_rows_.clear();
    group_rows_.clear();
    index_valid_ = false;
    if (!ce) return;

    std::vector<std::unique_ptr<QTreeWidgetItem>> groups;
    for (const auto& [key_text, entry] : ce->get_colors()) {
        const QString key = QString::fromStdString(key_text);
        std::unique_ptr<QTreeWidgetItem> group = group_item(key, *entry);
        if (key != DIE_CUT_KEY) {
            QList<QTreeWidgetItem*> children;
            children.reserve(static_cast<qsizetype>(entry->items.size()));
            int position = 0;
            for (size_t index : entry->items) {
                // The position advances before the range check, so labels keep the place in
                // entry->items. With ten elements and items {4, 99, 7}, the rows get positions 1
                // and 3.
                ++position;
                if (index >= ce->elements.size()) continue;
                children.append(element_item(ce->elements[index], key, position));
            }
            group->addChildren(children);  // owned by the group from here
        }
        groups.push_back(std::move(group));
    }
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(groups.size()));
    for (auto& g : groups) rows.append(g.get());
    // Set just before the insertion, so that the rowsInserted handler skips its scan of these
    // rows.
    populating_ = true;
    addTopLevelItems(rows);
    // Nothing may come between the insertion and this loop: until release() both the tree and the
    // unique_ptrs would delete the rows.
    for (auto& g : groups) g.release();  // the tree owns them now
    // The insertion has just marked the index stale. If restored sorting reorders the rows
    // afterwards, the next lookup builds it again.
    _rebuild_index();
}

// Const because the lookups call it on demand; the maps and the flag are mutable for that.
void ElementTreeWidget::_rebuild_index() const {
    element_rows_.clear();
    group_rows_.clear();
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = topLevelItem(g);
        const QString key = item_color_key(group);
        if (is_color_group(group) && !group_rows_.contains(key)) group_rows_.insert(key, group);
        for (int c = 0; c < group->childCount(); ++c) {
            QTreeWidgetItem* child = group->child(c);
            const QString id = item_element_id(child);
            // Depth first: the first row that carries an id is the one picked.
            if (!id.isEmpty() && !element_rows_.contains(id)) element_rows_.insert(id, child);
        }
    }
    index_valid_ = true;
}

QTreeWidgetItem* ElementTreeWidget::find_element_item(const QString& id) const {
    if (!index_valid_) _rebuild_index();
    // The pointer is good until its row is removed, so look it up again instead of keeping it.
    return element_rows_.value(id, nullptr);
}

QTreeWidgetItem* ElementTreeWidget::find_group_item(const QString& color_key) const {
    if (!index_valid_) _rebuild_index();
    return group_rows_.value(color_key, nullptr);
}

std::vector<std::string> ElementTreeWidget::get_selected_element_ids() const {
    // Rows as (group, row) from the selection's ranges and the checked set: the cost follows what
    // is selected, not the size of the tree.
    std::vector<std::pair<int, int>> rows;
    const auto add_group = [&](int g) {
        if (const QTreeWidgetItem* group = topLevelItem(g))
            for (int c = 0; c < group->childCount(); ++c) rows.emplace_back(g, c);
    };
    // Ranges can overlap with one another and with the checked rows; the duplicates are removed
    // further down.
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        const QModelIndex parent = range.parent();
        // An invalid parent means that the range covers group rows, which stand for all their
        // children.
        if (!parent.isValid()) {
            for (int g = range.top(); g <= range.bottom(); ++g) add_group(g);
        } else if (!parent.parent().isValid()) {
            for (int row = range.top(); row <= range.bottom(); ++row) rows.emplace_back(parent.row(), row);
        }
    }
    for (const QTreeWidgetItem* item : checked_) {
        const QModelIndex index = indexFromItem(item);
        if (index.isValid() && index.parent().isValid() && !index.parent().parent().isValid())
            rows.emplace_back(index.parent().row(), index.row());
    }
    // Pairs compare by group and then by row, which is tree order, and sorting puts duplicates
    // side by side for unique(). Group 0 selected with two children gives (0,0) and (0,1); if its
    // second child is also checked, (0,1) comes twice and is kept once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& [g, row] : rows) {
        const QTreeWidgetItem* group = topLevelItem(g);
        const QTreeWidgetItem* child = group ? group->child(row) : nullptr;
        const QString id = item_element_id(child);
        if (!id.isEmpty()) ids.push_back(id.toStdString());
    }
    return ids;
}

void ElementTreeWidget::set_items_selected(const std::vector<QTreeWidgetItem*>& items, bool selected) {
    // Consecutive rows under one parent make one range.
    QItemSelection selection;
    QModelIndex run_parent;
    int run_first = -1, run_last = -1;
    const int last_column = std::max(0, columnCount() - 1);
    // Closes the open run as a range over the full width; run_first below 0 means that no run is
    // open.
    const auto flush = [&] {
        if (run_first < 0) return;
        selection.append(QItemSelectionRange(model()->index(run_first, 0, run_parent),
                                             model()->index(run_last, last_column, run_parent)));
        run_first = -1;
    };
    for (QTreeWidgetItem* item : items) {
        // Null pointers, rows of another tree and unselectable rows such as the die-cut group are
        // skipped.
        if (!item || item->treeWidget() != this || !(item->flags() & Qt::ItemIsSelectable)) continue;
        const QModelIndex index = indexFromItem(item);
        if (!index.isValid()) continue;
        // Rows 2, 3, 4 and 7 of one group make the ranges 2 to 4 and 7. Rows in another order
        // still work but make more ranges.
        if (run_first >= 0 && index.parent() == run_parent && index.row() == run_last + 1) {
            run_last = index.row();
            continue;
        }
        flush();
        run_parent = index.parent();
        run_first = run_last = index.row();
    }
    flush();
    if (selection.isEmpty()) return;
    // Select and Deselect change just these rows and leave the rest of the selection alone.
    selectionModel()->select(
        selection,
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

bool ElementTreeWidget::is_color_group(const QTreeWidgetItem* item) {
    return item && item->data(0, KIND_ROLE).toString() == COLOR_GROUP;
}

QString ElementTreeWidget::item_color_key(const QTreeWidgetItem* item) {
    return item ? item->data(0, KEY_ROLE).toString() : QString();
}

QString ElementTreeWidget::item_element_id(const QTreeWidgetItem* item) {
    return item ? item->data(0, ID_ROLE).toString() : QString();
}

}  // namespace brelvik
