/*
 * Checks that model paths are compared as text in one normal form: backslashes become slashes,
 * dots and doubled slashes are resolved, and letter case is kept.
 */
#include "core/base/model_path.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ModelPath, NormalForm) {
    struct Case {
        const char* path;
        const char* normal;
    };
    // A .. cannot climb above a root or a server share, but is kept at the front of a relative
    // path. C:a has no slash after the drive and so is relative: the first .. cancels a, the
    // second stays, giving C:../b.obj.
    const Case cases[] = {
        {"C:\\Models\\Bottle.obj", "C:/Models/Bottle.obj"},
        {"C:/Models/./sub/../Bottle.obj", "C:/Models/Bottle.obj"},
        {"/home//me/./models/", "/home/me/models"},
        {"/../models/a.obj", "/models/a.obj"},
        {"../models/../../a.obj", "../../a.obj"},
        {"models/..", "."},
        {"", "."},
        {"\\\\server\\share\\..\\a.obj", "//server/share/a.obj"},
        {"C:a\\..\\..\\b.obj", "C:../b.obj"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalised_model_path(c.path), c.normal) << c.path;
}

TEST(ModelPath, SameModel) {
    EXPECT_TRUE(same_model_path("C:\\Projects\\Bottle.obj", "C:/Projects/x/../Bottle.obj"));
    EXPECT_TRUE(same_model_path("/p/models/bottle.obj", "/p/models//./bottle.obj"));
    EXPECT_FALSE(same_model_path("/p/models/Bottle.obj", "/p/models/bottle.obj"));  // letter case counts
    EXPECT_FALSE(same_model_path("models/bottle.obj", "/models/bottle.obj"));
    EXPECT_FALSE(same_model_path("/p/a.obj", "/p/a.obj.bak"));
}
