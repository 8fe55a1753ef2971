#include "ui/setup/dcc_install_wizard.h"

namespace brelvik {

// The offer dialog is not part of this build yet, so it is never due.
void offer_dcc_install_wizard(QWidget*, const QString&) {}

}  // namespace brelvik
