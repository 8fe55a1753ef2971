// The menu bar and the Help menu's About box and privacy page.
#include "core/base/app_version.h"
#include "ui/app/main_window.h"
#include "ui/app/main_window_style.h"

#include <QAction>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

namespace brelvik {

// Fills the window's menu bar from left to right, so the order of the calls is the order on
// screen. Each entry goes through the local add helper, which ties its QAction to a member
// function of this window.
void BrelvikApp::_build_menu_bar() {
    QMenuBar* bar = menuBar();
    bar->setStyleSheet(menu_bar_style_sheet());
    // An empty key sequence leaves the action without a shortcut, and a null or empty tip leaves
    // the status tip unset, as for Exit. The labels hold emoji, hence fromUtf8.
    auto add = [this](QMenu* menu, const char* text, const QKeySequence& keys, const char* tip, auto slot) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        if (!keys.isEmpty()) a->setShortcut(keys);
        if (tip && *tip) a->setStatusTip(QString::fromUtf8(tip));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    QMenu* file = bar->addMenu(QString::fromUtf8("  📁  File  "));
    add(file, "📄  New Session", QKeySequence("Ctrl+N"), "Close the current work and start a blank session",
        &BrelvikApp::new_session);
    file->addSeparator();
    add(file, "💾  Save Session", QKeySequence("Ctrl+S"),
        "Overwrite the current .bksession file (Save As if none open yet)", &BrelvikApp::save_session);
    add(file, "💾  Save Session As…", QKeySequence("Ctrl+Shift+S"),
        "Save the session under a new name or location", &BrelvikApp::save_session_as);
    add(file, "📂  Open Session…", QKeySequence("Ctrl+O"), "Open a previously saved .bksession file",
        &BrelvikApp::load_session);
    file->addSeparator();
    ui_.recent_sessions_menu = file->addMenu(QString::fromUtf8("  🕐  Recent Sessions"));
    ui_.recent_sessions_menu->setObjectName("recent_sessions_menu");
    // Rebuilt each time the submenu is about to open, so sessions saved or opened since the last
    // time can show up; the direct call below fills it before the first opening.
    connect(ui_.recent_sessions_menu, &QMenu::aboutToShow, this, &BrelvikApp::_rebuild_recent_sessions_menu);
    _rebuild_recent_sessions_menu();
    file->addSeparator();
    // close() sends the window a close event, so Exit takes the same path as the title bar's close
    // button.
    add(file, "✕  Exit", QKeySequence("Alt+F4"), "", &QWidget::close);

    QMenu* help = bar->addMenu(QString::fromUtf8("  ❔  Help  "));
    add(help, "Privacy Policy…", QKeySequence(), "Open the Quorvane privacy policy",
        &BrelvikApp::_open_privacy_policy);
    add(help, "About Quorvane…", QKeySequence(), "", &BrelvikApp::_show_about_dialog);
}

QString BrelvikApp::_jx_build_detail_line() const { return build_detail_line(current_build_detail_source()); }

// The caller owns the box although the window is its parent. Destroying it through the pointer
// detaches it from the window, so the pointer must go before the window does.
std::unique_ptr<QMessageBox> BrelvikApp::_make_about_dialog() {
    auto box = std::make_unique<QMessageBox>(this);
    box->setWindowTitle(QString("About ") + JX_APP_DISPLAY_NAME);
    box->setTextFormat(Qt::RichText);
    // The text is rich text, so the three values are escaped to keep a "<" or "&" literal. They go
    // into one arg() call, which substitutes in a single pass: a "%2" inside the name would stay
    // as it is.
    box->setText(QString("<p style='margin-bottom:8px;'><b style='font-size:15px; color:#FFF;'>%1</b><br>"
                         "<span style='color:#AAA;'>Version %2</span></p>"
                         "<p style='color:#BBB; font-size:11px; margin-bottom:10px;'>%3</p>"
                         "<p style='color:#DDD; font-size:12px;'>Mask design, projection preview, and shader "
                         "export for label workflows.</p>")
                     .arg(QString(JX_APP_DISPLAY_NAME).toHtmlEscaped(),
                          QString(JX_APP_SEMVER).toHtmlEscaped(), _jx_build_detail_line().toHtmlEscaped()));
    box->setStandardButtons(QMessageBox::Ok);
    box->setStyleSheet(about_box_style_sheet());
    return box;
}

// exec() blocks until the box is closed; the temporary pointer lives to the end of the statement
// and then deletes it.
void BrelvikApp::_show_about_dialog() { _make_about_dialog()->exec(); }

// The address is a build setting; a desktop without a browser simply shows nothing.
void BrelvikApp::_open_privacy_policy() {
    // QStringLiteral needs the macro to expand to a string literal.
    QDesktopServices::openUrl(QUrl(QStringLiteral(BRELVIK_PRIVACY_URL)));
}

}  // namespace brelvik
