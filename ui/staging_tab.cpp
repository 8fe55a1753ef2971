/*
 * Names the widget for lookups and styling; asset selection does nothing.
 */
#include "ui/staging_tab.h"

namespace brelvik {

StagingWidget::StagingWidget(QWidget* parent) : QWidget(parent) { setObjectName("staging_tab"); }

void StagingWidget::on_asset_selected(int) {}

}  // namespace brelvik
