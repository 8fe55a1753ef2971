// The window's Mask designer handlers. The steps the document open calls do nothing until the
// Mask designer's tools arrive.
#include "ui/app/main_window.h"

namespace brelvik {

// Die-cut snap guides arrive with the ROI editing.
int BrelvikApp::_apply_bk_cut_snap_rects() { return 0; }

// The ELEMENTS tree arrives with the element tree widget.
void BrelvikApp::_rebuild_element_tree() {}

// The mask-only Generate button's state arrives with the shader group panel.
void BrelvikApp::_update_generate_button() {}

// Group mask previews arrive with the Mask designer's compositor.
void BrelvikApp::update_group_preview(bool) {}

}  // namespace brelvik
