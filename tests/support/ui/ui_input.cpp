/*
 * Feeds mouse, wheel and key input to widgets as if it came from the user, and shows and grabs
 * windows for the tests. Mouse calls all end in `send_mouse`, which picks the receiving widget,
 * updates the shared pointer state and passes the event to `deliver`. That state outlives each
 * call, so a press without its release keeps later mouse events on the same widget. Keys go
 * through QTest instead and leave the pointer state alone, so a modifier held during a mouse
 * action must be passed to the mouse call too.
 */
#include "support/ui/ui_input.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPointer>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace brelvik::test {
namespace {

// The implicit grab of a real pointer: the widget that took the first press and the buttons held.
struct PointerState {
    // A QPointer, because a handler may delete the widget in mid-drag; it then reads null and the
    // next event goes to the widget under the position.
    QPointer<QWidget> grabber;
    Qt::MouseButtons held = Qt::NoButton;
};
PointerState& pointer() {
    static PointerState state;
    return state;
}

// The deepest child under `pos` that a pointer would reach.
QWidget* receiver_at(QWidget* widget, QPointF pos) {
    QWidget* child = widget->childAt(pos.toPoint());
    return child ? child : widget;
}

void deliver(QWidget* target, QEvent& event) {
    // Qt marks events from the window system as spontaneous; without this, handlers that check
    // `spontaneous()` would see a synthetic event.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

void send_mouse(QEvent::Type type, QWidget* widget, QPointF pos, Qt::MouseButton button,
                Qt::KeyboardModifiers modifiers) {
    PointerState& p = pointer();
    QWidget* target = p.held != Qt::NoButton && p.grabber ? p.grabber.data() : receiver_at(widget, pos);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        // Only the first button down sets the grabber; a second button pressed during a drag goes
        // to the same widget.
        if (p.held == Qt::NoButton) p.grabber = target;
        p.held |= button;
    } else if (type == QEvent::MouseButtonRelease) {
        // `held` changes before the event is built, since Qt's `buttons()` includes the button on
        // its press and leaves it out on its release.
        p.held &= ~Qt::MouseButtons(button);
    }
    // `pos` is relative to `widget` even when another widget holds the grab, so it goes through
    // global coordinates to reach the target's own.
    const QPointF global = widget->mapToGlobal(pos);
    const QPointF local = target->mapFromGlobal(global);
    const QPointF scene = target->window()->mapFromGlobal(global);
    QMouseEvent event(type, local, scene, global, type == QEvent::MouseMove ? Qt::NoButton : button, p.held,
                      modifiers);
    deliver(target, event);
    // Cleared only after delivery, so the last release still reaches the widget that took the
    // press.
    if (p.held == Qt::NoButton) p.grabber = nullptr;
}

}  // namespace

void mouse_press(QWidget* widget, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    send_mouse(QEvent::MouseButtonPress, widget, pos, button, modifiers);
}

void mouse_release(QWidget* widget, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    send_mouse(QEvent::MouseButtonRelease, widget, pos, button, modifiers);
}

void mouse_move(QWidget* widget, QPointF pos, Qt::KeyboardModifiers modifiers) {
    send_mouse(QEvent::MouseMove, widget, pos, Qt::NoButton, modifiers);
}

void mouse_click(QWidget* widget, QPointF pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    mouse_press(widget, pos, button, modifiers);
    mouse_release(widget, pos, button, modifiers);
}

void mouse_double_click(QWidget* widget, QPointF pos, Qt::MouseButton button,
                        Qt::KeyboardModifiers modifiers) {
    mouse_click(widget, pos, button, modifiers);
    // Qt sends press, release, double click, release: the double-click event takes the place of
    // the second press.
    send_mouse(QEvent::MouseButtonDblClick, widget, pos, button, modifiers);
    mouse_release(widget, pos, button, modifiers);
}

void mouse_drag(QWidget* widget, QPointF from, QPointF to, int steps, Qt::MouseButton button,
                Qt::KeyboardModifiers modifiers) {
    // At least one move is sent. From (0,0) to (100,0) in 4 steps, the moves land on x = 25, 50,
    // 75 and 100, so the pointer is at `to` before the release.
    steps = std::max(steps, 1);
    mouse_press(widget, from, button, modifiers);
    for (int i = 1; i <= steps; ++i) mouse_move(widget, from + (to - from) * (double(i) / steps), modifiers);
    mouse_release(widget, to, button, modifiers);
}

Qt::MouseButtons mouse_buttons_held() { return pointer().held; }

void wheel(QWidget* widget, QPointF pos, QPoint angle_delta, Qt::KeyboardModifiers modifiers) {
    // The wheel ignores the grab and goes to the widget under `pos`, though it still reports the
    // held buttons.
    QWidget* target = receiver_at(widget, pos);
    const QPointF global = widget->mapToGlobal(pos);
    QWheelEvent event(target->mapFromGlobal(global), global, QPoint(), angle_delta, pointer().held, modifiers,
                      Qt::NoScrollPhase, false);
    deliver(target, event);
}

void key_press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyPress(widget, key, modifiers);
}

void key_release(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyRelease(widget, key, modifiers);
}

void key_click(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(widget, key, modifiers);
}

void key_sequence(QWidget* widget, const QKeySequence& sequence) { QTest::keySequence(widget, sequence); }

void type_text(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

bool show_active(QWidget* widget) {
    QWidget* window = widget->window();
    window->show();
    // False when the window is not exposed, or below not active, before QTest's timeout.
    if (!QTest::qWaitForWindowExposed(window)) return false;
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

QImage grab_widget(QWidget* widget) {
    // Reads the framebuffer of an OpenGL widget directly; this applies only when `widget` itself
    // is one, not a parent of one.
    if (auto* gl = qobject_cast<QOpenGLWidget*>(widget)) return gl->grabFramebuffer();
    return widget->grab().toImage();
}

bool opengl_widgets_available() {
    // Decided by the platform plugin's name alone; no OpenGL context is tried.
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

}  // namespace brelvik::test
