#include "ui/app/project_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ProjectModel, ChangesKeepTheOneSharedListAndAreAnnounced) {
    ProjectModel model;
    const std::shared_ptr<Json> held = model.shared();  // as a page holds it
    QSignalSpy added(&model, &ProjectModel::product_added);
    QSignalSpy removed(&model, &ProjectModel::product_removed);
    QSignalSpy reset(&model, &ProjectModel::products_reset);
    QSignalSpy changed(&model, &ProjectModel::changed);

    model.append({{"id", "A"}});
    model.append({{"id", "C"}});
    model.insert(1, {{"id", "B"}});
    model.insert(99, {{"id", "D"}});  // past the end appends
    ASSERT_EQ(held->size(), 4u);
    EXPECT_EQ((*held)[1]["id"], "B");
    EXPECT_EQ((*held)[3]["id"], "D");
    ASSERT_EQ(added.count(), 4);
    EXPECT_EQ(added[2][0].toInt(), 1);

    model.remove(0);
    model.remove(7);  // out of range: nothing
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ((*held)[0]["id"], "B");

    model.reset(Json::array({{{"id", "X"}}}));
    EXPECT_EQ(model.shared(), held) << "a reset refills the list in place";
    EXPECT_EQ(held->size(), 1u);
    model.reset(Json::object());  // not a list: empty
    EXPECT_TRUE(held->empty());
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(changed.count(), 4 + 1 + 2);

    model.notify_changed(0);  // no product 0: nothing
    EXPECT_EQ(changed.count(), 7);
}
