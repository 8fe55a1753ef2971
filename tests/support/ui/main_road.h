#pragma once
// A designer's whole road through the real window, shared by the end-to-end test and its benchmark.
//
// The road opens a `BrelvikApp` in a private per-user folder and drives it only as a user would:
// clicks, drags, keys and shortcuts on its widgets (ui_input.h), and the answers a user gives to
// its dialogs through the dialog seam. Each step is one call that leaves the window where the
// next one starts; it returns what went wrong, or why it could not run here.
#include "core/base/json_fwd.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace brelvik {
class BrelvikApp;
}

namespace brelvik::test {

struct RoadResult {
    enum Kind { Done, Failed, Skipped };
    Kind kind = Done;
    QString detail;  // what failed, or why the step could not run here

    static RoadResult done() { return {}; }
    static RoadResult failed(const QString& why) { return {Failed, why}; }
    static RoadResult skipped(const QString& why) { return {Skipped, why}; }
    bool ok() const { return kind == Done; }
};

class MainRoad {
public:
    // Every user folder (APPDATA, HOME, TMPDIR) points below `work_dir` while the road exists.
    explicit MainRoad(const QString& work_dir);
    ~MainRoad();
    MainRoad(const MainRoad&) = delete;
    MainRoad& operator=(const MainRoad&) = delete;

    static QString label_pdf();
    static QString bottle_obj();
    // The installed Blender; empty when there is none.
    static QString blender();

    // The window, opened without host paths (so on SETUP / PLUGINS) at 1400 x 850.
    RoadResult open_window();
    // SETUP / PLUGINS: the Blender field set to the installed Blender, the add-on installed.
    RoadResult setup_plugins();
    // PROJECT: a name with a non-ASCII letter, the label, the bottle with only its body checked;
    // the project opened until MASK DESIGNER shows the base preview.
    RoadResult project();
    // MASK DESIGNER: "Gold Foil" from the title box's ink, "Varnish" from a rubber band of elements
    // with a subtracting rectangle, the ROI drawn and snapped to the die-cut line, three painted
    // strokes on MASK CONSTRUCTION and one of them undone.
    RoadResult mask_designer();
    // PREVIEW PROJECTION: Cylindrical, Fit, a gizmo drag that scales the label, "Gold Foil"'s mask
    // on the bottle.
    RoadResult preview_projection();
    // SHADER STUDIO: the "Gold foil" preset on "Gold Foil", a varnish preset on "Varnish", the
    // material preview drawn, 2048 chosen.
    RoadResult shader_studio();
    // A variant duplicated, its groups rebuilt with the varnish layer off in the studio, and the
    // batch export of both products.
    RoadResult variant_and_export();
    // The studio's Blender button on the batch, Blender being a wrapper that records what the
    // add-on imported and quits.
    RoadResult blender_import();
    // Save Session, New Session, Open Session, and a second export compared with the first.
    RoadResult session_round_trip();

    BrelvikApp* window() const { return window_.get(); }
    // The whole window as drawn, OpenGL views included.
    QImage screenshot() const;

    // What the steps found, for the test's checks.
    QString project_name() const;
    QString project_dir() const;
    QString first_batch, second_batch;       // the batch folders of the two exports
    QString blender_report;                  // what the wrapper recorded (JSON)
    QStringList messages;                    // the message boxes shown, "title: text"
    std::vector<double> gizmo_scale_change;  // scale_u before and after the drag
    Json& product(int index) const;
    // Called with true before and false after the road's own checks (decoding, comparing and
    // reading files), which a user's session would not run: the benchmark stops its clock there.
    std::function<void(bool checking)> on_checking;

private:
    RoadResult build_groups(bool with_shape);
    RoadResult _show_studio();
    RoadResult _export_batch(QString& batch);

    struct Impl;
    std::unique_ptr<Impl> d;
    std::unique_ptr<BrelvikApp> window_;
};

// Runs the event loop until `done` holds or `ms` have passed; whether it holds.
bool wait_for(const std::function<bool()>& done, int ms = 30000);
// Runs the event loop for `ms`.
void settle(int ms);

}  // namespace brelvik::test
