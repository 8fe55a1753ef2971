#pragma once
// The ELEMENTS tree: every analysed element of page 1 under its colour group, in the order of
// get_colors(). Group rows carry their colour key, element rows their element's id and key; the
// die-cut group is a red reference row that can be neither selected nor checked.
#include <QHash>
#include <QSet>
#include <QString>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace brelvik {

class ColorExtractor;
struct ElementRecord;

class ElementTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int KIND_ROLE = Qt::UserRole;     // "color_group" or "element"
    static constexpr int KEY_ROLE = Qt::UserRole + 1;  // the colour key
    static constexpr int ID_ROLE = Qt::UserRole + 2;   // the element id, on element rows

    explicit ElementTreeWidget(QWidget* parent = nullptr);
    ~ElementTreeWidget() override;

    // Rebuilds the whole tree from the analyser (none: an empty tree), with sorting, repainting
    // and the tree's signals off for the pass and restored afterwards, also after a failure.
    void populate_from_extractor(const ColorExtractor* color_extractor);

    // The ids of every element whose row is selected or checked or whose colour group is
    // selected, each once, in tree order.
    std::vector<std::string> get_selected_element_ids() const;

    // The row of an element, the row of a colour group; none when the tree has no such row.
    QTreeWidgetItem* find_element_item(const QString& id) const;
    QTreeWidgetItem* find_group_item(const QString& color_key) const;

    // Selects or deselects the rows in one selection change (one itemSelectionChanged), which
    // keeps thousands of rows as fast as one.
    void set_items_selected(const std::vector<QTreeWidgetItem*>& items, bool selected);

    static bool is_color_group(const QTreeWidgetItem* item);
    static QString item_color_key(const QTreeWidgetItem* item);
    static QString item_element_id(const QTreeWidgetItem* item);  // empty on group rows

    // "Path #3 (120x40)", "Text: "Hello"", "Image (200x100)", "Element #2": n is the element's
    // position in its group from 1, sizes truncated to whole points.
    static QString element_label(const ElementRecord& record, int position);

private:
    void _rebuild_index() const;
    void _note_check_state(const QTreeWidgetItem* item);
    void _note_check_states(const QModelIndex& parent, int first, int last, bool removed);

    // The checked rows, kept from the model's changes (which the tree's blocked signals do not
    // silence), so that reading the selection never asks every row for its check box.
    QSet<const QTreeWidgetItem*> checked_;
    bool populating_ = false;

    // Rows by id and by key; rebuilt when anyone adds or removes rows.
    mutable QHash<QString, QTreeWidgetItem*> element_rows_;
    mutable QHash<QString, QTreeWidgetItem*> group_rows_;
    mutable bool index_valid_ = false;
};

}  // namespace brelvik
