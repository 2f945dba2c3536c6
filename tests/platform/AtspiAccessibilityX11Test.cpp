// The accessibility layer against applications people use, from the distribution's packages:
// their trees are large and most of them answer over a direct connection of their own. The
// focused field is found quickly in every try while this process's main loop keeps running, as
// the program's does.
#include "platform/AtspiAccessibility.h"

#include "core/Dispatch.h"
#include "support/DesktopApplication.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

struct Walk {
    AXElement found;
    int error = AXError::cannotComplete;
    qint64 ms = 0;
};

// One focus search on a thread of its own while the main loop runs here.
Walk walkInBackground(Accessibility &ax, qint64 pid)
{
    Walk walk;
    std::atomic<bool> done{false};
    SerialQueue queue(QStringLiteral("test.focus-walk"));
    queue.async([&] {
        QElapsedTimer t;
        t.start();
        walk.found = ax.focusedElement(ax.applicationElement(pid), &walk.error);
        walk.ms = t.elapsed();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
    return walk;
}

struct RealApp {
    const char *program;
    QStringList arguments;
    QString role; // of the focused element
    bool holdsDocument;
};

// A document long enough for a tree of some size in an editor.
QString document()
{
    QString text;
    for (int i = 1; i <= 200; ++i)
        text += QStringLiteral("Line %1 of the document, with some words on it.\n").arg(i);
    return text;
}

class FocusWalk : public ::testing::TestWithParam<RealApp> {};

} // namespace

// One call that waited out its bound takes 1 s; a walk over the whole window takes a fraction of it.
TEST_P(FocusWalk, FindsAndReadsTheFocusedFieldWithoutASlowCall)
{
    const RealApp &app = GetParam();
    ASSERT_TRUE(DesktopApplication::installed(app.program)) << app.program << " is not installed (scripts/install-deps)";
    DesktopApplication running(app.program, app.arguments, document());
    QString why;
    ASSERT_TRUE(running.waitUntilFront(60000, &why)) << why.toStdString();

    AtspiAccessibility atspi;
    Accessibility &ax = atspi;
    // The application joins the accessibility bus a moment after its window shows.
    ASSERT_TRUE(waitUntil([&] { return walkInBackground(ax, running.pid()).found != nullptr; }, 30000))
        << app.program;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Walk walk = walkInBackground(ax, running.pid());
        ASSERT_EQ(walk.error, AXError::success);
        ASSERT_NE(walk.found, nullptr);
        EXPECT_LT(walk.ms, 800) << app.program;
        EXPECT_EQ(ax.role(walk.found).value_or(QString()), app.role);
    }
    // What typing into the field asks, over and over: every call answered well within its bound.
    const AXElement field = walkInBackground(ax, running.pid()).found;
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> done{false};
        qint64 ms = 0;
        std::optional<QString> value;
        SerialQueue queue(QStringLiteral("test.field-reads"));
        queue.async([&] {
            QElapsedTimer t;
            t.start();
            value = ax.value(field);
            ax.selectedTextRange(field);
            ax.takesText(field);
            ms = t.elapsed();
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }, 30000));
        EXPECT_LT(ms, 800) << app.program;
        ASSERT_TRUE(value.has_value());
        if (app.holdsDocument) {
            EXPECT_TRUE(value->startsWith(QStringLiteral("Line 1 of the document")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealApplications, FocusWalk,
    ::testing::Values(RealApp{"mousepad", {"{file}"}, AXRole::textArea, true},
        RealApp{"gedit", {"--standalone", "{file}"}, AXRole::textArea, true},
        RealApp{"xfce4-terminal", {"--disable-server"}, QStringLiteral("terminal"), false}),
    [](const auto &info) { return QString(info.param.program).remove('-').toStdString(); });
