#pragma once
// Mouse, wheel and key input for tests on real widgets, offscreen and under Xvfb.
//
// Mouse and wheel events go where a real pointer's would: to the deepest visible child under the
// point (positions are given in the coordinates of the widget passed in), travelling up to the
// parents while ignored. A press grabs the mouse as in real use: moves and the release go to the
// widget that took the press until the last button is up. Events are marked spontaneous, so a
// press gives click focus. Moves carry the buttons held (QTest::mouseMove does not).
// Key events go through QTest: ShortcutOverride first, then the shortcut map, then the widget,
// so window shortcuts fire as they do for a user once the window is active.
#include <QImage>
#include <QKeySequence>
#include <QPoint>
#include <QPointF>
#include <QString>

class QWidget;

namespace brelvik::test {

void mouse_press(QWidget* widget, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void mouse_release(QWidget* widget, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A move with the buttons pressed so far (none: a hover move, which Qt hands only to widgets
// tracking the mouse).
void mouse_move(QWidget* widget, QPointF pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void mouse_click(QWidget* widget, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Press, release, double-click, release: the sequence a platform delivers.
void mouse_double_click(QWidget* widget, QPointF pos, Qt::MouseButton button = Qt::LeftButton,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Press at `from`, `steps` moves evenly along the line ending at `to`, release at `to`.
void mouse_drag(QWidget* widget, QPointF from, QPointF to, int steps = 8,
                Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Buttons held by the helpers now (after a press without its release).
Qt::MouseButtons mouse_buttons_held();

// A wheel turn at `pos`: angle delta in eighths of a degree (one notch is 120), y up/away from the
// user. The buttons held by the helpers go along.
void wheel(QWidget* widget, QPointF pos, QPoint angle_delta,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier);
inline void wheel_notches(QWidget* widget, QPointF pos, int notches,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    wheel(widget, pos, QPoint(0, 120 * notches), modifiers);
}

// Keys to `widget` (the one that has the keyboard in real use); `text` defaults to what the key
// types, if anything.
void key_press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void key_release(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void key_click(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Every combination of the sequence in turn ("Ctrl+Z", "Ctrl+K, Ctrl+D").
void key_sequence(QWidget* widget, const QKeySequence& sequence);
void type_text(QWidget* widget, const QString& text);

// Shows the widget's window, makes it the active window and waits until it is exposed and
// active, so that window shortcuts apply. False when the platform did not activate it.
bool show_active(QWidget* widget);

// The widget as drawn. A QOpenGLWidget is read from its framebuffer (grabFramebuffer), other
// widgets through QWidget::grab, OpenGL children included. Device pixel ratio 1 in the offscreen
// and Xvfb runs.
QImage grab_widget(QWidget* widget);

// False on platforms that cannot host a QOpenGLWidget (offscreen, minimal): the gl tests skip there.
bool opengl_widgets_available();

}  // namespace brelvik::test

#define SKIP_WITHOUT_OPENGL_WIDGETS()                                            \
    do {                                                                         \
        if (!::brelvik::test::opengl_widgets_available())                        \
            GTEST_SKIP() << "OpenGL widgets need a display: run under xvfb-run"; \
    } while (0)
