#pragma once
// The window's busy protocol: nested levels with one wait cursor, frozen canvases, the bottom
// progress bar and status line, and the rule for processing pending events between the steps of
// long work on the interface thread.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QWidget;

namespace brelvik {

class BusyController : public QObject {
    Q_OBJECT
public:
    explicit BusyController(QObject* parent = nullptr);

    // Where the protocol shows itself. `frozen` lists the widgets that stop repainting while a
    // level is open (the Mask designer's canvases); it is asked at every freeze and thaw.
    void attach(QProgressBar* bar, QLabel* status_line, std::function<QList<QWidget*>()> frozen);

    // The first level pushes the wait cursor and freezes the canvases; every level shows the bar
    // (a marquee unless `marquee` is false) and the message, then processes pending events.
    void begin(const QString& message, bool marquee = true);
    // Values outside 0..100 are clamped; events are processed up to 5, from 95 and at multiples
    // of 20 (during a document load, only those that are multiples of four).
    void set_progress(int value, const QString& message);
    // Every end hides and resets the bar; the last one removes every stacked override cursor.
    void end(const QString& message = QStringLiteral("Ready"));
    // Depth 0, no override cursor, canvases repainting, whatever levels were open. Levels still
    // held elsewhere close nothing afterwards.
    void reset();

    void release_all_wait_cursors();
    void set_frozen(bool frozen);
    void maybe_process_events(int step = 0);
    void show_status(const QString& text);

    int depth() const { return depth_; }
    quint64 epoch() const { return epoch_; }
    // While a document loads only every fourth progress step processes events.
    bool bulk_load_in_progress() const { return bulk_load_; }
    void set_bulk_load_in_progress(bool on) { bulk_load_ = on; }

signals:
    void status_shown(const QString& text);

private:
    QPointer<QProgressBar> bar_;
    QPointer<QLabel> status_;
    std::function<QList<QWidget*>()> frozen_;
    int depth_ = 0;
    quint64 epoch_ = 1;
    bool bulk_load_ = false;
};

// One open busy level. Ending it, or dropping it, closes exactly that level once; a level that a
// reset has already swept away closes nothing, so it can never close a newer level by mistake.
class BusyLevel {
public:
    BusyLevel() = default;
    BusyLevel(BusyController* busy, const QString& message, bool marquee = true);
    BusyLevel(BusyLevel&& other) noexcept;
    BusyLevel& operator=(BusyLevel&& other) noexcept;
    BusyLevel(const BusyLevel&) = delete;
    BusyLevel& operator=(const BusyLevel&) = delete;
    ~BusyLevel();

    void end(const QString& message = QStringLiteral("Ready"));
    bool is_open() const;

private:
    QPointer<BusyController> busy_;
    quint64 epoch_ = 0;
};

}  // namespace brelvik
