/*
 * Routes the undo and deselect shortcuts to one of two canvases and picks the width of the mask
 * compositor. A context is a snapshot of cursor, focus and tab taken at one moment; the shortcut
 * functions read only that, so they can be run with made-up contexts. The canvas found under the
 * cursor or focus gets the key alone. Only when neither leads to a canvas does the current tab
 * decide, with the workspace as the fallback for undo.
 */
#include "ui/canvas/canvas_shortcuts.h"

#include "core/image/export_resolution.h"
#include "ui/canvas/interactive_label.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace brelvik {

std::optional<std::string> interactive_canvas_target(const QWidget* under_cursor, const QWidget* focused,
                                                     const QWidget* construction, const QWidget* workspace) {
    // When the focused widget is also the one under the cursor, the second start is null and
    // skipped, since the same walk would give the same answer.
    const QWidget* starts[] = {under_cursor, focused == under_cursor ? nullptr : focused};
    for (const QWidget* start : starts) {
        if (!start) continue;
        // The walk includes the start itself, so a canvas is found both directly and from a child
        // widget inside it. The nearest canvas going up wins.
        for (const QWidget* w = start; w; w = w->parentWidget()) {
            if (construction && w == construction) return "group";
            if (workspace && w == workspace) return "main";
        }
    }
    return std::nullopt;
}

std::optional<std::string> CanvasShortcutContext::target() const {
    return interactive_canvas_target(under_cursor, focused, construction, workspace);
}

CanvasShortcutContext CanvasShortcutContext::current(InteractiveLabel* workspace,
                                                     InteractiveLabel* construction,
                                                     bool mask_designer_current) {
    CanvasShortcutContext c;
    c.workspace = workspace;
    c.construction = construction;
    c.under_cursor = widget_under_cursor();
    c.focused = QApplication::focusWidget();
    c.mask_designer_current = mask_designer_current;
    c.text_field_focused = is_text_input(c.focused);
    return c;
}

void undo_shortcut(const CanvasShortcutContext& c) {
    if (c.text_field_focused) return;
    const auto target = c.target();
    if (target == "group") {
        // Nothing more, even when its stack is empty.
        if (c.construction) c.construction->undo_paint();
        // Returning here keeps a Ctrl+Z aimed at the paint canvas from undoing a vector step the
        // user isn't looking at.
        return;
    }
    if (target == "main") {
        if (c.workspace) c.workspace->undo();
        return;
    }
    // No canvas was hit. undo_paint() returns false on an empty stack, and then the key falls
    // through to the workspace's vector undo.
    if (c.mask_designer_current && c.construction && c.construction->undo_paint()) return;
    if (c.workspace) c.workspace->undo();
}

void deselect_shortcut(const CanvasShortcutContext& c) {
    if (c.text_field_focused) return;
    const auto target = c.target();
    if (target == "group") {
        if (c.construction) c.construction->_clear_selection();
        return;
    }
    if (target == "main") {
        if (c.workspace) c.workspace->deselect_all_shapes();
        return;
    }
    if (!c.mask_designer_current) return;
    // Shapes go first: with both a shape and a paint selection present, one press drops the shapes
    // and the next one the paint selection.
    if (c.workspace && c.workspace->any_shape_selected()) {
        c.workspace->deselect_all_shapes();
        return;
    }
    if (c.construction) c.construction->_clear_selection();
    if (c.workspace) c.workspace->deselect_all_shapes();
}

// A null widget, as when nothing has the focus, gives false, because qobject_cast passes null
// through.
bool is_text_input(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Null when the cursor is over no widget of this application.
QWidget* widget_under_cursor() { return QApplication::widgetAt(QCursor::pos()); }

int mask_compositor_width(bool bulk_load_in_progress, const std::optional<QString>& resolution_choice) {
    if (bulk_load_in_progress) return 1024;
    if (!resolution_choice) return 2048;
    // The choice can only raise the width: 4096 gives 4096, while 1024 still gives 2048.
    return std::max(2048, normalize_export_resolution(*resolution_choice));
}

}  // namespace brelvik
