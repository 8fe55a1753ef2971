#pragma once
// The two worker threads of a document open: the loader that builds the analysers, and the
// renderer of the base preview. Both report through queued signals only and touch no widget.
#include <QString>
#include <QThread>

#include "core/base/task_pool.h"

#include <atomic>
#include <memory>

namespace brelvik {

class AIExtractor;
class ColorExtractor;

class LoadWorker : public QThread {
    Q_OBJECT
public:
    // `purged` is the emptying of the preview folder that this load started; the worker waits for
    // it before it reports finished, so the base preview is never written into a folder still being
    // emptied. An empty handle means no purge runs.
    explicit LoadWorker(QString file_path, TaskHandle purged = {}, QObject* parent = nullptr);

    QString file_path;

signals:
    void progress(int percent, const QString& message);
    void finished(std::shared_ptr<brelvik::AIExtractor> extractor,
                  std::shared_ptr<brelvik::ColorExtractor> color_extractor);
    void error(const QString& message);

protected:
    void run() override;

private:
    TaskHandle purged_;
};

class BasePreviewRenderWorker : public QThread {
    Q_OBJECT
public:
    // `wanted` turns false when the load that asked for this preview has been given up; the
    // worker then writes nothing.
    BasePreviewRenderWorker(QString pdf_path, int dpi = 72, std::shared_ptr<std::atomic<bool>> wanted = {},
                            QObject* parent = nullptr);

    QString pdf_path;
    int dpi;

signals:
    void finished(const QString& path);
    void error(const QString& message);

protected:
    void run() override;

private:
    std::shared_ptr<std::atomic<bool>> wanted_;
};

}  // namespace brelvik
