// The accessibility layer against applications people use, from the distribution's packages:
// their trees are large and most of them answer over a direct connection of their own. The
// focused field is found quickly in every try while this process's main loop keeps running, as
// the program's does.
// GLib before Qt's headers.
#include <glib.h>

#include "platform/AtspiAccessibility.h"

#include "core/Dispatch.h"
#include "platform/MainLoop.h"
#include "support/DesktopApplication.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>

#include <signal.h>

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

// Every search and read ends with its answer and no call waits out its bound; the longest times are
// recorded beside the result. A call into an application that stopped answering is given up on as
// timed out and counted.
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
    const int slowBefore = AtspiAccessibility::slowCalls();
    qint64 longestWalk = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Walk walk = walkInBackground(ax, running.pid());
        ASSERT_EQ(walk.error, AXError::success);
        ASSERT_NE(walk.found, nullptr);
        longestWalk = std::max(longestWalk, walk.ms);
        EXPECT_EQ(ax.role(walk.found).value_or(QString()), app.role);
    }
    RecordProperty("longest_walk_ms", int(longestWalk));
    EXPECT_EQ(AtspiAccessibility::slowCalls(), slowBefore) << app.program;
    // What typing into the field asks, over and over: every call answered well within its bound.
    const AXElement field = walkInBackground(ax, running.pid()).found;
    ASSERT_NE(field, nullptr);
    const auto readField = [&](int *valueError, int *rangeError) {
        std::atomic<bool> done{false};
        qint64 ms = 0;
        std::optional<QString> value;
        SerialQueue queue(QStringLiteral("test.field-reads"));
        queue.async([&] {
            QElapsedTimer t;
            t.start();
            value = ax.value(field, valueError);
            ax.selectedTextRange(field, rangeError);
            ax.takesText(field);
            ms = t.elapsed();
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
        return std::make_pair(value, ms);
    };
    qint64 longestRead = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        int valueError = AXError::cannotComplete;
        int rangeError = AXError::cannotComplete;
        const auto [value, ms] = readField(&valueError, &rangeError);
        longestRead = std::max(longestRead, ms);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(valueError, AXError::success);
        EXPECT_EQ(rangeError, AXError::success);
        if (app.holdsDocument) {
            EXPECT_TRUE(value->startsWith(QStringLiteral("Line 1 of the document")));
        }
    }
    RecordProperty("longest_field_read_ms", int(longestRead));
    std::printf("%s: longest focus search %lld ms, longest field read %lld ms\n", app.program,
        static_cast<long long>(longestWalk), static_cast<long long>(longestRead));
    EXPECT_EQ(AtspiAccessibility::slowCalls(), slowBefore) << app.program;

    // An application that stopped answering: the read ends as timed out and is counted.
    ASSERT_EQ(::kill(pid_t(running.pid()), SIGSTOP), 0);
    int valueError = AXError::success;
    int rangeError = AXError::success;
    const auto [value, ms] = readField(&valueError, &rangeError);
    ::kill(pid_t(running.pid()), SIGCONT);
    EXPECT_FALSE(value.has_value());
    EXPECT_EQ(valueError, AXError::timedOut);
    EXPECT_GT(AtspiAccessibility::slowCalls(), slowBefore) << app.program;
}

INSTANTIATE_TEST_SUITE_P(RealApplications, FocusWalk,
    ::testing::Values(RealApp{"mousepad", {"{file}"}, AXRole::textArea, true},
        RealApp{"gedit", {"--standalone", "{file}"}, AXRole::textArea, true},
        RealApp{"xfce4-terminal", {"--disable-server"}, QStringLiteral("terminal"), false}),
    [](const auto &info) { return QString(info.param.program).remove('-').toStdString(); });

// The accessibility library leaves every connection it opens to an application on GLib's default
// context until it is moved to the thread that uses it: the main loop never serves that context.
// Rounds of freshly started applications, each connected to from a thread of its own while the
// main loop spins; a source on the default context stays undispatched throughout, and nothing
// crashes (the sanitizer build stops at the first bad access).
TEST(AtspiConnections, ApplicationsConnectedFromAThreadNeverReachTheMainLoop)
{
    EXPECT_FALSE(MainLoop::servesGlibDefaultContext());
    std::atomic<int> dispatched{0};
    GSource *probe = g_timeout_source_new(5);
    g_source_set_callback(
        probe,
        [](gpointer count) -> gboolean {
            ++*static_cast<std::atomic<int> *>(count);
            return G_SOURCE_CONTINUE;
        },
        &dispatched, nullptr);
    g_source_attach(probe, g_main_context_default());

    AtspiAccessibility atspi;
    Accessibility &ax = atspi;
    MainLoopTicker ticker;
    constexpr int rounds = 4;
    constexpr int perRound = 3;
    int connected = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<DesktopApplication>> apps;
        for (int i = 0; i < perRound; ++i)
            apps.push_back(std::make_unique<DesktopApplication>(QStringLiteral(QUOVELL_GTKFIELD_APP),
                QStringList{QStringLiteral("--target-title"), QStringLiteral("Round %1 field %2").arg(round).arg(i)}));
        for (const auto &app : apps) {
            // The process joins the accessibility bus a moment after it starts.
            ASSERT_TRUE(waitUntil(
                [&] {
                    std::atomic<bool> done{false};
                    int windows = 0;
                    SerialQueue queue(QStringLiteral("test.connect"));
                    queue.async([&] {
                        int error = AXError::cannotComplete;
                        windows = int(ax.windows(ax.applicationElement(app->processId()), &error).size());
                        done = true;
                    });
                    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
                    return windows > 0;
                },
                60000));
            ++connected;
        }
        EXPECT_TRUE(ticker.keepsTurning());
    }
    EXPECT_EQ(connected, rounds * perRound);
    EXPECT_EQ(dispatched.load(), 0) << "the main loop served GLib's default context";
    g_source_destroy(probe);
    g_source_unref(probe);
}
