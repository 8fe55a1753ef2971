#pragma once
// The result of a Houdini install, with the shelf launcher the user pastes once into a shelf button.
#include "core/hosts/dcc_plugin_installer.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace brelvik {

class HoudiniInstallDialog : public QDialog {
    Q_OBJECT
public:
    HoudiniInstallDialog(QWidget* parent, const InstallTargetResult& result, const QString& shelf_script);

    QLabel* message_label = nullptr;
    QLabel* old_shelf_hint = nullptr;  // only when the install failed
    QPlainTextEdit* code_edit = nullptr;
    QPushButton* btn_copy = nullptr;
    QPushButton* btn_ok = nullptr;
};

}  // namespace brelvik
