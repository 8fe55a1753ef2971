/*
 * Checks the project page's model preview on a real GL widget: adding a product draws its model,
 * switching a group off redraws it with fewer faces, and a file that does not open leaves those
 * faces in place. The stages share one page and run in order, each compared with the image or face
 * count kept from an earlier one.
 */
#include "../../ui/project/project_fixture.h"

#include "support/image_baseline.h"
#include "ui/gl/viewer_3d.h"

#include <QDir>
#include <QListWidget>

using namespace brelvik;

namespace {

class ProjectPreview : public test::ProjectPageFixture {
protected:
    static QString bottle() {
        return QDir(QStringLiteral(BRELVIK_SOURCE_DIR "/examples")).filePath("bottle.obj");
    }
    // The preview as drawn once everything asked for has arrived.
    QImage shown() {
        EXPECT_TRUE(settle());
        // update() only queues a repaint, so the wait runs the event loop to let it happen before
        // the grab.
        page->_obj_preview->update();
        QTest::qWait(50);
        return test::grab_widget(page->_obj_preview);
    }
    // Share of pixels that are not the view's background.
    static double covered(const QImage& img) {
        // The model must stay clear of this corner pixel, or its own colour would count as
        // background. At 200 by 128, a share of 0.15 is 3840 pixels.
        const QColor background = img.pixelColor(2, 2);
        qsizetype n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) != background) ++n;
        return double(n) / (qsizetype(img.width()) * img.height());
    }
};

}  // namespace

TEST_F(ProjectPreview, ShowsTheSelectedGroupsOfTheProduct) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    ASSERT_NE(page->_obj_preview->parentWidget(), nullptr) << "inside the page where GL widgets live";
    add_product(bottle(), "Bottle");
    EXPECT_FALSE(page->_obj_panel->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->_obj_preview->isValid(); }, 5000));
    const QImage both = shown();
    EXPECT_GE(page->_obj_preview->width(), 200);
    EXPECT_GE(page->_obj_preview->height(), 128);
    EXPECT_GT(covered(both), 0.15) << "the bottle fills the view";
    EXPECT_MATCHES_BASELINE(both, "project/model_preview_bottle", {24, 0.02});
    const size_t all_faces = page->_obj_preview->mesh_counts.size();

    // The key press acts on the current row, so the row is chosen first.
    page->_obj_group_list->setCurrentRow(1);
    test::key_click(page->_obj_group_list, Qt::Key_Space);  // Cap off
    EXPECT_EQ(model.at(0)["selected_groups"], Json::array({"Bottle_Body"}));
    const QImage body = shown();
    const size_t body_faces = page->_obj_preview->mesh_counts.size();
    EXPECT_LT(body_faces, all_faces);
    EXPECT_NE(body, both);
    // Empty up to here, so the single status counted below comes from the broken file.
    EXPECT_TRUE(statuses.isEmpty()) << statuses.join(" | ").toStdString();

    // A file that does not open leaves the last model shown, with the reason on the status line.
    add_product(write("model.usdc", "PXR-USDC"), "Broken");
    const QImage after = shown();
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].startsWith(QString::fromUtf8("⚠️ ")));
    EXPECT_EQ(page->_obj_preview->mesh_counts.size(), body_faces);
    EXPECT_GT(covered(after), 0.05);
}
