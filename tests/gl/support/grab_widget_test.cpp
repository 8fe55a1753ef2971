/*
 * Checks that grabbing a widget returns what OpenGL has drawn, both for the GL widget itself and
 * for a page that contains it. A view cleared to one known colour sits inside a margin, so a
 * pixel's place tells whether it must have that colour.
 */
#include "support/ui/ui_input.h"

#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace brelvik::test;

namespace {

class Cleared : public QOpenGLWidget, protected QOpenGLFunctions {
protected:
    // The function pointers can be resolved only with a current context, which Qt guarantees here;
    // paintGL depends on them.
    void initializeGL() override { initializeOpenGLFunctions(); }
    void paintGL() override {
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// One step per channel is allowed for rounding; alpha is ignored.
bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 1 && std::abs(a.green() - b.green()) <= 1 &&
           std::abs(a.blue() - b.blue()) <= 1;
}

}  // namespace

TEST(GrabWidget, ReadsOpenGlWidgetsFromTheirFramebufferAlsoInsideAPage) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    QWidget page;
    page.resize(80, 60);
    auto* layout = new QVBoxLayout(&page);
    // On the 80 x 60 page this leaves the view 60 x 40, so (40, 30) lies in it and (2, 2) in the
    // margin.
    layout->setContentsMargins(10, 10, 10, 10);
    auto* view = new Cleared;
    layout->addWidget(view);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    // The clear colour in bytes: 0.2, 0.4 and 0.6 times 255.
    const QColor cleared(51, 102, 153);
    const QImage own = grab_widget(view);
    ASSERT_EQ(own.size(), view->size());
    EXPECT_TRUE(near(own.pixelColor(own.width() / 2, own.height() / 2), cleared))
        << own.pixelColor(own.width() / 2, own.height() / 2).name().toStdString();
    const QImage whole = grab_widget(&page);
    ASSERT_EQ(whole.size(), page.size());
    EXPECT_TRUE(near(whole.pixelColor(40, 30), cleared)) << whole.pixelColor(40, 30).name().toStdString();
    EXPECT_FALSE(near(whole.pixelColor(2, 2), cleared)) << "the margin is the page's own";
}
