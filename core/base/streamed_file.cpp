#include "core/base/streamed_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brelvik {

struct StreamedFileWriter::Shared {
    QString path;
    QSaveFile file;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    bool closing = false;
    std::string error;
    std::thread writer;

    explicit Shared(const QString& p) : path(p), file(p) {}

    void run() {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [this] { return closing || !queue.empty(); });
                if (queue.empty()) return;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            const bool ok = error.empty() && file.write(chunk.data(), static_cast<qint64>(chunk.size())) ==
                                                 static_cast<qint64>(chunk.size());
            if (!ok) {
                std::lock_guard lock(mutex);
                if (error.empty())
                    error = file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                                 : std::string("a write was cut short");
            }
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        if (writer.joinable()) writer.join();
    }
};

StreamedFileWriter::StreamedFileWriter(const QString& path) : shared_(std::make_unique<Shared>(path)) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error("cannot create folder " + info.absolutePath().toStdString());
    // Unbuffered: a short write shows in write() itself. Buffered, a small last chunk would be
    // written by the flush inside commit(), whose failure commit() does not see.
    if (!shared_->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 shared_->file.errorString().toStdString());
    shared_->writer = std::thread([s = shared_.get()] { s->run(); });
    buffer_.reserve(CHUNK + (CHUNK >> 4));
}

StreamedFileWriter::~StreamedFileWriter() {
    if (!shared_) return;
    shared_->stop();
    shared_->file.cancelWriting();
}

void StreamedFileWriter::hand_off() {
    std::string next;
    next.reserve(CHUNK + (CHUNK >> 4));
    std::unique_lock lock(shared_->mutex);
    // A few chunks in flight are enough to keep the disk busy without holding the whole file.
    shared_->changed.wait(lock, [this] { return shared_->queue.size() < 4; });
    shared_->queue.push_back(std::move(buffer_));
    lock.unlock();
    shared_->changed.notify_all();
    buffer_ = std::move(next);
}

void StreamedFileWriter::commit() {
    if (!buffer_.empty()) hand_off();
    shared_->stop();
    const std::string path = shared_->path.toStdString();
    if (!shared_->error.empty()) {
        shared_->file.cancelWriting();
        throw std::runtime_error("cannot write " + path + ": " + shared_->error);
    }
    if (!shared_->file.commit())
        throw std::runtime_error("cannot write " + path + ": " + shared_->file.errorString().toStdString());
}

}  // namespace brelvik
