/*
 * Builds Qt style sheet text and returns it as QString; nothing here touches a widget, so a sheet
 * takes effect only once a caller sets it on one. The first sheet has broad rules for common
 * widget types, and the others restyle particular bars, buttons or boxes. In Qt a sheet set on a
 * widget outranks those inherited from its ancestors or the application, so a narrow sheet can
 * override the broad one. The functions share no state.
 */
#include "ui/app/main_window_style.h"

namespace brelvik {

// QPushButton#SecondaryBtn matches a button by its objectName and keeps the padding and bold text
// of the plain QPushButton rule. An id selector outranks :hover, so without its own hover rule
// such a button would stay #333333 under the pointer.
QString app_style_sheet() {
    return QStringLiteral(R"(
QMainWindow { background-color: #121212; }
QWidget { color: #E0E0E0; font-family: "Segoe UI", Roboto, Helvetica, Arial, sans-serif; }
QTabWidget::pane { border: 1px solid #333; background: #1a1a1a; }
QTabBar::tab { background: #333; color: #AAA; padding: 8px 12px;
               border-top-left-radius: 4px; border-top-right-radius: 4px; }
QTabBar::tab:selected { background: #1a1a1a; color: #FFF; border-bottom: 2px solid #00A3FF; }
QListWidget { background-color: #1E1E1E; border: 1px solid #333; border-radius: 5px; outline: none; }
QListWidget::item { padding: 10px; border-bottom: 1px solid #2A2A2A; }
QListWidget::item:selected { background-color: #2D2D2D; color: #00A3FF; }
QComboBox { background-color: #333; border: 1px solid #555; border-radius: 3px; padding: 2px; color: white; }
QListWidget QLabel { color: #FFFFFF; }
QPushButton { background-color: #00A3FF; color: white; border: none; border-radius: 4px;
              padding: 8px 16px; font-weight: bold; }
QPushButton:hover { background-color: #0084CC; }
QPushButton#SecondaryBtn { background-color: #333333; }
QPushButton#SecondaryBtn:hover { background-color: #444444; }
QProgressBar { border: 1px solid #333; border-radius: 5px; text-align: center; height: 10px; }
QProgressBar::chunk { background-color: #00A3FF; }
)");
}

// Order matters here: a highlighted disabled item matches both :selected and :disabled, which
// weigh the same, so the later rule wins and its text stays #555.
QString menu_bar_style_sheet() {
    return QStringLiteral(R"(
QMenuBar { background-color: #0D0D0D; color: #CCCCCC; font-size: 12px; padding: 2px 4px;
           border-bottom: 1px solid #222; }
QMenuBar::item { background: transparent; padding: 4px 12px; border-radius: 3px; }
QMenuBar::item:selected { background-color: #1A1A1A; color: white; }
QMenu { background-color: #181818; color: #CCCCCC; border: 1px solid #333; padding: 4px 0px; font-size: 12px; }
QMenu::item { padding: 7px 28px 7px 20px; }
QMenu::item:selected { background-color: #00A3FF; color: white; border-radius: 2px; }
QMenu::item:disabled { color: #555; }
QMenu::separator { height: 1px; background: #333; margin: 4px 10px; }
)");
}

QString qt_status_bar_style_sheet() {
    return QStringLiteral(
        "QStatusBar { background-color: #0D0D0D; color: #8899AA; border-top: 1px solid #222; font-size: 11px;"
        " padding-left: 8px; }");
}

// The accent replaces %1, so "#00A3FF" yields "border-top: 3px solid #00A3FF". It is inserted
// unchecked and must be a valid style sheet colour; any other % followed by a digit in this text
// would also count as a placeholder.
QString tab_widget_style_sheet(const QString& accent) {
    return QStringLiteral(R"(
QTabWidget::pane { border: none; }
QTabBar::tab { background: #222; color: #888; padding: 10px 30px; font-size: 14px; font-weight: bold; }
QTabBar::tab:selected { background: #333; color: white; border-top: 3px solid %1; }
)")
        .arg(accent);
}

// :checked comes after :hover so that a checked button keeps its blue under the pointer; it
// matches only checkable buttons.
QString corner_button_style_sheet() {
    return QStringLiteral(R"(
QPushButton { background: transparent; color: #88AABB; font-size: 13px; font-weight: bold; padding: 5px 20px;
              margin-top: 5px; border: none; border-left: 1px solid #334455; border-radius: 0px; }
QPushButton:hover { color: white; background: #1A222A; border-bottom: 2px solid #5588AA; }
QPushButton:checked { color: #00A3FF; background: #111A22; border-bottom: 2px solid #00A3FF; }
)");
}

// :pressed follows :hover because a pressed button is usually hovered too; it sets no border, so
// the hover border remains.
QString nav_button_style_sheet() {
    return QStringLiteral(R"(
QPushButton { background-color: #2a3d4a; color: #c8e8ff; border: 1px solid #4a90b8; padding: 6px 16px;
              border-radius: 4px; font-weight: bold; font-size: 12px; }
QPushButton:hover { background-color: #335566; color: white; border: 1px solid #00A3FF; }
QPushButton:pressed { background-color: #1e2f38; color: #e8f4ff; }
)");
}

QString bottom_progress_style_sheet() {
    return QStringLiteral(R"(
QProgressBar { border: 1px solid #3d3d3d; border-radius: 4px; background-color: #1a1a1a; text-align: center;
               color: white; height: 30px; }
QProgressBar::chunk { background-color: #00A3FF; }
)");
}

QString about_box_style_sheet() {
    return QStringLiteral(R"(
QMessageBox { background-color: #1A1A1A; border: 1px solid #333; }
QMessageBox QLabel { color: #E8E8E8; min-width: 320px; }
QMessageBox QPushButton { background-color: #00A3FF; color: white; font-weight: bold; border: none;
                          border-radius: 4px; padding: 6px 18px; min-width: 72px; }
QMessageBox QPushButton:hover { background-color: #33B5FF; }
)");
}

}  // namespace brelvik
