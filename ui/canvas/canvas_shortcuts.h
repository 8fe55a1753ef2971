#pragma once
// The window shortcuts that address one of the Mask designer's two canvases (Ctrl+Z, Ctrl+D), and
// the width of the full-page compositor canvas behind MASK CONSTRUCTION. The window forwards to
// these with what it knows: its two canvases, the current tab, the focus and the studio's choice.
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace brelvik {

class InteractiveLabel;

// "group" (the MASK CONSTRUCTION canvas), "main" (the workspace canvas) or no value. The widget
// under the cursor is tried first, then the focused one; each is walked up through its parents.
std::optional<std::string> interactive_canvas_target(const QWidget* under_cursor, const QWidget* focused,
                                                     const QWidget* construction, const QWidget* workspace);

struct CanvasShortcutContext {
    InteractiveLabel* workspace = nullptr;     // the INTERACTIVE WORKSPACE canvas
    InteractiveLabel* construction = nullptr;  // the MASK CONSTRUCTION canvas
    const QWidget* under_cursor = nullptr;
    const QWidget* focused = nullptr;
    bool mask_designer_current = false;  // MASK DESIGNER is the window's current tab
    bool text_field_focused = false;     // a text field or spin box has the keyboard

    std::optional<std::string> target() const;
    // The live state: the widget under the mouse cursor and the application's focus widget.
    static CanvasShortcutContext current(InteractiveLabel* workspace, InteractiveLabel* construction,
                                         bool mask_designer_current);
};

// Ctrl+Z: the paint undo of MASK CONSTRUCTION or the vector undo of the workspace.
void undo_shortcut(const CanvasShortcutContext& context);
// Ctrl+D: drops the MASK CONSTRUCTION selection or deselects the workspace shapes.
void deselect_shortcut(const CanvasShortcutContext& context);

// Single-line and multi-line text fields and spin boxes keep their keys from the window shortcuts.
bool is_text_input(const QWidget* widget);
QWidget* widget_under_cursor();

// 1024 during a bulk load; else the larger of 2048 and the studio's export resolution (clamped
// to 1024..8192), 2048 without a studio choice or with one that is no whole number.
int mask_compositor_width(bool bulk_load_in_progress, const std::optional<QString>& resolution_choice);

}  // namespace brelvik
