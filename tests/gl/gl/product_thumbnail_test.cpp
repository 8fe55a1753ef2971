// The product thumbnail on a real GL surface (xvfb-run): the front view framed by the green
// rectangle, a cached mesh and an emptied view, and mouse and wheel input going on to the parent.
// Frames are saved into the folder named by BRELVIK_SCREENSHOT_DIR when it is set.
#include "ui/gl/product_thumbnail.h"

#include "support/image_baseline.h"
#include "support/mesh_fixtures.h"
#include "support/ui/ui_input.h"

#include <QDir>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace brelvik;

namespace {

const QString BOTTLE = QStringLiteral(BRELVIK_SOURCE_DIR "/examples/bottle.obj");

void save_shot(const QImage& frame, const QString& name) {
    const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

bool green(const QColor& c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 30; }
bool background(const QColor& c) { return c.red() == 15 && c.green() == 15 && c.blue() == 15; }
bool grey(const QColor& c) {
    return c.red() > 60 && std::abs(c.red() - c.green()) <= 2 && std::abs(c.green() - c.blue()) <= 2;
}

// The parent the page gives the thumbnail, recording what reaches it.
class Holder : public QWidget {
public:
    Holder() {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(4, 4, 4, 0);
        view = ProductThumbnailWidget::create(this);
        layout->addWidget(view->widget(), 0, Qt::AlignHCenter);
        resize(220, 160);
    }
    ProductThumbnailView* view = nullptr;
    std::vector<QEvent::Type> received;

protected:
    void mousePressEvent(QMouseEvent*) override { received.push_back(QEvent::MouseButtonPress); }
    void mouseReleaseEvent(QMouseEvent*) override { received.push_back(QEvent::MouseButtonRelease); }
    void mouseMoveEvent(QMouseEvent*) override { received.push_back(QEvent::MouseMove); }
    void wheelEvent(QWheelEvent*) override { received.push_back(QEvent::Wheel); }
};

class Thumbnail : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_OPENGL_WIDGETS();
        holder = std::make_unique<Holder>();
        holder->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(holder.get(), 5000));
        gl = dynamic_cast<_ThumbnailGL*>(holder->view);
        ASSERT_TRUE(gl) << "the GL view under a display";
        ASSERT_TRUE(QTest::qWaitFor([&] { return gl->isValid(); }, 5000));
        _THUMB_OBJ_PARSE_CACHE.clear();
    }

    QTemporaryDir dir;
    std::unique_ptr<Holder> holder;
    _ThumbnailGL* gl = nullptr;
};

// Columns (or rows) along a line of the frame where the colour test holds.
std::vector<int> hits(const QImage& img, bool along_row, int at,
                      const std::function<bool(const QColor&)>& test) {
    std::vector<int> out;
    const int n = along_row ? img.width() : img.height();
    for (int i = 0; i < n; ++i)
        if (test(along_row ? img.pixelColor(i, at) : img.pixelColor(at, i))) out.push_back(i);
    return out;
}

}  // namespace

TEST_F(Thumbnail, TwoByOneModelFramedExactlyByTheGreenRectangle) {
    EXPECT_EQ(gl->size(), QSize(180, 120));
    // 2 wide, 1 high, centred on the origin, a little depth.
    gl->load_obj(test::write_text_file(dir, "slab.obj",
                                       "v -1 -0.5 0\nv 1 -0.5 0\nv 1 0.5 0\nv -1 0.5 0\n"
                                       "v -1 -0.5 -0.3\nv 1 -0.5 -0.3\nv 1 0.5 -0.3\nv -1 0.5 -0.3\n"
                                       "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 4 3 7 8\n"));
    ASSERT_EQ(gl->_tris->size(), 8u);
    EXPECT_EQ(gl->_bbox, (ThumbBox{-1, -0.5, 1, 0.5}));
    const QImage img = test::grab_widget(gl);
    save_shot(img, "thumbnail_2x1.png");
    ASSERT_EQ(img.size(), QSize(180, 120));

    // Half width 1.8 over 90 px: the model spans x 40..140; half height 1.2 over 60 px: y 35..85.
    const std::vector<int> row = hits(img, true, 60, green);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_NEAR(row[0], 40, 1);
    EXPECT_NEAR(row[1], 139, 1);
    const std::vector<int> column = hits(img, false, 90, green);
    ASSERT_EQ(column.size(), 2u);
    EXPECT_NEAR(column[0], 35, 1);
    EXPECT_NEAR(column[1], 84, 1);
    // Lit grey inside, the near-black background outside.
    EXPECT_TRUE(grey(img.pixelColor(90, 60)));
    EXPECT_TRUE(grey(img.pixelColor(45, 40)));
    for (const QPoint p : {QPoint(5, 5), QPoint(90, 30), QPoint(150, 60), QPoint(90, 95)})
        EXPECT_TRUE(background(img.pixelColor(p))) << p.x() << "," << p.y();
    EXPECT_MATCHES_BASELINE(img, "thumbnail/slab_2x1", {6, 0.002});
}

TEST_F(Thumbnail, CachedMeshAndClearing) {
    gl->load_from_mesh_data({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    EXPECT_EQ(gl->_bbox, (ThumbBox{0, 0, 1, 1}));
    const QImage tri = test::grab_widget(gl);
    // Framed by (0, 0, 1, 1): the right angle at the lower left, the hypotenuse leaving the upper right.
    EXPECT_TRUE(grey(tri.pixelColor(70, 75)));
    EXPECT_TRUE(background(tri.pixelColor(110, 45)));

    // Empty lists change nothing; clearing leaves the background alone.
    gl->load_from_mesh_data({}, {0, 1, 2});
    EXPECT_EQ(gl->_bbox, (ThumbBox{0, 0, 1, 1}));
    gl->clear();
    EXPECT_TRUE(gl->_verts->empty());
    EXPECT_TRUE(gl->_tris->empty());
    EXPECT_FALSE(gl->_bbox);
    const QImage empty = test::grab_widget(gl);
    EXPECT_EQ(hits(empty, true, 60, background).size(), 180u);

    // The sample bottle, seen from the front.
    gl->load_obj(BOTTLE, GroupList{"Bottle_Body"});
    const size_t body = gl->_tris->size();
    gl->load_obj(BOTTLE);
    EXPECT_GT(gl->_tris->size(), body);
    const QImage bottle = test::grab_widget(gl);
    save_shot(bottle, "thumbnail_bottle.png");
    EXPECT_TRUE(grey(bottle.pixelColor(90, 60)));
    EXPECT_GT(hits(bottle, true, 60, green).size(), 1u);
}

TEST_F(Thumbnail, MouseAndWheelReachTheParent) {
    gl->load_obj(BOTTLE);
    const QPoint inside = gl->geometry().center();
    test::mouse_click(holder.get(), inside);
    test::mouse_drag(holder.get(), inside, inside + QPoint(20, 5), 2);
    test::wheel_notches(holder.get(), inside, 1);
    const std::vector<QEvent::Type> want{QEvent::MouseButtonPress,
                                         QEvent::MouseButtonRelease,
                                         QEvent::MouseButtonPress,
                                         QEvent::MouseMove,
                                         QEvent::MouseMove,
                                         QEvent::MouseButtonRelease,
                                         QEvent::Wheel};
    EXPECT_EQ(holder->received, want);
}
