/*
 * Offers to install the import scripts for three 3D applications and remembers that the offer was
 * taken up. offer_dcc_install_wizard first checks two files in the configuration folder and opens
 * the dialog only when neither exists. The install button passes the ticked hosts to the
 * installer, then writes the log, shows the summary and writes the flag file, in that order. That
 * flag is what links one program run to the next; the dialog itself keeps nothing.
 */
#include "ui/setup/dcc_install_wizard.h"

#include "core/base/atomic_file.h"
#include "core/base/console.h"
#include "core/base/user_paths.h"
#include "core/hosts/dcc_plugin_installer.h"
#include "ui/widgets/dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// Set on the dialog and inherited by its children; result_label overrides colour and size with a
// sheet of its own.
const char* const WIZARD_STYLE = R"(
QDialog { background-color: #1e1e1e; }
QLabel { color: #ddd; font-size: 13px; }
QCheckBox { color: #ccc; font-size: 12px; }
QPushButton { background-color: #00A3FF; color: white; font-weight: bold; border: none; border-radius: 4px;
              padding: 6px 18px; min-width: 80px; }
QPushButton:hover { background-color: #33B5FF; }
QPushButton:disabled { background-color: #3a3a3a; color: #888; }
)";

}  // namespace

QString dcc_wizard_done_flag() { return QDir(brelvik_config_dir()).filePath("dcc_install_wizard_done"); }

bool should_offer_dcc_install_wizard() {
    if (QFileInfo::exists(dcc_wizard_done_flag())) return false;
    return !QFileInfo::exists(QDir(brelvik_config_dir()).filePath("dcc_paths.json"));
}

// Turns a failed write into a console line and false, because _on_install calls it from a Qt slot,
// and exceptions must not pass through Qt's event handling.
bool mark_dcc_wizard_done() {
    try {
        write_file_atomically(dcc_wizard_done_flag(), QByteArray("1\n"));
        return true;
    } catch (const std::exception& e) {
        console_line("Could not write the install wizard flag: " + std::string(e.what()));
        return false;
    }
}

// An empty `root` is replaced here, before the install step reads app_root.
DccInstallWizard::DccInstallWizard(QWidget* parent, const QString& root)
    : QDialog(parent), app_root(root.isEmpty() ? default_app_root() : root) {
    setObjectName("dcc_install_wizard");
    setWindowTitle(QString::fromUtf8("Brelvik — Plugins 3D"));
    setMinimumWidth(480);
    setStyleSheet(WIZARD_STYLE);
    auto* layout = new QVBoxLayout(this);

    auto* intro =
        new QLabel(QString::fromUtf8("Installer les scripts et add-ons Brelvik dans vos applications 3D "
                                     "(dossiers détectés automatiquement sous Windows) ?\n\n"
                                     "Vous pourrez réinstaller ou cibler un dossier précis depuis ⚙️ "
                                     "SETUP / PLUGINS."),
                   this);
    intro->setObjectName("wizard_intro");
    intro->setWordWrap(true);
    layout->addWidget(intro);

    chk_houdini = new QCheckBox("Houdini (scripts/python/quorvane + pythonrc + outil shelf)", this);
    chk_blender = new QCheckBox("Blender (add-on brelvik_importer)", this);
    chk_c4d = new QCheckBox("Cinema 4D (script Import_BK_C4D.py)", this);
    chk_houdini->setObjectName("chk_houdini");
    chk_blender->setObjectName("chk_blender");
    chk_c4d->setObjectName("chk_c4d");
    // All three start ticked, so pressing the install button straight away covers every host
    // listed.
    for (QCheckBox* c : {chk_houdini, chk_blender, chk_c4d}) {
        c->setChecked(true);
        layout->addWidget(c);
    }

    result_label = new QLabel(this);
    result_label->setObjectName("wizard_result");
    result_label->setWordWrap(true);
    // Lets the user select and copy the log path or an error text.
    result_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_label->setStyleSheet("color: #8ec8ff; font-size: 11px;");
    layout->addWidget(result_label);

    auto* buttons = new QDialogButtonBox(this);
    // The roles let the box order its buttons as the platform does. Its accepted signal is left
    // unconnected, while rejected closes the dialog.
    btn_install = buttons->addButton("Installer", QDialogButtonBox::AcceptRole);
    btn_later = buttons->addButton("Plus tard", QDialogButtonBox::RejectRole);
    btn_install->setObjectName("btn_wizard_install");
    btn_later->setObjectName("btn_wizard_later");
    layout->addWidget(buttons);
    // The accepting button installs but does not close: the user reads the outcome first.
    connect(btn_install, &QPushButton::clicked, this, &DccInstallWizard::_on_install);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void DccInstallWizard::_on_install() {
    DccInstallOptions options;
    options.houdini = chk_houdini->isChecked();
    options.blender = chk_blender->isChecked();
    options.c4d = chk_c4d->isChecked();
    const DccInstallReport report = install_dcc_plugins(app_root, options);
    QString log;
    // The plugins are already installed at this point, so a failed log must not hide the outcome:
    // the error text takes the place of the log path in the label.
    try {
        log = write_install_log(report);
    } catch (const std::exception& e) {
        log = QString::fromUtf8(e.what());
        console_line("Could not write the install log: " + std::string(e.what()));
    }
    QString text;
    const QStringList lines = report.summary_lines();
    // Two summary lines give those lines, a blank one and then the log line; without a summary the
    // log line stands alone.
    if (!lines.isEmpty()) text = lines.join('\n') + "\n\n";
    result_label->setText(text + "Log : " + log);
    // Reached from the install button only. Closing with the other button writes no flag, so the
    // offer can come again at the next start.
    mark_dcc_wizard_done();
    // Allows one install per dialog; the other button stays enabled to close it.
    btn_install->setEnabled(false);
}

void offer_dcc_install_wizard(QWidget* parent, const QString& app_root) {
    if (!should_offer_dcc_install_wizard()) return;
    // Lives on the stack, so the dialog and its child widgets are gone when this function returns,
    // before `parent` could delete them.
    DccInstallWizard wizard(parent, app_root);
    exec_dialog(wizard);
}

}  // namespace brelvik
