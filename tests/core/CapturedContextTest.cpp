/*
 * Checks the JSON that CapturedContext produces: which keys are there, under which condition, and
 * with which values. The tests parse the output again with parsed() instead of comparing text, so
 * they do not depend on its layout. Local files are also checked on their own through toDict
 * before they go into a context.
 */
#include "CoreTestPrinters.h"
#include "core/CapturedContext.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {
QJsonObject parsed(const CapturedContext &c)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(c.toJSON().toUtf8(), &error);
    // Does not stop the test. After a parse error the object is empty, so the callers' checks for
    // keys and values fail as well.
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    return doc.object();
}
} // namespace

TEST(CapturedContext, FreshContextHasExactlyTheSixFixedKeys)
{
    CapturedContext c;
    c.hasActiveTextInput = true;
    const QJsonObject o = parsed(c);
    // keys() returns the names sorted, so the list is alphabetical. Comparing it whole also
    // catches an optional key that appears without being set.
    EXPECT_EQ(o.keys(), (QStringList{"app_name", "audio_duration_ms", "browser_tab_title", "browser_url",
                            "has_active_text_input", "window_title"}));
    EXPECT_TRUE(o.value("has_active_text_input").isBool());
    EXPECT_TRUE(o.value("has_active_text_input").toBool());
    // The type is checked first because toInt() gives 0 for a missing or non-numeric value too.
    EXPECT_TRUE(o.value("audio_duration_ms").isDouble());
    EXPECT_EQ(o.value("audio_duration_ms").toInt(), 0);
    EXPECT_EQ(o.value("app_name").toString(), "");
}

TEST(CapturedContext, OptionalKeysFollowTheirConditions)
{
    struct Case {
        const char *name;
        std::function<void(CapturedContext &)> set;
        const char *key;
        bool present;
    };
    // Zero is a real caret position and -1 means none. The workspace path is optional, so an empty
    // one is written and only an absent one is left out, whereas an empty selection or file list
    // is omitted. Spaces count as selected text and are not trimmed.
    const Case cases[] = {
        {"caret at 0", [](auto &c) { c.cursorPosition = 0; }, "cursor_position", true},
        {"no caret", [](auto &c) { c.cursorPosition = -1; }, "cursor_position", false},
        {"empty workspace path", [](auto &c) { c.workspacePath = QString(); }, "workspace_path", true},
        {"absent workspace path", [](auto &c) { c.workspacePath.reset(); }, "workspace_path", false},
        {"empty file list", [](auto &c) { c.workspaceFiles = {}; }, "workspace_files", false},
        {"file list", [](auto &c) { c.workspaceFiles = {"a.cpp"}; }, "workspace_files", true},
        {"spaces are text", [](auto &c) { c.selectedText = "   "; }, "selected_text", true},
        {"empty selection", [](auto &c) { c.selectedText = ""; }, "selected_text", false},
        {"surrounding", [](auto &c) { c.surroundingText = "ab|cd"; }, "surrounding_text", true},
        {"document", [](auto &c) { c.documentContent = "doc"; }, "document_content", true},
        {"file name", [](auto &c) { c.activeFileName = "main.cpp"; }, "active_file_name", true},
        {"language", [](auto &c) { c.fileLanguage = "cpp"; }, "file_language", true},
        {"page", [](auto &c) { c.browserPageContent = "page"; }, "browser_page_content", true},
        {"no local files", [](auto &c) { c.localFiles = {}; }, "local_files", false},
    };
    for (const Case &k : cases) {
        // A new context for each case, so that no key remains from the one before.
        CapturedContext c;
        k.set(c);
        EXPECT_EQ(parsed(c).contains(k.key), k.present) << k.name;
    }
    CapturedContext c;
    c.cursorPosition = 0;
    c.workspacePath = QString();
    c.selectedText = "  ";
    const QJsonObject o = parsed(c);
    // The fallbacks -1 and "x" differ from the expected values, so a missing key cannot pass for 0
    // or an empty path.
    EXPECT_EQ(o.value("cursor_position").toInt(-1), 0);
    EXPECT_EQ(o.value("workspace_path").toString("x"), "");
    EXPECT_EQ(o.value("selected_text").toString(), "  ");
}

TEST(CapturedContext, LocalFilesKeepOrderAndOptionalFields)
{
    LocalFileContext bare{"/home/u/a.txt", "a.txt", "txt", std::nullopt, std::nullopt};
    // Berlin is one hour ahead of UTC in early March, so 05:06:07.890 is written as 04:06:07Z. The
    // milliseconds are cut off, not rounded up to 08.
    LocalFileContext full{"/home/u/b.md", "b.md", "md",
        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), QTimeZone("Europe/Berlin")), QString("# Title")};
    // The two fields without a value leave no key behind, not even a null one.
    EXPECT_EQ(bare.toDict().keys(), (QStringList{"name", "path", "type"}));
    const QVariantMap dict = full.toDict();
    EXPECT_EQ(dict.value("last_modified").toString(), "2026-03-04T04:06:07Z");
    EXPECT_EQ(dict.value("snippet").toString(), "# Title");

    CapturedContext c;
    c.localFiles = {bare, full};
    const QJsonArray files = parsed(c).value("local_files").toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject().value("path").toString(), "/home/u/a.txt");
    EXPECT_EQ(files[1].toObject().value("name").toString(), "b.md");
}

TEST(CapturedContext, TextIsEscapedIntoValidJson)
{
    CapturedContext c;
    c.windowTitle = QString::fromUtf8("\"quoted\" \\ back\nline ✓");
    EXPECT_EQ(parsed(c).value("window_title").toString(), c.windowTitle);
    // The line break in the title must be written as an escape, and the output itself must be a
    // single line.
    EXPECT_FALSE(c.toJSON().contains('\n'));
}
