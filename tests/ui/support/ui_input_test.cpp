/*
 * Checks the synthetic mouse, wheel, key and grab helpers by aiming them at real widgets and
 * comparing what arrives. Recorder turns the input events it handles into Seen values, and Window
 * nests one Recorder in another, so a test can tell which of the two was reached and in whose
 * coordinates. Most expected sequences are compared whole, so an extra, lost or reordered event
 * fails. Held mouse buttons persist from one helper call to the next, so a test releases what it
 * presses.
 */
#include "support/ui/ui_input.h"
#include "support/image_baseline.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace brelvik::test;

namespace {

// One received event. The defaults let an expectation name only the fields that matter to its
// kind; a key event, for instance, leaves the position at the origin.
struct Seen {
    QEvent::Type type;
    QPointF pos;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons{};
    Qt::KeyboardModifiers modifiers{};
    QPoint angle{};
    int key = 0;
    // QPointF compares approximately, so interpolated drag positions need not match to the last
    // bit.
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen;
// it makes failed comparisons readable.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{type " << s.type << ", pos (" << s.pos.x() << ", " << s.pos.y() << "), button " << s.button
        << ", buttons " << s.buttons << ", modifiers " << s.modifiers << ", angle (" << s.angle.x() << ", "
        << s.angle.y() << "), key " << s.key << "}";
}

// Records the mouse, wheel and key events it gets; paints two known rectangles.
class Recorder : public QWidget {
public:
    // Click focus lets a simulated press move the focus, which the drag test checks.
    explicit Recorder(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::ClickFocus); }
    std::vector<Seen> seen;
    bool ignore_wheel = false;
    int override_key = 0;  // a key combination this widget claims from the shortcuts

protected:
    bool event(QEvent* e) override {
        // Qt asks the focus widget with ShortcutOverride before it fires a shortcut. Accepting it
        // makes the combination arrive as an ordinary key press instead. The default override_key
        // of 0 claims nothing.
        if (e->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(e)->keyCombination().toCombined() == override_key) {
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override { record(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { record(e); }
    void mouseMoveEvent(QMouseEvent* e) override { record(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { record(e); }
    void wheelEvent(QWheelEvent* e) override {
        if (ignore_wheel) {
            // An ignored wheel event goes on to the parent widget; it is not recorded here, so the
            // test can tell who took it.
            e->ignore();
            return;
        }
        seen.push_back(
            {e->type(), e->position(), Qt::NoButton, e->buttons(), e->modifiers(), e->angleDelta()});
    }
    void keyPressEvent(QKeyEvent* e) override { record_key(e); }
    void keyReleaseEvent(QKeyEvent* e) override { record_key(e); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(240, 240, 240));
        p.fillRect(QRect(4, 4, 12, 8), QColor(200, 30, 30));
        p.fillRect(QRect(20, 10, 8, 16), QColor(30, 60, 200));
    }

private:
    void record(QMouseEvent* e) {
        seen.push_back({e->type(), e->position(), e->button(), e->buttons(), e->modifiers(), {}});
    }
    void record_key(QKeyEvent* e) {
        // QTest sends the modifier keys on their own around the key; only the key itself matters here.
        if (e->key() == Qt::Key_Control || e->key() == Qt::Key_Shift || e->key() == Qt::Key_Alt) return;
        seen.push_back({e->type(), {}, Qt::NoButton, {}, e->modifiers(), {}, e->key()});
    }
};

// Two nested recorders. The child is owned by `top` through Qt's parent link, so the raw pointer
// needs no delete.
struct Window {
    Window() : child(new Recorder(&top)) {
        top.resize(200, 120);
        // The child's origin is (100, 20) in the parent, so the parent's (110, 30) is the child's
        // (10, 10).
        child->setGeometry(100, 20, 60, 40);
        top.show();  // a pointer reaches shown children only
    }
    Recorder top;
    Recorder* child;
};

constexpr auto PRESS = QEvent::MouseButtonPress, RELEASE = QEvent::MouseButtonRelease,
               MOVE = QEvent::MouseMove;

}  // namespace

TEST(UiInput, DragCarriesItsButtonAndModifiersAndStaysWithThePressedWidget) {
    Window w;
    // From inside the child out over its parent: the child keeps every event, in its coordinates.
    mouse_drag(&w.top, {110, 30}, {30, 50}, 4, Qt::RightButton, Qt::ShiftModifier);
    // The drag covers (-80, 20) in four steps, so each move adds (-20, 5) to the child's starting
    // point (10, 10) and ends at (-70, 30). A move names no button of its own but lists the held
    // one; the release names its button and no longer lists it as held.
    const Qt::MouseButtons right(Qt::RightButton);
    const std::vector<Seen> expected = {
        {PRESS, {10, 10}, Qt::RightButton, right, Qt::ShiftModifier},
        {MOVE, {-10, 15}, Qt::NoButton, right, Qt::ShiftModifier},
        {MOVE, {-30, 20}, Qt::NoButton, right, Qt::ShiftModifier},
        {MOVE, {-50, 25}, Qt::NoButton, right, Qt::ShiftModifier},
        {MOVE, {-70, 30}, Qt::NoButton, right, Qt::ShiftModifier},
        {RELEASE, {-70, 30}, Qt::RightButton, Qt::NoButton, Qt::ShiftModifier},
    };
    EXPECT_EQ(w.child->seen, expected);
    EXPECT_TRUE(w.top.seen.empty());
    EXPECT_EQ(mouse_buttons_held(), Qt::NoButton);
    EXPECT_EQ(w.top.focusWidget(), w.child) << "a press gives click focus";

    // A second button joins the first; the parent gets a click of its own at its own coordinates.
    mouse_press(&w.top, {5.5, 6.25}, Qt::LeftButton, Qt::ControlModifier);
    // The modifiers belong to a single call: Control from the first press does not carry over to
    // this one, while the held left button does.
    mouse_press(&w.top, {5.5, 6.25}, Qt::MiddleButton);
    mouse_move(&w.top, {7, 8});
    EXPECT_EQ(mouse_buttons_held(), Qt::LeftButton | Qt::MiddleButton);
    // Releasing the middle button first leaves the left one listed as held in that event; only the
    // second release empties the set.
    mouse_release(&w.top, {7, 8}, Qt::MiddleButton);
    mouse_release(&w.top, {7, 8}, Qt::LeftButton);
    const std::vector<Seen> parent = {
        {PRESS, {5.5, 6.25}, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier},
        {PRESS, {5.5, 6.25}, Qt::MiddleButton, Qt::LeftButton | Qt::MiddleButton, Qt::NoModifier},
        {MOVE, {7, 8}, Qt::NoButton, Qt::LeftButton | Qt::MiddleButton, Qt::NoModifier},
        {RELEASE, {7, 8}, Qt::MiddleButton, Qt::LeftButton, Qt::NoModifier},
        {RELEASE, {7, 8}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier},
    };
    EXPECT_EQ(w.top.seen, parent);
}

TEST(UiInput, DoubleClickArrivesAsAPlatformSendsIt) {
    Window w;
    mouse_double_click(w.child, {3, 4});
    std::vector<QEvent::Type> types;
    for (const Seen& s : w.child->seen) types.push_back(s.type);
    // The second press of the pair arrives as the double-click event itself, not as another press
    // before it.
    EXPECT_EQ(types, (std::vector<QEvent::Type>{PRESS, RELEASE, QEvent::MouseButtonDblClick, RELEASE}));
    EXPECT_EQ(w.child->seen[2].pos, QPointF(3, 4));
}

TEST(UiInput, WheelCarriesDeltaAndModifiersAndFallsThroughToTheParentWhenIgnored) {
    Window w;
    // The parent's (120, 30) is the child's (20, 10). A delta of -240 is two standard notches of
    // 120 in one event.
    wheel(&w.top, {120, 30}, {0, -240}, Qt::ControlModifier);
    w.child->ignore_wheel = true;
    // The pointer is still over the child, but the child now ignores the wheel, so the parent
    // records it at its own (130, 40), with one notch giving 120.
    wheel_notches(&w.top, {130, 40}, 1, Qt::AltModifier);
    const Seen child{QEvent::Wheel, {20, 10}, Qt::NoButton, Qt::NoButton, Qt::ControlModifier, {0, -240}};
    EXPECT_EQ(w.child->seen, std::vector<Seen>{child});
    const Seen parent{QEvent::Wheel, {130, 40}, Qt::NoButton, Qt::NoButton, Qt::AltModifier, {0, 120}};
    EXPECT_EQ(w.top.seen, std::vector<Seen>{parent});
}

TEST(UiInput, KeysReachTheWidgetAndWindowShortcutsFireUnlessTheWidgetClaimsThem) {
    Window w;
    int fired = 0;
    auto* action = new QAction(&w.top);
    action->setShortcut(QKeySequence("Ctrl+D"));
    action->setShortcutContext(Qt::WindowShortcut);
    w.top.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    // A window shortcut fires only while its window is active, so the rest of the test makes no
    // sense if activation fails.
    ASSERT_TRUE(show_active(&w.top));
    w.child->setFocus();

    // No action is bound to Ctrl+Shift+K, so the child sees both press and release; Ctrl+D below
    // goes to the action.
    key_click(w.child, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    key_click(w.child, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    const std::vector<Seen> keys = {
        {QEvent::KeyPress, {}, Qt::NoButton, {}, Qt::ControlModifier | Qt::ShiftModifier, {}, Qt::Key_K},
        {QEvent::KeyRelease, {}, Qt::NoButton, {}, Qt::ControlModifier | Qt::ShiftModifier, {}, Qt::Key_K},
        {QEvent::KeyRelease, {}, Qt::NoButton, {}, Qt::ControlModifier, {}, Qt::Key_D},
    };
    EXPECT_EQ(w.child->seen, keys) << "a shortcut's key press does not reach the widget, its release does";

    w.child->seen.clear();
    // The same combined value that event() compares, so the child now claims Ctrl+D and the count
    // stays at 1.
    w.child->override_key = QKeyCombination(Qt::ControlModifier, Qt::Key_D).toCombined();
    key_sequence(w.child, QKeySequence("Ctrl+D"));
    EXPECT_EQ(fired, 1);
    ASSERT_FALSE(w.child->seen.empty());
    EXPECT_EQ(w.child->seen.front().key, Qt::Key_D);
    EXPECT_EQ(w.child->seen.front().modifiers, Qt::ControlModifier);
}

TEST(UiInput, GrabShowsTheWidgetAsPainted) {
    Recorder r;
    r.resize(32, 32);
    const QImage shot = grab_widget(&r);
    ASSERT_EQ(shot.size(), QSize(32, 32));
    // (8, 8) lies inside the red rectangle, which spans x 4 to 15 and y 4 to 11; (24, 20) lies
    // inside the blue one, x 20 to 27 and y 10 to 25.
    EXPECT_EQ(shot.pixelColor(8, 8), QColor(200, 30, 30));
    EXPECT_EQ(shot.pixelColor(24, 20), QColor(30, 60, 200));
    EXPECT_MATCHES_BASELINE(shot, "support/recorder");
}
