// usage: main_road_bench [--keep DIR]   (under xvfb-run, with a screen)
// A designer's whole road in the real window, as the end-to-end test drives it, timed step by step:
// each step's wall time, the longest stretch the event loop went unserved during it (a 1 ms
// heartbeat timer; the target is none over 100 ms), the number of stretches over 100 ms, and the
// process's peak memory (VmHWM) after it. The last line is one JSON object.
#include "core/base/py_format.h"
#include "support/ui/main_road.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

using namespace brelvik;
using test::RoadResult;

namespace {

// Peak resident memory of this process, in MiB; 0 where /proc is missing.
double peak_rss_mib() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Measures how long the event loop goes without serving a 1 ms timer, and names the last event
// delivered before each stretch over 100 ms (where the time most likely went).
class Heartbeat : public QObject {
public:
    Heartbeat() {
        QCoreApplication::instance()->installEventFilter(this);
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
    }
    void start() {
        longest_ = 0;
        over_100_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    void stop() {
        beat();
        timer_.stop();
    }
    // The road's own checks are no part of the program's work: the clock stops over them.
    void pause(bool paused) {
        if (paused) {
            beat();
            timer_.stop();
        } else {
            last_ = clock_.nsecsElapsed() / 1e6;
            timer_.start();
        }
    }
    double longest_ms() const { return longest_; }
    int stalls_over_100() const { return over_100_; }

private:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (timer_.isActive() && receiver != &timer_) {
            last_receiver_ = receiver->metaObject()->className();
            last_name_ = receiver->objectName();
            last_type_ = event->type();
        }
        return false;
    }
    void beat() {
        const double now = clock_.nsecsElapsed() / 1e6;
        const double gap = now - last_;
        last_ = now;
        if (gap > longest_) longest_ = gap;
        if (gap > 100) {
            ++over_100_;
            std::fprintf(stderr, "  %s ms unserved after event %d to %s \"%s\"\n",
                         format_fixed(gap, 1).c_str(), int(last_type_), last_receiver_.c_str(),
                         last_name_.toUtf8().constData());
        }
    }
    std::string last_receiver_;
    QString last_name_;
    QEvent::Type last_type_ = QEvent::None;
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0, longest_ = 0;
    int over_100_ = 0;
};

struct StepFigures {
    std::string name, status;
    double seconds = 0, longest_ms = 0, peak_mib = 0;
    int stalls = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QString keep;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--keep") keep = QString::fromLocal8Bit(argv[i + 1]);
    QTemporaryDir tmp;
    const QString work = keep.isEmpty() ? tmp.path() : keep;

    std::vector<StepFigures> figures;
    int failed = 0;
    {
        test::MainRoad road(work);
        struct Step {
            const char* name;
            RoadResult (test::MainRoad::*run)();
        };
        const Step steps[] = {
            {"open_window", &test::MainRoad::open_window},
            {"setup_plugins", &test::MainRoad::setup_plugins},
            {"project", &test::MainRoad::project},
            {"mask_designer", &test::MainRoad::mask_designer},
            {"preview_projection", &test::MainRoad::preview_projection},
            {"shader_studio", &test::MainRoad::shader_studio},
            {"variant_export", &test::MainRoad::variant_and_export},
            {"blender_import", &test::MainRoad::blender_import},
            {"session_round_trip", &test::MainRoad::session_round_trip},
        };
        Heartbeat heart;
        road.on_checking = [&heart](bool checking) { heart.pause(checking); };
        for (const Step& step : steps) {
            QElapsedTimer t;
            heart.start();
            t.start();
            const RoadResult r = (road.*step.run)();
            const double seconds = t.nsecsElapsed() / 1e9;
            heart.stop();
            StepFigures f;
            f.name = step.name;
            f.status = r.kind == RoadResult::Done      ? "done"
                       : r.kind == RoadResult::Skipped ? "skipped"
                                                       : "failed";
            f.seconds = seconds;
            f.longest_ms = heart.longest_ms();
            f.stalls = heart.stalls_over_100();
            f.peak_mib = peak_rss_mib();
            std::fprintf(stderr,
                         "%-20s %-8s %8s s  longest unserved %7s ms  over 100 ms: %d  peak %s MiB%s%s\n",
                         step.name, f.status.c_str(), format_fixed(seconds, 2).c_str(),
                         format_fixed(f.longest_ms, 1).c_str(), f.stalls, format_fixed(f.peak_mib, 0).c_str(),
                         r.detail.isEmpty() ? "" : "  ", r.detail.toUtf8().constData());
            figures.push_back(f);
            if (r.kind == RoadResult::Failed) {
                ++failed;
                break;
            }
            if (step.run == &test::MainRoad::open_window && r.kind == RoadResult::Skipped) break;
        }
    }

    std::string json = "{\"steps\": [";
    double worst = 0, total = 0;
    for (size_t i = 0; i < figures.size(); ++i) {
        const StepFigures& f = figures[i];
        if (i) json += ", ";
        json += "{\"name\": \"" + f.name + "\", \"status\": \"" + f.status +
                "\", \"seconds\": " + format_fixed(f.seconds, 2) +
                ", \"longest_unserved_ms\": " + format_fixed(f.longest_ms, 1) +
                ", \"stalls_over_100ms\": " + std::to_string(f.stalls) +
                ", \"peak_rss_mib\": " + format_fixed(f.peak_mib, 0) + "}";
        if (f.status == "done") worst = std::max(worst, f.longest_ms);
        total += f.seconds;
    }
    json += "], \"total_seconds\": " + format_fixed(total, 2) +
            ", \"worst_unserved_ms\": " + format_fixed(worst, 1) +
            ", \"peak_rss_mib\": " + format_fixed(peak_rss_mib(), 0) + "}";
    std::printf("%s\n", json.c_str());
    return failed ? 1 : 0;
}
