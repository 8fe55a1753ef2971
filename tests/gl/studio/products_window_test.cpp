// Products and variants in the real window on a GL surface (xvfb-run): "+ Duplicate Default" on the
// sample product, the switch back to it, and SHADER STUDIO prepared for the variant. Frames are saved
// into the folder named by BRELVIK_SCREENSHOT_DIR when it is set.
#include "../../ui/window_fixture.h"
#include "core/base/json_io.h"
#include "support/sample_product.h"
#include "support/ui/ui_input.h"
#include "ui/app/main_window.h"
#include "ui/app/project_model.h"
#include "ui/canvas/interactive_label.h"
#include "ui/mask_designer/mask_designer_page.h"
#include "ui/studio/shader_studio.h"
#include "ui/widgets/dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace brelvik;

namespace {

// The widget is grabbed only after the folder is known to be wanted, so a normal run does not pay
// for the rendering.
void save_shot(QWidget* window, const QString& name) {
    const QByteArray dir = qgetenv("BRELVIK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    test::grab_widget(window).save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
}

// Lists the first column of the root rows from top to bottom, without their children. Two lists
// are equal only if names and order both agree.
QStringList top_level_texts(const QTreeWidget* tree) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) texts << tree->topLevelItem(i)->text(0);
    return texts;
}

class ProductsWindow : public test::WindowFixture {};

}  // namespace

TEST_F(ProductsWindow, DuplicateShowsTheVariantAndTheStudioOnlyItsBaseLayer) {
    SKIP_WITHOUT_OPENGL_WIDGETS();
    const QString label = QDir(test::examples_dir()).filePath("label.pdf");
    if (!QFileInfo::exists(label)) GTEST_SKIP() << "the sample files are not built";
    DialogHooks hooks;
    QStringList asked;
    // Stands in for the name prompt: it notes the title with the suggested text and accepts the
    // suggestion unchanged. It holds a reference to the list of questions, which is declared
    // earlier and therefore outlives the hooks and the window.
    hooks.input_text = [&](QWidget*, const QString& title, const QString&, const QString& initial) {
        asked << title + ": " + initial;
        return std::optional<QString>(initial);
    };
    ScopedDialogHooks scoped(std::move(hooks));

    auto w = open_window();
    w->resize(1400, 850);
    Json product = test::sample_studio_product();
    product["id"] = "AURORA";
    // The name decides the suggestion expected later: "Bottle" leads to "Bottle Copy".
    product["name"] = "Bottle";
    w->products().reset(Json::array({product}));
    open_document(*w, label);
    MaskDesignerPage* md = w->widgets().mask_designer_page;
    w->widgets().main_tabs->setCurrentWidget(md);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // Waits up to 20 s for the busy depth to reach 0, then runs the event loop for 300 ms more;
    // the comma operator drops the wait's void result and yields true. On a timeout the && stops
    // at once and the result is false.
    const auto settled = [&] {
        return QTest::qWaitFor([&] { return w->busy().depth() == 0; }, 20000) && (QTest::qWait(300), true);
    };
    ASSERT_TRUE(settled());
    const QStringList source_groups = top_level_texts(md->group_list);
    ASSERT_EQ(source_groups.size(), 5);
    // A copy by value, because the window's state is compared with it after the active product has
    // changed.
    const std::optional<NormRect> source_roi = w->state().global_roi;
    ASSERT_TRUE(source_roi);

    md->btn_dup_variant->click();
    ASSERT_TRUE(settled());
    // Comparing the whole list also proves that the prompt came up exactly once.
    EXPECT_EQ(asked, QStringList{"Duplicate Variant: Bottle Copy"});
    ASSERT_EQ(w->products().size(), 2);
    EXPECT_EQ(md->active_asset_combo->currentIndex(), 1);
    EXPECT_EQ(md->active_asset_combo->currentText(), QString::fromUtf8("🎯 Bottle Copy"));
    EXPECT_EQ(w->state().global_roi, source_roi) << "the source's ROI";
    EXPECT_EQ(md->group_list->topLevelItemCount(), 0) << "a variant starts without groups";
    // The four numbers go in as left, top, width and height, so the label must show the same
    // rectangle that the state holds.
    EXPECT_EQ(md->preview_label->roi_rect,
              QRectF((*source_roi)[0], (*source_roi)[1], (*source_roi)[2], (*source_roi)[3]));
    save_shot(w.get(), "variant_mask_designer.png");

    // Back to the source: its five groups have to reappear in the tree that was empty for the
    // variant.
    md->active_asset_combo->setCurrentIndex(0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(top_level_texts(md->group_list), source_groups) << "switching back restores the groups";
    save_shot(w.get(), "source_mask_designer.png");

    // The variant is made active again before the studio is opened, so that index 1 in the studio
    // shows it follows the product chosen in the mask designer.
    md->active_asset_combo->setCurrentIndex(1);
    ASSERT_TRUE(settled());
    ShaderStudioWidget* studio = w->widgets().shader_studio;
    w->widgets().main_tabs->setCurrentWidget(studio);
    ASSERT_TRUE(settled());
    QTest::qWait(400);
    EXPECT_EQ(studio->active_asset_combo->currentIndex(), 1);
    EXPECT_EQ(studio->_current_asset_idx, 1);
    EXPECT_EQ(studio->_layers_order, std::vector<std::string>{"__base__"}) << "only the variant's base layer";
    // The local product is a copy taken before the duplication, so material lost from the stored
    // source would show up as a different size.
    EXPECT_EQ(w->products().at(0)["shader_materials"].size(), product["shader_materials"].size())
        << "the source keeps its materials";
    save_shot(w.get(), "variant_studio.png");
}
