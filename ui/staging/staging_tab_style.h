#pragma once
// The PREVIEW PROJECTION page's one style sheet (dark theme), by object name.
#include <QString>

namespace brelvik {

QString staging_tab_style_sheet();

}  // namespace brelvik
