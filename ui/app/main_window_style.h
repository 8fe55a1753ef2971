#pragma once
// The main window's style sheets (dark look).
#include <QString>

namespace brelvik {

QString app_style_sheet();
QString menu_bar_style_sheet();
QString qt_status_bar_style_sheet();
QString tab_widget_style_sheet(const QString& accent);
QString corner_button_style_sheet();
QString nav_button_style_sheet();
QString bottom_progress_style_sheet();
QString about_box_style_sheet();

}  // namespace brelvik
