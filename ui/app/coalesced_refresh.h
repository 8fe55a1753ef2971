#pragma once
// A refresh that pumps events (a group preview), run at most once at a time. Requests made while a
// run is queued join it; a request made while a run is under way, from the events that run pumps,
// makes it run once more when it ends, never a second run inside the first.
#include <QObject>

#include <functional>

namespace brelvik {

class CoalescedRefresh : public QObject {
    Q_OBJECT
public:
    explicit CoalescedRefresh(std::function<void()> run, QObject* parent = nullptr);

    // Queues a run on a zero-delay timer unless one is queued or running.
    void request();
    bool pending() const { return pending_; }
    bool running() const { return running_; }
    int runs() const { return runs_; }

private:
    void fire();

    std::function<void()> run_;
    bool pending_ = false;
    bool running_ = false;
    int runs_ = 0;
};

}  // namespace brelvik
