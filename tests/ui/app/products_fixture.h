/*
 * Prepares a window in a known state for tests that switch, edit or copy products. A test calls
 * SetUpProducts() first: it swaps in the recorder, adds each product through _add_asset() with
 * prepared dialog answers, and then writes the remaining fields straight into the product's JSON
 * record. The dialog hooks read their answers from members and store what was asked, so a test
 * sets an answer before the action and inspects the lists after it. The window owns the widgets
 * and the recorder, so the raw pointers are valid just as long as w is.
 */
#pragma once
// A window on the sample label with three products (Bottle, Jar, Tube) added on the PROJECT tab,
// each with shader groups, materials of its own colour, an ROI, box-unwrap rectangles, a projection
// and a mesh cache; the dialogs answered at once and Shader studio's calls recorded.
#include "../studio_recorder.h"
#include "../window_fixture.h"
#include "core/base/json_io.h"
#include "support/mesh_fixtures.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/project/project_page.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QRectF>

#include <optional>
#include <vector>

namespace brelvik::test {

struct Rgb3 {
    int r, g, b;
};

class ProductsFixture : public WindowFixture {
protected:
    static constexpr const char* NAMES[3] = {"Bottle", "Jar", "Tube"};
    // Runs parallel to NAMES: Bottle is the red one, Jar the green, Tube the blue. A colour found
    // in the wrong record therefore tells which product it came from.
    static constexpr Rgb3 GOLD[3] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}};

    // `open`: the sample label is opened once the products are there.
    void SetUpProducts(bool open = true) {
        w = open_window();
        md = w->widgets().mask_designer_page;
        canvas = md->preview_label;
        studio = w->widgets().shader_studio;
        auto rec = std::make_unique<StudioRecorder>(studio);
        // Taken before the move below, which hands the recorder to the window and leaves rec
        // empty.
        recorder = rec.get();
        w->set_studio_calls(std::move(rec));
        w->widgets().main_tabs->setCurrentWidget(md);

        model = write_text_file(tmp, "bottle.obj", box_obj_text(1, 2, 1, "Side_"));
        for (int i = 0; i < 3; ++i) {
            // Both answers must be in place before _add_asset(), because the hooks return them at
            // once.
            file_answer = model;
            text_answer = QString(NAMES[i]);
            w->_add_asset();
            // Fetched again in each pass: adding a product can move the list's elements and leave
            // an older reference dangling.
            Json& p = w->products().at(i);
            // The left edge differs per product: 0.1, 0.2 and about 0.3. In doubles 0.1 * 3 is not
            // exactly 0.3, so compare with a tolerance.
            p["roi"] = Json::array({0.1 * (i + 1), 0.2, 0.3, 0.4});
            p["multi_roi_rects"] =
                Json::array({Json::array({0.1, 0.1, 0.2, 0.4}), Json::array({0.5, 0.1, 0.2, 0.4})});
            // Every product has the rectangles, but the mode is on for Jar alone.
            p["multi_roi_mode"] = i == 1;
            p["shader_groups"] = Json::array(
                {group("Gold Foil", "Fill (0.90,0.65,0.05)"), group("Silver", "Stroke (0.55,0.60,0.65)")});
            p["shader_materials"] =
                Json{{"Gold Foil", material(GOLD[i])}, {"__base__", material({128, 128, 128})}};
            p["shader_layers_order"] = Json::array({"Gold Foil", "__base__"});
            p["projection_params"] = Json{{"type", "Cylindrical"}, {"axis", "+Y"}, {"scale_u", 1.5}};
            p["uv_source_mode"] = "Custom";
            // One square face. The points are stored row by row, so the indices 0, 1, 3, 2 walk
            // round its edge; 0, 1, 2, 3 would cross over itself.
            p["mesh_data"] = Json{{"obj_path", model.toStdString()},
                                  {"points", Json::array({Json::array({0, 0, 0}), Json::array({1, 0, 0}),
                                                          Json::array({0, 1, 0}), Json::array({1, 1, 0})})},
                                  {"face_vertex_counts", Json::array({4})},
                                  {"face_vertex_indices", Json::array({0, 1, 3, 2})},
                                  {"uvs", Json::array()},
                                  {"uv_indices", nullptr},
                                  {"projection_params", nullptr}};
        }
        // From here an input dialog gets no answer and a file dialog an empty path, until the test
        // sets its own. The prompts of the setup are dropped too.
        text_answer.reset();
        file_answer.clear();
        texts.clear();
        if (open) open_document(*w, QDir(QStringLiteral(BRELVIK_SOURCE_DIR)).filePath("examples/label.pdf"));
        // Comes last, so that the records start with the test's own actions.
        recorder->clear();
    }

    static Json group(const char* name, const char* ink) {
        return Json{{"name", name},
                    {"type", "Group"},
                    {"layers", Json::array({Json{{"id", ink}, {"name", ink}, {"type", "Color"}}})}};
    }
    static Json material(Rgb3 c) {
        return Json{{"diffuse", Json::array({c.r, c.g, c.b})},
                    {"metallic", 0.5},
                    {"roughness", 0.2},
                    {"enabled", true},
                    {"mask_path", nullptr}};
    }
    // A distinctive colour in the studio's records of its current product, not yet stored.
    void edit_gold(Rgb3 c) {
        // A failing ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE(studio->_layer_data.contains("Gold Foil"));
        studio->_layer_data["Gold Foil"]["diffuse"] = Json::array({c.r, c.g, c.b});
    }
    // Reads the stored product, not the studio's working records, so it shows whether an edit made
    // by edit_gold() has been stored.
    Json gold_of(int index) const {
        return w->products().at(index)["shader_materials"]["Gold Foil"]["diffuse"];
    }

    // Pumps events for a fixed time, for work that has no state to wait on.
    static void settle(int ms = 150) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The busy state is over, so every switch has finished.
    bool settled() {
        // Returns false if the window is still busy after 5 seconds. Otherwise it pumps events for
        // another 60 ms, and the comma expression gives true.
        return wait_until([this] { return w->busy().depth() == 0; }, 5000) && (settle(60), true);
    }
    QStringList combo_items(QComboBox* combo) const {
        QStringList items;
        if (combo)
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        return items;
    }
    QStringList project_rows() const {
        QStringList rows;
        QListWidget* list = w->widgets().project_page->asset_list_widget;
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        return rows;
    }

    // Dialog answers
    struct Asked {
        QString title, label, initial;
    };
    std::optional<QString> text_answer;
    QString file_answer;
    bool yes = false;
    // A question has no initial value: its text goes into label and initial stays empty.
    std::vector<Asked> texts, questions;
    std::vector<MessageBoxSpec> messages;
    // The order of members matters. The hooks use the answers and lists above, so they are built
    // after those and destroyed before them; w is declared below, so the window closes while the
    // hooks are still in place.
    ScopedDialogHooks hooks{make_hooks()};

    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
    InteractiveLabel* canvas = nullptr;
    ShaderStudioWidget* studio = nullptr;
    StudioRecorder* recorder = nullptr;
    QString model;

private:
    DialogHooks make_hooks() {
        DialogHooks h;
        h.input_text = [this](QWidget*, const QString& title, const QString& label, const QString& initial) {
            texts.push_back({title, label, initial});
            return text_answer;
        };
        h.question = [this](QWidget*, const QString& title, const QString& text) {
            questions.push_back({title, text, {}});
            return yes;
        };
        h.message = [this](QWidget*, const MessageBoxSpec& box) { messages.push_back(box); };
        h.open_file = [this](QWidget*, const QString&, const QString&, const QString&) {
            return file_answer;
        };
        return h;
    }
};

}  // namespace brelvik::test
