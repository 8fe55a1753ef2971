// Products and variants of the window. Switching products, their ROI and the thumbnail arrive with
// the products themselves; the document open already calls these steps in its order.
#include "ui/app/main_window.h"

namespace brelvik {

void BrelvikApp::_apply_roi_for_asset_index(int) {}
void BrelvikApp::_apply_mask_designer_asset_context(int, bool) {}
void BrelvikApp::_on_mask_designer_asset_changed(int) {}
void BrelvikApp::_on_shader_studio_asset_changed(int) {}
void BrelvikApp::refresh_3d_product_preview() {}
void BrelvikApp::_duplicate_variant() {}
void BrelvikApp::_rename_variant() {}
void BrelvikApp::_delete_variant() {}

}  // namespace brelvik
