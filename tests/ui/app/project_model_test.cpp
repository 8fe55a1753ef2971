/*
 * Checks that ProjectModel keeps its product records in one shared JSON list, announces changes by
 * signals and gives each record an identity token that follows it through the list. The tests
 * change the list by append, insert, remove and reset, then compare the list, the signal counts
 * and the tokens.
 */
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
    // The third signal belongs to insert(1, ...), and its first argument is the row where the
    // product ended up.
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
    // Four additions, one removal and two resets. The remove(7) that did nothing must not be
    // announced.
    EXPECT_EQ(changed.count(), 4 + 1 + 2);

    model.notify_changed(0);  // no product 0: nothing
    EXPECT_EQ(changed.count(), 7);
}

TEST(ProjectModel, IdentitiesFollowTheirRecords) {
    ProjectModel model;
    model.append({{"id", "BOTTLE_A"}, {"name", "Bottle A"}});
    // Two records may share an id, so the tokens have to tell them apart by something else.
    model.append({{"id", "BOTTLE_A"}, {"name", "bottle-a"}});  // the same id
    const quint64 first = model.identity(0), second = model.identity(1);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // 0 stands for no record, and looking up 0 gives -1, as the end of this test checks.
    EXPECT_EQ(model.identity(2), 0u);

    model.insert(0, {{"id", "JAR"}});
    EXPECT_EQ(model.index_of_identity(first), 1);
    EXPECT_EQ(model.index_of_identity(second), 2);
    // The list is now JAR, first, second. Removing row 1 drops first and moves second from row 2
    // to row 1.
    model.remove(1);
    EXPECT_EQ(model.index_of_identity(first), -1) << "gone with its record";
    EXPECT_EQ(model.index_of_identity(second), 1);
    EXPECT_EQ(model.at(1)["name"], "bottle-a");

    // Records put into the shared list directly still get tokens of their own.
    model.shared()->push_back({{"id", "TUBE"}});
    // No model call took part in adding this record, yet its token must be there when asked for.
    EXPECT_NE(model.identity(2), 0u);
    EXPECT_EQ(model.index_of_identity(model.identity(2)), 2);

    model.reset(Json::array({{{"id", "X"}}, {{"id", "Y"}}}));
    EXPECT_EQ(model.index_of_identity(second), -1) << "a reset brings new records";
    EXPECT_NE(model.identity(0), model.identity(1));
    EXPECT_EQ(model.index_of_identity(0), -1);
}

TEST(ProjectModel, AddedRecordsAreMovedInNotCopied) {
    // A product's mesh cache can hold millions of values; a copy on the way in doubles a
    // duplication's time.
    ProjectModel model;
    model.append({{"id", "A"}});
    // Row 0 shifts the existing record, while row 2 is the end of the list by then, so both a
    // front insertion and an append are covered.
    for (int at : {0, 2}) {
        Json product{{"id", "B"}, {"mesh_data", {{"points", Json::array({1, 2, 3})}}}};
        // The address of the array shows which happened: a moved Json hands over its heap storage
        // and the address stays, whereas a copy would have a new one.
        const Json::array_t* points = &product["mesh_data"]["points"].get_ref<Json::array_t&>();
        model.insert(at, std::move(product));
        EXPECT_EQ(&model.at(at)["mesh_data"]["points"].get_ref<Json::array_t&>(), points) << at;
    }
    EXPECT_EQ(model.size(), 3);
}
