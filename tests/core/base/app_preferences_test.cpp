/*
 * Checks how the preferences file is found, read and saved, with the reminder switch as the
 * example. Reading falls back to the defaults when the file is absent or broken, while saving
 * rewrites it whole with the defaults filled in. Every test works in a temporary folder that the
 * environment variables point to, so the user's own preferences are not touched.
 */
#include "core/base/app_preferences.h"

#include "core/base/json_io.h"
#include "support/scoped_env.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace brelvik;

namespace {

class Preferences : public ::testing::Test {
protected:
    // Must run before any preference call, since the location follows these variables. It creates
    // no folders, so a test that writes the file itself has to make its folder first.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        env.set("APPDATA", tmp.filePath("appdata"));
        env.set("HOME", tmp.filePath("home"));
    }
    // Spelled out here and not taken from preferences_path(), so that a changed location makes the
    // tests fail.
    QString file() const { return tmp.filePath("appdata/Brelvik/config/app_preferences.json"); }

    QTemporaryDir tmp;
    test::ScopedEnv env;
};

}  // namespace

TEST_F(Preferences, ReminderReadsTheFileAsATruthValue) {
    struct Case {
        const char* name;
        std::optional<std::string> content;
        bool shown;
    };
    // A file that cannot be used, or lacks the key, means shown. Otherwise the value counts by its
    // truth: zero, empty text, null and empty containers hide the reminder, while any other text,
    // even "no", shows it.
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"invalid JSON", "{\"show_ai_pdf_compat_reminder\": false", true},
        {"invalid UTF-8", "{\"show_ai_pdf_compat_reminder\": false, \"n\": \"\xff\"}", true},
        {"array", "[false]", true},
        {"other key only", "{\"other\": 1}", true},
        {"zero", "{\"show_ai_pdf_compat_reminder\": 0}", false},
        {"empty text", "{\"show_ai_pdf_compat_reminder\": \"\"}", false},
        {"text no", "{\"show_ai_pdf_compat_reminder\": \"no\"}", true},
        {"false", "{\"show_ai_pdf_compat_reminder\": false}", false},
        {"null", "{\"show_ai_pdf_compat_reminder\": null}", false},
        {"empty list", "{\"show_ai_pdf_compat_reminder\": []}", false},
        {"empty object", "{\"show_ai_pdf_compat_reminder\": {}}", false},
        {"0.0", "{\"show_ai_pdf_compat_reminder\": 0.0}", false},
        {"2", "{\"show_ai_pdf_compat_reminder\": 2}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote, so that no case reads another's content.
        QFile::remove(file());
        QDir().mkpath(QFileInfo(file()).absolutePath());
        if (c.content) test::write_file(file(), *c.content);
        EXPECT_EQ(show_ai_pdf_compat_reminder(), c.shown);
        if (c.content) {
            EXPECT_EQ(test::read_file(file()), *c.content) << "reading leaves the file alone";
        }
    }
}

TEST_F(Preferences, SetterKeepsOtherKeysAndWritesIndentedUtf8) {
    QDir().mkpath(QFileInfo(file()).absolutePath());
    test::write_file(file(), "{\"other\": 1, \"name\": \"caf\xc3\xa9\"}");
    EXPECT_TRUE(set_show_ai_pdf_compat_reminder(false));
    // The known key comes first although the old file lacked it, the others keep their order, and
    // the accented letter stays as its two UTF-8 bytes and is not escaped.
    EXPECT_EQ(
        test::read_file(file()),
        "{\n  \"show_ai_pdf_compat_reminder\": false,\n  \"other\": 1,\n  \"name\": \"caf\xc3\xa9\"\n}\n");
    EXPECT_FALSE(show_ai_pdf_compat_reminder());
    EXPECT_TRUE(set_show_ai_pdf_compat_reminder(true));
    EXPECT_TRUE(show_ai_pdf_compat_reminder());
}

TEST_F(Preferences, BrokenFileIsReplacedOnlyBySave) {
    QDir().mkpath(QFileInfo(file()).absolutePath());
    test::write_file(file(), "[1, 2]");
    EXPECT_EQ(load_preferences(), default_preferences());
    // Even an empty object is saved with the default key added, and nothing of the old array
    // remains.
    EXPECT_TRUE(save_preferences(Json::object()));
    EXPECT_EQ(test::read_file(file()), "{\n  \"show_ai_pdf_compat_reminder\": true\n}\n");
}

TEST_F(Preferences, WithoutAppdataTheHomeFolderHoldsThem) {
    env.unset("APPDATA");
    EXPECT_EQ(preferences_path(), tmp.filePath("home/Brelvik/config/app_preferences.json"));
    // Nothing has made this folder yet, so the setter has to create it.
    EXPECT_TRUE(set_show_ai_pdf_compat_reminder(false));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("home/Brelvik/config/app_preferences.json")));
}
