// Busy levels around long interface work: status text and the bottom progress bar. The wait
// cursor, the frozen canvases and the event pumping join with the rest of the busy protocol.
#include "ui/main_window.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace brelvik {

void BrelvikApp::_begin_shader_studio_busy(const QString& message, bool marquee) {
    ++_wait_cursor_depth;
    status_bar->setText(message);
    progress_bar->show();
    if (marquee) progress_bar->setRange(0, 0);
}

void BrelvikApp::_end_shader_studio_busy(const QString& message) {
    _wait_cursor_depth = std::max(0, _wait_cursor_depth - 1);
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->hide();
    status_bar->setText(message);
}

}  // namespace brelvik
