/*
 * Routes each modal interaction through one shared set of replaceable functions. A free function
 * takes its own reference to the installed set, calls the matching hook and, if that hook is
 * empty, returns the value that stands for a cancelled dialog. The default set opens the Qt
 * dialogs, and a scoped object swaps in another set and puts the earlier one back when it ends.
 * The styled text prompt builds its own dialog but still runs it through the same dispatch.
 */
#include "ui/widgets/dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QUrl>

#include <utility>

namespace brelvik {
namespace {

// Returns a reference to the slot itself, so that the scoped object can assign to it. The static
// is built on first use, which makes the hooks available however early the first call comes.
std::shared_ptr<const DialogHooks>& installed() {
    static std::shared_ptr<const DialogHooks> hooks = std::make_shared<DialogHooks>(default_dialog_hooks());
    return hooks;
}

// Holding the set while a hook runs keeps it alive even if the hook's scope ends inside it.
std::shared_ptr<const DialogHooks> current() { return installed(); }

}  // namespace

// The box belongs to the returned pointer and is also a child of `parent`, if one is given. The
// pointer must therefore be released before the parent is destroyed, or both would delete the box.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const MessageBoxSpec& box) {
    auto mb = std::make_unique<QMessageBox>(box.icon, box.title, box.text, QMessageBox::Ok, parent);
    if (box.selectable_text) mb->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (!box.style_sheet.isEmpty()) mb->setStyleSheet(box.style_sheet);
    return mb;
}

DialogHooks default_dialog_hooks() {
    DialogHooks h;
    h.message = [](QWidget* parent, const MessageBoxSpec& box) { make_message_box(parent, box)->exec(); };
    h.question = [](QWidget* parent, const QString& title, const QString& text) {
        // Anything but Yes counts as false, including closing the box without choosing.
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    h.input_text = [](QWidget* parent, const QString& title, const QString& label,
                      const QString& initial) -> std::optional<QString> {
        // The flag tells a cancelled prompt from an accepted empty line: getText returns an empty
        // string on cancel, whereas accepting an empty field yields a value holding an empty
        // string.
        bool ok = false;
        const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    h.open_file = [](QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, title, dir, filter);
    };
    h.save_file = [](QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, dir, filter);
    };
    h.choose_folder = [](QWidget* parent, const QString& title, const QString& dir) {
        return QFileDialog::getExistingDirectory(parent, title, dir);
    };
    h.choose_color = [](QWidget* parent, const QColor& initial, const QString& title,
                        const QString& style_sheet) {
        // Qt's own dialog: a native one would ignore the style sheet.
        QColorDialog dialog(initial, parent);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        dialog.setWindowTitle(title);
        if (!style_sheet.isEmpty()) dialog.setStyleSheet(style_sheet);
        // An invalid colour marks a cancel, so callers test isValid() rather than compare with
        // `initial`.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedColor() : QColor();
    };
    h.open_folder = [](const QString& folder) {
        // fromLocalFile turns the plain path into a file URL, which openUrl needs in order to
        // treat it as a local folder.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    h.exec = [](QDialog& dialog) { return dialog.exec(); };
    h.popup_menu = [](QMenu& menu, const QPoint& global_pos) { return menu.exec(global_pos); };
    return h;
}

// previous_ is copied before the body replaces the slot. Scopes must end in the reverse order of
// their creation: with defaults A, an outer scope B and an inner scope C, ending C restores B and
// ending B restores A. Ending B first would bring back A while C still exists, and ending C would
// then reinstall B.
ScopedDialogHooks::ScopedDialogHooks(DialogHooks hooks) : previous_(installed()) {
    installed() = std::make_shared<const DialogHooks>(std::move(hooks));
}

ScopedDialogHooks::~ScopedDialogHooks() { installed() = previous_; }

void show_message(QWidget* parent, const MessageBoxSpec& box) {
    const auto h = current();
    // Calling an empty std::function throws, hence the test before each dispatch in the functions
    // below; here an empty hook simply shows nothing.
    if (h->message) h->message(parent, box);
}

bool ask_question(QWidget* parent, const QString& title, const QString& text) {
    const auto h = current();
    return h->question ? h->question(parent, title, text) : false;
}

std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial) {
    const auto h = current();
    // An empty hook gives no value rather than an empty string, so the caller sees a cancel and
    // not an accepted blank line.
    return h->input_text ? h->input_text(parent, title, label, initial) : std::nullopt;
}

QString choose_open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
    const auto h = current();
    return h->open_file ? h->open_file(parent, title, dir, filter) : QString();
}

QString choose_save_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter) {
    const auto h = current();
    return h->save_file ? h->save_file(parent, title, dir, filter) : QString();
}

QString choose_folder(QWidget* parent, const QString& title, const QString& dir) {
    const auto h = current();
    return h->choose_folder ? h->choose_folder(parent, title, dir) : QString();
}

QColor choose_color(QWidget* parent, const QColor& initial, const QString& title,
                    const QString& style_sheet) {
    const auto h = current();
    return h->choose_color ? h->choose_color(parent, initial, title, style_sheet) : QColor();
}

bool open_folder_in_browser(const QString& folder) {
    const auto h = current();
    return h->open_folder ? h->open_folder(folder) : false;
}

int exec_dialog(QDialog& dialog) {
    const auto h = current();
    // Rejected is the cancel code, so a caller that compares the result with Accepted takes its
    // cancel path when the hook is empty.
    return h->exec ? h->exec(dialog) : QDialog::Rejected;
}

QAction* exec_popup_menu(QMenu& menu, const QPoint& global_pos) {
    const auto h = current();
    // The result may be null, either from a dismissed menu or from an empty hook, so it must be
    // checked before use.
    return h->popup_menu ? h->popup_menu(menu, global_pos) : nullptr;
}

QString styled_input_dialog_style_sheet() {
    return QStringLiteral(R"(
QInputDialog { background-color: #2A2A2A; color: white; }
QLabel { color: white; }
QLineEdit { background-color: #1A1A1A; color: white; border: 1px solid #555; padding: 4px; border-radius: 4px; }
QPushButton { background-color: #333; color: white; border: 1px solid #555; padding: 4px 12px; border-radius: 4px; }
QPushButton:hover { background-color: #00A3FF; border: 1px solid #00A3FF; }
)");
}

std::optional<QString> ask_styled_text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& initial) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(initial);
    dialog.setStyleSheet(styled_input_dialog_style_sheet());
    // Going through exec_dialog lets an installed hook fill in the dialog and return a code
    // without showing it. The text is read afterwards from the dialog itself: a hook that returns
    // Accepted without touching the field yields `initial`.
    if (exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

}  // namespace brelvik
