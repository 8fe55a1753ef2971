/*
 * Builds the main window and wires its parts together. The constructor creates the product model,
 * the busy controller and the loader, connects their signals, then builds the menu bar and the
 * pages. init_ui() depends on its order: pages exist before the handlers and lambdas that use them
 * can run, and the PROJECT page is built last but inserted first. The initial page is chosen once
 * both tab-change handlers are connected. main() runs the event loop around one window.
 */
#include "ui/app/main_window.h"

#include "core/analysis/color_extractor.h"
#include "core/analysis/extractor.h"
#include "core/base/app_version.h"
#include "core/base/user_paths.h"
#include "core/hosts/dcc_plugin_installer.h"
#include "ui/app/coalesced_refresh.h"
#include "ui/app/document_loader.h"
#include "ui/app/main_window_style.h"
#include "ui/app/project_model.h"
#include "ui/app/shader_studio_calls.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"
#include "ui/setup/dcc_install_wizard.h"
#include "ui/setup/setup_tab.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brelvik {
namespace {

// QTabBar paints the current tab even when it is hidden, which leaves a sliver of the setup
// page's tab at the bar's left edge; skip it while that page is current.
class MainTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Leaves painting to Qt unless the current tab is hidden; in that case it draws the visible
    // tabs itself, in index order, each with the style option Qt would use.
    void paintEvent(QPaintEvent* event) override {
        const int current = currentIndex();
        // An index of -1 means the bar has no current tab, and isTabVisible() has nothing to
        // answer for it.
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
    // The bar has to be replaced before any tab is added, and setTabBar() is protected in
    // QTabWidget, hence this subclass.
    explicit MainTabWidget(QWidget* parent) : QTabWidget(parent) { setTabBar(new MainTabBar(this)); }
};

}  // namespace

// The three helpers are children of the window, so Qt deletes them with it. They are created in
// the initialiser list because init_ui() already uses busy_.
BrelvikApp::BrelvikApp(QWidget* parent)
    : QMainWindow(parent),
      products_(new ProjectModel(this)),
      busy_(new BusyController(this)),
      loader_(new DocumentLoader(this)) {
    connect(busy_, &BusyController::status_shown, this, &BrelvikApp::status_shown);
    // The loader passes on only signals of the current load, so these handlers need no generation
    // check for the delivery itself.
    connect(loader_, &DocumentLoader::progress, this, &BrelvikApp::update_load_progress);
    connect(loader_, &DocumentLoader::finished, this, &BrelvikApp::on_load_finished);
    connect(loader_, &DocumentLoader::error, this, &BrelvikApp::_on_load_pdf_error);
    connect(loader_, &DocumentLoader::preview_rendered, this, &BrelvikApp::_on_base_preview_rendered);
    connect(loader_, &DocumentLoader::preview_failed, this, &BrelvikApp::_on_base_preview_render_failed);
    setWindowTitle(JX_APP_DISPLAY_NAME);
    const QString icon = QDir(resources_dir()).filePath("icon.ico");
    if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));
    resize(1400, 850);
    setMinimumSize(950, 650);
    _build_menu_bar();
    init_ui();
}

BrelvikApp::~BrelvikApp() {
    // Close the open levels while the window is still whole; the loader then cancels its workers
    // and waits for them, so none outlives the window.
    _abandon_document_load();
    _studio_busy_level.end();
}

const std::shared_ptr<Json>& BrelvikApp::project_assets() const { return products_->shared(); }
const std::shared_ptr<AIExtractor>& BrelvikApp::current_extractor() const {
    return loader_->current_extractor();
}
const std::shared_ptr<ColorExtractor>& BrelvikApp::color_extractor() const {
    return loader_->color_extractor();
}

void BrelvikApp::init_ui() {
    setMinimumSize(950, 650);
    setStyleSheet(app_style_sheet());
    // This is the QMainWindow's own status bar, which statusBar() creates on first use. The busy
    // messages go to the ui_.status_bar label at the bottom of the layout instead.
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
    ui_.file_path_label = new QLabel("No file loaded", central);
    ui_.file_path_label->setObjectName("file_path_label");
    ui_.file_path_label->setStyleSheet("color: #888888; font-style: italic;");
    ui_.file_path_label->hide();
    header->addWidget(ui_.file_path_label);
    header->addSpacing(10);
    layout->addLayout(header);

    state_._tab_colors = {"#8E44AD", "#00A3FF", "#E67E22", "#27AE60"};
    ui_.main_tabs = new MainTabWidget(central);
    ui_.main_tabs->setObjectName("main_tabs");
    ui_.main_tabs->setStyleSheet(tab_widget_style_sheet("#00A3FF"));
    // Connected before the first addTab(), which makes that page current and emits the change.
    // _update_tab_colors therefore runs once while the later pages do not exist yet, and must not
    // rely on them.
    connect(ui_.main_tabs, &QTabWidget::currentChanged, this, &BrelvikApp::_update_tab_colors);

    ui_.mask_designer_page = new MaskDesignerPage(ui_.main_tabs);
    ui_.main_tabs->addTab(ui_.mask_designer_page, "MASK DESIGNER");
    // Group previews asked for through this object run from a zero-delay timer and never inside
    // one another, even when update_group_preview() pumps events. It is created before the wiring
    // below so that the wiring can use it.
    _roi_preview_refresh = new CoalescedRefresh([this] { update_group_preview(); }, this);
    _build_mask_designer_wiring();
    _build_mask_designer_shortcuts();

    ui_.staging_tab = new StagingWidget(ui_.main_tabs);
    ui_.main_tabs->addTab(ui_.staging_tab, "PREVIEW PROJECTION");
    // Goes straight from the tab to its own viewer; the window takes no part in a projection
    // change.
    connect(ui_.staging_tab, &StagingWidget::projection_changed, ui_.staging_tab->viewer,
            &USDViewerWidget::apply_projection);

    ui_.shader_studio = new ShaderStudioWidget(ui_.main_tabs);
    ui_.main_tabs->addTab(ui_.shader_studio, "SHADER STUDIO");
    // A second pointer to the button inside the studio page, which stays its owner.
    ui_.btn_generate = ui_.shader_studio->btn_generate_masks;
    _studio_calls = std::make_unique<ShaderStudioCalls>(ui_.shader_studio);
    // The lambda drops the checked flag that clicked carries.
    connect(ui_.btn_generate, &QPushButton::clicked, this, [this] { on_generate_clicked(); });

    const QString setup_text = QString::fromUtf8("⚙️ SETUP / PLUGINS");
    ui_.setup_tab = new SetupTab(this);
    const int setup_index = ui_.main_tabs->addTab(ui_.setup_tab, setup_text);
    // The page stays in the tab widget but is reached through the corner button, not a tab. When
    // it is current, the current tab is hidden, which is the case MainTabBar paints for.
    ui_.main_tabs->setTabVisible(setup_index, false);
    ui_.btn_corner_setup = new QPushButton(setup_text, ui_.main_tabs);
    ui_.btn_corner_setup->setObjectName("btn_corner_setup");
    ui_.btn_corner_setup->setCheckable(true);
    ui_.btn_corner_setup->setStyleSheet(corner_button_style_sheet());
    ui_.main_tabs->setCornerWidget(ui_.btn_corner_setup, Qt::TopRightCorner);
    connect(ui_.btn_corner_setup, &QPushButton::clicked, this, [this] {
        ui_.main_tabs->setCurrentWidget(ui_.setup_tab);
        // A click on the already current page must not leave the button unchecked.
        ui_.btn_corner_setup->setChecked(ui_.main_tabs->currentWidget() == ui_.setup_tab);
    });

    // Connected only after these pages are in place, so the change signal from the first addTab()
    // does not reach this handler, unlike _update_tab_colors.
    connect(ui_.main_tabs, &QTabWidget::currentChanged, this, &BrelvikApp::_on_main_tab_changed);
    layout->addWidget(ui_.main_tabs, 1);

    auto* bottom = new QHBoxLayout();
    ui_.btn_prev_tab = new QPushButton(QString::fromUtf8("◂ PREVIOUS"), central);
    ui_.btn_prev_tab->setObjectName("btn_prev_tab");
    ui_.btn_next_tab = new QPushButton(QString::fromUtf8("NEXT ▸"), central);
    ui_.btn_next_tab->setObjectName("btn_next_tab");
    for (QPushButton* b : {ui_.btn_prev_tab, ui_.btn_next_tab}) {
        b->setStyleSheet(nav_button_style_sheet());
        b->setCursor(Qt::PointingHandCursor);
    }
    connect(ui_.btn_prev_tab, &QPushButton::clicked, this, &BrelvikApp::_go_prev_tab);
    connect(ui_.btn_next_tab, &QPushButton::clicked, this, &BrelvikApp::_go_next_tab);
    ui_.progress_bar = new QProgressBar(central);
    ui_.progress_bar->setObjectName("progress_bar");
    ui_.progress_bar->setStyleSheet(bottom_progress_style_sheet());
    QSizePolicy keep_space = ui_.progress_bar->sizePolicy();
    // The bar keeps its place in the row while hidden. Without this the row would be laid out
    // again whenever a busy level shows or hides it.
    keep_space.setRetainSizeWhenHidden(true);
    ui_.progress_bar->setSizePolicy(keep_space);
    ui_.progress_bar->hide();
    bottom->addWidget(ui_.btn_prev_tab);
    bottom->addWidget(ui_.progress_bar, 1);
    bottom->addWidget(ui_.btn_next_tab);
    layout->addLayout(bottom);

    ui_.status_bar = new QLabel("Ready", central);
    ui_.status_bar->setObjectName("status_bar");
    ui_.status_bar->setStyleSheet("color: #666666; font-size: 11px;");
    layout->addWidget(ui_.status_bar);

    // Needs the bar, the label and the Mask designer page, so it comes after all three. Before
    // this call the busy controller has no widgets to show a message on and only emits its signal.
    // The canvases are fetched through the lambda at each freeze, so the list is not fixed here.
    busy_->attach(ui_.progress_bar, ui_.status_bar, [this] { return ui_.mask_designer_page->canvases(); });
    // Built after the other pages and after attach(), so its construction can already use them and
    // the busy protocol.
    ui_.project_page = _build_project_tab();
    {
        // The PROJECT page goes in front; the current page moves to index 1 without a change signal.
        const QSignalBlocker quiet(ui_.main_tabs);
        // The insert shifts the other pages by one: Mask designer from 0 to 1, staging to 2, the
        // studio to 3 and setup from 3 to 4. Code that fixes an index must count from this final
        // order.
        ui_.main_tabs->insertTab(0, ui_.project_page, QString::fromUtf8("⬡ PROJECT"));
    }

    // Without saved host paths the first start opens on the setup page; the change runs both handlers.
    const bool has_host_paths = QFileInfo::exists(ui_.setup_tab->dcc_path_file);
    // After the insert the current index is 1, so going to 0 or to the setup page at 4 is a real
    // change and emits the signal. Setting an index that is already current would emit nothing and
    // leave the handlers unrun. The setup index is looked up again because setup_index dates from
    // before the insert.
    ui_.main_tabs->setCurrentIndex(has_host_paths ? 0 : ui_.main_tabs->indexOf(ui_.setup_tab));

    // Comes last, when the pages, the handlers and the initial page are all in place, as it is
    // given this window as its first argument.
    offer_dcc_install_wizard(this, default_app_root());
}

// Runs the application and returns the exit code of its event loop. The window is declared after
// the QApplication and so is destroyed before it; its destructor ends busy levels and waits for
// threads, which still needs the application object.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Closing the window ends the event loop; the window then cancels its workers and waits for
    // them, and user files stay whole through their atomic writes.
    BrelvikApp window;
    window.show();
    return app.exec();
}

}  // namespace brelvik
