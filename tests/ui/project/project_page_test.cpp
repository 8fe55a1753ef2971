/*
 * Drives the project page through its own widgets and compares what it then shows and holds: name,
 * path preview, artwork path, thumbnail and info boxes. A test sets the answer in `dialogs` first,
 * then clicks, then reads both the page and what the dialog was asked. An empty file or folder
 * answer stands for a cancelled dialog. Thumbnails need not be ready when a pick returns, so
 * settle() has to run before a pixmap or its error text is read.
 */
#include "project_fixture.h"

#include "core/base/app_preferences.h"
#include "core/base/project_context.h"
#include "ui/gl/viewer_3d.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>

using namespace brelvik;
using brelvik::test::ProjectPageFixture;

namespace {

using ProjectTab = ProjectPageFixture;

// Takes the folder name as the page should show it, with forbidden characters already replaced,
// because nothing is replaced here. For "P1" the result ends in "P1/".
QString preview_of(const QString& base, const QString& shown) {
    return QString::fromUtf8("→  ") + join_native_path(base, shown) + "/";
}

}  // namespace

TEST_F(ProjectTab, StartsEmptyUnderItsNames) {
    EXPECT_EQ(page->widget()->objectName(), "projectContainer");
    // Looked up by object name and not through the members, so a renamed widget fails here even
    // though its pointer still works.
    for (const char* name : {"_proj_name_edit", "_proj_base_lbl", "_proj_fullpath_lbl", "_pdf_path_lbl",
                             "_pdf_preview_lbl", "asset_list_widget", "_obj_group_list", "_obj_panel"})
        EXPECT_NE(page->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(page->_proj_name_edit->placeholderText(), "e.g. PRODUCT_CAMPAIGN_01");
    const QString base = default_projects_base_dir();
    EXPECT_EQ(page->_proj_base_dir, base);
    EXPECT_EQ(page->_proj_base_lbl->text(), base);
    // Before any name is typed the preview stops at the base folder; a name that is emptied later
    // shows "…" in its place, as the next test expects.
    EXPECT_EQ(page->_proj_fullpath_lbl->text(), QString::fromUtf8("→  ") + base + "/");
    EXPECT_EQ(page->_pdf_path_lbl->text(), "No file selected");
    EXPECT_EQ(page->_pdf_preview_lbl->text(), "No Preview");
    EXPECT_EQ(page->asset_list_widget->count(), 0);
    EXPECT_TRUE(page->_obj_panel->isHidden());
    EXPECT_EQ(page->btn_project_start->text(), QString::fromUtf8("▶  Open in Quorvane"));
    ASSERT_NE(page->_obj_preview, nullptr);
    EXPECT_TRUE(page->_obj_preview->preview_only);
}

TEST_F(ProjectTab, PathPreviewFollowsTheNameAndTheBaseFolder) {
    const QString base = page->_proj_base_dir;
    struct Case {
        const char* typed;
        const char* shown;
    };
    // In the first case the outer blanks go, the slash becomes "_" and the inner blank stays. In
    // the second "é" is kept while "№" becomes "_", so not every non-ASCII character is replaced.
    // An empty name and one of blanks only both give "…".
    const Case cases[] = {
        {"  Spring/Summer 2025  ", "Spring_Summer 2025"},
        {"Café №5", "Café _5"},
        {"", "…"},
        {"   ", "…"},
    };
    for (const Case& c : cases) {
        // Typed keys add to what the field holds, so the previous case has to go first.
        page->_proj_name_edit->clear();
        // The comparison below holds for ASCII only: "é" is one byte in Latin-1 but two in UTF-8,
        // and "№" has no Latin-1 form at all.
        const QString typed = QString::fromUtf8(c.typed);
        // Key clicks carry ASCII only; other text arrives as one change, as from an input method.
        if (typed.toLatin1() == typed.toUtf8())
            test::type_text(page->_proj_name_edit, typed);
        else
            page->_proj_name_edit->setText(typed);
        EXPECT_EQ(page->_proj_fullpath_lbl->text(), preview_of(base, QString::fromUtf8(c.shown))) << c.typed;
    }

    page->_proj_name_edit->setText("P1");
    dialogs.folder_answer = "";
    click(page->btn_change_base);
    ASSERT_EQ(dialogs.folders_asked.size(), 1u);
    EXPECT_EQ(dialogs.folders_asked[0].title, "Select Projects Folder");
    EXPECT_EQ(dialogs.folders_asked[0].dir, base);
    EXPECT_EQ(page->_proj_base_dir, base) << "cancel changes nothing";

    const QString chosen = tmp.filePath("projects");
    // The name stays "P1" while the folder changes, so the preview has to be rebuilt from both and
    // not only when the name is edited.
    dialogs.folder_answer = chosen;
    click(page->btn_change_base);
    EXPECT_EQ(page->_proj_base_dir, chosen);
    EXPECT_EQ(page->_proj_base_lbl->text(), chosen);
    EXPECT_EQ(page->_proj_fullpath_lbl->text(), preview_of(chosen, "P1"));
}

TEST_F(ProjectTab, InfoBoxesShowTheirCardAndTheHelpImageOnlyWhenItExists) {
    struct Seen {
        QString title, heading, text;
        bool image = false;
    };
    std::vector<Seen> seen;
    // Copies what each box shows while it is open, so the checks after the clicks do not need the
    // dialog any more.
    dialogs.on_dialog = [&](QDialog& d) {
        Seen s{d.windowTitle(), d.findChild<QLabel*>("info_heading")->text(),
               d.findChild<QLabel*>("info_text")->text(), d.findChild<QLabel*>("info_image") != nullptr};
        EXPECT_GE(d.minimumWidth(), 420);
        seen.push_back(s);
        return int(QDialog::Accepted);
    };
    // Two clicks come before the help image is saved and two after it. That makes seen[0] and
    // seen[2] the PDF card without and with the image, and seen[1] and seen[3] the products card.
    page->resources_folder = tmp.filePath("resources");
    click(page->btn_info_pdf);
    click(page->btn_info_assets);
    QImage help(600, 300, QImage::Format_RGB32);
    help.fill(Qt::darkGray);
    ASSERT_TRUE(QDir().mkpath(page->resources_folder));
    ASSERT_TRUE(help.save(page->resources_folder + "/illustrator_export_options.png"));
    click(page->btn_info_pdf);
    click(page->btn_info_assets);

    ASSERT_EQ(seen.size(), 4u);
    for (const Seen& s : seen) EXPECT_EQ(s.title, QString::fromUtf8("ⓘ  Info"));
    EXPECT_EQ(seen[0].heading, QString::fromUtf8("ⓘ  AI SOURCE / PDF"));
    EXPECT_TRUE(seen[0].text.contains("<b>vectorized</b>"));
    EXPECT_TRUE(seen[0].text.contains(QString::fromUtf8("☑ Include Linked Files")));
    EXPECT_EQ(seen[1].heading, QString::fromUtf8("ⓘ  3D ASSETS / PRODUCTS"));
    EXPECT_TRUE(seen[1].text.contains("Shader Studio sync feature"));
    EXPECT_FALSE(seen[0].image) << "no help image in the resources folder";
    EXPECT_TRUE(seen[2].image);
    EXPECT_FALSE(seen[3].image) << "the products card names no help image";
}

TEST_F(ProjectTab, IllustratorReminderOnlyForAiFilesWhileThePreferenceIsOn) {
    struct Case {
        const char* file;
        bool preference;
        bool reminder;
    };
    // The extension is matched whatever its case, so "Label.AI" brings the reminder too; a PDF
    // brings none even with the preference on.
    const Case cases[] = {
        {"Label.AI", true, true},   {"label.ai", true, true},   {"label.ai", false, false},
        {"label.pdf", true, false}, {"label.PDF", true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(set_show_ai_pdf_compat_reminder(c.preference));
        // The cases share one recorder, so without this the count below would include the boxes of
        // earlier cases.
        dialogs.messages.clear();
        pick_artwork(artwork(c.file));
        ASSERT_EQ(dialogs.messages.size(), c.reminder ? 1u : 0u) << c.file << " " << c.preference;
        if (c.reminder) {
            EXPECT_EQ(dialogs.messages[0].title, "Illustrator file (.ai)");
            EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Information);
            EXPECT_TRUE(dialogs.messages[0].text.startsWith("For Brelvik to read this file correctly"));
            EXPECT_TRUE(dialogs.messages[0].text.contains("\"Create PDF Compatible File\""));
        }
        // The label carries the bare file name, while artwork_path() keeps the full path. Both are
        // set whether or not a reminder came up.
        EXPECT_EQ(page->_pdf_path_lbl->text(), c.file);
        EXPECT_EQ(page->artwork_path(), tmp.filePath(c.file));
    }
}

TEST_F(ProjectTab, ArtworkFillsAnEmptyNameWithItsStemCutAt40CodePoints) {
    // 45 code points, two of them outside the basic plane (two UTF-16 units each).
    const QString stem = QString::fromUtf8("🍾Spring_Summer_Campaign_Label_Front_🍾_v123456");
    ASSERT_EQ(stem.toUcs4().size(), 45);
    pick_artwork(artwork(stem + ".pdf"));
    // Code point 40 is the "1" after "_v", so "23456" is cut off. Counting 40 UTF-16 units instead
    // would stop two characters earlier, at the last "_", because each bottle takes two units.
    const QString expected = QString::fromUtf8("🍾Spring_Summer_Campaign_Label_Front_🍾_v1");
    EXPECT_EQ(page->_proj_name_edit->text(), expected);
    EXPECT_EQ(page->_proj_name_edit->text().toUcs4().size(), 40);

    page->_proj_name_edit->setText("Typed");
    pick_artwork(artwork("other.v2.pdf"));
    EXPECT_EQ(page->_proj_name_edit->text(), "Typed") << "a typed name stays";
    // A name of blanks counts as empty, so the next pick fills it in again.
    page->_proj_name_edit->setText("  ");
    pick_artwork(artwork("other.v2.pdf"));
    EXPECT_EQ(page->_proj_name_edit->text(), "other.v2") << "the last extension goes";

    // The picks above may have been recorded already, so the cancelled one is counted from here.
    const size_t asked = dialogs.files_asked.size();
    dialogs.file_answer = "";
    click(page->btn_pick_pdf);
    ASSERT_EQ(dialogs.files_asked.size(), asked + 1);
    EXPECT_EQ(dialogs.files_asked.back().title, "Choose AI / PDF File");
    EXPECT_EQ(dialogs.files_asked.back().filter, "Vector Files (*.ai *.pdf)");
    EXPECT_EQ(page->artwork_path(), tmp.filePath("other.v2.pdf")) << "cancel keeps the artwork";
}

TEST_F(ProjectTab, ThumbnailFitsTheLabelAndABrokenFileReadsPreviewNA) {
    pick_artwork(artwork("label.pdf"));
    ASSERT_TRUE(settle());
    const QPixmap shown = page->_pdf_preview_lbl->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The picture has 8 pixels less than the label in each direction. One side must fill that box
    // exactly and the other may only be smaller, which rules out both a stretched and a needlessly
    // small picture.
    const QSize box = page->_pdf_preview_lbl->size() - QSize(8, 8);
    EXPECT_TRUE(shown.width() == box.width() || shown.height() == box.height()) << "fitted to one side";
    EXPECT_LE(shown.width(), box.width());
    EXPECT_LE(shown.height(), box.height());
    // The tolerance covers rounding to whole pixels: 133 by 67, for example, gives about 1.985.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 2.0, 0.05) << "the page's aspect ratio";
    // The left half is the blue square, the right half the orange one.
    const QImage img = shown.toImage();
    // Sampled in the middle of each half, well away from the edge where the two colours meet.
    const QColor left = img.pixelColor(img.width() / 4, img.height() / 2);
    const QColor right = img.pixelColor(3 * img.width() / 4, img.height() / 2);
    EXPECT_GT(left.blue(), 200);
    EXPECT_LT(left.red(), 60);
    EXPECT_GT(right.red(), 200);

    struct Case {
        bool deferred;
        const char* console;
    };
    // A picked file and a deferred load end in the same label text but print different console
    // prefixes, so both ways are run on the same broken file.
    for (const Case c : {Case{false, "[UI] Could not load AI/PDF thumbnail: "},
                         Case{true, "[Session] PDF thumbnail error: "}}) {
        const QString broken = write("broken.pdf", "%PDF-1.7\nnot really a document\n");
        // Capturing has to span the load and settle(), since the error may be printed only when
        // the rendering ends.
        testing::internal::CaptureStdout();
        if (c.deferred)
            page->_load_pdf_thumbnail_deferred(broken);
        else
            pick_artwork(broken);
        ASSERT_TRUE(settle());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(page->_pdf_preview_lbl->text(), "Preview N/A");
        EXPECT_TRUE(page->_pdf_preview_lbl->pixmap().isNull());
        EXPECT_NE(out.find(c.console), std::string::npos) << out;
    }
    EXPECT_EQ(page->artwork_path(), tmp.filePath("broken.pdf"))
        << "an artwork without thumbnail is still taken";

    // A good file after the failures must replace the "Preview N/A" text with a picture again.
    page->_load_pdf_thumbnail_deferred(tmp.filePath("label.pdf"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(page->_pdf_preview_lbl->pixmap().isNull());
    page->_load_pdf_thumbnail_deferred(tmp.filePath("missing.pdf"));
    EXPECT_FALSE(page->thumbnail_pending()) << "nothing to render for a missing file";
}
