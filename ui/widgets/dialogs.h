#pragma once
// The one seam for everything that waits on the user outside a page: message boxes, questions, text
// input, file, folder and colour choosers, the desktop's file browser, popup menus and the modal
// dialogs the pages build.
// Pages call the free functions below; they dispatch to the installed DialogHooks, which default to
// the real Qt dialogs. Tests install their own hooks with ScopedDialogHooks and answer at once; a hook
// they leave empty answers as if the user had cancelled, so no test ever waits on a modal dialog.
#include <QColor>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace brelvik {

struct MessageBoxSpec {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    bool selectable_text = false;  // the user can select and copy the text
    QString style_sheet;           // empty: the application's style
};

struct DialogHooks {
    // A box with an OK button.
    std::function<void(QWidget* parent, const MessageBoxSpec& box)> message;
    // A Yes / No question; true for Yes.
    std::function<bool(QWidget* parent, const QString& title, const QString& text)> question;
    // One line of text; no value when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QString& initial)>
        input_text;
    // File and folder choosers: the chosen path, empty when cancelled. `filter` as QFileDialog takes it.
    std::function<QString(QWidget* parent, const QString& title, const QString& dir, const QString& filter)>
        open_file;
    std::function<QString(QWidget* parent, const QString& title, const QString& dir, const QString& filter)>
        save_file;
    std::function<QString(QWidget* parent, const QString& title, const QString& dir)> choose_folder;
    // A colour chooser starting at `initial`, with that title and style sheet (empty: the
    // application's style); an invalid colour when cancelled.
    std::function<QColor(QWidget* parent, const QColor& initial, const QString& title,
                         const QString& style_sheet)>
        choose_color;
    // Shows a folder in the desktop's file browser; false when that could not be started.
    std::function<bool(const QString& folder)> open_folder;
    // Runs a dialog a page built (modal); the dialog's result code. A test inspects and drives the
    // dialog inside this hook and returns.
    std::function<int(QDialog& dialog)> exec;
    // Opens a popup menu a page built at a global position; the action chosen, none when the menu
    // was dismissed. A test reads the menu's actions inside this hook and returns one.
    std::function<QAction*(QMenu& menu, const QPoint& global_pos)> popup_menu;
};

// The real dialogs.
DialogHooks default_dialog_hooks();

// Replaces the installed hooks for its lifetime (nesting is allowed).
class ScopedDialogHooks {
public:
    explicit ScopedDialogHooks(DialogHooks hooks);
    ~ScopedDialogHooks();
    ScopedDialogHooks(const ScopedDialogHooks&) = delete;
    ScopedDialogHooks& operator=(const ScopedDialogHooks&) = delete;

private:
    std::shared_ptr<const DialogHooks> previous_;
};

void show_message(QWidget* parent, const MessageBoxSpec& box);
bool ask_question(QWidget* parent, const QString& title, const QString& text);
std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                const QString& initial = {});
QString choose_open_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
QString choose_save_file(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
QString choose_folder(QWidget* parent, const QString& title, const QString& dir);
QColor choose_color(QWidget* parent, const QColor& initial, const QString& title,
                    const QString& style_sheet = {});
bool open_folder_in_browser(const QString& folder);
int exec_dialog(QDialog& dialog);
QAction* exec_popup_menu(QMenu& menu, const QPoint& global_pos);

// One line of text in the dark input dialog of the Mask designer (run through exec_dialog); no value
// when cancelled.
std::optional<QString> ask_styled_text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& initial = {});
QString styled_input_dialog_style_sheet();

// The box that show_message() runs by default, for screenshots and for callers that need it unshown.
std::unique_ptr<QMessageBox> make_message_box(QWidget* parent, const MessageBoxSpec& box);

}  // namespace brelvik
