#pragma once
// Answers every dialog of the pages at once and remembers what was asked, for the widget tests.
#include "ui/widgets/dialogs.h"

#include <QColor>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace brelvik::test {

struct AskedFile {
    QString title, dir, filter;
};

struct AskedColor {
    QColor initial;
    QString title, style_sheet;
};

struct AskedText {
    QString title, label, initial;
};

class DialogRecorder {
public:
    DialogRecorder() : scope_(hooks()) {}

    std::vector<MessageBoxSpec> messages;
    std::vector<AskedFile> files_asked;    // open and save choosers
    std::vector<AskedFile> folders_asked;  // filter stays empty
    std::vector<AskedColor> colors_asked;
    QStringList opened_folders;
    int dialogs_run = 0;

    std::vector<AskedText> texts_asked;
    std::optional<QString> text_answer;  // what the text input returns (no value = cancelled)
    QString file_answer;                 // what the file choosers return ("" = cancelled)
    QString folder_answer;               // what the folder chooser returns
    QColor color_answer;                 // what the colour chooser returns (invalid = cancelled)
    // Called with every dialog a page runs; returns its result code (Rejected when unset).
    std::function<int(QDialog&)> on_dialog;
    // Called with every message box, after it is recorded.
    std::function<void(const MessageBoxSpec&)> on_message;
    // Called with every popup menu a page opens and where; returns the action chosen (none when unset).
    std::function<QAction*(QMenu&, const QPoint&)> on_menu;
    int menus_shown = 0;

private:
    DialogHooks hooks() {
        DialogHooks h;
        h.message = [this](QWidget*, const MessageBoxSpec& box) {
            messages.push_back(box);
            if (on_message) on_message(box);
        };
        h.open_file =
            h.save_file = [this](QWidget*, const QString& title, const QString& dir, const QString& filter) {
                files_asked.push_back({title, dir, filter});
                return file_answer;
            };
        h.input_text = [this](QWidget*, const QString& title, const QString& label,
                              const QString& initial) -> std::optional<QString> {
            texts_asked.push_back({title, label, initial});
            return text_answer;
        };
        h.choose_folder = [this](QWidget*, const QString& title, const QString& dir) {
            folders_asked.push_back({title, dir, {}});
            return folder_answer;
        };
        h.choose_color = [this](QWidget*, const QColor& initial, const QString& title,
                                const QString& style_sheet) {
            colors_asked.push_back({initial, title, style_sheet});
            return color_answer;
        };
        h.open_folder = [this](const QString& folder) {
            opened_folders << folder;
            return true;
        };
        h.exec = [this](QDialog& d) {
            ++dialogs_run;
            return on_dialog ? on_dialog(d) : int(QDialog::Rejected);
        };
        h.popup_menu = [this](QMenu& menu, const QPoint& pos) -> QAction* {
            ++menus_shown;
            return on_menu ? on_menu(menu, pos) : nullptr;
        };
        return h;
    }

    ScopedDialogHooks scope_;
};

}  // namespace brelvik::test
