/*
 * Passes filled text chunks from the producing thread to one writer thread through a short queue.
 * One mutex guards the queue and the closing flag, and one condition variable signals both new
 * chunks and freed room. Committing and destroying both stop the thread first, so the file is
 * finished or cancelled with no write under way.
 */
#include "core/base/streamed_file.h"

#include "core/base/atomic_file.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brelvik {

struct StreamedFileWriter::Shared {
    QString path;
    AtomicFile file;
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
                // Reached with an empty queue only when closing, so chunks already queued are
                // still taken before the thread ends.
                if (queue.empty()) return;
                chunk = std::move(queue.front());
                queue.pop_front();
            }
            changed.notify_all();
            // Later chunks are still taken off and dropped, or the producer would wait forever on
            // a full queue. Only this thread sets `error`, so it may read it without the lock.
            if (!error.empty()) continue;  // the first failure is the one reported
            try {
                file.write(chunk.data(), chunk.size());
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                error = e.what();
            }
        }
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            closing = true;
        }
        changed.notify_all();
        // The check lets the destructor call this again after a commit.
        if (writer.joinable()) writer.join();
    }
};

StreamedFileWriter::StreamedFileWriter(const QString& path) : shared_(std::make_unique<Shared>(path)) {
    shared_->writer = std::thread([s = shared_.get()] { s->run(); });
    // The extra sixteenth leaves room for the record that crosses the limit.
    buffer_.reserve(CHUNK + (CHUNK >> 4));
}

StreamedFileWriter::~StreamedFileWriter() {
    if (!shared_) return;
    shared_->stop();
    shared_->file.cancel();
}

void StreamedFileWriter::hand_off() {
    std::string next;
    // Allocated before taking the lock, so the writer is not held up meanwhile.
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
    // Readable without the lock because the join has ended the only thread that writes it.
    if (!shared_->error.empty()) {
        shared_->file.cancel();
        throw std::runtime_error(shared_->error);
    }
    shared_->file.commit();
}

}  // namespace brelvik
