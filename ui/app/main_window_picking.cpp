// Picking on the workspace: clicks and rubber bands select inks or elements, and the selection is
// shown as highlight boxes. The slots are wired; picking arrives with the element tree.
#include "ui/app/main_window.h"

namespace brelvik {

void BrelvikApp::on_preview_clicked(double, double, bool, bool) {}
void BrelvikApp::on_marquee_select(double, double, double, double, bool, bool) {}
void BrelvikApp::on_color_selected(QListWidgetItem*) {}
void BrelvikApp::sync_preview_highlights() {}
void BrelvikApp::sync_element_highlights() {}

}  // namespace brelvik
