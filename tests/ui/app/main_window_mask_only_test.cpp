// "Generate Textures mask only" from the window: what it needs, where it writes, the editing state it
// stores into the active product, its statuses and the folder it opens.
#include "designer_fixture.h"
#include "ui/studio/shader_studio.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>

using namespace brelvik;
namespace t = brelvik::test;

namespace {

using MaskOnlyGeneration = t::DesignerFixture;

}  // namespace

// A group is added so that the missing document is the one thing that stops the run. Even the
// project folder must not be created.
TEST_F(MaskOnlyGeneration, WithoutADocumentNothingIsWrittenOrOpened) {
    add_group("Gold");
    w->widgets().shader_studio->btn_generate_masks->click();
    EXPECT_EQ(status(), "Error: No file loaded.");
    EXPECT_TRUE(dialogs.opened_folders.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(project_dir()));
}

TEST_F(MaskOnlyGeneration, WithoutProductsTheFilesGoIntoTextures) {
    open_label();
    // The ink is put into the group's record and, below, into a child row of the tree, so both
    // agree when the run reads the group.
    QTreeWidgetItem* gold = add_group("Gold Ink", Json::array({make_color_entry(t::RED_INK)}));
    auto* entry = new QTreeWidgetItem(QStringList("• Red"));
    set_tree_item_record(entry, make_color_entry(t::RED_INK));
    gold->addChild(entry);
    w->_update_generate_button();
    md->group_list->setCurrentItem(gold);
    show_composed({200, 200}, 2048, 2048);
    // Dropping the layer and creating it again gives the group a fresh paint layer, which the run
    // must store before it exports.
    construction->set_paint_layer(std::nullopt);
    construction->_ensure_paint_layer();
    QStringList statuses;
    // Connected before the click, because the status line keeps just the last message and the
    // progress texts would be lost.
    QObject::connect(w.get(), &BrelvikApp::status_shown, [&](const QString& s) { statuses << s; });
    w->widgets().shader_studio->btn_generate_masks->click();

    const QString textures = project_dir() + "/Textures";
    EXPECT_EQ(status(), "Done! Files exported to: " + textures);
    // With no products the name is empty, which leaves nothing between the colon and the dots.
    EXPECT_TRUE(statuses.contains("Exporting Product: ..."));
    EXPECT_TRUE(statuses.contains("Exporting Product:  -> Mask: Gold Ink"));
    EXPECT_EQ(dialogs.opened_folders, QStringList{textures});
    EXPECT_FALSE(w->widgets().progress_bar->isVisible());
    const QImage base(textures + "/base_color.png");
    EXPECT_EQ(base.size(), QSize(1024, 1024));
    // The space in "Gold Ink" becomes an underscore in the file name.
    const QImage mask(textures + "/Gold_Ink_mask.png");
    ASSERT_EQ(mask.size(), QSize(1024, 1024));
    EXPECT_EQ(mask.pixel(100, 500), qRgba(76, 76, 76, 255));
    EXPECT_EQ(mask.pixel(900, 500), qRgba(0, 0, 0, 255));
    EXPECT_EQ(painted_files().size(), 1) << "the current group's painted mask is stored first";
    EXPECT_TRUE(raster_of(layers_of(gold)).is_object());
}

TEST_F(MaskOnlyGeneration, TheActiveProductTakesTheEditingStateAndEachProductItsFolder) {
    // The first product starts without groups, so a group found in it later can only have come
    // from the editor. The second has its own group, which must reach its own folder.
    open_label(Json::array({Json{{"name", "Tall Jar"}, {"shader_groups", Json::array()}},
                            Json{{"name", "Box"},
                                 {"projection_params", {{"type", "Cylindrical"}}},
                                 {"shader_groups", Json::array({make_group("Other")})}}}));
    add_group("Side Panel");
    w->on_group_roi_changed(QRectF(0, 0, 0.5, 0.25));
    w->widgets().shader_studio->res_combo->setCurrentText("2048");
    // A run that is asked again while it pumps events refuses.
    int done = 0;
    // Calls the run again from inside its own status signal. If the second call were accepted
    // there would be a second "Done!", so the count must stay at 1.
    QObject::connect(w.get(), &BrelvikApp::status_shown, [&](const QString& s) {
        if (s.startsWith("Exporting Product: Tall Jar")) w->on_generate_clicked();
        if (s.startsWith("Done!")) ++done;
    });
    QStringList seen;
    QObject::connect(w.get(), &BrelvikApp::status_shown, [&](const QString& s) { seen << s; });
    w->on_generate_clicked();
    EXPECT_EQ(done, 1) << seen.join(" | ").toStdString();
    const Json& jar = w->products().at(0);
    EXPECT_EQ(jar["roi"], Json::array({0.0, 0.0, 0.5, 0.25}));
    ASSERT_EQ(jar["shader_groups"].size(), 1u);
    EXPECT_EQ(jar["shader_groups"][0]["name"], "Side Panel");
    const QString textures = project_dir() + "/Textures";
    // The crop is half the page wide and a quarter high. On a square page that is 2 to 1, so a
    // width of 2048 gives a height of 1024.
    EXPECT_EQ(QImage(textures + "/Tall Jar/base_color.png").size(), QSize(2048, 1024));
    EXPECT_EQ(QImage(textures + "/Tall Jar/Side_Panel_mask.png").size(), QSize(2048, 1024));
    const QImage box(textures + "/Box/Other_mask.png");
    EXPECT_EQ(box.width(), 2048);
    // A height of 652 fits: 2048 / 652 is about 3.141, and the tolerance absorbs the rounding to
    // whole pixels.
    EXPECT_NEAR(double(box.width()) / box.height(), 3.14159, 0.01) << "cylindrical: widened by pi";
}

TEST_F(MaskOnlyGeneration, FailuresShowTheErrorAndOpenTheFolderOnlyOnceItExists) {
    open_label(Json::array({Json{{"name", "Jar"}, {"shader_groups", Json::array()}}}));
    add_group("Gold");
    const QString textures = project_dir() + "/Textures";
    // A file where the product's folder would go: the run fails inside, the folder is opened.
    ASSERT_TRUE(QDir().mkpath(textures));
    // Opening for writing creates an empty file, and the temporary closes it at once. A folder of
    // that name can then no longer be made.
    QFile(textures + "/Jar").open(QIODevice::WriteOnly);
    w->on_generate_clicked();
    EXPECT_EQ(status(), "Export encountered an error. Check logs.");
    EXPECT_EQ(dialogs.opened_folders, QStringList{textures});
    EXPECT_FALSE(w->widgets().progress_bar->isVisible());
    // A file where "Textures" would go: nothing written, nothing opened.
    ASSERT_TRUE(QDir(textures).removeRecursively());
    QFile(textures).open(QIODevice::WriteOnly);
    // Emptied so that the check below sees the second run alone.
    dialogs.opened_folders.clear();
    w->on_generate_clicked();
    EXPECT_EQ(status(), "Export encountered an error. Check logs.");
    EXPECT_TRUE(dialogs.opened_folders.isEmpty());
}
