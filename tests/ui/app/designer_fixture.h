#pragma once
// A window on MASK DESIGNER with a document open, for the tests of the shape, painted-mask and
// mask-only handlers: group rows, a composed mask shown on MASK CONSTRUCTION, the project folder.
#include "../dialog_recorder.h"
#include "../window_fixture.h"
#include "core/base/json_io.h"
#include "core/mask/shader_group.h"
#include "support/pdf_builder.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/group_tree_records.h"
#include "ui/mask_designer/mask_designer_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace brelvik::test {

inline const char* const RED_INK = "Fill (1.00,0.00,0.00)";

class DesignerFixture : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        w = open_window();
        md = w->widgets().mask_designer_page;
        workspace = md->preview_label;
        construction = md->group_preview_label;
    }
    // A square page of 576 pt (whole pixels at the export dpis) with a red ink on its left half; the
    // products go in before the open.
    void open_label(Json products = Json::array()) {
        for (auto& p : products) w->products().append(p);
        PdfBuilder b(576, 576);
        b.fill_rect({0, 0, 288, 576}, {1, 0, 0});
        const QString path = tmp.filePath("label.pdf");
        b.save(path);
        open_document(*w, path);
        ASSERT_TRUE(w->current_extractor());
        show_designer();
    }
    void show_designer() {
        w->widgets().main_tabs->setCurrentWidget(md);
        QCoreApplication::processEvents();
    }
    // What update_group_preview hands to MASK CONSTRUCTION: the composed crop and its place on the
    // full W x H canvas.
    void show_composed(QSize shown, int W, int H, QRectF part = QRectF(0, 0, 1, 1)) {
        QPixmap pm(shown);
        pm.fill(Qt::white);
        construction->setPixmap(pm);
        construction->_paint_canvas_w = W;
        construction->_paint_canvas_h = H;
        construction->_paint_display_norm = part;
        construction->fit_zoom();
    }
    QTreeWidgetItem* add_group(const std::string& name, Json layers = Json::array()) {
        Json record = make_group(name);
        record["layers"] = std::move(layers);
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(name)));
        set_tree_item_record(item, record);
        md->group_list->addTopLevelItem(item);
        return item;
    }
    static Json layers_of(const QTreeWidgetItem* item) {
        return tree_item_record(item).value("layers", Json());
    }
    static Json raster_of(const Json& layers) {
        for (const auto& e : layers)
            if (value_or(e, "type", "") == "Raster") return e;
        return Json();
    }
    QString project_dir(const QString& name = "Untitled_Project") const {
        return QDir(tmp.filePath("home")).filePath("Documents/Brelvik_Projects/" + name);
    }
    QStringList painted_files(const QString& project = "Untitled_Project") const {
        return QDir(project_dir(project) + "/Textures/_mask_paint").entryList({"raster_*.png"}, QDir::Files);
    }
    QString status() const { return w->widgets().status_bar->text(); }

    std::unique_ptr<BrelvikApp> w;
    MaskDesignerPage* md = nullptr;
    InteractiveLabel* workspace = nullptr;
    InteractiveLabel* construction = nullptr;
    DialogRecorder dialogs;
};

}  // namespace brelvik::test
