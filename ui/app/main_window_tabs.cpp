// Tab navigation, tab accents and the reaction to a tab change.
#include "ui/app/document_loader.h"
#include "ui/app/main_window.h"
#include "ui/app/main_window_style.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/setup/setup_tab.h"
#include "ui/staging/staging_tab.h"
#include "ui/studio/shader_studio.h"

#include <QColor>
#include <QComboBox>
#include <QOpenGLWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace brelvik {

// Falls back to the default blue for an index outside the colour list, including the -1 Qt uses
// for no current tab.
QString BrelvikApp::_tab_accent(int index) const {
    return index >= 0 && index < state_._tab_colors.size() ? state_._tab_colors[index]
                                                           : QStringLiteral("#00A3FF");
}

// Indexes come out in ascending order, which lets _update_nav_buttons treat first() and last() as
// the ends of the range.
QList<int> BrelvikApp::_visible_tab_indexes() const {
    QList<int> out;
    for (int i = 0; i < ui_.main_tabs->count(); ++i)
        if (ui_.main_tabs->isTabVisible(i)) out << i;
    return out;
}

// Skips hidden tabs and does not wrap: from tab 3 with tab 2 hidden it goes to 1, and from the
// first visible tab it does nothing.
void BrelvikApp::_go_prev_tab() {
    for (int i = ui_.main_tabs->currentIndex() - 1; i >= 0; --i) {
        if (ui_.main_tabs->isTabVisible(i)) {
            ui_.main_tabs->setCurrentIndex(i);
            return;
        }
    }
}

void BrelvikApp::_go_next_tab() {
    for (int i = ui_.main_tabs->currentIndex() + 1; i < ui_.main_tabs->count(); ++i) {
        if (ui_.main_tabs->isTabVisible(i)) {
            ui_.main_tabs->setCurrentIndex(i);
            return;
        }
    }
}

// With tabs 0, 2 and 3 visible, index 0 hides the previous button and index 3 hides the next one.
void BrelvikApp::_update_nav_buttons(int index) {
    const QList<int> visible = _visible_tab_indexes();
    if (visible.isEmpty()) return;
    ui_.btn_prev_tab->setVisible(index > visible.first());
    ui_.btn_next_tab->setVisible(index < visible.last());
}

void BrelvikApp::_update_tab_colors(int index) {
    QTabBar* bar = ui_.main_tabs->tabBar();
    for (int i = 0; i < ui_.main_tabs->count(); ++i) {
        if (!ui_.main_tabs->isTabVisible(i)) continue;
        bar->setTabTextColor(i, QColor(i == index ? _tab_accent(i) : QStringLiteral("#888")));
    }
    ui_.main_tabs->setStyleSheet(tab_widget_style_sheet(_tab_accent(index)));
}

void BrelvikApp::_on_main_tab_changed(int index) {
    QTreeWidget* groups = ui_.mask_designer_page->group_list;
    // Runs on every tab change, whichever tab is being left, but only with an extractor and a
    // selected group.
    if (current_extractor() && groups && groups->currentItem()) _save_raster_to_group(groups->currentItem());
    _update_tab_colors(index);
    _update_nav_buttons(index);
    QWidget* page = ui_.main_tabs->widget(index);
    ui_.btn_corner_setup->setChecked(page == ui_.setup_tab);
    if (index == 1) state_._visited_mask_designer = true;
    // A running load keeps its progress bar across tab changes. QPointer becomes null once the
    // thread object is deleted, so it is tested before isRunning().
    const QPointer<QThread> loading = loader_->load_worker();
    if (!(loading && loading->isRunning())) ui_.progress_bar->hide();

    if (page == ui_.staging_tab) {
        QTimer::singleShot(80, this, [this] { _try_staging_view(20); });
    } else if (page == ui_.shader_studio) {
        // Held in a member because it must outlive this call: the loading itself starts from the
        // event loop 50 ms later.
        _studio_busy_level = BusyLevel(busy_, QString::fromUtf8("Preparing Shader Studio previews…"), true);
        QTimer::singleShot(50, this, &BrelvikApp::_load_shader_studio_deferred);
    }
}

// The staging view's GL surface appears some time after the page is first shown.
void BrelvikApp::_try_staging_view(int retries_left) {
    QOpenGLWidget* view = ui_.staging_tab->viewer;
    if (!view || !view->isValid()) {
        // Starting at 20 retries, the last check comes roughly 80 + 20 × 50 = 1080 ms after the
        // tab change; after that no asset is selected.
        if (retries_left > 0)
            QTimer::singleShot(50, this, [this, retries_left] { _try_staging_view(retries_left - 1); });
        return;
    }
    // A null combo box counts as -1, the same as one with no selection.
    const int current =
        ui_.staging_tab->active_asset_combo ? ui_.staging_tab->active_asset_combo->currentIndex() : -1;
    if (current >= 0) ui_.staging_tab->on_asset_selected(current);
}

}  // namespace brelvik
