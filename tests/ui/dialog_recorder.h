#pragma once
// Answers every dialog of the pages at once and remembers what was asked, for the widget tests.
#include "ui/widgets/dialogs.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace brelvik::test {

struct AskedFile {
    QString title, dir, filter;
};

class DialogRecorder {
public:
    DialogRecorder() : scope_(hooks()) {}

    std::vector<MessageBoxSpec> messages;
    std::vector<AskedFile> files_asked;    // open and save choosers
    std::vector<AskedFile> folders_asked;  // filter stays empty
    QStringList opened_folders;
    int dialogs_run = 0;

    QString file_answer;    // what the file choosers return ("" = cancelled)
    QString folder_answer;  // what the folder chooser returns
    // Called with every dialog a page runs; returns its result code (Rejected when unset).
    std::function<int(QDialog&)> on_dialog;
    // Called with every popup menu a page opens and where; returns the action chosen (none when unset).
    std::function<QAction*(QMenu&, const QPoint&)> on_menu;
    int menus_shown = 0;

private:
    DialogHooks hooks() {
        DialogHooks h;
        h.message = [this](QWidget*, const MessageBoxSpec& box) { messages.push_back(box); };
        h.open_file =
            h.save_file = [this](QWidget*, const QString& title, const QString& dir, const QString& filter) {
                files_asked.push_back({title, dir, filter});
                return file_answer;
            };
        h.choose_folder = [this](QWidget*, const QString& title, const QString& dir) {
            folders_asked.push_back({title, dir, {}});
            return folder_answer;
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
