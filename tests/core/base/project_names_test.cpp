/*
 * Checks two ways to turn a typed name into a file name: the project folder name keeps inner
 * spaces and hyphens and trims its ends, while the group's file stem replaces both and trims
 * nothing.
 */
#include "core/base/project_names.h"

#include <gtest/gtest.h>

using namespace brelvik;

TEST(ProjectNames, SafeNamesKeepLettersDigitsOfAnyScript) {
    struct Case {
        const char* name;
        const char* project;  // the project folder name
        const char* group;    // the group's file stem
    };
    // Blanks alone are empty after trimming and take the fallback; "  ?  " does not, since its ?
    // becomes _ and remains.
    const Case cases[] = {
        {"My:Label?", "My_Label_", "My_Label_"},
        {"", "Untitled_Project", ""},
        {"  ?  ", "_", "_____"},
        {"   ", "Untitled_Project", "___"},
        {"Crème brûlée-2_x", "Crème brûlée-2_x", "Crème_brûlée_2_x"},
        {"日本 ラベル", "日本 ラベル", "日本_ラベル"},
        {"a\tb", "a_b", "a_b"},
        {"🍾 Bottle", "_ Bottle", "__Bottle"},  // one code point, one "_"
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(project_folder_name(name), QString::fromUtf8(c.project)) << c.name;
        EXPECT_EQ(safe_group_file_name(name), QString::fromUtf8(c.group)) << c.name;
    }
    EXPECT_EQ(safe_project_name("   "), "") << "no fallback for product folders";
}
