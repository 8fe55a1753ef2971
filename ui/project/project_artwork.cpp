// The PROJECT tab's artwork: the file choice, the Illustrator reminder and the thumbnail, rendered
// off the interface thread (only the newest file's thumbnail is shown).
#include "core/base/app_preferences.h"
#include "core/base/console.h"
#include "ui/project/latest_job_runner.h"
#include "ui/project/pdf_thumbnail.h"
#include "ui/project/project_page.h"
#include "ui/project/project_page_style.h"
#include "ui/widgets/dialogs.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

namespace brelvik {
namespace {

constexpr qsizetype NAME_FROM_FILE_CODE_POINTS = 40;

// The first `n` code points, never half of a surrogate pair.
QString first_code_points(const QString& text, qsizetype n) {
    // The limit counts code points, not UTF-16 units: an emoji that takes two units in the string
    // counts as 1 here.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= n) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), n);
}

}  // namespace

// Cancelling leaves the page untouched. Otherwise the choice updates the label, fills in a project
// name when there is none and queues a thumbnail, whose result arrives after this method has
// returned.
void ProjectPage::_pick_pdf() {
    const QString path = choose_open_file(this, "Choose AI / PDF File", "", "Vector Files (*.ai *.pdf)");
    if (path.isEmpty()) return;
    _maybe_show_ai_pdf_compat_reminder(path);

    // completeBaseName below drops just the last suffix, so "label.v2.ai" suggests "label.v2".
    const QFileInfo info(path);
    _pdf_path_lbl->setText(info.fileName());
    _pdf_path_lbl->setStyleSheet(file_label_chosen_style_sheet());
    // The tooltip is also the stored choice: artwork_path() reads the full path back from it,
    // since the label's text holds the file name alone.
    _pdf_path_lbl->setToolTip(path);
    // A field holding only blanks holds no name either.
    if (_proj_name_edit->text().trimmed().isEmpty())
        _proj_name_edit->setText(first_code_points(info.completeBaseName(), NAME_FROM_FILE_CODE_POINTS));
    _render_thumbnail(path, "[UI] Could not load AI/PDF thumbnail: ");
}

void ProjectPage::_maybe_show_ai_pdf_compat_reminder(const QString& path) {
    if (QFileInfo(path).suffix().toLower() != "ai" || !show_ai_pdf_compat_reminder()) return;
    show_message(this, {QMessageBox::Information, "Illustrator file (.ai)",
                        "For Brelvik to read this file correctly, save it from Adobe Illustrator with "
                        "\"Create PDF Compatible File\" enabled in the Save or Save As options.",
                        false, ai_reminder_box_style_sheet()});
}

// A path that is not an existing file is skipped silently, leaving the label as it is.
void ProjectPage::_load_pdf_thumbnail_deferred(const QString& pdf_path) {
    if (!QFileInfo(pdf_path).isFile()) return;
    _render_thumbnail(pdf_path, "[Session] PDF thumbnail error: ");
}

void ProjectPage::_render_thumbnail(const QString& path, const QString& failure_prefix) {
    // The outer function runs on the worker thread and touches no widget. What it returns runs on
    // the interface thread, and is dropped if another file was asked for meanwhile.
    thumbnail_runner_->run([this, path, failure_prefix]() -> std::function<void()> {
        try {
            QImage image = render_pdf_thumbnail(path);
            return [this, image = std::move(image)] {
                // The label's size is read at delivery, so a resize during rendering is taken into
                // account.
                _pdf_preview_lbl->setPixmap(fit_thumbnail(image, _pdf_preview_lbl->size()));
                _pdf_preview_lbl->setStyleSheet(thumbnail_shown_style_sheet());
            };
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            return [this, failure_prefix, error] { _show_thumbnail_failure(failure_prefix, error); };
        }
    });
}

// Setting text also clears the pixmap of an earlier file, as a QLabel shows one or the other.
void ProjectPage::_show_thumbnail_failure(const QString& failure_prefix, const QString& error) {
    _pdf_preview_lbl->setText("Preview N/A");
    _pdf_preview_lbl->setStyleSheet(thumbnail_empty_style_sheet());
    console_line((failure_prefix + error).toStdString());
}

bool ProjectPage::thumbnail_pending() const { return !thumbnail_runner_->idle(); }

}  // namespace brelvik
