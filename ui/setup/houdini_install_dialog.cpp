/*
 * Shows the outcome of a Houdini install and offers the shelf launcher text for copying. The
 * constructor builds the whole dialog from the install result and the script text: the message,
 * the installed paths, the hints, then the read-only code box and its buttons. It reads the result
 * only while building, so later changes to it do not show. The copy button takes its text from the
 * code box, and OK closes the dialog.
 */
#include "ui/setup/houdini_install_dialog.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// The rule for the text box names no font, which leaves the one from launcher_font in force; a
// font size given here would win over setFont.
const char* const DIALOG_STYLE = R"(
QDialog { background-color: #1e1e1e; }
QLabel { color: #e8e8e8; font-size: 12px; }
QPlainTextEdit { background-color: #121212; color: #d4d4d4; border: 1px solid #444; }
QPushButton { background-color: #00A3FF; color: white; font-weight: bold; border: none;
              border-radius: 4px; padding: 6px 18px; }
QPushButton:hover { background-color: #33B5FF; }
)";

// Consolas, else Courier New, else whatever fixed-pitch font the system offers.
QFont launcher_font() {
    QFont font;
    const QStringList families = QFontDatabase::families();
    if (families.contains("Consolas"))
        font = QFont("Consolas");
    else if (families.contains("Courier New"))
        font = QFont("Courier New");
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The branches above replace the whole font object, so hint and size have to be set after
    // them. The hint guides Qt when it must substitute another font.
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(9);
    return font;
}

}  // namespace

HoudiniInstallDialog::HoudiniInstallDialog(QWidget* parent, const InstallTargetResult& result,
                                           const QString& shelf_script)
    : QDialog(parent) {
    setObjectName("houdini_install_dialog");
    setWindowTitle(QString::fromUtf8("Houdini — Brelvik"));
    setMinimumSize(640, 520);
    setStyleSheet(DIALOG_STYLE);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    message_label = new QLabel(result.message, this);
    message_label->setObjectName("houdini_result_message");
    message_label->setWordWrap(true);
    // This label's own sheet wins over the dialog's 12 pixels and light grey; the colour shows
    // success or failure.
    message_label->setStyleSheet(
        QString("font-weight: bold; font-size: 13px; color: %1;").arg(result.ok ? "#58D68D" : "#F1948A"));
    layout->addWidget(message_label);

    // With no paths the heading is left out as well, so it never stands over an empty list.
    if (!result.paths.isEmpty()) {
        auto* installed = new QLabel("Installed in:", this);
        installed->setStyleSheet("color: #aaa; font-size: 11px;");
        layout->addWidget(installed);
        for (const QString& p : result.paths) {
            auto* path = new QLabel(p, this);
            // The path labels share one object name, so a lookup has to use findChildren to get
            // them all; findChild returns just one.
            path->setObjectName("houdini_installed_path");
            path->setTextInteractionFlags(Qt::TextSelectableByMouse);
            path->setStyleSheet("color: #ccc; font-size: 10px; margin-left: 8px;");
            layout->addWidget(path);
        }
    }

    // The line breaks in the text shape this label, as word wrap is not turned on; a longer line
    // would widen the dialog.
    auto* hint = new QLabel(QString("Shelf tool (paste once into a Houdini shelf button).\n"
                                    "It always loads the latest scripts from your preferences folder.\n"
                                    "Full file also written as: scripts/") +
                                HOUDINI_SHELF_SCRIPT_FILENAME,
                            this);
    hint->setObjectName("houdini_shelf_hint");
    hint->setStyleSheet("color: #999; font-size: 11px;");
    layout->addWidget(hint);

    // Created for a failed install only. Code that uses old_shelf_hint must not count on the label
    // after a successful one.
    if (!result.ok) {
        old_shelf_hint =
            new QLabel(QString::fromUtf8("If you still see « Missing brelvik_shelf_tool.py », remove "
                                         "the old shelf script and paste only the launcher below."),
                       this);
        old_shelf_hint->setObjectName("houdini_old_shelf_hint");
        old_shelf_hint->setWordWrap(true);
        layout->addWidget(old_shelf_hint);
    }

    code_edit = new QPlainTextEdit(this);
    code_edit->setObjectName("houdini_launcher");
    code_edit->setReadOnly(true);
    // Long script lines scroll sideways, so each line on screen is one line of the script.
    code_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    code_edit->setFont(launcher_font());
    code_edit->setPlainText(shelf_script);
    // The one item here with a stretch factor, so extra height goes to the code when the dialog
    // grows.
    layout->addWidget(code_edit, 1);

    auto* buttons = new QHBoxLayout();
    // Pushes both buttons to the right edge.
    buttons->addStretch();
    btn_copy = new QPushButton("Copy script", this);
    btn_copy->setObjectName("btn_copy_script");
    btn_ok = new QPushButton("OK", this);
    btn_ok->setObjectName("btn_ok");
    // Enter presses OK, not the copy button.
    btn_ok->setDefault(true);
    buttons->addWidget(btn_copy);
    buttons->addWidget(btn_ok);
    layout->addLayout(buttons);

    // Copies the whole text whatever part is selected, and leaves the dialog open. Passing `this`
    // as context ends the connection with the dialog, so the lambda cannot run on a deleted one.
    connect(btn_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(code_edit->toPlainText()); });
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace brelvik
