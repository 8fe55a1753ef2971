#pragma once
// The PROJECT page on its own, with a product model, private user folders and answered dialogs.
#include "../dialog_recorder.h"
#include "support/pdf_builder.h"
#include "support/scoped_env.h"
#include "support/test_env.h"
#include "support/ui/ui_input.h"
#include "ui/app/project_model.h"
#include "ui/project/project_page.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace brelvik::test {

// Groups Body and Cap, with a face before the first group line.
inline const char* const BODY_CAP_OBJ =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\n"
    "f 1 2 3\ng Body\nf 1 3 4\nf 1 2 4\ng Cap\nf 1 5 6\n";
inline const char* const NO_GROUP_OBJ = "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
// No group line, and the file ends inside its last face.
inline const char* const CUT_OBJ = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 -";

class ProjectPageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        env.set("APPDATA", tmp.filePath("appdata"));
        env.set("HOME", tmp.filePath("home"));
        page = std::make_unique<ProjectPage>(&model);
        QObject::connect(page.get(), &ProjectPage::status_requested,
                         [this](const QString& s) { statuses << s; });
        page->resize(1200, 520);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override { EXPECT_TRUE(settle()); }

    // Every thumbnail and model preview asked for has arrived.
    bool settle() {
        return QTest::qWaitFor([this] { return !page->thumbnail_pending() && !page->preview_pending(); },
                               30000);
    }
    void click(QPushButton* button) { mouse_click(button, button->rect().center()); }

    QString write(const QString& name, const std::string& text) {
        const QString path = tmp.filePath(name);
        write_file(path, text);
        return path;
    }
    QString artwork(const QString& name) {
        PdfBuilder b(200, 100);
        b.fill_rect({10, 10, 90, 90}, {0, 0.6, 1}).fill_rect({110, 10, 190, 90}, {1, 0.5, 0});
        const QString path = tmp.filePath(name);
        b.save(path);
        return path;
    }
    // "➕  Add 3D Product…" with the file and the name the dialogs answer.
    void add_product(const QString& path, const QString& name) {
        dialogs.file_answer = path;
        dialogs.text_answer = name;
        click(page->btn_add_asset);
    }
    void pick_artwork(const QString& path) {
        dialogs.file_answer = path;
        click(page->btn_pick_pdf);
    }

    QTemporaryDir tmp;
    ScopedEnv env;
    DialogRecorder dialogs;
    ProjectModel model;
    std::unique_ptr<ProjectPage> page;
    QStringList statuses;
};

}  // namespace brelvik::test
