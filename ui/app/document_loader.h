#pragma once
// The document open's machinery: the analysers of the open document, the load and base-preview
// workers, the purge of the preview folder, and the load generation that tells the results of the
// current load from those of a load given up. The window's handlers drive the steps; everything a
// worker delivers arrives here on the interface thread and is passed on only while its load is
// still the current one.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace brelvik {

class AIExtractor;
class BasePreviewRenderWorker;
class ColorExtractor;
class LoadWorker;

class DocumentLoader : public QObject {
    Q_OBJECT
public:
    explicit DocumentLoader(QObject* parent = nullptr);
    // Cancels the workers and waits for them, so none outlives the window.
    ~DocumentLoader() override;

    // Empties the preview folder, reporting a failure on the console.
    static void purge_preview_folder(const QString& dir);

    // The open document's analysers; both share one document.
    const std::shared_ptr<AIExtractor>& current_extractor() const { return extractor_; }
    const std::shared_ptr<ColorExtractor>& color_extractor() const { return colors_; }
    void set_analysers(std::shared_ptr<AIExtractor> extractor, std::shared_ptr<ColorExtractor> colors);
    void clear_analysers();
    // Whether `path` names the document whose analysers are open (not merely the last path tried).
    bool is_open_document(const QString& path) const;

    // From begin() until the base preview is done or has failed, or the load's error is handled.
    bool running() const { return running_; }
    // Starts a load's generation and marks it running; a caller that pumps events before launch()
    // checks is_current() afterwards.
    int begin();
    bool is_current(int generation) const { return generation == generation_; }
    int generation() const { return generation_; }
    // Empties "Brelvik_Preview" and starts the loader thread on `path`; progress, finished and error
    // follow.
    void launch(const QString& path);
    // The load is over (finished with its preview, or failed).
    void stop_running() { running_ = false; }
    // Drops the running load: whatever its workers still deliver is ignored, and the preview
    // worker writes nothing.
    void abandon();

    // Renders "base_preview.png" at `dpi`; false when a preview of this same load still runs.
    bool start_preview(const QString& pdf_path, int dpi);
    bool preview_pending() const;

    // `fn` after `ms` on a single-shot timer, only if the current load is still the same.
    void later(int ms, std::function<void()> fn);
    // How many of those timers have not fired yet (the open's chained steps still to come).
    int timers_pending() const { return timers_pending_; }

    QPointer<QThread> load_worker() const;
    QPointer<QThread> preview_worker() const;

signals:
    void progress(int percent, const QString& message);
    void finished(std::shared_ptr<brelvik::AIExtractor> extractor,
                  std::shared_ptr<brelvik::ColorExtractor> color_extractor);
    void error(const QString& message);
    void preview_rendered(const QString& path);
    void preview_failed(const QString& message);

private:
    void stop_workers();

    std::shared_ptr<AIExtractor> extractor_;
    std::shared_ptr<ColorExtractor> colors_;
    int generation_ = 0;
    int timers_pending_ = 0;
    bool running_ = false;
    QPointer<LoadWorker> load_worker_;
    QPointer<BasePreviewRenderWorker> preview_worker_;
    std::shared_ptr<std::atomic<bool>> preview_wanted_;  // cleared when the load is abandoned
};

}  // namespace brelvik
