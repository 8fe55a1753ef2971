#pragma once
// The first-run offer to install the host import scripts, made while the main window is built. Once
// the user has installed from it, or once host paths were saved on the setup page, it is not made again.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace brelvik {

// "dcc_install_wizard_done" in the per-user configuration folder; only its presence counts.
QString dcc_wizard_done_flag();
// False when the flag exists, else false when "dcc_paths.json" exists, else true.
bool should_offer_dcc_install_wizard();
// Writes the flag ("1" and a line feed); false when it could not be written, so the offer stays.
bool mark_dcc_wizard_done();

class DccInstallWizard : public QDialog {
    Q_OBJECT
public:
    // An empty `app_root` installs from the executable's folder.
    explicit DccInstallWizard(QWidget* parent = nullptr, const QString& app_root = {});

    QString app_root;
    QCheckBox* chk_houdini = nullptr;
    QCheckBox* chk_blender = nullptr;
    QCheckBox* chk_c4d = nullptr;
    QLabel* result_label = nullptr;
    QPushButton* btn_install = nullptr;
    QPushButton* btn_later = nullptr;

    // Installs the checked hosts, writes the log and the flag, shows the outcome; the dialog stays open.
    void _on_install();
};

// Shows the offer modally when it is due and returns when it is closed.
void offer_dcc_install_wizard(QWidget* parent, const QString& app_root);

}  // namespace brelvik
