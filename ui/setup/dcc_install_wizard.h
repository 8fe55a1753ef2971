#pragma once
// The first-run offer to install the host import scripts, made while the main window is built.
#include <QString>

class QWidget;

namespace brelvik {

// Shows the offer modally when it is due and returns when it is closed.
void offer_dcc_install_wizard(QWidget* parent, const QString& app_root);

}  // namespace brelvik
