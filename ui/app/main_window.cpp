#include "ui/app/main_window.h"

#include "core/base/app_version.h"
#include "core/hosts/dcc_plugin_installer.h"
#include "core/base/user_paths.h"
#include "ui/setup/dcc_install_wizard.h"
#include "ui/app/main_window_style.h"
#include "ui/setup/setup_tab.h"
#include "ui/studio/shader_studio.h"
#include "ui/staging/staging_tab.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace brelvik {
namespace {

// QTabBar paints the current tab even when it is hidden, which leaves a sliver of the setup
// page's tab at the bar's left edge; skip it while that page is current.
class MainTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    void paintEvent(QPaintEvent* event) override {
        const int current = currentIndex();
        if (current < 0 || isTabVisible(current)) return QTabBar::paintEvent(event);
        QStylePainter painter(this);
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i)) continue;
            QStyleOptionTab option;
            initStyleOption(&option, i);
            painter.drawControl(QStyle::CE_TabBarTab, option);
        }
    }
};

class MainTabWidget : public QTabWidget {
public:
    explicit MainTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new MainTabBar(this)); }
};

}  // namespace

BrelvikApp::BrelvikApp(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(JX_APP_DISPLAY_NAME);
    const QString icon = QDir(resources_dir()).filePath("icon.ico");
    if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));
    resize(1400, 850);
    setMinimumSize(950, 650);
    _build_menu_bar();
    init_ui();
}

BrelvikApp::~BrelvikApp() {
    // Close the open levels while the window is still whole. Workers still running finish on their
    // own; what they deliver goes nowhere.
    _abandon_document_load();
    _studio_busy_level.end();
}

void BrelvikApp::init_ui() {
    setMinimumSize(950, 650);
    setStyleSheet(app_style_sheet());
    statusBar()->setStyleSheet(qt_status_bar_style_sheet());

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(20, 8, 20, 8);
    layout->setSpacing(8);
    setCentralWidget(central);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(JX_APP_DISPLAY_NAME, central);
    title->setObjectName("header_title");
    title->setStyleSheet("font-size: 24px; font-weight: bold; color: #FFFFFF;");
    header->addWidget(title);
    header->addStretch();
    file_path_label = new QLabel("No file loaded", central);
    file_path_label->setObjectName("file_path_label");
    file_path_label->setStyleSheet("color: #888888; font-style: italic;");
    file_path_label->hide();
    header->addWidget(file_path_label);
    header->addSpacing(10);
    layout->addLayout(header);

    _tab_colors = {"#8E44AD", "#00A3FF", "#E67E22", "#27AE60"};
    main_tabs = new MainTabWidget(central);
    main_tabs->setObjectName("main_tabs");
    main_tabs->setStyleSheet(tab_widget_style_sheet("#00A3FF"));
    connect(main_tabs, &QTabWidget::currentChanged, this, &BrelvikApp::_update_tab_colors);

    _build_mask_designer_page();
    main_tabs->addTab(mask_designer_page, "MASK DESIGNER");

    staging_tab = new StagingWidget(main_tabs);
    main_tabs->addTab(staging_tab, "PREVIEW PROJECTION");

    shader_studio = new ShaderStudioWidget(main_tabs);
    main_tabs->addTab(shader_studio, "SHADER STUDIO");

    const QString setup_text = QString::fromUtf8("⚙️ SETUP / PLUGINS");
    setup_tab = new SetupTab(this);
    const int setup_index = main_tabs->addTab(setup_tab, setup_text);
    main_tabs->setTabVisible(setup_index, false);
    btn_corner_setup = new QPushButton(setup_text, main_tabs);
    btn_corner_setup->setObjectName("btn_corner_setup");
    btn_corner_setup->setCheckable(true);
    btn_corner_setup->setStyleSheet(corner_button_style_sheet());
    main_tabs->setCornerWidget(btn_corner_setup, Qt::TopRightCorner);
    connect(btn_corner_setup, &QPushButton::clicked, this, [this] {
        main_tabs->setCurrentWidget(setup_tab);
        // A click on the already current page must not leave the button unchecked.
        btn_corner_setup->setChecked(main_tabs->currentWidget() == setup_tab);
    });

    connect(main_tabs, &QTabWidget::currentChanged, this, &BrelvikApp::_on_main_tab_changed);
    layout->addWidget(main_tabs, 1);

    auto* bottom = new QHBoxLayout();
    btn_prev_tab = new QPushButton(QString::fromUtf8("◂ PREVIOUS"), central);
    btn_prev_tab->setObjectName("btn_prev_tab");
    btn_next_tab = new QPushButton(QString::fromUtf8("NEXT ▸"), central);
    btn_next_tab->setObjectName("btn_next_tab");
    for (QPushButton* b : {btn_prev_tab, btn_next_tab}) {
        b->setStyleSheet(nav_button_style_sheet());
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(btn_prev_tab, &QPushButton::clicked, this, &BrelvikApp::_go_prev_tab);
    connect(btn_next_tab, &QPushButton::clicked, this, &BrelvikApp::_go_next_tab);
    progress_bar = new QProgressBar(central);
    progress_bar->setObjectName("progress_bar");
    progress_bar->setStyleSheet(bottom_progress_style_sheet());
    QSizePolicy keep_space = progress_bar->sizePolicy();
    keep_space.setRetainSizeWhenHidden(true);
    progress_bar->setSizePolicy(keep_space);
    progress_bar->hide();
    bottom->addWidget(btn_prev_tab);
    bottom->addWidget(progress_bar, 1);
    bottom->addWidget(btn_next_tab);
    layout->addLayout(bottom);

    status_bar = new QLabel("Ready", central);
    status_bar->setObjectName("status_bar");
    status_bar->setStyleSheet("color: #666666; font-size: 11px;");
    layout->addWidget(status_bar);

    project_assets = std::make_shared<Json>(Json::array());
    project_page = _build_project_tab();
    {
        // The PROJECT page goes in front; the current page moves to index 1 without a change signal.
        const QSignalBlocker quiet(main_tabs);
        main_tabs->insertTab(0, project_page, QString::fromUtf8("⬡ PROJECT"));
    }

    // Without saved host paths the first start opens on the setup page; the change runs both handlers.
    const bool has_host_paths = QFileInfo::exists(setup_tab->dcc_path_file);
    main_tabs->setCurrentIndex(has_host_paths ? 0 : main_tabs->indexOf(setup_tab));

    offer_dcc_install_wizard(this, default_app_root());
}

QScrollArea* BrelvikApp::_build_project_tab() {
    auto* page = new QScrollArea(main_tabs);
    page->setObjectName("project_page");
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);
    page->setWidget(new QWidget(page));
    return page;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    auto* window = new BrelvikApp();  // lives until the process ends
    window->show();
    const int code = app.exec();
    // Closing the window ends the process at once: workers still running are dropped, not awaited,
    // and no destructor gets the chance to abort on a running thread.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace brelvik
