/*
 * Builds mouse events and delivers them synchronously, so the canvas has handled each one when the
 * call returns. The small helpers all go through send_mouse(), and drag() chains them into a whole
 * gesture.
 */
#pragma once
// Mouse events sent straight to a canvas, for the tool tests: no window, no grab, the modifiers as
// given.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace brelvik::test {

inline void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
                       Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods = {}) {
    send_mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
}
// A move is caused by no button, so the held ones go in separately. Pass Qt::NoButton as held for
// a plain hover.
inline void move_to(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods = {},
                    Qt::MouseButtons held = Qt::LeftButton) {
    send_mouse(w, QEvent::MouseMove, pos, Qt::NoButton, held, mods);
}
inline void release(QWidget* w, QPointF pos, Qt::KeyboardModifiers mods = {}) {
    send_mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
}
inline void drag(QWidget* w, QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}) {
    press(w, from, mods);
    // From (0, 0) to (10, 20) this passes (5, 10) first, so a tool sees movement before the end
    // point.
    move_to(w, (from + to) / 2, mods);
    move_to(w, to, mods);
    release(w, to, mods);
}

}  // namespace brelvik::test
