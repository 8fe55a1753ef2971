#pragma once
// BKWorker: a thread that runs one callable once, off the interface thread, and reports back by
// queued signals. The callable gets the arguments given at construction and, last, a progress
// callback that emits `progress` from the worker thread.
#include <QString>
#include <QThread>
#include <QVariant>

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace brelvik {

// Progress of a long operation: (message, percent); -1 means that no percentage is known.
class ProgressCallback {
public:
    ProgressCallback() = default;
    explicit ProgressCallback(std::function<void(const QString&, int)> fn) : fn_(std::move(fn)) {}
    explicit operator bool() const { return static_cast<bool>(fn_); }
    void operator()(const QString& message, int percent = -1) const {
        if (fn_) fn_(message, percent);
    }
    void operator()(const std::string& message, int percent = -1) const {
        if (fn_) fn_(QString::fromStdString(message), percent);
    }

private:
    std::function<void(const QString&, int)> fn_;
};

class BKWorker : public QThread {
    Q_OBJECT
public:
    using Target = std::function<QVariant(const ProgressCallback&)>;

    // Stores the callable and copies of its arguments; start() runs it once on the new thread.
    template <typename F, typename... Args>
    explicit BKWorker(F target, Args... args)
        : target_([f = std::move(target), tuple = std::make_tuple(std::move(args)...)](
                      const ProgressCallback& progress_cb) mutable -> QVariant {
              return std::apply(
                  [&](auto&... a) -> QVariant {
                      using R = std::invoke_result_t<F&, decltype(a)..., const ProgressCallback&>;
                      if constexpr (std::is_void_v<R>) {
                          std::invoke(f, a..., progress_cb);
                          return {};
                      } else {
                          return QVariant::fromValue(std::invoke(f, a..., progress_cb));
                      }
                  },
                  tuple);
          }) {}
    ~BKWorker() override;

    // The target's return value; invalid until the run has ended well.
    QVariant result() const { return result_; }

    void _emit_progress(const QString& message, int percent = -1);

signals:
    void progress(const QString& message, int percent);
    // The worker's own end signal with the target's result; it hides QThread::finished(), which
    // carries nothing: connect by signature (&BKWorker::finished names this one).
    void finished(const QVariant& result);
    void error(const QString& message);

protected:
    void run() override;

private:
    Target target_;
    QVariant result_;
};

}  // namespace brelvik
