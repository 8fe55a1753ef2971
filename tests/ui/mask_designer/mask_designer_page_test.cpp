// The MASK DESIGNER page's own layout.
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/canvas/interactive_label.h"

#include <QApplication>
#include <QPushButton>
#include <QSplitter>

#include <gtest/gtest.h>

using namespace brelvik;

// Beside an opened ADVANCED box the workspace pane is about 400 px wide at the window's default
// size; the ROI buttons wrap onto a second row there instead of clipping their texts.
TEST(MaskDesignerPage, RoiButtonsKeepTheirWholeTextsInANarrowPane) {
    for (const int centre_width : {400, 320, 600}) {
        SCOPED_TRACE(centre_width);
        MaskDesignerPage page;
        page.resize(1380, 740);
        page.show();
        page.splitter->setSizes({300, centre_width, 380, 210});
        QApplication::processEvents();
        SCOPED_TRACE("pane " + std::to_string(page.center_wrapper->width()));
        const QRect pane = page.center_wrapper->rect();
        for (QPushButton* b : {page.btn_roi_mode, page.btn_multi_roi, page.btn_save_roi, page.btn_load_roi,
                               page.btn_reset_roi}) {
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_TRUE(b->isVisible());
            EXPECT_GE(b->width(), b->sizeHint().width());
            const QRect on_pane(b->mapTo(page.center_wrapper, QPoint(0, 0)), b->size());
            EXPECT_TRUE(pane.contains(on_pane))
                << on_pane.x() << "," << on_pane.y() << " " << on_pane.width();
        }
        // Nothing overlaps the workspace canvas above the row.
        const QRect canvas(page.preview_label->mapTo(page.center_wrapper, QPoint(0, 0)),
                           page.preview_label->size());
        const QRect first(page.btn_roi_mode->mapTo(page.center_wrapper, QPoint(0, 0)),
                          page.btn_roi_mode->size());
        EXPECT_LE(canvas.bottom(), first.top());
    }
}
