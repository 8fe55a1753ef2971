/*
 * Places items left to right and starts a new row when the next one would pass the right edge. One
 * routine does both measuring and placing, so the height reported for a width matches the layout
 * later applied at that width. The layout owns its items through items_, and blanks are spacer
 * items that take part in the same flow.
 */
#include "ui/widgets/flow_layout.h"

#include <QSpacerItem>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace brelvik {

FlowLayout::FlowLayout(QWidget* parent) : QLayout(parent) {}

// QLayout's own destructor does not delete the items, so they are drained here; takeAt returns
// null once the list is empty, which ends the loop. The widgets inside the items are not deleted
// by this.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addSpacing(int width) {
    addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Callers walk a layout by raising the index until they get null, so an index out of range
    // must not assert.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item: everything else wraps.
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one row.
    int width = 0, height = 0;
    for (const QLayoutItem* item : items_) {
        const QSize s = item->sizeHint();
        width += s.width() + (width ? spacing() : 0);
        height = std::max(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class records the rectangle that geometry() reports.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    struct Placed {
        QLayoutItem* item;
        QSize size;
        int x;
    };
    std::vector<std::vector<Placed>> rows(1);
    int x = area.x();
    for (QLayoutItem* item : items_) {
        const bool blank = item->spacerItem() != nullptr;
        const QSize s = item->sizeHint();
        const bool has_widget = std::any_of(rows.back().begin(), rows.back().end(),
                                            [](const Placed& p) { return !p.item->spacerItem(); });
        // right() is x + width - 1, so the +1 gives the exclusive edge. With width 100, gap 5 and
        // three items 40 wide, the starts are 0, 45 and 90; 90 + 40 passes 100, so the third wraps
        // to 0. A widget wider than the area stays alone on its row, since a row without a widget
        // never wraps.
        if (has_widget && x + s.width() > area.right() + 1) {
            rows.emplace_back();
            x = area.x();
        }
        // A row starts with a widget: a blank at a line break is dropped.
        if (blank && rows.back().empty()) continue;
        rows.back().push_back({item, s, x});
        x += s.width() + gap;
    }
    int y = area.y();
    bool first = true;
    for (const auto& row : rows) {
        // A blank dropped at the end of the list can leave an empty last row, which must add
        // neither height nor gap.
        if (row.empty()) continue;
        if (!first) y += gap;
        first = false;
        int height = 0;
        for (const Placed& p : row) height = std::max(height, p.size.height());
        // Each item centred in its row's height.
        if (apply)
            for (const Placed& p : row)
                p.item->setGeometry(QRect(QPoint(p.x, y + (height - p.size.height()) / 2), p.size));
        y += height;
    }
    // Counting from rect.y() includes the top margin: two rows 20 high with gap 5 and no margins
    // give 45.
    return y - rect.y() + contentsMargins().bottom();
}

}  // namespace brelvik
